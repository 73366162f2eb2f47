#ifndef TALMERO_FUZZ_FUZZ_DIRECTORY_H_
#define TALMERO_FUZZ_FUZZ_DIRECTORY_H_

// A fresh working directory for a fuzz target that touches files, under the
// host's temporary directory; it is removed when the fuzzer exits.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace talmero {

inline std::string& FuzzDirectory() {
  static std::string directory;
  return directory;
}

/// Creates "<temp>/<prefix>-XXXXXX" and makes it the working directory.
inline void EnterFuzzDirectory(const char* prefix) {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / prefix).string() +
      "-XXXXXX";
  if (error || ::mkdtemp(pattern.data()) == nullptr ||
      ::chdir(pattern.c_str()) != 0) {
    std::perror(prefix);
    std::abort();
  }
  FuzzDirectory() = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzDirectory(), ignored);
  });
}

}  // namespace talmero

#endif  // TALMERO_FUZZ_FUZZ_DIRECTORY_H_
