// Reads at an offset: the bytes of the file there, whatever the handle's
// place, an interrupted read made again, and a refusal given as the read's
// code.

#include "services/host/host.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/posix_seam.h"
#include "tests/support/system.h"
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
  EXPECT_EQ(interruptions, 0);

  PosixSeam().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  std::size_t plainCount = 0;
  char bytes[4];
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

#if !defined(_WIN32)
// With descriptors 0 to 2 closed at the start, each takes the null device,
// and the next file opened takes none of them.
TEST(StandardDescriptorsTest, ClosedOnesTakeTheNullDevice) {
  const int status = RunInChild([] {
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    KeepStandardOutputTaken();
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1) return 10 + fd;
    }
    const int next = ::open("/dev/null", O_RDONLY);
    return next > 2 ? 0 : 20 + next;
  });
  EXPECT_EQ(0, status);
}

// A handler's own calls may set errno; the call that the signal interrupted
// finds it as it left it. Each signal is raised in a child, whose handlers
// are its own.
TEST(SignalHandlersTest, KeepTheInterruptedCallsErrno) {
  static const auto spoil = [](int) { errno = EIO; };
  const struct {
    const char* name;
    int signal;
    bool termination;
  } kCases[] = {
      {"hang-up", SIGHUP, true},
      {"continue", SIGCONT, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int status = RunInChild([&] {
      if (c.termination) {
        // The handler returns without ending the process: SA_RESETHAND
        // leaves the default action for a second signal only.
        InstallTerminationHandler(spoil);
      } else {
        InstallStopHandlers(spoil, spoil);
      }
      errno = ENOENT;
      ::raise(c.signal);
      return errno == ENOENT ? 0 : 1;
    });
    EXPECT_EQ(0, status) << "errno after the handler was not the caller's";
  }
}

// What is no regular file is refused before it is opened: a device is
// never opened at all, and a FIFO without a writer is not waited on. A
// file read keeps the handle that never waits: a read that would wait is
// a read error.
TEST(OpenRegularFileTest, OnlyRegularFilesAreOpenedAndNoneWaits) {
  TempWorkingDirectory directory{"talmero-host"};
  ASSERT_TRUE(directory.made());
  static int opens;
  opens = 0;
  PosixSeam().open = [](const char* path, int flags, mode_t mode) {
    ++opens;
    return RealPosixCalls().open(path, flags, mode);
  };
  ASSERT_EQ(0, ::mkfifo("fifo", 0600));
  HostHandle handle = kNoHandle;
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenRegularFile("/dev/null", false, false, handle));
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenRegularFile("fifo", false, false, handle));
  EXPECT_EQ(0, opens);
  EXPECT_EQ(kNoHandle, handle);

  std::ofstream("log.txt", std::ios::binary) << "x";
  ASSERT_EQ(ErrorCode::kNone, OpenRegularFile("log.txt", false, false, handle));
  EXPECT_NE(0, ::fcntl(static_cast<int>(handle), F_GETFL) & O_NONBLOCK);
  PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
    errno = EAGAIN;
    return -1;
  };
  char byte;
  std::size_t count = 7;
  EXPECT_EQ(ErrorCode::kPermissionDenied, ReadHandle(handle, &byte, 1, count));
  EXPECT_EQ(7u, count);
  ResetHostCalls();
  CloseHandleQuietly(handle);
}

// A variable that is set gives its value, an empty one included; one that
// is not leaves the receiving text as it was.
TEST(ReadEnvironmentTest, SetEmptyAndUnset) {
  constexpr const char* kName = "TALMERO_HOST_TEST_VARIABLE";
  std::string value = "unchanged";
  ASSERT_EQ(0, ::setenv(kName, "avx2", 1));
  EXPECT_TRUE(ReadEnvironment(kName, value));
  EXPECT_EQ("avx2", value);
  ASSERT_EQ(0, ::setenv(kName, "", 1));
  EXPECT_TRUE(ReadEnvironment(kName, value));
  EXPECT_EQ("", value);
  ASSERT_EQ(0, ::unsetenv(kName));
  value = "unchanged";
  EXPECT_FALSE(ReadEnvironment(kName, value));
  EXPECT_EQ("unchanged", value);
}
#endif

}  // namespace
}  // namespace talmero
