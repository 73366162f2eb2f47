// The host floor on a Windows host: the seam's real calls, the operations
// built on them, and the one mapping of system errors onto ErrorCodes.
//
// Every file is read and written as bytes through the system's own calls,
// never through the C runtime's descriptors, so no line end is changed and
// no 1Ah ends a file. A file the floor opens is a small record (the system
// handle and the place of the next sequential read or write); the system's
// own file pointer is never used, so that a read at an offset leaves the
// handle's place as it was.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "services/host/host.h"
#include "services/host/host_internal.h"
#include "services/host/host_seam_win.h"
#include "services/host/host_win_names.h"

namespace talmero {
namespace {

static_assert(sizeof(HostHandle) >= sizeof(void*),
              "a HostHandle holds a pointer");
static_assert(sizeof(HostThread::id) >= sizeof(HANDLE),
              "a HostThread holds a thread's handle");

// GetFileInformationByHandle is declared with a leading underscore type in
// some headers; a plain wrapper keeps the record's type exact.
BOOL WINAPI RealGetFileInformationByHandle(
    HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  return ::GetFileInformationByHandle(file, information);
}

#define TALMERO_REAL_HOST_CALL(Kind, field, name, real, Result, Parameters) \
  .field = real,
constexpr HostCalls kRealCalls = {
    TALMERO_WINDOWS_HOST_CALLS(TALMERO_REAL_HOST_CALL)};
#undef TALMERO_REAL_HOST_CALL

// A file the floor opened. `place` is where the next ReadHandle or
// WriteHandle starts; only the thread that uses the handle moves it.
struct OpenFile {
  HANDLE system = INVALID_HANDLE_VALUE;
  std::uint64_t place = 0;
};

// The most one call asks of ReadFile or WriteFile; a larger request is
// answered short, as a POSIX read may be.
constexpr DWORD kLargestTransfer = DWORD{1} << 30;

// How long a write to a console or pipe that would block may wait.
constexpr DWORD kWouldBlockWaitMilliseconds = 1000;

bool IsOpen(HostOperation operation) {
  return operation == HostOperation::kOpenForReading ||
         operation == HostOperation::kOpenForWriting;
}

OpenFile* FileOf(HostHandle handle) {
  return reinterpret_cast<OpenFile*>(handle);
}

HANDLE StandardOutputHandle() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

// The system handle behind `handle`: standard output is the process's,
// everything else a file the floor opened.
HANDLE SystemHandleOf(HostHandle handle) {
  if (handle == kStandardOutput) return StandardOutputHandle();
  if (handle == kNoHandle || handle == 0) return INVALID_HANDLE_VALUE;
  return FileOf(handle)->system;
}

DWORD TransferSize(std::size_t count) {
  return static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
}

OVERLAPPED AtOffset(std::uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Reads at `offset` of the file; the end of the file is a read of none.
ErrorCode ReadAt(HANDLE system, std::uint64_t offset, char* bytes,
                 std::size_t capacity, std::size_t& count) {
  OVERLAPPED at = AtOffset(offset);
  DWORD read = 0;
  if (!GetHostCalls().readFile(system, bytes, TransferSize(capacity), &read,
                               &at)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_HANDLE_EOF) {
      return MapHostError(static_cast<int>(error), HostOperation::kRead);
    }
    read = 0;
  }
  count = read;
  return ErrorCode::kNone;
}

ErrorCode OpenChecked(HANDLE system, HostOperation operation,
                      HostHandle& handle) {
  HostCalls& calls = GetHostCalls();
  // A console, a pipe or a device is no file, and is refused before
  // anything waits on it.
  if (calls.getFileType(system) != FILE_TYPE_DISK) {
    (void)calls.closeHandle(system);
    return ErrorCode::kPathFileAccessError;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!calls.getFileInformationByHandle(system, &information)) {
    const ErrorCode e =
        MapHostError(static_cast<int>(::GetLastError()), operation);
    (void)calls.closeHandle(system);
    return e;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    (void)calls.closeHandle(system);
    return ErrorCode::kPathFileAccessError;
  }
  auto* file = new (std::nothrow) OpenFile;
  if (file == nullptr) {
    (void)calls.closeHandle(system);
    return ErrorCode::kOutOfMemory;
  }
  file->system = system;
  handle = reinterpret_cast<HostHandle>(file);
  return ErrorCode::kNone;
}

// The C runtime's own streams (the usage, the version and a refused
// argument go out through them) pass their bytes as they are, as on a
// POSIX host: no CR is added before a LF and no 1Ah ends the input.
const bool kStreamsAsBytes = [] {
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

HostCalls& GetHostCalls() {
  static HostCalls calls = kRealCalls;
  return calls;
}

void ResetHostCalls() { GetHostCalls() = kRealCalls; }

// The path's bytes reach the system as code page 437; a device's name is
// refused before the system could open the device and wait on it.
ErrorCode OpenRegularFile(const std::string& path, bool writing,
                          bool missingDirectory, HostHandle& handle) {
  const HostOperation operation =
      writing ? HostOperation::kOpenForWriting : HostOperation::kOpenForReading;
  if (NamesReservedDevice(path)) return ErrorCode::kPathFileAccessError;
  const std::wstring name = VerbatimName(path);
  // Shared every way, as a POSIX file is: another program's reader or
  // writer neither stops the run nor is stopped by it.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD disposition =
      writing && !missingDirectory ? OPEN_ALWAYS : OPEN_EXISTING;
  const HANDLE system = GetHostCalls().createFile(
      name.c_str(), writing ? GENERIC_WRITE : GENERIC_READ, share, nullptr,
      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    return MapHostError(static_cast<int>(::GetLastError()), operation,
                        missingDirectory);
  }
  return OpenChecked(system, operation, handle);
}

// A new file only: CREATE_NEW fails on any name that exists.
ErrorCode CreateNewFile(const std::string& path, bool& taken,
                        HostHandle& handle, bool) {
  taken = false;
  if (NamesReservedDevice(path)) return ErrorCode::kPathFileAccessError;
  const std::wstring name = SystemName(path);
  const HANDLE system = GetHostCalls().createFile(
      name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      taken = true;
      return ErrorCode::kPathFileAccessError;
    }
    return MapHostError(static_cast<int>(error),
                        HostOperation::kOpenForWriting);
  }
  return OpenChecked(system, HostOperation::kOpenForWriting, handle);
}

// A file system of this host locks no directory (LockFileEx takes files
// only): the directory is opened as itself with the right to add files
// and without sharing that right, which a second run's same open is
// refused (a sharing violation) while programs that list the directory
// are not. A directory that may not be written takes no lock (a
// kPathFileAccessError the run goes on from).
ErrorCode LockDirectory(const std::string& path, HostHandle& lock) {
  const std::wstring name =
      path.empty() ? std::wstring(L".") : SystemName(path);
  HostCalls& calls = GetHostCalls();
  const HANDLE system =
      calls.createFile(name.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return MapHostError(static_cast<int>(error), HostOperation::kOpenForWriting,
                        error == ERROR_FILE_NOT_FOUND);
  }
  auto* file = new (std::nothrow) OpenFile;
  if (file == nullptr) {
    (void)calls.closeHandle(system);
    return ErrorCode::kOutOfMemory;
  }
  file->system = system;
  lock = reinterpret_cast<HostHandle>(file);
  return ErrorCode::kNone;
}

// A rename with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
ErrorCode SyncDirectory(HostHandle) { return ErrorCode::kNone; }

// A reparse point (a symbolic link, a junction) is refused whoever made it:
// the system does not say who did as plainly as a POSIX host does.
ErrorCode FollowOwnLinks(const std::string& path, std::string& target,
                         bool& exists) {
  if (NamesReservedDevice(path)) return ErrorCode::kPathFileAccessError;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetHostCalls().getFileAttributesEx(VerbatimName(path).c_str(),
                                          GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      target = path;
      exists = false;
      return ErrorCode::kNone;
    }
    return MapHostError(static_cast<int>(error),
                        HostOperation::kOpenForWriting);
  }
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
        FILE_ATTRIBUTE_DEVICE)) != 0) {
    return ErrorCode::kPathFileAccessError;
  }
  target = path;
  exists = true;
  return ErrorCode::kNone;
}

ErrorCode OpenExistingForWriting(const std::string& path, HostHandle& handle) {
  if (NamesReservedDevice(path)) return ErrorCode::kPathFileAccessError;
  const HANDLE system = GetHostCalls().createFile(
      VerbatimName(path).c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (system == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      handle = kNoHandle;
      return ErrorCode::kNone;
    }
    return MapHostError(static_cast<int>(error),
                        HostOperation::kOpenForWriting);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetHostCalls().getFileInformationByHandle(system, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    (void)GetHostCalls().closeHandle(system);
    return ErrorCode::kPathFileAccessError;
  }
  return OpenChecked(system, HostOperation::kOpenForWriting, handle);
}

// The new file takes its directory's access rules, as the old one did.
ErrorCode CopyPermissions(HostHandle, HostHandle) { return ErrorCode::kNone; }

void UnforeseeableBytes(unsigned char* bytes, std::size_t count) {
  LARGE_INTEGER counter = {};
  ::QueryPerformanceCounter(&counter);
  std::uint64_t mix = static_cast<std::uint64_t>(counter.QuadPart) ^
                      (std::uint64_t{::GetCurrentProcessId()} << 40) ^
                      (::GetTickCount64() << 20);
  for (std::size_t i = 0; i < count; ++i) {
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes[i] = static_cast<unsigned char>(mix >> 56);
  }
}

ErrorCode SyncHandle(HostHandle handle) {
  if (!::FlushFileBuffers(SystemHandleOf(handle))) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kWrite);
  }
  return ErrorCode::kNone;
}

ErrorCode RenameFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(SystemName(from).c_str(), SystemName(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kOpenForWriting);
  }
  return ErrorCode::kNone;
}

ErrorCode RemoveFile(const std::string& path) {
  if (!::DeleteFileW(SystemName(path).c_str())) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kOpenForWriting);
  }
  return ErrorCode::kNone;
}

void RemoveFileDirectly(const char* path) {
  (void)::DeleteFileW(SystemName(path).c_str());
}

unsigned long ProcessNumber() { return ::GetCurrentProcessId(); }

ErrorCode ReadHandle(HostHandle handle, char* bytes, std::size_t capacity,
                     std::size_t& count) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) {
    return MapHostError(ERROR_INVALID_HANDLE, HostOperation::kRead);
  }
  OpenFile* file = FileOf(handle);
  std::size_t read = 0;
  if (ErrorCode e = ReadAt(file->system, file->place, bytes, capacity, read);
      e != ErrorCode::kNone) {
    return e;
  }
  file->place += read;
  count = read;
  return ErrorCode::kNone;
}

ErrorCode ReadHandleAt(HostHandle handle, std::uint64_t offset, char* bytes,
                       std::size_t capacity, std::size_t& count) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) {
    return MapHostError(ERROR_INVALID_HANDLE, HostOperation::kRead);
  }
  // An offset past what the system can name is past any file's end.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    count = 0;
    return ErrorCode::kNone;
  }
  return ReadAt(FileOf(handle)->system, offset, bytes, capacity, count);
}

ErrorCode WriteHandle(HostHandle handle, const char* bytes, std::size_t count,
                      std::size_t& written) {
  HostCalls& calls = GetHostCalls();
  DWORD wrote = 0;
  if (handle == kStandardOutput) {
    if (!calls.writeFile(StandardOutputHandle(), bytes, TransferSize(count),
                         &wrote, nullptr)) {
      return MapHostError(static_cast<int>(::GetLastError()),
                          HostOperation::kWrite);
    }
    written = wrote;
    return ErrorCode::kNone;
  }
  if (handle == kNoHandle || handle == 0) {
    return MapHostError(ERROR_INVALID_HANDLE, HostOperation::kWrite);
  }
  OpenFile* file = FileOf(handle);
  OVERLAPPED at = AtOffset(file->place);
  if (!calls.writeFile(file->system, bytes, TransferSize(count), &wrote, &at)) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kWrite);
  }
  file->place += wrote;
  written = wrote;
  return ErrorCode::kNone;
}

// The end of the file moves to `length`; the place of the next write stays
// where it was, as a POSIX truncation leaves it.
ErrorCode TruncateHandle(HostHandle handle, std::uint64_t length) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) {
    return MapHostError(ERROR_INVALID_HANDLE, HostOperation::kTruncate);
  }
  HostCalls& calls = GetHostCalls();
  const HANDLE system = FileOf(handle)->system;
  LARGE_INTEGER start = {};
  start.QuadPart = static_cast<LONGLONG>(length);
  if (!calls.setFilePointerEx(system, start, nullptr, FILE_BEGIN) ||
      !calls.setEndOfFile(system)) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kTruncate);
  }
  return ErrorCode::kNone;
}

// The record goes with the handle whatever the system answers: a handle
// whose close failed is not open any more either.
ErrorCode CloseHandle(HostHandle handle) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) {
    return ErrorCode::kNone;
  }
  OpenFile* file = FileOf(handle);
  const BOOL closed = GetHostCalls().closeHandle(file->system);
  const DWORD error = closed ? ERROR_SUCCESS : ::GetLastError();
  delete file;
  if (closed) return ErrorCode::kNone;
  return MapHostError(static_cast<int>(error), HostOperation::kClose);
}

void CloseHandleQuietly(HostHandle handle) { (void)CloseHandle(handle); }

void DropHandle(HostHandle handle) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) return;
  OpenFile* file = FileOf(handle);
  ::CloseHandle(file->system);
  delete file;
}

ErrorCode StatusOfPath(const std::string& path, PathStatus& status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetHostCalls().getFileAttributesEx(VerbatimName(path).c_str(),
                                          GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY) {
      status = PathStatus{};
      return ErrorCode::kNone;
    }
    return MapHostError(static_cast<int>(error),
                        HostOperation::kOpenForReading);
  }
  PathStatus result;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.kind = PathKind::kDirectory;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    result.kind = PathKind::kOther;
  } else {
    result.kind = PathKind::kRegularFile;
  }
  // 100-nanosecond steps since 1601 -> nanoseconds since 1970.
  const std::uint64_t steps =
      (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kStepsTo1970 = 116444736000000000;
  result.modified = (static_cast<std::int64_t>(steps) - kStepsTo1970) * 100;
  status = result;
  return ErrorCode::kNone;
}

ErrorCode HandleSize(HostHandle handle, std::uint64_t& size) {
  if (handle == kStandardOutput || handle == kNoHandle || handle == 0) {
    return MapHostError(ERROR_INVALID_HANDLE, HostOperation::kRead);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetHostCalls().getFileInformationByHandle(FileOf(handle)->system,
                                                 &information)) {
    return MapHostError(static_cast<int>(::GetLastError()),
                        HostOperation::kRead);
  }
  size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
         information.nFileSizeLow;
  return ErrorCode::kNone;
}

ErrorCode MakeDirectory(const std::string& path) {
  if (NamesReservedDevice(path)) return ErrorCode::kPathFileAccessError;
  const std::wstring name = SystemName(path);
  if (GetHostCalls().createDirectory(name.c_str(), nullptr)) {
    return ErrorCode::kNone;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_ALREADY_EXISTS) {
    return MapHostError(static_cast<int>(error), HostOperation::kOpenForWriting,
                        /*missingDirectory=*/true);
  }
  // The name is taken: by a directory (kept as it is) or by something else.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ErrorCode::kPathFileAccessError;
  }
  return ErrorCode::kNone;
}

bool ReadSmallFile(const std::string& path, std::size_t limit,
                   std::string& text) {
  HostHandle handle = kNoHandle;
  if (OpenRegularFile(path, /*writing=*/false, /*missingDirectory=*/false,
                      handle) != ErrorCode::kNone) {
    return false;
  }
  char bytes[4096];
  limit = std::min(limit, sizeof bytes);
  std::size_t count = 0;
  bool failed = false;
  while (count < limit) {
    std::size_t read = 0;
    if (ReadHandle(handle, bytes + count, limit - count, read) !=
        ErrorCode::kNone) {
      failed = true;
      break;
    }
    if (read == 0) break;
    count += read;
  }
  CloseHandleQuietly(handle);  // read only: nothing is lost if it fails
  if (failed) return false;
  std::string result(bytes, count);
  text = std::move(result);
  return true;
}

// The processors of the process's affinity; when it may use all the
// system has, every processor of every group, which the mask (one group's)
// does not show.
std::size_t AllowedProcessors() {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetHostCalls().getProcessAffinityMask(::GetCurrentProcess(), &processMask,
                                            &systemMask) &&
      processMask != 0) {
    if (processMask != systemMask) {
      return static_cast<std::size_t>(std::popcount(processMask));
    }
    const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (all != 0) return all;
    return static_cast<std::size_t>(std::popcount(processMask));
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported != 0 ? reported : 1;
}

namespace {

struct ThreadStart {
  void* (*body)(void*);
  void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
  ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  begun.body(begun.argument);
  return 0;
}

}  // namespace

// A Windows thread takes no signals: the console's handler runs on a thread
// of its own, so `blocked` asks nothing of the system.
bool StartThread(void* (*body)(void*), void* argument, BlockedSignals,
                 HostThread& thread) {
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  const HANDLE started =
      GetHostCalls().createThread(nullptr, kThreadStackSize, RunThread, start,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (started == nullptr) {
    delete start;
    return false;
  }
  HostThread result;
  result.id = reinterpret_cast<std::uintptr_t>(started);
  thread = result;
  return true;
}

void JoinThread(HostThread thread) {
  const auto started = reinterpret_cast<HANDLE>(thread.id);
  ::WaitForSingleObject(started, INFINITE);
  ::CloseHandle(started);
}

namespace {

// The system's reason of the last failed write of WriteStandardOutput or
// WriteDirectly, for WriteAll on the same thread.
thread_local DWORD lastWriteError = ERROR_SUCCESS;

long WriteSystem(const HostCalls& calls, HostHandle handle, const void* buffer,
                 std::size_t count) {
  const HANDLE system = SystemHandleOf(handle);
  DWORD wrote = 0;
  if (system == INVALID_HANDLE_VALUE || system == nullptr) {
    lastWriteError = ERROR_INVALID_HANDLE;
    return -1;
  }
  if (!calls.writeFile(system, buffer, TransferSize(count), &wrote, nullptr)) {
    lastWriteError = ::GetLastError();
    return -1;
  }
  return static_cast<long>(wrote);
}

}  // namespace

long WriteStandardOutput(HostHandle handle, const void* buffer,
                         std::size_t count) {
  return WriteSystem(GetHostCalls(), handle, buffer, count);
}

long WriteDirectly(HostHandle handle, const void* buffer, std::size_t count) {
  return WriteSystem(kRealCalls, handle, buffer, count);
}

void WriteAll(HostHandle handle, WriteCall write, const char* bytes,
              std::size_t count) {
  DWORD waited = 0;
  while (count > 0) {
    lastWriteError = ERROR_SUCCESS;
    const long written = write(handle, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    // A pipe in no-wait mode that is full takes nothing: wait a while.
    if (written == 0 && waited < kWouldBlockWaitMilliseconds) {
      ::Sleep(10);
      waited += 10;
      continue;
    }
    // Console output does not fail: a closed pipe, a full disk or a bad
    // handle loses the bytes and the run goes on.
    return;
  }
}

// Standard output that the process was started without stays without: a
// file the run opens never takes its place on this host.
void KeepStandardOutputTaken() {}

// A console's writes are bounded already (WriteAll waits a while at most).
bool SetStandardOutputWaits(bool) { return true; }

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetHostCalls().getConsoleMode(StandardOutputHandle(), &mode) != 0;
}

namespace {

// The console as TakeTerminal found it: the window the program draws in
// (in the screen buffer's coordinates) and the attribute it hands back.
std::atomic<bool> terminalTaken{false};
SMALL_RECT consoleWindow = {};
WORD savedAttributes = 0;
UINT savedOutputCodePage = 0;

// A PC attribute is the console's own: blue, green, red and bright in the
// low four bits, the background above them. The console has no blinking,
// and its bit 7 would brighten the background instead: it is left out.
WORD ConsoleAttribute(int attribute) {
  return static_cast<WORD>(attribute & 0x7F);
}

COORD CellAt(int row, int column) {
  const int width = consoleWindow.Right - consoleWindow.Left + 1;
  const int height = consoleWindow.Bottom - consoleWindow.Top + 1;
  COORD cell;
  cell.X =
      static_cast<SHORT>(consoleWindow.Left + std::clamp(column, 1, width) - 1);
  cell.Y =
      static_cast<SHORT>(consoleWindow.Top + std::clamp(row, 1, height) - 1);
  return cell;
}

// Blanks the window's part of the buffer's row `y`.
void BlankRow(HANDLE console, SHORT y, int attribute) {
  const DWORD width =
      static_cast<DWORD>(consoleWindow.Right - consoleWindow.Left + 1);
  const COORD start = {consoleWindow.Left, y};
  DWORD done = 0;
  GetHostCalls().fillConsoleOutputCharacter(console, L' ', width, start, &done);
  GetHostCalls().fillConsoleOutputAttribute(
      console, ConsoleAttribute(attribute), width, start, &done);
}

}  // namespace

// A Windows console named by no TERM is still a terminal the program draws
// on, in cells.
const char* TerminalName() {
  const char* name = std::getenv("TERM");
  return name != nullptr ? name : "windows-console";
}

bool ReadEnvironment(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

bool TakeTerminal() {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetHostCalls().getConsoleScreenBufferInfo(StandardOutputHandle(),
                                                 &information)) {
    return false;
  }
  // The stream of a console without cursor control shows its glyphs as
  // UTF-8; the cells take UTF-16 whatever the code page.
  const UINT codePage = GetHostCalls().getConsoleOutputCP();
  if (codePage != CP_UTF8 && !GetHostCalls().setConsoleOutputCP(CP_UTF8))
    return false;
  consoleWindow = information.srWindow;
  savedAttributes = information.wAttributes;
  savedOutputCodePage = codePage;
  terminalTaken.store(true);
  return true;
}

void ReleaseTerminal() {
  if (!terminalTaken.exchange(false)) return;
  GetHostCalls().setConsoleTextAttribute(StandardOutputHandle(),
                                         savedAttributes);
  if (savedOutputCodePage != CP_UTF8)
    GetHostCalls().setConsoleOutputCP(savedOutputCodePage);
}

bool TerminalDrawsCells() { return true; }

void PutConsoleCells(int row, int column, std::string_view glyphs,
                     int attribute) {
  const HANDLE console = StandardOutputHandle();
  // A piece at a time, each cut before a character's first byte, so that
  // no glyph is split between two conversions: every glyph is one UTF-16
  // unit, one cell.
  constexpr std::size_t kPiece = 1024;
  wchar_t wide[kPiece];
  while (!glyphs.empty()) {
    std::size_t size = std::min(glyphs.size(), kPiece);
    while (size < glyphs.size() && size > 0 &&
           (static_cast<unsigned char>(glyphs[size]) & 0xC0) == 0x80) {
      --size;
    }
    if (size == 0) return;
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, glyphs.data(), static_cast<int>(size),
                              wide, static_cast<int>(std::size(wide)));
    if (length <= 0) return;
    const COORD at = CellAt(row, column);
    DWORD done = 0;
    GetHostCalls().writeConsoleOutputCharacter(
        console, wide, static_cast<DWORD>(length), at, &done);
    GetHostCalls().fillConsoleOutputAttribute(
        console, ConsoleAttribute(attribute), static_cast<DWORD>(length), at,
        &done);
    column += length;
    glyphs.remove_prefix(size);
  }
}

// Rows top + 1 to bottom move to top, and the bottom row is blanked.
void ScrollConsoleRows(int top, int bottom, int attribute) {
  const HANDLE console = StandardOutputHandle();
  const COORD first = CellAt(top, 1);
  const COORD last = CellAt(bottom, 1);
  if (last.Y > first.Y) {
    SMALL_RECT rows = {consoleWindow.Left, static_cast<SHORT>(first.Y + 1),
                       consoleWindow.Right, last.Y};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = ConsoleAttribute(attribute);
    GetHostCalls().scrollConsoleScreenBuffer(console, &rows, nullptr, first,
                                             &blank);
  }
  BlankRow(console, last.Y, attribute);
}

void ClearConsoleCells(int attribute) {
  const HANDLE console = StandardOutputHandle();
  for (SHORT y = consoleWindow.Top; y <= consoleWindow.Bottom; ++y) {
    BlankRow(console, y, attribute);
  }
}

void PlaceConsoleCursor(int row, int column) {
  GetHostCalls().setConsoleCursorPosition(StandardOutputHandle(),
                                          CellAt(row, column));
}

bool TerminalSize(int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetHostCalls().getConsoleScreenBufferInfo(StandardOutputHandle(),
                                                 &information)) {
    return false;
  }
  const int width = information.srWindow.Right - information.srWindow.Left + 1;
  const int height = information.srWindow.Bottom - information.srWindow.Top + 1;
  if (width <= 0 || height <= 0) return false;
  columns = width;
  rows = height;
  return true;
}

namespace {

// The numbers the handler is given for the console's events; RaiseSignal
// knows them back.
constexpr int kInterrupt = 2;   // Ctrl-C
constexpr int kBreak = 21;      // Ctrl-Break
constexpr int kTerminate = 15;  // the console closed, log-off, shut-down

// The exit status of a console process that Ctrl-C ended.
constexpr UINT kControlCExit = 0xC000013AU;

std::atomic<void (*)(int)> terminationHandler{nullptr};
std::atomic<bool> terminationTaken{false};
HANDLE consoleThread = nullptr;

// The system runs this on a thread of its own. The thread that installed
// the handler is stopped first, as a signal would interrupt it, so that the
// handler finds the output as that thread left it and nothing is added
// while it writes.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal;
  switch (event) {
    case CTRL_C_EVENT:
      signal = kInterrupt;
      break;
    case CTRL_BREAK_EVENT:
      signal = kBreak;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = kTerminate;
      break;
    default:
      return FALSE;
  }
  void (*handler)(int) = terminationHandler.load();
  if (handler == nullptr) return FALSE;
  // One event ends the run; one that comes while it ends is swallowed.
  if (terminationTaken.exchange(true)) return TRUE;
  if (consoleThread != nullptr) ::SuspendThread(consoleThread);
  handler(signal);
  // The handler did not end the process: end it as the event would have.
  ReleaseTerminal();
  ::TerminateProcess(::GetCurrentProcess(), kControlCExit);
  return TRUE;
}

}  // namespace

void InstallTerminationHandler(void (*handler)(int signal)) {
  if (consoleThread == nullptr) {
    consoleThread =
        ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, ::GetCurrentThreadId());
  }
  terminationHandler.store(handler);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Ends the process as the console's event would have: no destructor and no
// exit handler runs, the held output was written by the handler.
// A console of this host has no stop signal.
void InstallStopHandlers(void (*)(int), void (*)(int)) {}
void StopProcessFromHandler() {}

void RaiseSignal(int signal) {
  ReleaseTerminal();
  const UINT status = signal == kInterrupt || signal == kBreak
                          ? kControlCExit
                          : static_cast<UINT>(128 + signal);
  ::TerminateProcess(::GetCurrentProcess(), status);
}

void PauseNanoseconds(long nanoseconds) {
  const long milliseconds = (nanoseconds + 999999) / 1000000;
  ::Sleep(static_cast<DWORD>(std::max(milliseconds, 0L)));
}

namespace {

// Not named by every header of the system's.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

ErrorCode MapHostError(int error, HostOperation operation,
                       bool missingDirectory) {
  const bool reading = operation == HostOperation::kOpenForReading;
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
      if (missingDirectory) return ErrorCode::kPathNotFound;
      return IsOpen(operation) ? ErrorCode::kFileNotFound
                               : ErrorCode::kDeviceIoError;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a directory should be
    case ERROR_BAD_NETPATH:
      return ErrorCode::kPathNotFound;
    case ERROR_ACCESS_DENIED:  // also a directory opened as a file
    case ERROR_PIPE_BUSY:      // a pipe, which is no file
    case ERROR_BAD_PIPE:
    case ERROR_BAD_UNIT:  // a device without its unit
    case ERROR_DEV_NOT_EXIST:
      return ErrorCode::kPathFileAccessError;
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:  // another program holds the file
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_DRIVE_LOCKED:
      return ErrorCode::kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return reading ? ErrorCode::kFileNotFound : ErrorCode::kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      // Opening, no room means no room for another directory entry.
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kDiskFull;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return ErrorCode::kDeviceIoError;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ErrorCode::kBadFileName;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorCode::kOutOfMemory;
    default:
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kPathFileAccessError;
  }
}

}  // namespace talmero
