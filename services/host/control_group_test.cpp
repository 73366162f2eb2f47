// The time share of a control group read from its files: the lines of
// the process's groups, the files of each hierarchy, and a limit that
// cannot be read.

#include <errno.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/host/host.h"
#include "services/host/host_internal.h"
#include "tests/support/posix_seam.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

// The time share of the process's control group, in both hierarchies, seen
// from the host (under the group's path) and from inside a container (at
// the root).
TEST(ProcessorsOfTimeShare, BothHierarchiesAndWhatCannotBeRead) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  TempWorkingDirectory directory{"talmero-groups"};
  ASSERT_TRUE(directory.made());
  const struct {
    const char* name;
    std::string_view groups;
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t processors;
  } kCases[] = {
      {"unified, under the path",
       "0::/a/b\n",
       {{"a/b/cpu.max", "150000 100000\n"}},
       2},
      {"unified, at the root", "0::/a/b\n", {{"cpu.max", "50000 100000\n"}}, 1},
      {"unified, no limit",
       "0::/\n",
       {{"cpu.max", "max 100000\n"}},
       kNoTimeLimit},
      {"older, joint mount",
       "2:memory:/m\n4:cpuacct,cpu:/d/x\n",
       {{"cpuacct,cpu/d/x/cpu.cfs_quota_us", "300000\n"},
        {"cpuacct,cpu/d/x/cpu.cfs_period_us", "100000\n"}},
       3},
      {"older, cpu mount",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "250000\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"}},
       3},
      {"older, no limit",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"},
        {"cpu/cpu.cfs_period_us", "100000\n"}},
       kNoTimeLimit},
      {"no cpu controller",
       "3:cpuset:/\n",
       {{"cpuset/cpu.cfs_quota_us", "100000\n"},
        {"cpuset/cpu.cfs_period_us", "100000\n"}},
       kNoTimeLimit},
      {"nothing to read", "0::/\n", {}, kNoTimeLimit},
      {"no groups", "", {{"cpu.max", "100000 100000\n"}}, kNoTimeLimit},
      {"not a group line",
       "junk\n:\n",
       {{"cpu.max", "100000 100000\n"}},
       kNoTimeLimit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path root = directory.path() / c.name;
    for (const auto& [name, text] : c.files) {
      std::filesystem::create_directories((root / name).parent_path());
      std::ofstream(root / name) << text;
    }
    EXPECT_EQ(c.processors, ProcessorsOfTimeShare(c.groups, root.string()));
  }

  // A limit that cannot be read is no limit; nothing is thrown.
  const std::filesystem::path root = directory.path() / "unreadable";
  std::filesystem::create_directories(root / "cpu");
  std::ofstream(root / "cpu.max") << "100000 100000\n";
  std::ofstream(root / "cpu/cpu.cfs_quota_us") << "100000\n";
  std::ofstream(root / "cpu/cpu.cfs_period_us") << "100000\n";
  ASSERT_EQ(1u, ProcessorsOfTimeShare("0::/\n", root.string()));
  ASSERT_EQ(1u, ProcessorsOfTimeShare("1:cpu:/\n", root.string()));
  for (int error : {EIO, EAGAIN, EISDIR}) {
    static int refusal;
    refusal = error;
    PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
      errno = refusal;
      return -1;
    };
    EXPECT_EQ(kNoTimeLimit, ProcessorsOfTimeShare("0::/\n", root.string()));
    EXPECT_EQ(kNoTimeLimit, ProcessorsOfTimeShare("1:cpu:/\n", root.string()));
    std::string text = "unchanged";
    EXPECT_FALSE(ReadSmallFile((root / "cpu.max").string(), 64, text));
    EXPECT_EQ("unchanged", text);
    ResetHostCalls();
  }
}

}  // namespace
}  // namespace talmero
