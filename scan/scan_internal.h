#ifndef TALMERO_SCAN_SCAN_INTERNAL_H_
#define TALMERO_SCAN_SCAN_INTERNAL_H_

// The scanner's own: the line-by-line scan, the keyword rules both scans
// share, and the cuts of a line's date and node identifier. Only scan/, its
// tests and its benchmarks include this header.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "scan/keywords.h"
#include "scan/scan.h"
#include "services/blocks/blocks.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// ScanLogFiles with every line read and examined on its own, the plain way:
/// the reference that the tests hold the fast scan to.
[[nodiscard]] ErrorCode ScanLogFilesLineByLine();

/// What `line` is, by the keywords it holds, found as if its letters a to z
/// were upper-cased: the reference the fast scan's word compares are held to.
LineKind ClassifyLine(std::string_view line);

/// Whether `upperKeyword` stands at `start` of `line` upper-cased (a to z
/// only). `upperKeyword` holds no small letters.
bool KeywordAt(std::string_view line, std::size_t start,
               std::string_view upperKeyword);

/// The position of the first `upperKeyword` in `line` upper-cased (a to z
/// only), or std::string_view::npos. `upperKeyword` holds no small letters.
std::size_t FindUpperCased(std::string_view line,
                           std::string_view upperKeyword);

/// How many blanks stand at the front of `text`: a loop in place of a
/// search, as there are few or none.
inline std::size_t LeadingBlanks(std::string_view text) {
  std::size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  return blanks;
}

/// The eight bytes at `p` as one word whose lowest byte is the first, on a
/// machine of either byte order: the word-at-a-time reads of a line count
/// their bytes from the bottom.
inline std::uint64_t LoadLittleEndian64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

/// DateKey from the text of the line's characters 7-8, 1-2 and 4-5, for
/// any line: out of line, for the lines whose first eight bytes are not
/// "MM-DD-YY" in digits.
Single DateKeyOfText(std::string_view line);

/// The DateKey of a line that begins "MM-DD-YY": the number YYMMDD, from the
/// line's characters 7-8, 1-2 and 4-5. 0 when that text has no number, or
/// when its value fails. In line, as each link line takes one.
inline Single DateKey(std::string_view line) {
  // The common "08-15-93": six digits are a whole number, exact in a single.
  // The eight bytes are read as one word, the digits in bytes 0-1, 3-4 and
  // 6-7 (the lowest byte first).
  if (line.size() < 8) return DateKeyOfText(line);
  const std::uint64_t word = LoadLittleEndian64(line.data());
  constexpr std::uint64_t kDigitBytes = 0xFFFF00FFFF00FFFF;
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0 & kDigitBytes;
  constexpr std::uint64_t kThree = 0x3030303030303030 & kDigitBytes;
  // A digit's upper half is 3 and its lower half stays below 10 with 6
  // added. A carry from the byte below can only fail a digit, which the
  // text's reading then takes.
  const bool digits = (word & kHigh) == kThree &&
                      ((word + 0x0606060606060606) & kHigh) == kThree;
  if (!digits) return DateKeyOfText(line);
  // Each byte ten times its digit plus the next: bytes 0, 3 and 6 hold the
  // month, the day and the year (no byte reaches 256).
  const std::uint64_t values = word & 0x0F0F0F0F0F0F0F0F;
  const std::uint64_t pairs = values * 10 + (values >> 8);
  const auto month = static_cast<unsigned>(pairs & 0xFF);
  const auto day = static_cast<unsigned>(pairs >> 24 & 0xFF);
  const auto year = static_cast<unsigned>(pairs >> 48 & 0xFF);
  return static_cast<Single>(year * 10000 + month * 100 + day);
}

/// The node identifier of a site line (as read), upper-cased: inside the
/// second pair of parentheses of an UNLISTED line, else inside the first pair
/// after the first five characters. Without the closing ")" it runs to the
/// end of the line. The line does not lie in `nodeId`.
void CutNodeId(std::string_view siteLine, std::string& nodeId);

/// CutNodeId of the form `unlisted` gives, for a caller that already knows
/// whether the line holds "UNLISTED". The line does not lie in `nodeId`.
void CutNodeIdOfForm(std::string_view siteLine, bool unlisted,
                     std::string& nodeId);

/// A node identifier short enough to be held in place, and bytes after it.
struct ShortNodeId {
  static constexpr std::size_t kBytes = 16;
  char bytes[kBytes];
  std::size_t size = 0;
  std::string_view View() const { return std::string_view(bytes, size); }
};

/// CutNodeIdOfForm of the listed form for a line of a block, without a
/// search or a branch on the bytes when the identifier's "(" lies in the 24
/// characters after the five that never open it, and its ")" in the 16
/// characters after the "(": which of the line's bytes are read as words
/// and which count is decided by masks. Reads up to 40 bytes after the line's
/// fifth character past its leading blanks, which a block's bytes after it
/// allow. False, with `id` unset, for another line: CutNodeIdOfForm cuts it.
bool CutShortNodeId(std::string_view siteLine, ShortNodeId& id);

/// The word-at-a-time helpers of a line in one form: the portable word code
/// (MapForm::kScalar), built for every processor, or a SIMD form in a file
/// of its own. Every form gives the same answers; CutShortNodeId and
/// FindUpperCased take the first of LineWordForms(), one that the block
/// engine takes too (or a narrower one).
struct LineWordForm {
  MapForm form;
  /// CutShortNodeId.
  bool (*cutShortNodeId)(std::string_view siteLine, ShortNodeId& id);
  /// The first `upperKeyword`, four letters A to Z, in `line` upper-cased
  /// (a to z only), which holds four bytes or more; or npos.
  std::size_t (*findLetters4)(std::string_view line,
                              std::string_view upperKeyword);
  /// The first `upperKeyword`, two bytes or more and no small letter, in
  /// `line` upper-cased, which holds as many bytes or more; or npos.
  std::size_t (*findKeyword)(std::string_view line,
                             std::string_view upperKeyword);
};

/// The forms of the helpers the build has, the one they take first: the
/// SSE2 form in a build for SSE2, the portable word form last.
std::span<const LineWordForm> LineWordForms();

}  // namespace talmero

#endif  // TALMERO_SCAN_SCAN_INTERNAL_H_
