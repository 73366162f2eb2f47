// Stretches of whole plain lines found from a block's maps, and the bytes a
// block is held in.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "services/blocks/blocks.h"

namespace talmero {
namespace {

// How many line ends of the block stand before its byte `at`.
std::size_t EndsBefore(const BlockMaps& maps, std::size_t at) {
  return LineEndsBefore(maps.ends.data(), maps.endsBefore.data(), at);
}

// The stops of word `word` of the stop map, which is written only where the
// summary marks a word.
std::uint64_t StopWord(const BlockMaps& maps, std::size_t word) {
  const bool marked = (maps.stopSummary[word / 64] >> (word % 64) & 1) != 0;
  return marked ? maps.stops[word] : 0;
}

// The stretch's end, and its lines, one word at a time: for a block that may
// hold a line of the limit's length, which stops the stretch before it.
StretchSpan FindSpanByWords(const char* block, const BlockMaps& maps,
                            std::size_t position, std::size_t limit) {
  // After the last line end taken (one byte early after a CR LF: the length
  // test is then merely cautious).
  std::size_t lineStart = position;
  for (std::size_t i = position / 64 * 64; i < limit; i += 64) {
    std::uint64_t valid = ~std::uint64_t{0} << (std::max(i, position) - i);
    if (limit - i < 64) valid &= (std::uint64_t{1} << (limit - i)) - 1;
    const std::uint64_t all = maps.ends[i / 64] & valid;
    const std::uint64_t stops = StopWord(maps, i / 64) & valid;
    const std::uint64_t ends = all & ((stops & -stops) - 1);
    // Only the first line ending here can be long; the others lie inside
    // the word.
    const std::size_t first = i + std::countr_zero(ends);
    if (first - lineStart >= kMaxLineLength && ends != 0) break;
    if (ends != 0) lineStart = i + 64 - std::countl_zero(ends);
    if (stops != 0) break;
  }
  if (lineStart == position) return {position, 0};
  return {LineStartAfter(block, lineStart - 1),
          EndsBefore(maps, lineStart) - EndsBefore(maps, position)};
}

}  // namespace

void BlockBytesDelete::operator()(char* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kBlockAlignment});
}

BlockBytes NewBlockBytes(std::size_t size) {
  return BlockBytes(
      new (std::align_val_t{kBlockAlignment}, std::nothrow) char[size]());
}

std::size_t NextStop(const BlockMaps& maps, std::size_t position) {
  // The word of ones after the block's words ends the search, and the
  // summary's ones after them.
  std::size_t word = position / 64;
  std::uint64_t set =
      StopWord(maps, word) & (~std::uint64_t{0} << (position % 64));
  if (set == 0) {
    std::size_t summary = (word + 1) / 64;
    std::uint64_t words =
        maps.stopSummary[summary] & (~std::uint64_t{0} << ((word + 1) % 64));
    while (words == 0) words = maps.stopSummary[++summary];
    word = summary * 64 + static_cast<std::size_t>(std::countr_zero(words));
    set = maps.stops[word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(set));
}

StretchSpan FindStretchSpan(const char* block, std::size_t count,
                            const BlockMaps& maps, std::size_t position) {
  if (position + 1 >= count) return {position, 0};
  const std::size_t limit = count - 1;
  if (!maps.noLongLine) return FindSpanByWords(block, maps, position, limit);
  // The first stop at or after the position, or the limit; the stretch ends
  // after the last line end before it.
  const std::size_t bound = std::min(NextStop(maps, position), limit);
  if (bound <= position) return {position, 0};
  std::size_t word = (bound - 1) / 64;
  std::uint64_t set =
      maps.ends[word] & (~std::uint64_t{0} >> (63 - (bound - 1) % 64));
  while (set == 0) {
    if (word * 64 <= position) return {position, 0};
    set = maps.ends[--word];
  }
  const std::size_t lastEnd = word * 64 + 63 - std::countl_zero(set);
  if (lastEnd < position) return {position, 0};
  return {LineStartAfter(block, lastEnd),
          EndsBefore(maps, lastEnd + 1) - EndsBefore(maps, position)};
}

void DescribeStretch(const char* block, std::size_t count,
                     const BlockMaps& maps, std::size_t start,
                     const StretchSpan& span, Stretch& plain) {
  plain.lines = std::string_view(block + start, span.end - start);
  plain.begin = start;
  plain.block = block;
  plain.lineCount = span.lines;
  plain.journal = nullptr;
  if (span.lines == 0) {
    plain.endWords = {};
    plain.places = {};
    plain.endsBefore = {};
    return;
  }
  plain.endWords =
      std::span<const std::uint64_t>(maps.ends.data(), (count + 63) / 64);
  plain.endsBefore = std::span<const std::uint32_t>(maps.endsBefore.data(),
                                                    plain.endWords.size() + 1);
  if (maps.probes == LineProbes{}) {
    plain.places = {};
  } else {
    const std::uint32_t* places = maps.places.data();
    const std::uint32_t* from = std::lower_bound(
        places, places + maps.placeCount, static_cast<std::uint32_t>(start));
    plain.places =
        std::span<const std::uint32_t>(from, places + maps.placeCount + 1);
  }
}

}  // namespace talmero
