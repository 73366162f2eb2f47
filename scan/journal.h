#ifndef TALMERO_SCAN_JOURNAL_H_
#define TALMERO_SCAN_JOURNAL_H_

// The journal of a stretch of plain lines: the effects that the fast scan of
// the stretch had, written down in order by a read-ahead worker, to be replayed
// later on the run's state. A node's update is replayed with the key its
// identifier was hashed to on the worker, so that the replay only looks
// the node up. Each entry is a tag byte and its values as they
// lie in memory, a text as its size and its bytes. One table gives each tag
// its values and the sink member that takes them; the writer and the walker
// (used both to pass over entries and to replay them) are derived from it.
// A new effect is one sink member and one row. Only scan/ and its tests
// include this header.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "nodes/nodes.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// A position in a block, which holds fewer than 2^32 bytes.
using JournalPlace = std::uint32_t;
/// A count of a stretch's lines, which are fewer than its bytes.
using JournalCount = std::uint32_t;
/// A size in a journal: of a text in it, of the journal itself, or how far
/// into it an entry lies.
using JournalSize = std::uint32_t;
static_assert(sizeof(JournalPlace) == sizeof(std::uint32_t) &&
                  sizeof(JournalCount) == sizeof(std::uint32_t) &&
                  sizeof(JournalSize) == sizeof(std::uint32_t),
              "the header's values are one array of 32-bit words");

/// The table of tags: each row a tag, its values in the order its sink
/// member takes them, and the call of that member.
struct LineEntry {  // where the line of the next entries begins
  static constexpr char kTag = 'P';
  using ValueTuple = std::tuple<JournalPlace>;
  static void To(auto& sink, JournalPlace start) { sink.Line(start); }
};
struct LinkRunEntry {
  static constexpr char kTag = 'R';
  using ValueTuple = std::tuple<Single>;
  static void To(auto& sink, Single key) { sink.LinkRun(key); }
};
struct LinkLineEntry {
  static constexpr char kTag = 'L';
  using ValueTuple = std::tuple<Single>;
  static void To(auto& sink, Single key) { sink.LinkLine(key); }
};
// A node's identifier comes with its key's hash, found on the worker.
struct FailureEntry {
  static constexpr char kTag = 'F';
  using ValueTuple = std::tuple<std::string_view, std::uint32_t>;
  static void To(auto& sink, std::string_view nodeId, std::uint32_t hash) {
    sink.Failure(NodeKey{nodeId, hash});
  }
};
struct TransferEntry {
  static constexpr char kTag = 'T';
  using ValueTuple =
      std::tuple<std::string_view, std::uint32_t, Single, Single>;
  static void To(auto& sink, std::string_view nodeId, std::uint32_t hash,
                 Single firstValue, Single inValue) {
    sink.Transfer(NodeKey{nodeId, hash}, firstValue, inValue);
  }
};
struct RecordLinesEntry {  // where a site line's record ends, its lines
  static constexpr char kTag = 'E';
  using ValueTuple = std::tuple<JournalPlace, JournalCount>;
  static void To(auto& sink, JournalPlace end, JournalCount taken) {
    sink.RecordLines(end, taken);
  }
};
using JournalEntries =
    std::tuple<LineEntry, LinkRunEntry, LinkLineEntry, FailureEntry,
               TransferEntry, RecordLinesEntry>;

namespace journal_internal {

template <class Value>
std::size_t SizeOf(const Value&) {
  return sizeof(Value);
}
inline std::size_t SizeOf(std::string_view text) {
  return sizeof(JournalSize) + text.size();
}

// Whether `Entry` is a row of `Entries`.
template <class Entry, class Entries>
constexpr bool kInTable = false;
template <class Entry, class... Entries>
constexpr bool kInTable<Entry, std::tuple<Entries...>> =
    (std::is_same_v<Entry, Entries> || ...);

}  // namespace journal_internal

/// How many of a stretch's acting lines the journal gives the places of: where
/// each begins, and where its record ends. A replay can begin only at one of
/// them, or before: the reader meets a block's stretch after the end of the
/// line that the block before left unfinished, and after a record that ran
/// across the block's end, both among its first lines. From the next one on,
/// only the effects are written, and the count of the record lines after them.
inline constexpr std::size_t kPlacedLines = 8;

/// The sink that writes a stretch's effects into its journal, after a header of
/// the journal's size, the stretch's end, where its scan stopped, where the
/// places of its lines end in it, and the record lines of the records after
/// that (written at Finish). The journal string is written through a cursor
/// over whatever it held, and keeps its size from stretch to stretch: the bytes
/// past the journal's own size are left as they are, and the string is not
/// filled again for each stretch.
class JournalWriter {
 public:
  JournalWriter(std::size_t stretchEnd, std::string& journal)
      : journal_(journal), stretchEnd_(stretchEnd) {
    if (journal_.size() < kFirstRoom) journal_.resize(kFirstRoom);
    cursor_ = journal_.data() + kHeaderSize;
    end_ = journal_.data() + journal_.size();
  }
  void Line(std::size_t start) {
    if (placedLines_ == kPlacedLines) {
      placesEnd_ = Used();
      ++placedLines_;
    }
    if (placedLines_ > kPlacedLines) return;
    ++placedLines_;
    Put<LineEntry>(static_cast<JournalPlace>(start));
  }
  void LinkRun(Single key) { Put<LinkRunEntry>(key); }
  void LinkLine(Single key) { Put<LinkLineEntry>(key); }
  void Failure(std::string_view nodeId) {
    Put<FailureEntry>(nodeId, KeyOfNode(nodeId).hash);
  }
  void Transfer(std::string_view nodeId, Single firstValue, Single inValue) {
    Put<TransferEntry>(nodeId, KeyOfNode(nodeId).hash, firstValue, inValue);
  }
  void RecordLines(std::size_t end, std::size_t taken) {
    if (placedLines_ > kPlacedLines) {
      laterRecordLines_ += taken;
      return;
    }
    Put<RecordLinesEntry>(static_cast<JournalPlace>(end),
                          static_cast<JournalCount>(taken));
  }
  // The count of lines is left to the replay.
  void Count(std::size_t) {}
  /// The header: the journal's size, the stretch's end, where its scan stopped,
  /// where the places end, and the record lines after them.
  void Finish(std::size_t stopped) {
    const std::size_t size = Used();
    const std::uint32_t header[kHeaderSize / sizeof(std::uint32_t)] = {
        static_cast<JournalSize>(size), static_cast<JournalPlace>(stretchEnd_),
        static_cast<JournalPlace>(stopped),
        static_cast<JournalSize>(placedLines_ > kPlacedLines ? placesEnd_
                                                             : size),
        static_cast<JournalCount>(laterRecordLines_)};
    std::memcpy(journal_.data(), header, sizeof header);
  }

 private:
  static constexpr std::size_t kHeaderSize =
      2 * sizeof(JournalSize) + 2 * sizeof(JournalPlace) + sizeof(JournalCount);
  static constexpr std::size_t kFirstRoom = 4096;

  std::size_t Used() const {
    return static_cast<std::size_t>(cursor_ - journal_.data());
  }

  template <class Entry, class... Values>
  void Put(Values... values) {
    static_assert(journal_internal::kInTable<Entry, JournalEntries>);
    static_assert(
        std::is_same_v<typename Entry::ValueTuple, std::tuple<Values...>>);
    Room(1 + (journal_internal::SizeOf(values) + ...));
    *cursor_++ = Entry::kTag;
    (PutValue(values), ...);
  }
  // At least `size` bytes free at the cursor. The test is made at each
  // entry, in line; the journal seldom grows.
  [[gnu::always_inline]] void Room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) >= size) return;
    Grow(size);
  }
  [[gnu::noinline]] void Grow(std::size_t size) {
    const auto used = static_cast<std::size_t>(cursor_ - journal_.data());
    journal_.resize(std::max(2 * journal_.size(), used + size));
    cursor_ = journal_.data() + used;
    end_ = journal_.data() + journal_.size();
  }
  template <class Value>
  void PutValue(Value value) {
    std::memcpy(cursor_, &value, sizeof value);
    cursor_ += sizeof value;
  }
  // A node's identifier is most often a few bytes, copied without a call.
  void PutValue(std::string_view text) {
    PutValue(static_cast<JournalSize>(text.size()));
    if (text.size() <= HeldUpdate::kIdBytes) {
      CopyShortId(text, cursor_);
    } else {
      std::memcpy(cursor_, text.data(), text.size());
    }
    cursor_ += text.size();
  }

  std::string& journal_;
  std::size_t stretchEnd_;
  char* cursor_;
  char* end_;
  std::size_t placedLines_ = 0;  // past kPlacedLines once the places end
  std::size_t placesEnd_ = 0;
  std::size_t laterRecordLines_ = 0;
};

/// Reads a journal's values in order, after the journal's size: the stretch's
/// end, where its scan stopped, where the places end and the record lines
/// after them first. `journal` is what JournalWriter finished, and may be
/// followed by bytes of no journal.
class JournalReader {
 public:
  explicit JournalReader(std::string_view journal)
      : begin_(journal.data()),
        at_(journal.data() + sizeof(JournalSize)),
        end_(journal.data()) {
    JournalSize size;
    std::memcpy(&size, journal.data(), sizeof size);
    end_ += size;
  }
  bool Done() const { return at_ == end_; }
  /// How far into the journal the next entry lies.
  std::size_t Offset() const { return static_cast<std::size_t>(at_ - begin_); }
  char Tag() { return *at_++; }
  template <class Value>
  Value Take() {
    if constexpr (std::is_same_v<Value, std::string_view>) {
      const auto size = Take<JournalSize>();
      const std::string_view text(at_, size);
      at_ += size;
      return text;
    } else {
      Value value;
      std::memcpy(&value, at_, sizeof value);
      at_ += sizeof value;
      return value;
    }
  }

 private:
  const char* begin_;
  const char* at_;
  const char* end_;
};

namespace journal_internal {

template <class Entry, class Visit, class... Values>
void Deliver(JournalReader& reader, Visit& visit, std::tuple<Values...>*) {
  // A braced list takes the values in order.
  std::tuple<Values...> values{reader.Take<Values>()...};
  std::apply([&](auto... v) { visit(Entry{}, v...); }, values);
}

template <class Visit, class... Entries>
void Step(JournalReader& reader, Visit& visit, std::tuple<Entries...>*) {
  const char tag = reader.Tag();
  (void)((tag == Entries::kTag &&
          (Deliver<Entries>(
               reader, visit,
               static_cast<typename Entries::ValueTuple*>(nullptr)),
           true)) ||
         ...);
}

template <class... Entries>
consteval bool TagsDiffer(std::tuple<Entries...>*) {
  const char tags[] = {Entries::kTag...};
  for (std::size_t i = 0; i < sizeof tags; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (tags[i] == tags[j]) return false;
    }
  }
  return true;
}
static_assert(TagsDiffer(static_cast<JournalEntries*>(nullptr)),
              "each row of the journal's table has a tag of its own");

}  // namespace journal_internal

/// The walker: reads the next entry of `reader` and calls `visit(entry,
/// values...)`, `entry` an object of its row, the values as the row's sink
/// member takes them. `reader` is not Done. Passing over entries and
/// replaying them both go through here.
template <class Visit>
void WalkJournalEntry(JournalReader& reader, Visit&& visit) {
  journal_internal::Step(reader, visit, static_cast<JournalEntries*>(nullptr));
}

/// Hands the next entry of `reader` to the member of `sink` that its tag
/// names: a node's effect to the member that takes a NodeKey. `reader` is
/// not Done.
template <class Sink>
void ReplayJournalEntry(JournalReader& reader, Sink& sink) {
  WalkJournalEntry(reader, [&sink](auto entry, auto... values) {
    decltype(entry)::To(sink, values...);
  });
}

}  // namespace talmero

#endif  // TALMERO_SCAN_JOURNAL_H_
