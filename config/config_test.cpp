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
  void SetUp() override {
    temp_.emplace("talmero-config");
    ASSERT_TRUE(temp_->made());
    hub_ = temp_->path();
    ResetFiles();
    ResetHostCalls();
    ResetRunState();
  }
  void TearDown() override {
    ResetFiles();
    ResetRunState();
    temp_.reset();
  }
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream(hub_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path hub_;
  std::optional<TempWorkingDirectory> temp_;
};

struct ConfigCase {
  const char* name;
  std::string_view bytes;
  Names names;
};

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
    ResetRunState();
    Write("TALMERO.cfg", c.bytes);
    EXPECT_EQ(ErrorCode::kNone, ReadConfiguration());
    EXPECT_EQ(c.names, GetRunState().logFileList);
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
  EXPECT_EQ(ErrorCode::kIllegalFunctionCall, ReadConfiguration());
  EXPECT_EQ(ErrorCode::kNone, OpenFile(1, "TALMERO.cfg", FileMode::kReading));
}

}  // namespace
}  // namespace talmero
