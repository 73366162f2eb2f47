// The line-by-line scan: every line of a log read by the exact line rules
// (ReadLineView), classified by the keyword rule and, for a site line, its
// record read line by line. It is the reference the tests hold the fast
// scan to, and the fast scan's step for every line that no stretch of plain
// lines holds.

#include <string>
#include <string_view>

#include "run/run_state.h"
#include "scan/file_scans.h"
#include "scan/record_reader.h"
#include "scan/scan_internal.h"
#include "scan/sinks.h"
#include "services/files/files.h"

namespace talmero {
namespace {

// A failed read that is neither the end of the file nor an over-long line:
// the file cannot be read on.
bool IsReadFailure(ErrorCode e) {
  return e != ErrorCode::kNone && e != ErrorCode::kPastEndOfFile &&
         e != kLineTooLong;
}

ErrorCode ReadLogLine(std::string_view& line) {
  return ReadLineView(kLogFileNumber, line);
}

}  // namespace

LineOutcome ScanNextLine(RunState& run, std::string& nodeId) {
  std::string_view line;
  ErrorCode e = ReadLineView(kLogFileNumber, line);
  // A line too long to be held is consumed and passed over uncounted.
  if (e == kLineTooLong) return LineOutcome::kGoOn;
  if (e != ErrorCode::kNone) return LineOutcome::kReadError;
  CountLines(run, 1);
  const LineKind kind = ClassifyLine(line);
  if (!kind.Any()) return LineOutcome::kGoOn;
  const Single key = DateKey(line);
  if (kind.linkRun) run.currentDate = key;
  if (kind.site) {
    CutNodeIdOfForm(line, kind.unlisted, nodeId);
    ApplyEffects effects(run);
    e = ReadTransferRecord<PlainSearch>(nodeId, effects, ReadLogLine);
    effects.Finish();
    if (e == ErrorCode::kPastEndOfFile) return LineOutcome::kDone;
    if (IsReadFailure(e)) return LineOutcome::kReadError;
    return LineOutcome::kGoOn;
  }
  WidenDateRange(key, run);
  return LineOutcome::kGoOn;
}

FileOutcome ScanOpenFileLineByLine(RunState& run) {
  std::string nodeId;
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    const LineOutcome outcome = ScanNextLine(run, nodeId);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

}  // namespace talmero
