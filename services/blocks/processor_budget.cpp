// The processors' budget of the read-ahead workers: the processors the
// process may run on, and its control group's share of time.

#include <algorithm>
#include <cstddef>

#include "services/blocks/read_ahead.h"
#include "services/host/host.h"

namespace talmero {

std::size_t BudgetProcessors() {
  static const std::size_t processors = [] {
    // The processors this process may run on, not all the machine has, and
    // no more than its control group's share of time allows.
    const std::size_t allowed =
        std::min(AllowedProcessors(), TimeShareProcessors());
    return std::max<std::size_t>(allowed, 1);
  }();
  return processors;
}

// One processor is left to the thread that takes the blocks (with one
// processor alone, the file is read in place), and past six the thread
// that takes the blocks keeps the workers waiting.
std::size_t DefaultReadAheadWorkers() {
  static const std::size_t workers = [] {
    const std::size_t processors = BudgetProcessors();
    return std::min<std::size_t>(processors > 1 ? processors - 1 : 0, 6);
  }();
  return workers;
}

}  // namespace talmero
