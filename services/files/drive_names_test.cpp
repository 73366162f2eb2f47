// Names on a host with drives: a drive letter names the host's drive, a
// name without one is on the current drive, a drive without a separator
// after it starts at that drive's own current directory; a short alias
// names its entry; a device's name is refused; the bytes of a file are
// its bytes. On a host without drives these tests skip themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_test_fixture.h"
#include "tests/support/system.h"
#include "tests/support/windows_host.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// The fullName that a name gets; empty when it cannot be opened.
std::string FullNameOf(std::string_view name) {
  if (OpenFile(9, name, FileMode::kReading) != ErrorCode::kNone) return {};
  std::string fullName = FindEntry(9)->fullName;
  (void)CloseFile(9);
  return fullName;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "Z:\tmp\dn-Ab12cd" without its drive: "\tmp\dn-Ab12cd".
std::string FromRoot(const fs::path& path) { return path.string().substr(2); }

class DriveNamesTest : public FilesTest {
 protected:
  void SetUp() override {
    if (kPosixHost) GTEST_SKIP() << kNoDrives;
    FilesTest::SetUp();
    drive_ = Upper(fs::current_path().string()).front();
  }
  void TearDown() override {
    if (otherDrive_ != '\0') (void)SetDriveDirectory(otherDrive_, {});
    std::error_code error;
    if (!other_.empty()) fs::remove_all(other_, error);
    FilesTest::TearDown();
  }

  // A directory of the test's own on a drive other than the current one,
  // with a short name of its own ("dn-Ab12cd" is DN-AB12C.D).
  void MakeOtherDirectory() {
    otherDrive_ = drive_ == 'C' ? 'Z' : 'C';
    const fs::path scratch = ScratchOnDrive(otherDrive_);
    if (scratch.empty()) {
      GTEST_SKIP() << "no directory to write in on drive " << otherDrive_;
    }
    other_ = MakeFreshDirectory(scratch, "dn");
    ASSERT_FALSE(other_.empty());
    fs::create_directory(other_ / "sub");
    std::ofstream(other_ / "other.log", std::ios::binary) << "other\r\n";
    std::ofstream(other_ / "sub" / "deep.log", std::ios::binary) << "deep\r\n";
  }

  char drive_ = '\0';
  char otherDrive_ = '\0';
  fs::path other_;
};

TEST_F(DriveNamesTest, TheCurrentDrive) {
  WriteHostFile("mail.log", "here\r\n");
  const std::string drive{drive_, ':'};
  const std::string lower{static_cast<char>(drive_ - 'A' + 'a'), ':'};
  const std::string expected =
      drive + Upper(FromRoot(fs::current_path())) + "\\MAIL.LOG";
  EXPECT_EQ("here", ReadThrough("mail.log"));
  EXPECT_EQ("here", ReadThrough(lower + "mail.log"));
  EXPECT_EQ(expected, FullNameOf("mail.log"));
  EXPECT_EQ(expected, FullNameOf(lower + "MAIL.LOG"));
  // A drive and colon alone name its current directory: no file.
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenFile(1, drive, FileMode::kReading));
}

TEST_F(DriveNamesTest, AnotherDriveAndItsOwnCurrentDirectory) {
  MakeOtherDirectory();
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string other{otherDrive_, ':'};
  const std::string otherLower{static_cast<char>(otherDrive_ - 'A' + 'a'), ':'};
  // From the root of the other drive, with either separator.
  const std::string fromRoot = FromRoot(other_);
  EXPECT_EQ("other", ReadThrough(otherLower + fromRoot + "\\other.log"));
  EXPECT_EQ("deep", ReadThrough(other + fromRoot + "/SUB/deep.log"));
  // Without a current directory of its own, the drive's is its root.
  ASSERT_TRUE(SetDriveDirectory(otherDrive_, {}));
  EXPECT_EQ("other", ReadThrough(other + fromRoot.substr(1) + "\\other.log"));
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            OpenFile(1, other, FileMode::kReading));

  // The system's current directory of that drive.
  ASSERT_TRUE(SetDriveDirectory(otherDrive_, other_));
  EXPECT_EQ("other", ReadThrough(otherLower + "other.log"));
  EXPECT_EQ("deep", ReadThrough(other + "sub\\deep.log"));
  EXPECT_EQ("other", ReadThrough(other + "sub\\..\\other.log"));
  EXPECT_EQ(other + Upper(fromRoot) + "\\OTHER.LOG",
            FullNameOf(other + "other.log"));
  // A name without a drive stays on the current drive's directory.
  EXPECT_EQ("?", ReadThrough("other.log"));
  WriteHostFile("here.log", "here\r\n");
  EXPECT_EQ("?", ReadThrough(other + "here.log"));
  EXPECT_EQ("here", ReadThrough("here.log"));

  // A report file is made there, in the spelling given.
  ASSERT_EQ(ErrorCode::kNone,
            OpenFile(2, otherLower + "Report.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "report"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  std::ifstream in(other_ / "Report.txt", std::ios::binary);
  EXPECT_EQ("report", std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(DriveNamesTest, DrivesThatDoNotExist) {
  const char missing = MissingDrive();
  if (missing == '\0') GTEST_SKIP() << "every drive letter is taken";
  const std::string drive{missing, ':'};
  for (const std::string& name :
       {drive + "a.log", drive + "\\a.log", drive, "1:a.log"s, "?:a.log"s}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorCode::kDeviceUnavailable,
              OpenFile(1, name, FileMode::kReading));
    EXPECT_EQ(ErrorCode::kDeviceUnavailable,
              OpenFile(2, name, FileMode::kWriting));
    EXPECT_EQ(nullptr, FindEntry(1));
    EXPECT_EQ(nullptr, FindEntry(2));
  }
}

TEST_F(DriveNamesTest, ShortAliasesNameTheirEntries) {
  WriteHostFile("september.log", "sept\r\n");
  // Its 9th character begins the extension: the long name cannot be given.
  EXPECT_EQ("?", ReadThrough("september.log"));
  EXPECT_EQ("?", ReadThrough("SEPTEM~1.LOG"));

  ASSERT_TRUE(GiveShortAliases({{L"september.log", L"SEPTEM~1.LOG"}}));
  EXPECT_EQ("sept", ReadThrough("SEPTEM~1.LOG"));
  EXPECT_EQ("sept", ReadThrough("septem~1.log"));
  EXPECT_EQ("sept", ReadThrough(".\\SEPTEM~1.LOG"));
  EXPECT_EQ("?", ReadThrough("SEPTEM~2.LOG"));
  // Written through the alias, the file keeps its long name.
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "SEPTEM~1.LOG", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "new\r\n"));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ("new\r\n", HostFileBytes("september.log"));
  // An entry whose own name is the alias sorts first ('S' before 's').
  WriteHostFile("SEPTEM~1.LOG", "literal\r\n");
  EXPECT_EQ("literal", ReadThrough("septem~1.log"));
}

// Where the volume keeps short aliases, the system's own alias names the
// file as well, also one whose long name code page 437 cannot spell.
TEST_F(DriveNamesTest, TheVolumesOwnAlias) {
  WriteHostFile("september.log", "sept\r\n");
  const fs::path wide = directory_ / L"\u4e00\u4e8c.log";
  std::ofstream(wide, std::ios::binary) << "far\r\n";
  const std::string alias = ShortAliasOf(directory_ / "september.log");
  const std::string wideAlias = ShortAliasOf(wide);
  if (alias.empty() || wideAlias.empty()) {
    GTEST_SKIP() << "the volume keeps no short aliases";
  }
  EXPECT_EQ("sept", ReadThrough(alias));
  EXPECT_EQ("far", ReadThrough(wideAlias));
  EXPECT_EQ("far", ReadThrough(Upper(wideAlias)));
}

TEST_F(DriveNamesTest, DeviceNamesAreRefused) {
  const std::string_view devices[] = {
      "CON",     "con",    "Nul",     "nul.log",          "NUL  .TXT",
      "aux.dat", "PRN",    "com1",    "COM9.LOG",         "lpt1.x",
      "LPT9",    "conin$", "CONOUT$", "sub\\..\\NUL.LOG",
  };
  // Refused before the system is asked to open them: a port or a printer
  // may wait, or answer, when it is opened. (The first file opened reads
  // the processors' limits; that is done first.)
  WriteHostFile("first.log", "x");
  ASSERT_EQ("x", ReadThrough("first.log"));
  CountSystemOpens();
  for (std::string_view name : devices) {
    SCOPED_TRACE(std::string(name));
    for (FileMode mode : {FileMode::kReading, FileMode::kWriting}) {
      EXPECT_EQ(ErrorCode::kPathFileAccessError, OpenFile(1, name, mode));
      EXPECT_EQ(nullptr, FindEntry(1));
    }
  }
  EXPECT_EQ(0, SystemOpens());
  ResetHostCalls();
  // Names that only look like them are files.
  for (std::string_view name :
       {"COM10.LOG", "CONSOLE.LOG", "NULL", "AUXX", "LPT", "CON_.TXT"}) {
    SCOPED_TRACE(std::string(name));
    ASSERT_EQ(ErrorCode::kNone, OpenFile(2, name, FileMode::kWriting));
    ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, "file\r\n"));
    ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
    EXPECT_EQ("file", ReadThrough(name));
  }
}

// The bytes of a file are its bytes: no line end is translated and 1Ah ends
// nothing but the lines.
TEST_F(DriveNamesTest, FilesAreReadAndWrittenAsTheirBytes) {
  const std::string bytes =
      "ab\r\ncd\r\n\x1a"
      "after";
  ASSERT_EQ(14u, bytes.size());
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "out.txt", FileMode::kWriting));
  ASSERT_EQ(ErrorCode::kNone, WriteFileBytes(2, bytes));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(2));
  EXPECT_EQ(bytes, HostFileBytes("out.txt"));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "out.txt", FileMode::kReading));
  std::string line;
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ("ab", line);
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ("cd", line);
  EXPECT_EQ(ErrorCode::kPastEndOfFile, ReadLine(1, line));
}

#if defined(_WIN32)
// The system's name of `path` (a full path) in the verbatim form, in which
// it strips nothing from a name's end and takes any length.
std::wstring VerbatimOf(const fs::path& path) {
  return L"\\\\?\\" + path.wstring();
}

// A LOG name reaches the system as it was found: a trailing blank or full
// stop stays part of the name, and a path past 260 characters opens.
TEST_F(DriveNamesTest, NamesReachTheSystemVerbatim) {
  const std::string longDirectory(200, 'd');
  const std::string longFile = std::string(100, 'f') + ".log";
  const fs::path files[] = {directory_ / "mail ", directory_ / "mail.",
                            directory_ / longDirectory / longFile};
  ASSERT_GT(files[2].wstring().size(), std::size_t{MAX_PATH});
  WriteHostFile("mail", "plain\r\n");
  fs::create_directory(VerbatimOf(directory_ / longDirectory));
  const std::string_view bytes[] = {"blank\r\n", "stop\r\n", "long\r\n"};
  for (int i = 0; i < 3; ++i) {
    std::ofstream(fs::path(VerbatimOf(files[i])), std::ios::binary) << bytes[i];
  }
  const std::pair<std::string, std::string_view> cases[] = {
      {"MAIL", "plain"},
      {"MAIL ", "blank"},
      {"mail.", "stop"},
      {Upper(longDirectory + "\\" + longFile), "long"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    LogFile log;
    log.name = name;
    ASSERT_EQ(ErrorCode::kNone, OpenLogFile(9, log));
    std::string read;
    EXPECT_EQ(ErrorCode::kNone, ReadLine(9, read));
    EXPECT_EQ(line, read);
    ASSERT_EQ(ErrorCode::kNone, CloseFile(9));
  }
  // What the fixture's removal would not reach.
  for (const fs::path& file : files) ::DeleteFileW(VerbatimOf(file).c_str());
  ::RemoveDirectoryW(VerbatimOf(directory_ / longDirectory).c_str());
}
#endif

}  // namespace
}  // namespace talmero
