#ifndef TALMERO_SCAN_LINE_WORDS_H_
#define TALMERO_SCAN_LINE_WORDS_H_

// What the forms of a line's word-at-a-time helpers share: the cut of a
// short node identifier, written once over the byte masks a form gives, and
// the case of a letter. The portable word form is in line_kind.cpp, the
// SSE2 form in line_words_sse2.h; only they include this header.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>

#include "scan/scan_internal.h"

namespace talmero {

constexpr bool IsUpperLetter(unsigned char c) { return c >= 'A' && c <= 'Z'; }

/// The low `count` bits, `count` below 32.
inline unsigned LowBits(std::size_t count) { return (1u << count) - 1; }

/// CutShortNodeId with the masks of a form: `Words::OpensOf(p)`, the "("
/// bits of the 24 bytes at `p` (of 32 read), bit i for p[i];
/// `Words::ClosesOf(p)`, the ")" bits of the 16 at `p`; and
/// `Words::CopyUpperCased16(from, to)`, 16 bytes upper-cased (a to z only).
template <class Words>
[[gnu::always_inline]] inline bool CutShortNodeIdWith(std::string_view siteLine,
                                                      ShortNodeId& id) {
  // As CutNodeIdOfForm of the listed form: past the leading blanks and five
  // characters, the first "(" opens the identifier and the first ")" after
  // it closes it. Only the bytes of the line count.
  const std::size_t from = LeadingBlanks(siteLine) + 5;
  if (siteLine.size() <= from) return false;
  const char* open = siteLine.data() + from;
  const std::size_t left = siteLine.size() - from;
  constexpr std::size_t kOpenWindow = 24;
  const unsigned opens =
      Words::OpensOf(open) & LowBits(std::min(left, kOpenWindow));
  if (opens == 0) return false;
  const auto at = static_cast<std::size_t>(std::countr_zero(opens)) + 1;
  const char* text = open + at;
  const unsigned closes =
      Words::ClosesOf(text) & LowBits(std::min(left - at, ShortNodeId::kBytes));
  if (closes == 0) return false;
  id.size = static_cast<std::size_t>(std::countr_zero(closes));
  Words::CopyUpperCased16(text, id.bytes);
  return true;
}

}  // namespace talmero

#endif  // TALMERO_SCAN_LINE_WORDS_H_
