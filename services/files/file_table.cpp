// The `OpenFileTable`: opening and closing under file numbers 1 to 255, the
// host side of a name, and the 512-byte block of a file open for writing.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

struct OpenFileTable {
  std::array<std::unique_ptr<FileEntry>, kMaxFileNumber + 1> entries;
  std::size_t readBlockSize = kDefaultReadBlockSize;
  std::size_t readAheadWorkers = 0;  // 0: as the processors allow
  Inflater inflater = Inflaters().front();
};

OpenFileTable& Table() {
  static OpenFileTable table;
  return table;
}

// The host path of a built name, and whether a directory on the way to it
// was found missing.
struct HostPath {
  std::string path;
  bool missingDirectory = false;
};

// The drive that `name` is on and, unless it begins at that drive's root,
// the drive's current directory: a name without a drive is on the current
// drive. A drive that does not exist or cannot report its current
// directory is kDeviceUnavailable.
ErrorCode LocateName(std::string_view name, HostDirectory& location) {
  const bool absolute = IsAbsoluteName(name);
  HostDirectory result;
  if (!NamesDrive(name)) {
    if (!absolute) {
      if (!WorkingDirectory(result)) return ErrorCode::kDeviceUnavailable;
    } else if (!CurrentDrive(result.drive)) {
      return ErrorCode::kDeviceUnavailable;
    }
  } else {
    const char drive = NameDrive(name);
    if (drive < 'A' || drive > 'Z') return ErrorCode::kDeviceUnavailable;
    if (!absolute) {
      if (!DriveDirectory(drive, result)) return ErrorCode::kDeviceUnavailable;
    } else if (!DriveExists(drive)) {
      return ErrorCode::kDeviceUnavailable;
    }
    result.drive = drive;
  }
  location = std::move(result);
  return ErrorCode::kNone;
}

enum class Lookup : unsigned char { kFound, kNotFound, kMissing, kUnlisted };

// Finds the entry of `directory` whose name gives `component` under the name
// rules, or whose short alias is `component`; when several do, the
// byte-wise smallest name wins.
struct EntrySearch {
  const std::string& component;
  bool found = false;
  std::string best;
  std::string normalized;
};

// "SEPTEM~1.LOG" names the entry september.log where the volume keeps
// that alias for it.
bool AliasMatches(std::string_view alias, std::string_view component) {
  if (alias.empty() || alias.size() != component.size()) return false;
  for (std::size_t i = 0; i < alias.size(); ++i) {
    const char c = alias[i];
    const char upper =
        (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != component[i]) return false;
  }
  return true;
}

void VisitEntry(const DirectoryEntry& entry, void* context) {
  EntrySearch& search = *static_cast<EntrySearch*>(context);
  const bool byName = NormalizeEntryName(entry.name, search.normalized) &&
                      search.normalized == search.component;
  if (!byName && !AliasMatches(entry.alias, search.component)) return;
  // The host takes the alias too, where the name cannot be spelled.
  const std::string_view spelling =
      entry.name.empty() ? entry.alias : entry.name;
  if (search.found && spelling.compare(search.best) >= 0) return;
  search.best.assign(spelling);
  search.found = true;
}

Lookup FindDirectoryEntry(const std::string& directory, std::size_t rootSize,
                          const std::string& component, std::string& name) {
  // A drive's root is listed through its separator.
  const std::string root = directory.substr(0, rootSize) + kHostSeparator;
  const char* path =
      directory.size() == rootSize ? root.c_str() : directory.c_str();
  EntrySearch search{component, false, {}, {}};
  switch (ListDirectory(path, VisitEntry, &search)) {
    case Listing::kListed:
      break;
    case Listing::kMissing:
      return Lookup::kMissing;
    case Listing::kUnlisted:
      return Lookup::kUnlisted;
  }
  if (!search.found) return Lookup::kNotFound;
  name = std::move(search.best);
  return Lookup::kFound;
}

// Maps the components onto the host: the drive's root, the current
// directory as the host spells it, every other component through a
// case-insensitive lookup, or as the program spelled it when nothing
// matches (a file to be created).
HostPath ResolveHostPath(char drive, const BuiltName& built) {
  HostPath host;
  host.path = DriveRootPath(drive);
  const std::size_t rootSize = host.path.size();
  bool lookUp = true;
  const std::size_t count = built.components.size();
  for (std::size_t i = 0; i < count; ++i) {
    const NameComponent& component = built.components[i];
    if (component.text.empty()) continue;  // "LOGS\\X" or a trailing "\"
    std::string name = component.spelling;
    if (!component.fromCurrentDirectory && lookUp) {
      switch (FindDirectoryEntry(host.path, rootSize, component.text, name)) {
        case Lookup::kFound:
          break;
        case Lookup::kNotFound:
          if (i + 1 < count) host.missingDirectory = true;
          lookUp = false;
          break;
        case Lookup::kMissing:
          host.missingDirectory = true;
          lookUp = false;
          break;
        case Lookup::kUnlisted:
          lookUp = false;  // let the open itself tell why
          break;
      }
    }
    host.path += kHostSeparator;
    host.path += name;
  }
  if (host.path.size() == rootSize || built.components.back().text.empty()) {
    host.path += kHostSeparator;
  }
  return host;
}

// "C:\WORK\MAIL.LOG" and "C:\WORK/MAIL.LOG" name the same file.
bool SameFullName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool separators =
        (a[i] == '\\' || a[i] == '/') && (b[i] == '\\' || b[i] == '/');
    if (a[i] != b[i] && !separators) return false;
  }
  return true;
}

bool FullNameOpen(std::string_view fullName) {
  for (const auto& entry : Table().entries) {
    if (entry && SameFullName(entry->fullName, fullName)) return true;
  }
  return false;
}

// Closes the handle and frees the number, whatever the close answers.
void RemoveEntry(int fileNumber) {
  std::unique_ptr<FileEntry>& slot = Table().entries[fileNumber];
  CloseHandleQuietly(slot->handle);
  slot.reset();
}

// Empties the file first while `cutPending` is set, then passes the block on
// in one write. After a short write or a full disk the file is closed and
// its number freed; either way the block's bytes are never written again.
ErrorCode FlushBlock(int fileNumber, FileEntry& entry) {
  const std::size_t count = entry.blockPosition;
  entry.blockPosition = 0;
  if (entry.cutPending) {
    entry.cutPending = false;
    if (const ErrorCode e = TruncateHandle(entry.handle);
        e != ErrorCode::kNone) {
      if (e == ErrorCode::kDiskFull) RemoveEntry(fileNumber);
      return e;
    }
  }
  if (count == 0) return ErrorCode::kNone;
  std::size_t written = 0;
  if (const ErrorCode e =
          WriteHandle(entry.handle, entry.block.get(), count, written);
      e != ErrorCode::kNone) {
    if (e == ErrorCode::kDiskFull) RemoveEntry(fileNumber);
    return e;
  }
  if (written < count) {
    RemoveEntry(fileNumber);
    return ErrorCode::kDiskFull;
  }
  return ErrorCode::kNone;
}

}  // namespace

FileEntry* FindEntry(int fileNumber) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) return nullptr;
  return Table().entries[fileNumber].get();
}

void ResetFiles() {
  OpenFileTable& table = Table();
  for (std::unique_ptr<FileEntry>& entry : table.entries) {
    if (entry) {
      entry->readAhead.reset();  // the worker reads from the handle
      DropHandle(entry->handle);
    }
    entry.reset();
  }
  table.readBlockSize = kDefaultReadBlockSize;
  table.readAheadWorkers = 0;
  table.inflater = Inflaters().front();
}

void SetInflater(Inflater inflater) { Table().inflater = inflater; }

Inflater CurrentInflater() { return Table().inflater; }

void SetReadBlockSize(std::size_t size) {
  Table().readBlockSize = std::max<std::size_t>(size, 1);
}

void SetReadAheadWorkers(std::size_t workers) {
  Table().readAheadWorkers = workers;
}

ErrorCode OpenFile(int fileNumber, std::string_view name, FileMode mode) {
  if (name.empty()) return ErrorCode::kBadFileNumber;
  HostDirectory location;
  if (ErrorCode e = LocateName(name, location); e != ErrorCode::kNone) {
    return e;
  }
  BuiltName built;
  if (ErrorCode e = ApplyNameRules(name, location.drive, location.components,
                                   false, built);
      e != ErrorCode::kNone) {
    return e;
  }
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) {
    return ErrorCode::kBadFileNumber;
  }
  if (FindEntry(fileNumber) != nullptr) return ErrorCode::kFileAlreadyOpen;
  const bool writing = mode == FileMode::kWriting;
  if (writing && FullNameOpen(built.fullName)) {
    return ErrorCode::kFileAlreadyOpen;
  }
  std::unique_ptr<FileEntry> entry(new (std::nothrow) FileEntry);
  if (!entry) return ErrorCode::kOutOfMemory;
  entry->blockSize = writing ? kWriteBlockSize : Table().readBlockSize;
  entry->readAheadWorkers = Table().readAheadWorkers != 0
                                ? Table().readAheadWorkers
                                : DefaultReadAheadWorkers();
  entry->block = NewBlockBytes(entry->blockSize + kBlockSlack);
  if (!entry->block) return ErrorCode::kOutOfMemory;
  const HostPath host = ResolveHostPath(location.drive, built);
  HostHandle handle = kNoHandle;
  if (ErrorCode e =
          OpenRegularFile(host.path, writing, host.missingDirectory, handle);
      e != ErrorCode::kNone) {
    return e;
  }
  entry->mode = mode;
  entry->fullName = std::move(built.fullName);
  entry->hostPath = host.path;
  entry->handle = handle;
  entry->cutPending = writing;
  Table().entries[fileNumber] = std::move(entry);
  return ErrorCode::kNone;
}

ErrorCode DescribeFile(int fileNumber, OpenFileFacts& facts) {
  const FileEntry* entry = FindEntry(fileNumber);
  if (entry == nullptr) return ErrorCode::kBadFileNumber;
  facts = {entry->hostPath, entry->compressed, entry->readOffset};
  return ErrorCode::kNone;
}

ErrorCode CloseFile(int fileNumber) {
  FileEntry* entry = FindEntry(fileNumber);
  if (entry == nullptr) return ErrorCode::kNone;
  ErrorCode result = ErrorCode::kNone;
  if (entry->mode == FileMode::kWriting) {
    result = FlushBlock(fileNumber, *entry);
    if (FindEntry(fileNumber) == nullptr) return result;  // closed already
  }
  entry->readAhead.reset();  // the worker reads from the handle
  if (const ErrorCode e = CloseHandle(entry->handle);
      e != ErrorCode::kNone && result == ErrorCode::kNone) {
    result = e;
  }
  Table().entries[fileNumber].reset();
  return result;
}

ErrorCode CloseAllFiles() {
  ErrorCode first = ErrorCode::kNone;
  for (int fileNumber = 1; fileNumber <= kMaxFileNumber; ++fileNumber) {
    const ErrorCode e = CloseFile(fileNumber);
    if (first == ErrorCode::kNone) first = e;
  }
  return first;
}

ErrorCode WriteFileBytes(int fileNumber, std::string_view bytes) {
  FileEntry* entry = FindEntry(fileNumber);
  if (entry == nullptr) return ErrorCode::kBadFileNumber;
  if (entry->mode != FileMode::kWriting) return ErrorCode::kBadFileMode;
  while (!bytes.empty()) {
    // A full block waits for a further byte before it is flushed.
    if (entry->blockPosition == entry->blockSize) {
      if (ErrorCode e = FlushBlock(fileNumber, *entry); e != ErrorCode::kNone) {
        return e;
      }
    }
    const std::size_t take =
        std::min(entry->blockSize - entry->blockPosition, bytes.size());
    std::memcpy(entry->block.get() + entry->blockPosition, bytes.data(), take);
    entry->blockPosition += take;
    bytes.remove_prefix(take);
  }
  return ErrorCode::kNone;
}

}  // namespace talmero
