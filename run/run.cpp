#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "config/config.h"
#include "exports/exports.h"
#include "exports/history.h"
#include "exports/html.h"
#include "nodes/nodes.h"
#include "report/report.h"
#include "run/output.h"
#include "run/run_state.h"
#include "scan/scan.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/text/text.h"

namespace talmero {
namespace {

// The exit status of a complete report without some log's lines.
constexpr int kExitLogMissed = 3;
// The exit status of a complete report whose exports were not all written.
constexpr int kExitExportFailed = 4;

// A line for standard error, built without an allocation (it may name a
// failed one) in one write; a longer one is cut.
class ErrorLine {
 public:
  ErrorLine() { Add("talmero: "); }
  ErrorLine& Add(std::string_view text) {
    const std::size_t room = sizeof bytes_ - 1 - size_;
    const std::size_t taken = std::min(room, text.size());
    text.copy(bytes_ + size_, taken);
    size_ += taken;
    return *this;
  }
  // A name from TALMERO.cfg: its bytes as the PC character set's glyphs,
  // as the console shows them.
  ErrorLine& AddAsGlyphs(std::string_view cp437) {
    for (char c : cp437) Add(Cp437Glyph(static_cast<unsigned char>(c)));
    return *this;
  }
  void Say() {
    bytes_[size_++] = '\n';
    std::fwrite(bytes_, 1, size_, stderr);
    std::fflush(stderr);
  }

 private:
  char bytes_[1024];
  std::size_t size_ = 0;
};

// The failure report, and on a silent console its message on standard
// error too.
int Fail(const RunOptions& options, ErrorCode error) {
  const int status = ErrorReport(error);
  if (options.Silent()) ErrorLine().Add(ErrorMessage(error)).Say();
  return status;
}

// On a silent console, each log that was not read as one line on standard
// error, as the console would have named it.
void SayMissedLogs(const RunOptions& options) {
  if (!options.Silent()) return;
  for (const LogRecord& log : GetRunState().logs) {
    if (log.status == LogStatus::kNotFound) {
      ErrorLine().AddAsGlyphs(log.name).Add(": not found").Say();
    } else if (log.status == LogStatus::kReadError) {
      ErrorLine().AddAsGlyphs(log.name).Add(": read error").Say();
    }
  }
}

// The page's rows, from the lines it printed: it ends with the rule, the
// totals row and an empty line, and the node rows stand before the rule.
PageRows RowsOfPage(int nodeCount) {
  const std::vector<std::string>& lines = PrintedLines();
  PageRows rows;
  const auto count = static_cast<std::size_t>(nodeCount);
  if (lines.size() < count + 3) return rows;
  rows.total = lines[lines.size() - 2];
  const std::size_t first = lines.size() - 3 - count;
  rows.nodes.assign(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(first + count));
  return rows;
}

std::string ExportBytes(ExportForm form, const nlohmann::json& document) {
  switch (form) {
    case ExportForm::kJson:
      return JsonText(document);
    case ExportForm::kCsv:
      return CsvText(document);
    case ExportForm::kHtml:
      break;
  }
  return HtmlPage(document);
}

// Writes one export of `document`.
ErrorCode WriteExport(const ExportTarget& target,
                      const nlohmann::json& document) {
  const std::string bytes = ExportBytes(target.form, document);
  return target.path.empty() ? WriteStandardOutputWhole(bytes)
                             : ReplaceFileWhole(target.path, bytes);
}

void SayNotWritten(const ExportTarget& target, ErrorCode error) {
  ErrorLine line;
  line.Add("cannot write the export to ");
  if (target.path.empty()) {
    line.Add("standard output");
  } else {
    line.Add("'").Add(target.path).Add("'");
  }
  line.Add(": ").Add(ErrorMessage(error)).Say();
}

// Compares the run as --history and --compare ask, naming on standard
// error each file that was left alone.
void CompareDocument(const RunOptions& options, nlohmann::json& document) {
  if (options.history.empty() && options.compare.empty()) return;
  for (const HistoryProblem& problem :
       CompareRun(document, options.history, options.compare)) {
    ErrorLine().Add(problem.file).Add(": ").Add(problem.reason).Say();
  }
}

// Keeps the run's document in the history folder (made when missing) as its
// month's file; false, named on standard error, when it cannot be.
bool KeepInHistory(const RunOptions& options, const nlohmann::json& document,
                   const std::string& text) {
  const std::string path = KeptFilePath(options.history, document);
  ErrorCode e = EnsureDirectory(options.history);
  if (e == ErrorCode::kNone) e = ReplaceFileWhole(path, text);
  if (e == ErrorCode::kNone) return true;
  ErrorLine()
      .Add("cannot keep the run in '")
      .Add(path)
      .Add("': ")
      .Add(ErrorMessage(e))
      .Say();
  return false;
}

// Writes every export of the finished run; a failure is named on standard
// error and the others are written all the same. With a history the run is
// compared first and kept last. Returns whether all were written. The page
// is complete by now, so memory that cannot be had fails the exports, not
// the run.
bool WriteExports(const RunOptions& options) {
  if (options.exports.empty() && options.history.empty()) return true;
  nlohmann::json document;
  // Emptied before it goes away, so that its destructor asks for no memory.
  struct Dismantled {
    nlohmann::json& document;
    ~Dismantled() { DismantleDocument(document); }
  } dismantled{document};
  // The month is kept as the run's own document, without a comparison.
  std::string kept;
  try {
    const NodeTable& table = GetNodeTable();
    document = RunDocument(GetRunState(), table, RowsOfPage(table.nodeCount()));
    if (!options.history.empty()) kept = JsonText(document);
    CompareDocument(options, document);
  } catch (const std::bad_alloc&) {
    for (const ExportTarget& target : options.exports) {
      SayNotWritten(target, ErrorCode::kOutOfMemory);
    }
    if (!options.history.empty()) {
      ErrorLine()
          .Add("cannot keep the run: ")
          .Add(ErrorMessage(ErrorCode::kOutOfMemory))
          .Say();
    }
    return false;
  }
  bool written = true;
  for (const ExportTarget& target : options.exports) {
    ErrorCode e = ErrorCode::kNone;
    try {
      e = WriteExport(target, document);
    } catch (const std::bad_alloc&) {
      e = ErrorCode::kOutOfMemory;
    }
    if (e == ErrorCode::kNone) continue;
    written = false;
    SayNotWritten(target, e);
  }
  if (!options.history.empty()) {
    bool keptWhole = false;
    try {
      keptWhole = KeepInHistory(options, document, kept);
    } catch (const std::bad_alloc&) {
      ErrorLine()
          .Add("cannot keep the run: ")
          .Add(ErrorMessage(ErrorCode::kOutOfMemory))
          .Say();
    }
    written = written && keptWhole;
  }
  return written;
}

constexpr const char* kBanner =
    "TALMERO - Vesk Node Transfer Statistics Version 1.01";
constexpr const char* kCreditLine =
    "Transfer statistics for the hub operator, from the hub's own logs";

// Creates the report file and prints the banner, the credit line and an
// empty line to the console and the report file.
ErrorCode StartReport() {
  if (ErrorCode e =
          OpenFile(kReportFileNumber, "TALMERO.txt", FileMode::kWriting);
      e != ErrorCode::kNone) {
    return e;
  }
  GetOutputItem().pendingText = kBanner;
  if (ErrorCode e = PrintLine(); e != ErrorCode::kNone) return e;
  GetOutputItem().pendingText = kCreditLine;
  if (ErrorCode e = PrintLine(); e != ErrorCode::kNone) return e;
  return PrintLine();
}

// The pass itself; Run turns a failed allocation into its ErrorCode.
int RunPass(const RunOptions& options) {
  ResetNodeTable();
  ResetRunState();
  ResetOutputItem();
  if (!options.exports.empty() || !options.history.empty()) {
    KeepPrintedLines();
  }
  // A LOG pattern leaves out the files the run writes.
  ForgetRunFiles();
  for (const ExportTarget& target : options.exports) {
    if (!target.path.empty()) RegisterRunFile(target.path);
  }
  ClearScreen();
  // From here until the configuration file is closed, any failure ends the
  // run through the failure report.
  SetForeground(7);
  WriteConsole("", {.endLine = true, .fitCheck = true});
  if (ErrorCode e = StartReport(); e != ErrorCode::kNone) {
    return Fail(options, e);
  }
  WriteConsole("Reading Log Files....", {.endLine = false, .fitCheck = true});
  if (ErrorCode e = ReadConfiguration(); e != ErrorCode::kNone) {
    return Fail(options, e);
  }
  // The run's own files are never logs that a pattern stands for.
  for (const char* own : {"TALMERO.txt", "TALMERO.cfg"}) {
    if (ErrorCode e = ExcludeFromPatterns(own); e != ErrorCode::kNone) {
      return Fail(options, e);
    }
  }
  // From here on a log file that is missing or may not be read is reported
  // and skipped; a host that has no memory for opening one ends the run.
  if (ErrorCode e = ScanLogFiles(); e != ErrorCode::kNone) {
    return Fail(options, e);
  }
  SayMissedLogs(options);
  // A report file that cannot take the report, up to its last block, ends
  // the run with the failure report: the operator must not take a cut
  // report for a whole one.
  if (ErrorCode e = PrintReport(); e != ErrorCode::kNone) {
    return Fail(options, e);
  }
  // The report file's last block reaches the disk when it is closed; a
  // failure there is reported before the console is handed back.
  if (ErrorCode e = CloseAllFiles(); e != ErrorCode::kNone) {
    return Fail(options, e);
  }
  // The page is complete; the exports come after it, each replacing its
  // file only when whole.
  const bool exported = WriteExports(options);
  (void)EndRun();
  // An export that a script waits for and did not get weighs more than a
  // missed log, which the export itself names.
  if (!exported) return kExitExportFailed;
  // A complete report that lacks a log, or part of one, says so to scripts.
  return AnyLogMissed(GetRunState()) ? kExitLogMissed : 0;
}

}  // namespace

int Run(const RunOptions& options) {
  // Memory that cannot be had ends the run through the failure report,
  // whatever it was wanted for: the node table, a text, a block's maps. The
  // console and the file table ask for none on the way to the report, and
  // the report file keeps what reached it, so a cut report always comes
  // with the failure report.
  try {
    return RunPass(options);
  } catch (const std::bad_alloc&) {
    return Fail(options, ErrorCode::kOutOfMemory);
  }
}

}  // namespace talmero
