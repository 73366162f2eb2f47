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
};

// /proc/self/cgroup names a group per hierarchy: a few lines.
constexpr std::size_t kGroupsLimit = 4096;

// Read-ahead workers when the processors decide: one processor is left to
// the thread that takes the blocks (with one processor alone, the file is
// read in place), and past six the reads, which come one after the other,
// keep the workers waiting.
std::size_t DefaultReadAheadWorkers() {
  static const std::size_t workers = [] {
    // The processors this process may run on, not all the machine has, and
    // no more than its control group's share of time allows.
    // Whatever cannot be read sets no limit.
    std::size_t processors = AllowedProcessors();
    try {
      std::string groups;
      if (ReadSmallFile("/proc/self/cgroup", kGroupsLimit, groups)) {
        processors = std::min(processors,
                              ProcessorsOfTimeShare(groups, "/sys/fs/cgroup"));
      }
    } catch (const std::bad_alloc&) {
    }
    return std::min<std::size_t>(processors > 1 ? processors - 1 : 0, 6);
  }();
  return workers;
}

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

// Splits the process's working directory ("/home/op/hub") into components.
// Returns false when the host cannot report it.
bool WorkingDirectoryComponents(std::vector<std::string>& components) {
  std::string text;
  if (!WorkingDirectory(text)) return false;
  std::vector<std::string> parts;
  std::string part;
  for (const char c : text) {
    if (c != '/') {
      part.push_back(c);
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  if (!part.empty()) parts.push_back(part);
  components = std::move(parts);
  return true;
}

enum class Lookup : unsigned char { kFound, kNotFound, kMissing, kUnlisted };

// Finds the entry of `directory` whose name gives `component` under the name
// rules; when several do, the byte-wise smallest name wins.
struct EntrySearch {
  const std::string& component;
  bool found = false;
  std::string best;
  std::string normalized;
};

void VisitEntry(std::string_view entryName, void* context) {
  EntrySearch& search = *static_cast<EntrySearch*>(context);
  if (!NormalizeEntryName(entryName, search.normalized)) return;
  if (search.normalized != search.component) return;
  if (search.found && entryName.compare(search.best) >= 0) return;
  search.best.assign(entryName);
  search.found = true;
}

Lookup FindDirectoryEntry(const std::string& directory,
                          const std::string& component, std::string& name) {
  const char* path = directory.empty() ? "/" : directory.c_str();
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

// Maps the components onto the host: the working directory as the host
// spells it, every other component through a case-insensitive lookup, or as
// the program spelled it when nothing matches (a file to be created).
HostPath ResolveHostPath(const BuiltName& built) {
  HostPath host;
  bool lookUp = true;
  const std::size_t count = built.components.size();
  for (std::size_t i = 0; i < count; ++i) {
    const NameComponent& component = built.components[i];
    if (component.text.empty()) continue;  // "LOGS\\X" or a trailing "\"
    std::string name = component.spelling;
    if (!component.fromCurrentDirectory && lookUp) {
      switch (FindDirectoryEntry(host.path, component.text, name)) {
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
    host.path += '/';
    host.path += name;
  }
  if (host.path.empty() || built.components.back().text.empty()) {
    host.path += '/';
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

// The control group's files are a line or two.
constexpr std::size_t kSmallFileLimit = 256;

// Takes the decimal number, perhaps signed, after any blanks at the front of
// `rest` ("-1\n", "200000 100000"). Returns false when there is none.
bool TakeNumber(std::string_view& rest, long long& number) {
  std::size_t at = rest.find_first_not_of(" \t\n");
  if (at == std::string_view::npos) return false;
  const bool negative = rest[at] == '-';
  if (negative) ++at;
  long long value = 0;
  std::size_t digits = 0;
  for (; at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; ++at) {
    if (value > (std::numeric_limits<long long>::max() - 9) / 10) return false;
    value = value * 10 + (rest[at] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  rest.remove_prefix(at);
  number = negative ? -value : value;
  return true;
}

}  // namespace

std::size_t ProcessorsOfTimeShare(std::string_view groups,
                                  const std::string& root) {
  // Each line is "number:controllers:path"; the unified hierarchy has no
  // controllers ("0::/path") and keeps the limit in cpu.max, the older one
  // names them ("4:cpu,cpuacct:/path") and keeps it in two files. A group's
  // files lie under its path, or, seen from inside a container, at the root.
  struct Place {
    std::string directory;
    bool unified;
  };
  std::vector<Place> places;
  while (!groups.empty()) {
    const std::size_t end = std::min(groups.find('\n'), groups.size());
    const std::string_view line = groups.substr(0, end);
    groups.remove_prefix(std::min(end + 1, groups.size()));
    const std::size_t colon = line.find(':');
    const std::size_t second =
        colon == std::string_view::npos ? colon : line.find(':', colon + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers =
        line.substr(colon + 1, second - colon - 1);
    const std::string path(line.substr(second + 1));
    if (controllers.empty()) {
      places.push_back({root + path, true});
      places.push_back({root, true});
      continue;
    }
    std::string_view rest = controllers;
    bool cpu = false;
    while (!rest.empty() && !cpu) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      cpu = rest.substr(0, comma) == "cpu";
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (!cpu) continue;
    for (const std::string& mount :
         {root + "/cpu", root + "/" + std::string(controllers)}) {
      places.push_back({mount + path, false});
      places.push_back({mount, false});
    }
  }
  for (const Place& place : places) {
    long long quota = -1;
    long long period = 0;
    std::string text;
    if (place.unified) {
      if (!ReadSmallFile(place.directory + "/cpu.max", kSmallFileLimit, text)) {
        continue;
      }
      // "max 100000" or "200000 100000".
      std::string_view rest = text;
      if (rest.starts_with("max")) return kNoTimeLimit;
      if (!TakeNumber(rest, quota) || !TakeNumber(rest, period)) {
        return kNoTimeLimit;
      }
    } else {
      if (!ReadSmallFile(place.directory + "/cpu.cfs_quota_us", kSmallFileLimit,
                         text)) {
        continue;
      }
      std::string_view rest = text;
      std::string periodText;
      if (!TakeNumber(rest, quota) ||
          !ReadSmallFile(place.directory + "/cpu.cfs_period_us",
                         kSmallFileLimit, periodText)) {
        return kNoTimeLimit;
      }
      rest = periodText;
      if (!TakeNumber(rest, period)) return kNoTimeLimit;
    }
    if (quota <= 0 || period <= 0) return kNoTimeLimit;
    return static_cast<std::size_t>((quota + period - 1) / period);
  }
  return kNoTimeLimit;
}

void BlockBytesDelete::operator()(char* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kBlockAlignment});
}

BlockBytes NewBlockBytes(std::size_t size) {
  return BlockBytes(
      new (std::align_val_t{kBlockAlignment}, std::nothrow) char[size]());
}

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
}

void SetReadBlockSize(std::size_t size) {
  Table().readBlockSize = std::max<std::size_t>(size, 1);
}

void SetReadAheadWorkers(std::size_t workers) {
  Table().readAheadWorkers = workers;
}

ErrorCode OpenFile(int fileNumber, std::string_view name, FileMode mode) {
  if (name.empty()) return ErrorCode::kBadFileNumber;
  std::vector<std::string> directory;
  if (!IsAbsoluteName(name) && !WorkingDirectoryComponents(directory)) {
    return ErrorCode::kDeviceUnavailable;
  }
  BuiltName built;
  if (ErrorCode e = ApplyNameRules(name, directory, false, built);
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
  const HostPath host = ResolveHostPath(built);
  HostHandle handle = kNoHandle;
  if (ErrorCode e =
          OpenRegularFile(host.path, writing, host.missingDirectory, handle);
      e != ErrorCode::kNone) {
    return e;
  }
  entry->mode = mode;
  entry->fullName = std::move(built.fullName);
  entry->handle = handle;
  entry->cutPending = writing;
  Table().entries[fileNumber] = std::move(entry);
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
