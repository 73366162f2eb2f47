// Runs the built loggen and reads its output with a small model of the
// scanner's rules, written here from those rules and not from the generator.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/system.h"

namespace talmero {
namespace {

// The generator is started through a POSIX shell, with its errors sent to
// /dev/null.
constexpr const char* kThroughTheShell =
    "starts the generator through a POSIX shell";

struct LoggenResult {
  std::string bytes;
  int status = -1;
};

LoggenResult RunLoggen(const std::string& arguments) {
  LoggenResult result;
  std::string command =
      std::string(TALMERO_LOGGEN) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    result.bytes.append(chunk, n);
  int status = ::pclose(pipe);
  result.status = ExitStatusOf(status);
  return result;
}

std::string Upper(std::string_view line) {
  std::string upper(line);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool Contains(std::string_view text, std::string_view keyword) {
  return text.find(keyword) != text.npos;
}

// The identifier of an upper-cased site line, in its two forms.
std::string CutId(std::string_view site) {
  std::size_t from;
  if (Contains(site, "UNLISTED")) {
    from = site.find('(');
    from = site.find('(', from + 1) + 1;
  } else {
    site.remove_prefix(site.find_first_not_of(' '));
    from = site.find('(', 5) + 1;
  }
  return std::string(site.substr(from, site.find(')', from) - from));
}

// "MM-DD-YY" at the start of a line as a day number that orders the days
// of 1993 to 2092 (month lengths do not matter for the order).
int DayOrder(std::string_view line) {
  auto two = [&](std::size_t at) {
    return (line[at] - '0') * 10 + (line[at + 1] - '0');
  };
  int month = two(0), day = two(3), year = two(6);
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  if (line[2] != '-' || line[5] != '-') return -1;
  return ((year < 93 ? year + 100 : year) * 12 + month - 1) * 31 + day - 1;
}

enum Outcome { kComplete, kNoValue, kNotReceived, kNotSent, kOutcomes };

// What the model saw in a log.
struct LogTally {
  std::vector<std::string> lines;  // without their CR LF
  bool onlyCrLf = true;            // no CR or LF but in a CR LF pair
  int linkRuns = 0;
  int linkDones = 0;  // examined as lines of their own
  int outcomes[kOutcomes] = {};
  int unlisted = 0;
  int inValuesWithoutFor = 0;
  std::map<std::string, int> records;  // by identifier
  int firstDay = -1, lastDay = -1;
  bool datesInOrder = true;
  std::vector<int> noisePerSession;
  std::vector<std::string> noise;
};

std::vector<std::string> SplitCrLf(const std::string& bytes, bool& onlyCrLf) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = bytes.find("\r\n", from)) != bytes.npos;
       from = end + 2)
    lines.push_back(bytes.substr(from, end - from));
  onlyCrLf = from == bytes.size();
  for (const std::string& line : lines)
    if (line.find_first_of("\r\n") != line.npos) onlyCrLf = false;
  return lines;
}

void NoteDate(LogTally& tally, std::string_view line) {
  int day = DayOrder(line);
  if (day < 0 || day < tally.lastDay) tally.datesInOrder = false;
  if (tally.firstDay < 0) tally.firstDay = day;
  tally.lastDay = day;
}

// A record from the site line at `at`; returns the index of its last line.
std::size_t ReadRecord(LogTally& tally, std::size_t at) {
  const std::vector<std::string>& lines = tally.lines;
  std::string site = Upper(lines[at]);
  tally.records[CutId(site)]++;
  if (Contains(site, "UNLISTED")) tally.unlisted++;
  if (at + 1 >= lines.size() ||
      std::strtod(lines[at + 1].c_str(), nullptr) <= 0)
    return tally.outcomes[kNoValue]++, at + 1;
  if (at + 2 >= lines.size() || !Contains(Upper(lines[at + 2]), "RECEIVED"))
    return tally.outcomes[kNotReceived]++, at + 2;
  if (at + 3 >= lines.size() || !Contains(Upper(lines[at + 3]), "SENT"))
    return tally.outcomes[kNotSent]++, at + 3;
  tally.outcomes[kComplete]++;
  if (at + 4 < lines.size() && !Contains(Upper(lines[at + 4]), "FOR"))
    tally.inValuesWithoutFor++;
  return at + 4;
}

LogTally ScanLog(const std::string& bytes) {
  LogTally tally;
  tally.lines = SplitCrLf(bytes, tally.onlyCrLf);
  for (std::size_t i = 0; i < tally.lines.size(); ++i) {
    const std::string& line = tally.lines[i];
    std::string upper = Upper(line);
    if (Contains(upper, "SITE") && Contains(upper, "VERIFIED")) {
      i = ReadRecord(tally, i);
    } else if (Contains(upper, "LINK RUN")) {
      tally.linkRuns++;
      tally.noisePerSession.push_back(0);
      NoteDate(tally, line);
    } else if (Contains(upper, "LINK DON")) {
      tally.linkDones++;
      NoteDate(tally, line);
    } else {
      tally.noise.push_back(line);
      if (!tally.noisePerSession.empty()) tally.noisePerSession.back()++;
    }
  }
  return tally;
}

TEST(Loggen, SameSeedSameBytes) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  LoggenResult first = RunLoggen("--bytes 300k --nodes 40 --seed 11");
  LoggenResult again = RunLoggen("--bytes 300k --nodes 40 --seed 11");
  LoggenResult other = RunLoggen("--bytes 300k --nodes 40 --seed 12");
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(first.bytes, again.bytes);
  EXPECT_NE(first.bytes, other.bytes);
}

// LF line ends give the same sessions: the CR LF log with its line ends
// made LF begins the LF log, which runs on to the bytes asked.
TEST(Loggen, LfLineEndsGiveTheSameSessions) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  LoggenResult crLf = RunLoggen("--bytes 300k --nodes 40 --seed 11");
  LoggenResult lf =
      RunLoggen("--bytes 300k --nodes 40 --seed 11 --line-ends lf");
  ASSERT_EQ(0, crLf.status);
  ASSERT_EQ(0, lf.status);
  EXPECT_EQ(
      crLf.bytes,
      RunLoggen("--bytes 300k --nodes 40 --seed 11 --line-ends crlf").bytes);
  EXPECT_EQ(std::string::npos, lf.bytes.find('\r'));
  std::string converted;
  for (char c : crLf.bytes) {
    if (c != '\r') converted += c;
  }
  ASSERT_GT(converted.size(), 250u << 10);
  EXPECT_TRUE(lf.bytes.starts_with(converted));
  EXPECT_GE(lf.bytes.size(), 300u << 10);
}

TEST(Loggen, SizeIsAboutTheBytesAsked) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  struct SizeCase {
    const char* bytes;
    std::size_t least;
  };
  constexpr SizeCase kCases[] = {
      {"0", 0}, {"1", 1}, {"5000", 5000}, {"2M", 2u << 20}};
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.bytes);
    LoggenResult log =
        RunLoggen(std::string("--nodes 5 --seed 1 --bytes ") + c.bytes);
    EXPECT_EQ(0, log.status);
    EXPECT_GE(log.bytes.size(), c.least);
    // Sessions are written whole: the last one runs past the size.
    EXPECT_LT(log.bytes.size(), c.least + 2000);
  }
}

TEST(Loggen, ShapeOfTheLog) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  LoggenResult log =
      RunLoggen("--bytes 4M --nodes 40 --seed 3 --unlisted-share 0.2");
  ASSERT_EQ(0, log.status);
  LogTally tally = ScanLog(log.bytes);
  EXPECT_TRUE(tally.onlyCrLf);

  int records = 0;
  for (int count : tally.outcomes) records += count;
  ASSERT_GT(records, 5000);
  EXPECT_GT(tally.outcomes[kComplete], records * 7 / 10);
  EXPECT_LT(tally.outcomes[kComplete], records * 9 / 10);
  for (int outcome : {kNoValue, kNotReceived, kNotSent})
    EXPECT_GT(tally.outcomes[outcome], records / 50) << "outcome " << outcome;
  EXPECT_GT(tally.inValuesWithoutFor, 0);
  EXPECT_NEAR(0.2, double(tally.unlisted) / records, 0.03);

  // Every node appears, under identifiers of every length from 1 to 8.
  EXPECT_EQ(40u, tally.records.size());
  std::set<std::size_t> lengths;
  for (const auto& [id, count] : tally.records) lengths.insert(id.size());
  EXPECT_EQ((std::set<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8}), lengths);

  // Sessions: each closes, some with the LINK DONE line eaten by a record.
  EXPECT_LT(tally.linkDones, tally.linkRuns);
  EXPECT_GT(tally.linkDones, tally.linkRuns * 9 / 10);
  EXPECT_TRUE(tally.datesInOrder);
  EXPECT_GT(tally.lastDay - tally.firstDay, 30);  // over a month and more
  for (int count : tally.noisePerSession) {
    ASSERT_GE(count, 5);
    ASSERT_LE(count, 10);
  }

  bool lowerCase = false, upperOnly = false;
  for (const std::string& line : tally.noise) {
    ASSERT_GE(line.size(), 20u) << line;
    ASSERT_LE(line.size(), 100u) << line;
    if (Upper(line) == line) upperOnly = true;
    if (line.find_first_of("abcdefghijklmnopqrstuvwxyz") != line.npos)
      lowerCase = true;
  }
  EXPECT_TRUE(lowerCase);
  EXPECT_TRUE(upperOnly);
}

TEST(Loggen, ManyNodesFromTheirIndex) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  LoggenResult log = RunLoggen("--bytes 56M --nodes 100000 --seed 5");
  ASSERT_EQ(0, log.status);
  LogTally tally = ScanLog(log.bytes);
  EXPECT_EQ(100000u, tally.records.size());
  for (const auto& [id, count] : tally.records) {
    ASSERT_GE(id.size(), 1u);
    ASSERT_LE(id.size(), 8u);
  }
}

// Every record with a value carries a huge one; its in-value cancels it or
// is huge too. Without the option the bytes are those of the plain log.
TEST(Loggen, HugeAmountsThatCancel) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  const std::string plain = "--bytes 256k --nodes 10 --seed 4";
  EXPECT_EQ(RunLoggen(plain).bytes, RunLoggen(plain + " --huge-share 0").bytes);
  LoggenResult log = RunLoggen(plain + " --huge-share 1");
  ASSERT_EQ(0, log.status);
  bool onlyCrLf = false;
  const std::vector<std::string> lines = SplitCrLf(log.bytes, onlyCrLf);
  int huge = 0, cancelling = 0;
  for (std::size_t i = 0; i + 4 < lines.size(); ++i) {
    if (lines[i].find("VERIFIED") == std::string::npos) continue;
    const std::string& value = lines[i + 1];
    // A record that failed at its value line ("0", "-1", ...) has none.
    if (value == "0" ||
        value.find_first_not_of("0123456789E") != std::string::npos) {
      continue;
    }
    double amount = std::strtod(value.c_str(), nullptr);
    ASSERT_GE(amount, 1e15) << value;
    ASSERT_LT(amount, 1e31) << value;
    ++huge;
    const std::string& in = lines[i + 4];
    if (in == "  Bytes in for -" + value) ++cancelling;
  }
  EXPECT_GT(huge, 100);
  EXPECT_GT(cancelling, huge / 4);
  EXPECT_LT(cancelling, huge * 3 / 4);
}

// A month's log stays in its month, and over a year the first half of the
// nodes calls every month while the others come and go.
TEST(Loggen, MonthsWithNodesThatComeAndGo) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  const std::set<std::string> kCore = {"ALFA",  "BRAVO", "C",
                                       "DELTA", "ECHO",  "FOX"};
  std::vector<std::set<std::string>> callers;
  for (int month = 1; month <= 12; ++month) {
    char argument[16];
    std::snprintf(argument, sizeof argument, "2026-%02d", month);
    SCOPED_TRACE(argument);
    const LoggenResult log = RunLoggen(
        std::string("--bytes 256k --nodes 12 --seed 7 --month ") + argument);
    ASSERT_EQ(0, log.status);
    EXPECT_EQ(log.bytes, RunLoggen(std::string("--bytes 256k --nodes 12 "
                                               "--seed 7 --month ") +
                                   argument)
                             .bytes);
    const LogTally tally = ScanLog(log.bytes);
    EXPECT_TRUE(tally.datesInOrder);
    // The first and last days of the month, in the order DayOrder gives.
    EXPECT_EQ(((26 + 100) * 12 + month - 1) * 31, tally.firstDay);
    EXPECT_LE(tally.lastDay, ((26 + 100) * 12 + month - 1) * 31 + 30);
    EXPECT_GE(tally.lastDay, ((26 + 100) * 12 + month - 1) * 31 + 26);
    std::set<std::string> ids;
    for (const auto& [id, count] : tally.records) ids.insert(id);
    for (const std::string& id : kCore) EXPECT_TRUE(ids.contains(id)) << id;
    callers.push_back(std::move(ids));
  }
  int changes = 0;
  std::set<std::string> everyone;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    everyone.insert(callers[i].begin(), callers[i].end());
    if (i > 0 && callers[i] != callers[i - 1]) ++changes;
  }
  EXPECT_GE(changes, 6) << "nodes should come and go over the year";
  EXPECT_EQ(12u, everyone.size());
}

TEST(Loggen, RefusesBadArguments) {
  if (!kPosixHost) GTEST_SKIP() << kThroughTheShell;
  for (const char* arguments :
       {"--bytes", "--bytes x", "--bytes 5q", "--bytes -5", "--nodes 0",
        "--nodes 1000001", "--seed", "--unlisted-share 2", "--unlisted-share x",
        "--line-ends cr", "--line-ends", "--huge-share -1", "--huge-share 1.5",
        "--month 2026-13", "--month 2026-1", "--month 1979-12",
        "--month 2080-01", "--month 2026/01", "--frobnicate 1"}) {
    SCOPED_TRACE(arguments);
    LoggenResult log = RunLoggen(arguments);
    EXPECT_EQ(2, log.status);
    EXPECT_EQ("", log.bytes);
  }
}

}  // namespace
}  // namespace talmero
