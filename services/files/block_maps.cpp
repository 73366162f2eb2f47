// The pass over a block of a file open for reading: its line ends (each CR,
// and each LF that no CR stands directly before), the bytes that stop a run
// of plain lines, and the places of the reader's probes, 64 bytes at a time
// with SSE2 or AVX2, or NEON on 64-bit ARM (block_maps_neon.h). The
// byte-by-byte form is built everywhere: it is the form the others are
// checked against.

// TALMERO_BLOCK_MAPS_SSE2 and TALMERO_BLOCK_MAPS_SCALAR build the forms a
// processor without AVX2, or without SSE2, takes, so that the tests can
// check them on any machine.
#if defined(__x86_64__) && !defined(TALMERO_BLOCK_MAPS_SCALAR)
#define TALMERO_BLOCK_MAPS_VECTOR 1
#include <immintrin.h>
#elif defined(__aarch64__) && !defined(TALMERO_BLOCK_MAPS_SCALAR)
#define TALMERO_BLOCK_MAPS_NEON 1
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

// What one pass learns of 64 bytes at `p`, bit i for p[i]: the CRs, the
// LFs, the bytes that stop a run (00h and 1Ah), and where a probe begins,
// which reads p[64..66] too.
struct ChunkMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t stop = 0;
  std::uint64_t hits = 0;
};

// A probe byte as the folded bytes are compared with it: a letter ORed with
// 20h equals a small letter exactly when it is that letter in either case; a
// blank stays a blank, and the only other byte that folds to it, 00h, stops
// a run. A 00h of an empty probe matches nothing folded.
constexpr char FoldedProbeByte(char c) {
  return c == '\0' ? '\0' : static_cast<char>(c | 0x20);
}

#if defined(TALMERO_BLOCK_MAPS_VECTOR)
// The probes compared 16 bytes at a time.
struct Sse2Chunks {
  struct Constants {
    __m128i probe[kMaxLineProbes][4];
  };
  static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = _mm_set1_epi8(FoldedProbeByte(probes[j][b]));
      }
    }
  }
  template <bool kProbes>
  [[gnu::always_inline]] static void Get(const char* p, const Constants& k,
                                         ChunkMasks& m) {
    for (int part = 0; part < 4; ++part) {
      const char* q = p + 16 * part;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const int shift = 16 * part;
      auto bits = [](__m128i v) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))};
      };
      m.cr |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr))) << shift;
      m.lf |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf))) << shift;
      m.stop |=
          bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kNul)),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndMark))))
          << shift;
      if constexpr (kProbes) {
        __m128i folded[4];
        for (int b = 0; b < 4; ++b) {
          folded[b] = _mm_or_si128(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + b)),
              _mm_set1_epi8(0x20));
        }
        __m128i any = _mm_setzero_si128();
        for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
          any = _mm_or_si128(
              any,
              _mm_and_si128(
                  _mm_and_si128(_mm_cmpeq_epi8(folded[0], k.probe[j][0]),
                                _mm_cmpeq_epi8(folded[1], k.probe[j][1])),
                  _mm_and_si128(_mm_cmpeq_epi8(folded[2], k.probe[j][2]),
                                _mm_cmpeq_epi8(folded[3], k.probe[j][3]))));
        }
        m.hits |= bits(any) << shift;
      }
    }
  }
};

#define TALMERO_AVX2 __attribute__((target("avx2,popcnt")))
#define TALMERO_AVX2_INLINE \
  __attribute__((target("avx2,popcnt"), always_inline)) inline

TALMERO_AVX2_INLINE std::uint64_t Bits32(__m256i v) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
}

// The same 32 bytes at a time, for processors with AVX2.
struct Avx2Chunks {
  struct Constants {
    __m256i probe[kMaxLineProbes][4];
  };
  TALMERO_AVX2 static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = _mm256_set1_epi8(FoldedProbeByte(probes[j][b]));
      }
    }
  }
  template <bool kProbes>
  TALMERO_AVX2 static void Get(const char* p, const Constants& k,
                               ChunkMasks& m) {
    for (int half = 0; half < 2; ++half) {
      const char* q = p + 32 * half;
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
        __m256i folded[4];
        for (int b = 0; b < 4; ++b) {
          folded[b] = _mm256_or_si256(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + b)),
              _mm256_set1_epi8(0x20));
        }
        __m256i any = _mm256_setzero_si256();
        for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
          any = _mm256_or_si256(
              any,
              _mm256_and_si256(
                  _mm256_and_si256(_mm256_cmpeq_epi8(folded[0], k.probe[j][0]),
                                   _mm256_cmpeq_epi8(folded[1], k.probe[j][1])),
                  _mm256_and_si256(
                      _mm256_cmpeq_epi8(folded[2], k.probe[j][2]),
                      _mm256_cmpeq_epi8(folded[3], k.probe[j][3]))));
        }
        m.hits |= Bits32(any) << shift;
      }
    }
  }
};
#endif

#if defined(TALMERO_BLOCK_MAPS_NEON)
}  // namespace
}  // namespace talmero
#include "services/files/block_maps_neon.h"
namespace talmero {
namespace {
#endif

// One byte at a time, where no vector unit is known, and as the reference
// of the vector forms.
struct ScalarChunks {
  struct Constants {
    LineProbes probe;
  };
  static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = FoldedProbeByte(probes[j][b]);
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
        for (const LineProbe& probe : k.probe) {
          bool all = true;
          for (int b = 0; b < 4; ++b) {
            all = all && static_cast<char>(p[i + b] | 0x20) == probe[b];
          }
          any = any || all;
        }
        m.hits |= std::uint64_t{any} << i;
      }
    }
  }
};

// The maps of the `count` bytes at `bytes`. Each chunk's loads reach 67
// bytes past its start; the bits past `count` are cleared.
template <class Chunks, bool kProbes>
[[gnu::always_inline]] inline std::size_t MapBlockWith(
    const char* bytes, std::size_t count,
    const typename Chunks::Constants& constants, BlockMaps& maps) {
  std::uint64_t* endWords = maps.ends.data();
  std::uint64_t* stopWords = maps.stops.data();
  std::uint64_t* stopSummary = maps.stopSummary.data();
  std::uint32_t* endsBefore = maps.endsBefore.data();
  std::uint32_t* places = kProbes ? maps.places.data() : nullptr;
  std::uint32_t endCount = 0;
  std::size_t withoutEnd = 0;  // words since the last line end
  std::size_t longestWithoutEnd = 0;
  std::size_t placeCount = 0;
  std::uint64_t carry = 0;  // the previous chunk ended with a CR
  for (std::size_t i = 0; i < count; i += 64) {
    ChunkMasks m;
    Chunks::template Get<kProbes>(bytes + i, constants, m);
    const std::uint64_t valid = count - i >= 64
                                    ? ~std::uint64_t{0}
                                    : (std::uint64_t{1} << (count - i)) - 1;
    // A CR ends a line, and so does an LF of a line's own ("C\nD"); the LF
    // of a CR LF belongs to the CR's end.
    const std::uint64_t ends = (m.cr | (m.lf & ~(m.cr << 1 | carry))) & valid;
    endWords[i / 64] = ends;
    endsBefore[i / 64] = endCount;
    endCount += static_cast<std::uint32_t>(std::popcount(ends));
    withoutEnd = ends == 0 ? withoutEnd + 1 : 0;
    longestWithoutEnd = std::max(longestWithoutEnd, withoutEnd);
    // A 00h and a 1Ah stop a run.
    const std::uint64_t stop = m.stop & valid;
    stopWords[i / 64] = stop;
    stopSummary[i / 4096] |= std::uint64_t{stop != 0} << (i / 64 % 64);
    carry = m.cr >> 63;
    if constexpr (kProbes) {
      // Two places are written whether or not they exist: most chunks hold
      // none or one, and no branch waits on which. The top bit keeps the
      // count of trailing zeros defined for the places that do not exist.
      constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
      const std::uint64_t hits = m.hits & valid;
      const std::uint64_t second = hits & (hits - 1);
      const std::size_t found = static_cast<std::size_t>(std::popcount(hits));
      const auto offset = static_cast<std::uint32_t>(i);
      std::uint32_t* out = places + placeCount;
      out[0] =
          offset + static_cast<std::uint32_t>(__builtin_ctzll(hits | kTop));
      out[1] =
          offset + static_cast<std::uint32_t>(__builtin_ctzll(second | kTop));
      if (found > 2) [[unlikely]] {
        std::uint64_t rest = second & (second - 1);
        for (std::size_t k = 2; k < found; ++k) {
          out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(rest));
          rest &= rest - 1;
        }
      }
      placeCount += found;
    }
  }
  endsBefore[(count + 63) / 64] = endCount;
  maps.noLongLine = longestWithoutEnd < kLongLineWords;
  return placeCount;
}

using MapFunction = std::size_t (*)(const char*, std::size_t, const LineProbes&,
                                    BlockMaps&);

#if defined(TALMERO_BLOCK_MAPS_VECTOR)
template <bool kProbes>
std::size_t MapBlockSse2(const char* bytes, std::size_t count,
                         const LineProbes& probes, BlockMaps& maps) {
  Sse2Chunks::Constants constants;
  Sse2Chunks::Make(probes, constants);
  return MapBlockWith<Sse2Chunks, kProbes>(bytes, count, constants, maps);
}

template <bool kProbes>
TALMERO_AVX2 std::size_t MapBlockAvx2(const char* bytes, std::size_t count,
                                      const LineProbes& probes,
                                      BlockMaps& maps) {
  Avx2Chunks::Constants constants;
  Avx2Chunks::Make(probes, constants);
  return MapBlockWith<Avx2Chunks, kProbes>(bytes, count, constants, maps);
}

#if defined(TALMERO_BLOCK_MAPS_SSE2)
const bool kHasAvx2 = false;
#else
const bool kHasAvx2 =
    (__builtin_cpu_init(),
     __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
#endif

MapFunction ChooseMap(bool withProbes) {
  if (kHasAvx2) return withProbes ? MapBlockAvx2<true> : MapBlockAvx2<false>;
  return withProbes ? MapBlockSse2<true> : MapBlockSse2<false>;
}
#endif

template <bool kProbes>
std::size_t MapBlockScalar(const char* bytes, std::size_t count,
                           const LineProbes& probes, BlockMaps& maps) {
  ScalarChunks::Constants constants;
  ScalarChunks::Make(probes, constants);
  return MapBlockWith<ScalarChunks, kProbes>(bytes, count, constants, maps);
}

#if defined(TALMERO_BLOCK_MAPS_NEON)
template <bool kProbes>
std::size_t MapBlockNeon(const char* bytes, std::size_t count,
                         const LineProbes& probes, BlockMaps& maps) {
  NeonChunks::Constants constants;
  NeonChunks::Make(probes, constants);
  return MapBlockWith<NeonChunks, kProbes>(bytes, count, constants, maps);
}

MapFunction ChooseMap(bool withProbes) {
  return withProbes ? MapBlockNeon<true> : MapBlockNeon<false>;
}
#elif !defined(TALMERO_BLOCK_MAPS_VECTOR)
MapFunction ChooseMap(bool withProbes) {
  return withProbes ? MapBlockScalar<true> : MapBlockScalar<false>;
}
#endif

MapFunction ChooseByteByByte(bool withProbes) {
  return withProbes ? MapBlockScalar<true> : MapBlockScalar<false>;
}

void MapBlockUsing(MapFunction (*choose)(bool), const char* bytes,
                   std::size_t count, const LineProbes& probes,
                   BlockMaps& maps) {
  const bool withProbes = probes != LineProbes{};
  const std::size_t words = (count + 63) / 64;
  // Each map is sized on its own: when memory for one cannot be had, the
  // maps stay unmade and a later call sizes the ones still short.
  maps.made = false;
  if (maps.ends.size() < words + 1) maps.ends.resize(words + 1);
  if (maps.stops.size() < words + 1) maps.stops.resize(words + 1);
  if (maps.endsBefore.size() < words + 1) maps.endsBefore.resize(words + 1);
  // The summary's words, and one more: the bits past the block's words are
  // ones.
  const std::size_t summaryWords = words / 64 + 1;
  maps.stopSummary.assign(summaryWords, 0);
  maps.stopSummary[words / 64] = ~std::uint64_t{0} << (words % 64);
  // Two places a chunk may be written past the last, and the end place.
  if (withProbes && maps.places.size() < count + 3) {
    maps.places.resize(count + 3);
  }
  const std::size_t placeCount = choose(withProbes)(bytes, count, probes, maps);
  maps.ends[words] = ~std::uint64_t{0};
  maps.stops[words] = ~std::uint64_t{0};
  if (withProbes) maps.places[placeCount] = static_cast<std::uint32_t>(count);
  maps.placeCount = placeCount;
  maps.probes = probes;
  maps.made = true;
}

}  // namespace

void MapBlock(const char* bytes, std::size_t count, const LineProbes& probes,
              BlockMaps& maps) {
  MapBlockUsing(ChooseMap, bytes, count, probes, maps);
}

void MapBlockByteByByte(const char* bytes, std::size_t count,
                        const LineProbes& probes, BlockMaps& maps) {
  MapBlockUsing(ChooseByteByByte, bytes, count, probes, maps);
}

}  // namespace talmero
