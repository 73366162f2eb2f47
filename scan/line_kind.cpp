#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/scan_internal.h"
#include "services/text/text.h"

namespace talmero {
namespace {

constexpr unsigned char FoldToUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}

// `word`'s bytes a to z made A to Z, the others as they stand: a byte is
// one of them when its low seven bits are from 61h to 7Ah and its top bit
// is clear, and then its 20h bit is set and taken away. The sums of the low
// seven bits carry into no other byte.
template <class Word>
Word UpperCasedWord(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  constexpr Word kTop = kOnes * 0x80;
  const Word low = word & ~kTop;
  const Word fromA = low + kOnes * (0x80 - 'a');
  const Word pastZ = low + kOnes * (0x80 - 'z' - 1);
  const Word small = fromA & ~pastZ & ~word & kTop;
  return word - (small >> 2);
}

template <class Word>
void CopyUpperCasedWord(const char* from, char* to) {
  Word word;
  std::memcpy(&word, from, sizeof word);
  word = UpperCasedWord(word);
  std::memcpy(to, &word, sizeof word);
}

// Copies `text` upper-cased to `out`, which holds as many bytes, in words
// that may overlap: below four bytes the first, middle and last byte, which
// are every byte; below eight two words of four; else words of eight and
// one more that ends at the end.
void CopyUpperCased(std::string_view text, char* out) {
  const std::size_t size = text.size();
  const char* in = text.data();
  if (size < 4) {
    if (size == 0) return;
    for (const std::size_t i : {std::size_t{0}, size / 2, size - 1}) {
      out[i] =
          static_cast<char>(FoldToUpper(static_cast<unsigned char>(in[i])));
    }
  } else if (size < 8) {
    CopyUpperCasedWord<std::uint32_t>(in, out);
    CopyUpperCasedWord<std::uint32_t>(in + size - 4, out + size - 4);
  } else {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      CopyUpperCasedWord<std::uint64_t>(in + i, out + i);
    }
    CopyUpperCasedWord<std::uint64_t>(in + size - 8, out + size - 8);
  }
}

// The low `count` bits, `count` below 32.
unsigned LowBits(std::size_t count) { return (1u << count) - 1; }

#if defined(__SSE2__)

// Bit i set for each byte i of the 16 at `p` that is `c`.
unsigned BytesOf16(const char* p, char c) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// The "(" bits of the 24 bytes at `p` (of 32 read), and the ")" bits of
// the 16 at `p`.
unsigned OpensOf(const char* p) {
  return BytesOf16(p, '(') | BytesOf16(p + 16, '(') << 16;
}
unsigned ClosesOf(const char* p) { return BytesOf16(p, ')'); }

// The 16 bytes at `from` upper-cased to `to`: a to z are the bytes above
// 60h and below 7Bh as signed bytes, which leaves out those with the top
// bit set.
void CopyUpperCased16(const char* from, char* to) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i small =
      _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                    _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), bytes));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(to),
      _mm_sub_epi8(bytes, _mm_and_si128(small, _mm_set1_epi8(0x20))));
}

#else

constexpr std::uint64_t kByteOnes = 0x0101010101010101;
constexpr std::uint64_t kByteLow7 = 0x7F7F7F7F7F7F7F7F;
constexpr std::uint64_t kByteTops = 0x8080808080808080;

// Bit i set for each byte i of the eight at `p` that is `c`, the first byte
// the lowest: each byte's XOR with `c` is zero exactly where it matched, and
// a byte's low seven bits plus 7Fh carry into its top bit, and no further,
// unless they are zero.
unsigned BytesOf8(const char* p, char c) {
  const std::uint64_t word = LoadLittleEndian64(p);
  const std::uint64_t differ =
      word ^ (kByteOnes * static_cast<unsigned char>(c));
  const std::uint64_t tops =
      ~(((differ & kByteLow7) + kByteLow7) | differ) & kByteTops;
  // The top bits gathered: byte i's lands on bit 56 + i, and no two of the
  // products overlap.
  return static_cast<unsigned>(((tops >> 7) * 0x0102040810204080) >> 56);
}

unsigned OpensOf(const char* p) {
  return BytesOf8(p, '(') | BytesOf8(p + 8, '(') << 8 |
         BytesOf8(p + 16, '(') << 16;
}
unsigned ClosesOf(const char* p) {
  return BytesOf8(p, ')') | BytesOf8(p + 8, ')') << 8;
}

void CopyUpperCased16(const char* from, char* to) {
  CopyUpperCasedWord<std::uint64_t>(from, to);
  CopyUpperCasedWord<std::uint64_t>(from + 8, to + 8);
}

#endif

}  // namespace

bool CutShortNodeId(std::string_view siteLine, ShortNodeId& id) {
  // As CutNodeIdOfForm of the listed form: past the leading blanks and five
  // characters, the first "(" opens the identifier and the first ")" after
  // it closes it. Only the bytes of the line count.
  const std::size_t from = LeadingBlanks(siteLine) + 5;
  if (siteLine.size() <= from) return false;
  const char* open = siteLine.data() + from;
  const std::size_t left = siteLine.size() - from;
  constexpr std::size_t kOpenWindow = 24;
  const unsigned opens = OpensOf(open) & LowBits(std::min(left, kOpenWindow));
  if (opens == 0) return false;
  const auto at = static_cast<std::size_t>(std::countr_zero(opens)) + 1;
  const char* text = open + at;
  const unsigned closes =
      ClosesOf(text) & LowBits(std::min(left - at, ShortNodeId::kBytes));
  if (closes == 0) return false;
  id.size = static_cast<std::size_t>(std::countr_zero(closes));
  CopyUpperCased16(text, id.bytes);
  return true;
}

bool KeywordAt(std::string_view line, std::size_t start,
               std::string_view upperKeyword) {
  if (start > line.size() || line.size() - start < upperKeyword.size()) {
    return false;
  }
  for (std::size_t i = 0; i < upperKeyword.size(); ++i) {
    if (FoldToUpper(static_cast<unsigned char>(line[start + i])) !=
        static_cast<unsigned char>(upperKeyword[i])) {
      return false;
    }
  }
  return true;
}

namespace {

constexpr bool IsUpperLetter(unsigned char c) { return c >= 'A' && c <= 'Z'; }

#if defined(__SSE2__)
// The first `upperKeyword` (two bytes or more) in `line`, trying the starts
// whose first two bytes match 16 at a time. A window that would read past
// the line reads a copy with zeros after it: the candidates it gives are
// checked against the line itself.
std::size_t FindCandidates16(std::string_view line,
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

// Whether `upperKeyword` is four letters A to Z, which FindLetters4 takes.
bool IsFourLetters(std::string_view upperKeyword) {
  if (upperKeyword.size() != 4) return false;
  for (char c : upperKeyword) {
    if (!IsUpperLetter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The first `upperKeyword`, four letters A to Z, in `line` (four bytes or
// more), trying the 16 starts of a window at once with no candidate to
// check after: the bytes from each start and the three after it, ORed with
// 20h (a byte then equals a letter's small form only when it is that letter
// in either case), compared with the keyword's letters. A last window that
// would read past the line ends at the line's end instead, or, in a line
// shorter than a window, reads a copy with 00h after it, which matches no
// letter.
std::size_t FindLetters4(std::string_view line, std::string_view upperKeyword) {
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
#endif

}  // namespace

std::size_t FindUpperCased(std::string_view line,
                           std::string_view upperKeyword) {
  if (upperKeyword.empty()) return 0;
  if (line.size() < upperKeyword.size()) return std::string_view::npos;
#if defined(__SSE2__)
  if (IsFourLetters(upperKeyword)) return FindLetters4(line, upperKeyword);
  if (upperKeyword.size() >= 2) return FindCandidates16(line, upperKeyword);
#endif
  const std::size_t last = line.size() - upperKeyword.size();
  const unsigned char first = static_cast<unsigned char>(upperKeyword[0]);
  const unsigned char fold = IsUpperLetter(first) ? 0x20 : 0;
  for (std::size_t i = 0; i <= last; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c | fold) != (first | fold)) continue;
    if (KeywordAt(line, i, upperKeyword)) return i;
  }
  return std::string_view::npos;
}

LineKind ClassifyLine(std::string_view line) {
  unsigned bits = 0;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (FindUpperCased(line, kKeywords[i].text) != std::string_view::npos) {
      bits |= 1u << i;
    }
  }
  return KindOf(bits);
}

Single DateKey(std::string_view line) {
  // The common "08-15-93": six digits are a whole number, exact in a single.
  // The eight bytes are read as one word, the digits in bytes 0-1, 3-4 and
  // 6-7 (the lowest byte first).
  if (line.size() >= 8) {
    const std::uint64_t word = LoadLittleEndian64(line.data());
    constexpr std::uint64_t kDigitBytes = 0xFFFF00FFFF00FFFF;
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0 & kDigitBytes;
    constexpr std::uint64_t kThree = 0x3030303030303030 & kDigitBytes;
    // A digit's upper half is 3 and its lower half stays below 10 with 6
    // added. A carry from the byte below can only fail a digit, which the
    // general path below then reads.
    const bool digits = (word & kHigh) == kThree &&
                        ((word + 0x0606060606060606) & kHigh) == kThree;
    if (digits) {
      // Each byte ten times its digit plus the next: bytes 0, 3 and 6 hold
      // the month, the day and the year (no byte reaches 256).
      const std::uint64_t values = word & 0x0F0F0F0F0F0F0F0F;
      const std::uint64_t pairs = values * 10 + (values >> 8);
      const auto month = static_cast<unsigned>(pairs & 0xFF);
      const auto day = static_cast<unsigned>(pairs >> 24 & 0xFF);
      const auto year = static_cast<unsigned>(pairs >> 48 & 0xFF);
      return static_cast<Single>(year * 10000 + month * 100 + day);
    }
  }
  // Characters 7-8, 1-2 and 4-5, those that exist: "08-15-93" -> "930815".
  char text[6];
  std::size_t length = 0;
  for (std::size_t position : {7u, 8u, 1u, 2u, 4u, 5u}) {
    if (position <= line.size()) text[length++] = line[position - 1];
  }
  double value = 0;
  if (NumericValue(std::string_view(text, length), value) != ErrorCode::kNone) {
    return 0;
  }
  Single key = 0;
  if (Store(value, key) != ErrorCode::kNone) return 0;
  return key;
}

void CutNodeId(std::string_view siteLine, std::string& nodeId) {
  CutNodeIdOfForm(
      siteLine, FindUpperCased(siteLine, "UNLISTED") != std::string_view::npos,
      nodeId);
}

void CutNodeIdOfForm(std::string_view siteLine, bool unlisted,
                     std::string& nodeId) {
  std::string_view rest = siteLine;
  // Drops everything up to and including the first "(", if there is one.
  auto dropThroughParen = [&rest] {
    if (std::size_t open = rest.find('('); open != std::string_view::npos) {
      rest.remove_prefix(open + 1);
    }
  };
  if (unlisted) {
    // "... UNLISTED (1:234/5) (HUB9) ..." -> "HUB9"
    dropThroughParen();
    dropThroughParen();
  } else {
    // "  SITE (HUB9) ..." -> "HUB9": the first five characters after the
    // leading blanks never open the identifier.
    rest.remove_prefix(LeadingBlanks(rest));
    rest.remove_prefix(rest.size() < 5 ? rest.size() : 5);
    dropThroughParen();
  }
  // Without a closing ")" the identifier is the rest of the line.
  if (std::size_t close = rest.find(')'); close != std::string_view::npos) {
    rest = rest.substr(0, close);
  }
  // The identifier, upper-cased as it is copied over the last one: the line
  // never lies in nodeId, and an identifier is a few bytes, for which a copy
  // and a pass of their own cost more than the bytes.
  nodeId.resize(rest.size());
  CopyUpperCased(rest, nodeId.data());
}

}  // namespace talmero
