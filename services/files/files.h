#ifndef TALMERO_SERVICES_FILES_FILES_H_
#define TALMERO_SERVICES_FILES_FILES_H_

// The table of open files, opening and closing under file numbers 1 to 255,
// line input, and the 512-byte block through which the report file is
// written. The host's files sit behind this header: nothing above it sees a
// descriptor or an errno.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/blocks/blocks.h"
#include "services/error_code.h"

namespace talmero {

enum class FileMode : std::uint8_t { kReading, kWriting };

inline constexpr int kMaxFileNumber = 255;
/// The longest `fullName`, counted from the drive letter. When OpenFile
/// resolves a relative name, the host's working directory is not counted.
inline constexpr std::size_t kMaxFullNameLength = 129;
/// The report file reaches its new file in blocks of exactly this size.
inline constexpr std::size_t kWriteBlockSize = 512;
/// Files open for reading are fetched in blocks of this size by default.
/// Each block costs a read, a hand-over between threads and the job at its
/// edges; blocks of 128 KiB take less processor time than blocks of 64 KiB
/// when they are read ahead, and hold a block and its maps in a cache of
/// 256 KiB.
inline constexpr std::size_t kDefaultReadBlockSize = std::size_t{128} * 1024;

/// Closes every host handle without flushing and empties the table; sets the
/// read block size of new entries back to kDefaultReadBlockSize, forgets
/// the directories listed and the files left out of patterns.
void ResetFiles();

/// Applies the name rules to `name` with `currentDirectory` ("\WORK", or "\"
/// for the root) as the current directory of drive C: and writes the result
/// ("C:\WORK\MAIL.LOG") to `fullName`. Raises kBadFileNumber for an empty
/// name, kBadFileName for a name that breaks the rules, kDeviceUnavailable for
/// a drive other than C:; `fullName` is unchanged then.
[[nodiscard]] ErrorCode BuildFullName(std::string_view name,
                                      std::string_view currentDirectory,
                                      std::string& fullName);

/// Opens `name` under `fileNumber` for reading or for writing. Drive C: is
/// the only drive: its root is the host's root and its current directory the
/// process's working directory. Each component is found regardless of case
/// (an entry `verylongname` answers to VERYLONG.NAM; of several matches the
/// byte-wise smallest name wins). Only regular files are opened, and opening
/// never blocks; each directory on the way is looked at as it is now. A
/// device's name is no file (kPathFileAccessError). A file opened for
/// writing is replaced whole at its close or not at all: its bytes go to a
/// new file beside it, which is renamed over it then (a missing one takes
/// the name as given, "TALMERO.txt"); a symbolic link is followed only when
/// it is the user's own or root's and leads to a regular file, and another
/// run writing in the same directory is refused (kPermissionDenied). Raises
/// kBadFileNumber (empty name, number outside 1..255), kBadFileName,
/// kDeviceUnavailable, kFileAlreadyOpen (number in use; writing a
/// `fullName` already open), kFileNotFound, kPathNotFound,
/// kPathFileAccessError, kPermissionDenied, kTooManyFiles, kDeviceIoError
/// and kOutOfMemory; no entry is added then.
[[nodiscard]] ErrorCode OpenFile(int fileNumber, std::string_view name,
                                 FileMode mode);

/// Reads `fileNumber`, open for reading and not read yet, as the bytes it
/// decompresses to when it begins with 1F 8B 08 (a gzip file): every member
/// in turn, the bytes after a member that begin no further member ignored;
/// a member that is damaged or cut short gives what was decompressed of it,
/// and then fails the read with kDeviceIoError. Any other file is read as
/// it stands. Raises kBadFileNumber, kBadFileMode, kIllegalFunctionCall
/// once the file has been read from, the read codes of its first bytes and
/// kOutOfMemory; the file is read as it stands then. A read of a
/// compressed file whose decompressor cannot get its memory throws
/// std::bad_alloc, as any allocation of the run that fails does.
[[nodiscard]] ErrorCode ReadAsDecompressed(int fileNumber);

/// What an open file is and how much of it has been read.
struct OpenFileFacts {
  std::string hostPath;     // the path the host opened, as the host spells it
  bool compressed = false;  // read as the bytes its compressed stream gives
  std::uint64_t bytesRead = 0;  // bytes taken from it so far (decompressed)
};

/// The facts of `fileNumber`. Raises kBadFileNumber when the number is not
/// in use; `facts` is unchanged then.
[[nodiscard]] ErrorCode DescribeFile(int fileNumber, OpenFileFacts& facts);

/// One file that a LOG name stands for: the name the run's messages give it
/// ("LOGS\HUB.LOG.1"), and the host path it was found at (empty: it is
/// opened by its name).
struct LogFile {
  std::string name;
  std::string hostPath;
  bool gone = false;  // listed, but missing when it was looked at
};

/// The files that the LOG name `logName` stands for, in the order they are
/// scanned. A name without `*` or `?` in its last component stands for
/// itself. A pattern stands for every regular file of its directory whose
/// name, with a to z upper-cased, matches its last component (`*` any run of
/// bytes, `?` one byte, a leading full stop only by a full stop), save the
/// run's own files (ExcludeFromPatterns): oldest modification first, then
/// in byte order of the names; each is named by the pattern's directory
/// part and its upper-cased name. Raises kFileNotFound when a pattern
/// matches no file, kOutOfMemory, and what the host raises when an entry
/// cannot be looked at (kPathFileAccessError, kDeviceIoError); `files` is
/// unchanged then.
[[nodiscard]] ErrorCode FindLogFiles(std::string_view logName,
                                     std::vector<LogFile>& files);

/// Opens `file` for reading under `fileNumber`. A file without a host path
/// is first looked up by its name as the host names files (each component
/// the entry whose name, with a to z upper-cased, equals it, the byte-wise
/// smallest of several; "." stays, ".." climbs; no length limit); when that
/// ends at a regular file, that file is opened, and otherwise the name as
/// OpenFile opens it. Raises kFileNotFound for a file that is `gone`, and
/// what OpenFile raises; no entry is added then.
[[nodiscard]] ErrorCode OpenLogFile(int fileNumber, const LogFile& file);

/// Leaves the file that `name` opens (relative to the working directory as
/// it is now) out of every pattern from now until ResetFiles: the run's
/// own files. Raises kOutOfMemory.
[[nodiscard]] ErrorCode ExcludeFromPatterns(std::string_view name);

/// Flushes (when writing) and closes `fileNumber`; a number not in use is no
/// failure. A file open for writing replaces the old one now, unless one
/// of its writes failed: then the old one stays as it was. Raises the write
/// codes (kDiskFull, kPermissionDenied, kPathFileAccessError,
/// kDeviceIoError), the sync and rename codes and the close codes; the
/// entry is removed all the same, and on a failure the old file stays.
[[nodiscard]] ErrorCode CloseFile(int fileNumber);

/// Closes every open file, as CloseFile does, and returns the first failure.
[[nodiscard]] ErrorCode CloseAllFiles();

/// Whether no further byte can be read from `fileNumber`. Raises
/// kBadFileNumber, kBadFileMode for a file open for writing, and the read
/// codes; `atEnd` is unchanged then.
[[nodiscard]] ErrorCode AtEndOfFile(int fileNumber, bool& atEnd);

/// What ReadLine and ReadLineView raise for a line of the line limit's
/// length or more, which they consume whole.
inline constexpr ErrorCode kLineTooLong = ErrorCode::kIllegalFunctionCall;

/// Reads the next line of `fileNumber`, without the CR (and the LF after it)
/// or the LF that ends it; 00h is dropped, 1Ah ends the file.
/// Raises kBadFileNumber, kBadFileMode for a file open for writing,
/// kPastEndOfFile, kLineTooLong for a line of 32,767 characters or
/// more (consumed whole) and the read codes (kDeviceIoError,
/// kPermissionDenied, kPathFileAccessError; the bytes of the line read so
/// far are lost, the file stays open); `line` is unchanged then.
[[nodiscard]] ErrorCode ReadLine(int fileNumber, std::string& line);

/// ReadLine without the copy: `line` views the entry's block or scratch and
/// stays valid until the next operation on `fileNumber`.
[[nodiscard]] ErrorCode ReadLineView(int fileNumber, std::string_view& line);

/// The longest stretch of whole plain lines at the position of `fileNumber`, a
/// view into its block: lines that lie wholly in the block, each ended by a
/// line end that is not the block's last byte (a CR, with the LF after it
/// when there is one, or an LF), holding no 00h or 1Ah and shorter than the
/// line limit. Every CR in `lines`, and every LF not directly after a CR,
/// ends exactly one line, which ReadLine would deliver as the bytes before
/// that line end. Empty when the next line is not plain or the block is
/// spent; reads nothing from the host. Raises kBadFileNumber and
/// kBadFileMode; `lines` is unchanged then. The view stays valid until the
/// next operation on `fileNumber`.
[[nodiscard]] ErrorCode PeekPlainLines(int fileNumber, std::string_view& lines);

/// Reads `fileNumber`, open for reading and not yet read, as a text whose
/// first bytes may tell its encoding: after EF BB BF (the mark of UTF-8)
/// its bytes follow as they stand; after FF FE or FE FF it is UTF-16,
/// little- or big-endian, and each character is read as its code page 437
/// byte ("\xFF\xFEL\0" reads as "L"), or as "|" where the code page has
/// none, which no name takes. Without a mark it is read as its bytes.
/// Raises kBadFileNumber and kBadFileMode.
[[nodiscard]] ErrorCode ReadAsMarkedText(int fileNumber);

/// The probes whose places the stretches of plain lines of `fileNumber`, open
/// for reading, are given with; no probes (four empty ones) when never set. Set
/// them before the first read: the blocks read ahead are searched for the
/// probes set when reading began, and any other block again when a stretch is
/// asked for. Raises kBadFileNumber and kBadFileMode.
[[nodiscard]] ErrorCode SetLineProbes(int fileNumber, const LineProbes& probes);

/// PeekPlainLines with the stretch's line ends and the places where one of the
/// probes begins. At least 64 bytes can be read after the end of
/// `plain.lines` (whatever they hold). Raises what PeekPlainLines raises;
/// `plain` is unchanged then. The maps stay valid as the view does. A block
/// holds fewer than 2^32 bytes.
[[nodiscard]] ErrorCode PeekStretch(int fileNumber, Stretch& plain);

/// The job that the read-ahead workers of `fileNumber`, open for reading,
/// do on the blocks they read; none (nullptr) when never set. Set it with the
/// probes, before the first read: blocks read before get no journal. Raises
/// kBadFileNumber and kBadFileMode.
[[nodiscard]] ErrorCode SetBlockJob(int fileNumber, Job job);

/// Consumes the first `count` bytes of the stretch that PeekPlainLines gives,
/// as ReadLine would consume those lines; `count` ends on a line end of that
/// stretch (after its LF, when there is one). Raises kBadFileNumber and
/// kBadFileMode, kIllegalFunctionCall when `count` lies past the stretch;
/// nothing is consumed then.
[[nodiscard]] ErrorCode SkipPlainLines(int fileNumber, std::size_t count);

/// Appends `bytes` to the block of `fileNumber`, open for writing; a full
/// block is flushed when a further byte comes. Raises kBadFileNumber when the
/// number is not in use, kBadFileMode for a file open for reading; kDiskFull
/// (the file is closed and its entry removed), kPermissionDenied,
/// kPathFileAccessError or kDeviceIoError (it stays open) when a flush fails,
/// and the bytes after the failure are not taken. The bytes of a failed block
/// are not written again, and after a failed flush the old file is kept.
[[nodiscard]] ErrorCode WriteFileBytes(int fileNumber, std::string_view bytes);

/// Makes `bytes` the whole content of the file at the host path `path` (a
/// path as this host spells it, as the user gave it): they go to a new file
/// in the same directory, created only where no entry of its name exists
/// (never through a link) under a name the run picks, reach the disk, and
/// the new file is renamed over `path` only then. On any failure `path` is
/// as it was and the new file is gone. Raises the host's create, write,
/// sync and rename codes.
[[nodiscard]] ErrorCode ReplaceFileWhole(const std::string& path,
                                         std::string_view bytes);

/// Whether a directory entry's `name` is one that ReplaceFileWhole picks for
/// its new files (".talmero-<process>-<n>.tmp"), or the report's new file
/// (".talmero-report-<16 hex digits>.tmp"): a name lookup that expands a
/// pattern leaves such entries out.
bool IsRunTemporaryName(std::string_view name);

/// Registers the host path of a file the run itself writes (an export's
/// target), before the scan: a name lookup that expands a pattern asks
/// IsRunFile and leaves it out.
void RegisterRunFile(std::string_view hostPath);

/// Registers every file of the directory at `hostPath` as the run's own
/// (the history's folder, whose file the run names only after the scan);
/// the files of the directories below it are not.
void RegisterRunDirectory(std::string_view hostPath);

/// Whether `hostPath` was registered with RegisterRunFile, or lies directly
/// in a directory registered with RegisterRunDirectory.
bool IsRunFile(std::string_view hostPath);

/// Forgets the registered files (between runs in a test).
void ForgetRunFiles();

/// Removes the new file of a ReplaceFileWhole under way, if any: for the
/// handler of a termination signal, which it is safe in.
void RemovePendingFileFromSignal();

/// Writes all of `bytes` to standard output. Raises the write codes.
[[nodiscard]] ErrorCode WriteStandardOutputWhole(std::string_view bytes);

/// Reads the whole regular file at the host path `path` (as the host spells
/// it, as the user gave it) into `bytes`, when it holds at most `limit`
/// bytes. A larger file is refused by its size before any of it is read, and
/// one that grows past `limit` while it is read is refused too. Raises
/// kFileNotFound, kPathNotFound, kPathFileAccessError (a directory, a
/// device, an access the host refuses), kOverflow (larger than `limit`) and
/// the read codes; `bytes` is unchanged then.
[[nodiscard]] ErrorCode ReadFileWhole(const std::string& path,
                                      std::size_t limit, std::string& bytes);

/// The names of the entries of the directory at the host path `path`, "."
/// and ".." left out, in byte order. Raises kPathNotFound when it (or a
/// directory on the way) does not exist, kPathFileAccessError when it cannot
/// be listed (or only in part), kOutOfMemory; `names` is unchanged then.
[[nodiscard]] ErrorCode ListDirectoryNames(const std::string& path,
                                           std::vector<std::string>& names);

/// Creates the directory at the host path `path` unless one is there; its
/// parent must exist. Raises kPathNotFound when the parent is missing,
/// kPathFileAccessError when the name is taken by something else or the
/// host refuses, and the host's codes; nothing is created then.
[[nodiscard]] ErrorCode EnsureDirectory(const std::string& path);

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_H_
