// The block maps 16 bytes at a time with SSE2, which every x86-64
// processor has, and every 32-bit x86 one that the build is for.

#include "services/blocks/block_maps_internal.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace talmero {
namespace {

// The probes compared 16 bytes at a time, the first kCount of them: those
// that can match, as LiveProbes gathers them.
template <std::size_t kCount>
struct Sse2Chunks {
  // With no live probe, MapLiveProbes still takes kCount 0, and an array may not have zero length,
  // so one unused element stands in.
  struct Constants {
    __m128i first[kCount > 0 ? kCount : 1];
    __m128i last[kCount > 0 ? kCount : 1];
  };
  // Only a probe's bytes 0 and 3 are kept, so a place is a candidate: for a probe "WARN", the text
  // "worn" is marked too.
  static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kCount; ++j) {
      k.first[j] = _mm_set1_epi8(FoldedProbeByte(probes[j][0]));
      k.last[j] = _mm_set1_epi8(FoldedProbeByte(probes[j][3]));
    }
  }
  template <bool kProbes>
  [[gnu::always_inline]] static void Get(const char* p, const Constants& k,
                                         ChunkMasks& m) {
    for (int part = 0; part < 4; ++part) {
      const char* q = p + std::ptrdiff_t{16} * part;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const int shift = 16 * part;
      auto bits = [](__m128i v) {
        // The mask is widened to 64 bits before the caller shifts it: the last part's shift is 48,
        // more than an int can take.
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))};
      };
      // The parts are ORed in, so `m` must come in zeroed, as MapBlockWith's fresh ChunkMasks
      // does.
      m.cr |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr))) << shift;
      m.lf |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf))) << shift;
      m.stop |=
          bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kNul)),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndMark))))
          << shift;
      if constexpr (kProbes) {
        const __m128i first = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        // Byte i of this load is q[i + 3], which lines a probe's last byte up with its first. In
        // the last part it reads p[51] to p[66], so the buffer must be readable past the chunk.
        const __m128i last = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 3)),
            _mm_set1_epi8(0x20));
        __m128i any = _mm_setzero_si128();
        for (std::size_t j = 0; j < kCount; ++j) {
          any =
              _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(first, k.first[j]),
                                              _mm_cmpeq_epi8(last, k.last[j])));
        }
        m.places |= bits(any) << shift;
      }
    }
  }
};

// The pass with the first kCount probes.
template <std::size_t kCount, bool kProbes>
struct Sse2Form {
  static std::size_t Map(const char* bytes, std::size_t count,
                         const LineProbes& probes, BlockMaps& maps) {
    // Left unset when kCount is 0; Get's probe loop then reads none of it and marks no place.
    typename Sse2Chunks<kCount>::Constants constants;
    Sse2Chunks<kCount>::Make(probes, constants);
    return MapBlockWith<Sse2Chunks<kCount>, kProbes>(bytes, count, constants,
                                                     maps);
  }
};

template <bool kProbes>
std::size_t MapSse2(const char* bytes, std::size_t count,
                    const LineProbes& probes, BlockMaps& maps) {
  return MapLiveProbes<Sse2Form, kProbes>(bytes, count, probes, maps);
}

}  // namespace

MapFunction Sse2Map(bool withProbes) {
  return withProbes ? MapSse2<true> : MapSse2<false>;
}

}  // namespace talmero

#else

namespace talmero {

// A null pass must not be called; FindForms lists kSse2 only on x86-64.
MapFunction Sse2Map(bool) { return nullptr; }

}  // namespace talmero

#endif
