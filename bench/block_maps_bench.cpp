// The pass over a block: each form of the block maps this processor takes,
// over whole blocks of a generated log, with probes of the log's keywords
// and without probes. The blocks are a few, held in the cache as a
// block just read is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "bench/bench_log.h"
#include "services/blocks/blocks.h"

namespace talmero {
namespace {

constexpr std::size_t kBlockSize = 128 * 1024;
constexpr std::size_t kBlocks = 4;

// Probes for the log's keywords: four others, and the four the scan hands
// the block engine.
constexpr LineProbes kFourProbes = {{{'N', 'K', ' ', 'R'},
                                     {'N', 'K', ' ', 'D'},
                                     {'R', 'I', 'F', 'I'},
                                     {'U', 'N', 'L', 'I'}}};
constexpr LineProbes kScanProbes = {{{'N', 'K', ' ', 'R'},
                                     {'N', 'K', ' ', 'D'},
                                     {'V', 'E', 'R', 'I'},
                                     {'N', 'L', 'I', 'S'}}};

// The blocks, one after another, each followed by the bytes after it.
const std::string& TheBlocks() {
  static const std::string log = GenerateLog(kBlocks * kBlockSize, 40);
  return log;
}

void BM_MapBlock(benchmark::State& state, MapForm form,
                 const LineProbes& probes) {
  const std::string& log = TheBlocks();
  BlockBytes bytes = NewBlockBytes(kBlocks * kBlockSize + kBlockSlack);
  std::memcpy(bytes.get(), log.data(),
              std::min(log.size(), kBlocks * kBlockSize));
  BlockMaps maps;
  std::size_t next = 0;
  for (auto _ : state) {
    MapBlockInForm(form, bytes.get() + next * kBlockSize, kBlockSize, probes,
                   maps);
    benchmark::DoNotOptimize(maps.placeCount);
    next = (next + 1) % kBlocks;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kBlockSize));
}

// One benchmark for each form, with four probes, the scan's three and none.
const bool kRegistered = [] {
  struct Probes {
    const char* name;
    LineProbes probes;
  };
  static constexpr Probes kProbeSets[] = {{"four_probes", kFourProbes},
                                          {"scan_probes", kScanProbes},
                                          {"no_probes", LineProbes{}}};
  for (MapForm form : MapForms()) {
    for (const Probes& set : kProbeSets) {
      const std::string name = std::string("BM_MapBlock/") +
                               std::string(MapFormName(form)) + "/" + set.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_MapBlock, form, set.probes);
    }
  }
  return true;
}();

}  // namespace
}  // namespace talmero
