// A file open for writing kept safe over the run: its bytes go to a new
// file beside it, which replaces it whole when the file is closed, or is
// removed and leaves the old one as it was. One run at a time holds the
// directory.

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// ".talmero-report-<16 hex digits>.tmp": a name of the run's own, left out
// of every pattern, that no other user can foresee and plant first.
constexpr std::string_view kReportPrefix = ".talmero-report-";
constexpr std::string_view kReportSuffix = ".tmp";
constexpr std::size_t kRandomBytes = 8;
// A name is taken only by chance, or by a run that was killed: a few more
// tries settle it.
constexpr int kNamesTried = 8;

// The directory part of `path`, with its separator: "" for a bare name.
std::string DirectoryOf(const std::string& path) {
#if defined(_WIN32)
  const std::size_t cut = path.find_last_of("\\/:");
#else
  const std::size_t cut = path.rfind('/');
#endif
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NewReportName(const std::string& directory) {
  unsigned char bytes[kRandomBytes];
  UnforeseeableBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = directory + std::string(kReportPrefix);
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  name += kReportSuffix;
  return name;
}

bool IsReportTemporaryName(std::string_view name) {
  return name.size() > kReportPrefix.size() + kReportSuffix.size() &&
         name.starts_with(kReportPrefix) && name.ends_with(kReportSuffix);
}

struct StaleNames {
  std::string directory;
  std::vector<std::string> paths;
};

void VisitStale(const DirectoryEntry& entry, void* context) {
  auto& stale = *static_cast<StaleNames*>(context);
  if (!IsReportTemporaryName(entry.name)) return;
  try {
    stale.paths.push_back(stale.directory + std::string(entry.name));
  } catch (const std::bad_alloc&) {
    // Left for a later run.
  }
}

// With the directory's lock held, every new report file in it was made by
// a run that held the lock before and was killed before it could remove
// its file: none of them is anybody's now.
void RemoveStaleReports(const std::string& directory) {
  StaleNames stale;
  try {
    stale.directory = directory;
  } catch (const std::bad_alloc&) {
    return;
  }
  const std::string listed = directory.empty() ? "." : directory;
  (void)ListDirectory(listed.c_str(), VisitStale, &stale);
  for (const std::string& path : stale.paths) (void)RemoveFile(path);
}

// Creates the new file beside `target`; `inPlace` when the directory may
// not take one but the old file may be written.
ErrorCode CreateReportFile(const std::string& directory, bool oldFileOpen,
                           std::string& path, HostHandle& handle,
                           bool& inPlace) {
  for (int tried = 0; tried < kNamesTried; ++tried) {
    std::string name = NewReportName(directory);
    // Kept before the file exists, so that a signal between the two
    // removes a name that is not there, never leaves one behind.
    KeepPendingReport(name);
    bool taken = false;
    const ErrorCode e = CreateNewFile(name, taken, handle, oldFileOpen);
    if (e == ErrorCode::kNone) {
      path = std::move(name);
      inPlace = false;
      return e;
    }
    ForgetPendingReport();
    if (taken) continue;
    // A shared hub: the directory is another user's, the report the
    // operator's. Writing it in place keeps it the operator's.
    if (e == ErrorCode::kPathFileAccessError && oldFileOpen) {
      inPlace = true;
      return ErrorCode::kNone;
    }
    return e;
  }
  return ErrorCode::kPathFileAccessError;
}

void CloseIfOpen(HostHandle& handle) {
  if (handle != kNoHandle) CloseHandleQuietly(handle);
  handle = kNoHandle;
}

// The held bytes over the old file in one go: written from its start, cut
// to their length, synced.
ErrorCode WriteInPlace(FileEntry& entry) {
  ErrorCode e = WriteHandleWhole(entry.targetHandle, entry.inPlaceBytes);
  if (e == ErrorCode::kNone) {
    e = TruncateHandle(entry.targetHandle, entry.inPlaceBytes.size());
  }
  if (e == ErrorCode::kNone) e = SyncHandle(entry.targetHandle);
  const HostHandle target = entry.targetHandle;
  entry.targetHandle = kNoHandle;
  if (e != ErrorCode::kNone) {
    CloseHandleQuietly(target);
    return e;
  }
  return CloseHandle(target);
}

// The new file synced and renamed over the old one; the directory synced
// so that the rename outlives a power cut.
ErrorCode RenameIntoPlace(FileEntry& entry) {
  ErrorCode e = SyncHandle(entry.handle);
  const HostHandle handle = entry.handle;
  entry.handle = kNoHandle;
  if (e != ErrorCode::kNone) {
    CloseHandleQuietly(handle);
  } else {
    e = CloseHandle(handle);
  }
  if (e == ErrorCode::kNone) {
    e = RenameFile(entry.temporaryPath, entry.targetPath);
  }
  // A host whose directory lock keeps others from adding files there may
  // refuse the rename its own lock holds up: the lock goes first then.
  if (e == ErrorCode::kPermissionDenied && entry.lockHandle != kNoHandle) {
    CloseIfOpen(entry.lockHandle);
    e = RenameFile(entry.temporaryPath, entry.targetPath);
  }
  if (e != ErrorCode::kNone) {
    (void)RemoveFile(entry.temporaryPath);
    return e;
  }
  if (entry.lockHandle == kNoHandle) return ErrorCode::kNone;
  return SyncDirectory(entry.lockHandle);
}

}  // namespace

ErrorCode OpenReplacement(const std::string& hostPath, FileEntry& entry) {
  std::string target;
  bool exists = false;
  if (ErrorCode e = FollowOwnLinks(hostPath, target, exists);
      e != ErrorCode::kNone) {
    return e;
  }
  std::string directory = DirectoryOf(target);
  HostHandle lock = kNoHandle;
  const bool shared = DirectoryLockedByRun(directory);
  if (ErrorCode e = shared ? ErrorCode::kNone : LockDirectory(directory, lock);
      e != ErrorCode::kNone) {
    // A directory that may be passed through but not opened takes no
    // lock; the run goes on without one.
    if (e != ErrorCode::kPathFileAccessError) return e;
  }
  // The old file must take the report, as it did when it was written in
  // place: one that may not be written is refused now.
  HostHandle old = kNoHandle;
  if (exists) {
    if (ErrorCode e = OpenExistingForWriting(target, old);
        e != ErrorCode::kNone) {
      CloseIfOpen(lock);
      return e;
    }
  }
  if (lock != kNoHandle) RemoveStaleReports(directory);
  std::string temporary;
  HostHandle handle = kNoHandle;
  bool inPlace = false;
  if (ErrorCode e = CreateReportFile(directory, old != kNoHandle, temporary,
                                     handle, inPlace);
      e != ErrorCode::kNone) {
    CloseIfOpen(old);
    CloseIfOpen(lock);
    return e;
  }
  // The new file takes the old one's bits before a byte is in it, and the
  // old one is let go: a host with drives replaces no file that is open,
  // and another run's rename must not wait for this one.
  if (!inPlace && old != kNoHandle) {
    const ErrorCode e = CopyPermissions(old, handle);
    CloseIfOpen(old);
    if (e != ErrorCode::kNone) {
      CloseHandleQuietly(handle);
      (void)RemoveFile(temporary);
      ForgetPendingReport();
      CloseIfOpen(lock);
      return e;
    }
  }
  entry.handle = handle;
  entry.targetPath = std::move(target);
  entry.temporaryPath = std::move(temporary);
  entry.targetHandle = old;
  entry.lockHandle = lock;
  entry.lockDirectory = std::move(directory);
  entry.writeFailed = false;
  return ErrorCode::kNone;
}

ErrorCode TakeReplacementBytes(FileEntry& entry, const char* bytes,
                               std::size_t count) {
  if (entry.handle == kNoHandle) {
    try {
      entry.inPlaceBytes.append(bytes, count);
    } catch (const std::bad_alloc&) {
      entry.writeFailed = true;
      return ErrorCode::kOutOfMemory;
    }
    return ErrorCode::kNone;
  }
  std::size_t written = 0;
  ErrorCode e = WriteHandle(entry.handle, bytes, count, written);
  if (e == ErrorCode::kNone && written < count) e = ErrorCode::kDiskFull;
  if (e != ErrorCode::kNone) entry.writeFailed = true;
  return e;
}

ErrorCode FinishReplacement(FileEntry& entry, bool abandon) {
  ErrorCode e = ErrorCode::kNone;
  if (abandon || entry.writeFailed) {
    if (entry.handle != kNoHandle) {
      CloseIfOpen(entry.handle);
      (void)RemoveFile(entry.temporaryPath);
    }
  } else if (entry.handle == kNoHandle) {
    e = WriteInPlace(entry);
  } else {
    e = RenameIntoPlace(entry);
  }
  ForgetPendingReport();
  CloseIfOpen(entry.targetHandle);
  CloseIfOpen(entry.lockHandle);
  return e;
}

}  // namespace talmero
