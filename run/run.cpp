#include "run/run.h"

#include <new>

#include "config/config.h"
#include "nodes/nodes.h"
#include "report/report.h"
#include "run/output.h"
#include "run/run_state.h"
#include "scan/scan.h"
#include "services/console/console.h"
#include "services/files/files.h"

namespace talmero {
namespace {

// The exit status of a complete report without some log's lines.
constexpr int kExitLogMissed = 3;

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
int RunPass() {
  ResetNodeTable();
  ResetRunState();
  ResetOutputItem();
  ClearScreen();
  // From here until the configuration file is closed, any failure ends the
  // run through the failure report.
  SetForeground(7);
  WriteConsole("", {.endLine = true, .fitCheck = true});
  if (ErrorCode e = StartReport(); e != ErrorCode::kNone) {
    return ErrorReport(e);
  }
  WriteConsole("Reading Log Files....", {.endLine = false, .fitCheck = true});
  if (ErrorCode e = ReadConfiguration(); e != ErrorCode::kNone) {
    return ErrorReport(e);
  }
  // The run's own files are never logs that a pattern stands for.
  for (const char* own : {"TALMERO.txt", "TALMERO.cfg"}) {
    if (ErrorCode e = ExcludeFromPatterns(own); e != ErrorCode::kNone) {
      return ErrorReport(e);
    }
  }
  // From here on a log file that is missing or may not be read is reported
  // and skipped; a host that has no memory for opening one ends the run.
  if (ErrorCode e = ScanLogFiles(); e != ErrorCode::kNone) {
    return ErrorReport(e);
  }
  // A report file that cannot take the report, up to its last block, ends
  // the run with the failure report: the operator must not take a cut
  // report for a whole one.
  if (ErrorCode e = PrintReport(); e != ErrorCode::kNone) {
    return ErrorReport(e);
  }
  // The report file's last block reaches the disk when it is closed; a
  // failure there is reported before the console is handed back.
  if (ErrorCode e = CloseAllFiles(); e != ErrorCode::kNone) {
    return ErrorReport(e);
  }
  (void)EndRun();
  // A complete report that lacks a log, or part of one, says so to scripts.
  return AnyLogMissed(GetRunState()) ? kExitLogMissed : 0;
}

}  // namespace

int Run() {
  // Memory that cannot be had ends the run through the failure report,
  // whatever it was wanted for: the node table, a text, a block's maps. The
  // console and the file table ask for none on the way to the report, and
  // the report file keeps what reached it, so a cut report always comes
  // with the failure report.
  try {
    return RunPass();
  } catch (const std::bad_alloc&) {
    return ErrorReport(ErrorCode::kOutOfMemory);
  }
}

}  // namespace talmero
