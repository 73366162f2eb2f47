// The floor on a Windows host: bytes kept as they are in files and on
// standard output, reads at an offset that leave the place, only regular
// files opened, the system's errors as the codes of the same failures on a
// POSIX host, names in code page 437, and the processors and the console
// as the system reports them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/host/host.h"
#include "services/host/host_internal.h"
#include "services/host/host_seam_win.h"

namespace talmero {
namespace {

// A fresh directory under the system's temporary one, made the working
// directory for the test and removed with what is in it afterwards.
class WinHostTest : public ::testing::Test {
 protected:
  // Steps follow a fixed order: the old working directory is saved before it is changed. If an
  // ASSERT stops here, googletest skips the test body but still calls TearDown, so the fields must
  // make sense at each point of failure.
  void SetUp() override {
    wchar_t base[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, base), 0u);
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH + 1, previous_), 0u);
    // The process id keeps runs at the same time apart; the counter steps past a directory left
    // behind by an earlier process with the same id, since CreateDirectoryW fails on an existing
    // name.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      directory_ = std::wstring(base) + L"talmero-host-" +
                   std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(attempt);
      if (::CreateDirectoryW(directory_.c_str(), nullptr)) break;
      // After the last failed attempt the name must be empty: the ASSERT below and TearDown both
      // read an empty name as "no directory was made".
      directory_.clear();
    }
    ASSERT_FALSE(directory_.empty());
    ASSERT_TRUE(::SetCurrentDirectoryW(directory_.c_str()));
  }
  // The order matters. The real system calls come back first, so that a test stopped by an ASSERT
  // leaves no replacement to the next one; then the working directory moves away, because Windows
  // does not remove a directory that is a process's current one.
  void TearDown() override {
    ResetHostCalls();
    ::SetCurrentDirectoryW(previous_);
    // Without this the tree to remove would be the bare verbatim prefix.
    if (directory_.empty()) return;
    RemoveTree(L"\\\\?\\" + directory_);
  }

  // Removes the directory `verbatim` (a name in the verbatim form, which
  // reaches "mail " and paths of any length) with everything in it.
  static void RemoveTree(const std::wstring& verbatim) {
    // Works depth first: RemoveDirectoryW takes only an empty directory, so files and
    // subdirectories go before the directory itself, and the search handle of this level is closed
    // before that last call.
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((verbatim + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view entry = found.cFileName;
        // These two entries name the directory itself and its parent, not something in it, so they
        // are neither deleted nor descended into.
        if (entry == L"." || entry == L"..") continue;
        const std::wstring name = verbatim + L"\\" + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(name);
        } else {
          ::DeleteFileW(name.c_str());
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(verbatim.c_str());
  }

  // The system's name of `name` in the test's directory, in the verbatim
  // form: nothing stripped from its end, and of any length.
  std::wstring Verbatim(std::string_view name) const {
    // Each char is widened by itself, without a code page, so `name` has to be ASCII; relative
    // components such as ".." would not be resolved in this form.
    return L"\\\\?\\" + directory_ + L"\\" +
           std::wstring(name.begin(), name.end());
  }

  // The host path of `name` in the test's directory (its name is ASCII).
  std::string HostPathOf(std::string_view name) const {
    // Each UTF-16 unit is narrowed to one char, which is right for ASCII only, the temporary
    // directory's own path included. The result starts with a drive, so VerbatimName treats it as
    // a full path.
    std::string path(directory_.begin(), directory_.end());
    path += '\\';
    path += name;
    return path;
  }

  // The bytes of the file `name` as the system holds them.
  static std::string FileBytes(const wchar_t* name) {
    // Asks the system directly instead of the host functions under test. Sharing for writing is
    // needed because some tests look at a file while their own writing handle is still open;
    // without it this open would be refused.
    const HANDLE file =
        ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    // A text no test writes, so that an absent file differs from an empty one, which gives "".
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    // At most 4096 bytes come back, ample for the short contents here; a longer file would be cut
    // off.
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read,
               nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }

  // Creates the file past the host functions, replacing one of the same name. An ASSERT that fails
  // in here returns from this helper only, so the calling test goes on.
  static void MakeFile(const wchar_t* name, std::string_view bytes) {
    const HANDLE file = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(),
                            static_cast<DWORD>(bytes.size()), &wrote, nullptr));
    ::CloseHandle(file);
  }

  // The full path without a final backslash; empty as long as no directory was made.
  std::wstring directory_;
  wchar_t previous_[MAX_PATH + 1] = {};
};

// What the C runtime's text mode would change: a CR LF, a lone LF and a 1Ah
// that would end the file.
constexpr std::string_view kTextModeBait =
    "ab\r\ncd\r\n\x1a"
    "after\n";

// Each direction is checked on its own: what the host functions write is read back through the
// system, and only then through the host functions. A translation undone by its opposite would
// otherwise pass unnoticed.
TEST_F(WinHostTest, FilesAreWrittenAndReadAsBytes) {
  HostHandle handle = kNoHandle;
  ASSERT_EQ(OpenRegularFile("bytes.txt", true, false, handle),
            ErrorCode::kNone);
  std::size_t written = 0;
  ASSERT_EQ(
      WriteHandle(handle, kTextModeBait.data(), kTextModeBait.size(), written),
      ErrorCode::kNone);
  EXPECT_EQ(written, kTextModeBait.size());
  ASSERT_EQ(CloseHandle(handle), ErrorCode::kNone);
  EXPECT_EQ(FileBytes(L"bytes.txt"), kTextModeBait);

  ASSERT_EQ(OpenRegularFile("bytes.txt", false, false, handle),
            ErrorCode::kNone);
  std::string read;
  for (;;) {
    // Smaller than the text on purpose: its 15 bytes take several reads, such as 5, 5 and 5, and a
    // further read with count 0 marks the end. A text-mode read would stop at the 1Ah after 8
    // bytes or fewer.
    char bytes[5];
    std::size_t count = 0;
    ASSERT_EQ(ReadHandle(handle, bytes, sizeof bytes, count), ErrorCode::kNone);
    if (count == 0) break;
    read.append(bytes, count);
  }
  EXPECT_EQ(read, kTextModeBait);
  CloseHandleQuietly(handle);
}

TEST_F(WinHostTest, StandardOutputTakesTheBytesAsTheyAre) {
  const HANDLE file = ::CreateFileW(L"stdout.bin", GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE standard = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // From here the process's standard output is the file, so the host functions have to look the
  // handle up when they write, not keep one from before.
  ASSERT_TRUE(::SetStdHandle(STD_OUTPUT_HANDLE, file));
  std::size_t written = 0;
  // Results are only stored until the old handle is back. An ASSERT that left the test in between
  // would keep the file as standard output for the tests that follow.
  const ErrorCode e = WriteHandle(kStandardOutput, kTextModeBait.data(),
                                  kTextModeBait.size(), written);
  WriteAll(kStandardOutput, WriteStandardOutput, "\r\n", 2);
  WriteAll(kStandardOutput, WriteDirectly, "\n", 1);
  const bool terminal = StandardOutputIsTerminal();
  ::SetStdHandle(STD_OUTPUT_HANDLE, standard);
  ::CloseHandle(file);
  EXPECT_EQ(e, ErrorCode::kNone);
  EXPECT_FALSE(terminal) << "a file is no console";
  // The 15 bytes of the text, then CR LF, then a lone LF: 18 bytes, with no CR added before either
  // LF by the two writer functions.
  EXPECT_EQ(FileBytes(L"stdout.bin"), std::string(kTextModeBait) + "\r\n\n");
}

// On a synchronous Windows handle a ReadFile at a given offset moves the file position too, so
// leaving the place alone is something the host function must bring about.
TEST_F(WinHostTest, AReadAtAnOffsetLeavesThePlaceOfTheReads) {
  MakeFile(L"log.txt", "0123456789abcdef");
  HostHandle handle = kNoHandle;
  ASSERT_EQ(OpenRegularFile("log.txt", false, false, handle), ErrorCode::kNone);
  char bytes[8];
  std::size_t count = 0;
  ASSERT_EQ(ReadHandle(handle, bytes, 2, count), ErrorCode::kNone);
  EXPECT_EQ(std::string(bytes, count), "01");
  struct Case {
    std::uint64_t offset;
    std::string_view bytes;
  };
  // The file has 16 bytes. Offset 10 leaves exactly the 6 asked for, 14 leaves 2, and 16 is the
  // end. Offsets far beyond it, up to the largest 64-bit value, must also give an empty read and
  // no error.
  for (const Case& c :
       {Case{10, "abcdef"}, Case{14, "ef"}, Case{16, ""},
        Case{std::uint64_t{1} << 40, ""}, Case{~std::uint64_t{0}, ""}}) {
    ASSERT_EQ(ReadHandleAt(handle, c.offset, bytes, 6, count),
              ErrorCode::kNone);
    EXPECT_EQ(std::string(bytes, count), c.bytes) << c.offset;
  }
  // The first read took 2 bytes, so the sequential place is still 2 after all the reads at
  // offsets, and the next 3 bytes are "234".
  ASSERT_EQ(ReadHandle(handle, bytes, 3, count), ErrorCode::kNone);
  EXPECT_EQ(std::string(bytes, count), "234");
  CloseHandleQuietly(handle);
}

TEST_F(WinHostTest, TruncatingEmptiesTheFileAndAMissingOneIsMade) {
  HostHandle handle = kNoHandle;
  ASSERT_EQ(OpenRegularFile("report.txt", true, false, handle),
            ErrorCode::kNone);
  std::size_t written = 0;
  ASSERT_EQ(WriteHandle(handle, "old", 3, written), ErrorCode::kNone);
  ASSERT_EQ(CloseHandle(handle), ErrorCode::kNone);
  // Opening for writing keeps what is there until it is emptied.
  ASSERT_EQ(OpenRegularFile("report.txt", true, false, handle),
            ErrorCode::kNone);
  EXPECT_EQ(FileBytes(L"report.txt"), "old");
  ASSERT_EQ(TruncateHandle(handle), ErrorCode::kNone);
  // This is the check that shows the emptying: "old" and "new" have the same length, so the final
  // contents alone would look the same if nothing had been truncated.
  EXPECT_EQ(FileBytes(L"report.txt"), "");
  ASSERT_EQ(WriteHandle(handle, "new", 3, written), ErrorCode::kNone);
  ASSERT_EQ(CloseHandle(handle), ErrorCode::kNone);
  EXPECT_EQ(FileBytes(L"report.txt"), "new");
}

TEST_F(WinHostTest, OnlyRegularFilesOpenAndNothingWaits) {
  ASSERT_TRUE(::CreateDirectoryW(L"folder", nullptr));
  // A pipe with its server waiting for a client: opening it must not block.
  const HANDLE pipe =
      ::CreateNamedPipeW(L"\\\\.\\pipe\\talmero-host-test", PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    bool writing;
    // Handed to OpenRegularFile as its third argument; true here just for the names whose
    // directory does not exist.
    bool missingDirectory;
    ErrorCode expected;
  };
  // The refusals arise differently. CreateFileW itself denies a directory opened without backup
  // semantics, while NUL and the pipe are things it can open, so those need a refusal of the host
  // function's own.
  for (const Case& c : {
           Case{"folder", false, false, ErrorCode::kPathFileAccessError},
           Case{"folder", true, false, ErrorCode::kPathFileAccessError},
           Case{"NUL", false, false, ErrorCode::kPathFileAccessError},
           Case{"\\\\.\\pipe\\talmero-host-test", false, false,
                ErrorCode::kPathFileAccessError},
           Case{"missing.log", false, false, ErrorCode::kFileNotFound},
           Case{"missing\\a.log", false, true, ErrorCode::kPathNotFound},
           Case{"missing\\a.txt", true, true, ErrorCode::kPathNotFound},
       }) {
    HostHandle handle = kNoHandle;
    EXPECT_EQ(OpenRegularFile(c.name, c.writing, c.missingDirectory, handle),
              c.expected)
        << c.name << (c.writing ? " for writing" : "");
    // A failed open must leave the handle as it was, so a caller never holds one it would have to
    // close.
    EXPECT_EQ(handle, kNoHandle) << c.name;
  }
  ::CloseHandle(pipe);
}

// A full path reaches the system verbatim: a trailing blank or full stop
// stays part of the name, a path may be longer than 260 characters, and a
// name the system would have trimmed to an existing file's is missing.
TEST_F(WinHostTest, FullPathsReachTheSystemVerbatim) {
  // The file that "mail ", "mail." and "mail. ." would all reach if the system trimmed them; its
  // contents are compared again after the loop.
  MakeFile(L"mail", "plain");
  const std::string longDirectory(200, 'd');
  ASSERT_TRUE(::CreateDirectoryW(Verbatim(longDirectory).c_str(), nullptr));
  // 200 + 1 + 104 = 305 characters even before the test's directory is put in front, while each
  // component stays below the 255 that NTFS allows.
  const std::string longName =
      longDirectory + "\\" + std::string(100, 'f') + ".log";
  ASSERT_GT(HostPathOf(longName).size(), std::size_t{MAX_PATH});
  struct Case {
    std::string name;
    std::string_view bytes;
  };
  for (const Case& c : {Case{"mail ", "blank"}, Case{"mail.", "stop"},
                        Case{"mail. .", "both"}, Case{longName, "long"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = HostPathOf(c.name);
    HostHandle handle = kNoHandle;
    ASSERT_EQ(OpenRegularFile(path, true, false, handle), ErrorCode::kNone);
    std::size_t written = 0;
    ASSERT_EQ(WriteHandle(handle, c.bytes.data(), c.bytes.size(), written),
              ErrorCode::kNone);
    ASSERT_EQ(CloseHandle(handle), ErrorCode::kNone);
    // Read by its verbatim name, since the plain relative name would be trimmed or be too long for
    // the system.
    EXPECT_EQ(FileBytes(Verbatim(c.name).c_str()), c.bytes);
    PathStatus status;
    ASSERT_EQ(StatusOfPath(path, status), ErrorCode::kNone);
    EXPECT_EQ(status.kind, PathKind::kRegularFile);
    ASSERT_EQ(OpenRegularFile(path, false, false, handle), ErrorCode::kNone);
    char bytes[8];
    std::size_t count = 0;
    ASSERT_EQ(ReadHandle(handle, bytes, sizeof bytes, count), ErrorCode::kNone);
    EXPECT_EQ(std::string_view(bytes, count), c.bytes);
    CloseHandleQuietly(handle);
  }
  // Still the first contents, so none of the trailing blanks and full stops was dropped on the way
  // to the system.
  EXPECT_EQ(FileBytes(L"mail"), "plain");
  std::vector<std::string> names;
  ASSERT_EQ(ListDirectory(
                HostPathOf(longDirectory).c_str(),
                [](const DirectoryEntry& entry, void* context) {
                  // Copied at once: ListDirectory reuses its name buffers for the next entry.
                  static_cast<std::vector<std::string>*>(context)->emplace_back(
                      entry.name);
                },
                &names),
            Listing::kListed);
  EXPECT_NE(
      std::find(names.begin(), names.end(), std::string(100, 'f') + ".log"),
      names.end());

  // Unlike "mail", this name has no untrimmed neighbours, so a lookup that finds anything has
  // found the trimmed name.
  MakeFile(L"only", "only");
  for (const char* trimmed : {"only ", "only.", "only . "}) {
    SCOPED_TRACE(trimmed);
    PathStatus status;
    // Set to a different kind first, so that kMissing below can only have been written by the
    // call. A path that is not there is an answer, not an error, hence kNone.
    status.kind = PathKind::kOther;
    ASSERT_EQ(StatusOfPath(HostPathOf(trimmed), status), ErrorCode::kNone);
    EXPECT_EQ(status.kind, PathKind::kMissing);
    HostHandle handle = kNoHandle;
    EXPECT_EQ(OpenRegularFile(HostPathOf(trimmed), false, false, handle),
              ErrorCode::kFileNotFound);
    EXPECT_EQ(handle, kNoHandle);
  }
}

// The status of a path through the seam: a missing entry is kMissing, a
// refusal is its code and leaves the status as it was.
TEST_F(WinHostTest, StatusOfAPathThroughTheSeam) {
  // Static because the replacement must convert to a plain function pointer, and a lambda does so
  // only without captures.
  static DWORD error;
  GetHostCalls().getFileAttributesEx = [](LPCWSTR, GET_FILEEX_INFO_LEVELS,
                                          LPVOID) -> BOOL {
    ::SetLastError(error);
    return FALSE;
  };
  struct Case {
    DWORD error;
    ErrorCode expected;
    PathKind kind;
  };
  // The two "not found" errors become a status with kNone; the other two become error codes, and
  // the preset kOther must survive them.
  for (const Case& c : {
           Case{ERROR_FILE_NOT_FOUND, ErrorCode::kNone, PathKind::kMissing},
           Case{ERROR_PATH_NOT_FOUND, ErrorCode::kNone, PathKind::kMissing},
           Case{ERROR_ACCESS_DENIED, ErrorCode::kPathFileAccessError,
                PathKind::kOther},
           Case{ERROR_NOT_ENOUGH_MEMORY, ErrorCode::kOutOfMemory,
                PathKind::kOther},
       }) {
    error = c.error;
    PathStatus status;
    status.kind = PathKind::kOther;
    EXPECT_EQ(StatusOfPath(HostPathOf("log.txt"), status), c.expected)
        << c.error;
    EXPECT_EQ(status.kind, c.kind) << c.error;
  }
  // An empty listing is a directory's only where the system says it is one.
  const std::string here(directory_.begin(), directory_.end());
  // Both calls now fail: the search finds no entry, and the attribute query that ListDirectory
  // then falls back on is denied, so nothing confirms a directory and the answer is kMissing.
  error = ERROR_ACCESS_DENIED;
  GetHostCalls().findFirstFile = [](LPCWSTR, LPWIN32_FIND_DATAW) -> HANDLE {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  };
  EXPECT_EQ(ListDirectory(
                here.c_str(), [](const DirectoryEntry&, void*) {}, nullptr),
            Listing::kMissing);
  // With the real query back, the same empty search is confirmed as a directory and counts as
  // listed, without one call of the visitor.
  GetHostCalls().getFileAttributesEx = ::GetFileAttributesExW;
  EXPECT_EQ(ListDirectory(
                here.c_str(), [](const DirectoryEntry&, void*) {}, nullptr),
            Listing::kListed);
  ResetHostCalls();
}

// The same failure gives the code the POSIX floor gives for it.
TEST(WinHostErrorTest, SystemErrorsAreTheCodesOfTheSameFailures) {
  using enum ErrorCode;
  // These local names mean opening: kRead here is kOpenForReading, not HostOperation::kRead, which
  // the table spells out in full where it means a read on an open handle.
  constexpr HostOperation kRead = HostOperation::kOpenForReading;
  constexpr HostOperation kWrite = HostOperation::kOpenForWriting;
  struct Case {
    DWORD error;
    HostOperation operation;
    ErrorCode expected;
  };
  // The code depends on the operation as well as the error. A full disk is kTooManyFiles when
  // opening for writing but kDiskFull when writing, and too many open files is kFileNotFound for
  // reading but kTooManyFiles for writing.
  for (const Case& c : {
           Case{ERROR_FILE_NOT_FOUND, kRead, kFileNotFound},
           Case{ERROR_PATH_NOT_FOUND, kRead, kPathNotFound},
           Case{ERROR_ACCESS_DENIED, kRead, kPathFileAccessError},
           Case{ERROR_ACCESS_DENIED, kWrite, kPathFileAccessError},
           Case{ERROR_SHARING_VIOLATION, kWrite, kPermissionDenied},
           Case{ERROR_WRITE_PROTECT, kWrite, kPermissionDenied},
           Case{ERROR_TOO_MANY_OPEN_FILES, kRead, kFileNotFound},
           Case{ERROR_TOO_MANY_OPEN_FILES, kWrite, kTooManyFiles},
           Case{ERROR_DISK_FULL, kWrite, kTooManyFiles},
           Case{ERROR_DISK_FULL, HostOperation::kWrite, kDiskFull},
           Case{ERROR_HANDLE_DISK_FULL, HostOperation::kWrite, kDiskFull},
           Case{ERROR_CRC, HostOperation::kRead, kDeviceIoError},
           Case{ERROR_FILENAME_EXCED_RANGE, kRead, kBadFileName},
           Case{ERROR_NOT_ENOUGH_MEMORY, kRead, kOutOfMemory},
           Case{ERROR_BROKEN_PIPE, HostOperation::kWrite, kPathFileAccessError},
           Case{ERROR_INVALID_FUNCTION, kRead, kFileNotFound},
           Case{ERROR_INVALID_FUNCTION, kWrite, kTooManyFiles},
       }) {
    EXPECT_EQ(MapHostError(static_cast<int>(c.error), c.operation), c.expected)
        << c.error << " on operation " << static_cast<int>(c.operation);
  }
  // The third argument says that the directory is missing, which turns the same system error from
  // kFileNotFound into kPathNotFound. On a read from an open handle, below, it is a device error
  // instead.
  EXPECT_EQ(MapHostError(ERROR_FILE_NOT_FOUND, kRead, true), kPathNotFound);
  EXPECT_EQ(MapHostError(ERROR_FILE_NOT_FOUND, HostOperation::kRead),
            kDeviceIoError);
}

TEST_F(WinHostTest, RefusalsThroughTheSeamAreTheirCodes) {
  MakeFile(L"log.txt", "0123");
  GetHostCalls().createFile = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES,
                                 DWORD, DWORD, HANDLE) -> HANDLE {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  };
  HostHandle handle = kNoHandle;
  EXPECT_EQ(OpenRegularFile("log.txt", false, false, handle),
            ErrorCode::kPermissionDenied);
  // The real createFile has to be back here, because the refusals below need a handle that is
  // really open.
  ResetHostCalls();
  ASSERT_EQ(OpenRegularFile("log.txt", false, false, handle), ErrorCode::kNone);
  GetHostCalls().readFile = [](HANDLE, LPVOID, DWORD, LPDWORD,
                               LPOVERLAPPED) -> BOOL {
    ::SetLastError(ERROR_CRC);
    return FALSE;
  };
  char bytes[4];
  // A value no read of 4 bytes can give, so any write to the count would show; it has to outlast
  // both reads.
  std::size_t count = 99;
  EXPECT_EQ(ReadHandle(handle, bytes, sizeof bytes, count),
            ErrorCode::kDeviceIoError);
  EXPECT_EQ(ReadHandleAt(handle, 1, bytes, sizeof bytes, count),
            ErrorCode::kDeviceIoError);
  EXPECT_EQ(count, 99u) << "a refused read leaves the count alone";
  // The handle was opened for reading only, but the replacement answers before the system could
  // object, so the error that gets mapped is the full disk.
  GetHostCalls().writeFile = [](HANDLE, LPCVOID, DWORD, LPDWORD,
                                LPOVERLAPPED) -> BOOL {
    ::SetLastError(ERROR_DISK_FULL);
    return FALSE;
  };
  std::size_t written = 99;
  EXPECT_EQ(WriteHandle(handle, "x", 1, written), ErrorCode::kDiskFull);
  EXPECT_EQ(written, 99u);
  ResetHostCalls();
  CloseHandleQuietly(handle);
}

TEST_F(WinHostTest, NamesReachTheSystemAsCodePage437) {
  // 81h is u-diaeresis, E1h sharp s, B0h a light shade.
  HostHandle handle = kNoHandle;
  ASSERT_EQ(OpenRegularFile("\x81\xe1\xb0.log", true, false, handle),
            ErrorCode::kNone);
  CloseHandleQuietly(handle);
  // The empty text proves that the file exists under this UTF-16 name; a name converted
  // differently would give "(missing)".
  EXPECT_EQ(FileBytes(L"\u00fc\u00df\u2591.log"), "");
  // A name that no byte of the code page spells is listed without its name.
  MakeFile(L"\u4e00.log", "");
  // U+4E00 has no byte in code page 437, so NarrowName fails and the entry comes with an empty
  // name, or not at all if it has no short alias either. The visitor skips empty names, so the
  // test holds whether or not the volume makes aliases.
  std::vector<std::string> names;
  ASSERT_EQ(ListDirectory(
                ".",
                [](const DirectoryEntry& entry, void* context) {
                  if (entry.name.empty()) return;
                  static_cast<std::vector<std::string>*>(context)->emplace_back(
                      entry.name);
                },
                &names),
            Listing::kListed);
  // The system's search reports these two along with the real entries.
  std::erase_if(names, [](const std::string& name) {
    return name == "." || name == "..";
  });
  EXPECT_EQ(names, std::vector<std::string>{"\x81\xe1\xb0.log"});
  EXPECT_EQ(ListDirectory(
                "missing", [](const DirectoryEntry&, void*) {}, nullptr),
            Listing::kMissing);
}

TEST(WinHostSeamTest, TheWorkingDirectoryIsSpelledInCodePage437) {
  // Keeps the contract of GetCurrentDirectoryW that AskPath relies on: a buffer that is too small
  // gets the size needed with the final null, 15 here, and one that fits gets the length without
  // it, 14.
  GetHostCalls().getCurrentDirectory = [](DWORD size, LPWSTR buffer) -> DWORD {
    const std::wstring_view name = L"C:\\hub\\m\u00fcnchen";
    if (size <= name.size()) return static_cast<DWORD>(name.size() + 1);
    name.copy(buffer, name.size());
    buffer[name.size()] = L'\0';
    return static_cast<DWORD>(name.size());
  };
  HostDirectory directory;
  ASSERT_TRUE(WorkingDirectory(directory));
  EXPECT_EQ(directory.drive, 'C');
  // The drive and its colon are split off, each backslash ends a component, and the u-diaeresis
  // becomes the single byte 81h.
  EXPECT_EQ(directory.components,
            (std::vector<std::string>{"hub", "m\x81nchen"}));
  GetHostCalls().getCurrentDirectory = [](DWORD, LPWSTR) -> DWORD {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  };
  // A marker: when the system answers 0, the call must fail before it touches its result.
  directory.components = {"unchanged"};
  EXPECT_FALSE(WorkingDirectory(directory));
  EXPECT_EQ(directory.components, std::vector<std::string>{"unchanged"});
  // These tests have no fixture whose TearDown would do it, so each puts the real calls back
  // itself.
  ResetHostCalls();
}

TEST(WinHostSeamTest, TheProcessorsAreThoseOfTheAffinity) {
  // Three bits are set in the process's mask and eight in the system's, so the expected 3 shows
  // that the process's mask is the one counted.
  GetHostCalls().getProcessAffinityMask = [](HANDLE, PDWORD_PTR process,
                                             PDWORD_PTR system) -> BOOL {
    *process = 0b1011;
    *system = 0xff;
    return TRUE;
  };
  EXPECT_EQ(AllowedProcessors(), 3u);
  GetHostCalls().getProcessAffinityMask = [](HANDLE, PDWORD_PTR,
                                             PDWORD_PTR) -> BOOL {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
  // When the mask cannot be had, the count depends on the machine; all that can be asked is that
  // it is never 0.
  EXPECT_GE(AllowedProcessors(), 1u);
  ResetHostCalls();
  EXPECT_GE(AllowedProcessors(), 1u);
}

TEST(WinHostSeamTest, TheConsoleAsTheSystemReportsIt) {
  // Whether the mode query succeeds is what decides between console and file here; the handle is
  // ignored, so the result does not depend on where the test's output goes.
  GetHostCalls().getConsoleMode = [](HANDLE, LPDWORD mode) -> BOOL {
    *mode = ENABLE_PROCESSED_OUTPUT;
    return TRUE;
  };
  GetHostCalls().getConsoleScreenBufferInfo =
      [](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO information) -> BOOL {
    *information = {};
    information->dwSize = {120, 3000};
    // Left, top, right and bottom, with both ends included: 99 - 0 + 1 = 100 columns and 2999 -
    // 2970 + 1 = 30 rows, against a buffer of 120 by 3000.
    information->srWindow = {0, 2970, 99, 2999};
    return TRUE;
  };
  EXPECT_TRUE(StandardOutputIsTerminal());
  int columns = 0;
  int rows = 0;
  ASSERT_TRUE(TerminalSize(columns, rows));
  EXPECT_EQ(columns, 100) << "the window's width, not the buffer's";
  EXPECT_EQ(rows, 30);
  GetHostCalls().getConsoleMode = [](HANDLE, LPDWORD) -> BOOL {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  };
  EXPECT_FALSE(StandardOutputIsTerminal());
  ResetHostCalls();
}

TEST(WinHostThreadTest, AStartedThreadRunsAndIsJoined) {
  // Static so that the thread's function, a lambda without captures, can reach it.
  static std::atomic<int> ran{0};
  static int seven = 7;
  HostThread thread;
  ASSERT_TRUE(StartThread(
      [](void* argument) -> void* {
        ran.store(*static_cast<int*>(argument));
        return nullptr;
      },
      &seven, BlockedSignals::kAll, thread));
  // The value may be read only after the join; before it the thread need not have run yet.
  JoinThread(thread);
  EXPECT_EQ(ran.load(), 7);
  // A null handle is how CreateThread reports failure; StartThread must then return false and
  // leave the caller's HostThread alone, which the 42 below makes visible.
  GetHostCalls().createThread = [](LPSECURITY_ATTRIBUTES, SIZE_T,
                                   LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                   LPDWORD) -> HANDLE { return nullptr; };
  HostThread unchanged;
  unchanged.id = 42;
  EXPECT_FALSE(StartThread([](void*) -> void* { return nullptr; }, nullptr,
                           BlockedSignals::kTermination, unchanged));
  EXPECT_EQ(unchanged.id, 42u);
  ResetHostCalls();
}

}  // namespace
}  // namespace talmero
