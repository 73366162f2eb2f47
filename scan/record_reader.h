#ifndef TALMERO_SCAN_RECORD_READER_H_
#define TALMERO_SCAN_RECORD_READER_H_

// The reader of a transfer record: the further lines that a site line
// opens, read from whatever hands them over (the file line by line, or a
// stretch of a block), and the values and keywords in them. The common
// lines are read in machine words: a value of up to seven digits as one
// word, a keyword at the start of a line as two case-folded words, each
// falling back to the plain reading, so that both give the same answers.
// Both scans share it; only scan/ and its tests include this header.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/scan_internal.h"
#include "scan/sinks.h"
#include "services/numbers/number_model.h"
#include "services/text/text.h"

namespace talmero {

// Whether the `count` bytes (1 to 7) at `digits` are all digits, read as
// one word, and `number`, what they say. Reads eight bytes from `digits`.
inline bool WholeNumberOfWord(const char* digits, std::size_t count,
                              int& number) {
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  std::uint64_t word = LoadLittleEndian64(digits);
  // The digits in the top bytes, the last at the top; '0's below them.
  const unsigned shift = static_cast<unsigned>(8 * (8 - count));
  word = word << shift | (kZeros & ~(~std::uint64_t{0} << shift));
  if ((word & kHigh) != kZeros ||
      ((word + 0x0606060606060606) & kHigh) != kZeros) {
    return false;
  }
  // Pairs, fours, then all eight, each step the lower bytes the higher
  // digits.
  word -= kZeros;
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
  word = (word * 10000 + (word >> 32)) & 0xFFFFFFFF;
  number = static_cast<int>(word);
  return true;
}

// The stored NumericValue of `text`; false when there is none to store.
// With kBytesAfter, eight bytes may be read from any byte of `text`, as a
// line of a block allows, and the common value is read as a word.
template <bool kBytesAfter>
bool StoredValue(std::string_view text, Single& value) {
  // The common " 104559": blanks, then up to seven digits, a whole number
  // exact in a single.
  const std::size_t first = LeadingBlanks(text);
  if (text.size() - first - 1 < 7) {
    int number = 0;
    bool whole = false;
    if constexpr (kBytesAfter) {
      whole =
          WholeNumberOfWord(text.data() + first, text.size() - first, number);
    } else {
      std::size_t i = first;
      for (; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
        if (digit > 9) break;
        number = number * 10 + static_cast<int>(digit);
      }
      whole = i == text.size();
    }
    if (whole) {
      value = static_cast<Single>(number);
      return true;
    }
  }
  double read = 0;
  if (NumericValue(text, read) != ErrorCode::kNone) return false;
  return Store(read, value) == ErrorCode::kNone;
}

// Up to 16 bytes of upper-case text compared in two words that overlap in
// the middle (eight bytes each, four below eight bytes), letters ORed with
// 20h and the other bytes as they stand: so a line's first bytes decide the
// common record lines without a search.
struct FoldedText {
  std::size_t size;
  std::size_t word;
  std::uint64_t head, headFold, tail, tailFold;
};

inline constexpr std::uint64_t PackFolded(std::string_view upper,
                                          std::size_t word, bool foldOnly) {
  std::array<char, 8> bytes{};
  for (std::size_t i = 0; i < word; ++i) {
    const char c = upper[i];
    const char fold = c >= 'A' && c <= 'Z' ? 0x20 : 0;
    bytes[i] = foldOnly ? fold : static_cast<char>(c | fold);
  }
  if (word == 4) {
    const std::array<char, 4> low{bytes[0], bytes[1], bytes[2], bytes[3]};
    return std::bit_cast<std::uint32_t>(low);
  }
  return std::bit_cast<std::uint64_t>(bytes);
}

inline constexpr FoldedText MakeFoldedText(std::string_view upper) {
  const std::size_t word = upper.size() >= 8 ? 8 : 4;
  const std::string_view tail = upper.substr(upper.size() - word);
  return {upper.size(),
          word,
          PackFolded(upper, word, false),
          PackFolded(upper, word, true),
          PackFolded(tail, word, false),
          PackFolded(tail, word, true)};
}

template <class Word>
[[gnu::always_inline]] inline bool FoldedWordsAt(const char* p,
                                                 const FoldedText& text) {
  Word head;
  Word tail;
  std::memcpy(&head, p, sizeof head);
  std::memcpy(&tail, p + text.size - sizeof tail, sizeof tail);
  return ((head | text.headFold) == text.head) &
         ((tail | text.tailFold) == text.tail);
}

[[gnu::always_inline]] inline bool FoldedTextAt(std::string_view line,
                                                std::size_t at,
                                                const FoldedText& text) {
  if (at > line.size() || line.size() - at < text.size) return false;
  const char* p = line.data() + at;
  return text.word == 8 ? FoldedWordsAt<std::uint64_t>(p, text)
                        : FoldedWordsAt<std::uint32_t>(p, text);
}

// The keyword searches of a transfer record, each the plain search...
struct PlainSearch {
  // The record's lines are read one by one, into a line of their own.
  static constexpr bool kBytesAfter = false;
  static bool HasReceived(std::string_view line) {
    return FindUpperCased(line, "RECEIVED") != std::string_view::npos;
  }
  static bool HasSent(std::string_view line) {
    return FindUpperCased(line, "SENT") != std::string_view::npos;
  }
  static std::size_t FirstFor(std::string_view line) {
    return FindUpperCased(line, "FOR");
  }
};

// ... or first a look where the common lines hold the keyword: "  Received
// 12 files", "  Sent 3 files", "  Bytes in for 104559". A look that fails
// falls back to the plain search, so both give the same answers.
inline constexpr FoldedText kReceivedLine = MakeFoldedText("  RECEIVED");
inline constexpr FoldedText kSentLine = MakeFoldedText("  SENT");
inline constexpr std::string_view kForLineStart = "  BYTES IN FOR";
inline constexpr FoldedText kForLine = MakeFoldedText(kForLineStart);
// The first "FOR" of a line that begins so is the one at its end.
inline constexpr std::size_t kForInForLine = kForLineStart.find("FOR");
static_assert(kForInForLine == kForLineStart.size() - 3);

struct GuessedSearch {
  // The record's lines lie in a block.
  static constexpr bool kBytesAfter = true;
  static bool HasReceived(std::string_view line) {
    return FoldedTextAt(line, 0, kReceivedLine) ||
           PlainSearch::HasReceived(line);
  }
  static bool HasSent(std::string_view line) {
    return FoldedTextAt(line, 0, kSentLine) || PlainSearch::HasSent(line);
  }
  static std::size_t FirstFor(std::string_view line) {
    return FoldedTextAt(line, 0, kForLine) ? kForInForLine
                                           : PlainSearch::FirstFor(line);
  }
};

// The in value of an in-value line: the number after its first "FOR", or
// from its third character on when it has none.
template <class Search>
Single InValue(std::string_view line) {
  std::string_view text;
  if (std::size_t at = Search::FirstFor(line); at != std::string_view::npos) {
    text = line.substr(at + 3);
  } else if (line.size() >= 3) {
    text = line.substr(2);
  }
  Single value = 0;
  if (!StoredValue<Search::kBytesAfter>(text, value)) return 0;
  return value;
}

// Reads the further lines of the record whose site line named `nodeId`, each
// from `nextLine`, and hands its outcome to `effects`. The lines are read
// without the end test and are not counted. A record cut by the end of the
// file, an over-long line or a read failure is a failed transfer.
template <class Search, ScanSink Effects, class NextLine>
ErrorCode ReadTransferRecord(std::string_view nodeId, Effects& effects,
                             NextLine nextLine) {
  std::string_view line;
  ErrorCode e = nextLine(line);
  Single firstValue = 0;
  if (e != ErrorCode::kNone ||
      !StoredValue<Search::kBytesAfter>(line, firstValue) ||
      !(firstValue > 0)) {
    effects.Failure(nodeId);
    return e;
  }
  // The two keyword lines, each looked at in a call of its own: a call
  // through a pointer taking turns between two targets is one that the
  // processor foresees poorly.
  e = nextLine(line);
  if (e != ErrorCode::kNone || !Search::HasReceived(line)) {
    effects.Failure(nodeId);
    return e;
  }
  e = nextLine(line);
  if (e != ErrorCode::kNone || !Search::HasSent(line)) {
    effects.Failure(nodeId);
    return e;
  }
  e = nextLine(line);
  if (e != ErrorCode::kNone) {
    effects.Failure(nodeId);
    return e;
  }
  effects.Transfer(nodeId, firstValue, InValue<Search>(line));
  return ErrorCode::kNone;
}

}  // namespace talmero

#endif  // TALMERO_SCAN_RECORD_READER_H_
