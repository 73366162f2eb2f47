// Whole files written beside their target and renamed into place, and the
// names of the files the run itself makes.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

constexpr std::string_view kTemporaryPrefix = ".talmero-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// How many names are tried before the directory is given up on: each is
// taken only by another run of the same process number, or by a file
// left over from a run that was killed outright.
constexpr int kNamesTried = 100;

// The new file under way, for the termination handler, which may read it
// only while `pendingSet` says that it is whole.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

// The new file of the report under way, kept apart from `pendingPath`:
// an export may be written while the report's file is open.
char reportPath[4096];
volatile std::sig_atomic_t reportSet = 0;

std::vector<std::string> runFiles;

// The directory part of `path`, with its separator: "" for a bare name.
std::string_view DirectoryOf(std::string_view path) {
#if defined(_WIN32)
  const std::size_t cut = path.find_last_of("\\/:");
#else
  const std::size_t cut = path.rfind('/');
#endif
  return cut == std::string_view::npos ? std::string_view()
                                       : path.substr(0, cut + 1);
}

void SetPending(const std::string& path) {
  if (path.size() >= sizeof pendingPath) return;  // too long to keep
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pendingSet = 1;
}

// Writes, flushes and closes the new file; it is removed on a failure.
ErrorCode FillNewFile(HostHandle handle, std::string_view bytes) {
  ErrorCode e = WriteHandleWhole(handle, bytes);
  if (e == ErrorCode::kNone) e = SyncHandle(handle);
  if (e != ErrorCode::kNone) {
    CloseHandleQuietly(handle);
    return e;
  }
  return CloseHandle(handle);
}

}  // namespace

ErrorCode WriteHandleWhole(HostHandle handle, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (ErrorCode e = WriteHandle(handle, bytes.data(), bytes.size(), written);
        e != ErrorCode::kNone) {
      return e;
    }
    // A write that takes nothing will take nothing the next time either.
    if (written == 0) return ErrorCode::kDiskFull;
    bytes.remove_prefix(written);
  }
  return ErrorCode::kNone;
}

bool IsRunTemporaryName(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

void RegisterRunFile(std::string_view hostPath) {
  // A pattern's matches are whole host paths: a relative one is taken from
  // the working directory ("./month.json" -> "/hub/month.json").
  HostDirectory working;
  const bool absolute = !hostPath.empty() &&
                        (hostPath.front() == '/' || hostPath.front() == '\\' ||
                         (hostPath.size() > 1 && hostPath[1] == ':'));
  if (absolute || !WorkingDirectory(working)) {
    runFiles.emplace_back(hostPath);
    return;
  }
  while (hostPath.starts_with("./") || hostPath.starts_with(".\\")) {
    hostPath.remove_prefix(2);
  }
  std::string path = DriveRootPath(working.drive);
  for (const std::string& component : working.components) {
    path += kHostSeparator;
    path += component;
  }
  path += kHostSeparator;
  path += hostPath;
  // "out/year.csv" on a host whose separator is the backslash.
  if (kHostSeparator != '/')
    std::replace(path.begin(), path.end(), '/', kHostSeparator);
  runFiles.push_back(std::move(path));
}

void RegisterRunDirectory(std::string_view hostPath) {
  std::string directory(hostPath);
  if (directory.empty() || directory.back() != kHostSeparator) {
    directory += kHostSeparator;
  }
  RegisterRunFile(directory);
}

bool IsRunFile(std::string_view hostPath) {
  for (const std::string_view file : runFiles) {
    if (file == hostPath) return true;
    // "/hub/hist/" holds "/hub/hist/2026-08.json", not "/hub/hist/x/y".
    if (!file.empty() && file.back() == kHostSeparator &&
        hostPath.starts_with(file) &&
        hostPath.find(kHostSeparator, file.size()) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void ForgetRunFiles() { runFiles.clear(); }

ErrorCode ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  const std::string stem = std::string(DirectoryOf(path)) +
                           std::string(kTemporaryPrefix) +
                           std::to_string(ProcessNumber()) + "-";
  for (int n = 0; n < kNamesTried; ++n) {
    const std::string temporary =
        stem + std::to_string(n) + std::string(kTemporarySuffix);
    bool taken = false;
    HostHandle handle = kNoHandle;
    // Set before the file exists, so that a signal between the two
    // removes a name that is not there, never leaves one behind.
    SetPending(temporary);
    ErrorCode e = CreateNewFile(temporary, taken, handle);
    if (e != ErrorCode::kNone) {
      pendingSet = 0;
      if (taken) continue;
      return e;
    }
    e = FillNewFile(handle, bytes);
    if (e == ErrorCode::kNone) e = RenameFile(temporary, path);
    if (e != ErrorCode::kNone) (void)RemoveFile(temporary);
    pendingSet = 0;
    return e;
  }
  return ErrorCode::kPathFileAccessError;
}

void RemovePendingFileFromSignal() {
  if (pendingSet != 0) RemoveFileDirectly(pendingPath);
  if (reportSet != 0) RemoveFileDirectly(reportPath);
}

void KeepPendingReport(const std::string& path) {
  reportSet = 0;
  if (path.size() >= sizeof reportPath) return;  // too long to keep
  std::memcpy(reportPath, path.c_str(), path.size() + 1);
  reportSet = 1;
}

void ForgetPendingReport() { reportSet = 0; }

ErrorCode WriteStandardOutputWhole(std::string_view bytes) {
  return WriteHandleWhole(kStandardOutput, bytes);
}

}  // namespace talmero
