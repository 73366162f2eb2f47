#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_test_fixture.h"
#include "services/host/host.h"
#include "tests/support/posix_seam.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

using ReplaceFileWholeTest = FilesTest;

// The names in the test's directory.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReplaceFileWholeTest, ReplacesOrCreatesAndLeavesNothingElse) {
  WriteHostFile("old.json", "an older export");
  ASSERT_EQ(ErrorCode::kNone, ReplaceFileWhole("old.json", "{}\n"));
  ASSERT_EQ(ErrorCode::kNone,
            ReplaceFileWhole((directory_ / "new.csv").string(), "a,b\r\n"));
  EXPECT_EQ("{}\n", HostFileBytes("old.json"));
  EXPECT_EQ("a,b\r\n", HostFileBytes("new.csv"));
  EXPECT_EQ((std::vector<std::string>{"new.csv", "old.json"}),
            Names(directory_));
}

// A link named as the target is replaced; the file it points to keeps its
// bytes. A name of the new files that is taken, even by a dangling link,
// is passed over and left alone.
TEST_F(ReplaceFileWholeTest, NeverWritesThroughALink) {
  if (!kPosixSeam) GTEST_SKIP() << "symbolic links are made otherwise there";
  WriteHostFile("elsewhere.txt", "not to be touched");
  fs::create_symlink("elsewhere.txt", directory_ / "x.json");
  const std::string taken =
      ".talmero-" + std::to_string(ProcessNumber()) + "-0.tmp";
  fs::create_symlink("missing-target", directory_ / taken);
  ASSERT_EQ(ErrorCode::kNone, ReplaceFileWhole("x.json", "new"));
  EXPECT_FALSE(fs::is_symlink(directory_ / "x.json"));
  EXPECT_EQ("new", HostFileBytes("x.json"));
  EXPECT_EQ("not to be touched", HostFileBytes("elsewhere.txt"));
  EXPECT_FALSE(fs::exists(directory_ / "missing-target"));
  EXPECT_TRUE(fs::is_symlink(directory_ / taken));
  EXPECT_EQ((std::vector<std::string>{taken, "elsewhere.txt", "x.json"}),
            Names(directory_));
}

TEST_F(ReplaceFileWholeTest, AFailureLeavesTheTargetAndNoNewFile) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  WriteHostFile("old.json", "an older export");
  // Failing the rename through the seam: the new file is written, synced
  // and then removed.
  PosixSeam().rename = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(ErrorCode::kPathFileAccessError,
            ReplaceFileWhole("old.json", "{}"));
  EXPECT_EQ("an older export", HostFileBytes("old.json"));
  EXPECT_EQ(std::vector<std::string>{"old.json"}, Names(directory_));
  // A directory that is not there.
  ResetHostCalls();
  EXPECT_NE(ErrorCode::kNone, ReplaceFileWhole("no/such/x.json", "{}"));
  EXPECT_EQ(std::vector<std::string>{"old.json"}, Names(directory_));
}

TEST(IsRunTemporaryName, Cases) {
  EXPECT_TRUE(IsRunTemporaryName(".talmero-123-0.tmp"));
  EXPECT_FALSE(IsRunTemporaryName(".talmero-.tmp"));  // nothing between
  EXPECT_FALSE(IsRunTemporaryName("talmero-123-0.tmp"));
  EXPECT_FALSE(IsRunTemporaryName(".talmero-123-0.tmpx"));
  EXPECT_FALSE(IsRunTemporaryName("WEEK1.LOG"));
}

// The files a run writes are no logs to a pattern, whether the run named
// them from the working directory or not; once forgotten they are.
TEST_F(ReplaceFileWholeTest, ARunsOwnFilesAreNoLogs) {
  WriteHostFile("a.log", "08-01-93 LINK DONE\r\n");
  WriteHostFile("month.json", "{}");
  std::filesystem::create_directory(directory_ / "out");
  WriteHostFile("out/year.csv", "node\r\n");
  const auto namesOf = [](std::string_view pattern) {
    std::vector<LogFile> files;
    std::vector<std::string> names;
    if (FindLogFiles(pattern, files) != ErrorCode::kNone) return names;
    for (const LogFile& file : files) names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
  };
  ForgetRunFiles();
  RegisterRunFile("month.json");
  RegisterRunFile("./out/year.csv");
  EXPECT_EQ(std::vector<std::string>{"A.LOG"}, namesOf("*"));
  EXPECT_EQ(std::vector<std::string>{}, namesOf("OUT\\*"));
  ForgetRunFiles();
  EXPECT_EQ((std::vector<std::string>{"A.LOG", "MONTH.JSON"}), namesOf("*"));
  EXPECT_EQ(std::vector<std::string>{"OUT\\YEAR.CSV"}, namesOf("OUT\\*"));
}

}  // namespace
}  // namespace talmero
