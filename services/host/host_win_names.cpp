// The names of the Windows floor: host paths as UTF-16 from code page 437,
// the drives and the current directory the system keeps for each of them,
// directory listings with their short aliases, and the device names that
// are refused before anything opens them.

#include "services/host/host_win_names.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "services/host/code_page_437.h"
#include "services/host/host.h"
#include "services/host/host_seam_win.h"

namespace talmero {
namespace {

// The byte that stands for a superscript two (COM² is a device too).
constexpr char kSuperscriptTwo = static_cast<char>(0xFD);

char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperCase(text[i]) != upper[i]) return false;
  }
  return true;
}

// The whole path the system answers with, however long: false when the
// call fails.
template <class Call>
bool AskPath(Call call, std::wstring& path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = call(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0) return false;
    if (length < wide.size()) {
      wide.resize(length);
      path = std::move(wide);
      return true;
    }
    wide.resize(length);  // the size it needs, its final null included
  }
  return false;
}

// Splits "C:\HUB\LOGS" into its drive and components, in code page 437;
// false for a path on no drive ("\\server\share") or with a character that
// has no byte there.
bool SplitDirectory(const std::wstring& wide, HostDirectory& directory) {
  std::string bytes;
  if (!NarrowName(wide.c_str(), bytes)) return false;
  if (bytes.size() < 2 || bytes[1] != ':') return false;
  const char drive = UpperCase(bytes[0]);
  if (drive < 'A' || drive > 'Z') return false;
  HostDirectory result;
  result.drive = drive;
  std::string part;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\\' && c != '/') {
      part.push_back(c);
      continue;
    }
    if (!part.empty()) result.components.push_back(std::move(part));
    part.clear();
  }
  if (!part.empty()) result.components.push_back(std::move(part));
  directory = std::move(result);
  return true;
}

// The directory as a drive and components; where a character of it has no
// byte in code page 437, the short aliases of its directories stand in.
bool SplitWithAliases(const std::wstring& wide, HostDirectory& directory) {
  if (SplitDirectory(wide, directory)) return true;
  HostCalls& calls = GetHostCalls();
  std::wstring aliases;
  return AskPath(
             [&](DWORD size, LPWSTR buffer) {
               return calls.getShortPathName(wide.c_str(), buffer, size);
             },
             aliases) &&
         SplitDirectory(aliases, directory);
}

// A drive without its medium (an empty card reader or disc drive) answers
// with an error, instead of a message box that would wait for someone to
// answer it: set for the process before any name reaches a drive.
void FailCriticalErrors() {
  constexpr UINT kNoMessageBoxes =
      SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  const UINT mode = ::GetErrorMode();
  if ((mode & kNoMessageBoxes) != kNoMessageBoxes) {
    ::SetErrorMode(mode | kNoMessageBoxes);
  }
}

bool CurrentDirectoryText(std::wstring& wide) {
  FailCriticalErrors();
  HostCalls& calls = GetHostCalls();
  return AskPath(
      [&](DWORD size, LPWSTR buffer) {
        return calls.getCurrentDirectory(size, buffer);
      },
      wide);
}

}  // namespace

std::wstring SystemName(std::string_view path) {
  std::wstring wide;
  wide.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    wide.push_back(static_cast<wchar_t>(Cp437CodePoint(byte)));
  }
  return wide;
}

std::wstring VerbatimName(std::string_view path) {
  const bool full = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  if (!full) return SystemName(path);
  return L"\\\\?\\" + SystemName(path);
}

bool NarrowName(const wchar_t* wide, std::string& bytes) {
  std::string result;
  for (; *wide != L'\0'; ++wide) {
    char byte;
    // A name no byte string can reach has a character without a byte.
    if (!Cp437ByteOf(static_cast<char32_t>(*wide), byte)) return false;
    result.push_back(byte);
  }
  bytes = std::move(result);
  return true;
}

bool NamesReservedDevice(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  // "nul.log", "NUL  .txt", "nul." and "nul " are the device as well.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::string_view device :
       {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameLetters(name, device)) return true;
  }
  if (name.size() != 4) return false;
  const std::string_view port = name.substr(0, 3);
  const char digit = name[3];
  return (SameLetters(port, "COM") || SameLetters(port, "LPT")) &&
         ((digit >= '1' && digit <= '9') || digit == kSuperscriptTwo);
}

bool WorkingDirectory(HostDirectory& directory) {
  std::wstring wide;
  return CurrentDirectoryText(wide) && SplitWithAliases(wide, directory);
}

// Only the drive letter is needed, however the directory is spelled.
bool CurrentDrive(char& drive) {
  std::wstring wide;
  if (!CurrentDirectoryText(wide) || wide.size() < 2 || wide[1] != L':') {
    return false;
  }
  const wchar_t letter = wide[0] & ~L' ';  // 'c' -> 'C'
  if (letter < L'A' || letter > L'Z') return false;
  drive = static_cast<char>(letter);
  return true;
}

bool DriveExists(char drive) {
  if (drive < 'A' || drive > 'Z') return false;
  FailCriticalErrors();
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  const UINT type = GetHostCalls().getDriveType(root);
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// The system keeps the current directory of every drive; "D:" alone is
// the current directory of D:, its root when none was set.
bool DriveDirectory(char drive, HostDirectory& directory) {
  if (!DriveExists(drive)) return false;
  HostCalls& calls = GetHostCalls();
  const wchar_t bare[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  std::wstring wide;
  HostDirectory result;
  if (!AskPath(
          [&](DWORD size, LPWSTR buffer) {
            return calls.getFullPathName(bare, size, buffer, nullptr);
          },
          wide) ||
      !SplitWithAliases(wide, result) || result.drive != drive) {
    return false;
  }
  directory = std::move(result);
  return true;
}

std::string DriveRootPath(char drive) { return std::string{drive, ':'}; }

bool NamesDevice(std::string_view path) { return NamesReservedDevice(path); }

Listing ListDirectory(const char* path,
                      void (*visit)(const DirectoryEntry& entry, void* context),
                      void* context) {
  HostCalls& calls = GetHostCalls();
  std::wstring pattern = VerbatimName(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found;
  const HANDLE search = calls.findFirstFile(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      // No entry at all (an empty root): listed, if it is a directory.
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (calls.getFileAttributesEx(VerbatimName(path).c_str(),
                                    GetFileExInfoStandard, &data) &&
          (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Listing::kListed;
      }
      return Listing::kMissing;
    }
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) {
      return Listing::kNoMemory;
    }
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY ||
                   error == ERROR_INVALID_NAME
               ? Listing::kMissing
               : Listing::kUnlisted;
  }
  std::string name;
  std::string alias;
  do {
    // A name that code page 437 cannot spell is reached through its alias.
    if (!NarrowName(found.cFileName, name)) name.clear();
    if (!NarrowName(found.cAlternateFileName, alias)) alias.clear();
    if (!name.empty() || !alias.empty()) visit({name, alias}, context);
  } while (calls.findNextFile(search, &found));
  calls.findClose(search);
  return Listing::kListed;
}

}  // namespace talmero
