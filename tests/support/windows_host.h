#ifndef TALMERO_TESTS_SUPPORT_WINDOWS_HOST_H_
#define TALMERO_TESTS_SUPPORT_WINDOWS_HOST_H_

// What the tests of names on a host with drives set up there: the current
// directory that the system keeps for another drive, a directory to write
// in on another drive, a drive that does not exist, and short aliases that
// the floor's listing reports for chosen entries (for volumes that keep
// none). On a host without drives each says there is nothing to set up,
// and the tests that need it skip themselves with their reason.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "services/host/host_seam_win.h"
#endif

namespace talmero {

inline constexpr const char* kNoDrives =
    "drives, short aliases and device names are those of a host with drives";

/// Makes `directory` the current directory that the system keeps for
/// `drive` ('A' to 'Z'); false when it cannot.
inline bool SetDriveDirectory(char drive,
                              const std::filesystem::path& directory) {
#if defined(_WIN32)
  const wchar_t name[] = {L'=', static_cast<wchar_t>(drive), L':', L'\0'};
  return ::SetEnvironmentVariableW(
             name, directory.empty() ? nullptr : directory.c_str()) != 0;
#else
  (void)drive;
  (void)directory;
  return false;
#endif
}

/// A directory that exists on `drive` and can take a test's directory;
/// empty when none of the usual ones does.
inline std::filesystem::path ScratchOnDrive(char drive) {
  const std::string root{drive, ':', '\\'};
  for (const char* candidate : {"tmp", "windows\\temp", "users\\Public"}) {
    std::error_code error;
    const std::filesystem::path path = root + candidate;
    if (std::filesystem::is_directory(path, error)) return path;
  }
  return {};
}

/// A drive letter that names no drive of the host; '\0' when every one is
/// taken, and always on a host without drives.
inline char MissingDrive() {
#if defined(_WIN32)
  for (char drive = 'Q'; drive <= 'Y'; ++drive) {
    const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return drive;
  }
#endif
  return '\0';
}

/// The short alias that the system gives the file at `path` (its last
/// component), empty when it gives none or the same name.
inline std::string ShortAliasOf(const std::filesystem::path& path) {
#if defined(_WIN32)
  wchar_t alias[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.c_str(), alias, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string name = std::filesystem::path(alias).filename().string();
  return name == path.filename().string() ? std::string() : name;
#else
  (void)path;
  return {};
#endif
}

#if defined(_WIN32)
// The aliases that the listing reports, by long name.
inline std::vector<std::pair<std::wstring, std::wstring>>& GivenAliases() {
  static std::vector<std::pair<std::wstring, std::wstring>> aliases;
  return aliases;
}

inline void PutGivenAlias(WIN32_FIND_DATAW* found) {
  for (const auto& [name, alias] : GivenAliases()) {
    if (name != found->cFileName) continue;
    alias.copy(found->cAlternateFileName, 13);
    found->cAlternateFileName[std::min<std::size_t>(alias.size(), 13)] = L'\0';
  }
}
#endif

/// Makes the floor's directory listing report `aliases` (long name, alias)
/// as the short aliases of those entries, through the host's seam, until
/// ResetHostCalls. False on a host without short aliases.
inline bool GiveShortAliases(
    std::vector<std::pair<std::wstring, std::wstring>> aliases) {
#if defined(_WIN32)
  GivenAliases() = std::move(aliases);
  GetHostCalls().findFirstFile = [](LPCWSTR pattern,
                                    LPWIN32_FIND_DATAW found) -> HANDLE {
    const HANDLE search = ::FindFirstFileW(pattern, found);
    if (search != INVALID_HANDLE_VALUE) PutGivenAlias(found);
    return search;
  };
  GetHostCalls().findNextFile = [](HANDLE search,
                                   LPWIN32_FIND_DATAW found) -> BOOL {
    const BOOL more = ::FindNextFileW(search, found);
    if (more) PutGivenAlias(found);
    return more;
  };
  return true;
#else
  (void)aliases;
  return false;
#endif
}

/// Counts the files the floor asks the system to open, through the host's
/// seam, until ResetHostCalls; the count so far. Always 0 on a host
/// without drives.
inline int& SystemOpens() {
  static int opens = 0;
  return opens;
}
inline void CountSystemOpens() {
  SystemOpens() = 0;
#if defined(_WIN32)
  GetHostCalls().createFile = [](LPCWSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags,
                                 HANDLE model) -> HANDLE {
    ++SystemOpens();
    return ::CreateFileW(name, access, share, security, disposition, flags,
                         model);
  };
#endif
}

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_WINDOWS_HOST_H_
