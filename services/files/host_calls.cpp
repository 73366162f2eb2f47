// The host calls behind the file service and the console, and the one
// mapping of host errors onto ErrorCodes.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

// open() is variadic; the record wants a plain function.
int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// fcntl() is variadic too; the run passes an int or nothing.
int RealFcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

constexpr HostCalls kRealCalls = {
    .open = RealOpen,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .fstat = ::fstat,
    .ftruncate = ::ftruncate,
    .fcntl = RealFcntl,
    .isatty = ::isatty,
    .getcwd = ::getcwd,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getAffinity = ::sched_getaffinity,
    .createThread = ::pthread_create,
};

bool IsOpen(HostOperation operation) {
  return operation == HostOperation::kOpenForReading ||
         operation == HostOperation::kOpenForWriting;
}

}  // namespace

HostCalls& GetHostCalls() {
  static HostCalls calls = kRealCalls;
  return calls;
}

void ResetHostCalls() { GetHostCalls() = kRealCalls; }

bool StartThread(void* (*body)(void*), void* argument, pthread_t& thread) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  // A size the host does not take leaves its default.
  (void)::pthread_attr_setstacksize(&attributes, kThreadStackSize);
  pthread_t started;
  const int refused =
      GetHostCalls().createThread(&started, &attributes, body, argument);
  ::pthread_attr_destroy(&attributes);
  if (refused != 0) return false;
  thread = started;
  return true;
}

bool ReadSmallFile(const std::string& path, std::size_t limit,
                   std::string& text) {
  HostCalls& calls = GetHostCalls();
  int fd;
  do {
    fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char bytes[4096];
  limit = std::min(limit, sizeof bytes);
  std::size_t count = 0;
  bool failed = false;
  while (count < limit) {
    const ssize_t read = calls.read(fd, bytes + count, limit - count);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) failed = true;
    if (read <= 0) break;
    count += static_cast<std::size_t>(read);
  }
  (void)calls.close(fd);  // read only: nothing is lost if it fails
  if (failed) return false;
  std::string result(bytes, count);
  text = std::move(result);
  return true;
}

ErrorCode MapHostError(int error, HostOperation operation,
                       bool missingDirectory) {
  const bool reading = operation == HostOperation::kOpenForReading;
  switch (error) {
    case ENOENT:
      if (missingDirectory) return ErrorCode::kPathNotFound;
      return IsOpen(operation) ? ErrorCode::kFileNotFound
                               : ErrorCode::kDeviceIoError;
    case ENOTDIR:
    case ELOOP:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:  // a directory is no file
    case ENXIO:   // a FIFO without a reader, a device without its unit
    case ENODEV:
      return ErrorCode::kPathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a mandatory lock on the file
    case EDEADLK:
    case ENOLCK:
      return ErrorCode::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return reading ? ErrorCode::kFileNotFound : ErrorCode::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // Opening, no room means no room for another directory entry.
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kDiskFull;
    case EIO:
      return ErrorCode::kDeviceIoError;
    case ENAMETOOLONG:
      return ErrorCode::kBadFileName;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    default:
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kPathFileAccessError;
  }
}

}  // namespace talmero
