#ifndef TALMERO_BENCH_BENCH_LOG_H_
#define TALMERO_BENCH_BENCH_LOG_H_

// Generated logs for the benchmarks: the bytes the log generator writes for
// a size, a node count and a seed, and the lines they hold.

#include <cstdint>
#include <string>
#include <vector>

namespace talmero {

/// The log that loggen writes for `bytes`, `nodes` and `seed` (seed 1 and an
/// unlisted share of 0.1 unless told), or aborts the benchmark when it fails.
std::string GenerateLog(std::uint64_t bytes, int nodes, std::uint64_t seed = 1);

/// The lines of `log`, without their CR LF.
std::vector<std::string> SplitLogLines(const std::string& log);

}  // namespace talmero

#endif  // TALMERO_BENCH_BENCH_LOG_H_
