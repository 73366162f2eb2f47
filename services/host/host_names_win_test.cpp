// The names of the Windows floor: every byte of a host path has one
// character and comes back from it; the devices' names; the working
// directory and a drive's current directory as the system reports them,
// through the seam.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "services/host/host.h"
#include "services/host/host_seam_win.h"
#include "services/host/host_win_names.h"

namespace talmero {
namespace {

using namespace std::literals;

// The directory that the stubs of the seam report.
std::wstring reported;

DWORD ReportDirectory(DWORD size, LPWSTR buffer) {
  if (size <= reported.size()) return static_cast<DWORD>(reported.size() + 1);
  reported.copy(buffer, reported.size());
  buffer[reported.size()] = L'\0';
  return static_cast<DWORD>(reported.size());
}

class WinNamesSeamTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetHostCalls(); }
};

TEST(SystemName, EveryByteHasOneCharacterAndComesBack) {
  std::vector<wchar_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string bytes(1, static_cast<char>(byte));
    const std::wstring wide = SystemName(bytes);
    ASSERT_EQ(1u, wide.size()) << byte;
    std::string back = "unchanged";
    ASSERT_TRUE(NarrowName(wide.c_str(), back)) << byte;
    EXPECT_EQ(bytes, back) << byte;
    seen.push_back(wide[0]);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end()));
  EXPECT_EQ(L"C:\\M\u00fcNCHEN\\\u2591.LOG",
            SystemName("C:\\M\x81NCHEN\\\xb0.LOG"));
  // A character outside the code page has no byte.
  std::string bytes = "unchanged";
  EXPECT_FALSE(NarrowName(L"a\u4e00", bytes));
  EXPECT_EQ("unchanged", bytes);
}

TEST(NamesReservedDevice, DevicesInAnyCaseWithAnyExtension) {
  const struct {
    std::string_view path;
    bool device;
  } kCases[] = {
      {"C:\\HUB\\CON", true},
      {"C:\\HUB\\con.log", true},
      {"C:\\HUB\\NUL  .TXT", true},  // blanks before the extension
      {"C:\\HUB\\NUL ", true},
      {"C:\\HUB\\Aux.", true},
      {"C:\\HUB\\PRN.A.B", true},
      {"C:\\HUB\\COM1", true},
      {"C:\\HUB\\lpt9.LOG", true},
      {"C:\\HUB\\COM\xfd", true},  // COM with a superscript two
      {"C:\\HUB\\CONIN$", true},
      {"C:\\HUB\\conout$.x", true},
      {"NUL", true},
      {"C:\\NUL\\A.LOG", false},  // a directory of that name is not opened
      {"C:\\HUB\\COM0", false},
      {"C:\\HUB\\COM10", false},
      {"C:\\HUB\\LPT", false},
      {"C:\\HUB\\NULL.LOG", false},
      {"C:\\HUB\\CONSOLE", false},
      {"C:\\HUB\\ CON", false},
      {"C:\\HUB\\A.CON", false},
      {"C:\\HUB\\", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.device, NamesReservedDevice(c.path)) << c.path;
  }
}

TEST_F(WinNamesSeamTest, TheWorkingDirectoryAndItsAliases) {
  reported = L"c:\\Hub\\m\u00fcnchen\\";
  GetHostCalls().getCurrentDirectory = ReportDirectory;
  HostDirectory directory;
  ASSERT_TRUE(WorkingDirectory(directory));
  EXPECT_EQ('C', directory.drive);
  EXPECT_EQ((std::vector<std::string>{"Hub", "m\x81nchen"}),
            directory.components);

  // A directory that code page 437 cannot spell is spelled with its
  // aliases; without them the working directory cannot be given, but its
  // drive can.
  reported = L"D:\\\u4e00\u4e8c\\hub";
  GetHostCalls().getShortPathName = [](LPCWSTR name, LPWSTR buffer,
                                       DWORD size) -> DWORD {
    if (std::wstring_view(name) != L"D:\\\u4e00\u4e8c\\hub") return 0;
    const std::wstring_view alias = L"D:\\AB~1\\hub";
    if (size <= alias.size()) return static_cast<DWORD>(alias.size() + 1);
    alias.copy(buffer, alias.size());
    buffer[alias.size()] = L'\0';
    return static_cast<DWORD>(alias.size());
  };
  ASSERT_TRUE(WorkingDirectory(directory));
  EXPECT_EQ('D', directory.drive);
  EXPECT_EQ((std::vector<std::string>{"AB~1", "hub"}), directory.components);
  GetHostCalls().getShortPathName = [](LPCWSTR, LPWSTR, DWORD) -> DWORD {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  };
  EXPECT_FALSE(WorkingDirectory(directory));
  EXPECT_EQ((std::vector<std::string>{"AB~1", "hub"}), directory.components);
  char drive = '?';
  ASSERT_TRUE(CurrentDrive(drive));
  EXPECT_EQ('D', drive);

  // A share has no drive.
  reported = L"\\\\server\\share\\hub";
  EXPECT_FALSE(WorkingDirectory(directory));
  drive = '?';
  EXPECT_FALSE(CurrentDrive(drive));
  EXPECT_EQ('?', drive);
}

TEST_F(WinNamesSeamTest, ADrivesOwnCurrentDirectory) {
  GetHostCalls().getDriveType = [](LPCWSTR root) -> UINT {
    return root[0] == L'Q' ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
  };
  GetHostCalls().getFullPathName = [](LPCWSTR name, DWORD size, LPWSTR buffer,
                                      LPWSTR*) -> DWORD {
    reported = name == L"E:"sv ? L"E:\\logs\\old" : L"F:\\";
    return ReportDirectory(size, buffer);
  };
  EXPECT_TRUE(DriveExists('E'));
  EXPECT_FALSE(DriveExists('Q'));
  EXPECT_FALSE(DriveExists('1'));
  HostDirectory directory;
  ASSERT_TRUE(DriveDirectory('E', directory));
  EXPECT_EQ('E', directory.drive);
  EXPECT_EQ((std::vector<std::string>{"logs", "old"}), directory.components);
  ASSERT_TRUE(DriveDirectory('F', directory));
  EXPECT_EQ('F', directory.drive);
  EXPECT_TRUE(directory.components.empty());
  directory.components = {"unchanged"};
  EXPECT_FALSE(DriveDirectory('Q', directory));
  // An answer on another drive is no answer for this one.
  EXPECT_FALSE(DriveDirectory('G', directory));
  EXPECT_EQ(std::vector<std::string>{"unchanged"}, directory.components);
  EXPECT_EQ("E:", DriveRootPath('E'));
}

// Before a name reaches a drive, a drive without its medium is made to
// answer with an error rather than a message box.
TEST(DriveExists, NoMessageBoxForAMissingMedium) {
  ::SetErrorMode(0);
  ASSERT_EQ(0u, ::GetErrorMode() & SEM_FAILCRITICALERRORS);
  (void)DriveExists('C');
  EXPECT_NE(0u, ::GetErrorMode() & SEM_FAILCRITICALERRORS);
  EXPECT_NE(0u, ::GetErrorMode() & SEM_NOOPENFILEERRORBOX);
  ::SetErrorMode(0);
  HostDirectory directory;
  (void)WorkingDirectory(directory);
  EXPECT_NE(0u, ::GetErrorMode() & SEM_FAILCRITICALERRORS);
}

}  // namespace
}  // namespace talmero
