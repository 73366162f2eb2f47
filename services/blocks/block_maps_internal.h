#ifndef TALMERO_SERVICES_BLOCKS_BLOCK_MAPS_INTERNAL_H_
#define TALMERO_SERVICES_BLOCKS_BLOCK_MAPS_INTERNAL_H_

// What the forms of the block maps share: the masks one pass learns of 64
// bytes, the folded probe bytes, and the loop that turns a form's masks into
// the maps. Each form (block_maps_scalar.cpp, _sse2, _avx2, _avx512, _neon)
// is a file of its own that supplies the masks of a chunk; only this folder
// includes this header.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/blocks/blocks.h"

namespace talmero {

// What one pass learns of 64 bytes at `p`, bit i for p[i]: the CRs, the
// LFs, the bytes that stop a stretch (00h and 1Ah), and where a probe's place
// is, which reads p[64..66] too.
struct ChunkMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t stop = 0;
  std::uint64_t places = 0;
};

// A probe byte as the folded bytes are compared with it: a letter ORed with
// 20h equals a small letter exactly when it is that letter in either case; a
// blank stays a blank, and the only other byte that folds to it, 00h, stops
// a stretch. A 00h of an empty probe matches nothing folded.
inline constexpr char FoldedProbeByte(char c) {
  return c == '\0' ? '\0' : static_cast<char>(c | 0x20);
}

// Gathers into `live`, in their order, the probes that can match: a probe
// that holds a 00h matches nothing. Gives how many there are.
inline std::size_t LiveProbes(const LineProbes& probes, LineProbes& live) {
  std::size_t found = 0;
  for (const LineProbe& probe : probes) {
    bool matches = true;
    for (char c : probe) matches = matches && c != '\0';
    if (matches) live[found++] = probe;
  }
  return found;
}

// What the pass carries from one chunk to the next.
struct MapState {
  std::uint64_t* endWords;
  std::uint64_t* stopWords;
  std::uint32_t* endsBefore;
  std::uint32_t* places;
  std::uint32_t endCount = 0;
  std::size_t placeCount = 0;
  std::uint64_t carry = 0;    // the previous chunk ended with a CR
  std::uint64_t summary = 0;  // the stop summary's word being filled
};

// The maps of the chunk of 64 bytes at byte `i` of the block, of whose
// bytes only those of `valid` belong to it.
template <bool kProbes>
[[gnu::always_inline]] inline void MapChunk(const ChunkMasks& m,
                                            std::uint64_t valid, std::size_t i,
                                            MapState& s) {
  // A CR ends a line, and so does an LF of a line's own ("C\nD"); the LF
  // of a CR LF belongs to the CR's end.
  const std::uint64_t ends = (m.cr | (m.lf & ~(m.cr << 1 | s.carry))) & valid;
  s.endWords[i / 64] = ends;
  s.endsBefore[i / 64] = s.endCount;
  s.endCount += static_cast<std::uint32_t>(std::popcount(ends));
  // A 00h and a 1Ah stop a stretch. Stops are few in a log: the branch is
  // taken seldom, and a word of the stop map is written only where the
  // summary marks it.
  const std::uint64_t stop = m.stop & valid;
  if (stop != 0) [[unlikely]] {
    s.stopWords[i / 64] = stop;
    s.summary |= std::uint64_t{1} << (i / 64 % 64);
  }
  s.carry = m.cr >> 63;
  if constexpr (kProbes) {
    // Two places are written whether or not they exist: most chunks hold
    // none or one, and no branch waits on which. The top bit keeps the
    // count of trailing zeros defined for the places that do not exist.
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    const std::uint64_t placeBits = m.places & valid;
    const std::uint64_t second = placeBits & (placeBits - 1);
    const std::size_t found =
        static_cast<std::size_t>(std::popcount(placeBits));
    const auto offset = static_cast<std::uint32_t>(i);
    std::uint32_t* out = s.places + s.placeCount;
    out[0] =
        offset + static_cast<std::uint32_t>(__builtin_ctzll(placeBits | kTop));
    out[1] =
        offset + static_cast<std::uint32_t>(__builtin_ctzll(second | kTop));
    if (found > 2) [[unlikely]] {
      std::uint64_t rest = second & (second - 1);
      for (std::size_t k = 2; k < found; ++k) {
        out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(rest));
        rest &= rest - 1;
      }
    }
    s.placeCount += found;
  }
}

// Whether no line of a block can reach the line limit: every stretch of
// kLongLineWords of its `words` words holds a line end, which the counts
// of line ends before each word show. A stretch without one holds a whole
// half of it from a multiple of half its length on, so only the halves are
// counted, and the stretches around a half without a line end tried.
inline bool NoLongLine(const std::uint32_t* endsBefore, std::size_t words) {
  constexpr std::size_t kHalf = kLongLineWords / 2;
  static_assert(kHalf * 2 == kLongLineWords);
  for (std::size_t c = 0; c + kHalf <= words; c += kHalf) {
    if (endsBefore[c + kHalf] != endsBefore[c]) continue;
    for (std::size_t w = c < kHalf ? 0 : c - kHalf;
         w <= c && w + kLongLineWords <= words; ++w) {
      if (endsBefore[w + kLongLineWords] == endsBefore[w]) return false;
    }
  }
  return true;
}

// The maps of the `count` bytes at `bytes`. Each chunk's loads reach 67
// bytes past its start; the bits past `count` are cleared. The whole chunks
// are mapped with no test of their length, the last chunk's bytes after.
template <class Chunks, bool kProbes>
[[gnu::always_inline]] inline std::size_t MapBlockWith(
    const char* bytes, std::size_t count,
    const typename Chunks::Constants& constants, BlockMaps& maps) {
  MapState s{maps.ends.data(), maps.stops.data(), maps.endsBefore.data(),
             kProbes ? maps.places.data() : nullptr};
  std::uint64_t* stopSummary = maps.stopSummary.data();
  const std::size_t whole = count / 64 * 64;
  // 64 chunks at a time, the summary's word for them stored after them.
  for (std::size_t group = 0; group < whole; group += 4096) {
    const std::size_t groupEnd = std::min(group + 4096, whole);
    for (std::size_t i = group; i < groupEnd; i += 64) {
      ChunkMasks m;
      Chunks::template Get<kProbes>(bytes + i, constants, m);
      MapChunk<kProbes>(m, ~std::uint64_t{0}, i, s);
    }
    if (groupEnd - group == 4096) {
      stopSummary[group / 4096] = s.summary;
      s.summary = 0;
    }
  }
  if (whole < count) {
    ChunkMasks m;
    Chunks::template Get<kProbes>(bytes + whole, constants, m);
    MapChunk<kProbes>(m, (std::uint64_t{1} << (count - whole)) - 1, whole, s);
  }
  // The summary's last word, with ones after the block's words.
  const std::size_t words = (count + 63) / 64;
  if (words % 64 != 0) {
    stopSummary[words / 64] = s.summary | ~std::uint64_t{0} << (words % 64);
  } else if (whole < count) {
    stopSummary[words / 64 - 1] = s.summary;
  }
  s.endsBefore[words] = s.endCount;
  maps.noLongLine = NoLongLine(s.endsBefore, words);
  return s.placeCount;
}

/// A vector form's pass with only the probes that can match, gathered in
/// order: each probe costs its compares on every byte. `Form<kCount,
/// kProbes>::Map` is the form's pass with its first kCount probes. Inlined
/// into each form's own entry, which is compiled for its processor.
template <template <std::size_t, bool> class Form, bool kProbes>
[[gnu::always_inline]] inline std::size_t MapLiveProbes(
    const char* bytes, std::size_t count, const LineProbes& probes,
    BlockMaps& maps) {
  if constexpr (!kProbes) {
    return Form<0, false>::Map(bytes, count, probes, maps);
  } else {
    LineProbes live{};
    switch (LiveProbes(probes, live)) {
      case 1:
        return Form<1, true>::Map(bytes, count, live, maps);
      case 2:
        return Form<2, true>::Map(bytes, count, live, maps);
      case 3:
        return Form<3, true>::Map(bytes, count, live, maps);
      case 4:
        return Form<4, true>::Map(bytes, count, live, maps);
    }
    return Form<0, true>::Map(bytes, count, live, maps);
  }
}
static_assert(kMaxLineProbes == 4, "MapLiveProbes takes up to four probes");

/// A form's pass: the maps of `count` bytes with or without the probes,
/// returning the count of probe places.
using MapFunction = std::size_t (*)(const char* bytes, std::size_t count,
                                    const LineProbes& probes, BlockMaps& maps);

/// Each form's pass, with the probes or without; nullptr where the form is
/// not built for this processor.
MapFunction ScalarMap(bool withProbes);
MapFunction Sse2Map(bool withProbes);
MapFunction Avx2Map(bool withProbes);
MapFunction Avx512Map(bool withProbes);
MapFunction Avx512VbmiMap(bool withProbes);
MapFunction NeonMap(bool withProbes);

/// A form of the pass: its name, what a processor must have to take it (as
/// a refusal says it), whether this one has it, and its entry.
struct FormRow {
  MapForm form;
  std::string_view name;
  std::string_view needs;
  bool (*processorHasIt)();
  MapFunction (*entry)(bool withProbes);
};

/// Every form, the best first, whether or not this processor takes it.
std::span<const FormRow> FormTable();

}  // namespace talmero

#endif  // TALMERO_SERVICES_BLOCKS_BLOCK_MAPS_INTERNAL_H_
