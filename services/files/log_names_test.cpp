#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_test_fixture.h"
#include "services/host/host_seam.h"
#include "tests/support/system.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

class LogNamesTest : public FilesTest {
 protected:
  // The first line of the file that the LOG name `name` opens, "?" when it
  // opens none; `error` gets the code.
  std::string FirstLine(std::string_view name, ErrorCode& error) {
    LogFile file;
    file.name = std::string(name);
    error = OpenLogFile(9, file);
    if (error != ErrorCode::kNone) return "?";
    std::string line;
    if (ReadLine(9, line) != ErrorCode::kNone) line = "(empty)";
    (void)CloseFile(9);
    return line;
  }

  // Writes the host file `name` with its modification time `seconds` after
  // a fixed moment.
  void WriteAt(const std::string& name, std::string_view bytes, int seconds) {
    WriteHostFile(name, bytes);
    fs::last_write_time(directory_ / name,
                        base_ + std::chrono::seconds(seconds));
  }

  // The names that `pattern` stands for, or {"error N"}.
  std::vector<std::string> Expand(std::string_view pattern) {
    std::vector<LogFile> files;
    const ErrorCode e = FindLogFiles(pattern, files);
    if (e != ErrorCode::kNone) {
      return {"error " + std::to_string(static_cast<int>(e))};
    }
    std::vector<std::string> names;
    for (const LogFile& file : files) names.push_back(file.name);
    return names;
  }

  const fs::file_time_type base_ =
      fs::file_time_type::clock::now() - std::chrono::hours(24);
};

struct LongNameCase {
  const char* why;
  std::string name;  // as TALMERO.cfg hands it over: upper case
  std::string_view line;
  ErrorCode error;
  // Only where names that differ in case are two names: on a host with
  // drives they are one, and the second file written replaces the first.
  bool twoNamesInCase = false;
};

TEST_F(LogNamesTest, LongNamesFirstThenTheNameRules) {
  WriteHostFile("hub.log", "current\r\n");
  WriteHostFile("hub.log-20260801", "august\r\n");
  WriteHostFile("Mail.log", "upper\r\n");
  WriteHostFile("mail.log", "lower\r\n");
  WriteHostFile("verylongname", "short name\r\n");
  const std::string longest(200, 'x');
  WriteHostFile(longest + ".log", "long\r\n");
  fs::create_directories(directory_ / "transfers_2026" / "hub.log-dir");
  WriteHostFile("transfers_2026/august.log", "in a long directory\r\n");
  const LongNameCase cases[] = {
      {"the exact long name beside its 8.3 namesake", "HUB.LOG-20260801",
       "august", ErrorCode::kNone},
      {"the 8.3 namesake itself", "HUB.LOG", "current", ErrorCode::kNone},
      {"a file in a long directory", "TRANSFERS_2026\\AUGUST.LOG",
       "in a long directory", ErrorCode::kNone},
      {".. through a long directory", "TRANSFERS_2026/../HUB.LOG-20260801",
       "august", ErrorCode::kNone},
      {". stays", ".\\HUB.LOG-20260801", "august", ErrorCode::kNone},
      // 'M' sorts before 'm'.
      {"two entries differing in case: the byte-wise smallest", "MAIL.LOG",
       "upper", ErrorCode::kNone, /*twoNamesInCase=*/true},
      {"a name only the 8.3 rules find", "VERYLONG.NAM", "short name",
       ErrorCode::kNone},
      {"a name too long for the 8.3 rules", UpperCased(longest) + ".LOG",
       "long", ErrorCode::kNone},
      // The long lookup ends at a directory; the rules cut LOG-DIR to LOG,
      // which names that directory too.
      {"a long name of a directory is left to the rules",
       "TRANSFERS_2026\\HUB.LOG-DIR", "?", ErrorCode::kPathFileAccessError},
      {"no entry of the name", "HUB.LOG-20260802", "current",
       ErrorCode::kNone},  // the rules cut it to HUB.LOG, as before
      {"missing everywhere", "NONE.LOG-1", "?", ErrorCode::kFileNotFound},
      {"a missing long directory", "NO_SUCH_DIRECTORY\\AUGUST.LOG", "?",
       ErrorCode::kPathNotFound},
  };
  for (const LongNameCase& c : cases) {
    if (c.twoNamesInCase && !kPosixHost) continue;
    SCOPED_TRACE(c.why);
    ErrorCode error = ErrorCode::kNone;
    EXPECT_EQ(c.line, FirstLine(c.name, error));
    EXPECT_EQ(c.error, error);
  }
}

TEST_F(LogNamesTest, NamesWithoutWildcardsStandForThemselves) {
  EXPECT_EQ(std::vector<std::string>{"LOGS\\HUB.LOG"}, Expand("LOGS\\HUB.LOG"));
  // A wildcard before the last separator: the name rules refuse the name.
  EXPECT_EQ(std::vector<std::string>{"LO*\\HUB.LOG"}, Expand("LO*\\HUB.LOG"));
  ErrorCode error = ErrorCode::kNone;
  EXPECT_EQ("?", FirstLine("LO*\\HUB.LOG", error));
  EXPECT_EQ(ErrorCode::kBadFileName, error);
}

struct PatternCase {
  const char* why;
  std::string_view pattern;
  std::vector<std::string> names;
};

TEST_F(LogNamesTest, PatternsInOrderOfTimeThenName) {
  WriteAt("hub.log.3", "3\r\n", 100);
  WriteAt("hub.log.1", "1\r\n", 300);
  WriteAt("hub.log.2", "2\r\n", 200);
  WriteAt("hub.log", "0\r\n", 400);
  WriteAt("B.log", "b\r\n", 50);  // the same time: byte order, B before a
  WriteAt("a.log", "a\r\n", 50);
  WriteAt(".hidden.log", "h\r\n", 10);
  WriteAt(".talmero-report-0123456789abcdef.tmp", "a new report\r\n", 20);
  WriteAt(".talmero-77-0.tmp", "an export under way\r\n", 20);
  WriteAt("TALMERO.txt", "own report\r\n", 1);
  WriteAt("TALMERO.cfg", "LOG *\r\n", 1);
  fs::create_directories(directory_ / "logs" / "sub.log");
  WriteAt("logs/week1.log", "w\r\n", 5);
  ASSERT_EQ(ErrorCode::kNone, ExcludeFromPatterns("TALMERO.txt"));
  ASSERT_EQ(ErrorCode::kNone, ExcludeFromPatterns("TALMERO.cfg"));
  const PatternCase cases[] = {
      {"oldest first",
       "HUB.LOG*",
       {"HUB.LOG.3", "HUB.LOG.2", "HUB.LOG.1", "HUB.LOG"}},
      {"? is one byte", "HUB.LOG.?", {"HUB.LOG.3", "HUB.LOG.2", "HUB.LOG.1"}},
      {"a tie in time goes by the names' bytes",
       "*.LOG",
       {"B.LOG", "A.LOG", "HUB.LOG"}},
      {"a hidden file only by a full stop, never the run's new files",
       ".*",
       {".HIDDEN.LOG"}},
      {"the run's own files are left out",
       "*",
       {"B.LOG", "A.LOG", "HUB.LOG.3", "HUB.LOG.2", "HUB.LOG.1", "HUB.LOG"}},
      {"a directory part, as written; no directory matches",
       "LOGS\\*",
       {"LOGS\\WEEK1.LOG"}},
      {"the directory part through the name rules",
       "logs/W*",
       {"logs/WEEK1.LOG"}},
      {"no match", "X*", {"error 53"}},
      {"no such directory", "NONE\\*", {"error 53"}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.names, Expand(c.pattern));
  }
  // Each found file opens as itself.
  std::vector<LogFile> files;
  ASSERT_EQ(ErrorCode::kNone, FindLogFiles("HUB.LOG.?", files));
  std::string lines;
  for (const LogFile& file : files) {
    ASSERT_EQ(ErrorCode::kNone, OpenLogFile(9, file));
    std::string line;
    ASSERT_EQ(ErrorCode::kNone, ReadLine(9, line));
    lines += line;
    ASSERT_EQ(ErrorCode::kNone, CloseFile(9));
  }
  EXPECT_EQ("321", lines);
}

#if !defined(_WIN32)
int listings = 0;
DIR* CountingOpendir(const char* path) {
  ++listings;
  return ::opendir(path);
}

int FailingStat(const char*, struct stat*) {
  errno = ENOMEM;
  return -1;
}

// Many names in one directory cost one listing of it.
TEST_F(LogNamesTest, EachDirectoryIsListedOnce) {
  for (int i = 0; i < 50; ++i) {
    WriteHostFile("log" + std::to_string(i) + ".log-long", "x\r\n");
  }
  listings = 0;
  GetHostCalls().opendir = CountingOpendir;
  for (int i = 0; i < 50; ++i) {
    ErrorCode error = ErrorCode::kNone;
    EXPECT_EQ("x", FirstLine("LOG" + std::to_string(i) + ".LOG-LONG", error));
  }
  EXPECT_EQ(1, listings);
  // A new run lists it again.
  ResetFiles();
  GetHostCalls().opendir = CountingOpendir;
  EXPECT_EQ(50u, Expand("LOG*").size());
  EXPECT_EQ(2, listings);
}

// No memory while a name is looked up is that failure, not a missing file.
TEST_F(LogNamesTest, NoMemoryIsNoMissingFile) {
  WriteHostFile("hub.log-1", "x\r\n");
  GetHostCalls().statPath = FailingStat;
  ErrorCode error = ErrorCode::kNone;
  EXPECT_EQ("?", FirstLine("HUB.LOG-1", error));
  EXPECT_EQ(ErrorCode::kOutOfMemory, error);
  std::vector<LogFile> files(1);
  EXPECT_EQ(ErrorCode::kOutOfMemory, FindLogFiles("HUB*", files));
  EXPECT_EQ(1u, files.size());  // unchanged
}
#endif

}  // namespace
}  // namespace talmero
