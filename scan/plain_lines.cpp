// The scanner's pass over a run of plain lines: it counts the lines up to the
// first one that may hold a keyword, 32 bytes at a time.
//
// A line can only matter when it holds "NK R" or "NK D" (of "LINK RUN" and
// "LINK DON") or "RIFI" (of "VERIFIED", which every site line holds), letters
// folded. The filter may pass a line that holds none of the keywords; the
// exact classification decides then. It never misses one: every keyword
// occurrence holds one of the filter's words, and a letter ORed with 20h
// equals a small letter exactly when it is that letter in either case.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "scan/scan.h"

namespace talmero {
namespace {

constexpr std::size_t kChunk = 32;
constexpr std::size_t kFilterReach = 3;  // bytes a filter word reads past

#if defined(__x86_64__)
// Bit i set where p[i] == byte, for the 16 bytes at `p`.
[[gnu::always_inline]] inline __m128i Equal(const char* p, char byte,
                                            bool fold) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (fold) bytes = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
}

// The CRs and the filter hits of the 16 bytes at `p`; p[16..18] readable.
[[gnu::always_inline]] inline void Masks16(const char* p, std::uint32_t& cr,
                                           std::uint32_t& hits) {
  const __m128i nk =
      _mm_and_si128(_mm_and_si128(Equal(p, 'n', true), Equal(p + 1, 'k', true)),
                    Equal(p + 2, ' ', false));
  const __m128i link = _mm_and_si128(
      nk, _mm_or_si128(Equal(p + 3, 'r', true), Equal(p + 3, 'd', true)));
  const __m128i rifi = _mm_and_si128(
      _mm_and_si128(Equal(p, 'r', true), Equal(p + 1, 'i', true)),
      _mm_and_si128(Equal(p + 2, 'f', true), Equal(p + 3, 'i', true)));
  cr = static_cast<std::uint32_t>(_mm_movemask_epi8(Equal(p, '\r', false)));
  hits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(link, rifi)));
}
#else
unsigned char Fold(char c) { return static_cast<unsigned char>(c) | 0x20; }

[[gnu::always_inline]] inline void Masks16(const char* p, std::uint32_t& cr,
                                           std::uint32_t& hits) {
  cr = 0;
  hits = 0;
  for (int i = 0; i < 16; ++i) {
    const char* q = p + i;
    const bool link = Fold(q[0]) == 'n' && Fold(q[1]) == 'k' && q[2] == ' ' &&
                      (Fold(q[3]) == 'r' || Fold(q[3]) == 'd');
    const bool rifi = Fold(q[0]) == 'r' && Fold(q[1]) == 'i' &&
                      Fold(q[2]) == 'f' && Fold(q[3]) == 'i';
    cr |= static_cast<std::uint32_t>(q[0] == '\r') << i;
    hits |= static_cast<std::uint32_t>(link || rifi) << i;
  }
}
#endif

// The CRs and the filter hits of the 32 bytes at `p`; p[32..34] readable.
[[gnu::always_inline]] inline void Masks32(const char* p, std::uint32_t& cr,
                                           std::uint32_t& hits) {
  std::uint32_t crHigh = 0;
  std::uint32_t hitsHigh = 0;
  Masks16(p, cr, hits);
  Masks16(p + 16, crHigh, hitsHigh);
  cr |= crHigh << 16;
  hits |= hitsHigh << 16;
}

[[gnu::always_inline]] inline PlainStretch FindStretch(std::string_view lines) {
  PlainStretch stretch;
  std::size_t lastCr = std::string_view::npos;
  // The last chunk is copied with zeros after it, so that no load reads past
  // the view and no CR is found beyond it.
  char tail[kChunk + kFilterReach] = {};
  for (std::size_t offset = 0; offset < lines.size(); offset += kChunk) {
    const char* chunk = lines.data() + offset;
    if (lines.size() - offset < kChunk + kFilterReach) {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, chunk, lines.size() - offset);
      chunk = tail;
    }
    std::uint32_t cr = 0;
    std::uint32_t hits = 0;
    Masks32(chunk, cr, hits);
    // Only the line ends before the first hit: that line is the stop.
    if (hits != 0) cr &= (hits & -hits) - 1;
    stretch.lines += static_cast<std::size_t>(std::popcount(cr));
    if (cr != 0) lastCr = offset + 31 - std::countl_zero(cr);
    if (hits == 0) continue;
    stretch.bytes = lastCr == std::string_view::npos
                        ? 0
                        : lastCr + 1 + (lines[lastCr + 1] == '\n');
    return stretch;
  }
  stretch.bytes = lines.size();
  return stretch;
}

#if defined(__x86_64__)
// The same code built for the newer processors, for their popcnt:
// the baseline's popcount is a library call.
__attribute__((target("avx2,popcnt"))) PlainStretch FindStretchAvx2(
    std::string_view lines) {
  return FindStretch(lines);
}

const bool kHasAvx2 =
    __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif

}  // namespace

PlainStretch FindPlainStretch(std::string_view lines) {
#if defined(__x86_64__)
  if (kHasAvx2) return FindStretchAvx2(lines);
#endif
  return FindStretch(lines);
}

}  // namespace talmero
