#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/nodes.h"
#include "run/run_state.h"
#include "scan/scan_internal.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/files/files_test_fixture.h"
#include "services/files/files_testing.h"
#include "services/host/host_seam.h"
#include "tests/support/posix_seam.h"
#include "tests/support/trace_effects.h"

namespace talmero {
namespace {

using namespace std::literals;

TEST(ClassifyLine, KeywordsAnywhereInEitherCase) {
  struct Case {
    std::string_view line;
    bool linkRun, linkDone, site, unlisted;
  } cases[] = {
      {"08-15-93 12:00 LINK RUN started", true, false, false, false},
      {"08-15-93 12:00 link run started", true, false, false, false},
      {"08-15-93 12:30 Link Done", false, true, false, false},
      {"08-15-93 LINK DONkey", false, true, false,
       false},  // inside a longer word
      {"  SITE (HUB9) VERIFIED", false, false, true, false},
      {"  site (hub9) unVERIFIED", false, false, true, false},
      {"  SITE (HUB9)", false, false, false,
       false},  // SITE alone opens nothing
      {"  VERIFIED only", false, false, false, false},
      {"WEBSITES ARE NOT VERIFIED", false, false, true, false},
      {"LINK RUN SITE VERIFIED", true, false, true, false},
      {"LINKRUN", false, false, false, false},
      {"LINK  RUN", false, false, false, false},
      {"VERIFIEVERIFIED SITSITE", false, false, true,
       false},  // overlapping starts
      {"", false, false, false, false},
      {"I", false, false, false, false},
      {"\xC9LINK RUN", true, false, false,
       false},  // bytes from 80h up stay apart
      {"  UNLISTED SITE (1:2/3) (HUB9) VERIFIED", false, false, true, true},
      {"  unlisted site VERIFIED", false, false, true, true},
      {"UNLISTED", false, false, false, true},  // marks a form, does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const LineKind kind = ClassifyLine(c.line);
    EXPECT_EQ(c.linkRun, kind.linkRun);
    EXPECT_EQ(c.linkDone, kind.linkDone);
    EXPECT_EQ(c.site, kind.site);
    EXPECT_EQ(c.unlisted, kind.unlisted);
  }
}

// Each word form's searches give `expected` for `keyword` in `line`, where
// they take it: the general one from two bytes on, the one of four letters
// for a keyword of four letters; the portable form is held to the same
// answers as the SIMD one the processor takes.
void ExpectEveryWordForm(std::size_t expected, std::string_view line,
                         std::string_view keyword) {
  if (keyword.size() < 2 || line.size() < keyword.size()) return;
  const bool fourLetters =
      keyword.size() == 4 &&
      std::all_of(keyword.begin(), keyword.end(),
                  [](char c) { return c >= 'A' && c <= 'Z'; });
  for (const LineWordForm& form : LineWordForms()) {
    SCOPED_TRACE("form " + std::to_string(static_cast<int>(form.form)));
    EXPECT_EQ(expected, form.findKeyword(line, keyword))
        << line << " / " << keyword;
    if (fourLetters) {
      EXPECT_EQ(expected, form.findLetters4(line, keyword))
          << line << " / " << keyword;
    }
  }
}

// The helpers take a form that the block engine takes too, or the portable
// one, and the portable one is always there to be held to.
TEST(LineWordForms, TheChosenFormIsTheBlockEnginesAndThePortableIsLast) {
  const std::span<const LineWordForm> forms = LineWordForms();
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(MapForm::kScalar, forms.back().form);
  const std::span<const MapForm> mapForms = MapForms();
  EXPECT_NE(mapForms.end(),
            std::find(mapForms.begin(), mapForms.end(), forms.front().form));
}

TEST(FindUpperCased, FoldsOnlyAToZ) {
  EXPECT_EQ(4u, FindUpperCased("abc for 12", "FOR"));
  EXPECT_EQ(0u, FindUpperCased("Received", "RECEIVED"));
  EXPECT_EQ(std::string_view::npos, FindUpperCased("F\xCFR", "FOR"));
  EXPECT_EQ(std::string_view::npos, FindUpperCased("FO", "FOR"));
  EXPECT_EQ(2u, FindUpperCased("fofor", "FOR"));
  // Every length and place around the 16-start and 13-start windows,
  // against a search of the upper-cased line; bytes that differ from a
  // letter only in the top bit ("\xC9" for I, "\xD3" for S) take none.
  const std::string text =
      "xFOfoR For.for FOOR 12 sent Sent SENT forFOR s\xC9te \xD3ITE SITsite "
      "sItE.SITE__site";
  for (std::size_t size = 0; size <= text.size(); ++size) {
    for (std::string_view keyword :
         {"FOR"sv, "SENT"sv, "SITE"sv, "R"sv, "F"sv, ""sv}) {
      const std::string line = text.substr(0, size);
      std::string upper = line;
      for (char& c : upper) c = c >= 'a' && c <= 'z' ? c - 0x20 : c;
      EXPECT_EQ(upper.find(keyword), FindUpperCased(line, keyword))
          << line << " / " << keyword;
      ExpectEveryWordForm(upper.find(keyword), line, keyword);
    }
  }
  // A keyword alone at every place of a long line, none near its end.
  for (std::size_t at = 0; at + 4 <= 60; ++at) {
    std::string line(64, '.');
    line.replace(at, 4, "sIte");
    EXPECT_EQ(at, FindUpperCased(line, "SITE")) << line;
    ExpectEveryWordForm(at, line, "SITE");
  }
  // A keyword that the line's end cuts is not found, though the bytes after
  // the line complete it.
  for (std::size_t size = 3; size <= 40; ++size) {
    const std::string bytes = std::string(size - 3, '.') + "SITE";
    const std::string_view line = std::string_view(bytes).substr(0, size);
    EXPECT_EQ(std::string_view::npos, FindUpperCased(line, "SITE")) << size;
    ExpectEveryWordForm(std::string_view::npos, line, "SITE");
  }
}

TEST(DateKey, FromMonthDayYear) {
  struct Case {
    std::string_view line;
    Single key;
  } cases[] = {
      {"08-15-93 12:00 LINK RUN", 930815},
      {"08-15-05 LINK RUN", 50815},  // years 01-09: five digits
      {"08-15-00 LINK RUN", 815},    // year 00, months 01-09: three digits
      {"12-15-00 LINK RUN", 1215},
      {"LINK RUN at noon", 0},  // no date at the start
      {"08-15", 815},           // characters beyond the end give nothing
      {"", 0},
      {"08-15-9", 90815},
      {"1.-%5-93", 0},    // "931.%5": a type mark that fails gives 0
      {"1%-15-93", 931},  // "931%15": a whole number takes the "%" mark
      // Bytes next to the digits, which the date's word must not take
      // for digits: the key is the general reading's.
      {"08\37719\37793", 930819},  // FFh as the separators: a carry
      {"0:-15-93", 930},           // "930:15"
      {"08-1/-93", 93081},         // "93081/"
      {"08-15-9\xB9", 9},          // "9\xB90815"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.key, DateKey(c.line));
  }
}

TEST(CutNodeId, BothFormsAndTheirOddShapes) {
  struct Case {
    std::string_view line;
    std::string_view nodeId;
  } cases[] = {
      {"  SITE (hub9) VERIFIED", "HUB9"},
      {"SITE (HUB9) VERIFIED", "HUB9"},
      // A "(" among the first five characters after the blanks is dropped
      // with them, and the next one is used.
      {"S(TE (A) (B) VERIFIED", "A"},
      {"(ITE(X) (Y)", "Y"},
      // No "(" after the first five: from the sixth character to ")".
      {"  SITE NODE7) VERIFIED", "NODE7"},
      {"  SITE  NODE7) VERIFIED", " NODE7"},
      {"SITE () VERIFIED", ""},
      {"SITE ( a b ) VERIFIED", " A B "},
      // No ")" at all: the rest of the line.
      {"SITE (HUB9 VERIFIED", "HUB9 VERIFIED"},
      {"SITE", ""},
      {"UNLISTED SITE (1:234/5) (boss) VERIFIED", "BOSS"},
      {"unlisted site (1:234/5) VERIFIED", "1:234/5"},     // one pair only
      {"UNLISTED SITE 77) VERIFIED", "UNLISTED SITE 77"},  // no "(" at all
      {"UNLISTED SITE (A) (B VERIFIED", "B VERIFIED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string nodeId = "unchanged";
    CutNodeId(c.line, nodeId);
    EXPECT_EQ(c.nodeId, nodeId);
  }
}

// The identifier is upper-cased in words that may overlap: every byte
// value at every place of identifiers of each size up to 20 bytes, among
// letters of both cases, comes out as the byte-by-byte upper-casing gives.
// Fails when a word leaves out a byte (the middle one below four, the
// overlap) or when the fold reaches a byte with the top bit set or a
// neighbour.
TEST(CutNodeId, UpperCasesEveryByteAtEveryPlace) {
  const auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
  };
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        if (byte == '(' || byte == ')') continue;
        std::string id;
        for (std::size_t i = 0; i < size; ++i) {
          id += i == at ? byte : "aZzA`{@["[i % 8];
        }
        std::string expected;
        for (const char c : id) expected += upper(c);
        const std::string line = "08-15-93 00:23:33   SITE (" + id + ") x";
        std::string nodeId = "an identifier longer than the one cut";
        CutNodeId(line, nodeId);
        ASSERT_EQ(expected, nodeId)
            << "size " << size << " at " << at << " byte " << value;
      }
    }
  }
}

// The in-place cut of a block's line agrees with the cut of the listed form
// wherever it cuts: every place of the "(" and the ")" (or none) in lines of
// every length, after blanks or none, with a second "(" and ")" or without,
// bytes after the line that would pass for them, and bytes that differ
// from them in the top bit only. Fails when a mask lets
// in a byte past the line or a window's end, or drops one of its own, or
// when the cut takes another than the first of a pair. It must also cut the
// common shapes itself, so that the agreement says something.
TEST(CutNodeId, InPlaceCutAgreesWhereverItCuts) {
  constexpr std::size_t kMaxLine = 56;
  std::size_t cut = 0;
  const BlockBytes block = NewBlockBytes(kMaxLine + 64 + kBlockSlack);
  for (std::size_t blanks : {0, 3}) {
    for (std::size_t open = 0; open < 40; ++open) {
      for (std::size_t close = open + 1; close <= open + 22; ++close) {
        for (bool second : {false, true}) {
          for (std::size_t size = 1; size <= kMaxLine; ++size) {
            std::string line(size, 'x');
            for (std::size_t i = 0; i < size; ++i)
              line[i] = "aZ9\xA8m \xA9"[i % 7];
            for (std::size_t i = 0; i < blanks && i < size; ++i) line[i] = ' ';
            auto put = [&](std::size_t at, char c) {
              if (at < size) line[at] = c;
            };
            put(blanks + open, '(');
            // close == open + 22 stands for "no closing parenthesis".
            if (close < open + 22) put(blanks + close, ')');
            if (second) {
              put(blanks + open + 1 + (close - open) / 2, '(');
              put(blanks + close + 1, ')');
            }
            // The block's bytes after the line: parentheses and letters.
            std::copy(line.begin(), line.end(), block.get());
            for (std::size_t i = 0; i < 64; ++i) {
              block[size + i] = "()q(\xA9\xA8"[i % 6];
            }
            const std::string_view inBlock(block.get(), size);
            std::string expected;
            CutNodeIdOfForm(line, false, expected);
            // Every form cuts the same lines, and the chosen one is used.
            ShortNodeId id;
            const bool chosenCut = CutShortNodeId(inBlock, id);
            for (const LineWordForm& form : LineWordForms()) {
              ShortNodeId formId;
              const bool formCut = form.cutShortNodeId(inBlock, formId);
              ASSERT_EQ(chosenCut, formCut)
                  << "form " << static_cast<int>(form.form) << " line \""
                  << line << "\"";
              if (!formCut) continue;
              ++cut;
              ASSERT_EQ(expected, formId.View())
                  << "form " << static_cast<int>(form.form) << " line \""
                  << line << "\" open " << open << " close " << close
                  << " second " << second;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(cut, 10000u * LineWordForms().size());
  for (std::string_view common : {
           "08-15-93 00:23:33   SITE (ALFA) password VERIFIED",
           "08-15-93 00:23:33   site (juliett) password verified",
           "08-15-93 00:23:33   SITE (123456789012345) password VERIFIED",
           "08-15-93 00:23:33   SITE () password VERIFIED",
       }) {
    SCOPED_TRACE(common);
    std::copy(common.begin(), common.end(), block.get());
    ShortNodeId id;
    ASSERT_TRUE(
        CutShortNodeId(std::string_view(block.get(), common.size()), id));
    std::string expected;
    CutNodeIdOfForm(common, false, expected);
    EXPECT_EQ(expected, id.View());
  }
}

// The journal's contract: from every line start of a stretch, replaying the
// journal written for the stretch's first line either cannot serve, having
// handed on nothing, or hands on exactly the effects the fast scan from
// that line does, with the same count of lines, and consumes as much. The
// journal gives the places of the lines and records only for the stretch's
// first acting lines, so only those are compared where it gives them.
TEST(Journal, ReplayFromEveryLineIsTheFastScanOrNothing) {
  constexpr std::string_view kLines[] = {
      "  Free disk space 6098 KB",
      "08-01-93 02:25:09 LINK RUN with 1:103/29 started",
      "08-01-93 02:25:00   SITE (TANGO) password VERIFIED",
      "67340",
      "  Remote hung up",  // a failed transfer
      "08-01-93 02:29:55 LINK DONE, 2 minutes",
      "08-02-93 02:41:58 link run with 1:101/18 started",
      "08-02-93 02:41:12   UNLISTED SITE (1:2/3) (INDIA) VERIFIED",
      "59008",
      "  Received 5 files",
      "  Sent 4 files",
      "  Bytes in for 71858",
      "  mail packet header verified, 12 messages",
      "08-02-93 02:43:24 LINK DONE, 3 minutes",
      "08-03-93 03:16:51   SITE (OSCAR) password VERIFIED",
      "59008",
      "  Received 5 files",
      "  Sent 4 files",
      "  Bytes in 77",
      // The eighth acting line, the last whose place and record's end the
      // journal gives.
      "08-03-93 03:20:00   SITE (KILO) password VERIFIED",
      "4711",
      "  Received 2 files",
      "  Sent 1 files",
      "  Bytes in for 400",
      "08-03-93 03:21:00 LINK RUN with 1:101/19 started",
      "  Free disk space 6001 KB",
      "08-03-93 03:22:00 LINK DONE, 1 minutes",
      "08-03-93 03:23:00   SITE (LIMA) password VERIFIED",
      "4712",
      "  Received 3 files",
      "  Sent 2 files",
      "  Bytes in for 500",
      "08-03-93 03:24:00 LINK DONE, 2 minutes",
      "08-03-93 03:26:35   SITE (BRAVO) password VERIFIED",  // record cut
      "12428",
      "  Received 1 file",
  };
  std::string text;
  for (std::string_view line : kLines) text.append(line).append("\r\n");
  const BlockBytes block = NewBlockBytes(text.size() + kBlockSlack);
  std::copy(text.begin(), text.end(), block.get());
  BlockMaps maps;
  MapBlock(block.get(), text.size(), KeywordProbes(), maps);
  auto stretchAt = [&](std::size_t start) {
    Stretch plain;
    DescribeStretch(block.get(), text.size(), maps, start,
                    FindStretchSpan(block.get(), text.size(), maps, start),
                    plain);
    return plain;
  };
  // Written over what the string held before, as a worker writes it over
  // an earlier block's journal: bytes past its end that would read as
  // transfers must not be replayed.
  std::string journal(20000, 'T');
  JournalJob(stretchAt(0), journal);
  // A trace's lines one by one, and whether one is a place of a line or of
  // a record.
  auto traceLines = [](const std::string& trace) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < trace.size();) {
      const std::size_t end = trace.find('\n', at) + 1;
      lines.push_back(trace.substr(at, end - at));
      at = end;
    }
    return lines;
  };
  auto isPlace = [](const std::string& line) {
    return line.starts_with("line ") || line.starts_with("record ");
  };
  auto effectsOf = [&](const std::string& trace) {
    std::string effects;
    for (const std::string& line : traceLines(trace)) {
      if (!isPlace(line)) effects += line;
    }
    return effects;
  };
  // The places of the first `count` acting lines of a trace, with those of
  // their records.
  auto placesOf = [&](const std::string& trace, std::size_t count) {
    std::string places;
    std::size_t seen = 0;
    for (const std::string& line : traceLines(trace)) {
      if (line.starts_with("line ") && seen++ == count) break;
      if (isPlace(line)) places += line;
    }
    return places;
  };
  int served = 0;
  int missed = 0;
  for (std::size_t start = 0; start < text.size();
       start = text.find('\n', start) + 1) {
    SCOPED_TRACE(start);
    const Stretch plain = stretchAt(start);
    std::string direct;
    std::string replayed;
    const std::size_t consumed = TraceFastScan(plain, direct);
    const std::size_t replayedConsumed = TraceJournal(journal, plain, replayed);
    if (replayedConsumed == kJournalMiss) {
      EXPECT_EQ("", replayed);
      ++missed;
    } else {
      EXPECT_EQ(consumed, replayedConsumed);
      EXPECT_EQ(effectsOf(direct), effectsOf(replayed));
      // The places it gives are the fast scan's first ones.
      std::size_t given = 0;
      for (const std::string& line : traceLines(replayed)) {
        given += line.starts_with("line ");
      }
      EXPECT_EQ(placesOf(direct, given), placesOf(replayed, given));
      ++served;
    }
  }
  // Inside a record, after the eighth acting line and after the cut record
  // the journal cannot serve.
  EXPECT_EQ(10, served);
  EXPECT_EQ(26, missed);
}

// A journal copies each node's identifier, short ones without a call: every
// length, in both forms, comes back from the replay as the scan cut it.
TEST(Journal, IdentifiersOfEveryLengthReplayAsScanned) {
  std::string text;
  for (std::size_t size = 0; size <= 24; ++size) {
    std::string id;
    for (std::size_t i = 0; i < size; ++i) {
      id.push_back(static_cast<char>("abcdefghijklmnopqrstuvwxyz"[i]));
    }
    text += "08-01-93 02:25:09 LINK RUN with 1:103/29 started\r\n";
    text += "08-01-93 02:25:10   SITE (" + id + ") password VERIFIED\r\n";
    text += "67340\r\n  Received 5 files\r\n  Sent 4 files\r\n";
    text += "  Bytes in for 71858\r\n";
    text +=
        "08-01-93 02:25:11   UNLISTED SITE (1:2/3) (" + id + ") VERIFIED\r\n";
    text += "  Remote hung up\r\n";  // a failed transfer
  }
  // The last record's further lines lie in the stretch.
  for (int i = 0; i < 3; ++i) text += "  Free disk space 6098 KB\r\n";
  const BlockBytes block = NewBlockBytes(text.size() + kBlockSlack);
  std::copy(text.begin(), text.end(), block.get());
  BlockMaps maps;
  MapBlock(block.get(), text.size(), KeywordProbes(), maps);
  Stretch plain;
  DescribeStretch(block.get(), text.size(), maps, 0,
                  FindStretchSpan(block.get(), text.size(), maps, 0), plain);
  std::string journal;
  JournalJob(plain, journal);
  std::string direct;
  std::string replayed;
  const std::size_t consumed = TraceFastScan(plain, direct);
  ASSERT_EQ(consumed, TraceJournal(journal, plain, replayed));
  EXPECT_EQ(text.size(), consumed);
  // The places past the first lines are not in the journal.
  auto effectsOf = [](const std::string& trace) {
    std::string effects;
    for (std::size_t at = 0; at < trace.size();) {
      const std::size_t end = trace.find('\n', at) + 1;
      const std::string line = trace.substr(at, end - at);
      if (!line.starts_with("line ") && !line.starts_with("record ")) {
        effects += line;
      }
      at = end;
    }
    return effects;
  };
  EXPECT_EQ(effectsOf(direct), effectsOf(replayed));
  // Each identifier is there, upper-cased, in both forms.
  EXPECT_NE(std::string::npos,
            direct.find("transfer ABCDEFGHIJKLMNOPQRSTUVWX "));
  EXPECT_NE(std::string::npos, direct.find("failure ABC\n"));
}

// Log lines of the kinds the scan tells apart, and bytes that break the
// plain line: a lone CR, LF, LF CR, 00h, 1Ah.
constexpr std::string_view kPieces[] = {
    "08-15-93 12:00:01 LINK RUN with 1:103/29 started"sv,
    "08-16-93 12:04:00 link done, 2 minutes"sv,
    "09-01-94 LiNk DoNe"sv,
    "  SITE (ALFA) password VERIFIED"sv,
    "08-15-93   site (bravo) unverified"sv,
    "  UNLISTED SITE (1:103/29) (C) VERIFIED"sv,
    "12428"sv,
    "0"sv,
    "-5"sv,
    "  Received 12 files"sv,
    "  Sent 3 files"sv,
    "  Bytes in for 104559"sv,
    "  Bytes in 77"sv,
    "  Link quality: 39 % of blocks clean"sv,
    "  mail packet header verified, 12 messages"sv,
    "  Nodelist lookup: site entry 3 found in segment"sv,
    "  Free disk space 93518 KB"sv,
    ""sv,
    "LINK RUN SITE VERIFIED"sv,
    "LINK\r RUN"sv,
    "LINK \nRUN"sv,
    "VERI\0FIED SITE"sv,
};
// Value and in-value texts that the whole-number fast path must hand to the
// exact rules: type marks, exponents, fractions and blanks after the digits,
// and the bytes next to the digits (":" and "/"), high bytes and leading
// zeros, which a digit test done on a whole word could take for digits.
constexpr std::string_view kNumbers[] = {"12428"sv,
                                         "1:3"sv,
                                         "1/3"sv,
                                         "9999999"sv,
                                         "0000012"sv,
                                         "1\xB9"sv,
                                         "\xF9"sv,
                                         " 104559"sv,
                                         "1234567"sv,
                                         "12345678"sv,
                                         "0"sv,
                                         "-5"sv,
                                         "12%"sv,
                                         "12 %"sv,
                                         "7&"sv,
                                         "7 #"sv,
                                         "3!"sv,
                                         "1E3"sv,
                                         "1 d2"sv,
                                         "2.5"sv,
                                         "1,5"sv,
                                         "12 34"sv,
                                         "  "sv,
                                         ""sv,
                                         "x9"sv,
                                         "9x"sv,
                                         "1e39"sv,
                                         ".5"sv,
                                         "99999999999999999999"sv};
// How the lines of a random log end.
enum class LineEnds {
  kCrLf,   // mostly CR LF, now and then a CR alone
  kLf,     // mostly LF alone, now and then CR LF
  kMixed,  // CR LF, LF and CR, each line picking one
};

std::string_view RandomLineEnd(std::mt19937& random, LineEnds ends) {
  const std::size_t roll = random() % 20;
  switch (ends) {
    case LineEnds::kCrLf:
      return roll == 0 ? "\r"sv : "\r\n"sv;
    case LineEnds::kLf:
      return roll == 0 ? "\r\n"sv : "\n"sv;
    default:
      return roll < 8 ? "\r\n"sv : roll < 16 ? "\n"sv : "\r"sv;
  }
}

// The lines of a transfer record, whose further lines the fast scan takes
// straight from the block.
std::string RandomRecord(std::mt19937& random, LineEnds ends) {
  auto pick = [&random](std::span<const std::string_view> from) {
    return std::string(from[random() % from.size()]);
  };
  // Each common shape the fast scan looks for at a fixed place, and near
  // misses that must fall back to the search.
  constexpr std::string_view kSites[] = {
      "08-15-93   SITE (ALFA) password VERIFIED"sv,
      "  unlisted site (1:2/3) (bravo) verified"sv, "SITE (C VERIFIED"sv,
      "11-04-93 00:23:33   SITE (DELTA) password VERIFIED"sv,
      "11-04-93 00:23:33   SITE (D) (2) VERIFIED"sv,  // the form decides
      "11-04-93 00:23:33   Unlisted Site (1:2/3) (ECHO) password verified"sv,
      "11-04-93 00:23:33   SITX (F) unlisted (G) VERIFIED site"sv,
      "11-04-93 00:23:33   UNLISTED SITX (H) (I) VERIFIED"sv,
      "11-04-93 00:23:33  UNLISTED SITE (J) (K) VERIFIED"sv,
      "11-04-93 00:23:33   UNLISTE"sv,
      // "UNLISTED" where its filter word begins the line, or one byte in.
      "UNLISTED SITE (L) (M) VERIFIED"sv, "xuNlisted site (N) (O) verified"sv,
      "SITE (P) (Q) VERIFIED UNLISTEX"sv, "SITE (R) (S) VERIFIED unlisted"sv};
  constexpr std::string_view kReceived[] = {
      "  Received 12 files"sv, "  received"sv, "  Recei ved"sv,
      "  RECEIVE"sv,           " Received"sv,  "  Nothing received"sv};
  constexpr std::string_view kSent[] = {"  Sent 3 files"sv, "SENT"sv,
                                        "  Snet"sv,         "  sen"sv,
                                        "  SEN sent"sv,     "  sent"sv};
  constexpr std::string_view kInPrefixes[] = {
      "  Bytes in for"sv, "  For"sv,
      "  Bytes in"sv,     "xyFOR"sv,
      "  BYTES IN FOR"sv, "  Bytes in fo"sv,
      " Bytes in for"sv,  "  Bytes in fOr for"sv};
  std::string record;
  for (const std::string& line :
       {pick(kSites), pick(kNumbers), pick(kReceived), pick(kSent),
        pick(kInPrefixes) + pick(kNumbers)}) {
    record += line;
    record += RandomLineEnd(random, ends);
  }
  return record;
}

constexpr std::string_view kNastyBytes[] = {"\r"sv,     "\n"sv,     "\n\r"sv,
                                            "\0"sv,     "\r\r\n"sv, "\n\n"sv,
                                            "\n\r\n"sv, "\r\0\n"sv};

// A log of `lineCount` random lines, ending as `ends` says.
std::string RandomLog(std::mt19937& random, int lineCount,
                      LineEnds ends = LineEnds::kCrLf) {
  std::string log;
  auto below = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  };
  for (int i = 0; i < lineCount; ++i) {
    const std::size_t roll = below(1000);
    if (roll < 40) {
      log += kNastyBytes[below(std::size(kNastyBytes))];
    } else if (roll == 40 && below(3) == 0) {
      log.append(32765 + below(4), 'x');  // around the longest line
    } else if (roll == 41 && below(10) == 0) {
      log += '\x1A';  // the rest of the file is never read
    }
    if (roll >= 900) log += RandomRecord(random, ends);
    log += kPieces[below(std::size(kPieces))];
    log += RandomLineEnd(random, ends);
  }
  return log;
}

struct ScanResult {
  NodeSlots nodes;
  Single linesRead, currentDate, firstDate, lastDate, grandTotal;
  std::string console;
};

class ScanLogFilesTest : public FilesTest {
 protected:
  ScanResult Scan(ErrorCode (*scan)(), std::size_t blockSize, Single linesRead,
                  std::size_t workers = 1) {
    ResetFiles();
    SetReadBlockSize(blockSize);
    SetReadAheadWorkers(workers);
    ResetNodeTable();
    ResetRunState();
    RunState& run = GetRunState();
    run.logFileList = logFiles_;
    run.linesRead = linesRead;
    std::string sink;
    ResetConsoleForTest(true, 80, 25, &sink);
    EXPECT_EQ(ErrorCode::kNone, scan());
    FlushConsole();
    return {GetNodeTable().slots,
            run.linesRead,
            run.currentDate,
            run.firstDate,
            run.lastDate,
            run.grandTotal,
            sink};
  }

  static constexpr std::size_t kBlockSizes[] = {1, 7, 512, 4096,
                                                kDefaultReadBlockSize};

  void ExpectSameScans(Single linesRead = 0,
                       std::span<const std::size_t> blockSizes = kBlockSizes,
                       bool everyWorkerCount = true) {
    for (std::size_t blockSize : blockSizes) {
      SCOPED_TRACE("block " + std::to_string(blockSize));
      const ScanResult plain =
          Scan(ScanLogFilesLineByLine, blockSize, linesRead);
      // Blocks of 4 KiB and more are read ahead, several at once: by one
      // worker, which leaves the stretches to the scan, and by several, which
      // scan them into journals. Smaller blocks are read in place.
      for (std::size_t workers : WorkerCounts(blockSize, everyWorkerCount)) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        ExpectSameScan(plain,
                       Scan(ScanLogFiles, blockSize, linesRead, workers));
      }
    }
  }

  // 1, 2, 3 and 6, or 1 and 3 alone.
  static std::span<const std::size_t> WorkerCounts(std::size_t blockSize,
                                                   bool every) {
    static constexpr std::size_t kWorkerCounts[] = {1, 3, 2, 6};
    if (blockSize < 4096) return std::span(kWorkerCounts).first(1);
    return std::span(kWorkerCounts).first(every ? 4 : 2);
  }

  void ExpectSameScansAcrossTheBlockEnd(const std::string& end);

  ScanResult refused_;  // the line-by-line scan of a refused read
  std::vector<std::string> logFiles_ = {"A.LOG", "MISSING.LOG", "B.LOG",
                                        "A.LOG"};

  static void ExpectSameScan(const ScanResult& plain, const ScanResult& fast) {
    EXPECT_EQ(plain.linesRead, fast.linesRead);
    EXPECT_EQ(plain.currentDate, fast.currentDate);
    EXPECT_EQ(plain.firstDate, fast.firstDate);
    EXPECT_EQ(plain.lastDate, fast.lastDate);
    EXPECT_EQ(plain.grandTotal, fast.grandTotal);
    EXPECT_EQ(plain.console, fast.console);
    ASSERT_EQ(plain.nodes.size(), fast.nodes.size());
    for (std::size_t i = 0; i < plain.nodes.size(); ++i) {
      SCOPED_TRACE("slot " + std::to_string(i));
      EXPECT_EQ(plain.nodes[i].nodeId, fast.nodes[i].nodeId);
      EXPECT_EQ(plain.nodes[i].transfers, fast.nodes[i].transfers);
      EXPECT_EQ(plain.nodes[i].failures, fast.nodes[i].failures);
      EXPECT_EQ(plain.nodes[i].outSum, fast.nodes[i].outSum);
      EXPECT_EQ(plain.nodes[i].inSum, fast.nodes[i].inSum);
      EXPECT_EQ(plain.nodes[i].lastTransfer, fast.nodes[i].lastTransfer);
    }
  }
};

TEST_F(ScanLogFilesTest, FastScanMatchesTheLineByLineScan) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Enough lines to cross many blocks of the smaller sizes, and one of the
    // default size at three of the seeds; the block end of the default size
    // has tests of its own.
    WriteHostFile("a.log", RandomLog(random, 400 + seed * 500));
    WriteHostFile("b.log", RandomLog(random, 300));
    ExpectSameScans();
  }
}

// Logs written with LF line ends, and logs that mix CR LF, LF and CR.
TEST_F(ScanLogFilesTest, FastScanMatchesOnLfAndMixedLogs) {
  for (LineEnds ends : {LineEnds::kLf, LineEnds::kMixed}) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) +
                   (ends == LineEnds::kLf ? ", LF" : ", mixed"));
      std::mt19937 random(seed);
      WriteHostFile("a.log", RandomLog(random, 400 + seed * 1000, ends));
      WriteHostFile("b.log", RandomLog(random, 300, ends));
      ExpectSameScans();
    }
  }
}

// A hub of thousands of nodes, more than the node table takes before it
// holds updates back, new ones coming all the time, some with identifiers
// of more than 16 bytes, and a link run of its own date before most
// records: the fast scan holds the updates of a few records, each with its
// node and its date, and does them in order.
TEST_F(ScanLogFilesTest, FastScanMatchesWithManyNodes) {
  std::mt19937 random(7);
  auto number = [&random](unsigned below) {
    return std::to_string(random() % below);
  };
  std::string log;
  for (int i = 0; i < 7000; ++i) {
    if (random() % 4 != 0) {
      log += "0" + std::to_string(1 + random() % 9) + "-1" + number(10) + "-9" +
             number(10) + " 00:00:01 LINK RUN with 1:2/3 started\r\n";
    }
    // The first 4,500 records name new nodes, the others any of them.
    std::string nodeId = "NODE" + (i < 4500 ? std::to_string(i) : number(5000));
    if (random() % 10 == 0) nodeId += "-OF-A-LONG-NAME";
    log += "08-15-93 00:00:02   SITE (" + nodeId + ") password VERIFIED\r\n";
    // A first value of 0 makes a failed transfer.
    log += (random() % 5 == 0 ? "0" : number(99999)) + "\r\n";
    log += "  Received 1 files\r\n  Sent 1 files\r\n  Bytes in for " +
           number(99999) + "\r\n";
  }
  WriteHostFile("a.log", log);
  WriteHostFile("b.log", RandomLog(random, 300));
  constexpr std::size_t kSomeBlockSizes[] = {512, 4096, kDefaultReadBlockSize};
  ExpectSameScans(0, kSomeBlockSizes);
}

// Each kind of line, and its line end, laid across the end of the first
// block at every offset: the keyword split, the CR or the LF on the block's
// last byte. Lines ending in CR LF, and in LF.
TEST_F(ScanLogFilesTest, LinesAcrossTheBlockEnd) {
  for (std::string_view end : {"\r\n"sv, "\n"sv}) {
    SCOPED_TRACE(end.size() == 2 ? "CR LF" : "LF");
    ExpectSameScansAcrossTheBlockEnd(std::string(end));
    if (HasFatalFailure()) return;
  }
}

void ScanLogFilesTest::ExpectSameScansAcrossTheBlockEnd(
    const std::string& end) {
  const std::string tail = "08-15-93 LINK RUN" + end +
                           "  SITE (ALFA) VERIFIED" + end + "12" + end +
                           "Received" + end + "Sent" + end + "for 7" + end +
                           "08-16-93 LINK DONE" + end;
  for (std::size_t back = 1; back <= tail.size() + 2; ++back) {
    SCOPED_TRACE("back " + std::to_string(back));
    std::string log;
    while (log.size() + 40 < kDefaultReadBlockSize - back) {
      log += "chatter" + end;
    }
    log.append(kDefaultReadBlockSize - back - log.size() - end.size(), 'y');
    log += end;
    log += tail + tail;
    WriteHostFile("a.log", log);
    WriteHostFile("b.log", tail);
    // Smaller blocks split the file at the same place, and at many more.
    ExpectSameScans(0, std::span(kBlockSizes).last(2), false);
  }
}

// What the reads of a log see, decided through the host calls whoever makes
// them: the file cut at a place (it shrank before it was read), the file
// cut there until a read has met that end and whole after it (it grew right
// then), or the first read at a place giving half a block or refused.
enum class Change { kCut, kGrows, kShortAt, kRefusedAt };
struct ChangingReads {
  Change change = Change::kCut;
  std::uint64_t at = 0;
  std::atomic<bool> struck{false};
};
ChangingReads changing;

ssize_t ChangingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  const auto place = static_cast<std::uint64_t>(offset);
  const std::uint64_t before = place < changing.at ? changing.at - place : 0;
  switch (changing.change) {
    case Change::kCut:
      count = static_cast<std::size_t>(std::min<std::uint64_t>(count, before));
      break;
    case Change::kGrows:
      if (!changing.struck && place + count > changing.at) {
        const ssize_t read = RealPosixCalls().pread(
            fd, buffer, static_cast<std::size_t>(before), offset);
        changing.struck = true;
        return read;
      }
      break;
    case Change::kShortAt:
      if (place == changing.at && !changing.struck.exchange(true)) {
        count = std::max<std::size_t>(count / 2, 1);
      }
      break;
    case Change::kRefusedAt:
      if (place == changing.at && !changing.struck.exchange(true)) {
        errno = EIO;
        return -1;
      }
      break;
  }
  return RealPosixCalls().pread(fd, buffer, count, offset);
}

// The reads in place see the same file, at the handle's place.
ssize_t ChangingRead(int fd, void* buffer, std::size_t count) {
  const off_t place = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t read = ChangingPread(fd, buffer, count, place);
  if (read > 0) ::lseek(fd, place + read, SEEK_SET);
  return read;
}

// A log that shrinks or grows while it is scanned, or whose reads fail or
// come short at a place, scanned fast with 1, 2, 3 and 6 workers reading
// ahead: what it gives is what the line-by-line scan gives of the file a
// sequential reader finds. That is the file cut where it shrank, and the
// whole file when it grew once its end was met or when a read came short:
// the reads after a short one go on from its end. A refusal comes in its
// place, after the blocks before it; the line-by-line scan reads the same
// refusal in the same place.
TEST_F(ScanLogFilesTest, FastScanMatchesOnAChangingLog) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  std::mt19937 random(31);
  // Without a 1Ah, which would end the reading before the change.
  std::string log = RandomLog(random, 9000);
  std::replace(log.begin(), log.end(), '\x1A', 'x');
  const std::string other = RandomLog(random, 20);
  ASSERT_GT(log.size(), 30u * 5000);
  ASSERT_LT(other.size(), 4096u);
  struct Case {
    Change change;
    std::uint64_t at;  // a place in the log; for a read's place, in blocks
  };
  const Case cases[] = {
      {Change::kCut, 3 * 4096 + 123}, {Change::kCut, 4 * 4096},
      {Change::kCut, 100001},         {Change::kGrows, 5 * 4096 + 777},
      {Change::kGrows, 4 * 5000},     {Change::kGrows, 120000},
      {Change::kShortAt, 1},          {Change::kShortAt, 4},
      {Change::kRefusedAt, 1},        {Change::kRefusedAt, 2},
      {Change::kRefusedAt, 7},
  };
  for (const Case& c : cases) {
    for (std::size_t blockSize : {std::size_t{4096}, std::size_t{5000}}) {
      const bool atARead =
          c.change == Change::kShortAt || c.change == Change::kRefusedAt;
      const std::uint64_t at = atARead ? c.at * blockSize : c.at;
      SCOPED_TRACE("change " + std::to_string(static_cast<int>(c.change)) +
                   " at " + std::to_string(at) + ", block " +
                   std::to_string(blockSize));
      // What a sequential reader finds, from the files as they stand.
      WriteHostFile("a.log", c.change == Change::kCut
                                 ? log.substr(0, static_cast<std::size_t>(at))
                                 : log);
      WriteHostFile("b.log", other);
      const ScanResult expected = Scan(ScanLogFilesLineByLine, blockSize, 0, 1);
      WriteHostFile("a.log", log);
      PosixSeam().pread = ChangingPread;
      PosixSeam().read = ChangingRead;
      changing.change = c.change;
      changing.at = at;
      for (std::size_t workers : {0, 1, 2, 3, 6}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        changing.struck = false;
        // 0: the line-by-line scan with one worker, of the same reads.
        const ScanResult fast =
            workers == 0 ? Scan(ScanLogFilesLineByLine, blockSize, 0, 1)
                         : Scan(ScanLogFiles, blockSize, 0, workers);
        EXPECT_TRUE(changing.struck || c.change == Change::kCut);
        if (c.change != Change::kRefusedAt) {
          ExpectSameScan(expected, fast);
          continue;
        }
        EXPECT_NE(std::string::npos, fast.console.find("A.LOG Read Error..."))
            << fast.console;
        if (workers == 0) {
          refused_ = fast;
        } else {
          ExpectSameScan(refused_, fast);
        }
      }
      ResetHostCalls();
      if (HasFailure()) return;
    }
  }
}

// A log of 4 GiB and more, made up by the host calls: a line of kLongLine
// bytes "x" and then the bytes of the small file a.log. Only that file's
// reads are made up; the offsets past 2^32 reach the host as they are.
// Whether the build is ThreadSanitizer's (GCC says so by a macro, clang by
// a feature).
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

struct PastFourGiB {
  static constexpr std::uint64_t kLongLine = (std::uint64_t{1} << 32) + 4099;
  ino_t inode = 0;
  std::atomic<std::uint64_t> farthest{0};  // the end of the farthest read
};
PastFourGiB pastFourGiB;

ssize_t PastFourGiBPread(int fd, void* buffer, std::size_t count,
                         off_t offset) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_ino != pastFourGiB.inode) {
    return RealPosixCalls().pread(fd, buffer, count, offset);
  }
  const auto place = static_cast<std::uint64_t>(offset);
  auto* bytes = static_cast<char*>(buffer);
  std::size_t made = 0;
  if (place < PastFourGiB::kLongLine) {
    made = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, PastFourGiB::kLongLine - place));
    std::memset(bytes, 'x', made);
  }
  if (made < count) {
    const off_t inFile =
        static_cast<off_t>(place + made - PastFourGiB::kLongLine);
    const ssize_t read =
        RealPosixCalls().pread(fd, bytes + made, count - made, inFile);
    if (read < 0) return read;
    made += static_cast<std::size_t>(read);
  }
  std::uint64_t seen = pastFourGiB.farthest.load();
  while (made > 0 && place + made > seen &&
         !pastFourGiB.farthest.compare_exchange_weak(seen, place + made)) {
  }
  return static_cast<ssize_t>(made);
}

// The reads in place keep their own place in the made-up file.
ssize_t PastFourGiBRead(int fd, void* buffer, std::size_t count) {
  const off_t place = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t read = PastFourGiBPread(fd, buffer, count, place);
  if (read > 0) ::lseek(fd, place + read, SEEK_SET);
  return read;
}

// A log longer than 4 GiB, whose offsets do not fit in 32 bits, is read to
// its end: its records past 4 GiB count as those of the same log with a
// line of 1 MiB in place of the long one.
TEST_F(ScanLogFilesTest, ALogPastFourGiBIsReadWhole) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  if (kThreadSanitizer) {
    GTEST_SKIP() << "4 GiB take a minute under ThreadSanitizer; the reading "
                    "ahead is checked there on the smaller logs";
  }
  std::mt19937 random(33);
  const std::string records = RandomLog(random, 300);
  logFiles_ = {"A.LOG"};
  WriteHostFile("a.log", std::string(1 << 20, 'x') + "\r\n" + records);
  const ScanResult expected =
      Scan(ScanLogFilesLineByLine, kDefaultReadBlockSize, 0, 1);
  ASSERT_GT(expected.nodes.size(), 0u);
  WriteHostFile("a.log", "\r\n" + records);
  struct stat info;
  ASSERT_EQ(::stat((directory_ / "a.log").string().c_str(), &info), 0);
  pastFourGiB.inode = info.st_ino;
  PosixSeam().pread = PastFourGiBPread;
  PosixSeam().read = PastFourGiBRead;
  // Three workers read ahead at offsets past 2^32, and the reader reads the
  // last block in place after them.
  ExpectSameScan(expected, Scan(ScanLogFiles, kDefaultReadBlockSize, 0, 3));
  EXPECT_EQ(pastFourGiB.farthest.load(),
            PastFourGiB::kLongLine + 2 + records.size());
  ResetHostCalls();
}

// The count sticks at 16777216, and the dots stop before it.
TEST_F(ScanLogFilesTest, CountStopsAtTwoToTheTwentyFour) {
  std::mt19937 random(99);
  WriteHostFile("a.log", RandomLog(random, 200));
  WriteHostFile("b.log", RandomLog(random, 200));
  ExpectSameScans(16777216 - 130);
  EXPECT_EQ(Single{16777216}, GetRunState().linesRead);
}

}  // namespace
}  // namespace talmero
