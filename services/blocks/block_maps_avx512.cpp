// The block maps 64 bytes at a time with AVX-512 (the byte and word
// instructions): a chunk is one load, and each compare gives its bits as a
// mask with no step to gather them. Only these functions are compiled for
// AVX-512 (a target attribute, not a flag on the file), so no AVX-512 copy
// of an inline function reaches code that runs on every processor.

#include "services/blocks/block_maps_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace talmero {
namespace {

#define TALMERO_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))

// A chunk compared with the first kCount probes: those that can match, as
// LiveProbes gathers them. A probe's last byte is compared only where its
// first byte matched, a masked compare, which is the AND of the two.
template <std::size_t kCount>
struct Avx512Chunks {
  struct Constants {
    __m512i first[kCount > 0 ? kCount : 1];
    __m512i last[kCount > 0 ? kCount : 1];
  };
  TALMERO_AVX512 static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kCount; ++j) {
      k.first[j] = _mm512_set1_epi8(FoldedProbeByte(probes[j][0]));
      k.last[j] = _mm512_set1_epi8(FoldedProbeByte(probes[j][3]));
    }
  }
  template <bool kProbes>
  TALMERO_AVX512 static void Get(const char* p, const Constants& k,
                                 ChunkMasks& m) {
    const __m512i bytes = _mm512_loadu_si512(p);
    m.cr = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kCr));
    m.lf = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kLf));
    m.stop = _mm512_testn_epi8_mask(bytes, bytes) |
             _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndMark));
    if constexpr (kProbes) {
      const __m512i fold = _mm512_set1_epi8(0x20);
      const __m512i first = _mm512_or_si512(bytes, fold);
      const __m512i last = _mm512_or_si512(_mm512_loadu_si512(p + 3), fold);
      __mmask64 any = 0;
      for (std::size_t j = 0; j < kCount; ++j) {
        any |= _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(first, k.first[j]), last, k.last[j]);
      }
      m.places = any;
    }
  }
};

// The pass with the first kCount probes.
template <std::size_t kCount, bool kProbes>
struct Avx512Form {
  TALMERO_AVX512 static std::size_t Map(const char* bytes, std::size_t count,
                                        const LineProbes& probes,
                                        BlockMaps& maps) {
    typename Avx512Chunks<kCount>::Constants constants;
    Avx512Chunks<kCount>::Make(probes, constants);
    return MapBlockWith<Avx512Chunks<kCount>, kProbes>(bytes, count, constants,
                                                       maps);
  }
};

template <bool kProbes>
TALMERO_AVX512 std::size_t MapAvx512(const char* bytes, std::size_t count,
                                     const LineProbes& probes,
                                     BlockMaps& maps) {
  return MapLiveProbes<Avx512Form, kProbes>(bytes, count, probes, maps);
}

}  // namespace

MapFunction Avx512Map(bool withProbes) {
  return withProbes ? MapAvx512<true> : MapAvx512<false>;
}

}  // namespace talmero

#else

namespace talmero {

MapFunction Avx512Map(bool) { return nullptr; }

}  // namespace talmero

#endif
