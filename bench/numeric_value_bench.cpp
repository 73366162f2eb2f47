// NumericValue on the texts the scanner hands it: the value lines of the
// records as read ("65795", "0 bytes - session aborted") and the text after
// the "FOR" of the in-value lines (" 74294").

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_log.h"
#include "scan/scan_internal.h"
#include "services/text/text.h"

namespace talmero {
namespace {

struct RecordTexts {
  std::vector<std::string> values;
  std::vector<std::string> inValues;
};

// The first and, for a complete record, the fourth further line of each
// record of a generated log.
const RecordTexts& Texts() {
  static const RecordTexts texts = [] {
    RecordTexts t;
    std::vector<std::string> lines = SplitLogLines(GenerateLog(1 << 20, 40));
    for (std::size_t i = 0; i + 4 < lines.size(); ++i) {
      if (!ClassifyLine(lines[i]).site) continue;
      t.values.push_back(lines[i + 1]);
      std::size_t forAt = FindUpperCased(lines[i + 4], "FOR");
      if (forAt != std::string_view::npos)
        t.inValues.push_back(lines[i + 4].substr(forAt + 3));
    }
    return t;
  }();
  return texts;
}

void RunNumericValue(benchmark::State& state,
                     const std::vector<std::string>& texts) {
  double value = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    ErrorCode error = NumericValue(texts[next], value);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(value);
    if (++next == texts.size()) next = 0;
  }
}

void BM_NumericValue_ValueLine(benchmark::State& state) {
  RunNumericValue(state, Texts().values);
}
void BM_NumericValue_InValue(benchmark::State& state) {
  RunNumericValue(state, Texts().inValues);
}
BENCHMARK(BM_NumericValue_ValueLine);
BENCHMARK(BM_NumericValue_InValue);

}  // namespace
}  // namespace talmero
