#include "run/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/console/console.h"
#include "services/files/files.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBannerLines =
    "TALMERO - Vesk Node Transfer Statistics Version 1.01\r\n"
    "Transfer statistics for the hub operator, from the hub's own logs\r\n"
    "\r\n";

// Runs the whole pass in a hub of its own, with the console captured.
class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talmero-run-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    hub_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(hub_);
    ResetFiles();
    ResetHostCalls();
    ResetConsoleForTest(/*redirected=*/true, 80, 25, &console_);
  }
  void TearDown() override {
    ResetHostCalls();
    ResetFiles();
    fs::current_path(previous_);
    fs::remove_all(hub_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(hub_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(hub_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A hub whose report passes 512 bytes, so that it is flushed before the
  // end of the run.
  void WriteTenNodeHub() {
    Write("TALMERO.cfg", "LOG a.log\r\n");
    std::string log = "08-01-93 LINK RUN\r\n";
    for (int i = 0; i < 10; ++i) {
      log += "08-01-93 SITE (N" + std::to_string(i) +
             ") VERIFIED\r\n100\r\nreceived\r\nsent\r\nfor 5\r\n";
    }
    Write("a.log", log);
  }

  fs::path hub_;
  fs::path previous_;
  std::string console_;
};

// The write seam: every write to the report file fails as a full disk does.
ssize_t FailWithNoSpace(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(RunTest, ACompleteRunExitsZero) {
  WriteTenNodeHub();
  EXPECT_EQ(0, talmero::Run());
  const std::string report = Read("TALMERO.txt");
  EXPECT_EQ(0u, report.find(kBannerLines));
  EXPECT_NE(std::string::npos, report.find("\r\n   N9  08/01    1    0"));
  // What the console shows after the banner is the report file's text.
  EXPECT_NE(std::string::npos, console_.find(report.substr(200)));
}

TEST_F(RunTest, AFullDiskWhileTheReportIsWrittenEndsTheRunWithTheFailureReport) {
  WriteTenNodeHub();
  GetHostCalls().write = FailWithNoSpace;
  EXPECT_EQ(1, talmero::Run());
  const std::string tail =
      "\r\n\r\nProgram Terminated On Error\r\nUnspecified error\r\n\r\n";
  ASSERT_GE(console_.size(), tail.size());
  EXPECT_EQ(tail, console_.substr(console_.size() - tail.size()));
  // The console has the rows it printed before the failing flush.
  EXPECT_NE(std::string::npos, console_.find(" Start: 08-01-93"));
}

TEST_F(RunTest, AFailingLastFlushIsReportedToo) {
  // A report under 512 bytes reaches the disk only when the file is closed.
  Write("TALMERO.cfg", "; nothing\r\n");
  GetHostCalls().write = FailWithNoSpace;
  EXPECT_EQ(1, talmero::Run());
  EXPECT_NE(std::string::npos,
            console_.find("Program Terminated On Error\r\nUnspecified error"));
}

}  // namespace
}  // namespace talmero
