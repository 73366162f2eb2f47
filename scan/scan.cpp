#include "scan/scan.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/nodes.h"
#include "run/run_state.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/text/text.h"

namespace talmero {
namespace {

constexpr int kLogFileNumber = 1;

// How reading one log file ended.
enum class FileOutcome { kDone, kReadError };

// A failed read that is neither the end of the file nor an over-long line:
// the file cannot be read on.
bool IsReadFailure(ErrorCode e) {
  return e != ErrorCode::kNone && e != ErrorCode::kPastEndOfFile &&
         e != ErrorCode::kIllegalFunctionCall;
}

// One more counted line; a dot after every 25th. Past 2^24 the count stops
// growing and 16777216 / 25 is no whole number, so no dot follows.
void CountLine(RunState& run) {
  (void)Store(Extended(run.linesRead) + 1, run.linesRead);
  const Extended quotient = Extended(run.linesRead) / 25;
  if (IntegerPart(quotient) == quotient) {
    WriteConsole(".", /*endLine=*/false, /*fitCheck=*/true);
  }
}

// The stored NumericValue of `text`; false when there is none to store.
bool StoredValue(std::string_view text, Single& value) {
  // The common " 104559": blanks, then up to seven digits, a whole number
  // exact in a single.
  const std::size_t first = std::min(text.find_first_not_of(' '), text.size());
  if (text.size() - first - 1 < 7) {
    int number = 0;
    std::size_t i = first;
    for (; i < text.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
      if (digit > 9) break;
      number = number * 10 + static_cast<int>(digit);
    }
    if (i == text.size()) {
      value = static_cast<Single>(number);
      return true;
    }
  }
  double read = 0;
  if (NumericValue(text, read) != ErrorCode::kNone) return false;
  return Store(read, value) == ErrorCode::kNone;
}

// The in value of an in-value line: the number after its first "FOR", or
// from its third character on when it has none.
Single InValue(std::string_view line) {
  std::string_view text;
  if (std::size_t at = FindUpperCased(line, "FOR");
      at != std::string_view::npos) {
    text = line.substr(at + 3);
  } else if (line.size() >= 3) {
    text = line.substr(2);
  }
  Single value = 0;
  if (!StoredValue(text, value)) return 0;
  return value;
}

// Reads the further lines of the record whose site line named `nodeId` and
// records its outcome. The lines are read without the end test and are not
// counted. A record cut by the end of the file, an over-long line or a read
// failure is a failed transfer.
ErrorCode ReadTransferRecord(const std::string& nodeId, RunState& run) {
  std::string_view line;
  ErrorCode e = ReadLineView(kLogFileNumber, line);
  Single firstValue = 0;
  if (e != ErrorCode::kNone || !StoredValue(line, firstValue) ||
      !(firstValue > 0)) {
    RecordFailure(nodeId);
    return e;
  }
  for (std::string_view keyword : {"RECEIVED", "SENT"}) {
    e = ReadLineView(kLogFileNumber, line);
    if (e != ErrorCode::kNone ||
        FindUpperCased(line, keyword) == std::string_view::npos) {
      RecordFailure(nodeId);
      return e;
    }
  }
  e = ReadLineView(kLogFileNumber, line);
  if (e != ErrorCode::kNone) {
    RecordFailure(nodeId);
    return e;
  }
  RecordTransfer(nodeId, firstValue, InValue(line), run.grandTotal);
  UpdateLastTransfer(nodeId, run.currentDate);
  return ErrorCode::kNone;
}

// Widens the period reported by the DateKey of a link line.
void WidenDateRange(Single key, RunState& run) {
  if (key < run.firstDate || run.firstDate == 0) run.firstDate = key;
  if (key > run.lastDate || run.lastDate == 0) run.lastDate = key;
}

// Adds `count` counted lines at once, with the dot after each one whose
// count is a multiple of 25. Every count up to 2^24 is exact in a single; at
// 16777216 the count sticks (16777216 + 1 rounds back to it), and as that is
// no multiple of 25 no dot follows. The same counts and dots as CountLine
// `count` times.
void CountLines(RunState& run, std::size_t count) {
  constexpr std::uint64_t kLastCount = std::uint64_t{1} << 24;
  if (count == 0) return;
  const auto before = static_cast<std::uint64_t>(run.linesRead);
  const std::uint64_t after =
      std::min<std::uint64_t>(before + count, kLastCount);
  for (std::uint64_t dot = (before / 25 + 1) * 25; dot <= after; dot += 25) {
    WriteConsole(".", /*endLine=*/false, /*fitCheck=*/true);
  }
  run.linesRead = static_cast<Single>(after);
}

void CountOneLine(RunState& run) { CountLines(run, 1); }

// What the loop does after one line.
enum class LineOutcome { kGoOn, kDone, kReadError };

// Reads the next line by the exact line rules, counts it with `countLine`
// and acts on its kind, reading the transfer record that a site line opens.
LineOutcome ScanNextLine(RunState& run, std::string& nodeId,
                         void (*countLine)(RunState&)) {
  std::string_view line;
  ErrorCode e = ReadLineView(kLogFileNumber, line);
  // A line too long to be held is consumed and passed over uncounted.
  if (e == ErrorCode::kIllegalFunctionCall) return LineOutcome::kGoOn;
  if (e != ErrorCode::kNone) return LineOutcome::kReadError;
  countLine(run);
  const LineKind kind = ClassifyLine(line);
  if (!kind.linkRun && !kind.linkDone && !kind.site) return LineOutcome::kGoOn;
  const Single key = DateKey(line);
  if (kind.linkRun) run.currentDate = key;
  if (kind.site) {
    CutNodeId(line, nodeId);
    e = ReadTransferRecord(nodeId, run);
    if (e == ErrorCode::kPastEndOfFile) return LineOutcome::kDone;
    if (IsReadFailure(e)) return LineOutcome::kReadError;
    return LineOutcome::kGoOn;
  }
  WidenDateRange(key, run);
  return LineOutcome::kGoOn;
}

FileOutcome ToFileOutcome(LineOutcome outcome) {
  return outcome == LineOutcome::kDone ? FileOutcome::kDone
                                       : FileOutcome::kReadError;
}

// Every line through ReadLineView, each counted on its own.
FileOutcome ScanOpenFileLineByLine(RunState& run) {
  std::string nodeId;
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    const LineOutcome outcome = ScanNextLine(run, nodeId, CountLine);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

// The plain lines of the block that cannot be link or site lines are only
// counted; the rest, and every line that is not plain, go one by one
// through ScanNextLine.
FileOutcome ScanOpenFileFast(RunState& run) {
  std::string nodeId;
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    std::string_view lines;
    if (PeekPlainLines(kLogFileNumber, lines) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (!lines.empty()) {
      const PlainStretch stretch = FindPlainStretch(lines);
      CountLines(run, stretch.lines);
      if (SkipPlainLines(kLogFileNumber, stretch.bytes) != ErrorCode::kNone) {
        return FileOutcome::kReadError;
      }
      if (stretch.bytes == lines.size()) continue;
    }
    const LineOutcome outcome = ScanNextLine(run, nodeId, CountOneLine);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

void ScanFiles(FileOutcome (*scanOpenFile)(RunState&)) {
  RunState& run = GetRunState();
  for (const std::string& name : run.logFileList) {
    if (OpenFile(kLogFileNumber, name, FileMode::kReading) !=
        ErrorCode::kNone) {
      WriteConsole(name, /*endLine=*/false, /*fitCheck=*/true);
      WriteConsole(" Not Found...", /*endLine=*/true, /*fitCheck=*/true);
      continue;
    }
    const FileOutcome outcome = scanOpenFile(run);
    (void)CloseFile(kLogFileNumber);
    if (outcome == FileOutcome::kReadError) {
      WriteConsole(name, /*endLine=*/false, /*fitCheck=*/true);
      WriteConsole(" Read Error...", /*endLine=*/true, /*fitCheck=*/true);
    }
  }
}

}  // namespace

void ScanLogFiles() { ScanFiles(ScanOpenFileFast); }

void ScanLogFilesLineByLine() { ScanFiles(ScanOpenFileLineByLine); }

}  // namespace talmero
