// The scanner's one pass over a run of plain lines: the bit map of the
// places where a keyword may stand, 64 bytes to a word, beside the map of its
// CRs that the file service found with the run.
//
// A line can only matter when it holds "NK R" or "NK D" (of "LINK RUN" and
// "LINK DON") or "RIFI" (of "VERIFIED", which every site line holds), letters
// folded; "UNLI" marks where "UNLISTED" may begin, so that a site line needs
// no search for it. The filter may pass a line that holds none of the keywords;
// the exact test at the hit decides then. It never misses one: every keyword
// occurrence holds one of the filter's words, and a letter ORed with 20h
// equals a small letter exactly when it is that letter in either case.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "scan/scan.h"

namespace talmero {
namespace {

constexpr std::size_t kWordBytes = 64;
constexpr std::size_t kFilterReach = 3;  // bytes a filter word reads past

#if defined(__x86_64__)
// Bit i set where p[i] == byte (p[i] | 20h when folding), for the 16 bytes
// at `p`.
[[gnu::always_inline]] inline __m128i Equal16(const char* p, char byte,
                                              bool fold) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (fold) bytes = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
}

// The filter hits of the 16 bytes at `p`; p[16..18] readable.
[[gnu::always_inline]] inline std::uint64_t Hits16(const char* p) {
  const __m128i nk = _mm_and_si128(
      _mm_and_si128(Equal16(p, 'n', true), Equal16(p + 1, 'k', true)),
      Equal16(p + 2, ' ', false));
  const __m128i link = _mm_and_si128(
      nk, _mm_or_si128(Equal16(p + 3, 'r', true), Equal16(p + 3, 'd', true)));
  const __m128i rifi = _mm_and_si128(
      _mm_and_si128(Equal16(p, 'r', true), Equal16(p + 1, 'i', true)),
      _mm_and_si128(Equal16(p + 2, 'f', true), Equal16(p + 3, 'i', true)));
  const __m128i unli = _mm_and_si128(
      _mm_and_si128(Equal16(p, 'u', true), Equal16(p + 1, 'n', true)),
      _mm_and_si128(Equal16(p + 2, 'l', true), Equal16(p + 3, 'i', true)));
  return static_cast<std::uint16_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(link, rifi), unli)));
}

std::size_t FillWordsSse2(const char* p, std::size_t words,
                          const std::uint64_t* cr, std::uint64_t* hits) {
  std::size_t crs = 0;
  for (std::size_t w = 0; w < words; ++w, p += kWordBytes) {
    hits[w] = 0;
    for (int part = 0; part < 4; ++part) {
      hits[w] |= Hits16(p + 16 * part) << (16 * part);
    }
    crs += static_cast<std::size_t>(std::popcount(cr[w]));
  }
  return crs;
}

// The same filter 32 bytes at a time, for processors with AVX2.
#define TALMERO_AVX2 __attribute__((target("avx2,popcnt")))

TALMERO_AVX2 inline __m256i Equal32(const char* p, char byte, bool fold) {
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if (fold) bytes = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(byte));
}

TALMERO_AVX2 inline std::uint64_t Hits32(const char* p) {
  const __m256i nk = _mm256_and_si256(
      _mm256_and_si256(Equal32(p, 'n', true), Equal32(p + 1, 'k', true)),
      Equal32(p + 2, ' ', false));
  const __m256i link = _mm256_and_si256(
      nk,
      _mm256_or_si256(Equal32(p + 3, 'r', true), Equal32(p + 3, 'd', true)));
  const __m256i rifi = _mm256_and_si256(
      _mm256_and_si256(Equal32(p, 'r', true), Equal32(p + 1, 'i', true)),
      _mm256_and_si256(Equal32(p + 2, 'f', true), Equal32(p + 3, 'i', true)));
  const __m256i unli = _mm256_and_si256(
      _mm256_and_si256(Equal32(p, 'u', true), Equal32(p + 1, 'n', true)),
      _mm256_and_si256(Equal32(p + 2, 'l', true), Equal32(p + 3, 'i', true)));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(link, rifi), unli)));
}

TALMERO_AVX2 std::size_t FillWordsAvx2(const char* p, std::size_t words,
                                       const std::uint64_t* cr,
                                       std::uint64_t* hits) {
  std::size_t crs = 0;
  for (std::size_t w = 0; w < words; ++w, p += kWordBytes) {
    hits[w] = Hits32(p) | Hits32(p + 32) << 32;
    crs += static_cast<std::size_t>(std::popcount(cr[w]));
  }
  return crs;
}

// Fills `words` words of the hit map from the bytes at `p`; gives the CRs
// that as many words of `cr` hold.
using FillWords = std::size_t (*)(const char*, std::size_t,
                                  const std::uint64_t*, std::uint64_t*);
const FillWords kFillWords =
    (__builtin_cpu_init(),
     __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
         ? FillWordsAvx2
         : FillWordsSse2);
#else
unsigned char Fold(char c) { return static_cast<unsigned char>(c) | 0x20; }

std::size_t FillWordsScalar(const char* p, std::size_t words,
                            const std::uint64_t* cr, std::uint64_t* hits) {
  std::size_t crs = 0;
  for (std::size_t w = 0; w < words; ++w) {
    hits[w] = 0;
    for (std::size_t i = 0; i < kWordBytes; ++i) {
      const char* q = p + w * kWordBytes + i;
      const bool link = Fold(q[0]) == 'n' && Fold(q[1]) == 'k' && q[2] == ' ' &&
                        (Fold(q[3]) == 'r' || Fold(q[3]) == 'd');
      const bool rifi = Fold(q[0]) == 'r' && Fold(q[1]) == 'i' &&
                        Fold(q[2]) == 'f' && Fold(q[3]) == 'i';
      const bool unli = Fold(q[0]) == 'u' && Fold(q[1]) == 'n' &&
                        Fold(q[2]) == 'l' && Fold(q[3]) == 'i';
      hits[w] |= static_cast<std::uint64_t>(link || rifi || unli) << i;
    }
    crs += static_cast<std::size_t>(std::popcount(cr[w]));
  }
  return crs;
}

using FillWords = std::size_t (*)(const char*, std::size_t,
                                  const std::uint64_t*, std::uint64_t*);
const FillWords kFillWords = FillWordsScalar;
#endif

}  // namespace

void FindPlainRunHits(std::string_view lines, std::span<const std::uint64_t> cr,
                      PlainRunMasks& masks) {
  const std::size_t words = (lines.size() + kWordBytes - 1) / kWordBytes;
  masks.cr = cr;
  masks.hits.resize(words + 1);
  masks.hits[words] = 1;  // the stop word
  // Whole words whose filter reach lies in the view; the rest is copied
  // with zeros after it, which complete no filter word.
  const std::size_t whole = lines.size() >= kWordBytes + kFilterReach
                                ? (lines.size() - kFilterReach) / kWordBytes
                                : 0;
  masks.crCount = kFillWords(lines.data(), whole, cr.data(), masks.hits.data());
  char tail[2 * kWordBytes + kFilterReach] = {};
  const std::size_t rest = lines.size() - whole * kWordBytes;
  if (rest != 0) std::memcpy(tail, lines.data() + whole * kWordBytes, rest);
  masks.crCount += kFillWords(tail, words - whole, cr.data() + whole,
                              masks.hits.data() + whole);
}

}  // namespace talmero
