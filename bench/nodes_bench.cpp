// FindOrAddNode for identifiers already in the table, met in the order of a
// generated log's records, with the 40 nodes of a hub and with 100,000; and
// each record's update of the table done at once or held, between reads of
// the log's bytes as the scan makes them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The bytes of a log between two records: about 600 of them, read from a
// buffer far larger than the caches, as the scan reads a block it has just
// been handed, so that the table competes with them for the cache.
constexpr std::size_t kRecordBytes = 640;
class LogBytes {
 public:
  LogBytes() : bytes_(std::size_t{64} << 20, 'x') {}
  std::uint64_t ReadRecord() {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kRecordBytes; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes_.data() + at_ + i, sizeof word);
      sum += word;
    }
    at_ = at_ + 2 * kRecordBytes < bytes_.size() ? at_ + kRecordBytes : 0;
    return sum;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// A completed transfer for every record of a log of range(0) nodes, done at
// once (range(1) 0) or held (1), each after the bytes of its record are read.
void BM_RecordTransfers(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const bool held = state.range(1) != 0;
  const std::vector<std::string> ids = RecordIds(nodes);
  LogBytes log;
  ResetNodeTable();
  Single grandTotal = 0;
  HeldUpdates updates;
  updates.grandTotal = &grandTotal;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log.ReadRecord());
    if (held) {
      HoldTransfer(updates, KeyOfNode(ids[next]), 1, 1, 930801);
    } else {
      const int slot = FindOrAddNode(ids[next]);
      RecordTransferAt(slot, 1, 1, grandTotal);
      UpdateLastTransferAt(slot, 930801);
    }
    if (++next == ids.size()) next = 0;
  }
  ApplyHeldUpdates(updates);
  state.counters["nodes"] = GetNodeTable().nodeCount();
  ResetNodeTable();
}
BENCHMARK(BM_RecordTransfers)->ArgsProduct({{40, 100000}, {0, 1}});

}  // namespace
}  // namespace talmero
