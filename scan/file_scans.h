#ifndef TALMERO_SCAN_FILE_SCANS_H_
#define TALMERO_SCAN_FILE_SCANS_H_

// The scans of one open log, as the loop over the run's files (scan.cpp)
// calls them: the line-by-line scan (line_by_line.cpp), which reads every
// line by the exact line rules, and the fast scan (fast_scan.cpp), which
// takes the block engine's stretches of plain lines and hands every other
// line to the line-by-line scan's step. Only scan/ includes this header.

#include <string>

#include "run/run_state.h"

namespace talmero {

/// The file number under which the scan opens each log.
inline constexpr int kLogFileNumber = 1;

/// How reading one log file ended.
enum class FileOutcome { kDone, kReadError };

/// What the loop does after one line.
enum class LineOutcome { kGoOn, kDone, kReadError };

/// The file's outcome for a line's outcome that ends the file.
inline FileOutcome ToFileOutcome(LineOutcome outcome) {
  return outcome == LineOutcome::kDone ? FileOutcome::kDone
                                       : FileOutcome::kReadError;
}

/// Reads the next line of the log by the exact line rules, counts it and
/// acts on its kind, reading the transfer record that a site line opens.
/// `nodeId` is room for the identifier cut from a site line.
LineOutcome ScanNextLine(RunState& run, std::string& nodeId);

/// Scans the open log line by line, every line through ReadLineView.
FileOutcome ScanOpenFileLineByLine(RunState& run);

/// Scans the open log through the block engine's stretches of plain lines,
/// or their journals, and every other line through ScanNextLine.
FileOutcome ScanOpenFileFast(RunState& run);

}  // namespace talmero

#endif  // TALMERO_SCAN_FILE_SCANS_H_
