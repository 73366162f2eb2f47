#ifndef TALMERO_SERVICES_FILES_FILES_TEST_FIXTURE_H_
#define TALMERO_SERVICES_FILES_FILES_TEST_FIXTURE_H_

// A fixture that runs each test in a fresh temporary working directory with
// an empty file table and the real host calls.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/host/host_seam.h"
#include "tests/support/temp_directory.h"

namespace talmero {

// The file's whole content, read through the service; "?" when it cannot
// be opened.
inline std::string ReadThrough(std::string_view name) {
  if (OpenFile(9, name, FileMode::kReading) != ErrorCode::kNone) return "?";
  std::string line;
  std::string all;
  while (ReadLine(9, line) == ErrorCode::kNone) all += line;
  (void)CloseFile(9);
  return all;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFiles();
    ResetHostCalls();
    temp_.emplace("talmero-files");
    ASSERT_TRUE(temp_->made());
    directory_ = temp_->path();
  }

  void TearDown() override {
    ResetFiles();
    ResetHostCalls();
    temp_.reset();
  }

  /// Writes `bytes` to the host file `name` in the test's directory.
  void WriteHostFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(directory_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  /// The bytes of the host file `name`.
  std::string HostFileBytes(const std::string& name) {
    std::ifstream in(directory_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  /// The names of the entries of `directory` (the test's own by default),
  /// in byte order.
  std::vector<std::string> EntryNames(std::filesystem::path directory = {}) {
    if (directory.empty()) directory = directory_;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path directory_;
  std::optional<TempWorkingDirectory> temp_;
};

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_TEST_FIXTURE_H_
