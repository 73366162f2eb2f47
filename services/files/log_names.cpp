// How a LOG name finds its files: first as the host names files (a long
// name, as written), then by the name rules; and the patterns that stand
// for every matching file of a directory.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Where the last component of `name` begins: after its last separator, or
// after its drive ("C:X*" -> 2).
std::size_t LastComponentStart(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return i;
  }
  return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// What the long lookup of a name found.
struct LongName {
  bool found = false;
  std::string hostPath;
  std::string fullName;  // "C:\HUB\LOGS\HUB.LOG-20260801"
};

// Walks `name` through the listed directories: "." stays, ".." climbs,
// every other component is the entry whose name, a to z upper-cased,
// equals it. Found when the walk ends at an entry of kind `kind`; any
// other ending leaves `result` not found. Raises kOutOfMemory only.
ErrorCode FindLongName(std::string_view name, PathKind kind, LongName& result) {
  HostDirectory location;
  if (LocateLogName(name, location) != ErrorCode::kNone) {
    return ErrorCode::kNone;
  }
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  std::vector<std::string> path;
  if (name.empty() || !IsSeparator(name.front())) {
    path = std::move(location.components);
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    const bool last = end == name.size();
    start = end + 1;
    // "LOGS\\X" and a leading "\": the empty component is none.
    if (part.empty()) {
      if (last && !name.empty() && kind != PathKind::kDirectory) {
        return ErrorCode::kNone;  // "LOGS\" names a directory
      }
      continue;
    }
    if (part == ".") continue;
    if (part == "..") {
      if (path.empty()) return ErrorCode::kNone;
      path.pop_back();
      continue;
    }
    if (std::any_of(part.begin(), part.end(), IsWildcard)) {
      return ErrorCode::kNone;
    }
    const DirectoryListing* listing = nullptr;
    if (ErrorCode e =
            ListDirectoryOnce(DirectoryHostPath(location.drive, path), listing);
        e != ErrorCode::kNone) {
      return e;
    }
    if (listing->outcome != Listing::kListed) return ErrorCode::kNone;
    const std::string* entry =
        FindListed(*listing, listing->byUpperName, UpperCased(part));
    if (entry == nullptr) return ErrorCode::kNone;
    path.push_back(*entry);
  }
  LongName found;
  found.hostPath = DirectoryHostPath(location.drive, path);
  PathStatus status;
  if (ErrorCode e = StatusOfPath(found.hostPath, status);
      e != ErrorCode::kNone) {
    // A path the host will not look at is left to the name rules, whose
    // open tells why; only a lack of memory ends the lookup.
    return e == ErrorCode::kOutOfMemory ? e : ErrorCode::kNone;
  }
  if (status.kind != kind) return ErrorCode::kNone;
  found.fullName = std::string{location.drive, ':'};
  for (const std::string& component : path) {
    found.fullName += '\\';
    found.fullName += UpperCased(component);
  }
  if (path.empty()) found.fullName += '\\';
  found.found = true;
  result = std::move(found);
  return ErrorCode::kNone;
}

// Whether `name` (upper-cased) matches `pattern`: "*" any run of bytes,
// "?" one byte. The last "*" seen is the one to widen on a mismatch.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A file a pattern matched, as it is sorted.
struct Matched {
  std::int64_t modified = 0;
  std::string name;  // as the host spells it
  bool gone = false;
};

// Lists the files of the host directory `directory` that `pattern` (upper
// case) matches, oldest first, then by name.
ErrorCode MatchDirectory(const std::string& directory, std::string_view pattern,
                         std::vector<Matched>& matched) {
  const DirectoryListing* listing = nullptr;
  if (ErrorCode e = ListDirectoryOnce(directory, listing);
      e != ErrorCode::kNone) {
    return e;
  }
  if (listing->outcome != Listing::kListed) return ErrorCode::kNone;
  const bool dotLeading = !pattern.empty() && pattern.front() == '.';
  std::vector<Matched> found;
  std::string hostPath;
  // Every entry, those whose names differ in case alone included.
  for (const std::string& name : listing->spellings) {
    if (name.empty() || name == "." || name == "..") continue;
    // A hidden file only to a pattern that begins with a full stop.
    if ((name.front() == '.') != dotLeading) continue;
    if (!MatchesPattern(pattern, UpperCased(name))) continue;
    // A new file that this run or another one is writing (an export's or
    // the report's) is no log.
    if (IsRunTemporaryName(name)) continue;
    hostPath = directory;
    if (hostPath.back() != kHostSeparator) hostPath += kHostSeparator;
    hostPath += name;
    if (ExcludedFromPatterns(hostPath)) continue;
    PathStatus status;
    if (ErrorCode e = StatusOfPath(hostPath, status); e != ErrorCode::kNone) {
      return e;
    }
    // An entry gone since the listing is still named: it is found missing.
    const bool gone = status.kind == PathKind::kMissing;
    if (status.kind != PathKind::kRegularFile && !gone) continue;
    found.push_back({status.modified, name, gone});
  }
  std::sort(found.begin(), found.end(), [](const Matched& a, const Matched& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    return a.name < b.name;
  });
  matched = std::move(found);
  return ErrorCode::kNone;
}

// The files of the pattern `logName`, whose last component begins at
// `lastStart`; its directory is found as a long name first, then by the
// name rules.
ErrorCode ExpandPattern(std::string_view logName, std::size_t lastStart,
                        std::vector<LogFile>& files) {
  const std::string_view directoryPart = logName.substr(0, lastStart);
  // "LOGS\" + "." names the directory itself, "" + "." the current one.
  std::string directoryName(directoryPart);
  directoryName += '.';
  LongName directory;
  if (ErrorCode e =
          FindLongName(directoryName, PathKind::kDirectory, directory);
      e != ErrorCode::kNone) {
    return e;
  }
  if (!directory.found) {
    HostDirectory location;
    BuiltName built;
    if (LocateName(directoryName, location) != ErrorCode::kNone ||
        ApplyNameRules(directoryName, location.drive, location.components,
                       false, built) != ErrorCode::kNone) {
      return ErrorCode::kFileNotFound;
    }
    std::vector<std::string> path;
    for (const NameComponent& component : built.components) {
      if (component.text.empty()) continue;
      if (component.fromCurrentDirectory) {
        path.push_back(component.spelling);
        continue;
      }
      const DirectoryListing* listing = nullptr;
      if (ErrorCode e = ListDirectoryOnce(
              DirectoryHostPath(location.drive, path), listing);
          e != ErrorCode::kNone) {
        return e;
      }
      const std::string* entry =
          listing->outcome == Listing::kListed
              ? FindListed(*listing, listing->byRuleName, component.text)
              : nullptr;
      if (entry == nullptr) return ErrorCode::kFileNotFound;
      path.push_back(*entry);
    }
    directory.hostPath = DirectoryHostPath(location.drive, path);
  }
  std::string hostDirectory = directory.hostPath;
  if (hostDirectory.back() != kHostSeparator) hostDirectory += kHostSeparator;
  std::vector<Matched> matched;
  if (ErrorCode e = MatchDirectory(
          hostDirectory, UpperCased(logName.substr(lastStart)), matched);
      e != ErrorCode::kNone) {
    return e;
  }
  if (matched.empty()) return ErrorCode::kFileNotFound;
  std::vector<LogFile> result;
  result.reserve(matched.size());
  for (const Matched& file : matched) {
    LogFile log;
    log.name.assign(directoryPart);
    log.name += UpperCased(file.name);
    log.hostPath = hostDirectory + file.name;
    log.gone = file.gone;
    result.push_back(std::move(log));
  }
  files = std::move(result);
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode FindLogFiles(std::string_view logName, std::vector<LogFile>& files) {
  try {
    const std::size_t lastStart = LastComponentStart(logName);
    const std::string_view last = logName.substr(lastStart);
    const std::string_view before = logName.substr(0, lastStart);
    // A wildcard before the last separator: the name rules refuse it.
    if (std::none_of(last.begin(), last.end(), IsWildcard) ||
        std::any_of(before.begin(), before.end(), IsWildcard)) {
      std::vector<LogFile> one(1);
      one.front().name.assign(logName);
      files = std::move(one);
      return ErrorCode::kNone;
    }
    return ExpandPattern(logName, lastStart, files);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfMemory;
  }
}

ErrorCode OpenLogFile(int fileNumber, const LogFile& file) {
  if (file.gone) return ErrorCode::kFileNotFound;
  try {
    if (!file.hostPath.empty()) {
      return OpenHostFile(fileNumber, file.hostPath, UpperCased(file.name));
    }
    if (file.name.empty()) return ErrorCode::kBadFileNumber;
    LongName found;
    if (ErrorCode e = FindLongName(file.name, PathKind::kRegularFile, found);
        e != ErrorCode::kNone) {
      return e;
    }
    if (found.found) {
      return OpenHostFile(fileNumber, found.hostPath,
                          std::move(found.fullName));
    }
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfMemory;
  }
  // The run's listings: a directory of many logs is listed once.
  return OpenByNameRules(fileNumber, file.name, FileMode::kReading,
                         ListingView::kRun);
}

}  // namespace talmero
