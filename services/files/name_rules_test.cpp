#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

using namespace std::literals;

struct NameCase {
  std::string_view name;
  std::string_view currentDirectory;
  std::string_view fullName;  // empty when `error` is raised
  ErrorCode error;
};

constexpr ErrorCode kOk = ErrorCode::kNone;
constexpr ErrorCode kBad = ErrorCode::kBadFileName;

const NameCase kNameCases[] = {
    {"mail.log", "\\WORK", "C:\\WORK\\MAIL.LOG", kOk},
    // The blanks are the 4th and 5th characters of the extension.
    {"mail.log  ", "\\WORK", "C:\\WORK\\MAIL.LOG", kOk},
    {"logs\\..\\mail.log", "\\WORK", "C:\\WORK\\MAIL.LOG", kOk},
    {"verylongname", "\\WORK", "C:\\WORK\\VERYLONG.NAM", kOk},
    // The 9th character began the extension: the full stop is a second one.
    {"verylongname.log", "\\WORK", "", kBad},
    {"..\\..\\mail.log", "\\WORK", "", kBad},
    {" mail.log", "\\WORK", "C:\\WORK\\ MAIL.LOG", kOk},
    {"mail .log", "\\WORK", "C:\\WORK\\MAIL .LOG", kOk},
    {"..\\mail.log", "\\WORK", "C:\\MAIL.LOG", kOk},
    {".\\mail.log", "\\WORK", "C:\\WORK\\MAIL.LOG", kOk},
    {"logs\\.\\.\\a", "\\WORK", "C:\\WORK\\LOGS\\A", kOk},
    {"mail.log", "\\", "C:\\MAIL.LOG", kOk},
    {"..", "\\", "", kBad},
    {"\\..", "\\WORK", "", kBad},
    {"c:mail.log", "\\WORK", "C:\\WORK\\MAIL.LOG", kOk},
    {"C:\\logs\\a.txt", "\\WORK", "C:\\LOGS\\A.TXT", kOk},
    // Separators are copied as they stand.
    {"/logs/a.txt", "\\WORK", "C:/LOGS/A.TXT", kOk},
    {"logs/a.txt", "\\WORK\\SUB", "C:\\WORK\\SUB\\LOGS/A.TXT", kOk},
    // A drive and colon alone name its current directory.
    {"C:", "\\WORK", "C:\\WORK\\", kOk},
    {"\\", "\\WORK", "C:\\", kOk},
    {"abcdefgh.ijkl", "\\", "C:\\ABCDEFGH.IJK", kOk},
    {"abcdefghijklmnop", "\\", "C:\\ABCDEFGH.IJK", kOk},
    {"abcdefghi.j", "\\", "", kBad},
    {"a.b.c", "\\", "", kBad},
    {"mail.", "\\", "C:\\MAIL.", kOk},
    {".log", "\\", "", kBad},
    {"...\\a", "\\", "", kBad},
    {"..a", "\\WORK", "", kBad},
    // Only a to z change case; other bytes stand as they are.
    {"caf\xE9.log", "\\", "C:\\CAF\xE9.LOG", kOk},
    {"d:mail.log", "\\WORK", "", ErrorCode::kDeviceUnavailable},
    {"1:mail.log", "\\WORK", "", ErrorCode::kDeviceUnavailable},
    {"", "\\WORK", "", ErrorCode::kBadFileNumber},
    {"*.log", "\\WORK", "", kBad},
    {"mail.lo?", "\\WORK", "", kBad},
    {"a\"b", "\\", "", kBad},
    {"a+b", "\\", "", kBad},
    {"a,b", "\\", "", kBad},
    {"ab:c", "\\", "", kBad},
    {"a;b", "\\", "", kBad},
    {"a<b", "\\", "", kBad},
    {"a=b", "\\", "", kBad},
    {"a>b", "\\", "", kBad},
    {"a[b", "\\", "", kBad},
    {"a]b", "\\", "", kBad},
    {"a|b", "\\", "", kBad},
    {"a\tb", "\\", "", kBad},
    {"a\x1F", "\\", "", kBad},
    {"a\x7F", "\\", "C:\\A\x7F", kOk},
};

TEST(BuildFullName, NameRules) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE("name \"" + std::string(c.name) + "\" in " +
                 std::string(c.currentDirectory));
    std::string fullName = "unchanged";
    EXPECT_EQ(c.error, BuildFullName(c.name, c.currentDirectory, fullName));
    EXPECT_EQ(c.error == kOk ? c.fullName : "unchanged"sv, fullName);
  }
}

// The `fullName` may hold 129 characters, counted from the drive letter.
TEST(BuildFullName, LengthLimit) {
  const std::string directory = "\\" + std::string(8, 'D');  // 9 characters
  std::string path;
  for (int i = 0; i < 13; ++i) path += directory;  // "C:" + 117
  struct Case {
    std::string name;
    ErrorCode error;
  };
  const Case cases[] = {
      {path + "\\ABCDEF.TX", kOk},    // 129
      {path + "\\ABCDEF.TXT", kBad},  // 130
      // The limit holds while the name is taken, not only at its end.
      {path + "\\ABCDEF.TXT\\..\\A", kBad},
      {path + "\\X\\..\\ABCDEF.TX", kOk},
  };
  for (const Case& c : cases) {
    std::string fullName;
    EXPECT_EQ(c.error, BuildFullName(c.name, "\\", fullName)) << c.name;
    if (c.error == kOk) {
      EXPECT_EQ(kMaxFullNameLength, fullName.size());
    }
  }
  // The current directory counts as well.
  std::string fullName;
  EXPECT_EQ(kBad, BuildFullName("ABCDEF.TXT", path, fullName));
  EXPECT_EQ(kOk, BuildFullName("ABCDEF.TX", path, fullName));
}

TEST(NormalizeEntryName, DirectoryEntries) {
  struct Case {
    std::string_view entry;
    bool named;
    std::string_view component;
  };
  const Case cases[] = {
      {"Mail.Log", true, "MAIL.LOG"},
      {"verylongname", true, "VERYLONG.NAM"},
      {"mail.log  ", true, "MAIL.LOG"},
      {"TALMERO.txt", true, "TALMERO.TXT"},
      {".hidden", false, ""},
      {"..", false, ""},
      {"a:b", false, ""},
      {"a*b", false, ""},
      {"back\\slash", false, ""},
      {"a.b.c", false, ""},
  };
  for (const Case& c : cases) {
    std::string component = "unchanged";
    EXPECT_EQ(c.named, NormalizeEntryName(c.entry, component)) << c.entry;
    EXPECT_EQ(c.named ? c.component : "unchanged"sv, component) << c.entry;
  }
}

}  // namespace
}  // namespace talmero
