#ifndef TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
#define TALMERO_SERVICES_FILES_FILES_INTERNAL_H_

// Shared internals of the file service: the name-rule builder and access to
// the table's entries. Nothing
// outside services/files includes this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/blocks/blocks.h"
#include "services/blocks/read_ahead.h"
#include "services/error_code.h"
#include "services/files/files.h"
#include "services/host/host.h"

namespace talmero {

/// The libraries a gzip member can be inflated with.
enum class Inflater : std::uint8_t { kZlib, kIgzip };

/// The inflaters this build has, the one files are read with first.
std::span<const Inflater> Inflaters();

/// The bytes a gzip file decompresses to, read from a handle's place on.
struct GzipSource;
struct GzipSourceDelete {
  void operator()(GzipSource* source) const;
};
using GzipSourcePointer = std::unique_ptr<GzipSource, GzipSourceDelete>;

/// Whether `bytes` begin a gzip member whose data is deflated (1F 8B 08).
bool BeginsGzipMember(std::span<const char> bytes);

/// A gzip source over `handle`, read from its place on with `inflater`,
/// `readSize` bytes at a time (at most 64 KiB). Raises kOutOfMemory;
/// `source` is unchanged then.
[[nodiscard]] ErrorCode StartGzipSource(HostHandle handle, Inflater inflater,
                                        std::size_t readSize,
                                        GzipSourcePointer& source);

/// The read of a ByteSource whose state is a GzipSource: every member in
/// turn, the bytes after the last ignored. A damaged or cut member gives
/// what was inflated of it, and then kDeviceIoError; kOutOfMemory when the
/// inflater cannot get its memory; the read codes of the handle. A failure
/// is raised again by every read after it.
[[nodiscard]] ErrorCode ReadGzipSource(void* state, char* bytes,
                                       std::size_t capacity,
                                       std::size_t& count);

/// The inflater of the files that ReadAsDecompressed readies from now on
/// (ResetFiles: the first of Inflaters()).
void SetInflater(Inflater inflater);

/// The inflater SetInflater set.
Inflater CurrentInflater();

/// How the host's bytes of a file open for reading become the bytes that
/// its lines are read from.
enum class TextDecoding : std::uint8_t {
  kNone,     // as stored
  kMarked,   // as its first bytes will tell: a mark of UTF-8 or UTF-16
  kUtf16Le,  // UTF-16, each character read as its code page 437 byte
  kUtf16Be,
};

/// A file's read-ahead workers are as many as the processors allow.
inline constexpr std::size_t kWorkersAsProcessorsAllow = ~std::size_t{0};

/// One open file, the value of the `OpenFileTable` under its file number.
struct FileEntry {
  FileMode mode = FileMode::kReading;
  std::string fullName;     // "C:\WORK\MAIL.LOG": after the name rules
  std::string hostPath;     // "/hub/mail.log": the path the host opened
  bool compressed = false;  // reading: the bytes a compressed stream gives
  HostHandle handle = kNoHandle;
  // Reading: where the blocks come from when they are not the handle's
  // bytes (the decompressed bytes of a compressed file), and its state.
  ByteSource source;
  GzipSourcePointer gzip;
  BlockBytes block;
  std::size_t blockSize = 0;      // capacity of `block`
  std::size_t blockCount = 0;     // reading: valid bytes in `block`
  std::size_t blockPosition = 0;  // reading: next byte; writing: bytes held
  // Reading: the bytes taken from the file so far, the place of the next
  // read.
  std::uint64_t readOffset = 0;
  // Reading, while marksKnown: the first 00h or 1Ah (a stop), CR and LF at
  // or after the position where each was last searched; blockCount when
  // there is none. No stop lies in [blockPosition, nextStop) while
  // blockPosition <= nextStop, and so for the CR and the LF. A refill clears
  // marksKnown; they are searched when a line is first read.
  std::size_t nextStop = 0;
  std::size_t nextCr = 0;
  std::size_t nextLf = 0;
  bool marksKnown = false;
  // Reading: the probes that the block's maps are made for, and the maps.
  LineProbes probes{};
  BlockMaps maps;
  // Reading: [plainStart, plainEnd) is a stretch of whole plain lines, holding
  // plainLines lines, while plainKnown is set; a refill clears it.
  std::size_t plainStart = 0;
  std::size_t plainEnd = 0;
  std::size_t plainLines = 0;
  bool plainKnown = false;
  // Reading: the job done on each block read ahead, and its journal for the
  // block now held, made for the stretch at journalAt (kNoJournal: none).
  Job job = nullptr;
  std::string journal;
  std::size_t journalAt = kNoJournal;
  // Reading: the workers that fetch the blocks after the first full one
  // (none: the file is read in place).
  // kWorkersAsProcessorsAllow: found from the processors when the file is
  // large enough to be read ahead (a run of small files never asks).
  std::size_t readAheadWorkers = kWorkersAsProcessorsAllow;
  ReadAheadPointer readAhead;
  bool readAheadLooked = false;  // whether to read ahead has been decided
  bool readAheadTried = false;   // and the workers were asked to
  // Reading: a read that failed after a CR had ended the line being read;
  // the line was delivered, and the next read gives the failure.
  ErrorCode deferredFailure = ErrorCode::kNone;
  // Reading: the decoding of the host's bytes, and the host's bytes read
  // but not yet decoded (an odd byte, half of a pair of surrogates).
  TextDecoding decoding = TextDecoding::kNone;
  std::string undecoded;
  bool atEnd = false;  // reading: the end or a 1Ah was met; never cleared
  // Writing: the bytes go to the new file `temporaryPath` (the handle) in
  // the directory of `targetPath`, which replaces that file at the close;
  // with no new file (a directory that may not be written) they are held in
  // `inPlaceBytes` and written over `targetHandle` at the close, the old
  // file kept open for it (kNoHandle otherwise); the lock of the directory
  // stays open as `lockHandle` (kNoHandle: it could not be opened).
  std::string targetPath;
  std::string temporaryPath;
  HostHandle targetHandle = kNoHandle;
  HostHandle lockHandle = kNoHandle;
  std::string lockDirectory;  // the directory part of `targetPath`
  std::string inPlaceBytes;
  bool writeFailed = false;  // writing: a flush failed; the old file stays
  std::string lineScratch;   // reading: a line that crosses a block
};

/// One component of a name after the name rules.
struct NameComponent {
  char separatorBefore = '\\';  // copied unchanged from the name
  std::string text;             // "MAIL.LOG": upper case, 8.3
  std::string spelling;  // "mail.log": as given (or as the host spells it)
  bool fromCurrentDirectory = false;  // a component of the working directory
};

/// A name after the name rules: the `fullName` and its components.
struct BuiltName {
  std::string fullName;  // "C:\WORK\MAIL.LOG"
  std::vector<NameComponent> components;
};

/// Applies the name rules to `name` on drive `drive` ('A' to 'Z', the drive
/// that `name` names or else the current one), on top of `currentDirectory`,
/// the components of that drive's current directory in the host's
/// spelling. When `countCurrentDirectory` is false the length limit counts
/// only the drive and what the rules build from `name`. Raises
/// kBadFileNumber (empty name) and kBadFileName; `result` is unchanged then.
[[nodiscard]] ErrorCode ApplyNameRules(
    std::string_view name, char drive,
    std::span<const std::string> currentDirectory, bool countCurrentDirectory,
    BuiltName& result);

/// Sets up `entry` for writing the file at the host path `hostPath` so that
/// it is replaced whole or not at all (ReplaceFileWhole's way, over a run):
/// follows links the user may trust, locks the directory, checks the old
/// file and creates the new one. Raises kPermissionDenied when another run
/// holds the directory, kPathFileAccessError for a link that is not
/// followed or an entry that is no regular file, kPathNotFound, and the
/// open codes; `entry` is unchanged and nothing is left open then.
[[nodiscard]] ErrorCode OpenReplacement(const std::string& hostPath,
                                        FileEntry& entry);

/// Whether a file open for writing holds the lock of `directory` already:
/// a second file there shares it.
bool DirectoryLockedByRun(const std::string& directory);

/// Takes the flushed bytes of `entry`, open for writing: writes them to the
/// new file, or holds them for the write in place. Raises the write codes
/// and kOutOfMemory; on a failure the entry's old file stays as it was.
[[nodiscard]] ErrorCode TakeReplacementBytes(FileEntry& entry,
                                             const char* bytes,
                                             std::size_t count);

/// Ends the replacement of `entry`: after a write that failed, or with
/// `abandon`, removes the new file and leaves the old one as it was;
/// otherwise syncs the new file (which took the old one's permission bits
/// when it was made), renames it over the old one and syncs the directory
/// (or writes the bytes
/// held in place in one go). Closes every handle of the entry. Raises the
/// sync, rename and write codes; the old file is whole then, or already
/// replaced by the whole new one.
[[nodiscard]] ErrorCode FinishReplacement(FileEntry& entry, bool abandon);

/// Keeps `path`, the new file of the report, for
/// RemovePendingFileFromSignal (set before the file is made), and forgets
/// it once it is renamed or removed.
void KeepPendingReport(const std::string& path);
void ForgetPendingReport();

/// Whether `name` begins with a separator after an optional drive, so that it
/// needs no current directory.
bool IsAbsoluteName(std::string_view name);

/// Whether `name` begins with a drive: its second character is a colon.
bool NamesDrive(std::string_view name);

/// The drive that `name` begins with, upper case ("d:x" -> 'D'); only for a
/// name that NamesDrive.
char NameDrive(std::string_view name);

/// Writes the component that the name rules make of the directory entry
/// `entryName` to `component` and returns true; returns false when the entry
/// cannot be named through the rules (a separator, a forbidden character, a
/// leading full stop).
bool NormalizeEntryName(std::string_view entryName, std::string& component);

/// Fills the block of `entry`, whose `decoding` is not kNone, with up to
/// `blockSize` decoded bytes and writes their count to `count`: 0 at the
/// end of the file. The read codes on a refusal; the entry is as it was
/// then.
[[nodiscard]] ErrorCode ReadDecodedBlock(FileEntry& entry, long& count);

/// Writes all of `bytes` to `handle`, in as many writes as the host takes.
/// Raises the write codes, and kDiskFull for a write that takes nothing;
/// what was written before a failure stays written.
[[nodiscard]] ErrorCode WriteHandleWhole(HostHandle handle,
                                         std::string_view bytes);

/// Read-ahead workers, no file begun, for `workers` threads (at least one)
/// and blocks of `blockSize` bytes: those the run kept when they are of
/// that count and size (the threads a run starts serve every file), or new
/// ones. nullptr when none can be started.
ReadAheadPointer TakeReadAheadWorkers(std::size_t workers,
                                      std::size_t blockSize);

/// Ends the file of `ahead` (none of its workers touches it after this) and
/// keeps the workers for the next TakeReadAheadWorkers, unless the run
/// keeps others already; `ahead` is empty after it.
void KeepReadAhead(ReadAheadPointer& ahead);

/// The entry under `fileNumber`, or nullptr when the number is out of range
/// or not in use.
FileEntry* FindEntry(int fileNumber);

/// A key of a directory's index and the entry it leads to.
struct ListingKey {
  std::string key;
  std::size_t entry = 0;
};

/// A directory's entries as the host listed them, with two sorted indexes:
/// by the name with a to z upper-cased, and by the component that the name
/// rules make of the name (or of its alias). Each key leads to the entry of
/// the byte-wise smallest spelling that has it.
struct DirectoryListing {
  Listing outcome = Listing::kListed;
  std::vector<std::string> spellings;  // the name, or the alias without one
  std::vector<ListingKey> byUpperName;
  std::vector<ListingKey> byRuleName;
};

/// The listing of the host directory `path`, made at most once between two
/// ResetFiles (a listing the host refused is made again when asked again;
/// `listing` stays valid until then). Raises kOutOfMemory when the host or the
/// program has no memory for it; nothing is kept then and `listing` is
/// unchanged.
[[nodiscard]] ErrorCode ListDirectoryOnce(const std::string& path,
                                          const DirectoryListing*& listing);

/// Which view of a directory a lookup by the name rules takes: the
/// directory as it is now (listed again, and that listing kept for the
/// run), or the run's listing of it, made once.
enum class ListingView : unsigned char { kNow, kRun };

/// OpenFile with the view of the directories on the way that `view` says:
/// OpenFile itself looks at them as they are now, a LOG name at the run's
/// listings. Raises what OpenFile raises; no entry is added then.
[[nodiscard]] ErrorCode OpenByNameRules(int fileNumber, std::string_view name,
                                        FileMode mode, ListingView view);

/// The entry of `index` under `key`, or nullptr.
const std::string* FindListed(const DirectoryListing& listing,
                              const std::vector<ListingKey>& index,
                              std::string_view key);

/// `text` with a to z upper-cased.
std::string UpperCased(std::string_view text);

/// The host path of the directory `components` on `drive`, as ListDirectory
/// takes it ("/" for the root of a host without drives, "D:\" for a root).
std::string DirectoryHostPath(char drive,
                              std::span<const std::string> components);

/// The drive and current directory that `name` starts from, as OpenFile
/// finds them. Raises kDeviceUnavailable; `location` is unchanged then.
[[nodiscard]] ErrorCode LocateName(std::string_view name,
                                   HostDirectory& location);

/// LocateName for a LOG name: the working directory is the one the host
/// reported when the run first asked (ResetFiles forgets it), so that a
/// run of many logs asks once. Raises kDeviceUnavailable; `location` is
/// unchanged then. May throw std::bad_alloc.
[[nodiscard]] ErrorCode LocateLogName(std::string_view name,
                                      HostDirectory& location);

/// Opens the host file `hostPath` for reading under `fileNumber`, with
/// `fullName` as its entry's name. Raises what OpenFile raises after the
/// name rules; no entry is added then.
[[nodiscard]] ErrorCode OpenHostFile(int fileNumber,
                                     const std::string& hostPath,
                                     std::string fullName);

/// Whether the host path `hostPath` is one of the run's own files that
/// patterns leave out.
bool ExcludedFromPatterns(std::string_view hostPath);

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
