// The block maps 16 bytes at a time with NEON, which every 64-bit ARM
// processor has and many 32-bit ones. On 32-bit ARM only these functions
// are compiled for NEON (a target attribute, not a flag on the file), so no
// NEON copy of an inline function reaches code that runs on a processor
// without it; the pass is chosen there when the processor says it has NEON.

#include "services/blocks/block_maps_internal.h"

#if defined(__aarch64__) || defined(__arm__)
#include <arm_neon.h>

namespace talmero {
namespace {

// A chunk's masks are inlined into the pass where it is all one target; on
// 32-bit ARM a NEON function may not be forced into the shared pass, which
// has no target of its own, so the form's pass takes in everything it
// calls instead (flatten), the chunk's masks with it.
#if defined(__arm__)
#define TALMERO_NEON __attribute__((target("fpu=neon")))
#define TALMERO_NEON_CHUNK TALMERO_NEON
#define TALMERO_NEON_PASS __attribute__((target("fpu=neon"), flatten))
#else
#define TALMERO_NEON
#define TALMERO_NEON_CHUNK __attribute__((always_inline))
#define TALMERO_NEON_PASS
#endif
#define TALMERO_NEON_INLINE TALMERO_NEON __attribute__((always_inline)) inline

// The pairwise sums of the bytes of `a`, then of `b`: one instruction on
// 64-bit ARM, one for each half on 32-bit ARM.
TALMERO_NEON_INLINE uint8x16_t PairwiseSums(uint8x16_t a, uint8x16_t b) {
#if defined(__aarch64__)
  return vpaddq_u8(a, b);
#else
  return vcombine_u8(vpadd_u8(vget_low_u8(a), vget_high_u8(a)),
                     vpadd_u8(vget_low_u8(b), vget_high_u8(b)));
#endif
}

// Where a byte of `v` is one of kBytes: one compare for each byte, so a
// further byte that a map marks is one more compare.
template <char... kBytes>
TALMERO_NEON_INLINE uint8x16_t Matches(uint8x16_t v) {
  return (vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(kBytes))) | ...);
}

// The 64 compare results of a chunk (all ones or zero per byte) as bits:
// each byte keeps the bit of its place in its group of eight, and three
// pairwise additions gather the groups into the eight bytes of the word.
TALMERO_NEON_INLINE std::uint64_t NeonBits(const uint8x16_t (&v)[4]) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128,
                              1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low =
      PairwiseSums(vandq_u8(v[0], weights), vandq_u8(v[1], weights));
  const uint8x16_t high =
      PairwiseSums(vandq_u8(v[2], weights), vandq_u8(v[3], weights));
  const uint8x16_t pairs = PairwiseSums(low, high);
  return vgetq_lane_u64(vreinterpretq_u64_u8(PairwiseSums(pairs, pairs)), 0);
}

// The chunk's masks, with the first kCount probes: those that can match,
// as LiveProbes gathers them.
template <std::size_t kCount>
struct NeonChunks {
  struct Constants {
    uint8x16_t first[kCount > 0 ? kCount : 1];
    uint8x16_t last[kCount > 0 ? kCount : 1];
  };
  TALMERO_NEON static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kCount; ++j) {
      k.first[j] =
          vdupq_n_u8(static_cast<std::uint8_t>(FoldedProbeByte(probes[j][0])));
      k.last[j] =
          vdupq_n_u8(static_cast<std::uint8_t>(FoldedProbeByte(probes[j][3])));
    }
  }
  template <bool kProbes>
  TALMERO_NEON_CHUNK static void Get(const char* p, const Constants& k,
                                     ChunkMasks& m) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    uint8x16_t cr[4], lf[4], stop[4], places[4];
    // Unrolled, so that the compare results stay in registers.
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
      const std::uint8_t* q = bytes + 16 * part;
      const uint8x16_t v = vld1q_u8(q);
      cr[part] = Matches<kCr>(v);
      lf[part] = Matches<kLf>(v);
      stop[part] = Matches<kNul, kEndMark>(v);
      if constexpr (kProbes) {
        const uint8x16_t first = vorrq_u8(v, vdupq_n_u8(0x20));
        const uint8x16_t last = vorrq_u8(vld1q_u8(q + 3), vdupq_n_u8(0x20));
        uint8x16_t any = vdupq_n_u8(0);
        for (std::size_t j = 0; j < kCount; ++j) {
          any = vorrq_u8(any, vandq_u8(vceqq_u8(first, k.first[j]),
                                       vceqq_u8(last, k.last[j])));
        }
        places[part] = any;
      }
    }
    m.cr = NeonBits(cr);
    m.lf = NeonBits(lf);
    m.stop = NeonBits(stop);
    if constexpr (kProbes) m.places = NeonBits(places);
  }
};

// The pass with the first kCount probes.
template <std::size_t kCount, bool kProbes>
struct NeonForm {
  TALMERO_NEON_PASS static std::size_t Map(const char* bytes, std::size_t count,
                                           const LineProbes& probes,
                                           BlockMaps& maps) {
    typename NeonChunks<kCount>::Constants constants;
    NeonChunks<kCount>::Make(probes, constants);
    return MapBlockWith<NeonChunks<kCount>, kProbes>(bytes, count, constants,
                                                     maps);
  }
};

template <bool kProbes>
TALMERO_NEON std::size_t MapNeon(const char* bytes, std::size_t count,
                                 const LineProbes& probes, BlockMaps& maps) {
  return MapLiveProbes<NeonForm, kProbes>(bytes, count, probes, maps);
}

}  // namespace

MapFunction NeonMap(bool withProbes) {
  return withProbes ? MapNeon<true> : MapNeon<false>;
}

}  // namespace talmero

#else

namespace talmero {

MapFunction NeonMap(bool) { return nullptr; }

}  // namespace talmero

#endif
