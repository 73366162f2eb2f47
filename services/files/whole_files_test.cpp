/*
 * Drives the whole-file and directory calls against real entries under the fixture's `directory_`,
 * then against a host made to fail. Host failures come from replacing single entries of the seam's
 * call table, so those tests skip where there is no seam. Most tests start the receiving variable
 * as "unchanged", because the calls work on a local result and hand it over only on success.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_test_fixture.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"

namespace talmero {
namespace {

using WholeFileTest = FilesTest;

struct WholeFileCase {
  const char* name;
  std::size_t size;   // bytes written into the file
  std::size_t limit;  // the limit it is read with
  // Anything but kNone also means the receiving text must stay "unchanged".
  ErrorCode error;
};

// A limit of 16 admits 16 bytes, and 17 are refused by the size query before any read. 200000
// bytes exceed the 64 KiB chunk: with full reads that is three of 65536, one of 3392, then an
// empty one that marks the end.
constexpr WholeFileCase kWholeFileCases[] = {
    {"empty", 0, 16, ErrorCode::kNone},
    {"one under the limit", 15, 16, ErrorCode::kNone},
    {"at the limit", 16, 16, ErrorCode::kNone},
    {"one past the limit", 17, 16, ErrorCode::kOverflow},
    {"more than one read", 200000, 200000, ErrorCode::kNone},
};

TEST_F(WholeFileTest, SizesAgainstTheLimit) {
  for (const WholeFileCase& c : kWholeFileCases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, '\0');
    // 65536 is no multiple of 26, so a chunk stored at the wrong place would break the run of
    // letters.
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = char('a' + i % 26);
    WriteHostFile("whole.json", bytes);
    std::string read = "unchanged";
    EXPECT_EQ(c.error, ReadFileWhole((directory_ / "whole.json").string(),
                                     c.limit, read));
    EXPECT_EQ(c.error == ErrorCode::kNone ? bytes : "unchanged", read);
  }
}

// On a POSIX host the folder is refused by its status before it is opened. A missing parent reads
// as kFileNotFound there, since ReadFileWhole passes missingDirectory as false.
TEST_F(WholeFileTest, RefusedEntries) {
  std::filesystem::create_directory(directory_ / "folder");
  struct {
    const char* name;
    ErrorCode error;
  } cases[] = {
    {"missing.json", ErrorCode::kFileNotFound},
    {"folder", ErrorCode::kPathFileAccessError},
#if defined(_WIN32)
    {"none\\missing.json", ErrorCode::kPathNotFound},
#else
    {"none/missing.json", ErrorCode::kFileNotFound},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string read = "unchanged";
    EXPECT_EQ(c.error,
              ReadFileWhole((directory_ / c.name).string(), 1024, read));
    EXPECT_EQ("unchanged", read);
  }
}

// A file of a gigabyte is refused by its size: not one byte of it is read.
TEST_F(WholeFileTest, HugeFileIsNeverRead) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  { std::ofstream(directory_ / "huge.json") << ""; }
  // Grows the empty file to 1073741824 bytes without writing them, far over the limit of 67108864
  // used below.
  std::filesystem::resize_file(directory_ / "huge.json",
                               std::uintmax_t{1} << 30);
  // Static, so that the stub can count without a capture and still convert to a plain function
  // pointer. The reset covers a repeated run in one process.
  static int reads;
  reads = 0;
  PosixSeam().read = [](int fd, void* buffer, std::size_t count) {
    ++reads;
    return RealPosixCalls().read(fd, buffer, count);
  };
  std::string read = "unchanged";
  EXPECT_EQ(ErrorCode::kOverflow,
            ReadFileWhole((directory_ / "huge.json").string(), 64 << 20, read));
  EXPECT_EQ(0, reads);
  EXPECT_EQ("unchanged", read);
}

// A failed read or size query leaves the receiving text as it was.
TEST_F(WholeFileTest, HostFailures) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  WriteHostFile("kept.json", "{}");
  const std::string path = (directory_ / "kept.json").string();
  std::string read = "unchanged";
  PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(ErrorCode::kDeviceIoError, ReadFileWhole(path, 1024, read));
  EXPECT_EQ("unchanged", read);
  // Puts the real read back: a read still failing with EIO would give the same code and hide
  // whether the size query failed.
  ResetHostCalls();
  static int fstats;
  fstats = 0;
  // The first fstat is the open's own check; the second is the size's.
  PosixSeam().fstat = [](int fd, struct stat* info) {
    if (++fstats == 2) return errno = EIO, -1;
    return RealPosixCalls().fstat(fd, info);
  };
  EXPECT_EQ(ErrorCode::kDeviceIoError, ReadFileWhole(path, 1024, read));
  EXPECT_EQ("unchanged", read);
}

TEST_F(WholeFileTest, RefusedToAnotherUser) {
  if (!kChildProcesses) GTEST_SKIP() << "needs a child process";
  if (!IsSuperUser()) GTEST_SKIP() << "needs root to become nobody";
  namespace fs = std::filesystem;
  WriteHostFile("secret.json", "{}");
  // Root passes over permission bits, so the refusal shows only after the child changes user.
  fs::permissions(directory_ / "secret.json", fs::perms::none);
  // Others may search the directory, so the refusal comes from the file's own mode.
  fs::permissions(directory_, fs::perms(0755));
  const std::string path = (directory_ / "secret.json").string();
  EXPECT_EQ(75, RunInChild([&] {
              // 0 differs from the expected 75, so a failed change of user fails the test.
              if (!BecomeNobody()) return 0;
              std::string read;
              return static_cast<int>(ReadFileWhole(path, 1024, read));
            }));
}

TEST_F(WholeFileTest, ListsNamesInByteOrder) {
  for (const char* name : {"b.json", "a.json", "B2.json"}) {
    WriteHostFile(name, "");
  }
  std::filesystem::create_directory(directory_ / "sub");
  std::vector<std::string> names = {"unchanged"};
  ASSERT_EQ(ErrorCode::kNone, ListDirectoryNames(directory_.string(), names));
  // 'B' (42h) sorts before 'a' (61h), and the subdirectory is listed among the files.
  EXPECT_EQ((std::vector<std::string>{"B2.json", "a.json", "b.json", "sub"}),
            names);
  names = {"unchanged"};
  EXPECT_EQ(ErrorCode::kPathNotFound,
            ListDirectoryNames((directory_ / "none").string(), names));
  // A regular file given as the directory counts as missing: on POSIX, opendir answers ENOTDIR.
  EXPECT_EQ(ErrorCode::kPathNotFound,
            ListDirectoryNames((directory_ / "b.json").string(), names));
  EXPECT_EQ(std::vector<std::string>{"unchanged"}, names);
}

TEST_F(WholeFileTest, EnsureDirectoryMakesOneLevel) {
  namespace fs = std::filesystem;
  EXPECT_EQ(ErrorCode::kNone, EnsureDirectory((directory_ / "hist").string()));
  EXPECT_TRUE(fs::is_directory(directory_ / "hist"));
  // Already there: no failure, and what it holds stays.
  WriteHostFile("hist/2026-01.json", "{}");
  EXPECT_EQ(ErrorCode::kNone, EnsureDirectory((directory_ / "hist").string()));
  EXPECT_TRUE(fs::exists(directory_ / "hist/2026-01.json"));
  EXPECT_EQ(ErrorCode::kPathNotFound,
            EnsureDirectory((directory_ / "a/b").string()));
  EXPECT_FALSE(fs::exists(directory_ / "a"));
  WriteHostFile("taken", "");
  // The name exists, so mkdir alone cannot tell; the attempt to list it shows that it is no
  // directory.
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            EnsureDirectory((directory_ / "taken").string()));
}

TEST_F(WholeFileTest, EnsureDirectoryHostRefusal) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  PosixSeam().mkdir = [](const char*, mode_t) { return errno = EACCES, -1; };
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            EnsureDirectory((directory_ / "hist").string()));
  EXPECT_FALSE(std::filesystem::exists(directory_ / "hist"));
}

}  // namespace
}  // namespace talmero
