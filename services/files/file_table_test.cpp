#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_test_fixture.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"

namespace talmero {
namespace {

using namespace std::literals;

// Runs `body` in a child process and returns the ErrorCode it exits with,
// or -1 when the child could not run it.
int InChild(const std::function<ErrorCode()>& body) {
  // The code travels back as a plain integer, which is why callers compare with numbers. Entries
  // opened in the child, and its user and limits, end with it.
  return RunInChild([&] { return static_cast<int>(body()); });
}

using OpenFileTest = FilesTest;

struct RefusalCase {
  std::string_view name;
  FileMode mode;
  ErrorCode error;
};

// Each name is refused, and no entry is made.
void ExpectRefusals(std::span<const RefusalCase> cases) {
  // All cases share number 1, so an entry left behind by one refusal would turn later answers into
  // kFileAlreadyOpen.
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.error, OpenFile(1, c.name, c.mode));
    EXPECT_EQ(nullptr, FindEntry(1));
  }
}

// A missing last component is kFileNotFound, while a missing earlier one sets `missingDirectory`
// in ResolveHostPath and gives kPathNotFound, for writing as well. "C:" alone stands for the
// drive's current directory, so it is refused like "sub". The empty name is answered before the
// drive or the number is looked at.
TEST_F(OpenFileTest, HostRefusals) {
  WriteHostFile("present.log", "x");
  std::filesystem::create_directory(directory_ / "sub");
  const RefusalCase cases[] = {
      {"missing.log", FileMode::kReading, ErrorCode::kFileNotFound},
      {"nodir\\mail.log", FileMode::kReading, ErrorCode::kPathNotFound},
      {"nodir\\mail.log", FileMode::kWriting, ErrorCode::kPathNotFound},
      {"present.log\\mail.log", FileMode::kReading, ErrorCode::kPathNotFound},
      {"sub", FileMode::kReading, ErrorCode::kPathFileAccessError},
      {"sub", FileMode::kWriting, ErrorCode::kPathFileAccessError},
      {"C:", FileMode::kReading, ErrorCode::kPathFileAccessError},
      {"pre*.log", FileMode::kReading, ErrorCode::kBadFileName},
      {"", FileMode::kReading, ErrorCode::kBadFileNumber},
      {"", FileMode::kWriting, ErrorCode::kBadFileNumber},
  };
  ExpectRefusals(cases);
  // Opening for writing creates at most the file, not the directories on the way to it.
  EXPECT_FALSE(std::filesystem::exists(directory_ / "nodir"));
}

// A FIFO and a device are refused at once, and a drive other than C: does
// not exist on a host whose names have no drives.
TEST_F(OpenFileTest, PosixHostRefusals) {
  if (!kPosixHost)
    GTEST_SKIP() << "FIFOs, /dev and the one drive C: are the POSIX host's";
  WriteHostFile("present.log", "x");
  // A plain blocking open of a FIFO waits for the other end, so a lapse here would show as a hang
  // rather than a wrong code.
  ASSERT_TRUE(MakeFifo(directory_ / "pipe"));
  const RefusalCase cases[] = {
      // Refused with or without a writer or reader.
      {"pipe", FileMode::kReading, ErrorCode::kPathFileAccessError},
      {"pipe", FileMode::kWriting, ErrorCode::kPathFileAccessError},
      {"\\dev\\null", FileMode::kReading, ErrorCode::kPathFileAccessError},
      {"d:present.log", FileMode::kReading, ErrorCode::kDeviceUnavailable},
  };
  ExpectRefusals(cases);
}

TEST_F(OpenFileTest, FileNumbers) {
  WriteHostFile("a.log", "A\r\n");
  // The file exists and its name is valid, so only the range check on the number can refuse these.
  for (int fileNumber : {0, 256, -1}) {
    EXPECT_EQ(ErrorCode::kBadFileNumber,
              OpenFile(fileNumber, "a.log", FileMode::kReading));
  }
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "a.log", FileMode::kReading));
  EXPECT_EQ(ErrorCode::kFileAlreadyOpen,
            OpenFile(1, "a.log", FileMode::kReading));
  // The name is free here; the taken number alone refuses it, since that check comes before the
  // comparison of full names.
  EXPECT_EQ(ErrorCode::kFileAlreadyOpen,
            OpenFile(1, "b.txt", FileMode::kWriting));
  // One file may be read under several numbers, but not written meanwhile.
  EXPECT_EQ(ErrorCode::kNone, OpenFile(255, "A.LOG", FileMode::kReading));
  // Full names are compared, not spellings: ".\a.log" reduces to the name that numbers 1 and 255
  // already hold.
  EXPECT_EQ(ErrorCode::kFileAlreadyOpen,
            OpenFile(3, ".\\a.log", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "b.txt", FileMode::kWriting));
  EXPECT_EQ(ErrorCode::kFileAlreadyOpen,
            OpenFile(3, "B.TXT", FileMode::kWriting));
  // No directory "sub" exists in this test. The ".." is folded away in the name itself, and the
  // comparison comes before ResolveHostPath asks the host.
  EXPECT_EQ(ErrorCode::kFileAlreadyOpen,
            OpenFile(3, "sub\\..\\b.txt", FileMode::kWriting));
  // Closing frees the number at once; an unused number closes quietly.
  EXPECT_EQ(ErrorCode::kNone, CloseFile(1));
  // FindEntry gives null both for a free number and for one out of range, and CloseFile answers
  // kNone to either.
  EXPECT_EQ(ErrorCode::kNone, CloseFile(1));
  EXPECT_EQ(ErrorCode::kNone, CloseFile(0));
  EXPECT_EQ(ErrorCode::kNone, OpenFile(1, "a.log", FileMode::kReading));
  EXPECT_EQ(ErrorCode::kNone, CloseAllFiles());
  // The first and last valid numbers are among these, so the loop in CloseAllFiles must cover both
  // ends of 1 to 255.
  for (int fileNumber : {1, 2, 255}) EXPECT_EQ(nullptr, FindEntry(fileNumber));
}

TEST_F(OpenFileTest, NamesMatchRegardlessOfCase) {
  WriteHostFile("Mail.Log", "mixed\r\n");
  WriteHostFile("verylongname", "long\r\n");
  // Both give MAIL.TXT: the byte-wise smallest name wins ('M' < 'm').
  WriteHostFile("mail.txt", "lower\r\n");
  // Where the host ignores case this is the same file as mail.txt, so "upper" is the text expected
  // on either kind of host.
  WriteHostFile("MAIL.TXT", "upper\r\n");
  std::filesystem::create_directories(directory_ / "Logs" / "Old");
  WriteHostFile("Logs/Old/Day.log", "deep\r\n");
  EXPECT_EQ("mixed", ReadThrough("mail.log"));
  // A name without a dot is split after eight characters and its extension cut to three:
  // "verylongname" becomes VERYLONG.NAM. The host entry goes through the same rule, so both
  // spellings find it.
  EXPECT_EQ("long", ReadThrough("verylongname"));
  EXPECT_EQ("long", ReadThrough("VERYLONG.NAM"));
  EXPECT_EQ("upper", ReadThrough("mail.txt"));
  EXPECT_EQ("deep", ReadThrough("LOGS\\old/day.log"));
  EXPECT_EQ("deep", ReadThrough("logs\\old\\..\\old\\.\\day.log"));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "mail.log", FileMode::kReading));
  // The reference points into the table's entry and is valid only while number 1 stays open.
  const std::string& fullName = FindEntry(1)->fullName;
  // The middle of the full name depends on where the test directory lies, so only the drive and
  // the last nine characters are checked.
  EXPECT_EQ("C:\\", fullName.substr(0, 3));
  EXPECT_EQ("\\MAIL.LOG", fullName.substr(fullName.size() - 9));
}

// OpenFile looks at each directory as it is now: an entry made since a
// lookup there is found, and one removed since is missing.
TEST_F(OpenFileTest, DirectoriesAsTheyAreNow) {
  std::filesystem::create_directory(directory_ / "sub");
  EXPECT_EQ("?", ReadThrough("sub\\late.log"));
  WriteHostFile("sub/late.log", "late\r\n");
  EXPECT_EQ("late", ReadThrough("SUB\\LATE.LOG"));
  std::filesystem::remove(directory_ / "sub" / "late.log");
  WriteHostFile("sub/Late.log", "again\r\n");
  EXPECT_EQ("again", ReadThrough("sub\\late.log"));
}

TEST_F(OpenFileTest, CreatedFileKeepsTheGivenSpelling) {
  struct Case {
    std::string_view name;
    std::string_view hostName;
  };
  // Nothing matches these names, so ResolveHostPath falls back on the component's spelling: the
  // case is kept, trailing blanks are dropped, and a long name without a dot is split, as
  // "verylongname" into "verylong.nam".
  for (const Case& c :
       {Case{"TALMERO.txt", "TALMERO.txt"}, Case{"Out.Dat  ", "Out.Dat"},
        Case{"verylongname", "verylong.nam"}}) {
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, c.name, FileMode::kWriting));
    ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "hello"));
    ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
    // Bytes are compared only after the close, because five bytes stay in the block until then.
    EXPECT_EQ("hello", HostFileBytes(std::string(c.hostName))) << c.name;
  }
  // Written again under another spelling, the same file is replaced.
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "talmero.TXT", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "new"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ("new", HostFileBytes("TALMERO.txt"));
  // One entry of that name, in the first spelling, also where the host's
  // names ignore case.
  std::vector<std::string> spellings;
  for (const auto& item : std::filesystem::directory_iterator(directory_)) {
    std::string name = item.path().filename().string();
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    if (upper == "TALMERO.TXT") spellings.push_back(name);
  }
  EXPECT_EQ(spellings, std::vector<std::string>{"TALMERO.txt"});
}

// The working directory may lie at any depth, and .. may leave it.
TEST_F(OpenFileTest, WorkingDirectoryOfAnyDepth) {
  std::filesystem::path deep = directory_;
  // Twenty levels of 30 characters and a separator add 620 characters to the path. Components from
  // the current directory skip the lookup and are used as the host spells them, so names that
  // break the eight-and-three form still work.
  for (int i = 0; i < 20; ++i) deep /= "a_directory_name_well_past_8_3";
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "report.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "deep"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ("deep", ReadThrough("report.txt"));

  WriteHostFile("up.log", "parent\r\n");
  std::filesystem::create_directory(directory_ / "sub");
  // The ".." removes "sub", a component that came from the current directory and not from the
  // given name.
  std::filesystem::current_path(directory_ / "sub");
  EXPECT_EQ("parent", ReadThrough("..\\up.log"));
}

TEST_F(OpenFileTest, ReadOnlyFileRefusedToAnotherUser) {
  if (!kChildProcesses)
    GTEST_SKIP() << "needs a child process to become another user in";
  if (!IsSuperUser()) GTEST_SKIP() << "needs root to become nobody";
  namespace fs = std::filesystem;
  WriteHostFile("locked.txt", "x");
  fs::permissions(directory_ / "locked.txt", fs::perms(0444));
  WriteHostFile("secret.log", "x");
  fs::permissions(directory_ / "secret.log", fs::perms::none);
  // The other user must be able to search and list the directory, or the refusals would come from
  // the directory and not from the files' own permissions.
  fs::permissions(directory_, fs::perms(0755));
  auto asNobody = [](std::string_view name, FileMode mode) {
    return InChild([=] {
      // A failed change of user answers kNone, which the two expectations of 75 below reject.
      if (!BecomeNobody()) return ErrorCode::kNone;
      return OpenFile(1, name, mode);
    });
  };
  EXPECT_EQ(75, asNobody("locked.txt", FileMode::kWriting));
  EXPECT_EQ(75, asNobody("secret.log", FileMode::kReading));
  EXPECT_EQ(0, asNobody("locked.txt", FileMode::kReading));
}

TEST_F(OpenFileTest, TooManyOpenFiles) {
  if (!kChildProcesses)
    GTEST_SKIP() << "needs a child process to limit the open files of";
  WriteHostFile("a.log", "x");
  auto untilRefused = [](FileMode mode) {
    return InChild([mode] {
      // Sixteen handles run out long before 255 numbers do, so the loop has to end in a refusal.
      // If the limit cannot be set, the child answers kNone and both expectations fail.
      if (!LimitOpenFiles(16)) return ErrorCode::kNone;
      for (int fileNumber = 1; fileNumber <= kMaxFileNumber; ++fileNumber) {
        // Writing needs a new name for each number, since a second open of the same name would be
        // refused as kFileAlreadyOpen. Reading may repeat one name.
        const std::string name = mode == FileMode::kReading
                                     ? "a.log"
                                     : "f" + std::to_string(fileNumber);
        const ErrorCode e = OpenFile(fileNumber, name, mode);
        if (e != ErrorCode::kNone) return e;
      }
      return ErrorCode::kNone;
    });
  };
  // The answer at the handle limit depends on the mode, so both are pinned.
  EXPECT_EQ(67, untilRefused(FileMode::kWriting));
  EXPECT_EQ(53, untilRefused(FileMode::kReading));
}

// Each test starts with number 2 open for writing on a file that has contents, with `cutPending`
// set and an empty block.
class ReportBlockTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    WriteHostFile("TALMERO.txt", "OLD CONTENTS");
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  }
};

// The old file stays as it was while the blocks go to the new one, which
// replaces it whole at the close; nothing else is left in the directory.
TEST_F(ReportBlockTest, OldBytesStayUntilTheClose) {
  const std::string block(kWriteBlockSize, 'b');
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, block));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "c"));
  ASSERT_EQ(ErrorCode::kNone,
            WriteFileBytes(2, std::string(kWriteBlockSize - 1, 'd')));
  EXPECT_EQ("OLD CONTENTS", HostFileBytes("TALMERO.txt"));
  EXPECT_EQ(2u, EntryNames().size());  // the old file and the new one
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ(block + "c" + std::string(kWriteBlockSize - 1, 'd'),
            HostFileBytes("TALMERO.txt"));
  EXPECT_EQ(std::vector<std::string>{"TALMERO.txt"}, EntryNames());
  EXPECT_EQ(ErrorCode::kBadFileNumber, WriteFileBytes(2, "x"));
}

TEST_F(ReportBlockTest, CloseEmptiesAFileNothingWasWrittenTo) {
  // The block is empty, but FlushBlock handles `cutPending` before it returns for a zero count, so
  // the old contents go.
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ("", HostFileBytes("TALMERO.txt"));
}

TEST_F(ReportBlockTest, WrongMode) {
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "TALMERO.txt", FileMode::kReading));
  EXPECT_EQ(ErrorCode::kBadFileMode, WriteFileBytes(1, "x"));
  // Number 2 was closed above, so it has no entry and the number is refused before a mode could be
  // compared.
  EXPECT_EQ(ErrorCode::kBadFileNumber, WriteFileBytes(2, "x"));
}

// A full disk, at the 513th byte or at the close, closes the file and
// frees its number; the old file stays as it was.
TEST_F(ReportBlockTest, FullDiskClosesTheFile) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  using Write = ssize_t (*)(int, const void*, std::size_t);
  const Write fullDisk = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  const Write shortWrite = [](int fd, const void* bytes,
                              std::size_t count) -> ssize_t {
    return RealPosixCalls().write(fd, bytes, count / 2);
  };
  for (Write write : {fullDisk, shortWrite}) {
    for (bool atClose : {false, true}) {
      ResetFiles();
      ASSERT_EQ(ErrorCode::kNone,
                OpenFile(2, "TALMERO.txt", FileMode::kWriting));
      ASSERT_EQ(ErrorCode::kNone,
                WriteFileBytes(2, std::string(kWriteBlockSize, 'b')));
      PosixSeam().write = write;
      EXPECT_EQ(ErrorCode::kDiskFull,
                atClose ? CloseFile(2) : WriteFileBytes(2, "more"));
      EXPECT_EQ(nullptr, FindEntry(2));
      EXPECT_EQ(ErrorCode::kBadFileNumber, WriteFileBytes(2, "x"));
      ResetHostCalls();
      EXPECT_EQ("OLD CONTENTS", HostFileBytes("TALMERO.txt"));
      EXPECT_EQ(std::vector<std::string>{"TALMERO.txt"}, EntryNames());
    }
  }
}

// A refused write leaves the file open; the failed block is not written
// again, and the old file is what stays.
TEST_F(ReportBlockTest, RefusedWriteKeepsTheFileOpen) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  struct Case {
    int error;
    ErrorCode code;
  };
  for (const Case& c : {Case{EROFS, ErrorCode::kPermissionDenied},
                        Case{EACCES, ErrorCode::kPathFileAccessError},
                        Case{EIO, ErrorCode::kDeviceIoError}}) {
    static int error;
    error = c.error;
    ResetFiles();
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
    ASSERT_EQ(ErrorCode::kNone,
              WriteFileBytes(2, std::string(kWriteBlockSize, 'b')));
    PosixSeam().write = [](int, const void*, std::size_t) -> ssize_t {
      errno = error;
      return -1;
    };
    EXPECT_EQ(c.code, WriteFileBytes(2, "lost"));
    ResetHostCalls();
    ASSERT_NE(nullptr, FindEntry(2));
    ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "kept"));
    ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
    EXPECT_EQ("OLD CONTENTS", HostFileBytes("TALMERO.txt")) << c.error;
    EXPECT_EQ(std::vector<std::string>{"TALMERO.txt"}, EntryNames());
  }
}

// Each step of putting the new file in place that fails (its close, its
// sync, the rename) removes the entry and the new file and keeps the old
// file; so does giving it the old one's bits, when it is made.
TEST_F(ReportBlockTest, FailedStepsOfTheCloseKeepTheOldFile) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  struct Case {
    const char* name;
    void (*fail)();
    ErrorCode code;
    const char* left;
  };
  const Case kCases[] = {
      {"close",
       [] {
         PosixSeam().close = [](int fd) {
           RealPosixCalls().close(fd);
           errno = EIO;
           return -1;
         };
       },
       ErrorCode::kDeviceIoError, "OLD CONTENTS"},
      {"sync of the new file",
       [] {
         PosixSeam().fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       ErrorCode::kDeviceIoError, "OLD CONTENTS"},
      {"rename",
       [] {
         PosixSeam().rename = [](const char*, const char*) {
           errno = EACCES;
           return -1;
         };
       },
       ErrorCode::kPathFileAccessError, "OLD CONTENTS"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetFiles();
    ResetHostCalls();
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
    ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "report"));
    c.fail();
    EXPECT_EQ(c.code, CloseAllFiles());
    ResetHostCalls();
    EXPECT_EQ(nullptr, FindEntry(2));
    EXPECT_EQ(c.left, HostFileBytes("TALMERO.txt"));
    EXPECT_EQ(std::vector<std::string>{"TALMERO.txt"}, EntryNames());
  }
  // The new file that cannot take the old one's bits is given up at once.
  ResetFiles();
  PosixSeam().fchmod = [](int, mode_t) {
    errno = EPERM;
    return -1;
  };
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ResetHostCalls();
  EXPECT_EQ(nullptr, FindEntry(2));
  EXPECT_EQ(std::vector<std::string>{"TALMERO.txt"}, EntryNames());
}

// A second run in the directory is refused while the first holds it, and
// the first one's new file is left alone; two files of one run share it.
TEST_F(ReportBlockTest, SecondRunInTheDirectoryIsRefused) {
  HostHandle other = kNoHandle;
  EXPECT_EQ(ErrorCode::kPermissionDenied, LockDirectory("", other));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(3, "OTHER.TXT", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, CloseAllFiles());
  ASSERT_EQ(ErrorCode::kNone, LockDirectory("", other));
  EXPECT_EQ(ErrorCode::kPermissionDenied,
            OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  EXPECT_EQ(nullptr, FindEntry(2));
  CloseHandleQuietly(other);
  EXPECT_EQ((std::vector<std::string>{"OTHER.TXT", "TALMERO.txt"}),
            EntryNames());
}

// A new file left by a run that was killed is removed by the next run to
// hold the directory; an export's is not the report's to remove.
TEST_F(ReportBlockTest, StaleNewFilesAreRemoved) {
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  WriteHostFile(".talmero-report-0123456789abcdef.tmp", "killed");
  WriteHostFile(".talmero-77-0.tmp", "an export's");
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ((std::vector<std::string>{".talmero-77-0.tmp", "TALMERO.txt"}),
            EntryNames());
}

// A hard link to the old file keeps last month's bytes under its other
// name: only the name TALMERO.txt is given the new file.
TEST_F(ReportBlockTest, HardLinkKeepsTheOldBytes) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  WriteHostFile("TALMERO.txt", "last month");
  std::filesystem::create_hard_link(directory_ / "TALMERO.txt",
                                    directory_ / "KEPT.TXT");
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "this month"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ("this month", HostFileBytes("TALMERO.txt"));
  EXPECT_EQ("last month", HostFileBytes("KEPT.TXT"));
}

// The new file takes the old one's permission bits; a file that is new
// gets the usual ones.
TEST_F(ReportBlockTest, PermissionBitsOfTheOldFile) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  namespace fs = std::filesystem;
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  fs::permissions(directory_ / "TALMERO.txt", fs::perms(0640));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ(
      fs::perms(0640),
      fs::status(directory_ / "TALMERO.txt").permissions() & fs::perms::all);
}

// Where the directory takes no new file but the old file may be written
// (a shared hub), the bytes go over the old file in one go: the same file,
// cut to their length.
TEST_F(ReportBlockTest, UnwritableDirectoryWritesInPlace) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  namespace fs = std::filesystem;
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  WriteHostFile("TALMERO.txt", std::string(2000, 'o'));
  struct stat before;
  ASSERT_EQ(0, ::stat((directory_ / "TALMERO.txt").string().c_str(), &before));
  PosixSeam().open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_EXCL) != 0) {
      errno = EACCES;
      return -1;
    }
    return RealPosixCalls().open(path, flags, mode);
  };
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, std::string(600, 'n')));
  EXPECT_EQ(std::string(2000, 'o'), HostFileBytes("TALMERO.txt"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ(std::string(600, 'n'), HostFileBytes("TALMERO.txt"));
  struct stat after;
  ASSERT_EQ(0, ::stat((directory_ / "TALMERO.txt").string().c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  // With no old file there is nothing to write in place: refused as before.
  fs::remove(directory_ / "TALMERO.txt");
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenFile(2, "TALMERO.txt", FileMode::kWriting));
}

// A link is followed only when it is the user's own (or root's) and leads
// to a regular file, which is then replaced where it is; the link stays.
TEST_F(ReportBlockTest, LinksTheUserMayTrust) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  namespace fs = std::filesystem;
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  fs::remove(directory_ / "TALMERO.txt");
  fs::create_directory(directory_ / "elsewhere");
  WriteHostFile("elsewhere/real.txt", "last month");
  fs::create_symlink("elsewhere/real.txt", directory_ / "TALMERO.txt");
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "this month"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_TRUE(fs::is_symlink(directory_ / "TALMERO.txt"));
  EXPECT_EQ("this month", HostFileBytes("elsewhere/real.txt"));
  EXPECT_EQ(std::vector<std::string>{"real.txt"},
            EntryNames(directory_ / "elsewhere"));

  struct Refused {
    const char* name;
    void (*plant)(const fs::path& directory);
  };
  const Refused kRefused[] = {
      {"a dangling link",
       [](const fs::path& d) { fs::create_symlink("nowhere.txt", d / "T"); }},
      {"a link to a directory",
       [](const fs::path& d) {
         fs::create_directory_symlink("elsewhere", d / "T");
       }},
      {"a link to a device",
       [](const fs::path& d) { fs::create_symlink("/dev/null", d / "T"); }},
      {"a link of another user",
       [](const fs::path& d) {
         fs::create_symlink("elsewhere/real.txt", d / "T");
#if !defined(_WIN32)
         if (::lchown((d / "T").c_str(), 65534, 65534) == 0) return;
#endif
         // Not root: the case cannot be set up, and a dangling link stands
         // in for it.
         fs::remove(d / "T");
         fs::create_symlink("nowhere.txt", d / "T");
       }},
  };
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.name);
    fs::remove(directory_ / "T");
    c.plant(directory_);
    EXPECT_EQ(ErrorCode::kPathFileAccessError,
              OpenFile(2, "T", FileMode::kWriting));
    EXPECT_EQ(nullptr, FindEntry(2));
    EXPECT_EQ("this month", HostFileBytes("elsewhere/real.txt"));
    EXPECT_FALSE(fs::exists(directory_ / "nowhere.txt"));
  }
}

// A call that a signal interrupts is made again, and the run goes on as if
// nothing had happened; a close is never made again, and the handle is
// released all the same.
TEST_F(FilesTest, InterruptedCallsAreRepeated) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static int interrupt;  // the call to interrupt, once
  static int interrupted;
  static int closes;
  enum { kOpen, kFstat, kFcntl, kRead, kWrite, kSync, kRename, kClose, kCalls };
  auto once = [](int call) {
    if (interrupt != call || interrupted > 0) return false;
    ++interrupted;
    errno = EINTR;
    return true;
  };
  static bool (*interruptOnce)(int);
  interruptOnce = once;
  // The first file opened reads the processors' limits; that is done now.
  WriteHostFile("in.log", "AB\r\n");
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "in.log", FileMode::kReading));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(1));
  for (interrupt = 0; interrupt < kCalls; ++interrupt) {
    SCOPED_TRACE("interrupted call " + std::to_string(interrupt));
    interrupted = 0;
    closes = 0;
    PosixCalls& calls = PosixSeam();
    calls.open = [](const char* path, int flags, mode_t mode) {
      return interruptOnce(kOpen) ? -1
                                  : RealPosixCalls().open(path, flags, mode);
    };
    calls.fstat = [](int fd, struct stat* info) {
      return interruptOnce(kFstat) ? -1 : RealPosixCalls().fstat(fd, info);
    };
    calls.fcntl = [](int fd, int command, int argument) {
      return interruptOnce(kFcntl)
                 ? -1
                 : RealPosixCalls().fcntl(fd, command, argument);
    };
    calls.read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      return interruptOnce(kRead) ? -1
                                  : RealPosixCalls().read(fd, buffer, count);
    };
    calls.write = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
      return interruptOnce(kWrite) ? -1
                                   : RealPosixCalls().write(fd, buffer, count);
    };
    calls.fsync = [](int fd) {
      return interruptOnce(kSync) ? -1 : RealPosixCalls().fsync(fd);
    };
    calls.rename = [](const char* from, const char* to) {
      return interruptOnce(kRename) ? -1 : RealPosixCalls().rename(from, to);
    };
    calls.close = [](int fd) {
      ++closes;
      const int result = RealPosixCalls().close(fd);
      return interruptOnce(kClose) ? -1 : result;
    };
    ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "in.log", FileMode::kReading));
    std::string line;
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
    EXPECT_EQ("AB", line);
    WriteHostFile("out.txt", "last month's");
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "out.txt", FileMode::kWriting));
    ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "report"));
    EXPECT_EQ(ErrorCode::kNone, CloseAllFiles());
    EXPECT_EQ("report", HostFileBytes("out.txt"));
    std::filesystem::remove(directory_ / "out.txt");
    // The log; the new file, the old one and the directory's lock.
    EXPECT_EQ(4, closes);
    EXPECT_EQ(1, interrupted);
    ResetHostCalls();
  }
}

}  // namespace
}  // namespace talmero
