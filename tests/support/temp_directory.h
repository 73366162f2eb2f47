#ifndef TALMERO_TESTS_SUPPORT_TEMP_DIRECTORY_H_
#define TALMERO_TESTS_SUPPORT_TEMP_DIRECTORY_H_

// A test's hub: a fresh directory under the system's temporary one, made
// the working directory while the object lives (names are opened from the
// working directory, and a path through the temporary directory would be
// cut to short names that other tests' directories share). The previous
// working directory comes back, and the directory and all it holds go, when
// it ends.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/support/system.h"

namespace talmero {

class TempWorkingDirectory {
 public:
  /// `tag` begins the directory's name ("talmero-files").
  explicit TempWorkingDirectory(std::string_view tag) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error);
    const std::filesystem::path temporary =
        std::filesystem::temp_directory_path(error);
    if (error) return;
    path_ = MakeFreshDirectory(temporary, tag);
    if (path_.empty()) return;
    std::filesystem::current_path(path_, error);
    made_ = !error;
  }
  ~TempWorkingDirectory() {
    std::error_code error;
    if (!previous_.empty()) std::filesystem::current_path(previous_, error);
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempWorkingDirectory(const TempWorkingDirectory&) = delete;
  TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

  /// Whether the directory was made and is the working directory.
  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to the file `name` of the directory; false when they
  /// could not all be written.
  bool Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
  }

  /// The bytes of the file `name` of the directory; empty when there is
  /// none.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_TEMP_DIRECTORY_H_
