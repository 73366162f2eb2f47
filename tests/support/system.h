#ifndef TALMERO_TESTS_SUPPORT_SYSTEM_H_
#define TALMERO_TESTS_SUPPORT_SYSTEM_H_

// The tests' own calls of the operating system, the same on every host: a
// fresh directory, a child process, a FIFO, another user, a limit on open
// files, the file behind a descriptor. Where the host has no such thing the
// helper says so (kChildProcesses, MakeFifo's answer), and the test that
// needs it skips itself with its reason.

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#include <grp.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace talmero {

#if defined(_WIN32)
inline constexpr bool kChildProcesses = false;
inline constexpr bool kPosixHost = false;
#else
inline constexpr bool kChildProcesses = true;
inline constexpr bool kPosixHost = true;
#endif

/// Makes a directory of its own under `parent`, named `tag` and six random
/// letters or digits, and returns its path; empty when none could be made.
inline std::filesystem::path MakeFreshDirectory(
    const std::filesystem::path& parent, std::string_view tag) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(tag);
    name += '-';
    for (int i = 0; i < 6; ++i) name += kLetters[letter(pick)];
    std::error_code error;
    const std::filesystem::path path = parent / name;
    if (std::filesystem::create_directory(path, error)) return path;
    if (error) return {};
  }
  return {};
}

/// Runs `body` in a child process and returns the status it exits with
/// (0 to 255), or -1 when the child could not run it or the host has no
/// child processes (kChildProcesses).
inline int RunInChild(const std::function<int()>& body) {
#if defined(_WIN32)
  (void)body;
  return -1;
#else
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

/// The exit status from the answer of pclose() or system(), or -1 when the
/// command did not exit by itself.
inline int ExitStatusOf(int status) {
#if defined(_WIN32)
  return status;  // the command's own exit code
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

/// Makes a FIFO at `path`; false when it cannot, and always on a host
/// without FIFOs.
inline bool MakeFifo(const std::filesystem::path& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

/// Whether the test runs with the rights to become another user.
inline bool IsSuperUser() {
#if defined(_WIN32)
  return false;
#else
  return ::geteuid() == 0;
#endif
}

/// In a child process: gives up every right of the super-user for those of
/// the user nobody. False when the host refused.
inline bool BecomeNobody() {
#if defined(_WIN32)
  return false;
#else
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
#endif
}

/// In a child process: lets it hold at most `count` open files. False when
/// the host refused.
inline bool LimitOpenFiles(int count) {
#if defined(_WIN32)
  (void)count;
  return false;
#else
  const rlimit limit = {rlim_t(count), rlim_t(count)};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
#endif
}

/// The host path of the file that descriptor `fd` has open; empty when the
/// host does not say.
inline std::string PathOfDescriptor(int fd) {
#if defined(_WIN32)
  (void)fd;
  return {};
#else
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, std::size_t(n));
#endif
}

/// Waits for a signal, or a console event, to end the process.
[[noreturn]] inline void WaitToBeEnded() {
  for (;;) {
#if defined(_WIN32)
    std::this_thread::sleep_for(std::chrono::hours(1));
#else
    ::pause();
#endif
  }
}

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_SYSTEM_H_
