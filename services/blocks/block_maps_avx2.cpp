// The block maps 32 bytes at a time with AVX2. Only these functions are
// compiled for AVX2 (a target attribute, not a flag on the file), so no
// AVX2 copy of an inline function reaches code that runs on every
// processor.

#include "services/blocks/block_maps_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace talmero {
namespace {

#define TALMERO_AVX2 __attribute__((target("avx2,popcnt")))
#define TALMERO_AVX2_INLINE \
  __attribute__((target("avx2,popcnt"), always_inline)) inline

TALMERO_AVX2_INLINE std::uint64_t Bits32(__m256i v) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
}

// The same 32 bytes at a time, for processors with AVX2, compared with the
// first kCount probes: those that can match, as Make gathers them.
template <std::size_t kCount>
struct Avx2Chunks {
  struct Constants {
    __m256i first[kCount > 0 ? kCount : 1];
    __m256i last[kCount > 0 ? kCount : 1];
  };
  TALMERO_AVX2 static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kCount; ++j) {
      k.first[j] = _mm256_set1_epi8(FoldedProbeByte(probes[j][0]));
      k.last[j] = _mm256_set1_epi8(FoldedProbeByte(probes[j][3]));
    }
  }
  template <bool kProbes>
  TALMERO_AVX2 static void Get(const char* p, const Constants& k,
                               ChunkMasks& m) {
    for (int half = 0; half < 2; ++half) {
      const char* q = p + std::ptrdiff_t{32} * half;
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const int shift = 32 * half;
      m.cr |= Bits32(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCr))) << shift;
      m.lf |= Bits32(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLf))) << shift;
      m.stop |= Bits32(_mm256_or_si256(
                    _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kNul)),
                    _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndMark))))
                << shift;
      if constexpr (kProbes) {
        const __m256i first = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
        const __m256i last = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 3)),
            _mm256_set1_epi8(0x20));
        __m256i any = _mm256_setzero_si256();
        for (std::size_t j = 0; j < kCount; ++j) {
          any = _mm256_or_si256(
              any, _mm256_and_si256(_mm256_cmpeq_epi8(first, k.first[j]),
                                    _mm256_cmpeq_epi8(last, k.last[j])));
        }
        m.places |= Bits32(any) << shift;
      }
    }
  }
};

// The pass with the first kCount probes.
template <std::size_t kCount, bool kProbes>
struct Avx2Form {
  TALMERO_AVX2 static std::size_t Map(const char* bytes, std::size_t count,
                                      const LineProbes& probes,
                                      BlockMaps& maps) {
    typename Avx2Chunks<kCount>::Constants constants;
    Avx2Chunks<kCount>::Make(probes, constants);
    return MapBlockWith<Avx2Chunks<kCount>, kProbes>(bytes, count, constants,
                                                     maps);
  }
};

template <bool kProbes>
TALMERO_AVX2 std::size_t MapAvx2(const char* bytes, std::size_t count,
                                 const LineProbes& probes, BlockMaps& maps) {
  return MapLiveProbes<Avx2Form, kProbes>(bytes, count, probes, maps);
}

}  // namespace

MapFunction Avx2Map(bool withProbes) {
  return withProbes ? MapAvx2<true> : MapAvx2<false>;
}

}  // namespace talmero

#else

namespace talmero {

MapFunction Avx2Map(bool) { return nullptr; }

}  // namespace talmero

#endif
