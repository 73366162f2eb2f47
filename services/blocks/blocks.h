#ifndef TALMERO_SERVICES_BLOCKS_BLOCKS_H_
#define TALMERO_SERVICES_BLOCKS_BLOCKS_H_

// The block engine's index of a block of a file: where its lines end, where
// a byte stops a run of plain lines, and where the reader's probes begin,
// made in one pass by the form of the pass the processor takes best. It
// knows bytes, line ends and probe places, never what a probe means.

#include <array>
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
