#include "run/run_state.h"

namespace talmero {
namespace {

RunState runState;

}  // namespace

RunState& GetRunState() { return runState; }

void ResetRunState() { runState = RunState{}; }

bool AnyLogMissed(const RunState& run) {
  for (const LogRecord& log : run.logs) {
    if (log.status != LogStatus::kRead) return true;
  }
  return false;
}

}  // namespace talmero
