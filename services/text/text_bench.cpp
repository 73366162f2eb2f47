/*
 * Measures the speed of number parsing, in-place upper-casing and substring search with Google
 * Benchmark. Parsing runs on fixed texts, the other two on generated lines whose length comes from
 * the registered argument.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "services/text/text.h"

namespace talmero {
namespace {

// Numbers as they stand in transfer records: byte counts, rates with a
// point, and a long digit string that takes the strtod path.
void BM_NumericValue(benchmark::State& state, std::string_view text) {
  double value = 0;
  for (auto _ : state) {
    ErrorCode error = NumericValue(text, value);
    // Keeps the compiler from discarding the call as having unused results.
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK_CAPTURE(BM_NumericValue, count, std::string_view("123456 bytes"));
BENCHMARK_CAPTURE(BM_NumericValue, rate, std::string_view("  1234.5 cps"));
BENCHMARK_CAPTURE(BM_NumericValue, long_digits,
                  std::string_view("1234567890123456789012345"));
BENCHMARK_CAPTURE(BM_NumericValue, large_exponent,
                  std::string_view("6.02214076e23"));
BENCHMARK_CAPTURE(BM_NumericValue, radix, std::string_view("&H7FFF"));

void BM_UpperCaseInPlace(benchmark::State& state) {
  const std::string line(static_cast<std::size_t>(state.range(0)), 'q');
  std::string text = line;
  for (auto _ : state) {
    UpperCaseInPlace(text);
    benchmark::DoNotOptimize(text.data());
    // Restores the lower-case letters, so each pass has every byte to convert; this copy is part
    // of the measured time.
    text.assign(line);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Both sizes are multiples of 8 (10 and 512 words), so the byte-by-byte tail loop never runs.
BENCHMARK(BM_UpperCaseInPlace)->Arg(80)->Arg(4096);

void BM_FindText(benchmark::State& state) {
  // The only match lies at the very end, so a search passes all the dashes; 80 of them give
  // position 81.
  const std::string line =
      std::string(static_cast<std::size_t>(state.range(0)), '-') + "Sent";
  for (auto _ : state) benchmark::DoNotOptimize(FindText(line, "Sent"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindText)->Arg(80)->Arg(4096);

}  // namespace
}  // namespace talmero
