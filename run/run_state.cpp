/*
 * Keeps one shared RunState; resetting assigns in place, so references stay valid.
 */
#include "run/run_state.h"

namespace talmero {
namespace {

RunState runState;

}  // namespace

RunState& GetRunState() { return runState; }

void ResetRunState() { runState = RunState{}; }

}  // namespace talmero
