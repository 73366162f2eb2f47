// loggen: writes a transfer log of the kind the hub's mail software keeps,
// seeded, so the same arguments always give the same bytes.
//
//   loggen --bytes N[k|m|g] --nodes K --seed S [--unlisted-share P]
//          [--line-ends crlf|lf] [--huge-share P] [--month YYYY-MM] > file
//
// The log is a run of sessions. Each session opens with a link-run line
// ("MM-DD-YY HH:MM:SS LINK RUN with 1:103/29 started"), carries five to ten
// lines of the software's chatter, usually one transfer record (a site line
// and the lines that follow it) and closes with a LINK DONE line. Records
// complete or fail at their value, received or sent line; the in-value line
// comes with and without its "for". Lines end in CR LF, or in LF alone with
// --line-ends lf (the same sessions, as many as fit). Dates advance day by
// day, so that a log of any size spans about a year at most.
//
// Nodes are introduced in order, one per record, until all K have appeared;
// later records favour the nodes met first. A size too small for K records
// gives fewer nodes, which is said on stderr.
//
// With --huge-share P, that share of the records carries a huge amount
// (10^15 to 10^30, written with an exponent or in full) as its value, and
// as its in-value either the same amount negated, so the two cancel in the
// grand total, or another huge amount. Without it no random number is
// drawn for this, so the other logs keep their bytes.
//
// With --month YYYY-MM the log is that month's: its sessions run from the
// first day of the month to its last (as many as fit in N bytes), and the
// nodes come and go. The first half of the K nodes calls every month; each
// of the others calls in a month or not as the seed and the month decide,
// so that a node met in one month may be missing in the next and back
// later. The nodes keep their names from month to month, and each month of
// one seed has sessions of its own.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/numbers/uint128.h"

namespace talmero {
namespace {

constexpr std::string_view kUsage =
    "usage: loggen --bytes N[k|m|g] --nodes K --seed S "
    "[--unlisted-share P] [--line-ends crlf|lf] [--huge-share P] "
    "[--month YYYY-MM] > file\n";
constexpr int kMaxNodes = 1000000;
constexpr int kSecondsPerDay = 86400;
// The average session of this generator, with its record, in bytes: used
// only to spread the sessions over the days.
constexpr std::uint64_t kSessionBytes = 560;

struct Options {
  std::uint64_t bytes = 1 << 20;
  int nodes = 40;
  std::uint64_t seed = 1;
  double unlistedShare = 0.1;
  std::string_view lineEnd = "\r\n";
  double hugeShare = 0;
  int year = 0;   // with month: the one month the log covers
  int month = 0;  // 1 to 12; 0 for a log of about a year
};

// splitmix64: cheap, and every seed gives a full-quality stream.
struct Random {
  std::uint64_t state = 0;
};

std::uint64_t NextRandom(Random& random) {
  std::uint64_t z = (random.state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A number in [0, n), by the high half of a 128-bit product.
std::uint64_t RandomBelow(Random& random, std::uint64_t n) {
  return static_cast<std::uint64_t>((UInt128{NextRandom(random)} * n) >> 64);
}

bool RandomChance(Random& random, int perMille) {
  return RandomBelow(random, 1000) < static_cast<std::uint64_t>(perMille);
}

// ---------------------------------------------------------------------------
// Output: one large buffer, written to stdout whole.

constexpr std::size_t kFlushAt = 1 << 20;
constexpr std::size_t kBufferSlack = 4096;  // longer than any one line

struct Output {
  std::unique_ptr<char[]> data{new char[kFlushAt + kBufferSlack]};
  std::size_t used = 0;
  std::uint64_t total = 0;
  bool failed = false;
  std::string_view lineEnd = "\r\n";
};

void FlushOutput(Output& out) {
  std::size_t done = 0;
  while (done < out.used && !out.failed) {
    ssize_t n = ::write(STDOUT_FILENO, out.data.get() + done, out.used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "loggen: write failed: %s\n", std::strerror(errno));
      out.failed = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  out.total += out.used;
  out.used = 0;
}

void Append(Output& out, std::string_view bytes) {
  std::memcpy(out.data.get() + out.used, bytes.data(), bytes.size());
  out.used += bytes.size();
}

void AppendNumber(Output& out, std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char* to = out.data.get() + out.used;
  for (int i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
  out.used += static_cast<std::size_t>(count);
}

void AppendTwoDigits(Output& out, int value) {
  char* to = out.data.get() + out.used;
  to[0] = static_cast<char>('0' + value / 10);
  to[1] = static_cast<char>('0' + value % 10);
  out.used += 2;
}

void EndLine(Output& out) {
  Append(out, out.lineEnd);
  if (out.used >= kFlushAt) FlushOutput(out);
}

// ---------------------------------------------------------------------------
// Nodes: identifiers of 1 to 8 characters and one address each.

// The named nodes come first; between them they have every length from 1
// to 8.
constexpr std::array<std::string_view, 26> kNamedNodes = {
    "ALFA",   "BRAVO",   "C",       "DELTA",  "ECHO",   "FOX",   "GOLF",
    "HOTEL",  "INDIA",   "JULIETT", "KILO",   "LIMA",   "MIKE",  "NOVEMBER",
    "OSCAR",  "PAPA",    "QUEBEC",  "ROMEO",  "SIERRA", "TANGO", "UNIFORM",
    "VICTOR", "WHISKEY", "XR",      "YANKEE", "ZULU"};

// Names past the named ones: a letter, a digit, then letters and digits, so
// they never equal a named one. `rank` numbers the names of one length.
std::string IndexedName(int length, std::uint64_t rank) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(static_cast<std::size_t>(length), ' ');
  name[0] = static_cast<char>('A' + rank % 26);
  rank /= 26;
  name[1] = static_cast<char>('0' + rank % 10);
  rank /= 10;
  for (int i = 2; i < length; ++i) {
    name[static_cast<std::size_t>(i)] = kAlphabet[rank % 36];
    rank /= 36;
  }
  return name;
}

// How many indexed names of `length` characters there are.
std::uint64_t IndexedCapacity(int length) {
  std::uint64_t capacity = 260;
  for (int i = 2; i < length; ++i) capacity *= 36;
  return capacity;
}

std::vector<std::string> MakeNodeNames(int count, std::uint64_t seed) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  Random random{seed ^ 0x6e6f6465ULL};
  std::array<std::uint64_t, 9> used{};  // indexed names given, by length
  for (int i = 0; i < count; ++i) {
    if (i < static_cast<int>(kNamedNodes.size())) {
      names.emplace_back(kNamedNodes[static_cast<std::size_t>(i)]);
      continue;
    }
    int length = 2 + static_cast<int>(RandomBelow(random, 7));
    while (used[static_cast<std::size_t>(length)] >= IndexedCapacity(length))
      ++length;  // 8 characters hold far more than kMaxNodes
    names.push_back(
        IndexedName(length, used[static_cast<std::size_t>(length)]++));
  }
  return names;
}

// "1:103/29": zone, net and node, one distinct address per node index.
void AppendAddress(Output& out, int node) {
  AppendNumber(out, 1 + static_cast<unsigned>(node / 90000));
  Append(out, ":");
  AppendNumber(out, 100 + static_cast<unsigned>(node / 100 % 900));
  Append(out, "/");
  AppendNumber(out, 1 + static_cast<unsigned>(node % 100));
}

// ---------------------------------------------------------------------------
// The calendar and the clock of the log.

struct LogDate {
  int year = 1993;
  int month = 8;
  int day = 1;
};

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30,
                                         31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

void AdvanceDay(LogDate& date) {
  if (++date.day <= DaysInMonth(date.year, date.month)) return;
  date.day = 1;
  if (++date.month <= 12) return;
  date.month = 1;
  ++date.year;
}

// "08-01-93 02:25:09 "
void AppendStamp(Output& out, const LogDate& date, int seconds) {
  AppendTwoDigits(out, date.month);
  Append(out, "-");
  AppendTwoDigits(out, date.day);
  Append(out, "-");
  AppendTwoDigits(out, date.year % 100);
  Append(out, " ");
  AppendTwoDigits(out, seconds / 3600);
  Append(out, ":");
  AppendTwoDigits(out, seconds / 60 % 60);
  Append(out, ":");
  AppendTwoDigits(out, seconds % 60);
  Append(out, " ");
}

// ---------------------------------------------------------------------------
// Chatter: the lines between the keywords, 20 to 100 bytes, in the mixed
// case of the software. None holds "LINK RUN", "LINK DON" or both "SITE"
// and "VERIFIED"; a few hold one of the two site keywords alone.

struct NoiseLine {
  std::string_view text;   // "#" stands for a number
  std::uint64_t maxValue;  // of each of its numbers
};

constexpr std::array<NoiseLine, 22> kNoiseLines = {{
    {"  Connect # baud, ARQ/V42bis", 14400},
    {"  Free disk space # KB", 99999},
    {"  zmodem block # acknowledged", 9999},
    {"  batch upload: # packets queued", 999},
    {"  CRC-32 mode enabled", 0},
    {"  Remote system time differs by # s", 3600},
    {"  Session password ok", 0},
    {"  Carrier lost? no, continuing", 0},
    {"  Sending handshake sequence, attempt #", 5},
    {"  REMOTE REQUESTS FILE LIST, # ENTRIES OFFERED", 9999},
    {"  incoming packet #.pkt unpacked to the inbound area", 99999},
    {"  Remote: \"The Lighthouse Board\", operator Mira Kovacs, Harbour City, "
     "flags CM,XA,V32B",
     0},
    {"  Line statistics: # bytes in, # errors corrected, # retries, "
     "throughput # cps",
     9999},
    {"  note: the queue for this address holds # files waiting for pickup at "
     "the next poll",
     99},
    {"  WARNING: remote clock behind by # minutes, local time not adjusted",
     59},
    {"  tic file #.tic processed, # files forwarded", 999},
    {"  Compressing outbound mail on hold, archive # of #", 9},
    {"  mail packet header verified, # messages", 999},
    {"  Nodelist lookup: site entry # found in segment", 9999},
    {"  dial attempt #, modem answered OK", 9},
    {"  Link quality: # % of blocks clean", 100},
    {"  XMIT WINDOW # BYTES, RECEIVE WINDOW # BYTES", 8192},
}};

// A chatter line, split once at its "#" marks into the pieces between them.
struct NoiseTemplate {
  std::vector<std::string_view> pieces;
  std::uint64_t maxValue = 0;
};

std::vector<NoiseTemplate> SplitNoiseLines() {
  std::vector<NoiseTemplate> templates;
  for (const NoiseLine& noiseLine : kNoiseLines) {
    std::string_view line = noiseLine.text;
    NoiseTemplate t;
    t.maxValue = noiseLine.maxValue;
    std::size_t from = 0;
    for (std::size_t mark; (mark = line.find('#', from)) != line.npos;
         from = mark + 1)
      t.pieces.push_back(line.substr(from, mark - from));
    t.pieces.push_back(line.substr(from));
    templates.push_back(std::move(t));
  }
  return templates;
}

// ---------------------------------------------------------------------------
// Sessions and transfer records.

struct Generator {
  Options options;
  Random random;
  Output out;
  std::vector<std::string> names;
  std::vector<NoiseTemplate> noise = SplitNoiseLines();
  LogDate date;
  int clock = 0;    // seconds into the day of the next session
  int meanGap = 0;  // mean seconds between the starts of two sessions
  int nodesIntroduced = 0;
  std::vector<int> active;  // the nodes that call, by index; all of them
                            // unless the log is one month's
  std::string hugeValue;    // the record's huge value, empty when none
};

// A random amount from 10^15 to 10^30: "4821937E19" or all its digits.
std::string HugeAmount(Random& random) {
  std::string digits = std::to_string(1 + RandomBelow(random, 999999999999ULL));
  const auto exponent = 15 + RandomBelow(random, 16) - (digits.size() - 1);
  if (RandomChance(random, 500)) return digits + "E" + std::to_string(exponent);
  return digits + std::string(exponent, '0');
}

void WriteNoiseLine(Generator& g) {
  const NoiseTemplate& t = g.noise[RandomBelow(g.random, g.noise.size())];
  Append(g.out, t.pieces[0]);
  for (std::size_t i = 1; i < t.pieces.size(); ++i) {
    AppendNumber(g.out, 1 + RandomBelow(g.random, t.maxValue));
    Append(g.out, t.pieces[i]);
  }
  EndLine(g.out);
}

int PickNode(Generator& g) {
  const auto count = static_cast<int>(g.active.size());
  if (g.nodesIntroduced < count) return g.active[g.nodesIntroduced++];
  // The lesser of two draws: the nodes met first call more often.
  auto nodes = static_cast<std::uint64_t>(count);
  return g.active[static_cast<std::size_t>(
      std::min(RandomBelow(g.random, nodes), RandomBelow(g.random, nodes)))];
}

// The nodes that call in the month of `options` (every node for a log of
// no one month): the first half always, each other one as its draw for
// that month falls.
std::vector<int> ActiveNodes(const Options& options) {
  std::vector<int> active;
  const int core = std::max(1, options.nodes / 2);
  for (int node = 0; node < options.nodes; ++node) {
    if (options.month == 0 || node < core) {
      active.push_back(node);
      continue;
    }
    Random draw{options.seed ^ (static_cast<std::uint64_t>(node) << 20) ^
                static_cast<std::uint64_t>(options.year * 12 + options.month)};
    if (RandomChance(draw, 500)) active.push_back(node);
  }
  return active;
}

// "  SITE (TANGO) password VERIFIED", or the unlisted form with the address
// in the first pair of parentheses; now and then in an older, lower case.
void WriteSiteLine(Generator& g, int node, int seconds) {
  AppendStamp(g.out, g.date, seconds);
  bool older = RandomChance(g.random, 30);
  if (RandomBelow(g.random, 1u << 30) <
      static_cast<std::uint64_t>(g.options.unlistedShare * (1u << 30))) {
    Append(g.out, older ? "  Unlisted site (" : "  UNLISTED SITE (");
    AppendAddress(g.out, node);
    Append(g.out, ") (");
  } else {
    Append(g.out, older ? "  Site (" : "  SITE (");
  }
  Append(g.out, g.names[static_cast<std::size_t>(node)]);
  Append(g.out, older ? ") password verified" : ") password VERIFIED");
  EndLine(g.out);
}

// How a record ends. kHungUp fails at the sent line too, but there the
// remote hangs up at once and the session's LINK DONE line stands where the
// sent line should.
enum class Outcome { kComplete, kNoValue, kNotReceived, kNotSent, kHungUp };

Outcome PickOutcome(Random& random) {
  std::uint64_t roll = RandomBelow(random, 1000);
  if (roll < 70) return Outcome::kNoValue;
  if (roll < 130) return Outcome::kNotReceived;
  if (roll < 155) return Outcome::kNotSent;
  if (roll < 180) return Outcome::kHungUp;
  return Outcome::kComplete;
}

void WriteLine(Generator& g, std::string_view line) {
  Append(g.out, line);
  EndLine(g.out);
}

void WriteValueLine(Generator& g) {
  g.hugeValue.clear();
  if (g.options.hugeShare > 0 &&
      RandomBelow(g.random, 1u << 30) <
          static_cast<std::uint64_t>(g.options.hugeShare * (1u << 30))) {
    g.hugeValue = HugeAmount(g.random);
    WriteLine(g, g.hugeValue);
    return;
  }
  AppendNumber(g.out, 1 + RandomBelow(g.random, 120000));
  EndLine(g.out);
}

void WriteFailedValueLine(Generator& g) {
  constexpr std::array<std::string_view, 4> kLines = {
      "0", "0 bytes - session aborted", "-1", "Session aborted by remote"};
  WriteLine(g, kLines[RandomBelow(g.random, kLines.size())]);
}

void WriteCountLine(Generator& g, std::string_view head) {
  Append(g.out, head);
  AppendNumber(g.out, 1 + RandomBelow(g.random, 12));
  Append(g.out, " files");
  EndLine(g.out);
}

// "  Bytes in for 71858"; one in twenty without the "for": "  71858 bytes in".
void WriteInValueLine(Generator& g) {
  if (!g.hugeValue.empty()) {  // "  Bytes in for -4821937E19"
    Append(g.out, "  Bytes in for ");
    if (RandomChance(g.random, 500)) {
      Append(g.out, "-");
      Append(g.out, g.hugeValue);
    } else {
      Append(g.out, HugeAmount(g.random));
    }
    return EndLine(g.out);
  }
  std::uint64_t value = RandomBelow(g.random, 120000);
  if (RandomChance(g.random, 50)) {
    Append(g.out, "  ");
    AppendNumber(g.out, value);
    Append(g.out, " bytes in");
  } else {
    Append(g.out, "  Bytes in for ");
    AppendNumber(g.out, value);
  }
  EndLine(g.out);
}

// "08-01-93 02:29:55 LINK DONE, 2 minutes"
void WriteLinkDone(Generator& g, int seconds, int minutes) {
  AppendStamp(g.out, g.date, seconds);
  Append(g.out, "LINK DONE, ");
  AppendNumber(g.out, static_cast<unsigned>(minutes));
  Append(g.out, " minutes");
  EndLine(g.out);
}

// The further lines of a record; for kHungUp the session's LINK DONE too.
void WriteRecordLines(Generator& g, Outcome outcome, int doneSeconds,
                      int minutes) {
  if (outcome == Outcome::kNoValue) return WriteFailedValueLine(g);
  WriteValueLine(g);
  if (outcome == Outcome::kNotReceived) {
    constexpr std::array<std::string_view, 3> kLines = {
        "  Carrier lost", "  Receive failed: CRC errors",
        "  Timeout waiting for files"};
    return WriteLine(g, kLines[RandomBelow(g.random, kLines.size())]);
  }
  if (outcome == Outcome::kHungUp) {
    WriteLine(g, "  Nothing received, remote hung up");
    return WriteLinkDone(g, doneSeconds, minutes);
  }
  WriteCountLine(g, "  Received ");
  if (outcome == Outcome::kNotSent)
    return WriteLine(g, "  Carrier lost after the first file");
  WriteCountLine(g, "  Sent ");
  WriteInValueLine(g);
}

void WriteSession(Generator& g) {
  int length = 60 + static_cast<int>(RandomBelow(g.random, 540));
  int doneSeconds = std::min(g.clock + length, kSecondsPerDay - 1);
  int minutes = (length + 59) / 60;
  bool withRecord = !RandomChance(g.random, 40);  // else nobody answered
  // A call that nobody answers names no node: it introduces none.
  int node = withRecord
                 ? PickNode(g)
                 : g.active[static_cast<std::size_t>(RandomBelow(
                       g.random, static_cast<std::uint64_t>(g.active.size())))];
  Outcome outcome = PickOutcome(g.random);

  AppendStamp(g.out, g.date, g.clock);
  Append(g.out, "LINK RUN with ");
  AppendAddress(g.out, node);
  Append(g.out, " started");
  EndLine(g.out);

  int noiseLines = 5 + static_cast<int>(RandomBelow(g.random, 6));
  int before = noiseLines;
  if (withRecord && outcome != Outcome::kHungUp)
    before = static_cast<int>(RandomBelow(g.random, noiseLines + 1));
  for (int i = 0; i < before; ++i) WriteNoiseLine(g);
  if (withRecord) {
    WriteSiteLine(g, node, std::min(g.clock + 10, kSecondsPerDay - 1));
    WriteRecordLines(g, outcome, doneSeconds, minutes);
  }
  if (!withRecord || outcome != Outcome::kHungUp) {
    for (int i = before; i < noiseLines; ++i) WriteNoiseLine(g);
    WriteLinkDone(g, doneSeconds, minutes);
  }

  // The hub has several lines, so sessions overlap when the days are busy.
  g.clock += 1 + static_cast<int>(RandomBelow(
                     g.random, 2 * static_cast<std::uint64_t>(g.meanGap)));
  for (; g.clock >= kSecondsPerDay; g.clock -= kSecondsPerDay)
    AdvanceDay(g.date);
}

// ---------------------------------------------------------------------------
// Arguments.

bool ParseUnsigned(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *text == '-') return false;
  std::uint64_t scale = 1;
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      scale = 1ULL << 10;
      ++end;
      break;
    case 'm':
    case 'M':
      scale = 1ULL << 20;
      ++end;
      break;
    case 'g':
    case 'G':
      scale = 1ULL << 30;
      ++end;
      break;
    default:
      return false;
  }
  if (*end != '\0' || parsed > UINT64_MAX / scale) return false;
  value = parsed * scale;
  return true;
}

// A share from 0 to 1 written as a decimal ("0.25"); `share` is unchanged
// when the text is not one.
bool ParseShare(const char* value, double& share) {
  char* end = nullptr;
  const double parsed = std::strtod(value, &end);
  if (end == value || *end != '\0' || !(parsed >= 0 && parsed <= 1)) {
    return false;
  }
  share = parsed;
  return true;
}

// "2026-12": a year from 1980 to 2079 (its two digits in the log's dates)
// and a month; `options` is unchanged when the text is not one.
bool ParseMonth(const char* value, Options& options) {
  const std::string_view text = value;
  if (text.size() != 7 || text[4] != '-') return false;
  int year = 0;
  int month = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    if (i == 4) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    int& part = i < 4 ? year : month;
    part = part * 10 + (text[i] - '0');
  }
  if (year < 1980 || year > 2079 || month < 1 || month > 12) return false;
  options.year = year;
  options.month = month;
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  Options parsed;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    std::uint64_t number = 0;
    if (flag == "--bytes" && ParseUnsigned(value, number)) {
      parsed.bytes = number;
    } else if (flag == "--nodes" && ParseUnsigned(value, number) &&
               number >= 1 && number <= kMaxNodes) {
      parsed.nodes = static_cast<int>(number);
    } else if (flag == "--seed" && ParseUnsigned(value, number)) {
      parsed.seed = number;
    } else if (flag == "--unlisted-share" &&
               ParseShare(value, parsed.unlistedShare)) {
    } else if (flag == "--line-ends" && (value == std::string_view("crlf") ||
                                         value == std::string_view("lf"))) {
      parsed.lineEnd = value == std::string_view("lf") ? "\n" : "\r\n";
    } else if (flag == "--huge-share" && ParseShare(value, parsed.hugeShare)) {
    } else if (flag == "--month" && ParseMonth(value, parsed)) {
    } else {
      return false;
    }
  }
  options = parsed;
  return true;
}

// The first session's date: a day of 1993 to 1995 that the seed picks.
LogDate StartDate(std::uint64_t seed) {
  Random random{seed ^ 0x64617465ULL};
  LogDate date{1993 + static_cast<int>(RandomBelow(random, 3)), 1, 1};
  for (auto days = RandomBelow(random, 365); days > 0; --days) AdvanceDay(date);
  return date;
}

int Run(int argc, char** argv) {
  auto g = std::make_unique<Generator>();
  if (!ParseOptions(argc, argv, g->options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const Options& options = g->options;
  const bool oneMonth = options.month != 0;
  g->random.state = options.seed;
  // Each month of a seed has sessions of its own.
  if (oneMonth) {
    g->random.state ^=
        static_cast<std::uint64_t>(options.year * 12 + options.month) *
        0x9e3779b97f4a7c15ULL;
  }
  g->out.lineEnd = options.lineEnd;
  g->names = MakeNodeNames(options.nodes, options.seed);
  g->active = ActiveNodes(options);
  g->date = oneMonth ? LogDate{options.year, options.month, 1}
                     : StartDate(options.seed);
  // Spread the sessions over about a year (or the month), and at least
  // over a few days.
  const int days = oneMonth ? DaysInMonth(options.year, options.month) : 365;
  std::uint64_t sessions = options.bytes / kSessionBytes + 1;
  std::uint64_t perDay = std::max<std::uint64_t>(8, sessions / days);
  g->meanGap = static_cast<int>(kSecondsPerDay / perDay);
  g->clock = static_cast<int>(RandomBelow(g->random, 3600));

  while (g->out.total + g->out.used < options.bytes && !g->out.failed &&
         (!oneMonth || g->date.month == options.month)) {
    WriteSession(*g);
  }
  FlushOutput(g->out);
  if (g->out.failed) return 1;
  const auto active = static_cast<int>(g->active.size());
  if (g->nodesIntroduced < active)
    std::fprintf(stderr, "loggen: only %d of %d nodes fit in %llu bytes\n",
                 g->nodesIntroduced, active,
                 static_cast<unsigned long long>(options.bytes));
  return 0;
}

}  // namespace
}  // namespace talmero

int main(int argc, char** argv) { return talmero::Run(argc, argv); }
