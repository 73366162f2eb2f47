// Faults of the whole run that need the host-call seam: a disk that fills
// while TALMERO.txt is written, a log cut short while it is read, and a log
// whose reading fails in the middle. Each runs the pass in-process in a
// fresh directory with the console captured, and compares what the
// operator sees with a run on the bytes that could be read.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "run/run.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

constexpr std::size_t kBlock = 512;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

// What the seam does to reads of W1.LOG, counted from its first read.
struct ReadFault {
  int readsOfLog = 0;
  bool truncateAfterFirst = false;  // cut the file to nothing
  bool failSecond = false;          // the second read fails with EIO
};
ReadFault readFault;

ssize_t FaultyRead(int fd, void* buffer, std::size_t count) {
  if (!EndsWith(PathOfDescriptor(fd), "/W1.LOG"))
    return RealPosixCalls().read(fd, buffer, count);
  ++readFault.readsOfLog;
  if (readFault.failSecond && readFault.readsOfLog == 2) {
    errno = EIO;
    return -1;
  }
  const ssize_t n = RealPosixCalls().read(fd, buffer, count);
  if (readFault.truncateAfterFirst && readFault.readsOfLog == 1) {
    std::error_code error;
    std::filesystem::resize_file("W1.LOG", 0, error);
    if (error) std::abort();
  }
  return n;
}

ssize_t DiskFullWrite(int fd, const void* buffer, std::size_t count) {
  // The report reaches its new file first, then takes the old one's name.
  const std::string path = PathOfDescriptor(fd);
  if (EndsWith(path, "/TALMERO.txt") ||
      path.find("/.talmero-report-") != std::string::npos) {
    errno = ENOSPC;
    return -1;
  }
  return RealPosixCalls().write(fd, buffer, count);
}

class WholeRunFault : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("TALMERO_SOURCE_DIR");
    ASSERT_NE(nullptr, source) << "TALMERO_SOURCE_DIR names the source tree";
    week1_ = Slurp(std::filesystem::path(source) / "examples/week1.log");
    week2_ = Slurp(std::filesystem::path(source) / "examples/week2.log");
    ASSERT_GT(week1_.size(), 4 * kBlock);
    temp_.emplace("talmero-faults");
    ASSERT_TRUE(temp_->made());
    directory_ = temp_->path();
    readFault = {};
  }

  void TearDown() override {
    ResetHostCalls();
    ResetFiles();
    temp_.reset();
  }

  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void Put(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // One whole run in the test's directory, blocks of kBlock bytes, the
  // console captured in `console_`.
  int RunPass() {
    console_.clear();
    ResetFiles();
    SetReadBlockSize(kBlock);
    ResetConsoleForTest(true, 80, 25, &console_);
    const int status = talmero::Run();
    ResetFiles();
    return status;
  }

  std::string week1_, week2_, console_;
  std::filesystem::path directory_;
  std::optional<TempWorkingDirectory> temp_;
};

// The first block of W1.LOG, up to its last CR LF: what the scan can count
// when the rest of the file is lost.
std::string CompleteLinesOfFirstBlock(const std::string& log) {
  const std::string block = log.substr(0, kBlock);
  return block.substr(0, block.rfind("\r\n") + 2);
}

TEST_F(WholeRunFault, DiskFullWhileReportIsWritten) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Put("TALMERO.cfg", "LOG W1.LOG\r\n");
  Put("W1.LOG", week1_);
  ASSERT_EQ(0, RunPass());
  const std::string report = Slurp("TALMERO.txt");
  const std::size_t period = report.find(" Start: ");
  ASSERT_NE(std::string::npos, period);
  const std::string periodLine =
      report.substr(period, report.find("\r\n", period) - period);

  PosixSeam().write = DiskFullWrite;
  EXPECT_EQ(1, RunPass());
  // The scan is not lost: the console has the period line and then the
  // failure report.
  EXPECT_NE(std::string::npos, console_.find(periodLine + "\r\n")) << console_;
  EXPECT_NE(std::string::npos,
            console_.find("\r\nProgram Terminated On Error\r\nUnspecified "
                          "error\r\n\r\n"))
      << console_;
  // The report of the run before stays whole, and nothing else is left.
  EXPECT_EQ(report, Slurp("TALMERO.txt"));
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const bool ours = entry.path().filename().string().starts_with(".talmero");
    entries += ours ? 100 : 1;
  }
  EXPECT_EQ(3u, entries);  // TALMERO.cfg, W1.LOG, TALMERO.txt
}

TEST_F(WholeRunFault, LogTruncatedWhileRead) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Put("TALMERO.cfg", "LOG W1.LOG\r\n");
  Put("W1.LOG", CompleteLinesOfFirstBlock(week1_));
  ASSERT_EQ(0, RunPass());
  const std::string expectedReport = Slurp("TALMERO.txt");
  const std::string expectedConsole = console_;

  Put("W1.LOG", week1_);
  readFault.truncateAfterFirst = true;
  PosixSeam().read = FaultyRead;
  EXPECT_EQ(0, RunPass());
  EXPECT_GE(readFault.readsOfLog, 2);
  EXPECT_EQ(expectedReport, Slurp("TALMERO.txt"));
  EXPECT_EQ(expectedConsole, console_);
}

TEST_F(WholeRunFault, ReadErrorMidLogIsReportedAndTheScanGoesOn) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Put("TALMERO.cfg", "LOG W1.LOG\r\nLOG W2.LOG\r\n");
  Put("W1.LOG", CompleteLinesOfFirstBlock(week1_));
  Put("W2.LOG", week2_);
  ASSERT_EQ(0, RunPass());
  const std::string expectedReport = Slurp("TALMERO.txt");

  Put("W1.LOG", week1_);
  readFault.failSecond = true;
  PosixSeam().read = FaultyRead;
  EXPECT_EQ(3, RunPass());
  EXPECT_EQ(2, readFault.readsOfLog);
  EXPECT_NE(std::string::npos, console_.find("W1.LOG Read Error...\r\n"))
      << console_;
  EXPECT_EQ(expectedReport, Slurp("TALMERO.txt"));
}

}  // namespace
}  // namespace talmero
