/*
 * Owns the one run's state and packs names into a single text, where stored end offsets mark each
 * name's bounds.
 */
#include "run/run_state.h"

#include <algorithm>

namespace talmero {
namespace {

RunState runState;

}  // namespace

NameList::NameList(const std::vector<std::string>& names) {
  for (const std::string& name : names) push_back(name);
}

void NameList::push_back(std::string_view name) {
  // Room for the end first: once the bytes are in, nothing can fail.
  if (ends_.size() == ends_.capacity()) {
    // Doubling from 16 keeps repeated appends cheap.
    ends_.reserve(std::max<std::size_t>(16, 2 * ends_.capacity()));
  }
  bytes_.append(name);
  // "AB" then "C" gives ends 2 and 3; an empty name repeats the previous end.
  ends_.push_back(bytes_.size());
}

bool operator==(const NameList& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

RunState& GetRunState() { return runState; }

// References from GetRunState stay valid, but views of the old names do not.
void ResetRunState() { runState = RunState{}; }

bool AnyLogMissed(const RunState& run) {
  for (const LogRecord& log : run.logs) {
    if (log.status != LogStatus::kRead) return true;
  }
  return false;
}

}  // namespace talmero
