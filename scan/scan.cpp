#include "scan/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nodes/nodes.h"
#include "run/run_state.h"
#include "scan/journal.h"
#include "scan/scan_internal.h"
#include "services/blocks/blocks.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/text/text.h"

namespace talmero {
namespace {

constexpr int kLogFileNumber = 1;

// How reading one log file ended.
enum class FileOutcome { kDone, kReadError };

// A failed read that is neither the end of the file nor an over-long line:
// the file cannot be read on.
bool IsReadFailure(ErrorCode e) {
  return e != ErrorCode::kNone && e != ErrorCode::kPastEndOfFile &&
         e != kLineTooLong;
}

// One more counted line; a dot after every 25th. Past 2^24 the count stops
// growing and 16777216 / 25 is no whole number, so no dot follows.
void CountLine(RunState& run) {
  ++run.linesCounted;
  (void)Store(Extended(run.linesRead) + 1, run.linesRead);
  const Extended quotient = Extended(run.linesRead) / 25;
  if (IntegerPart(quotient) == quotient) {
    WriteConsole(".", {.endLine = false, .fitCheck = true});
  }
}

// Whether the `count` bytes (1 to 7) at `digits` are all digits, read as
// one word, and `number`, what they say. Reads eight bytes from `digits`.
bool WholeNumberOfWord(const char* digits, std::size_t count, int& number) {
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

constexpr std::uint64_t PackFolded(std::string_view upper, std::size_t word,
                                   bool foldOnly) {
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

constexpr FoldedText MakeFoldedText(std::string_view upper) {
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
constexpr FoldedText kReceivedLine = MakeFoldedText("  RECEIVED");
constexpr FoldedText kSentLine = MakeFoldedText("  SENT");
constexpr std::string_view kForLineStart = "  BYTES IN FOR";
constexpr FoldedText kForLine = MakeFoldedText(kForLineStart);
// The first "FOR" of a line that begins so is the one at its end.
constexpr std::size_t kForInForLine = kForLineStart.find("FOR");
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

// What a scan hands the effects of its lines to: ApplyEffects does them to
// the run's state at once, JournalWriter writes them into a run's journal
// on a read-ahead worker, for ApplyJournal to replay later. A link-run
// line, a link line, a failed or a completed transfer, and counted lines;
// where the line of the next effects begins and where a site record's
// further lines end, which only the journal keeps.
template <class Sink>
concept ScanSink = requires(Sink sink, Single key, std::string_view nodeId,
                            std::size_t place) {
  sink.LinkRun(key);
  sink.LinkLine(key);
  sink.Failure(nodeId);
  sink.Transfer(nodeId, key, key);
  sink.Count(place);
  sink.Line(place);
  sink.RecordLines(place, place);
};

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

ErrorCode ReadLogLine(std::string_view& line) {
  return ReadLineView(kLogFileNumber, line);
}

// Widens the period reported by the DateKey of a link line.
void WidenDateRange(Single key, RunState& run) {
  if (key < run.firstDate || run.firstDate == 0) run.firstDate = key;
  if (key > run.lastDate || run.lastDate == 0) run.lastDate = key;
}

// What the lines of a log do to the run's state. The node updates of the
// last few records are held, and done in order as more records come and
// when the scan that hands them over is done (Finish): nothing reads the
// node table in between. Memory that runs out on the way ends the run with
// the failure report, which does not show the table.
class ApplyEffects {
 public:
  explicit ApplyEffects(RunState& run) : run_(run) {
    held_.grandTotal = &run.grandTotal;
  }
  ~ApplyEffects() {
    assert((held_.count == 0 || std::uncaught_exceptions() > 0) &&
           "held node updates are done before the effects end");
  }
  ApplyEffects(const ApplyEffects&) = delete;
  ApplyEffects& operator=(const ApplyEffects&) = delete;
  // Does the held node updates.
  void Finish() { ApplyHeldUpdates(held_); }
  // A link-run line: the date of the transfers after it.
  void LinkRun(Single key) { run_.currentDate = key; }
  // A link line that is no site line: its date widens the period.
  void LinkLine(Single key) { WidenDateRange(key, run_); }
  void Failure(std::string_view nodeId) { Failure(KeyOfNode(nodeId)); }
  void Failure(NodeKey key) { HoldFailure(held_, key); }
  void Transfer(std::string_view nodeId, Single firstValue, Single inValue) {
    Transfer(KeyOfNode(nodeId), firstValue, inValue);
  }
  void Transfer(NodeKey key, Single firstValue, Single inValue) {
    HoldTransfer(held_, key, firstValue, inValue, run_.currentDate);
  }
  void Count(std::size_t lines);
  // Where the line of the next effects begins, and where the record of a
  // site line ends, with its further lines: only the journal keeps them.
  void Line(std::size_t) {}
  void RecordLines(std::size_t, std::size_t) {}

 private:
  RunState& run_;
  HeldUpdates held_;
};
static_assert(ScanSink<ApplyEffects>);

// Adds `count` counted lines at once, with the dot after each one whose
// count is a multiple of 25. Every count up to 2^24 is exact in a single; at
// 16777216 the count sticks (16777216 + 1 rounds back to it), and as that is
// no multiple of 25 no dot follows. The same counts and dots as CountLine
// `count` times.
void CountLines(RunState& run, std::size_t count) {
  constexpr std::uint64_t kLastCount = std::uint64_t{1} << 24;
  if (count == 0) return;
  run.linesCounted += count;
  const auto before = static_cast<std::uint64_t>(run.linesRead);
  const std::uint64_t after =
      std::min<std::uint64_t>(before + count, kLastCount);
  WriteConsoleDots(static_cast<std::size_t>(after / 25 - before / 25));
  run.linesRead = static_cast<Single>(after);
}

void ApplyEffects::Count(std::size_t lines) { CountLines(run_, lines); }

void CountOneLine(RunState& run) { CountLines(run, 1); }

// What the loop does after one line.
enum class LineOutcome { kGoOn, kDone, kReadError };

// Reads the next line by the exact line rules, counts it with `countLine`
// and acts on its kind, reading the transfer record that a site line opens.
LineOutcome ScanNextLine(RunState& run, std::string& nodeId,
                         void (*countLine)(RunState&)) {
  std::string_view line;
  ErrorCode e = ReadLineView(kLogFileNumber, line);
  // A line too long to be held is consumed and passed over uncounted.
  if (e == kLineTooLong) return LineOutcome::kGoOn;
  if (e != ErrorCode::kNone) return LineOutcome::kReadError;
  countLine(run);
  const LineKind kind = ClassifyLine(line);
  if (!kind.Any()) return LineOutcome::kGoOn;
  const Single key = DateKey(line);
  if (kind.linkRun) run.currentDate = key;
  if (kind.site) {
    CutNodeIdOfForm(line, kind.unlisted, nodeId);
    ApplyEffects effects(run);
    e = ReadTransferRecord<PlainSearch>(nodeId, effects, ReadLogLine);
    effects.Finish();
    if (e == ErrorCode::kPastEndOfFile) return LineOutcome::kDone;
    if (IsReadFailure(e)) return LineOutcome::kReadError;
    return LineOutcome::kGoOn;
  }
  WidenDateRange(key, run);
  return LineOutcome::kGoOn;
}

FileOutcome ToFileOutcome(LineOutcome outcome) {
  return outcome == LineOutcome::kDone ? FileOutcome::kDone
                                       : FileOutcome::kReadError;
}

// Every line through ReadLineView, each counted on its own.
FileOutcome ScanOpenFileLineByLine(RunState& run) {
  std::string nodeId;
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    const LineOutcome outcome = ScanNextLine(run, nodeId, CountLine);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

constexpr LineProbes kKeywordProbes = KeywordProbes();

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
// word to compare at the place. A byte that ends no probe names a word that
// nothing matches.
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
    if (table[last].bit != 0) {
      throw "two probes end with the same byte";  // fails the evaluation
    }
    table[last] = {std::bit_cast<std::uint64_t>(folded),
                   std::bit_cast<std::uint64_t>(fold), keyword.probeAt,
                   1u << k};
  }
  return table;
}

constexpr auto kWordOfLastByte = MakeWordOfLastByte();

std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The keyword bit of the probed keyword that stands at a probe place `at` of
// `lines`, or 0: the one its probe's last byte names, as no other can stand
// there. A probed keyword is made of letters and blanks, so one that matches
// lies wholly in the line of its place. Reads up to 8 bytes past the place,
// which the bytes after a run allow. A place before the byte of the run where
// the word would begin cannot hold it: the word is read at the place then,
// and its match masked off.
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
constexpr unsigned kUnprobed = UnprobedKeywordBits();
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
constexpr unsigned kSiteBit = KeywordBit("SITE");
constexpr auto kKindTable = [] {
  std::array<KindEntry, std::size_t{1} << kKeywords.size()> table{};
  for (unsigned bits = 0; bits < table.size(); ++bits) {
    table[bits] = {KindOf(bits), KindOf(bits | kUnprobed).Any(),
                   KindOf(bits | kSiteBit) != KindOf(bits)};
  }
  return table;
}();

// "08-15-93 00:23:33   SITE (ALFA) password VERIFIED" holds its keyword at
// 20, and "UNLISTED SITE" begins there in the unlisted form.
constexpr std::size_t kSiteLineKeywordAt = 20;
constexpr FoldedText kSite = MakeFoldedText("SITE");
constexpr FoldedText kUnlistedSite = MakeFoldedText("UNLISTED SITE");

bool HasSite(std::string_view line) {
  return FoldedTextAt(line, kSiteLineKeywordAt, kSite) ||
         FoldedTextAt(line, kSiteLineKeywordAt, kUnlistedSite) ||
         FindUpperCased(line, "SITE") != std::string_view::npos;
}

// The further lines of a site line's record, straight from its run: the
// next of `ends` each time, `position` moved past it and `taken` counted. A
// call of its own for each line cost more than the line; a lambda's
// operator is not always inlined.
struct RecordLineReader {
  const PlainRun& lines;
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

// Counts and acts on the lines of `lines`, a run of plain lines, through
// `effects`, visiting only the lines with a probe place that is a keyword;
// stops before a site line whose record does not lie wholly in the run.
// Gives the bytes consumed, which end on a line end of the run.
template <ScanSink Effects>
std::size_t ScanPlainRun(const PlainRun& run, Effects& effects,
                         std::string& nodeId) {
  // A copy of its own, which no effect can reach: its fields stay in
  // registers across the calls of the sink.
  const PlainRun lines = run;
  const char* const base = lines.Base();
  const std::size_t runEnd = lines.End();
  std::size_t position = lines.begin;  // the next line to look at
  std::size_t furtherLines = 0;        // record lines, not counted
  // The probe places, ending with one at or past the run's end.
  const std::uint32_t* places = lines.FirstPlace();
  std::size_t place = *places++;
  while (place < runEnd) {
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
    // in the run.
    std::array<std::size_t, 4> recordEnds;  // set only for a site line
    if (site) {
      lines.NextLineEnds(lineEnd, recordEnds);
      if (recordEnds[3] >= runEnd) {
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
    // The record's lines come straight from the run; their places are
    // passed over.
    std::size_t taken = 0;
    (void)ReadTransferRecord<GuessedSearch>(
        id, effects, RecordLineReader{lines, recordEnds, position, taken});
    furtherLines += taken;
    effects.RecordLines(position, taken);
    while (next < position) next = *places++;
    place = next;
  }
  if (place >= runEnd) position = runEnd;
  effects.Count(lines.LinesBefore(position) - furtherLines);
  return position - lines.begin;
}

static_assert(ScanSink<JournalWriter>);

// The work of the read-ahead workers: the run's lines scanned into its
// journal. The identifier is a local: a thread-local with a destructor would
// have the host register it on each worker, which cannot fail gracefully.
void JournalRun(const PlainRun& lines, std::string& journal) {
  std::string nodeId;
  JournalWriter writer(lines.End(), journal);
  writer.Finish(lines.begin + ScanPlainRun(lines, writer, nodeId));
}

// Does what the journal says of the lines of `lines`, which begins at a
// line start at or after the start of the run it was made for: the effects
// of the lines before it are passed over. Gives the bytes of `lines`
// consumed, or kJournalMiss, having done nothing, when the journal cannot
// say: `lines` begins inside a record of it, after the lines whose places
// it gives or after where its scan stopped, or ends elsewhere than its run.
// The places of the lines and records are handed on as far as the journal
// gives them.
template <ScanSink Sink>
std::size_t ApplyJournal(std::string_view journal, const PlainRun& lines,
                         Sink& sink) {
  JournalReader reader(journal);
  const auto runEnd = reader.Take<JournalPlace>();
  const auto stopped = reader.Take<JournalPlace>();
  const auto placesEnd = reader.Take<JournalPlace>();
  const auto laterRecordLines = reader.Take<JournalPlace>();
  const std::size_t begin = lines.begin;
  if (runEnd != lines.End() || stopped < begin) {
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
        const JournalPlace ends[] = {values...};
        miss = ends[0] > begin;
      }
    });
  }
  if (miss) return kJournalMiss;
  std::size_t furtherLines = laterRecordLines;
  while (!reader.Done()) {
    WalkJournalEntry(reader, [&](auto entry, auto... values) {
      using Entry = decltype(entry);
      if constexpr (std::is_same_v<Entry, RecordLinesEntry>) {
        const JournalPlace counts[] = {values...};
        furtherLines += counts[1];
      }
      Entry::To(sink, values...);
    });
  }
  sink.Count(lines.LinesBefore(stopped) - furtherLines);
  return stopped - begin;
}

// Writes each effect it is handed as a line of `trace`; a node's effect handed
// with a key that its identifier does not give adds a line that says so.
class TraceEffects {
 public:
  explicit TraceEffects(std::string& trace) : trace_(trace) {}
  void Line(std::size_t start) { Put("line", start); }
  void LinkRun(Single key) { Put("link run", key); }
  void LinkLine(Single key) { Put("link line", key); }
  void Failure(std::string_view nodeId) {
    trace_.append("failure ").append(nodeId).append("\n");
  }
  void Failure(NodeKey key) {
    Failure(key.id);
    PutKeyCheck(key);
  }
  void Transfer(std::string_view nodeId, Single firstValue, Single inValue) {
    trace_.append("transfer ").append(nodeId);
    Put("", firstValue);
    Put("", inValue);
  }
  void Transfer(NodeKey key, Single firstValue, Single inValue) {
    Transfer(key.id, firstValue, inValue);
    PutKeyCheck(key);
  }
  void RecordLines(std::size_t end, std::size_t taken) {
    Put("record ends", end);
    Put("record lines", taken);
  }
  void Count(std::size_t lines) { Put("count", lines); }

 private:
  // A key that is not its identifier's shows in the trace.
  void PutKeyCheck(NodeKey key) {
    if (key.hash != KeyOfNode(key.id).hash) trace_.append("wrong key\n");
  }
  template <class Value>
  void Put(std::string_view what, Value value) {
    trace_.append(what).append(" ").append(std::to_string(value)).append("\n");
  }
  std::string& trace_;
};
static_assert(ScanSink<TraceEffects>);

// The runs of plain lines in the block go through ScanPlainRun, or, when a
// read-ahead worker has already scanned them into a journal, through
// ApplyJournal; every line that is not plain, and a site line whose record
// leaves the run, go one by one through ScanNextLine.
FileOutcome ScanOpenFileFast(RunState& run) {
  std::string nodeId;
  if (SetLineProbes(kLogFileNumber, kKeywordProbes) != ErrorCode::kNone ||
      SetRunWork(kLogFileNumber, JournalRun) != ErrorCode::kNone) {
    return FileOutcome::kReadError;
  }
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    PlainRun lines;
    if (PeekPlainRun(kLogFileNumber, lines) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (!lines.lines.empty()) {
      ApplyEffects effects(run);
      std::size_t consumed = lines.notes != nullptr
                                 ? ApplyJournal(*lines.notes, lines, effects)
                                 : kJournalMiss;
      if (consumed == kJournalMiss) {
        consumed = ScanPlainRun(lines, effects, nodeId);
      }
      effects.Finish();
      if (SkipPlainLines(kLogFileNumber, consumed) != ErrorCode::kNone) {
        return FileOutcome::kReadError;
      }
      if (consumed == lines.lines.size()) continue;
    }
    const LineOutcome outcome = ScanNextLine(run, nodeId, CountOneLine);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

// The failures of opening a log that mean it is missing or may not be read:
// the log is reported and the scan goes on. Any other (no memory) ends the
// run.
bool MeansNotFound(ErrorCode e) {
  switch (e) {
    case ErrorCode::kBadFileNumber:
    case ErrorCode::kFileNotFound:
    case ErrorCode::kBadFileName:
    case ErrorCode::kDeviceUnavailable:
    case ErrorCode::kPermissionDenied:
    case ErrorCode::kPathFileAccessError:
    case ErrorCode::kPathNotFound:
      return true;
    default:
      return false;
  }
}

// A log that cannot be opened: said on the console, and kept in the run's
// list of logs as not found.
void ReportNotFound(std::string_view name, RunState& run) {
  LogRecord& log = run.logs.emplace_back();
  log.name = name;
  log.status = LogStatus::kNotFound;
  WriteConsole(name, {.endLine = false, .fitCheck = true});
  WriteConsole(" Not Found...", {.endLine = true, .fitCheck = true});
}

// Scans the open log into the run and closes it; its record gets the file
// it was, its lines and bytes, and how the reading ended.
void ScanOpenLog(FileOutcome (*scanOpenFile)(RunState&), RunState& run,
                 LogRecord& log) {
  const std::uint64_t linesBefore = run.linesCounted;
  // A compressed log is scanned as the bytes it decompresses to.
  const ErrorCode opened = ReadAsDecompressed(kLogFileNumber);
  if (opened == ErrorCode::kOutOfMemory) throw std::bad_alloc();
  const FileOutcome outcome =
      opened == ErrorCode::kNone ? scanOpenFile(run) : FileOutcome::kReadError;
  OpenFileFacts facts;
  if (DescribeFile(kLogFileNumber, facts) == ErrorCode::kNone) {
    log.file = std::move(facts.hostPath);
    log.compressed = facts.compressed;
    log.bytes = facts.bytesRead;
  }
  (void)CloseFile(kLogFileNumber);
  log.lines = run.linesCounted - linesBefore;
  if (outcome == FileOutcome::kReadError) log.status = LogStatus::kReadError;
}

ErrorCode ScanFiles(FileOutcome (*scanOpenFile)(RunState&)) {
  RunState& run = GetRunState();
  run.logs.reserve(run.logFileList.size());
  for (std::string_view logName : run.logFileList) {
    std::vector<LogFile> files;
    if (ErrorCode e = FindLogFiles(logName, files); e != ErrorCode::kNone) {
      if (!MeansNotFound(e)) return e;
      ReportNotFound(logName, run);
      continue;
    }
    for (const LogFile& file : files) {
      const std::string& name = file.name;
      if (ErrorCode e = OpenLogFile(kLogFileNumber, file);
          e != ErrorCode::kNone) {
        if (!MeansNotFound(e)) return e;
        ReportNotFound(name, run);
        continue;
      }
      LogRecord& log = run.logs.emplace_back();
      log.name = name;
      ScanOpenLog(scanOpenFile, run, log);
      if (log.status == LogStatus::kReadError) {
        WriteConsole(name, {.endLine = false, .fitCheck = true});
        WriteConsole(" Read Error...", {.endLine = true, .fitCheck = true});
      }
    }
  }
  return ErrorCode::kNone;
}

}  // namespace

void WriteJournal(const PlainRun& lines, std::string& journal) {
  JournalRun(lines, journal);
}

std::size_t TraceFastScan(const PlainRun& lines, std::string& trace) {
  std::string nodeId;
  TraceEffects effects(trace);
  return ScanPlainRun(lines, effects, nodeId);
}

std::size_t TraceJournal(std::string_view journal, const PlainRun& lines,
                         std::string& trace) {
  TraceEffects effects(trace);
  return ApplyJournal(journal, lines, effects);
}

ErrorCode ScanLogFiles() { return ScanFiles(ScanOpenFileFast); }

ErrorCode ScanLogFilesLineByLine() { return ScanFiles(ScanOpenFileLineByLine); }

}  // namespace talmero
