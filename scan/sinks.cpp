// The counting of a scan's lines, with the progress dots, done at once for
// as many lines as a stretch or a single line hands over: the one way a
// scan counts lines, kept out of line as it writes to the console.

#include "scan/sinks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "run/run_state.h"
#include "services/console/console.h"

namespace talmero {

void CountLines(RunState& run, std::size_t count) {
  constexpr std::uint64_t kLastCount = std::uint64_t{1} << 24;
  if (count == 0) return;
  run.linesCounted += count;
  const auto before = static_cast<std::uint64_t>(run.linesRead);
  const std::uint64_t after =
      std::min<std::uint64_t>(before + count, kLastCount);
  WriteConsoleDots(static_cast<std::size_t>(after / 25 - before / 25));
  run.linesRead = static_cast<Single>(after);
}

}  // namespace talmero
