// FindOrAddNode for identifiers already in the table, met in the order of a
// generated log's records, with the 40 nodes of a hub and with 100,000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_log.h"
#include "nodes/nodes.h"
#include "scan/scan_internal.h"

namespace talmero {
namespace {

// The identifier of every record of a log with `nodes` nodes, in log order.
std::vector<std::string> RecordIds(int nodes) {
  // Room for every node's first record (about 490 bytes a node) and for
  // later ones, which favour the nodes met first.
  std::uint64_t bytes = std::max<std::uint64_t>(1 << 20, nodes * 700ULL);
  std::vector<std::string> ids;
  std::string nodeId;
  for (const std::string& line : SplitLogLines(GenerateLog(bytes, nodes))) {
    if (!ClassifyLine(line).site) continue;
    CutNodeId(line, nodeId);
    ids.push_back(nodeId);
  }
  return ids;
}

void BM_FindOrAddNode(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const std::vector<std::string> ids = RecordIds(nodes);
  ResetNodeTable();
  for (const std::string& id : ids) FindOrAddNode(id);
  if (GetNodeTable().nodeCount() != nodes)
    state.SkipWithError("the log does not name every node");
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindOrAddNode(ids[next]));
    if (++next == ids.size()) next = 0;
  }
  state.counters["nodes"] = GetNodeTable().nodeCount();
  ResetNodeTable();
}
BENCHMARK(BM_FindOrAddNode)->Arg(40)->Arg(100000);

}  // namespace
}  // namespace talmero
