// Reads at an offset: the bytes of the file there, whatever the handle's
// place, an interrupted read made again, and a refusal given as the read's
// code.

#include "services/host/host.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/posix_seam.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

// Reads a sixteen-byte file through ReadHandleAt and compares both the bytes and the error code.
// SetUp writes and opens the file, and the ReadAt helper makes each call and returns only the
// bytes that arrived. The second test replaces the seam's calls with failing ones, so TearDown
// restores the real calls before it closes the handle.
class ReadAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.made());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is opened below.
    std::ofstream("log.txt", std::ios::binary) << "0123456789abcdef";
    ASSERT_EQ(OpenRegularFile("log.txt", false, false, handle_),
              ErrorCode::kNone);
  }
  void TearDown() override {
    ResetHostCalls();
    CloseHandleQuietly(handle_);
  }
  std::string ReadAt(std::uint64_t offset, std::size_t capacity,
                     ErrorCode expected = ErrorCode::kNone) {
    std::string bytes(capacity, '\0');
    // No read here can return 99, so a refused call that touched the count would show.
    std::size_t count = 99;
    EXPECT_EQ(ReadHandleAt(handle_, offset, bytes.data(), capacity, count),
              expected);
    if (expected != ErrorCode::kNone) {
      EXPECT_EQ(count, 99u) << "a refused read leaves the count alone";
      return {};
    }
    bytes.resize(count);
    return bytes;
  }

  TempWorkingDirectory directory_{"talmero-host"};
  HostHandle handle_ = kNoHandle;
};

TEST_F(ReadAtTest, GivesTheBytesAtTheOffsetAndLeavesThePlace) {
  EXPECT_EQ(ReadAt(10, 4), "abcd");
  EXPECT_EQ(ReadAt(0, 3), "012");
  EXPECT_EQ(ReadAt(14, 8), "ef");
  EXPECT_EQ(ReadAt(16, 8), "");
  // Cut to 32 bits, this offset would be 0 and the read would give "01234567".
  EXPECT_EQ(ReadAt(std::uint64_t{1} << 40, 8), "");
  // The largest offset does not fit a signed 64-bit one, yet must still read as past the end.
  EXPECT_EQ(ReadAt(~std::uint64_t{0}, 8), "");
  // The sequential reads still start at the file's first byte.
  char bytes[4];
  std::size_t count = 0;
  ASSERT_EQ(ReadHandle(handle_, bytes, sizeof bytes, count), ErrorCode::kNone);
  EXPECT_EQ(std::string(bytes, count), "0123");
}

TEST_F(ReadAtTest, AnInterruptedReadIsMadeAgainAndARefusalIsTheReadsCode) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  // Static, so the lambda can use it without a capture; it is set anew below because it outlives a
  // run.
  static int interruptions;
  interruptions = 2;
  PosixSeam().pread = [](int fd, void* buffer, std::size_t count,
                         off_t offset) -> ssize_t {
    if (interruptions > 0) {
      --interruptions;
      errno = EINTR;
      return -1;
    }
    return RealPosixCalls().pread(fd, buffer, count, offset);
  };
  EXPECT_EQ(ReadAt(4, 2), "45");
  // Zero shows that both failures were met and the third call gave the bytes.
  EXPECT_EQ(interruptions, 0);

  PosixSeam().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  std::size_t plainCount = 0;
  char bytes[4];
  // The sequential read's code for the same EIO becomes the expected one, so the test names no
  // particular code.
  const ErrorCode plain = [&] {
    PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
      errno = EIO;
      return -1;
    };
    return ReadHandle(handle_, bytes, sizeof bytes, plainCount);
  }();
  ASSERT_NE(plain, ErrorCode::kNone);
  ReadAt(0, 4, plain);
}

}  // namespace
}  // namespace talmero
