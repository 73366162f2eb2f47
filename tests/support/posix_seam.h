#ifndef TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_
#define TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_

// The POSIX host's seam as the tests that stub one of its calls reach it.
// On a POSIX host PosixSeam() is the run's own record of host calls and
// RealPosixCalls() the real calls. On any other host both are stand-ins of
// the same shape that the program never calls, so that those tests still
// build; each of them begins with
//   if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#include <pthread.h>
#endif

#include "services/host/host_seam.h"

namespace talmero {

inline constexpr const char* kNoPosixSeam =
    "stubs a call of the POSIX host, which this host does not make";

#if defined(_WIN32)
inline constexpr bool kPosixSeam = false;

/// The stubbed calls, of the shape they have on a POSIX host.
struct PosixCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*ftruncate)(int fd, off_t length);
  int (*fcntl)(int fd, int command, int argument);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rename)(const char* from, const char* to);
  int (*createThread)(pthread_t* thread, const pthread_attr_t* attributes,
                      void* (*body)(void*), void* argument);
  int (*fsync)(int fd);
  int (*flock)(int fd, int operation);
  int (*fchmod)(int fd, mode_t mode);
};

/// Every stand-in call fails: the tests that would reach one skip first.
inline const PosixCalls& RealPosixCalls() {
  static const PosixCalls refusing = {
      .open = [](const char*, int, mode_t) { return errno = ENOSYS, -1; },
      .read = [](int, void*, std::size_t) -> ssize_t {
        return errno = ENOSYS, -1;
      },
      .pread = [](int, void*, std::size_t, off_t) -> ssize_t {
        return errno = ENOSYS, -1;
      },
      .write = [](int, const void*, std::size_t) -> ssize_t {
        return errno = ENOSYS, -1;
      },
      .close = [](int) { return errno = ENOSYS, -1; },
      .fstat = [](int, struct stat*) { return errno = ENOSYS, -1; },
      .ftruncate = [](int, off_t) { return errno = ENOSYS, -1; },
      .fcntl = [](int, int, int) { return errno = ENOSYS, -1; },
      .mkdir = [](const char*, mode_t) { return errno = ENOSYS, -1; },
      .rename = [](const char*, const char*) { return errno = ENOSYS, -1; },
      .createThread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                         void*) { return ENOSYS; },
      .fsync = [](int) { return errno = ENOSYS, -1; },
      .flock = [](int, int) { return errno = ENOSYS, -1; },
      .fchmod = [](int, mode_t) { return errno = ENOSYS, -1; },
  };
  return refusing;
}

/// The stand-in record the stubs are written into.
inline PosixCalls& PosixSeam() {
  static PosixCalls calls = RealPosixCalls();
  return calls;
}
#else
inline constexpr bool kPosixSeam = true;

using PosixCalls = HostCalls;

/// The real host calls, as the record holds them after ResetHostCalls.
inline const PosixCalls& RealPosixCalls() {
  static const PosixCalls real = [] {
    const HostCalls current = GetHostCalls();
    ResetHostCalls();
    const HostCalls reset = GetHostCalls();
    GetHostCalls() = current;
    return reset;
  }();
  return real;
}

/// The run's record of host calls.
inline PosixCalls& PosixSeam() { return GetHostCalls(); }
#endif

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_
