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
#include <unordered_map>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_testing.h"
#include "services/host/host.h"

namespace talmero {
namespace {

struct OpenFileTable {
  std::array<std::unique_ptr<FileEntry>, kMaxFileNumber + 1> entries;
  std::size_t readBlockSize = kDefaultReadBlockSize;
  std::size_t readAheadWorkers = 0;  // 0: as the processors allow
  // Every directory listed since the last reset, by its host path: a run
  // lists each directory once however many names it looks up there.
  std::unordered_map<std::string, std::unique_ptr<DirectoryListing>> listings;
  // The last listing the host refused, kept until the next one.
  std::unique_ptr<DirectoryListing> refused;
  // The host paths of the run's own files, which patterns leave out.
  std::vector<std::string> excluded;
  Inflater inflater = Inflaters().front();
  // The working directory as the host reported it to the run's first
  // LocateLogName.
  HostDirectory runWorkingDirectory;
  bool runWorkingDirectoryKnown = false;
  // What the last file closed after reading read with, kept for the next
  // one: its block and the block's maps (a run of many logs would make
  // and clear them anew for each), and the read-ahead workers, whose
  // threads and blocks serve one file after the other.
  BlockBytes spareBlock;
  std::size_t spareBlockSize = 0;
  BlockMaps spareMaps;
  ReadAheadPointer spareReadAhead;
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
  bool missingFile = false;  // the last component names no entry
  bool noMemory = false;
};

// The drive that `name` is on and, unless it begins at that drive's root,
// the drive's current directory: a name without a drive is on the current
// drive. A drive that does not exist or cannot report its current
// directory is kDeviceUnavailable.
ErrorCode LocateNameOnDrive(std::string_view name, HostDirectory& location) {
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

enum class Lookup : unsigned char {
  kFound,
  kNotFound,
  kMissing,
  kUnlisted,
  kNoMemory
};

// Gathers a listing's entries; an allocation that fails stops the gathering
// (the host's listing runs on, and its entries are dropped).
struct ListingBuild {
  DirectoryListing listing;
  std::string normalized;
  bool noMemory = false;
};

void AddListingEntry(ListingBuild& build, const DirectoryEntry& entry) {
  DirectoryListing& listing = build.listing;
  // The host takes the alias too, where the name cannot be spelled.
  const std::string_view spelling =
      entry.name.empty() ? entry.alias : entry.name;
  const std::size_t index = listing.spellings.size();
  listing.spellings.emplace_back(spelling);
  if (!entry.name.empty()) {
    listing.byUpperName.push_back({UpperCased(entry.name), index});
    if (NormalizeEntryName(entry.name, build.normalized)) {
      listing.byRuleName.push_back({build.normalized, index});
    }
  }
  // "SEPTEM~1.LOG" names the entry september.log where the volume keeps
  // that alias for it.
  if (!entry.alias.empty()) {
    listing.byRuleName.push_back({UpperCased(entry.alias), index});
  }
}

void VisitEntry(const DirectoryEntry& entry, void* context) {
  ListingBuild& build = *static_cast<ListingBuild*>(context);
  if (build.noMemory) return;
  try {
    AddListingEntry(build, entry);
  } catch (const std::bad_alloc&) {
    build.noMemory = true;
  }
}

// Sorts an index by key, then by spelling, and keeps each key's first.
void SortIndex(const std::vector<std::string>& spellings,
               std::vector<ListingKey>& index) {
  std::sort(index.begin(), index.end(),
            [&](const ListingKey& a, const ListingKey& b) {
              if (const int order = a.key.compare(b.key); order != 0) {
                return order < 0;
              }
              return spellings[a.entry] < spellings[b.entry];
            });
  index.erase(std::unique(index.begin(), index.end(),
                          [](const ListingKey& a, const ListingKey& b) {
                            return a.key == b.key;
                          }),
              index.end());
}

ErrorCode ListNow(const std::string& path,
                  std::unique_ptr<DirectoryListing>& listing) {
  ListingBuild build;
  build.listing.outcome = ListDirectory(path.c_str(), VisitEntry, &build);
  if (build.noMemory || build.listing.outcome == Listing::kNoMemory) {
    return ErrorCode::kOutOfMemory;
  }
  SortIndex(build.listing.spellings, build.listing.byUpperName);
  SortIndex(build.listing.spellings, build.listing.byRuleName);
  listing = std::make_unique<DirectoryListing>(std::move(build.listing));
  return ErrorCode::kNone;
}

// The directory `path` as it is now: listed again, and kept as the run's
// listing of it from then on.
ErrorCode ListDirectoryAnew(const std::string& path,
                            const DirectoryListing*& listing) {
  Table().listings.erase(path);
  return ListDirectoryOnce(path, listing);
}

// Finds the entry of `directory` whose name gives `component` under the name
// rules, or whose short alias is `component`; when several do, the
// byte-wise smallest name wins.
Lookup FindDirectoryEntry(const std::string& directory, std::size_t rootSize,
                          const std::string& component, ListingView view,
                          std::string& name) {
  // A drive's root is listed through its separator.
  const std::string path = directory.size() == rootSize
                               ? directory.substr(0, rootSize) + kHostSeparator
                               : directory;
  const DirectoryListing* listing = nullptr;
  const ErrorCode listed = view == ListingView::kNow
                               ? ListDirectoryAnew(path, listing)
                               : ListDirectoryOnce(path, listing);
  if (listed != ErrorCode::kNone) return Lookup::kNoMemory;
  switch (listing->outcome) {
    case Listing::kListed:
      break;
    case Listing::kMissing:
      return Lookup::kMissing;
    case Listing::kUnlisted:
    case Listing::kNoMemory:
      return Lookup::kUnlisted;
  }
  const std::string* found =
      FindListed(*listing, listing->byRuleName, component);
  if (found == nullptr) return Lookup::kNotFound;
  name = *found;
  return Lookup::kFound;
}

// Maps the components onto the host: the drive's root, the current
// directory as the host spells it, every other component through a
// case-insensitive lookup, or as the program spelled it when nothing
// matches (a file to be created).
HostPath ResolveHostPath(char drive, const BuiltName& built, ListingView view) {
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
      switch (
          FindDirectoryEntry(host.path, rootSize, component.text, view, name)) {
        case Lookup::kFound:
          break;
        case Lookup::kNotFound:
          if (i + 1 < count)
            host.missingDirectory = true;
          else
            host.missingFile = true;
          lookUp = false;
          break;
        case Lookup::kNoMemory:
          host.noMemory = true;
          return host;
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

// Keeps the block, the maps and the read-ahead workers of `entry`, open
// for reading, for the next file that is opened; the workers have left
// the entry's handle when it returns.
void KeepReadingRoom(FileEntry& entry) {
  OpenFileTable& table = Table();
  if (entry.readAhead) KeepReadAhead(entry.readAhead);
  if (entry.block && !table.spareBlock) {
    table.spareBlock = std::move(entry.block);
    table.spareBlockSize = entry.blockSize;
    table.spareMaps = std::move(entry.maps);
    table.spareMaps.made = false;
  }
}

// Closes the handle and frees the number, whatever the close answers; a
// file open for writing keeps its old bytes.
void RemoveEntry(int fileNumber) {
  std::unique_ptr<FileEntry>& slot = Table().entries[fileNumber];
  if (slot->mode == FileMode::kWriting) {
    (void)FinishReplacement(*slot, /*abandon=*/true);
  } else {
    KeepReadingRoom(*slot);
    CloseHandleQuietly(slot->handle);
  }
  slot.reset();
}

// Passes the block on in one write to the new file. After a short write or
// a full disk the file is closed, its old bytes kept and its number freed;
// either way the block's bytes are never written again, and once a block
// failed the old file is what stays.
ErrorCode FlushBlock(int fileNumber, FileEntry& entry) {
  const std::size_t count = entry.blockPosition;
  entry.blockPosition = 0;
  if (count == 0) return ErrorCode::kNone;
  if (const ErrorCode e = TakeReplacementBytes(entry, entry.block.get(), count);
      e != ErrorCode::kNone) {
    if (e == ErrorCode::kDiskFull) RemoveEntry(fileNumber);
    return e;
  }
  return ErrorCode::kNone;
}

// Makes the entry and opens the host file behind it.
ErrorCode OpenResolved(int fileNumber, const std::string& hostPath,
                       std::string fullName, FileMode mode,
                       bool missingDirectory) {
  const bool writing = mode == FileMode::kWriting;
  std::unique_ptr<FileEntry> entry(new (std::nothrow) FileEntry);
  if (!entry) return ErrorCode::kOutOfMemory;
  entry->blockSize = writing ? kWriteBlockSize : Table().readBlockSize;
  if (Table().readAheadWorkers != 0) {
    entry->readAheadWorkers = Table().readAheadWorkers;
  }
  OpenFileTable& table = Table();
  if (!writing && table.spareBlock &&
      table.spareBlockSize == entry->blockSize) {
    entry->block = std::move(table.spareBlock);
    entry->maps = std::move(table.spareMaps);
  } else {
    entry->block = NewBlockBytes(entry->blockSize + kBlockSlack);
  }
  if (!entry->block) return ErrorCode::kOutOfMemory;
  // Everything that may ask for memory comes before the host's files: a
  // new file must never be left behind by a failed allocation.
  entry->mode = mode;
  entry->fullName = std::move(fullName);
  entry->hostPath = hostPath;
  if (writing) {
    if (ErrorCode e = OpenReplacement(hostPath, *entry);
        e != ErrorCode::kNone) {
      return e;
    }
  } else {
    HostHandle handle = kNoHandle;
    if (ErrorCode e =
            OpenRegularFile(hostPath, false, missingDirectory, handle);
        e != ErrorCode::kNone) {
      KeepReadingRoom(*entry);  // for the next log of the run
      return e;
    }
    entry->handle = handle;
  }
  Table().entries[fileNumber] = std::move(entry);
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode LocateName(std::string_view name, HostDirectory& location) {
  return LocateNameOnDrive(name, location);
}

ErrorCode LocateLogName(std::string_view name, HostDirectory& location) {
  OpenFileTable& table = Table();
  // "LOGS\HUB.LOG" and "HUB.LOG" start from the working directory; a
  // name with a drive or a root is located as any other.
  if (NamesDrive(name) || IsAbsoluteName(name)) {
    return LocateNameOnDrive(name, location);
  }
  if (!table.runWorkingDirectoryKnown) {
    HostDirectory found;
    if (!WorkingDirectory(found)) return ErrorCode::kDeviceUnavailable;
    table.runWorkingDirectory = std::move(found);
    table.runWorkingDirectoryKnown = true;
  }
  location = table.runWorkingDirectory;
  return ErrorCode::kNone;
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string DirectoryHostPath(char drive,
                              std::span<const std::string> components) {
  std::string path = DriveRootPath(drive);
  for (const std::string& component : components) {
    path += kHostSeparator;
    path += component;
  }
  if (components.empty()) path += kHostSeparator;
  return path;
}

ErrorCode ListDirectoryOnce(const std::string& path,
                            const DirectoryListing*& listing) {
  auto& listings = Table().listings;
  if (auto found = listings.find(path); found != listings.end()) {
    listing = found->second.get();
    return ErrorCode::kNone;
  }
  try {
    std::unique_ptr<DirectoryListing> made;
    if (ErrorCode e = ListNow(path, made); e != ErrorCode::kNone) return e;
    // A listing the host refused may be granted later: only what was
    // listed, or found missing, is kept.
    if (made->outcome == Listing::kUnlisted) {
      Table().refused = std::move(made);
      listing = Table().refused.get();
      return ErrorCode::kNone;
    }
    listing = made.get();
    listings.emplace(path, std::move(made));
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfMemory;
  }
  return ErrorCode::kNone;
}

const std::string* FindListed(const DirectoryListing& listing,
                              const std::vector<ListingKey>& index,
                              std::string_view key) {
  const auto found = std::lower_bound(
      index.begin(), index.end(), key,
      [](const ListingKey& a, std::string_view b) { return a.key < b; });
  if (found == index.end() || found->key != key) return nullptr;
  return &listing.spellings[found->entry];
}

bool ExcludedFromPatterns(std::string_view hostPath) {
  if (IsRunFile(hostPath)) return true;
  for (const std::string& excluded : Table().excluded) {
    if (excluded == hostPath) return true;
  }
  return false;
}

ErrorCode ExcludeFromPatterns(std::string_view name) {
  HostDirectory location;
  BuiltName built;
  if (LocateName(name, location) != ErrorCode::kNone ||
      ApplyNameRules(name, location.drive, location.components, false, built) !=
          ErrorCode::kNone) {
    return ErrorCode::kNone;  // no file can have it
  }
  const HostPath host =
      ResolveHostPath(location.drive, built, ListingView::kRun);
  if (host.noMemory) return ErrorCode::kOutOfMemory;
  try {
    Table().excluded.push_back(host.path);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfMemory;
  }
  return ErrorCode::kNone;
}

bool DirectoryLockedByRun(const std::string& directory) {
  for (const auto& entry : Table().entries) {
    if (entry && entry->lockHandle != kNoHandle &&
        entry->lockDirectory == directory) {
      return true;
    }
  }
  return false;
}

ReadAheadPointer TakeReadAheadWorkers(std::size_t workers,
                                      std::size_t blockSize) {
  ReadAheadPointer& spare = Table().spareReadAhead;
  if (spare && ReadAheadWorkers(*spare) == workers &&
      ReadAheadBlockSize(*spare) == blockSize) {
    return std::move(spare);
  }
  // Workers of another size or count are not what this file needs: they
  // end, and the ones started now are kept after it.
  spare.reset();
  return StartReadAhead(workers, blockSize);
}

void KeepReadAhead(ReadAheadPointer& ahead) {
  EndReadAhead(*ahead);
  ReadAheadPointer& spare = Table().spareReadAhead;
  if (!spare) spare = std::move(ahead);
  ahead.reset();
}

FileEntry* FindEntry(int fileNumber) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) return nullptr;
  return Table().entries[fileNumber].get();
}

void ResetFiles() {
  OpenFileTable& table = Table();
  for (std::unique_ptr<FileEntry>& entry : table.entries) {
    if (entry && entry->mode == FileMode::kWriting) {
      (void)FinishReplacement(*entry, /*abandon=*/true);
    } else if (entry) {
      entry->readAhead.reset();  // the worker reads from the handle
      DropHandle(entry->handle);
    }
    entry.reset();
  }
  table.spareReadAhead.reset();
  table.spareBlock.reset();
  table.spareBlockSize = 0;
  table.spareMaps = BlockMaps{};
  table.readBlockSize = kDefaultReadBlockSize;
  table.readAheadWorkers = 0;
  table.listings.clear();
  table.refused.reset();
  table.excluded.clear();
  table.inflater = Inflaters().front();
  table.runWorkingDirectory = HostDirectory{};
  table.runWorkingDirectoryKnown = false;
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
  return OpenByNameRules(fileNumber, name, mode, ListingView::kNow);
}

ErrorCode OpenByNameRules(int fileNumber, std::string_view name, FileMode mode,
                          ListingView view) {
  if (name.empty()) return ErrorCode::kBadFileNumber;
  HostDirectory location;
  if (ErrorCode e = LocateNameOnDrive(name, location); e != ErrorCode::kNone) {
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
  const HostPath host = ResolveHostPath(location.drive, built, view);
  if (host.noMemory) return ErrorCode::kOutOfMemory;
  // A device is in no directory, and opening it may wait or answer: its
  // name is refused before anything is asked of the host.
  if (NamesDevice(host.path)) return ErrorCode::kPathFileAccessError;
  // A name whose entry is missing is not handed to the host for reading:
  // a host that trims or completes names might open another file.
  if (!writing && (host.missingFile || host.missingDirectory)) {
    return host.missingDirectory ? ErrorCode::kPathNotFound
                                 : ErrorCode::kFileNotFound;
  }
  if (ErrorCode e =
          OpenResolved(fileNumber, host.path, std::move(built.fullName), mode,
                       host.missingDirectory);
      e != ErrorCode::kNone) {
    return e;
  }
  // A file just made is in no listing yet: its directory is listed anew.
  if (host.missingFile) Table().listings.clear();
  return ErrorCode::kNone;
}

ErrorCode OpenHostFile(int fileNumber, const std::string& hostPath,
                       std::string fullName) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) {
    return ErrorCode::kBadFileNumber;
  }
  if (FindEntry(fileNumber) != nullptr) return ErrorCode::kFileAlreadyOpen;
  return OpenResolved(fileNumber, hostPath, std::move(fullName),
                      FileMode::kReading, false);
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
    // The new file replaces the old one now, unless a block failed.
    if (const ErrorCode e = FinishReplacement(*entry, false);
        result == ErrorCode::kNone) {
      result = e;
    }
    Table().entries[fileNumber].reset();
    return result;
  }
  KeepReadingRoom(*entry);  // the workers read from the handle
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
