#ifndef TALMERO_SCAN_LINE_WORDS_SSE2_H_
#define TALMERO_SCAN_LINE_WORDS_SSE2_H_

// The word-at-a-time helpers of a line 16 bytes at a time with SSE2, which
// every x86-64 processor has, and every 32-bit x86 one that the build is
// for: the block engine takes its SSE2 form or a wider one there. Inline, so
// that a search of a keyword known where it is called is made for that
// keyword; only line_kind.cpp includes this header.

#include "scan/line_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace talmero {

// Bit i set for each byte i of the 16 at `p` that is `c`.
inline unsigned BytesOf16(const char* p, char c) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// The "(" bits of the 24 bytes at `p` (of 32 read), and the ")" bits of
// the 16 at `p`.
struct Sse2Words {
  static unsigned OpensOf(const char* p) {
    return BytesOf16(p, '(') | BytesOf16(p + 16, '(') << 16;
  }
  static unsigned ClosesOf(const char* p) { return BytesOf16(p, ')'); }
  static void CopyUpperCased16(const char* from, char* to);
};

// The 16 bytes at `from` upper-cased to `to`: a to z are the bytes above
// 60h and below 7Bh as signed bytes, which leaves out those with the top
// bit set.
inline void Sse2Words::CopyUpperCased16(const char* from, char* to) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i small =
      _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                    _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), bytes));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(to),
      _mm_sub_epi8(bytes, _mm_and_si128(small, _mm_set1_epi8(0x20))));
}

inline bool CutShortNodeId16(std::string_view siteLine, ShortNodeId& id) {
  return CutShortNodeIdWith<Sse2Words>(siteLine, id);
}

// The first `upperKeyword` (two bytes or more) in `line`, trying the starts
// whose first two bytes match 16 at a time. A window that would read past
// the line reads a copy with zeros after it: the candidates it gives are
// checked against the line itself.
inline std::size_t FindKeyword16(std::string_view line,
                                 std::string_view upperKeyword) {
  const std::size_t starts = line.size() - upperKeyword.size() + 1;
  auto folded = [](const char* p, char byte) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const char fold =
        IsUpperLetter(static_cast<unsigned char>(byte)) ? 0x20 : 0;
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(fold)),
                          _mm_set1_epi8(static_cast<char>(byte | fold)));
  };
  for (std::size_t start = 0; start < starts; start += 16) {
    // The window's 16 starts begin at `first`; a last window that would
    // read past the line ends at the line's end instead, or, in a line
    // shorter than a window, reads a copy.
    std::size_t first = start;
    const char* window = line.data() + start;
    char padded[32];
    if (line.size() - start < 17) {
      if (line.size() >= 17) {
        first = line.size() - 17;
        window = line.data() + first;
      } else {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, line.data(), line.size());
        window = padded;
      }
    }
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        folded(window, upperKeyword[0]), folded(window + 1, upperKeyword[1]))));
    mask &= ~0u << (start - first);  // starts already tried
    if (starts - first < 16) mask &= (1u << (starts - first)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = first + std::countr_zero(mask);
      if (KeywordAt(line, at, upperKeyword)) return at;
    }
  }
  return std::string_view::npos;
}

// The first `upperKeyword`, four letters A to Z, in `line` (four bytes or
// more), trying the 16 starts of a window at once with no candidate to
// check after: the bytes from each start and the three after it, ORed with
// 20h (a byte then equals a letter's small form only when it is that letter
// in either case), compared with the keyword's letters. A last window that
// would read past the line ends at the line's end instead, or, in a line
// shorter than a window, reads a copy with 00h after it, which matches no
// letter.
inline std::size_t FindLetters16(std::string_view line,
                                 std::string_view upperKeyword) {
  constexpr std::size_t kWindow = 16 + 3;  // the bytes a window reads
  const __m128i fold = _mm_set1_epi8(0x20);
  auto matches = [&upperKeyword, fold](const char* p, std::size_t i) {
    const __m128i bytes = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), fold);
    return _mm_cmpeq_epi8(
        bytes, _mm_set1_epi8(static_cast<char>(upperKeyword[i] | 0x20)));
  };
  char padded[32];
  const char* bytes = line.data();
  if (line.size() < kWindow) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, line.data(), line.size());
    bytes = padded;
  }
  const std::size_t starts = line.size() - 3;
  for (std::size_t start = 0; start < starts; start += 16) {
    // Ends at the line's end when the window would pass it; the starts it
    // tries again before `start` held no keyword.
    const std::size_t first =
        line.size() >= kWindow && line.size() - start < kWindow
            ? line.size() - kWindow
            : start;
    const char* p = bytes + first;
    const __m128i match =
        _mm_and_si128(_mm_and_si128(matches(p, 0), matches(p, 1)),
                      _mm_and_si128(matches(p, 2), matches(p, 3)));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(match));
        mask != 0) {
      return first + std::countr_zero(mask);
    }
  }
  return std::string_view::npos;
}

}  // namespace talmero

#endif  // defined(__SSE2__)

#endif  // TALMERO_SCAN_LINE_WORDS_SSE2_H_
