#ifndef TALMERO_RUN_RUN_STATE_H_
#define TALMERO_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "services/numbers/number_model.h"

namespace talmero {

/// How the scan's look at one log ended.
enum class LogStatus : std::uint8_t {
  kRead,       // read to its end
  kNotFound,   // not opened: " Not Found..."
  kReadError,  // opened, but not read to its end: " Read Error..."
};

/// One log the scan looked at, in the order it did.
struct LogRecord {
  std::string name;  // as the console names it: as listed, upper-cased
  std::string file;  // the host path opened; empty when none was
  LogStatus status = LogStatus::kRead;
  bool compressed = false;   // read as the bytes its compressed stream gives
  std::uint64_t lines = 0;   // lines counted in it
  std::uint64_t bytes = 0;   // bytes read from it (decompressed)
};

/// The state of the one run; every field starts at zero or empty.
struct RunState {
  std::vector<std::string> logFileList;  // the LOG names, in order
  Single linesRead = 0;    // log lines counted by the scan, over all files
  Single currentDate = 0;  // DateKey of the latest link-run line
  Single firstDate = 0;    // start of the period reported
  Single lastDate = 0;     // end of the period reported
  Single grandTotal = 0;   // in value plus first value of every transfer
  // The lines that linesRead counts, counted exactly past 2^24 as well.
  std::uint64_t linesCounted = 0;
  std::vector<LogRecord> logs;  // every log the scan looked at, in order
};

/// The run's state, owned here.
RunState& GetRunState();

/// Puts every field back to its start value.
void ResetRunState();

/// Whether a log of the run could not be opened or was not read to its end.
bool AnyLogMissed(const RunState& run);

}  // namespace talmero

#endif  // TALMERO_RUN_RUN_STATE_H_
