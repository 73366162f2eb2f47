#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "scan/line_words.h"
#include "scan/line_words_sse2.h"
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

// The masks of the word form, eight bytes at a time.
struct PortableWords {
  static unsigned OpensOf(const char* p) {
    return BytesOf8(p, '(') | BytesOf8(p + 8, '(') << 8 |
           BytesOf8(p + 16, '(') << 16;
  }
  static unsigned ClosesOf(const char* p) {
    return BytesOf8(p, ')') | BytesOf8(p + 8, ')') << 8;
  }
  static void CopyUpperCased16(const char* from, char* to) {
    CopyUpperCasedWord<std::uint64_t>(from, to);
    CopyUpperCasedWord<std::uint64_t>(from + 8, to + 8);
  }
};

bool CutShortNodeId8(std::string_view siteLine, ShortNodeId& id) {
  return CutShortNodeIdWith<PortableWords>(siteLine, id);
}

}  // namespace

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

// The top bit of each byte of the eight at `p` that equals `c` in either
// case when `c` is a small letter (each byte ORed with `fold`, 20h for a
// letter, 0 for another byte): a byte's XOR with it is zero exactly there,
// and a byte's low seven bits plus 7Fh carry into its top bit, and no
// further, unless they are zero. The first byte's bit is the lowest.
std::uint64_t FoldedBytesOf8(const char* p, unsigned char c,
                             std::uint64_t fold) {
  const std::uint64_t differ = (LoadLittleEndian64(p) | fold) ^ (kByteOnes * c);
  return ~(((differ & kByteLow7) + kByteLow7) | differ) & kByteTops;
}

// The window of eight starts that a search of a `need`-byte text in `line`
// tries next from `start`: the eight starts from `first`, whose bytes lie at
// `window`. A window that would read past the line ends at the line's end
// instead, or, in a line shorter than a window, reads a copy with 00h after
// it (`padded`, of 32 bytes), which no byte of a keyword matches, folded or
// not.
struct Window8 {
  std::size_t first;
  const char* window;
};
Window8 WindowAt(std::string_view line, std::size_t start, std::size_t need,
                 char* padded) {
  const std::size_t reads = 8 + need - 1;
  if (line.size() - start >= reads) return {start, line.data() + start};
  if (line.size() >= reads) {
    const std::size_t first = line.size() - reads;
    return {first, line.data() + first};
  }
  std::memset(padded, 0, 32);
  std::memcpy(padded, line.data(), line.size());
  return {0, padded};
}

// The starts of `mask` (a bit a byte) from `start` on: a window that ends
// at the line's end tries again starts before it, which held no match. No
// start of a window lies past the line's last one, or its bytes are the
// copy's 00h.
std::uint64_t NewStarts(std::uint64_t mask, const Window8& w,
                        std::size_t start) {
  return mask & ~std::uint64_t{0} << (8 * (start - w.first));
}

// The first `upperKeyword` (two bytes or more) in `line`, trying the starts
// whose first two bytes match eight at a time; each candidate is checked
// against the line itself.
std::size_t FindKeyword8(std::string_view line, std::string_view upperKeyword) {
  const std::size_t starts = line.size() - upperKeyword.size() + 1;
  auto foldOf = [](char c) -> std::uint64_t {
    return IsUpperLetter(static_cast<unsigned char>(c)) ? kByteOnes * 0x20 : 0;
  };
  const std::uint64_t fold0 = foldOf(upperKeyword[0]);
  const std::uint64_t fold1 = foldOf(upperKeyword[1]);
  const auto c0 = static_cast<unsigned char>(upperKeyword[0] | (fold0 & 0x20));
  const auto c1 = static_cast<unsigned char>(upperKeyword[1] | (fold1 & 0x20));
  char padded[32];
  for (std::size_t start = 0; start < starts; start += 8) {
    const Window8 w = WindowAt(line, start, 2, padded);
    std::uint64_t mask = NewStarts(FoldedBytesOf8(w.window, c0, fold0) &
                                       FoldedBytesOf8(w.window + 1, c1, fold1),
                                   w, start);
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = w.first + std::countr_zero(mask) / 8;
      if (KeywordAt(line, at, upperKeyword)) return at;
    }
  }
  return std::string_view::npos;
}

// The first `upperKeyword`, four letters A to Z, in `line` (four bytes or
// more), trying eight starts at once with no candidate to check after.
std::size_t FindLetters8(std::string_view line, std::string_view upperKeyword) {
  constexpr std::uint64_t kFold = kByteOnes * 0x20;
  const std::size_t starts = line.size() - 3;
  char padded[32];
  for (std::size_t start = 0; start < starts; start += 8) {
    const Window8 w = WindowAt(line, start, 4, padded);
    auto at = [&](std::size_t i) {
      return FoldedBytesOf8(w.window + i,
                            static_cast<unsigned char>(upperKeyword[i] | 0x20),
                            kFold);
    };
    const std::uint64_t mask =
        NewStarts(at(0) & at(1) & at(2) & at(3), w, start);
    if (mask != 0) return w.first + std::countr_zero(mask) / 8;
  }
  return std::string_view::npos;
}

// Whether `upperKeyword` is four letters A to Z, which a form's
// findLetters4 takes.
bool IsFourLetters(std::string_view upperKeyword) {
  if (upperKeyword.size() != 4) return false;
  for (char c : upperKeyword) {
    if (!IsUpperLetter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Every processor that a build for SSE2 runs on has it, and the block engine
// takes its SSE2 form or a wider one there: the helpers' form is chosen when
// building, and called without a pointer.
std::span<const LineWordForm> LineWordForms() {
  static constexpr LineWordForm kForms[] = {
#if defined(__SSE2__)
    {MapForm::kSse2, CutShortNodeId16, FindLetters16, FindKeyword16},
#endif
    {MapForm::kScalar, CutShortNodeId8, FindLetters8, FindKeyword8},
  };
  return kForms;
}

bool CutShortNodeId(std::string_view siteLine, ShortNodeId& id) {
#if defined(__SSE2__)
  return CutShortNodeId16(siteLine, id);
#else
  return CutShortNodeId8(siteLine, id);
#endif
}

std::size_t FindUpperCased(std::string_view line,
                           std::string_view upperKeyword) {
  if (upperKeyword.empty()) return 0;
  if (line.size() < upperKeyword.size()) return std::string_view::npos;
#if defined(__SSE2__)
  if (IsFourLetters(upperKeyword)) return FindLetters16(line, upperKeyword);
  if (upperKeyword.size() >= 2) return FindKeyword16(line, upperKeyword);
#else
  if (IsFourLetters(upperKeyword)) return FindLetters8(line, upperKeyword);
  if (upperKeyword.size() >= 2) return FindKeyword8(line, upperKeyword);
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

Single DateKeyOfText(std::string_view line) {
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
