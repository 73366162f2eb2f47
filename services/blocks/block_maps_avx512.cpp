// The block maps 64 bytes at a time with AVX-512 (the byte and word
// instructions): a chunk is one load, and each compare gives its bits as a
// mask with no step to gather them. Where the processor has the byte
// permutes (VBMI), the probes are looked up in two tables of 128 bytes, two
// permutes and a test for all of them, in place of two compares per probe.
// Only these functions are compiled for AVX-512 (a target attribute, not a
// flag on the file), so no AVX-512 copy of an inline function reaches code
// that runs on every processor.

#include "services/blocks/block_maps_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace talmero {
namespace {

#define TALMERO_AVX512 __attribute__((target("avx512f,avx512bw,popcnt")))
#define TALMERO_AVX512_VBMI \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))

// The CRs, LFs and stops of a chunk's bytes.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
EndAndStopMasks(__m512i bytes, ChunkMasks& m) {
  m.cr = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kCr));
  m.lf = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kLf));
  m.stop = _mm512_testn_epi8_mask(bytes, bytes) |
           _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndMark));
}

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
    EndAndStopMasks(bytes, m);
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

// Whether each probe's compared bytes, folded, lie below 80h, so that a
// table of 128 bytes names every byte that matches them.
bool ProbesBelow80h(const LineProbes& probes, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) {
    const auto first =
        static_cast<unsigned char>(FoldedProbeByte(probes[j][0]));
    const auto last = static_cast<unsigned char>(FoldedProbeByte(probes[j][3]));
    if (first >= 0x80 || last >= 0x80) return false;
  }
  return true;
}

// The probes looked up in two tables of 128 bytes, one for a probe's first
// byte and one for its last: bit j of a byte's entry is set when the byte
// matches probe j there (either case of a letter, and 00h for a blank, as
// the compares fold them). A place is where some probe's bit is set in both
// entries. A byte of 80h or more looks up its low seven bits, so its lanes
// are masked off.
template <std::size_t kCount>
struct Avx512VbmiChunks {
  struct Constants {
    __m512i firstLow, firstHigh, lastLow, lastHigh;
  };
  TALMERO_AVX512_VBMI static void Make(const LineProbes& probes, Constants& k) {
    alignas(64) unsigned char first[128] = {};
    alignas(64) unsigned char last[128] = {};
    for (std::size_t j = 0; j < kCount; ++j) {
      const auto f = static_cast<unsigned char>(FoldedProbeByte(probes[j][0]));
      const auto l = static_cast<unsigned char>(FoldedProbeByte(probes[j][3]));
      first[f] |= static_cast<unsigned char>(1u << j);
      first[f & ~0x20u] |= static_cast<unsigned char>(1u << j);
      last[l] |= static_cast<unsigned char>(1u << j);
      last[l & ~0x20u] |= static_cast<unsigned char>(1u << j);
    }
    k.firstLow = _mm512_load_si512(first);
    k.firstHigh = _mm512_load_si512(first + 64);
    k.lastLow = _mm512_load_si512(last);
    k.lastHigh = _mm512_load_si512(last + 64);
  }
  template <bool kProbes>
  TALMERO_AVX512_VBMI static void Get(const char* p, const Constants& k,
                                      ChunkMasks& m) {
    const __m512i bytes = _mm512_loadu_si512(p);
    EndAndStopMasks(bytes, m);
    if constexpr (kProbes) {
      const __m512i later = _mm512_loadu_si512(p + 3);
      const __m512i first =
          _mm512_permutex2var_epi8(k.firstLow, bytes, k.firstHigh);
      const __m512i last =
          _mm512_permutex2var_epi8(k.lastLow, later, k.lastHigh);
      const __mmask64 high =
          _mm512_movepi8_mask(bytes) | _mm512_movepi8_mask(later);
      m.places = _mm512_mask_test_epi8_mask(~high, first, last);
    }
  }
};

template <std::size_t kCount, bool kProbes>
struct Avx512VbmiForm {
  TALMERO_AVX512_VBMI static std::size_t Map(const char* bytes,
                                             std::size_t count,
                                             const LineProbes& probes,
                                             BlockMaps& maps) {
    if (!ProbesBelow80h(probes, kCount)) {
      return Avx512Form<kCount, kProbes>::Map(bytes, count, probes, maps);
    }
    typename Avx512VbmiChunks<kCount>::Constants constants;
    Avx512VbmiChunks<kCount>::Make(probes, constants);
    return MapBlockWith<Avx512VbmiChunks<kCount>, kProbes>(bytes, count,
                                                           constants, maps);
  }
};

template <bool kProbes>
TALMERO_AVX512_VBMI std::size_t MapAvx512Vbmi(const char* bytes,
                                              std::size_t count,
                                              const LineProbes& probes,
                                              BlockMaps& maps) {
  return MapLiveProbes<Avx512VbmiForm, kProbes>(bytes, count, probes, maps);
}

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

MapFunction Avx512VbmiMap(bool withProbes) {
  return withProbes ? MapAvx512Vbmi<true> : MapAvx512<false>;
}

}  // namespace talmero

#else

namespace talmero {

MapFunction Avx512Map(bool) { return nullptr; }
MapFunction Avx512VbmiMap(bool) { return nullptr; }

}  // namespace talmero

#endif
