#ifndef TALMERO_SERVICES_BLOCKS_BLOCKS_H_
#define TALMERO_SERVICES_BLOCKS_BLOCKS_H_

// The block engine's index of a block of a file: where its lines end, where
// a byte stops a run of plain lines, and where the reader's probes begin,
// made in one pass by the form of the pass the processor takes best. It
// knows bytes, line ends and probe places, never what a probe means.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talmero {

/// The bytes the line rules decide on: a CR ends a line (with an LF right
/// after it), an LF of a line's own ends it too, a 00h is dropped and a 1Ah
/// ends the file.
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kNul = '\0';
inline constexpr char kEndMark = '\x1A';

/// Bytes after a block's capacity that can always be read, zeros until
/// something is read into them: a pass over a block reads whole 64-byte
/// chunks and a few bytes past them.
inline constexpr std::size_t kBlockSlack = 128;

/// Four bytes whose places a run of plain lines is searched for, each a
/// letter, found in either case, or a blank. A probe of four 00h finds
/// nothing.
using LineProbe = std::array<char, 4>;
inline constexpr std::size_t kMaxLineProbes = 4;
using LineProbes = std::array<LineProbe, kMaxLineProbes>;

/// A line of the line limit's length holds this many whole 64-byte words
/// without a line end, and more.
inline constexpr std::size_t kLongLineWords = 500;

/// What one pass over a block of a file open for reading found, bit p % 64
/// of word p / 64 standing for the block's byte p: in `ends`, where a line
/// ends (a CR, or an LF not directly after a CR), and where a byte stops a
/// run of plain lines (a 00h, a 1Ah); one word more, all ones, after the
/// words of each map. The
/// places where one of `probes` begins, ascending, `placeCount` of them, and
/// the block's byte count after them.
struct BlockMaps {
  bool made = false;  // for the bytes now in the block
  LineProbes probes{};
  std::vector<std::uint64_t> ends;
  std::vector<std::uint64_t> stops;
  // Bit w % 64 of word w / 64 set where stops[w] holds a stop; all ones
  // after the block's words.
  std::vector<std::uint64_t> stopSummary;
  // How many line ends stand before each word, and before the end.
  std::vector<std::uint32_t> endsBefore;
  // No line of the block can reach the line limit: no stretch of
  // kLongLineWords words holds no line end.
  bool noLongLine = false;
  std::vector<std::uint32_t> places;
  std::size_t placeCount = 0;
};

/// The queries over a block's line-end map (`ends`, bit p % 64 of word
/// p / 64 for byte p, then a word of ones) that runs of plain lines are
/// read with, written once for the file service and the scan. Positions
/// count from the block's start.

/// The start of the line after the line end at `lineEnd`: past the LF of a
/// CR LF. The byte after `lineEnd` can be read.
inline std::size_t LineStartAfter(const char* block, std::size_t lineEnd) {
  return lineEnd + 1 + ((block[lineEnd] == kCr) & (block[lineEnd + 1] == kLf));
}

/// How many line ends stand before byte `at`, `endsBefore` holding the count
/// before each word.
inline std::size_t LineEndsBefore(const std::uint64_t* ends,
                                  const std::uint32_t* endsBefore,
                                  std::size_t at) {
  const std::uint64_t below = (std::uint64_t{1} << (at % 64)) - 1;
  return endsBefore[at / 64] +
         static_cast<std::size_t>(std::popcount(ends[at / 64] & below));
}

/// The line end at or after `at`, which ends the line holding it: in the
/// word of `at` or the next for most lines, with no branch between the two.
inline std::size_t LineEndAfter(const std::uint64_t* ends, std::size_t at) {
  std::size_t word = at / 64;
  const std::uint64_t here = ends[word] & (~std::uint64_t{0} << (at % 64));
  const std::uint64_t next = ends[word + 1];
  if ((here | next) == 0) {
    word += 2;
    while (ends[word] == 0) ++word;
    return word * 64 + static_cast<std::size_t>(std::countr_zero(ends[word]));
  }
  const std::size_t inHere = std::countr_zero(here);
  const std::size_t inNext = 64 + std::countr_zero(next);
  return word * 64 + (here != 0 ? inHere : inNext);
}

/// The start of the line that holds `at`, a line start at or before it
/// being `from`. The last line end before `at` lies in its word or the one
/// before for most lines, and is taken with no branch between the two.
inline std::size_t LineStartOf(const char* block, const std::uint64_t* ends,
                               std::size_t from, std::size_t at) {
  std::size_t word = at / 64;
  const std::uint64_t here = ends[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  const std::uint64_t before = word > 0 ? ends[word - 1] : 0;
  std::size_t lastEnd;
  if ((here | before) != 0) {
    const std::size_t inHere = word * 64 + 63 - std::countl_zero(here);
    const std::size_t inBefore = word * 64 - 1 - std::countl_zero(before);
    lastEnd = here != 0 ? inHere : inBefore;
  } else {
    if (word <= 1) return from;
    --word;  // the word before, which holds no line end either
    std::uint64_t set = 0;
    while (set == 0) {
      if (word == 0 || word * 64 <= from) return from;
      set = ends[--word];
    }
    lastEnd = word * 64 + 63 - std::countl_zero(set);
  }
  return lastEnd < from ? from : LineStartAfter(block, lastEnd);
}

/// The line ends of the lines after the one the line end at `lineEnd` ends,
/// as many as `next` holds, taken off the map one set bit at a time; the
/// word of ones ends the search.
template <std::size_t kCount>
inline void NextLineEnds(const std::uint64_t* ends, std::size_t lineEnd,
                         std::array<std::size_t, kCount>& next) {
  std::size_t word = lineEnd / 64;
  std::uint64_t set = ends[word] & (~std::uint64_t{1} << (lineEnd % 64));
  for (std::size_t& end : next) {
    while (set == 0) set = ends[++word];
    end = word * 64 + static_cast<std::size_t>(std::countr_zero(set));
    set &= set - 1;
  }
}

/// The forms of the pass over a block. The scalar form, one byte at a time,
/// is built everywhere and is the one the others must agree with.
enum class MapForm : unsigned char { kScalar, kSse2, kAvx2, kNeon };

/// The forms this processor can take, the one MapBlock takes first; the
/// scalar form last.
std::span<const MapForm> MapForms();

/// Makes `maps` for the `count` bytes at `bytes` (at least one), which can be
/// read for kBlockSlack bytes past them, in one pass.
void MapBlock(const char* bytes, std::size_t count, const LineProbes& probes,
              BlockMaps& maps);

/// MapBlock in the given form, one of MapForms().
void MapBlockInForm(MapForm form, const char* bytes, std::size_t count,
                    const LineProbes& probes, BlockMaps& maps);

}  // namespace talmero

#endif  // TALMERO_SERVICES_BLOCKS_BLOCKS_H_
