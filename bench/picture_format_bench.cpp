// PictureFormat on the report's five pictures, each with values of the
// size its column holds, and ToDecimalDigits on each kind of value.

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

struct DigitsCase {
  const char* label;
  std::array<Single, 4> values;
};

// The kinds of value whose digits take different ways: whole numbers,
// the shares of a large hub in per cent and other fractions, whole
// numbers from 10^16 up, and the smallest and largest magnitudes, which
// keep the wide integers.
constexpr DigitsCase kDigitsCases[] = {
    {"whole", {7.0f, 930815.0f, 65795.0f, 1.87e9f}},
    {"shares", {0.0025f, 0.00131f, 0.0207f, 1.5f}},
    {"fractions", {0.1f, 12.345f, 2.675f, 99.999f}},
    {"from 10^16", {1e16f, 3.5e17f, 9.9e18f, 1.2e19f}},
    {"wide", {1e-20f, 3e-30f, 1e25f, 3e38f}},
};

void BM_ToDecimalDigits(benchmark::State& state) {
  const DigitsCase& c = kDigitsCases[state.range(0)];
  state.SetLabel(c.label);
  std::size_t next = 0;
  for (auto _ : state) {
    DecimalDigits d = ToDecimalDigits(c.values[next]);
    benchmark::DoNotOptimize(d);
    next = (next + 1) % c.values.size();
  }
}
BENCHMARK(BM_ToDecimalDigits)->DenseRange(0, std::size(kDigitsCases) - 1);

}  // namespace
}  // namespace talmero
