// The block maps one byte at a time: the form built everywhere, taken where
// no vector unit is known, and the reference the other forms are checked
// against.

#include "services/blocks/block_maps_internal.h"

namespace talmero {
namespace {

// One byte at a time, where no vector unit is known, and as the reference
// of the vector forms.
struct ScalarChunks {
  struct Constants {
    LineProbes probe;
    std::size_t count;
  };
  static void Make(const LineProbes& probes, Constants& k) {
    LineProbes live{};
    k.count = LiveProbes(probes, live);
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = FoldedProbeByte(live[j][b]);
      }
    }
  }
  template <bool kProbes>
  static void Get(const char* p, const Constants& k, ChunkMasks& m) {
    for (int i = 0; i < 64; ++i) {
      m.cr |= std::uint64_t{p[i] == kCr} << i;
      m.lf |= std::uint64_t{p[i] == kLf} << i;
      m.stop |= std::uint64_t{p[i] == kNul || p[i] == kEndMark} << i;
      if constexpr (kProbes) {
        bool any = false;
        for (std::size_t j = 0; j < k.count; ++j) {
          const LineProbe& probe = k.probe[j];
          any = any || (static_cast<char>(p[i] | 0x20) == probe[0] &&
                        static_cast<char>(p[i + 3] | 0x20) == probe[3]);
        }
        m.places |= std::uint64_t{any} << i;
      }
    }
  }
};

template <bool kProbes>
std::size_t MapScalar(const char* bytes, std::size_t count,
                      const LineProbes& probes, BlockMaps& maps) {
  ScalarChunks::Constants constants;
  ScalarChunks::Make(probes, constants);
  return MapBlockWith<ScalarChunks, kProbes>(bytes, count, constants, maps);
}

}  // namespace

MapFunction ScalarMap(bool withProbes) {
  return withProbes ? MapScalar<true> : MapScalar<false>;
}

}  // namespace talmero
