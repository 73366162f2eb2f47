// The statements of the scan and of the report, evaluated with Extended and,
// on x86-64, with the x87 unit's long double that Extended replaces: the
// transfer's sums (count, out, in, and the grand total of three operands,
// each stored back as a single) and a report row's share in per cent.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "services/numbers/number_model.h"

namespace talmero {
namespace {

struct Amounts {
  std::vector<Single> out, in;
};

// Whole amounts as the logs give them, up to seven digits.
const Amounts& TransferAmounts() {
  static const Amounts amounts = [] {
    Amounts a;
    std::mt19937 random(1);
    for (int i = 0; i < 4096; ++i) {
      a.out.push_back(static_cast<Single>(random() % 2000000));
      a.in.push_back(static_cast<Single>(random() % 2000000));
    }
    return a;
  }();
  return amounts;
}

struct Sums {
  Single transfers = 0, outSum = 0, inSum = 0;
};

template <typename Number>
ErrorCode StoreAs(Number value, Single& target);

template <>
ErrorCode StoreAs(Extended value, Single& target) {
  return Store(value, target);
}

#if defined(__x86_64__)
template <>
ErrorCode StoreAs(long double value, Single& target) {
  if (!(value > -0x1.ffffffp127L && value < 0x1.ffffffp127L)) {
    return ErrorCode::kOverflow;
  }
  target = static_cast<Single>(value);
  return ErrorCode::kNone;
}
#endif

// The transfers of a hub's 40 nodes in turn, as the scan records them.
template <typename Number>
void BM_TransferSums(benchmark::State& state) {
  const Amounts& amounts = TransferAmounts();
  Sums nodes[40];
  Single grandTotal = 0;
  std::size_t i = 0, node = 0;
  for (auto _ : state) {
    const Single out = amounts.out[i], in = amounts.in[i];
    i = (i + 1) & 4095;
    Sums& sums = nodes[node];
    node = node == 39 ? 0 : node + 1;
    (void)StoreAs(Number(sums.transfers) + 1, sums.transfers);
    (void)StoreAs(Number(sums.outSum) + out, sums.outSum);
    (void)StoreAs(Number(sums.inSum) + in, sums.inSum);
    (void)StoreAs(Number(grandTotal) + in + out, grandTotal);
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransferSums<Extended>);

template <typename Number>
void BM_ReportShare(benchmark::State& state) {
  const Amounts& amounts = TransferAmounts();
  const Single grandTotal = 90352254976.0f;
  Single pct = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const Single out = amounts.out[i] * 64, in = amounts.in[i] * 64;
    i = (i + 1) & 4095;
    const Number share = (Number(in) + out) * 100 / grandTotal;
    Single shown = 0;
    (void)StoreAs(share, shown);
    (void)StoreAs(share + pct, pct);
    benchmark::DoNotOptimize(shown);
    benchmark::DoNotOptimize(pct);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportShare<Extended>);

#if defined(__x86_64__)
BENCHMARK(BM_TransferSums<long double>);
BENCHMARK(BM_ReportShare<long double>);
#endif

}  // namespace
}  // namespace talmero
