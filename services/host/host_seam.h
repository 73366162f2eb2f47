#ifndef TALMERO_SERVICES_HOST_HOST_SEAM_H_
#define TALMERO_SERVICES_HOST_HOST_SEAM_H_

// The seam under the host floor: the host calls of the run, one run-wide
// record that defaults to the real calls. A test swaps one of them for a
// failing stub and puts the real ones back with ResetHostCalls. Each
// answers as the host call of its name does. Only services/host and tests
// include this header. On a Windows host the record is that host's own
// (host_seam_win.h).

/// The POSIX host's calls, each named once, as
///   X(Kind, field, "host name", real call, result, (parameters))
/// where `field` is the record's member, "host name" the call as the host's
/// manual names it and `real call` what the record holds by default (a
/// name of the floor's own where the host's call is variadic or a macro).
/// The record, its real calls, the tests' mirror of it and the fault
/// sweep's kinds and names are all made from this list, so that none of
/// them can miss a call. The list is a macro of the host's types, expanded
/// only where they are declared.
// clang-format off
#define TALMERO_POSIX_HOST_CALLS(X)                                           \
  X(Open, open, "open", RealOpen, int,                                        \
    (const char* path, int flags, mode_t mode))                               \
  X(Read, read, "read", ::read, ssize_t,                                      \
    (int fd, void* buffer, std::size_t count))                                \
  X(Pread, pread, "pread", ::pread, ssize_t,                                  \
    (int fd, void* buffer, std::size_t count, off_t offset))                  \
  X(Write, write, "write", ::write, ssize_t,                                  \
    (int fd, const void* buffer, std::size_t count))                          \
  X(Close, close, "close", ::close, int, (int fd))                            \
  X(Fstat, fstat, "fstat", ::fstat, int, (int fd, struct stat* info))         \
  X(StatPath, statPath, "stat", ::stat, int,                                  \
    (const char* path, struct stat* info))                                    \
  X(Ftruncate, ftruncate, "ftruncate", ::ftruncate, int,                      \
    (int fd, off_t length))                                                   \
  X(Fcntl, fcntl, "fcntl", RealFcntl, int,                                    \
    (int fd, int command, int argument))                                      \
  X(Isatty, isatty, "isatty", ::isatty, int, (int fd))                        \
  X(Getcwd, getcwd, "getcwd", ::getcwd, char*,                                \
    (char* buffer, std::size_t size))                                         \
  X(Opendir, opendir, "opendir", ::opendir, DIR*, (const char* path))         \
  X(Readdir, readdir, "readdir", ::readdir, dirent*, (DIR* listing))          \
  X(Closedir, closedir, "closedir", ::closedir, int, (DIR* listing))          \
  X(GetAffinity, getAffinity, "sched_getaffinity", ::sched_getaffinity, int,  \
    (pid_t process, std::size_t size, cpu_set_t* set))                        \
  X(CreateThread, createThread, "pthread_create", ::pthread_create, int,      \
    (pthread_t* thread, const pthread_attr_t* attributes,                     \
     void* (*body)(void*), void* argument))                                   \
  X(JoinThread, joinThread, "pthread_join", ::pthread_join, int,              \
    (pthread_t thread, void** result))                                        \
  X(Fsync, fsync, "fsync", ::fsync, int, (int fd))                            \
  X(Rename, rename, "rename", ::rename, int,                                  \
    (const char* from, const char* to))                                       \
  X(Unlink, unlink, "unlink", ::unlink, int, (const char* path))              \
  X(Mkdir, mkdir, "mkdir", ::mkdir, int, (const char* path, mode_t mode))     \
  X(Lstat, lstat, "lstat", ::lstat, int,                                      \
    (const char* path, struct stat* info))                                    \
  X(Readlink, readlink, "readlink", ::readlink, ssize_t,                      \
    (const char* path, char* buffer, std::size_t size))                       \
  X(Flock, flock, "flock", ::flock, int, (int fd, int operation))             \
  X(Fchmod, fchmod, "fchmod", ::fchmod, int, (int fd, mode_t mode))           \
  X(Getrandom, getrandom, "getrandom", RealGetrandom, ssize_t,                \
    (void* buffer, std::size_t count, unsigned flags))                        \
  X(Ioctl, ioctl, "ioctl", RealIoctl, int,                                    \
    (int fd, unsigned long request, void* argument))                          \
  X(Sigaction, sigaction, "sigaction", ::sigaction, int,                      \
    (int signal, const struct sigaction* action, struct sigaction* previous)) \
  X(Poll, poll, "poll", ::poll, int,                                          \
    (struct pollfd* descriptors, nfds_t count, int milliseconds))             \
  X(Nanosleep, nanosleep, "nanosleep", ::nanosleep, int,                      \
    (const struct timespec* pause, struct timespec* left))                    \
  X(Getenv, getenv, "getenv", ::getenv, char*, (const char* name))
// clang-format on

#if defined(_WIN32)
#include "services/host/host_seam_win.h"
#else

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace talmero {

// A field's name and a parameter list take no parentheses of their own.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TALMERO_HOST_CALL_FIELD(Kind, field, name, real, Result, Parameters) \
  Result(*field) Parameters;
// NOLINTEND(bugprone-macro-parentheses)
struct HostCalls {
  TALMERO_POSIX_HOST_CALLS(TALMERO_HOST_CALL_FIELD)
};
#undef TALMERO_HOST_CALL_FIELD

/// The run-wide record of host calls.
HostCalls& GetHostCalls();
/// Puts the real host calls back into the record.
void ResetHostCalls();

}  // namespace talmero

#endif  // defined(_WIN32)
#endif  // TALMERO_SERVICES_HOST_HOST_SEAM_H_
