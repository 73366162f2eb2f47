// The pass over a block of a file open for reading: its line ends (each CR,
// and each LF that no CR stands directly before), the bytes that stop a stretch
// of plain lines, and the places of the reader's probes, in the form the
// processor takes best, chosen once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "services/blocks/block_maps_internal.h"
#include "services/blocks/blocks.h"
#include "services/host/host.h"

namespace talmero {
namespace {

MapFunction FormMap(MapForm form, bool withProbes) {
  switch (form) {
    case MapForm::kScalar:
      return ScalarMap(withProbes);
    case MapForm::kSse2:
      return Sse2Map(withProbes);
    case MapForm::kAvx2:
      return Avx2Map(withProbes);
    case MapForm::kAvx512:
      return Avx512Map(withProbes);
    case MapForm::kAvx512Vbmi:
      return Avx512VbmiMap(withProbes);
    case MapForm::kNeon:
      return NeonMap(withProbes);
  }
  return ScalarMap(withProbes);
}

// The forms this processor can take, the best first.
struct Forms {
  MapForm forms[5];
  std::size_t count = 0;
};

Forms FindForms() {
  Forms found{};
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool avx512 =
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt");
  if (avx512 && __builtin_cpu_supports("avx512vbmi")) {
    found.forms[found.count++] = MapForm::kAvx512Vbmi;
  }
  if (avx512) found.forms[found.count++] = MapForm::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) {
    found.forms[found.count++] = MapForm::kAvx2;
  }
  found.forms[found.count++] = MapForm::kSse2;
#elif defined(__SSE2__)  // 32-bit x86, built for SSE2
  found.forms[found.count++] = MapForm::kSse2;
#elif defined(__aarch64__)
  found.forms[found.count++] = MapForm::kNeon;
#elif defined(__arm__)  // an ARMv6 or ARMv7 processor need not have NEON
  if (ProcessorHasNeon()) found.forms[found.count++] = MapForm::kNeon;
#endif
  found.forms[found.count++] = MapForm::kScalar;
  return found;
}

const Forms& AvailableForms() {
  static const Forms forms = FindForms();
  return forms;
}

void MapBlockUsing(MapForm form, const char* bytes, std::size_t count,
                   const LineProbes& probes, BlockMaps& maps) {
  const bool withProbes = probes != LineProbes{};
  const std::size_t words = (count + 63) / 64;
  // Each map is sized on its own: when memory for one cannot be had, the
  // maps stay unmade and a later call sizes the ones still short.
  maps.made = false;
  if (maps.ends.size() < words + 2) maps.ends.resize(words + 2);
  if (maps.stops.size() < words + 1) maps.stops.resize(words + 1);
  if (maps.endsBefore.size() < words + 1) maps.endsBefore.resize(words + 1);
  // The summary's words, and one more: the bits past the block's words are
  // ones. The pass writes each word that holds bits of the block's words.
  const std::size_t summaryWords = words / 64 + 1;
  if (maps.stopSummary.size() != summaryWords) {
    maps.stopSummary.resize(summaryWords);
  }
  maps.stopSummary[words / 64] = ~std::uint64_t{0};
  // Two places a chunk may be written past the last, and the end place.
  if (withProbes && maps.places.size() < count + 3) {
    maps.places.resize(count + 3);
  }
  const std::size_t placeCount =
      FormMap(form, withProbes)(bytes, count, probes, maps);
  maps.ends[words] = ~std::uint64_t{0};
  maps.ends[words + 1] = ~std::uint64_t{0};
  maps.stops[words] = ~std::uint64_t{0};
  if (withProbes) maps.places[placeCount] = static_cast<std::uint32_t>(count);
  maps.placeCount = placeCount;
  maps.probes = probes;
  maps.made = true;
}

}  // namespace

std::span<const MapForm> MapForms() {
  const Forms& forms = AvailableForms();
  return {forms.forms, forms.count};
}

void MapBlock(const char* bytes, std::size_t count, const LineProbes& probes,
              BlockMaps& maps) {
  static const MapForm best = MapForms().front();
  MapBlockUsing(best, bytes, count, probes, maps);
}

void MapBlockInForm(MapForm form, const char* bytes, std::size_t count,
                    const LineProbes& probes, BlockMaps& maps) {
  MapBlockUsing(form, bytes, count, probes, maps);
}

}  // namespace talmero
