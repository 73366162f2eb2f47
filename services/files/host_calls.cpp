// The host calls behind the file service, and the one mapping of host errors
// onto ErrorCodes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

// open() is variadic; the record wants a plain function.
int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

constexpr HostCalls kRealCalls = {RealOpen, ::read,  ::write,
                                  ::close,  ::fstat, ::ftruncate};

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
