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

// The cut of a listed site line's short identifier as a block's line, with
// bytes after it that may be read.
// Each form of the line helpers in turn (argument: its place in
// LineWordForms(), the portable word form last).
void BM_CutShortNodeId(benchmark::State& state) {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> listed =
        LinesWhere([](const LineKind& k) { return k.site && !k.unlisted; });
    for (std::string& line : listed) line.reserve(line.size() + 64);
    return listed;
  }();
  const LineWordForm& form =
      LineWordForms()[static_cast<std::size_t>(state.range(0))];
  std::size_t next = 0;
  for (auto _ : state) {
    ShortNodeId id;
    benchmark::DoNotOptimize(form.cutShortNodeId(lines[next], id));
    benchmark::DoNotOptimize(id);
    if (++next == lines.size()) next = 0;
  }
}

// The searches of a line's keywords that the fast scan makes when a look
// where the common lines hold them fails: four letters, and longer.
void BM_FindKeyword(benchmark::State& state) {
  const std::vector<std::string>& lines = LogLines();
  const LineWordForm& form =
      LineWordForms()[static_cast<std::size_t>(state.range(0))];
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& line = lines[next];
    if (line.size() >= 8) {
      benchmark::DoNotOptimize(form.findLetters4(line, "SITE"));
      benchmark::DoNotOptimize(form.findKeyword(line, "UNLISTED"));
    }
    if (++next == lines.size()) next = 0;
  }
}

void EveryWordForm(benchmark::internal::Benchmark* bench) {
  for (std::size_t i = 0; i < LineWordForms().size(); ++i) {
    bench->Arg(static_cast<std::int64_t>(i));
  }
}
BENCHMARK(BM_CutShortNodeId)->Apply(EveryWordForm);
BENCHMARK(BM_FindKeyword)->Apply(EveryWordForm);

}  // namespace
}  // namespace talmero
