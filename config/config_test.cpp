/*
 * Checks which log names ReadConfiguration appends to the run's logFileList for given bytes of
 * TALMERO.cfg, and which error it returns. Each test writes the file into a fresh directory, calls
 * ReadConfiguration and compares the whole list, so order, duplicates and empty names count. Two
 * tables drive most of it: one for line and keyword rules, one for encodings, the latter read at
 * several block sizes. Files and run state are global, so they are reset around each test, and the
 * run state also between table cases.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_state.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "services/host/host_seam.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using Names = std::vector<std::string>;

// Reads a TALMERO.cfg written by the test in a directory of its own.
class ReadConfigurationTest : public testing::Test {
 protected:
  // ReadConfiguration opens a bare file name, so the directory has to exist before anything is
  // read. A failed ASSERT_TRUE ends SetUp, and GoogleTest then skips the test body but still calls
  // TearDown.
  void SetUp() override {
    temp_.emplace("talmero-config");
    ASSERT_TRUE(temp_->made());
    hub_ = temp_->path();
    ResetFiles();
    ResetHostCalls();
    ResetRunState();
  }
  // FailuresCloseTheFile ends with file number 1 open, so the files are reset before the directory
  // object is destroyed.
  void TearDown() override {
    ResetFiles();
    ResetRunState();
    temp_.reset();
  }
  // Binary mode keeps CR, LF and 1Ah as given, and the explicit length lets 00h through. The
  // temporary stream closes at the end of the statement, so the bytes are written out before
  // ReadConfiguration opens the file.
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(hub_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path hub_;
  // Optional so that SetUp and TearDown choose when the directory is made and given up, rather
  // than the fixture's construction.
  std::optional<TempWorkingDirectory> temp_;
};

struct ConfigCase {
  const char* name;
  std::string_view bytes;
  Names names;
};

// The name starts at the fifth character of the upper-cased line: "LOGS? no" gives "? NO", and
// "LOG" alone has nothing there but still adds an entry. The sv suffix keeps the bytes after an
// embedded 00h, where a plain literal would be cut.
const ConfigCase kConfigCases[] = {
    {"one LOG line", "LOG a.log\r\n"sv, {"A.LOG"}},
    {"lower case, upper-cased whole",
     "log logs\\week1.log\r\n"sv,
     {"LOGS\\WEEK1.LOG"}},
    // The fourth character is skipped whatever it is.
    {"LOG directly followed by letters", "LOGFILE X\r\n"sv, {"ILE X"}},
    {"two blanks keep one", "LOG  a.log\r\n"sv, {" A.LOG"}},
    {"trailing blanks stay", "LOG a.log  \r\n"sv, {"A.LOG  "}},
    {"a line of three or four characters gives an empty name",
     "LOG\r\nLOG \r\n"sv,
     {"", ""}},
    {"blanks before the keyword: a comment", "  LOG a.log\r\n"sv, {}},
    {"short lines and comments are ignored",
     "; August\r\nLO\r\n\r\nLOG a.log\r\nLOGS? no\r\n"sv,
     {"A.LOG", "? NO"}},
    {"the same line twice gives two entries",
     "LOG a\r\nLOG a\r\n"sv,
     {"A", "A"}},
    {"a last line without a line end", "LOG a\r\nLOG b"sv, {"A", "B"}},
    {"lines ended by a CR alone", "LOG a\rLOG b\r"sv, {"A", "B"}},
    {"lines ended by an LF alone",
     "; my hub\nLOG north.log\nLOG south.log\n"sv,
     {"NORTH.LOG", "SOUTH.LOG"}},
    // The LF ends the first line and the CR an empty one.
    {"LF CR is two line ends", "LOG a\n\rLOG b"sv, {"A", "B"}},
    {"1Ah ends the file", "LOG a\r\n\x1ALOG b\r\n"sv, {"A"}},
    {"00h vanishes from a line", "LO\0G a\r\n"sv, {"A"}},
    {"an empty file", ""sv, {}},
};

TEST_F(ReadConfigurationTest, LogLines) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    // ReadConfiguration appends, so without this reset the names of earlier cases would stay in
    // front.
    ResetRunState();
    Write("TALMERO.cfg", c.bytes);
    EXPECT_EQ(ErrorCode::kNone, ReadConfiguration());
    EXPECT_EQ(c.names, GetRunState().logFileList);
  }
}

// The bytes of `text` in UTF-16 with its mark in front, little- or
// big-endian.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Goes by UTF-16 units, not characters, so a surrogate pair becomes four bytes and a lone
  // surrogate can be written too. U+20AC gives 20 AC big-endian and AC 20 little-endian.
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    // The braces matter: with parentheses, two chars would be taken as a count and a fill
    // character.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

struct EncodingCase {
  const char* name;
  // Owns its bytes, because Utf16 returns a temporary that a view would outlive.
  std::string bytes;
  Names names;
};

const EncodingCase kEncodingCases[] = {
    {"mark of UTF-8, CR LF",
     "\xEF\xBB\xBFLOG a.log\r\nLOG b\r\n",
     {"A.LOG", "B"}},
    {"mark of UTF-8, LF", "\xEF\xBB\xBF; hub\nLOG a\n", {"A"}},
    {"mark of UTF-8 right before a short LOG line", "\xEF\xBB\xBFLOG", {""}},
    {"mark of UTF-8 alone", "\xEF\xBB\xBF", {}},
    // Not a mark: the line begins with other bytes and is a comment.
    {"two bytes of the mark", "\xEF\xBBLOG a\r\n", {}},
    {"UTF-16 little-endian, CR LF",
     Utf16(u"LOG mail.log\r\nLOG logs\\b\r\n", false),
     {"MAIL.LOG", "LOGS\\B"}},
    {"UTF-16 big-endian, LF", Utf16(u"; hub\nLOG a\nLOG b", true), {"A", "B"}},
    {"UTF-16, CR alone", Utf16(u"LOG a\rLOG b\r", false), {"A", "B"}},
    // \u00FC is 81h in code page 437; upper-casing leaves it.
    {"a letter of the code page",
     Utf16(u"LOG m\u00FCnchen.log\r\n", false),
     {"M\x81NCHEN.LOG"}},
    {"a character the code page lacks",
     Utf16(u"LOG a\u20ACb\r\n", true),
     {"A|B"}},
    {"a pair of surrogates is one character",
     Utf16(u"LOG a\U0001F600b\r\n", false),
     {"A|B"}},
    {"a lone low surrogate",
     Utf16(u"LOG a\xDC00"
           u"b\r\n",
           false),
     {"A|B"}},
    {"a lone high surrogate at the end", Utf16(u"LOG a\xD800", false), {"A|"}},
    {"an odd last byte is dropped", Utf16(u"LOG ab", false) + "x", {"AB"}},
    {"1Ah ends the file", Utf16(u"LOG a\r\n\x1ALOG b\r\n", false), {"A"}},
    {"the mark of UTF-16 alone", "\xFF\xFE", {}},
};

// A mark in front of TALMERO.cfg tells its encoding, whatever the block
// size cuts the characters into.
TEST_F(ReadConfigurationTest, EncodingMarks) {
  for (const EncodingCase& c : kEncodingCases) {
    // Size 1 splits even the mark, 3 makes every second block start inside a UTF-16 unit, and 512
    // holds any of these files whole.
    for (std::size_t blockSize : {1, 2, 3, 512}) {
      SCOPED_TRACE(std::string(c.name) + ", block " +
                   std::to_string(blockSize));
      ResetRunState();
      ResetFiles();
      SetReadBlockSize(blockSize);
      Write("TALMERO.cfg", c.bytes);
      EXPECT_EQ(ErrorCode::kNone, ReadConfiguration());
      EXPECT_EQ(c.names, GetRunState().logFileList);
    }
  }
}

TEST_F(ReadConfigurationTest, MoreThanSixteenLogLinesAreAllKept) {
  std::string bytes;
  Names names;
  for (int i = 1; i <= 40; ++i) {
    bytes += "LOG f" + std::to_string(i) + "\r\n";
    names.push_back("F" + std::to_string(i));
  }
  Write("TALMERO.cfg", bytes);
  EXPECT_EQ(ErrorCode::kNone, ReadConfiguration());
  EXPECT_EQ(names, GetRunState().logFileList);
}

TEST_F(ReadConfigurationTest, FoundInAnyCase) {
  Write("talmero.CFG", "LOG a\r\n");
  EXPECT_EQ(ErrorCode::kNone, ReadConfiguration());
  EXPECT_EQ(Names{"A"}, GetRunState().logFileList);
}

TEST_F(ReadConfigurationTest, FailuresCloseTheFile) {
  EXPECT_EQ(ErrorCode::kFileNotFound, ReadConfiguration());
  EXPECT_TRUE(GetRunState().logFileList.empty());

  // A line of 32,767 characters fails; the file is closed all the same, so
  // file number 1 is free again.
  Write("TALMERO.cfg", "LOG a\r\n" + std::string(32767, 'x') + "\r\n");
  ResetFiles();  // a run of its own: the directory is listed anew
  // "A" is already in the list when the long line fails, since names are appended as they are
  // read; a failed call does not take them back.
  EXPECT_EQ(ErrorCode::kIllegalFunctionCall, ReadConfiguration());
  EXPECT_EQ(ErrorCode::kNone, OpenFile(1, "TALMERO.cfg", FileMode::kReading));
}

}  // namespace
}  // namespace talmero
