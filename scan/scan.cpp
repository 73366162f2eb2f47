// The loop over the run's logs: each name of the run's list found (a
// pattern stands for every file that matches it), each log opened, scanned
// by the fast scan or, for the tests' reference, line by line, and closed,
// its record kept in the run's list of logs; a log that cannot be opened or
// read is said on the console and the loop goes on.

#include "scan/scan.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/run_state.h"
#include "scan/file_scans.h"
#include "scan/scan_internal.h"
#include "services/console/console.h"
#include "services/files/files.h"

namespace talmero {
namespace {

// The failures of opening a log that mean it is missing or may not be read:
// the log is reported and the scan goes on. Any other (no memory) ends the
// run.
bool MeansNotFound(ErrorCode e) {
  switch (e) {
    case ErrorCode::kBadFileNumber:
    case ErrorCode::kFileNotFound:
    case ErrorCode::kBadFileName:
    case ErrorCode::kDeviceUnavailable:
    case ErrorCode::kPermissionDenied:
    case ErrorCode::kPathFileAccessError:
    case ErrorCode::kPathNotFound:
      return true;
    default:
      return false;
  }
}

// A log that cannot be opened: said on the console, and kept in the run's
// list of logs as not found.
void ReportNotFound(std::string_view name, RunState& run) {
  LogRecord& log = run.logs.emplace_back();
  log.name = name;
  log.status = LogStatus::kNotFound;
  WriteConsole(name, {.endLine = false, .fitCheck = true});
  WriteConsole(" Not Found...", {.endLine = true, .fitCheck = true});
}

// Scans the open log into the run and closes it; its record gets the file
// it was, its lines and bytes, and how the reading ended.
void ScanOpenLog(FileOutcome (*scanOpenFile)(RunState&), RunState& run,
                 LogRecord& log) {
  const std::uint64_t linesBefore = run.linesCounted;
  // A compressed log is scanned as the bytes it decompresses to.
  const ErrorCode opened = ReadAsDecompressed(kLogFileNumber);
  if (opened == ErrorCode::kOutOfMemory) throw std::bad_alloc();
  const FileOutcome outcome =
      opened == ErrorCode::kNone ? scanOpenFile(run) : FileOutcome::kReadError;
  OpenFileFacts facts;
  if (DescribeFile(kLogFileNumber, facts) == ErrorCode::kNone) {
    log.file = std::move(facts.hostPath);
    log.compressed = facts.compressed;
    log.bytes = facts.bytesRead;
  }
  (void)CloseFile(kLogFileNumber);
  log.lines = run.linesCounted - linesBefore;
  if (outcome == FileOutcome::kReadError) log.status = LogStatus::kReadError;
}

ErrorCode ScanFiles(FileOutcome (*scanOpenFile)(RunState&)) {
  RunState& run = GetRunState();
  run.logs.reserve(run.logFileList.size());
  for (std::string_view logName : run.logFileList) {
    std::vector<LogFile> files;
    if (ErrorCode e = FindLogFiles(logName, files); e != ErrorCode::kNone) {
      if (!MeansNotFound(e)) return e;
      ReportNotFound(logName, run);
      continue;
    }
    for (const LogFile& file : files) {
      const std::string& name = file.name;
      if (ErrorCode e = OpenLogFile(kLogFileNumber, file);
          e != ErrorCode::kNone) {
        if (!MeansNotFound(e)) return e;
        ReportNotFound(name, run);
        continue;
      }
      LogRecord& log = run.logs.emplace_back();
      log.name = name;
      ScanOpenLog(scanOpenFile, run, log);
      if (log.status == LogStatus::kReadError) {
        WriteConsole(name, {.endLine = false, .fitCheck = true});
        WriteConsole(" Read Error...", {.endLine = true, .fitCheck = true});
      }
    }
  }
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode ScanLogFiles() { return ScanFiles(ScanOpenFileFast); }

ErrorCode ScanLogFilesLineByLine() { return ScanFiles(ScanOpenFileLineByLine); }

}  // namespace talmero
