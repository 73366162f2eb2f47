// PictureFormat on the report's five pictures, each with values of the
// size its column holds.

#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "services/numbers/numbers.h"

namespace talmero {
namespace {

struct PictureCase {
  std::string_view picture;
  std::array<Single, 4> values;
};

// Counts, dates, sums with grouping, and per cent with two decimals.
constexpr PictureCase kCases[] = {
    {"#####", {0.0f, 7.0f, 1234.0f, 98765.0f}},
    {"###", {0.0f, 3.0f, 42.0f, 999.0f}},
    {"#############,", {0.0f, 65795.0f, 4.2e6f, 1.87e9f}},
    {"##########,", {0.0f, 930815.0f, 74294.0f, 3.1e7f}},
    {"######.##", {0.0f, 0.5f, 12.34f, 100.0f}},
};

void BM_PictureFormat(benchmark::State& state) {
  const PictureCase& c = kCases[state.range(0)];
  state.SetLabel(std::string(c.picture));
  NumberBuffer text;
  std::size_t next = 0;
  for (auto _ : state) {
    ErrorCode error = PictureFormat(c.picture, c.values[next], text);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(text);
    next = (next + 1) % c.values.size();
  }
}
BENCHMARK(BM_PictureFormat)->DenseRange(0, std::size(kCases) - 1);

}  // namespace
}  // namespace talmero
