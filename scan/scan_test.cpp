#include "scan/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace talmero {
namespace {

TEST(ClassifyLine, KeywordsAnywhereInEitherCase) {
  struct Case {
    std::string_view line;
    bool linkRun, linkDone, site;
  } cases[] = {
      {"08-15-93 12:00 LINK RUN started", true, false, false},
      {"08-15-93 12:00 link run started", true, false, false},
      {"08-15-93 12:30 Link Done", false, true, false},
      {"08-15-93 LINK DONkey", false, true, false},  // inside a longer word
      {"  SITE (HUB9) VERIFIED", false, false, true},
      {"  site (hub9) unVERIFIED", false, false, true},
      {"  SITE (HUB9)", false, false, false},  // SITE alone opens nothing
      {"  VERIFIED only", false, false, false},
      {"WEBSITES ARE NOT VERIFIED", false, false, true},
      {"LINK RUN SITE VERIFIED", true, false, true},
      {"LINKRUN", false, false, false},
      {"LINK  RUN", false, false, false},
      {"VERIFIEVERIFIED SITSITE", false, false, true},  // overlapping starts
      {"", false, false, false},
      {"I", false, false, false},
      {"\xC9LINK RUN", true, false, false},  // bytes from 80h up stay apart
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const LineKind kind = ClassifyLine(c.line);
    EXPECT_EQ(c.linkRun, kind.linkRun);
    EXPECT_EQ(c.linkDone, kind.linkDone);
    EXPECT_EQ(c.site, kind.site);
  }
}

TEST(FindUpperCased, FoldsOnlyAToZ) {
  EXPECT_EQ(4u, FindUpperCased("abc for 12", "FOR"));
  EXPECT_EQ(0u, FindUpperCased("Received", "RECEIVED"));
  EXPECT_EQ(std::string_view::npos, FindUpperCased("F\xCFR", "FOR"));
  EXPECT_EQ(std::string_view::npos, FindUpperCased("FO", "FOR"));
  EXPECT_EQ(2u, FindUpperCased("fofor", "FOR"));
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
      {"1.-%5-93", 0},  // "931.%5": a type mark that fails gives 0
      {"1%-15-93", 931},  // "931%15": a whole number takes the "%" mark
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
      {"unlisted site (1:234/5) VERIFIED", "1:234/5"},  // one pair only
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

}  // namespace
}  // namespace talmero
