// The scanner's work per line, on the lines of a generated log in their
// own order: the classification every line gets, and what link and site
// lines get besides.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_log.h"
#include "scan/scan_internal.h"

namespace talmero {
namespace {

const std::vector<std::string>& LogLines() {
  static const std::vector<std::string> lines =
      SplitLogLines(GenerateLog(1 << 20, 40));
  return lines;
}

// The lines of the log that ClassifyLine gives `wanted` for.
std::vector<std::string> LinesWhere(bool (*wanted)(const LineKind&)) {
  std::vector<std::string> picked;
  for (const std::string& line : LogLines())
    if (wanted(ClassifyLine(line))) picked.push_back(line);
  return picked;
}

std::int64_t TotalBytes(const std::vector<std::string>& lines) {
  std::int64_t bytes = 0;
  for (const std::string& line : lines) bytes += std::int64_t(line.size());
  return bytes;
}

// Cost per line, over the whole mix in log order (chatter, link, site and
// record lines alike).
void BM_ClassifyLine(benchmark::State& state) {
  const std::vector<std::string>& lines = LogLines();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ClassifyLine(lines[next]));
    if (++next == lines.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines) /
                          std::int64_t(lines.size()));
}
BENCHMARK(BM_ClassifyLine);

void BM_DateKey(benchmark::State& state) {
  static const std::vector<std::string> lines =
      LinesWhere([](const LineKind& k) { return k.linkRun || k.linkDone; });
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateKey(lines[next]));
    if (++next == lines.size()) next = 0;
  }
}
BENCHMARK(BM_DateKey);

void BM_CutNodeId(benchmark::State& state) {
  static const std::vector<std::string> lines =
      LinesWhere([](const LineKind& k) { return k.site; });
  std::string nodeId;
  std::size_t next = 0;
  for (auto _ : state) {
    CutNodeId(lines[next], nodeId);
    benchmark::DoNotOptimize(nodeId);
    if (++next == lines.size()) next = 0;
  }
}
BENCHMARK(BM_CutNodeId);

}  // namespace
}  // namespace talmero
