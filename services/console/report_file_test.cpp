#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/files/files_test_fixture.h"
#include "tests/support/posix_seam.h"

namespace talmero {
namespace {

// Each test in a fresh directory with an empty file table, the real host
// calls and a redirected console that writes nowhere.
class ReportFileTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ResetConsoleForTest(true, 80, 25, nullptr);
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Open() {
    ASSERT_EQ(ErrorCode::kNone,
              OpenFile(kReportFileNumber, "TALMERO.txt", FileMode::kWriting));
  }
  // The bytes of the one file in the directory.
  std::string FileBytes() {
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Tells a missing file from an empty one, which gives an empty string.
    return "(no file)";
  }
};

TEST_F(ReportFileTest, NotOpenIsBadFileNumber) {
  EXPECT_EQ(ErrorCode::kBadFileNumber, WriteReportFile("x", true));
  EXPECT_EQ(ErrorCode::kBadFileNumber, WriteReportFile("", false));
}

TEST_F(ReportFileTest, LinesAsWrittenWithCrLf) {
  Open();
  const std::string line70(70, 'r');
  const std::string line100(100, 'w');
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile(line70, true));
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("part ", false));
  // An empty item without a line end adds nothing, so the pieces around it join into one line.
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("", false));
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("and rest", true));
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("", true));
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile(line100, true));
  // The items total 72 + 15 + 2 + 102 = 191 bytes, less than a block, so it is EndRun that brings
  // them to the file.
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  // A 70-character line takes 72 bytes; nothing wraps; no end marker.
  EXPECT_EQ(line70 + "\r\npart and rest\r\n\r\n" + line100 + "\r\n",
            FileBytes());
}

// The old report stays whole while the new one is written, however many
// blocks it takes, and the new one replaces it whole at the end of the run.
TEST_F(ReportFileTest, OldContentsStayUntilTheRunEnds) {
  {
    std::ofstream old(directory_ / "TALMERO.txt", std::ios::binary);
    old << "old report";
  }
  Open();
  const std::string line(510, 'a');
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile(line, true));  // 512 bytes
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("b", false));  // the 513th
  EXPECT_EQ("old report", HostFileBytes("TALMERO.txt"));
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  EXPECT_EQ(line + "\r\nb", FileBytes());
}

// Succeeds with half the bytes, as a full disk does, so no errno is set.
ssize_t ShortWrite(int, const void*, std::size_t count) {
  return static_cast<ssize_t>(count / 2);
}
ssize_t RefusedWrite(int, const void*, std::size_t) {
  errno = EACCES;
  return -1;
}
ssize_t LockedWrite(int, const void*, std::size_t) {
  errno = EAGAIN;  // a lock held by another process
  return -1;
}
ssize_t DeviceFailure(int, const void*, std::size_t) {
  errno = EIO;
  return -1;
}

TEST_F(ReportFileTest, FlushFailuresPassThrough) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  struct Case {
    const char* name;
    ssize_t (*write)(int, const void*, std::size_t);
    ErrorCode error;      // of the item whose byte made the flush
    ErrorCode afterward;  // of the next item
  };
  const Case kCases[] = {
      {"the disk takes fewer bytes: closed at once", ShortWrite,
       ErrorCode::kDiskFull, ErrorCode::kBadFileNumber},
      {"a refused write keeps the file open", RefusedWrite,
       ErrorCode::kPathFileAccessError, ErrorCode::kNone},
      {"a lock violation keeps it open", LockedWrite,
       ErrorCode::kPermissionDenied, ErrorCode::kNone},
      {"a device failure keeps it open", DeviceFailure,
       ErrorCode::kDeviceIoError, ErrorCode::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have left the file open; the table must be empty before Open uses the
    // number again.
    ResetFiles();
    ResetHostCalls();
    Open();
    // Fills the block without a host write, so the replaced write is first met by "b".
    EXPECT_EQ(ErrorCode::kNone, WriteReportFile(std::string(512, 'a'), false));
    PosixSeam().write = c.write;
    EXPECT_EQ(c.error, WriteReportFile("b", true));
    // The failing write is still in place here, yet the rows that keep the file open expect this
    // item to succeed.
    EXPECT_EQ(c.afterward, WriteReportFile("c", true));
    ResetHostCalls();
  }
}

TEST_F(ReportFileTest, EndRunReturnsTheFailureOfClosing) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  Open();
  // These 11 bytes stay in the block, so the first host write comes from EndRun, where ShortWrite
  // takes 5 of them.
  EXPECT_EQ(ErrorCode::kNone, WriteReportFile("last line", true));
  PosixSeam().write = ShortWrite;
  EXPECT_EQ(ErrorCode::kDiskFull, EndRun());
  ResetHostCalls();
  // The file counts as closed even though closing it failed.
  EXPECT_EQ(ErrorCode::kBadFileNumber, WriteReportFile("x", true));
}

}  // namespace
}  // namespace talmero
