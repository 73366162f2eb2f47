#ifndef TALMERO_SERVICES_HOST_HOST_SEAM_H_
#define TALMERO_SERVICES_HOST_HOST_SEAM_H_

// The seam under the host floor: the host calls of the run, one run-wide
// record that defaults to the real calls. A test swaps one of them for a
// failing stub and puts the real ones back with ResetHostCalls. Each
// answers as the host call of its name does. Only services/host and tests
// include this header. On a Windows host the record is that host's own
// (host_seam_win.h).

#if defined(_WIN32)
#include "services/host/host_seam_win.h"
#else

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace talmero {

struct HostCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*statPath)(const char* path, struct stat* info);
  int (*ftruncate)(int fd, off_t length);
  int (*fcntl)(int fd, int command, int argument);
  int (*isatty)(int fd);
  char* (*getcwd)(char* buffer, std::size_t size);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  int (*mkdir)(const char* path, mode_t mode);
  int (*getAffinity)(pid_t process, std::size_t size, cpu_set_t* set);
  int (*createThread)(pthread_t* thread, const pthread_attr_t* attributes,
                      void* (*body)(void*), void* argument);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*lstat)(const char* path, struct stat* info);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  int (*flock)(int fd, int operation);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*getrandom)(void* buffer, std::size_t count, unsigned flags);
};
/// The run-wide record of host calls.
HostCalls& GetHostCalls();
/// Puts the real host calls back into the record.
void ResetHostCalls();

}  // namespace talmero

#endif  // defined(_WIN32)
#endif  // TALMERO_SERVICES_HOST_HOST_SEAM_H_
