#ifndef TALMERO_SERVICES_HOST_HOST_H_
#define TALMERO_SERVICES_HOST_HOST_H_

// The operating system as the program uses it: files, directories, the
// working directory, standard output and the terminal, signals, threads and
// the processors the process may run on. Every call goes through the
// run-wide seam of host_seam.h, so that a test can fail any one of them;
// callers see handles, small records and ErrorCodes, never an errno.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_code.h"

namespace talmero {

/// An open file of the host (a descriptor, or what stands for a handle);
/// kNoHandle when none.
using HostHandle = std::intptr_t;
inline constexpr HostHandle kNoHandle = -1;
/// The process's standard output.
inline constexpr HostHandle kStandardOutput = 1;

/// What the host was asked to do when it failed.
enum class HostOperation : unsigned char {
  kOpenForReading,
  kOpenForWriting,
  kRead,
  kWrite,
  kTruncate,
  kClose,
};

/// Opens the regular file at the host path `path` for reading or writing
/// without ever blocking on a FIFO or a device, and hands back a blocking
/// handle. A missing file opened for writing is created, unless
/// `missingDirectory` says that a directory on the way to it was not found
/// (which also makes a missing entry kPathNotFound). Anything but a regular
/// file is kPathFileAccessError; `handle` is unchanged on a failure.
[[nodiscard]] ErrorCode OpenRegularFile(const std::string& path, bool writing,
                                        bool missingDirectory,
                                        HostHandle& handle);

/// Creates the file at the host path `path` for writing, only if no entry
/// of that name exists (a link included: none is followed), and hands back
/// its handle; `ownerOnly` keeps it from every other user until it is given
/// other permission bits. A name that exists sets `taken` and fails with
/// kPathFileAccessError; the open codes on another refusal. `handle` is
/// unchanged on a failure.
[[nodiscard]] ErrorCode CreateNewFile(const std::string& path, bool& taken,
                                      HostHandle& handle,
                                      bool ownerOnly = false);

/// Opens the directory at the host path `path` ("" is the working
/// directory) and takes, without waiting, an exclusive lock on it that every
/// other run taking it sees; the lock lasts until `lock` is closed. A lock
/// that another run holds is kPermissionDenied; a directory that is missing
/// kPathNotFound, one that may not be opened kPathFileAccessError, and the
/// open codes. `lock` is unchanged on a failure.
[[nodiscard]] ErrorCode LockDirectory(const std::string& path,
                                      HostHandle& lock);

/// Waits until the entries of the directory that `lock` holds are on the
/// disk (a rename in it); nothing on a host whose renames write through.
/// The write codes on a refusal.
[[nodiscard]] ErrorCode SyncDirectory(HostHandle lock);

/// Follows the entry at the host path `path` through symbolic links (on a
/// host with reparse points, any of them is a link) that belong to the user
/// running the program or to the superuser, and writes the path they lead to
/// (`path` itself when it is no link) to `target`, and whether an entry is
/// there to `exists`. A link of any other user, a dangling link, a loop of
/// links, and an entry that is no regular file (a directory, a device) are
/// kPathFileAccessError, an entry that cannot be looked at the codes of a
/// refused open for writing; `target` and `exists` are unchanged then.
[[nodiscard]] ErrorCode FollowOwnLinks(const std::string& path,
                                       std::string& target, bool& exists);

/// Opens the regular file at the host path `path` for writing without
/// following a link, creating it or changing a byte of it; `handle` is
/// kNoHandle when no entry has that name. Anything but a regular file is
/// kPathFileAccessError, and the open codes; `handle` is unchanged then.
[[nodiscard]] ErrorCode OpenExistingForWriting(const std::string& path,
                                               HostHandle& handle);

/// Gives the file of `to` the permission bits of the file of `from`. The
/// write codes on a refusal.
[[nodiscard]] ErrorCode CopyPermissions(HostHandle from, HostHandle to);

/// Fills `bytes` with `count` bytes no other run can foresee: the host's
/// random source, or the clock and the process number where it has none.
void UnforeseeableBytes(unsigned char* bytes, std::size_t count);

/// Waits until the file's bytes are on the disk. The write codes on a
/// refusal.
[[nodiscard]] ErrorCode SyncHandle(HostHandle handle);

/// Gives the file at `from` the name `to` in one step, replacing what `to`
/// named (a link itself, not what it points to). The open codes on a
/// refusal; nothing is renamed then.
[[nodiscard]] ErrorCode RenameFile(const std::string& from,
                                   const std::string& to);

/// Removes the name `path`. The open codes on a refusal.
[[nodiscard]] ErrorCode RemoveFile(const std::string& path);

/// Removes the name `path` past the seam: safe in a signal handler.
void RemoveFileDirectly(const char* path);

/// The number the host gives this process: part of the names of the files
/// it makes beside a target, so that two runs never pick the same one.
unsigned long ProcessNumber();

/// Writes the value of the process's environment variable `name` to
/// `value` (an empty value included); returns false, with `value`
/// unchanged, when it is not set.
[[nodiscard]] bool ReadEnvironment(const char* name, std::string& value);

/// Reads up to `capacity` bytes into `bytes`, again when a signal interrupts
/// the read; `count` is 0 at the end of the file. The read codes on a
/// refusal; `count` is unchanged then.
[[nodiscard]] ErrorCode ReadHandle(HostHandle handle, char* bytes,
                                   std::size_t capacity, std::size_t& count);

/// Reads up to `capacity` bytes at byte `offset` of the file into `bytes`,
/// without moving the handle's place and again when a signal interrupts
/// the read; `count` is 0 at or past the end of the file. Threads may read
/// one handle at different offsets at once. The read codes on a refusal;
/// `count` is unchanged then.
[[nodiscard]] ErrorCode ReadHandleAt(HostHandle handle, std::uint64_t offset,
                                     char* bytes, std::size_t capacity,
                                     std::size_t& count);

/// Writes `count` bytes in one write, again when a signal interrupts it;
/// `written` may be short. The write codes on a refusal.
[[nodiscard]] ErrorCode WriteHandle(HostHandle handle, const char* bytes,
                                    std::size_t count, std::size_t& written);

/// Cuts the file to `length` bytes. The truncation codes on a refusal.
[[nodiscard]] ErrorCode TruncateHandle(HostHandle handle,
                                       std::uint64_t length = 0);

/// Closes the handle; an interrupted close has released it all the same on
/// this host, so it is no failure. The close codes on a refusal.
[[nodiscard]] ErrorCode CloseHandle(HostHandle handle);

/// Closes the handle on a failure path: its answer does not matter.
void CloseHandleQuietly(HostHandle handle);

/// Closes the handle straight away, past the seam: for a table that is
/// being emptied between runs.
void DropHandle(HostHandle handle);

/// The separator of the host's paths. A host path is its bytes: on a host
/// with drives the system takes them as code page 437.
#if defined(_WIN32)
inline constexpr char kHostSeparator = '\\';
#else
inline constexpr char kHostSeparator = '/';
#endif

/// A directory as a drive and the directories on the way to it from the
/// drive's root, as the host spells them: "C:\HUB\LOGS" is 'C' and {"HUB",
/// "LOGS"}. A host without drives has one tree, drive C: "/home/op/hub" is
/// 'C' and {"home", "op", "hub"}.
struct HostDirectory {
  char drive = 'C';  // 'A' to 'Z'
  std::vector<std::string> components;
};

/// The process's working directory. Returns false, with `directory`
/// unchanged, when the host cannot report it.
[[nodiscard]] bool WorkingDirectory(HostDirectory& directory);

/// The drive of the working directory, 'A' to 'Z' (C on a host without
/// drives). Returns false, with `drive` unchanged, when it lies on none.
[[nodiscard]] bool CurrentDrive(char& drive);

/// Whether drive `drive` ('A' to 'Z') exists; a host without drives has C:
/// alone.
bool DriveExists(char drive);

/// The current directory of drive `drive` ('A' to 'Z'): the host keeps one
/// for each drive, the working directory's drive has the working directory.
/// Returns false, with `directory` unchanged, when the drive does not exist
/// or cannot report it.
[[nodiscard]] bool DriveDirectory(char drive, HostDirectory& directory);

/// The host path of drive `drive`'s root directory without its separator,
/// so that a path under it goes on with kHostSeparator: "" on a host
/// without drives ("/LOGS"), "D:" on one with them ("D:\LOGS").
std::string DriveRootPath(char drive);

/// Whether the last component of the host path `path` names one of the
/// host's devices rather than a file ("NUL", "com1.log" on a host with
/// drives; never on a POSIX host, whose devices are files of /dev).
bool NamesDevice(std::string_view path);

/// How a directory listing went.
enum class Listing : unsigned char {
  kListed,    // every entry was visited
  kMissing,   // the directory, or one on the way to it, does not exist
  kUnlisted,  // it exists but cannot be listed
  kNoMemory,  // the host had no memory for the listing
};

/// One entry of a directory as the host spells it: its name (empty when
/// its name has a character that the host path's bytes cannot spell), and
/// the short alias that the volume keeps for it (empty when it keeps none).
struct DirectoryEntry {
  std::string_view name;
  std::string_view alias;
};

/// Calls `visit(entry, context)` for each entry of the directory at `path`
/// (a drive's root is its DriveRootPath and a separator). A listing that
/// fails part of the way is kUnlisted (or kNoMemory) after the entries
/// visited so far.
Listing ListDirectory(const char* path,
                      void (*visit)(const DirectoryEntry& entry, void* context),
                      void* context);

/// What a path names, as the host sees it after following links.
enum class PathKind : unsigned char {
  kMissing,
  kRegularFile,
  kDirectory,
  kOther
};

/// The kind of the entry at a path and the time its bytes last changed
/// (nanoseconds since 1970, by the host's clock; 0 when missing).
struct PathStatus {
  PathKind kind = PathKind::kMissing;
  std::int64_t modified = 0;
};

/// Writes what the host path `path` names to `status`: kMissing when no
/// entry (or no directory on the way) has its name. Raises kOutOfMemory,
/// and the codes of a refused open for reading (kPathFileAccessError when
/// it may not be looked at, kDeviceIoError); `status` is unchanged then.
[[nodiscard]] ErrorCode StatusOfPath(const std::string& path,
                                     PathStatus& status);

/// The size in bytes of the open file `handle`, as the host reports it now.
/// The read codes on a refusal; `size` is unchanged then.
[[nodiscard]] ErrorCode HandleSize(HostHandle handle, std::uint64_t& size);

/// Creates the directory at the host path `path`, whose parent must exist;
/// a directory already there is no failure. Raises kPathNotFound when the
/// parent is missing, kPathFileAccessError when an entry that is no
/// directory has the name or the host refuses, and the host's other codes
/// of a refused open for writing; nothing is created then.
[[nodiscard]] ErrorCode MakeDirectory(const std::string& path);

/// Reads the whole of the small file `path` (at most `limit` bytes, and at
/// most 4096) into `text`. Returns false, with `text` unchanged, when it
/// cannot be opened or read.
[[nodiscard]] bool ReadSmallFile(const std::string& path, std::size_t limit,
                                 std::string& text);

/// The processors this process may run on (not all the machine has); what
/// the machine reports when the host does not say.
std::size_t AllowedProcessors();

/// No limit on the time the process may take.
inline constexpr std::size_t kNoTimeLimit = ~std::size_t{0};

/// The processors' worth of time that the control group of the process may
/// take, rounded up (a group of 1.5 processors' time: two). kNoTimeLimit
/// when no limit is set, none can be read, or the host keeps no groups.
std::size_t TimeShareProcessors();

/// Whether the processor has NEON, as the system tells a 32-bit ARM process
/// (a processor there need not have it). Only a 32-bit ARM build asks.
bool ProcessorHasNeon();

/// The stack of each thread the run starts: the workers and the console's
/// writer call nothing deep, so a small stack leaves the address space to
/// the blocks under a tight limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kThreadStackSize = std::size_t{2048} * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kThreadStackSize = std::size_t{2048} * 1024;
#else
inline constexpr std::size_t kThreadStackSize = std::size_t{256} * 1024;
#endif
#else
inline constexpr std::size_t kThreadStackSize = std::size_t{256} * 1024;
#endif

/// A thread the run started, to be joined.
struct HostThread {
  std::uint64_t id = 0;
};

/// Which signals a started thread never takes.
enum class BlockedSignals : unsigned char {
  kAll,          // a worker: every signal is for the thread of the pass
  kTermination,  // the console's writer: a termination signal and SIGPIPE
};

/// Starts `body(argument)` on a thread of its own with a stack of
/// kThreadStackSize and `blocked` signals blocked, and writes it to
/// `thread`. Returns false, with `thread` unchanged, when the host refuses.
[[nodiscard]] bool StartThread(void* (*body)(void*), void* argument,
                               BlockedSignals blocked, HostThread& thread);

/// Waits for the thread to end.
void JoinThread(HostThread thread);

/// A write call as the host's own: the bytes written, or -1 with the host's
/// reason kept for WriteAll.
using WriteCall = long (*)(HostHandle handle, const void* buffer,
                           std::size_t count);

/// The host's write to standard output, through the seam.
long WriteStandardOutput(HostHandle handle, const void* buffer,
                         std::size_t count);

/// The host's write past the seam, safe in a signal handler.
long WriteDirectly(HostHandle handle, const void* buffer, std::size_t count);

/// Writes `bytes` to `handle` with `write`: retries an interrupted or
/// partial write, waits a while for a handle that would block, and drops
/// the rest on any other failure (a closed pipe, a full disk). Safe in a
/// signal handler.
void WriteAll(HostHandle handle, WriteCall write, const char* bytes,
              std::size_t count);

/// With standard input, output or error closed, the next file opened would
/// take its place (the console's bytes would reach the report file): gives
/// each closed one to the null device, and leaves an open one as it is.
void KeepStandardOutputTaken();

/// Makes writes to standard output give up instead of waiting (a terminal
/// stopped by its user), or wait again; for the termination handler, which
/// it is safe in. Returns whether writes waited before.
bool SetStandardOutputWaits(bool waits);

/// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

/// The kind of terminal on standard output as the host names it (the TERM
/// of a POSIX host); null when it names none.
const char* TerminalName();

/// Readies the terminal on standard output for UTF-8 glyphs where the host
/// needs it, and for drawing in cells where it draws so (a Windows
/// console); false when it cannot, and then the terminal is as it was.
[[nodiscard]] bool TakeTerminal();

/// Puts back the terminal's settings that TakeTerminal changed, once; safe
/// in the termination handler.
void ReleaseTerminal();

/// Whether the terminal taken is a console drawn in cells with the host's
/// own calls (a Windows console) instead of with control sequences.
bool TerminalDrawsCells();

/// The cells of that console, rows and columns counted from 1 in the
/// window TakeTerminal found; `attribute` is a PC colour attribute. Each
/// does nothing on a host whose terminals take control sequences.
/// Puts `glyphs` (UTF-8, one character to a cell) at `row` from `column`.
void PutConsoleCells(int row, int column, std::string_view glyphs,
                     int attribute);
/// Moves rows `top` to `bottom` up by one; `bottom` becomes blank.
void ScrollConsoleRows(int top, int bottom, int attribute);
/// Blanks the whole window.
void ClearConsoleCells(int attribute);
/// Shows the cursor at `row`, `column`; safe in the termination handler.
void PlaceConsoleCursor(int row, int column);

/// The terminal's size on standard output; false when it does not say.
bool TerminalSize(int& columns, int& rows);

/// Ignores SIGPIPE (a write to a reader that went away fails instead), and
/// lets `handler` take the termination signals (interrupt, terminate,
/// hang-up, quit) once, with every signal blocked while it runs; a signal
/// ignored by whoever started the process stays ignored. The host's error
/// of the call the signal interrupted is kept across `handler`.
void InstallTerminationHandler(void (*handler)(int signal));

/// From the handler: ends the process with `signal`'s default action.
void RaiseSignal(int signal);

/// Lets `onStop` take the terminal's stop signal (Ctrl-Z) and `onContinue`
/// the signal that continues the process, neither interrupting a call of
/// the run; a stop signal ignored by whoever started the process stays
/// ignored. The host's error of the call a signal interrupted is kept
/// across each. Nothing on a host without them.
void InstallStopHandlers(void (*onStop)(int signal),
                         void (*onContinue)(int signal));

/// From the stop handler: stops the process as the signal would have done
/// without the handler, and returns once the process is continued.
void StopProcessFromHandler();

/// Sleeps `nanoseconds`; safe in a signal handler.
void PauseNanoseconds(long nanoseconds);

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_H_
