#ifndef TALMERO_SERVICES_BLOCKS_BLOCKS_H_
#define TALMERO_SERVICES_BLOCKS_BLOCKS_H_

// The block engine: the bytes a block of a file is held in, its index
// (where its lines end, where a byte stops a stretch of plain lines, where the
// reader's probes begin), made in one pass by the form of the pass the
// processor takes best, the stretches of whole plain lines found from it, and
// the queries those stretches are read with. It knows bytes, line ends and
// probe places, never what a probe means. The workers that read blocks ahead
// are in read_ahead.h.

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

/// Four bytes whose places a stretch of plain lines is searched for, each a
/// letter, found in either case, or a blank. A probe's place is where its
/// first and its last byte stand three bytes apart; the two bytes between
/// are not compared (two compares a byte instead of four, and a reader
/// compares what it looks for at a place anyway). A probe holding a 00h
/// finds nothing.
using LineProbe = std::array<char, 4>;
inline constexpr std::size_t kMaxLineProbes = 4;
using LineProbes = std::array<LineProbe, kMaxLineProbes>;

/// A line of the line limit's length holds this many whole 64-byte words
/// without a line end, and more.
inline constexpr std::size_t kLongLineWords = 500;

/// An allocator whose resize leaves the new elements as the memory holds
/// them: a map sized for the most a block could hold, of which a pass
/// writes only the front, then costs only the pages written, and no pass of
/// its own to clear it.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  explicit UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

/// What one pass over a block of a file open for reading found, bit p % 64
/// of word p / 64 standing for the block's byte p: in `ends`, where a line
/// ends (a CR, or an LF not directly after a CR), and where a byte stops a
/// stretch of plain lines (a 00h, a 1Ah); a word more, all ones, after the
/// words of each map, and two after those of `ends`. The
/// places where one of `probes` begins, ascending, `placeCount` of them, and
/// the block's byte count after them.
struct BlockMaps {
  bool made = false;  // for the bytes now in the block
  LineProbes probes{};
  std::vector<std::uint64_t> ends;
  // Only the words that the summary marks, and the word of ones, are
  // written for the block; the others hold what an earlier block left.
  std::vector<std::uint64_t> stops;
  // Bit w % 64 of word w / 64 set where stops[w] holds a stop; all ones
  // after the block's words.
  std::vector<std::uint64_t> stopSummary;
  // How many line ends stand before each word, and before the end.
  std::vector<std::uint32_t> endsBefore;
  // No line of the block can reach the line limit: no stretch of
  // kLongLineWords words holds no line end.
  bool noLongLine = false;
  // Room for a place at every byte; only the places found are written.
  std::vector<std::uint32_t, UnfilledAllocator<std::uint32_t>> places;
  std::size_t placeCount = 0;
};

/// The longest line ReadLine delivers is one byte shorter than this.
inline constexpr std::size_t kMaxLineLength = 32767;

/// The bytes of a block, which start on a 64-byte boundary: reads into
/// buffers that begin inside a cache line were measurably slower, so where
/// a file's buffers start must not depend on what the heap held before.
inline constexpr std::size_t kBlockAlignment = 64;
struct BlockBytesDelete {
  void operator()(char* bytes) const;
};
using BlockBytes = std::unique_ptr<char[], BlockBytesDelete>;

/// A block's journal stands for no stretch.
inline constexpr std::size_t kNoJournal = ~std::size_t{0};

/// `size` zeroed bytes of a block; nullptr when there is no memory for
/// them.
BlockBytes NewBlockBytes(std::size_t size);

/// A stretch of plain lines with its line ends and probe places, found in the
/// pass over its block, and the queries it is read with. Positions count
/// from the block's start, where the stretch is the bytes [begin, End()). A
/// reader asks the queries; how the block engine keeps the maps behind them
/// is its own.
struct Stretch {
  std::string_view lines;
  std::size_t begin = 0;
  const char* block = nullptr;  // the block's first byte
  // The maps stand for the whole block, bit p % 64 of word p / 64 for the
  // block's byte p. The block's line ends (its CRs, and its LFs not
  // directly after a CR), each of which ends one line in the stretch, and the
  // two words of ones after them. Bits outside the stretch stand for bytes of
  // other lines.
  std::span<const std::uint64_t> endWords;
  // Where a probe begins, ascending, from the first place at or after
  // `begin`, and a place at or after the stretch's end at the end. Only the
  // places inside the stretch are certain to be probe places.
  std::span<const std::uint32_t> places;
  // How many of the block's line ends stand before each word of endWords.
  std::span<const std::uint32_t> endsBefore;
  std::size_t lineCount = 0;  // the line ends of the stretch
  // What the file's job wrote on a read-ahead worker for the stretch of
  // this block that begins at `journalBegin`, at or before this stretch's
  // begin; nullptr when there are none. Whether they serve for this stretch is
  // the job's to say.
  const std::string* journal = nullptr;
  std::size_t journalBegin = 0;

  /// Where the stretch ends: after its last line end.
  std::size_t End() const { return begin + lines.size(); }
  /// The block's first byte, from which positions count.
  const char* Base() const { return block; }
  /// The bytes of the block [start, lineEnd), a line of the stretch without
  /// its line end.
  std::string_view Line(std::size_t start, std::size_t lineEnd) const {
    return std::string_view(Base() + start, lineEnd - start);
  }
  /// The probe places from the stretch's begin on, ascending, the last one at
  /// or past End(): a walk that stops at End() needs no test of its own
  /// for the places' end.
  const std::uint32_t* FirstPlace() const { return places.data(); }
  /// The line end (a CR, or an LF of a line's own) that ends the line of
  /// the stretch holding `at`.
  std::size_t LineEndAt(std::size_t at) const;
  /// The start of the line after the one that the line end at `lineEnd`
  /// ends: past the LF of a CR LF.
  std::size_t LineAfter(std::size_t lineEnd) const;
  /// The start of the line of the stretch that holds `at`, a line start at or
  /// before it being `from`.
  std::size_t LineStartOf(std::size_t from, std::size_t at) const;
  /// How many lines of the stretch end before `to`, a line start in it or its
  /// end.
  std::size_t LinesBefore(std::size_t to) const;
  /// The line ends of the lines after the one that the line end at
  /// `lineEnd` ends, as many as `next` holds; those past the stretch's last
  /// line stand at or after End().
  template <std::size_t kCount>
  void NextLineEnds(std::size_t lineEnd,
                    std::array<std::size_t, kCount>& next) const;
};

/// Work that the read-ahead workers of a file do on each block they read,
/// after its maps: `plain` is the stretch of plain lines at the block's start
/// (its first byte, or its second after an LF), as the file service's
/// PeekStretch would give it there, and `journal` takes what the job makes of
/// it, in place of what an earlier job left there (so that its room is kept,
/// and no job need clear it first). The stretch's first line may be the end of
/// a line that began in the block before, or a line end of such a line may be
/// taken for one: from the first line the reader comes to in the block on, the
/// stretch's lines are the file's. Several blocks are worked on at once, on
/// threads of their own, so the job reads nothing but `plain` and writes
/// nothing but `journal`.
using Job = void (*)(const Stretch& plain, std::string& journal);

/// The first byte at or after `position` of a block with `maps` that stops a
/// stretch (a 00h or a 1Ah), or the block's byte count or more when none does:
/// from the stop map, 64 words at a time where the summary shows none.
/// `position` lies in the block.
std::size_t NextStop(const BlockMaps& maps, std::size_t position);

/// The end of the stretch of plain lines at `position` of a block of `count`
/// bytes with `maps` (after its last line's end: its CR and the LF after it,
/// or its LF), and the stretch's lines; {position, 0} when there is none. See
/// PeekPlainLines.
struct StretchSpan {
  std::size_t end = 0;
  std::size_t lines = 0;
};
StretchSpan FindStretchSpan(const char* block, std::size_t count,
                            const BlockMaps& maps, std::size_t position);

/// Fills `plain` for the stretch [start, span.end) of the block, without a
/// journal.
void DescribeStretch(const char* block, std::size_t count,
                     const BlockMaps& maps, std::size_t start,
                     const StretchSpan& span, Stretch& plain);

/// The queries over a block's line-end map (`ends`, bit p % 64 of word
/// p / 64 for byte p, then words of ones) that stretches of plain lines are
/// read with, written once for the file service and Stretch's queries.
/// Positions count from the block's start.

/// The place of the lowest and of the highest set bit of `bits`, which has
/// one. std::countr_zero and std::countl_zero must also take a zero, and on a
/// processor without the newer bit instructions that is a branch, one that
/// the maps' words make hard to foresee.
inline std::size_t LowestSetBit(std::uint64_t bits) {
  assert(bits != 0);
  return static_cast<std::size_t>(__builtin_ctzll(bits));
}
inline std::size_t HighestSetBit(std::uint64_t bits) {
  assert(bits != 0);
  return static_cast<std::size_t>(63 - __builtin_clzll(bits));
}

/// `ifTrue` when `condition` holds, else `ifFalse`, by a mask in place of a
/// branch: for a choice that goes either way as the bytes fall.
inline std::size_t Choose(bool condition, std::size_t ifTrue,
                          std::size_t ifFalse) {
  const std::size_t mask = std::size_t{0} - static_cast<std::size_t>(condition);
  return ifFalse ^ ((ifTrue ^ ifFalse) & mask);
}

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
/// Each word's bit is found with the top bit set in it, which changes no
/// word that has a bit, and gives the one that has none a place that is
/// not taken.
inline std::size_t LineEndAfter(const std::uint64_t* ends, std::size_t at) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  std::size_t word = at / 64;
  const std::uint64_t here = ends[word] & (~std::uint64_t{0} << (at % 64));
  const std::uint64_t next = ends[word + 1];
  if ((here | next) == 0) {
    word += 2;
    while (ends[word] == 0) ++word;
    return word * 64 + LowestSetBit(ends[word]);
  }
  const std::size_t inHere = LowestSetBit(here | kTop);
  const std::size_t inNext = 64 + LowestSetBit(next | kTop);
  return word * 64 + Choose(here != 0, inHere, inNext);
}

/// The start of the line that holds `at`, a line start at or before it
/// being `from`. The last line end before `at` lies in its word or the one
/// before for most lines, and is taken with no branch between the two, each
/// word's bit found with the lowest bit set in it, as LineEndAfter does with
/// the top one.
inline std::size_t LineStartOf(const char* block, const std::uint64_t* ends,
                               std::size_t from, std::size_t at) {
  std::size_t word = at / 64;
  const std::uint64_t here = ends[word] & ((std::uint64_t{1} << (at % 64)) - 1);
  const std::uint64_t before = word > 0 ? ends[word - 1] : 0;
  std::size_t lastEnd;
  if ((here | before) != 0) {
    const std::size_t inHere = word * 64 + HighestSetBit(here | 1);
    const std::size_t inBefore = word * 64 - 64 + HighestSetBit(before | 1);
    lastEnd = Choose(here != 0, inHere, inBefore);
  } else {
    if (word <= 1) return from;
    --word;  // the word before, which holds no line end either
    std::uint64_t set = 0;
    while (set == 0) {
      if (word == 0 || word * 64 <= from) return from;
      set = ends[--word];
    }
    lastEnd = word * 64 + HighestSetBit(set);
  }
  return Choose(lastEnd < from, from, LineStartAfter(block, lastEnd));
}

/// The line ends of the lines after the one the line end at `lineEnd` ends,
/// as many as `next` holds, taken off the map one set bit at a time; the
/// words of ones end the search. A line end that lies in the word being
/// taken or the next, as most do, is taken with no branch between the two.
template <std::size_t kCount>
inline void NextLineEnds(const std::uint64_t* ends, std::size_t lineEnd,
                         std::array<std::size_t, kCount>& next) {
  std::size_t word = lineEnd / 64;
  std::uint64_t set = ends[word] & (~std::uint64_t{1} << (lineEnd % 64));
  for (std::size_t& end : next) {
    const std::uint64_t following = ends[word + 1];
    if ((set | following) == 0) [[unlikely]] {
      word += 2;
      while ((set = ends[word]) == 0) ++word;
    } else {
      const bool here = set != 0;
      const std::uint64_t mask = std::uint64_t{0} - std::uint64_t{here};
      set = following ^ ((set ^ following) & mask);
      word += !here;
    }
    end = word * 64 + LowestSetBit(set);
    set &= set - 1;
  }
}

inline std::size_t Stretch::LineEndAt(std::size_t at) const {
  return LineEndAfter(endWords.data(), at);
}

inline std::size_t Stretch::LineAfter(std::size_t lineEnd) const {
  return LineStartAfter(Base(), lineEnd);
}

inline std::size_t Stretch::LineStartOf(std::size_t from,
                                        std::size_t at) const {
  return talmero::LineStartOf(Base(), endWords.data(), from, at);
}

inline std::size_t Stretch::LinesBefore(std::size_t to) const {
  return LineEndsBefore(endWords.data(), endsBefore.data(), to) -
         LineEndsBefore(endWords.data(), endsBefore.data(), begin);
}

template <std::size_t kCount>
inline void Stretch::NextLineEnds(std::size_t lineEnd,
                                  std::array<std::size_t, kCount>& next) const {
  talmero::NextLineEnds(endWords.data(), lineEnd, next);
}

/// The forms of the pass over a block. The scalar form, one byte at a time,
/// is built everywhere and is the one the others must agree with.
enum class MapForm : unsigned char {
  kScalar,
  kSse2,
  kAvx2,
  kAvx512,
  kAvx512Vbmi,
  kNeon
};
/// How many forms there are, built here or not.
inline constexpr std::size_t kMapFormCount = 6;

/// The forms this processor can take, the best first; the scalar form last.
std::span<const MapForm> MapForms();

/// The name of a form, as the environment names it and --version shows it:
/// "avx512vbmi", "avx512" (without the byte permutes), "avx2", "sse2",
/// "neon" or "scalar".
std::string_view MapFormName(MapForm form);

/// The environment variable that forces a form by its name.
inline constexpr char kFormVariable[] = "TALMERO_FORM";

/// What a form's name in the environment asks of the pass.
enum class FormRequest : unsigned char {
  kBest,      // none, or an empty one: the best form this processor takes
  kForced,    // a form this processor takes
  kUnknown,   // a name of no form (the names are lower case)
  kNotTaken,  // a form this processor does not take, or not built here
};

/// The form MapBlock takes, and why. A refused request leaves it the best
/// form; `refusal` then says why in one line without its end: the names of
/// the forms for a name of none, or what the form named needs and the forms
/// this processor takes.
struct MapFormChoice {
  MapForm form = MapForm::kScalar;
  FormRequest request = FormRequest::kBest;
  std::string refusal;
};

/// The choice that `asked`, a form's name or "", makes on this processor.
MapFormChoice ChooseMapForm(std::string_view asked);

/// The choice of kFormVariable as the process's environment holds it, read
/// once through the host: the form MapBlock takes from its first call on.
const MapFormChoice& ChosenMapForm();

/// Makes `maps` for the `count` bytes at `bytes` (at least one), which can be
/// read for kBlockSlack bytes past them, in one pass of the chosen form.
void MapBlock(const char* bytes, std::size_t count, const LineProbes& probes,
              BlockMaps& maps);

/// MapBlock in the given form, one of MapForms().
void MapBlockInForm(MapForm form, const char* bytes, std::size_t count,
                    const LineProbes& probes, BlockMaps& maps);

}  // namespace talmero

#endif  // TALMERO_SERVICES_BLOCKS_BLOCKS_H_
