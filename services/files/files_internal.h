#ifndef TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
#define TALMERO_SERVICES_FILES_FILES_INTERNAL_H_

// Shared internals of the file service: the name-rule builder and access to
// the table's entries. Nothing
// outside services/files includes this header.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_code.h"
#include "services/files/files.h"

namespace talmero {

/// The longest line ReadLine delivers is one byte shorter than this.
inline constexpr std::size_t kMaxLineLength = 32767;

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

/// Applies the name rules to `name` on top of `currentDirectory`, the
/// components of drive C:'s current directory in the host's spelling. When
/// `countCurrentDirectory` is false the length limit counts only the drive
/// and what the rules build from `name`. Raises kBadFileNumber (empty name),
/// kBadFileName and kDeviceUnavailable; `result` is unchanged then.
[[nodiscard]] ErrorCode ApplyNameRules(
    std::string_view name, std::span<const std::string> currentDirectory,
    bool countCurrentDirectory, BuiltName& result);

/// Whether `name` begins with a separator after an optional drive, so that it
/// needs no current directory.
bool IsAbsoluteName(std::string_view name);

/// Writes the component that the name rules make of the directory entry
/// `entryName` to `component` and returns true; returns false when the entry
/// cannot be named through the rules (a separator, a forbidden character, a
/// leading full stop).
bool NormalizeEntryName(std::string_view entryName, std::string& component);

/// No limit on the time the process may take.
inline constexpr std::size_t kNoTimeLimit = ~std::size_t{0};

/// The processors' worth of time that the control group of the process may
/// take, rounded up ("200000 100000" in cpu.max: two): `groups` is the text
/// of /proc/self/cgroup, `root` where the groups are mounted
/// (/sys/fs/cgroup). kNoTimeLimit when no limit is set or none can be read.
std::size_t ProcessorsOfTimeShare(std::string_view groups,
                                  const std::string& root);

/// The entry under `fileNumber`, or nullptr when the number is out of range
/// or not in use.
FileEntry* FindEntry(int fileNumber);

/// The end of the run of plain lines at `position` of a block of `count`
/// bytes with `maps` (after its last line's end: its CR and the LF after it,
/// or its LF), and the run's lines; {position, 0} when there is none. See
/// PeekPlainLines.
struct PlainSpan {
  std::size_t end = 0;
  std::size_t lines = 0;
};
PlainSpan FindPlainSpan(const char* block, std::size_t count,
                        const BlockMaps& maps, std::size_t position);

/// Fills `run` for the run [start, span.end) of the block, without notes.
void DescribePlainRun(const char* block, std::size_t count,
                      const BlockMaps& maps, std::size_t start,
                      const PlainSpan& span, PlainRun& run);

/// `size` zeroed bytes of a block; nullptr when there is no memory for
/// them.
BlockBytes NewBlockBytes(std::size_t size);

/// Starts `workers` threads that read the blocks after the ones read so far
/// from `handle`, one after the other, `blockSize` bytes at a time and a few
/// blocks ahead, each making the maps of the blocks it read for `probes` and
/// doing `work` (unless nullptr) on the run at the block's start.
/// They end at the end of the file or at a refused read. nullptr when no
/// thread can be started.
ReadAheadPointer StartReadAhead(HostHandle handle, std::size_t blockSize,
                                const LineProbes& probes, RunWork work,
                                std::size_t workers);

/// The next read, in order: the bytes it gave (0 at the end), or -1 with
/// the refusal's code in `error`. When it returned bytes, they, their maps and
/// their notes are swapped into `block`, `maps` and `notes`, and `notesAt` is
/// set to the start of the run the notes stand for (kNoNotes when there are
/// none, or when they were made by other work than `work`); otherwise all
/// are left alone, and the workers have ended.
long TakeReadAhead(ReadAhead& ahead, RunWork work, BlockBytes& block,
                   BlockMaps& maps, std::string& notes, std::size_t& notesAt,
                   ErrorCode& error);

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
