#ifndef TALMERO_SCAN_FAST_SCAN_H_
#define TALMERO_SCAN_FAST_SCAN_H_

// The fast scan of a stretch of plain lines and the replay of its journal.
// The block engine hands over whole plain lines with their line ends and
// the places where a keyword's probe matched; the fast scan visits only the
// lines of places that hold a keyword, decides each line's kind from one
// table derived from the keyword rule, and reads a site line's record
// straight from the stretch. On a read-ahead worker it writes its effects
// into the stretch's journal, which ApplyJournal replays on the scanning
// thread, in order, into the same sink. Both are templates over the sink,
// so that the tests can trace them; only scan/ and its tests include this
// header.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "scan/journal.h"
#include "scan/keywords.h"
#include "scan/record_reader.h"
#include "scan/scan_internal.h"
#include "scan/sinks.h"
#include "services/blocks/blocks.h"

namespace talmero {

// A probed keyword, compared as one word: letters ORed with 20h, the blanks
// as they stand; with where its probe begins in it and its keyword bit.
struct ProbedWord {
  std::uint64_t folded;
  std::uint64_t fold;
  std::size_t probeAt;
  unsigned bit;
};

// The probed word whose probe ends with each byte, the byte ORed with 20h
// as a probe's bytes are compared: a probe place is where a probe's first
// byte stands and its last three bytes later, so that byte names the one
// word to compare at the place (ProbesEndApart, beside the keywords, keeps
// it one). A byte that ends no probe names a word that nothing matches.
consteval std::array<ProbedWord, 256> MakeWordOfLastByte() {
  std::array<ProbedWord, 256> table{};
  table.fill({0, ~std::uint64_t{0}, 0, 0});
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    const Keyword& keyword = kKeywords[k];
    if (keyword.probeAt == kNotProbed) continue;
    std::array<char, kProbedKeywordSize> folded{};
    std::array<char, kProbedKeywordSize> fold{};
    for (std::size_t i = 0; i < kProbedKeywordSize; ++i) {
      const char c = keyword.text[i];
      fold[i] = c >= 'A' && c <= 'Z' ? 0x20 : 0;
      folded[i] = static_cast<char>(c | fold[i]);
    }
    const auto last = static_cast<unsigned char>(folded[keyword.probeAt + 3]);
    table[last] = {std::bit_cast<std::uint64_t>(folded),
                   std::bit_cast<std::uint64_t>(fold), keyword.probeAt,
                   1u << k};
  }
  return table;
}

inline constexpr auto kWordOfLastByte = MakeWordOfLastByte();

inline std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The keyword bit of the probed keyword that stands at a probe place `at` of
// `lines`, or 0: the one its probe's last byte names, as no other can stand
// there. A probed keyword is made of letters and blanks, so one that matches
// lies wholly in the line of its place. Reads up to 8 bytes past the place,
// which the bytes after a stretch allow. A place before the byte of the stretch
// where the word would begin cannot hold it: the word is read at the place
// then, and its match masked off.
[[gnu::always_inline]] inline unsigned KeywordsAt(const char* lines,
                                                  std::size_t at) {
  const ProbedWord& word =
      kWordOfLastByte[static_cast<unsigned char>(lines[at + 3]) | 0x20];
  const bool early = at < word.probeAt;
  const std::uint64_t bytes = Load8(lines + (early ? at : at - word.probeAt));
  return static_cast<unsigned>(((bytes | word.fold) == word.folded) & !early) *
         word.bit;
}

// The keyword bits of the keywords that are not probed for.
inline constexpr unsigned kUnprobed = UnprobedKeywordBits();
// The fast scan looks for SITE alone of them (HasSite): another keyword
// without a probe needs a look-up of its own there.
static_assert(kUnprobed == KeywordBit("SITE"),
              "the fast scan looks up no unprobed keyword but SITE");

// What the walk asks of a line's keyword bits, looked up: its kind, whether
// it could act with the keywords that are not probed for, and whether SITE
// would change its kind. Each entry is the rule's answer for those bits.
struct KindEntry {
  LineKind kind;
  bool mayAct;
  bool siteMatters;
};
inline constexpr unsigned kSiteBit = KeywordBit("SITE");
inline constexpr auto kKindTable = [] {
  std::array<KindEntry, std::size_t{1} << kKeywords.size()> table{};
  for (unsigned bits = 0; bits < table.size(); ++bits) {
    table[bits] = {KindOf(bits), KindOf(bits | kUnprobed).Any(),
                   KindOf(bits | kSiteBit) != KindOf(bits)};
  }
  return table;
}();

// "08-15-93 00:23:33   SITE (ALFA) password VERIFIED" holds its keyword at
// 20, and "UNLISTED SITE" begins there in the unlisted form.
inline constexpr std::size_t kSiteLineKeywordAt = 20;

/// Whether `line` holds SITE, as if its letters a to z were upper-cased:
/// first looked for where a site line holds it. Out of line: most lines
/// that ask never hold it, and a copy of it inlined into the walk's loop
/// made the whole run about 6% slower on one processor.
bool HasSite(std::string_view line);

// The further lines of a site line's record, straight from its stretch: the
// next of `ends` each time, `position` moved past it and `taken` counted. A
// call of its own for each line cost more than the line; a lambda's
// operator is not always inlined.
struct RecordLineReader {
  const Stretch& lines;
  const std::array<std::size_t, 4>& ends;
  std::size_t& position;
  std::size_t& taken;
  [[gnu::always_inline]] ErrorCode operator()(std::string_view& further) {
    const std::size_t end = ends[taken++];
    further = lines.Line(position, end);
    position = lines.LineAfter(end);
    return ErrorCode::kNone;
  }
};

// Counts and acts on the lines of `lines`, a stretch of plain lines, through
// `effects`, visiting only the lines with a probe place that is a keyword;
// stops before a site line whose record does not lie wholly in the stretch.
// Gives the bytes consumed, which end on a line end of the stretch.
template <ScanSink Effects>
std::size_t ScanStretch(const Stretch& stretch, Effects& effects,
                        std::string& nodeId) {
  // A copy of its own, which no effect can reach: its fields stay in
  // registers across the calls of the sink.
  const Stretch lines = stretch;
  const char* const base = lines.Base();
  const std::size_t stretchEnd = lines.End();
  std::size_t position = lines.begin;  // the next line to look at
  std::size_t furtherLines = 0;        // record lines, not counted
  // The probe places, ending with one at or past the stretch's end.
  const std::uint32_t* places = lines.FirstPlace();
  std::size_t place = *places++;
  while (place < stretchEnd) {
    unsigned found = KeywordsAt(base, place);
    if (found == 0) {
      place = *places++;
      continue;
    }
    // The other keywords of the place's line.
    const std::size_t lineEnd = lines.LineEndAt(place);
    std::size_t next = *places++;
    for (; next < lineEnd; next = *places++) {
      found |= KeywordsAt(base, next);
    }
    // Whether the line could do anything with the keywords that are not
    // probed for; "SITE" is looked for only when it would change the kind.
    if (!kKindTable[found].mayAct) {
      place = next;
      continue;
    }
    const std::size_t start = lines.LineStartOf(position, place);
    const std::string_view line = lines.Line(start, lineEnd);
    if (kKindTable[found].siteMatters && HasSite(line)) found |= kSiteBit;
    const LineKind kind = kKindTable[found].kind;
    if (!kind.Any()) {
      place = next;
      continue;
    }
    const bool site = kind.site;
    // The line ends of a site line's four further lines, which must all lie
    // in the stretch.
    std::array<std::size_t, 4> recordEnds;  // set only for a site line
    if (site) {
      lines.NextLineEnds(lineEnd, recordEnds);
      if (recordEnds[3] >= stretchEnd) {
        position = start;
        break;
      }
    }
    position = lines.LineAfter(lineEnd);
    effects.Line(start);
    // A site line's date counts only when it also opens a link run.
    if (kind.linkRun || !site) {
      const Single key = DateKey(line);
      if (kind.linkRun) effects.LinkRun(key);
      if (!site) {
        effects.LinkLine(key);
        place = next;
        continue;
      }
    }
    // A short identifier of the listed form is cut in place.
    ShortNodeId shortId;
    std::string_view id;
    if (!kind.unlisted && CutShortNodeId(line, shortId)) {
      id = shortId.View();
    } else {
      CutNodeIdOfForm(line, kind.unlisted, nodeId);
      id = nodeId;
    }
    // The record's lines come straight from the stretch; their places are
    // passed over.
    std::size_t taken = 0;
    (void)ReadTransferRecord<GuessedSearch>(
        id, effects, RecordLineReader{lines, recordEnds, position, taken});
    furtherLines += taken;
    effects.RecordLines(position, taken);
    while (next < position) next = *places++;
    place = next;
  }
  if (place >= stretchEnd) position = stretchEnd;
  effects.Count(lines.LinesBefore(position) - furtherLines);
  return position - lines.begin;
}

/// The job of the read-ahead workers: the stretch's lines scanned into its
/// journal, as ApplyJournal replays it.
void JournalJob(const Stretch& lines, std::string& journal);

/// What ApplyJournal gives when the journal cannot serve the stretch.
inline constexpr std::size_t kJournalMiss = ~std::size_t{0};

// Does what the journal says of the lines of `lines`, which begins at a
// line start at or after the start of the stretch it was made for: the effects
// of the lines before it are passed over. Gives the bytes of `lines`
// consumed, or kJournalMiss, having done nothing, when the journal cannot
// say: `lines` begins inside a record of it, after the lines whose places
// it gives or after where its scan stopped, or ends elsewhere than its stretch.
// The places of the lines and records are handed on as far as the journal
// gives them.
template <ScanSink Sink>
std::size_t ApplyJournal(std::string_view journal, const Stretch& lines,
                         Sink& sink) {
  JournalReader reader(journal);
  const auto stretchEnd = reader.Take<JournalPlace>();
  const auto stopped = reader.Take<JournalPlace>();
  const auto placesEnd = reader.Take<JournalSize>();
  const auto laterRecordLines = reader.Take<JournalCount>();
  const std::size_t begin = lines.begin;
  if (stretchEnd != lines.End() || stopped < begin) {
    return kJournalMiss;
  }
  // Up to the first line at or after `begin`, the entries are only read;
  // no record may reach past it.
  bool reached = false;
  bool miss = false;
  while (!reader.Done() && !reached && !miss) {
    // Past the places, the line at or after `begin` cannot be found.
    if (reader.Offset() >= placesEnd) {
      miss = true;
      break;
    }
    WalkJournalEntry(reader, [&](auto entry, auto... values) {
      using Entry = decltype(entry);
      if constexpr (std::is_same_v<Entry, LineEntry>) {
        const JournalPlace starts[] = {values...};
        reached = starts[0] >= begin;
        if (reached) Entry::To(sink, values...);
      } else if constexpr (std::is_same_v<Entry, RecordLinesEntry>) {
        const std::tuple<JournalPlace, JournalCount> record{values...};
        miss = std::get<0>(record) > begin;
      }
    });
  }
  if (miss) return kJournalMiss;
  std::size_t furtherLines = laterRecordLines;
  while (!reader.Done()) {
    WalkJournalEntry(reader, [&](auto entry, auto... values) {
      using Entry = decltype(entry);
      if constexpr (std::is_same_v<Entry, RecordLinesEntry>) {
        const std::tuple<JournalPlace, JournalCount> record{values...};
        furtherLines += std::get<1>(record);
      }
      Entry::To(sink, values...);
    });
  }
  sink.Count(lines.LinesBefore(stopped) - furtherLines);
  return stopped - begin;
}

}  // namespace talmero

#endif  // TALMERO_SCAN_FAST_SCAN_H_
