#include "run/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_state.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"
#include "tests/support/temp_directory.h"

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
    temp_.emplace("talmero-run");
    ASSERT_TRUE(temp_->made());
    hub_ = temp_->path();
    ResetFiles();
    ResetHostCalls();
    ResetConsoleForTest(/*redirected=*/true, 80, 25, &console_);
  }
  void TearDown() override {
    ResetHostCalls();
    ResetFiles();
    temp_.reset();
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
  std::optional<TempWorkingDirectory> temp_;
  std::string console_;
};

// The write seam: every write to the report file fails as a full disk does.
ssize_t FailWithNoSpace(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

// The read seam: the second read of a file called a.log fails as a bad
// sector does. The count starts again with each test.
int readsOfALog = 0;
ssize_t FailSecondReadOfALog(int fd, void* buffer, std::size_t count) {
  if (PathOfDescriptor(fd).ends_with("/a.log") && ++readsOfALog == 2) {
    errno = EIO;
    return -1;
  }
  return RealPosixCalls().read(fd, buffer, count);
}

TEST_F(RunTest, AReadErrorEndsThatLogAndTheScanGoesOn) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Write("TALMERO.cfg", "LOG a.log\r\nLOG b.log\r\n");
  // The first 60-byte block ends inside the last line of AB's record.
  Write("a.log",
        "08-01-93 LINK RUN\r\nSITE (AB) VERIFIED\r\n5\r\nreceived\r\nsent\r\n"
        "for 1\r\n08-09-93 LINK DONE\r\n");
  Write("b.log", "08-02-93 LINK DONE\r\n");
  SetReadBlockSize(60);
  readsOfALog = 0;
  PosixSeam().read = FailSecondReadOfALog;
  EXPECT_EQ(3, talmero::Run());
  EXPECT_NE(std::string::npos,
            console_.find("Reading Log Files....A.LOG Read Error...\r\n"));
  ASSERT_EQ(2u, GetRunState().logs.size());
  EXPECT_EQ(LogStatus::kReadError, GetRunState().logs[0].status);
  EXPECT_EQ(LogStatus::kRead, GetRunState().logs[1].status);
  const std::string report = Read("TALMERO.txt");
  // What was read stays: the period from a.log and b.log, and the open
  // record of AB as a failed transfer.
  EXPECT_NE(std::string::npos,
            report.find(" Start: 08-01-93    Final: 08-02-93    Nodes "
                        "Reported: 1\r\n"));
  EXPECT_NE(std::string::npos, report.find("   AB  / 0    0    1"));
}

// Every log the scan looked at is recorded in order, a log listed twice
// twice, with the file it opened, its counted lines and its bytes; one that
// is missing makes the run exit 3.
TEST_F(RunTest, EveryLogLookedAtIsRecorded) {
  const std::string log =
      "08-01-93 LINK RUN\r\nSITE (AB) VERIFIED\r\n5\r\nreceived\r\nsent\r\n"
      "for 1\r\n08-09-93 LINK DONE\r\n";
  Write("TALMERO.cfg", "LOG a.log\r\nLOG gone.log\r\nLOG a.log\r\n");
  Write("a.log", log);
  EXPECT_EQ(3, talmero::Run());
  const RunState& run = GetRunState();
  ASSERT_EQ(3u, run.logs.size());
  const std::string opened = (fs::canonical(hub_) / "a.log").string();
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    const LogRecord& record = run.logs[i];
    EXPECT_EQ("A.LOG", record.name);
    EXPECT_EQ(opened, record.file);
    EXPECT_EQ(LogStatus::kRead, record.status);
    EXPECT_FALSE(record.compressed);
    // The site line counts; the four lines of its record do not.
    EXPECT_EQ(3u, record.lines);
    EXPECT_EQ(log.size(), record.bytes);
  }
  EXPECT_EQ("GONE.LOG", run.logs[1].name);
  EXPECT_EQ("", run.logs[1].file);
  EXPECT_EQ(LogStatus::kNotFound, run.logs[1].status);
  EXPECT_EQ(0u, run.logs[1].lines);
  EXPECT_EQ(6u, run.linesCounted);

  // Without the missing log the same run is complete.
  Write("TALMERO.cfg", "LOG a.log\r\n");
  EXPECT_EQ(0, talmero::Run());
  EXPECT_EQ(1u, GetRunState().logs.size());
}

// The last line ends in a CR alone at the end of the block, and the read
// that would find the end of the file fails: the line was read whole and
// stays counted, and the log is reported as not read to its end.
TEST_F(RunTest, AReadErrorAfterTheLastLineKeepsIt) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Write("TALMERO.cfg", "LOG a.log\r\n");
  const std::string log = "08-01-93 LINK DONE\r\n08-24-93 LINK DONE\r";
  Write("a.log", log);
  SetReadBlockSize(log.size());
  readsOfALog = 0;
  PosixSeam().read = FailSecondReadOfALog;
  EXPECT_EQ(3, talmero::Run());
  EXPECT_NE(std::string::npos,
            console_.find("Reading Log Files....A.LOG Read Error...\r\n"));
  EXPECT_NE(std::string::npos,
            Read("TALMERO.txt").find(" Start: 08-01-93    Final: 08-24-93"));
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

TEST_F(RunTest,
       AFullDiskWhileTheReportIsWrittenEndsTheRunWithTheFailureReport) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  WriteTenNodeHub();
  PosixSeam().write = FailWithNoSpace;
  EXPECT_EQ(1, talmero::Run());
  const std::string tail =
      "\r\n\r\nProgram Terminated On Error\r\nUnspecified error\r\n\r\n";
  ASSERT_GE(console_.size(), tail.size());
  EXPECT_EQ(tail, console_.substr(console_.size() - tail.size()));
  // The console has the rows it printed before the failing flush.
  EXPECT_NE(std::string::npos, console_.find(" Start: 08-01-93"));
}

TEST_F(RunTest, AFailingLastFlushIsReportedToo) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  // A report under 512 bytes reaches the disk only when the file is closed.
  Write("TALMERO.cfg", "; nothing\r\n");
  PosixSeam().write = FailWithNoSpace;
  EXPECT_EQ(1, talmero::Run());
  EXPECT_NE(std::string::npos,
            console_.find("Program Terminated On Error\r\nUnspecified error"));
}

}  // namespace
}  // namespace talmero
