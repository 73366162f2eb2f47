// The host floor on a POSIX host: the seam's real calls, the operations
// built on them, and the one mapping of host errors onto ErrorCodes.

#include "services/host/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "services/host/host_internal.h"
#include "services/host/host_seam.h"

namespace talmero {
namespace {

static_assert(std::is_signed_v<ssize_t> && sizeof(ssize_t) == sizeof(long) &&
                  sizeof(ssize_t) == sizeof(std::size_t),
              "WriteCall answers as the host's write does: signed, and as "
              "wide as a size");
static_assert(sizeof(pthread_t) <= sizeof(HostThread::id),
              "a HostThread holds a thread's id");

// open() is variadic; the record wants a plain function.
int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// fcntl() is variadic too; the run passes an int or nothing.
int RealFcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

ssize_t RealGetrandom(void* buffer, std::size_t count, unsigned flags) {
  return ::getrandom(buffer, count, flags);
}

// ioctl() is variadic as well; the run passes a pointer.
int RealIoctl(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

#define TALMERO_REAL_HOST_CALL(Kind, field, name, real, Result, Parameters) \
  .field = (real),
constexpr HostCalls kRealCalls = {
    TALMERO_POSIX_HOST_CALLS(TALMERO_REAL_HOST_CALL)};
#undef TALMERO_REAL_HOST_CALL

// How many links FollowOwnLinks follows before it calls them a loop.
constexpr int kMostLinksFollowed = 16;

// How long writes that would block may wait for the handle, in all, and
// in one wait.
constexpr int kWouldBlockWaitMilliseconds = 1000;
constexpr int kWouldBlockPollMilliseconds = 10;

// The descriptor a handle carries on this host; every one the floor hands
// out came from an int.
int Fd(HostHandle handle) { return static_cast<int>(handle); }

bool IsOpen(HostOperation operation) {
  return operation == HostOperation::kOpenForReading ||
         operation == HostOperation::kOpenForWriting;
}

// Repeats `call` while the host answers that a signal interrupted it.
template <class Call>
auto Retrying(Call call) {
  for (;;) {
    const auto result = call();
    if (result < 0 && errno == EINTR) continue;
    return result;
  }
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  return Retrying([&] { return GetHostCalls().open(path, flags, mode); });
}

// The handlers the console gives for the signals. The floor runs each
// inside one of its own, which keeps errno for the call that the signal
// interrupted: the handler's own calls may change it.
void (*terminationHandler)(int signal) = nullptr;
void (*stopHandler)(int signal) = nullptr;
void (*continueHandler)(int signal) = nullptr;

void OnTermination(int signal) {
  const int interrupted = errno;
  terminationHandler(signal);
  errno = interrupted;
}

void OnStop(int signal) {
  const int interrupted = errno;
  stopHandler(signal);
  errno = interrupted;
}

void OnContinue(int signal) {
  const int interrupted = errno;
  continueHandler(signal);
  errno = interrupted;
}

}  // namespace

HostCalls& GetHostCalls() {
  static HostCalls calls = kRealCalls;
  return calls;
}

void ResetHostCalls() { GetHostCalls() = kRealCalls; }

ErrorCode OpenRegularFile(const std::string& path, bool writing,
                          bool missingDirectory, HostHandle& handle) {
  const HostOperation operation =
      writing ? HostOperation::kOpenForWriting : HostOperation::kOpenForReading;
  const int flags =
      (writing ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  HostCalls& calls = GetHostCalls();
  // Opening a device or a FIFO may act on it: what is no regular file is
  // refused before it is opened, and again on the handle (it may have been
  // swapped in between).
  struct stat before;
  if (Retrying([&] { return calls.statPath(path.c_str(), &before); }) == 0 &&
      !S_ISREG(before.st_mode)) {
    return ErrorCode::kPathFileAccessError;
  }
  int opened = OpenRetrying(path.c_str(), flags, 0);
  if (opened < 0 && errno == ENOENT && writing && !missingDirectory) {
    opened = OpenRetrying(path.c_str(), flags | O_CREAT, 0666);
  }
  if (opened < 0) return MapHostError(errno, operation, missingDirectory);
  struct stat info;
  if (Retrying([&] { return calls.fstat(opened, &info); }) != 0) {
    const ErrorCode e = MapHostError(errno, operation);
    CloseHandleQuietly(opened);
    return e;
  }
  if (!S_ISREG(info.st_mode)) {
    CloseHandleQuietly(opened);
    return ErrorCode::kPathFileAccessError;
  }
  // A file read stays without waiting: a read that would wait (a file of
  // a kernel's own, which a reader waits on) is a read error instead.
  if (!writing) {
    handle = opened;
    return ErrorCode::kNone;
  }
  const int status = Retrying([&] { return calls.fcntl(opened, F_GETFL, 0); });
  if (status < 0 || Retrying([&] {
                      return calls.fcntl(opened, F_SETFL, status & ~O_NONBLOCK);
                    }) < 0) {
    const ErrorCode e = MapHostError(errno, operation);
    CloseHandleQuietly(opened);
    return e;
  }
  handle = opened;
  return ErrorCode::kNone;
}

ErrorCode CreateNewFile(const std::string& path, bool& taken,
                        HostHandle& handle, bool ownerOnly) {
  // Never through a link, never onto a file that is there: O_EXCL fails on
  // any name that exists, a dangling link included.
  const int opened = OpenRetrying(
      path.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
      ownerOnly ? 0600 : 0666);
  if (opened < 0 && errno == EEXIST) {
    taken = true;
    return ErrorCode::kPathFileAccessError;
  }
  taken = false;
  if (opened < 0) {
    return MapHostError(errno, HostOperation::kOpenForWriting);
  }
  handle = opened;
  return ErrorCode::kNone;
}

ErrorCode LockDirectory(const std::string& path, HostHandle& lock) {
  const std::string name = path.empty() ? "." : path;
  const int opened = OpenRetrying(
      name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
  if (opened < 0) {
    return MapHostError(errno, HostOperation::kOpenForWriting, errno == ENOENT);
  }
  // A lock of the whole directory, which every run of this host takes
  // before it makes a file there; another run's shows at once.
  if (Retrying([&] {
        return GetHostCalls().flock(opened, LOCK_EX | LOCK_NB);
      }) != 0) {
    const int error = errno;
    CloseHandleQuietly(opened);
    if (error == EWOULDBLOCK) return ErrorCode::kPermissionDenied;
    return MapHostError(error, HostOperation::kWrite);
  }
  lock = opened;
  return ErrorCode::kNone;
}

ErrorCode SyncDirectory(HostHandle lock) { return SyncHandle(lock); }

ErrorCode FollowOwnLinks(const std::string& path, std::string& target,
                         bool& exists) {
  HostCalls& calls = GetHostCalls();
  std::string at = path;
  const uid_t user = ::geteuid();
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat info;
    if (Retrying([&] { return calls.lstat(at.c_str(), &info); }) != 0) {
      if (errno != ENOENT) {
        return MapHostError(errno, HostOperation::kOpenForWriting);
      }
      // A link that leads nowhere is refused: the file it would make is
      // wherever its owner pointed it.
      if (followed > 0) return ErrorCode::kPathFileAccessError;
      target = at;
      exists = false;
      return ErrorCode::kNone;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) return ErrorCode::kPathFileAccessError;
      target = at;
      exists = true;
      return ErrorCode::kNone;
    }
    if (info.st_uid != user && info.st_uid != 0) {
      return ErrorCode::kPathFileAccessError;
    }
    char bytes[4096];
    const ssize_t length = Retrying(
        [&] { return calls.readlink(at.c_str(), bytes, sizeof bytes); });
    if (length < 0) return MapHostError(errno, HostOperation::kOpenForWriting);
    if (static_cast<std::size_t>(length) >= sizeof bytes || length == 0) {
      return ErrorCode::kPathFileAccessError;
    }
    std::string next(bytes, static_cast<std::size_t>(length));
    // "report.txt" in "/hub/TALMERO.txt" leads to "/hub/report.txt".
    if (next[0] != '/') {
      const std::size_t cut = at.rfind('/');
      if (cut != std::string::npos) next.insert(0, at, 0, cut + 1);
    }
    at = std::move(next);
  }
  return ErrorCode::kPathFileAccessError;
}

ErrorCode OpenExistingForWriting(const std::string& path, HostHandle& handle) {
  const int opened = OpenRetrying(
      path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
      0);
  if (opened < 0 && errno == ENOENT) {
    handle = kNoHandle;
    return ErrorCode::kNone;
  }
  if (opened < 0) {
    // O_NOFOLLOW refuses a link with ELOOP: one put there since it was
    // looked at.
    if (errno == ELOOP) return ErrorCode::kPathFileAccessError;
    return MapHostError(errno, HostOperation::kOpenForWriting);
  }
  HostCalls& calls = GetHostCalls();
  struct stat info;
  if (Retrying([&] { return calls.fstat(opened, &info); }) != 0) {
    const ErrorCode e = MapHostError(errno, HostOperation::kOpenForWriting);
    CloseHandleQuietly(opened);
    return e;
  }
  if (!S_ISREG(info.st_mode)) {
    CloseHandleQuietly(opened);
    return ErrorCode::kPathFileAccessError;
  }
  const int status = Retrying([&] { return calls.fcntl(opened, F_GETFL, 0); });
  if (status < 0 || Retrying([&] {
                      return calls.fcntl(opened, F_SETFL, status & ~O_NONBLOCK);
                    }) < 0) {
    const ErrorCode e = MapHostError(errno, HostOperation::kOpenForWriting);
    CloseHandleQuietly(opened);
    return e;
  }
  handle = opened;
  return ErrorCode::kNone;
}

ErrorCode CopyPermissions(HostHandle from, HostHandle to) {
  HostCalls& calls = GetHostCalls();
  struct stat info;
  if (Retrying([&] { return calls.fstat(Fd(from), &info); }) != 0 ||
      Retrying([&] { return calls.fchmod(Fd(to), info.st_mode & 07777); }) !=
          0) {
    return MapHostError(errno, HostOperation::kWrite);
  }
  return ErrorCode::kNone;
}

void UnforeseeableBytes(unsigned char* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got =
        GetHostCalls().getrandom(bytes + filled, count - filled, GRND_NONBLOCK);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled == count) return;
  // No random source: the clock's nanoseconds and the process number still
  // differ from run to run, if they can be guessed.
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                      (static_cast<std::uint64_t>(::getpid()) << 40);
  for (std::size_t i = filled; i < count; ++i) {
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    bytes[i] = static_cast<unsigned char>(mix >> 56);
  }
}

ErrorCode SyncHandle(HostHandle handle) {
  if (Retrying([&] { return GetHostCalls().fsync(Fd(handle)); }) != 0) {
    return MapHostError(errno, HostOperation::kWrite);
  }
  return ErrorCode::kNone;
}

ErrorCode RenameFile(const std::string& from, const std::string& to) {
  if (Retrying([&] {
        return GetHostCalls().rename(from.c_str(), to.c_str());
      }) != 0) {
    return MapHostError(errno, HostOperation::kOpenForWriting);
  }
  return ErrorCode::kNone;
}

ErrorCode RemoveFile(const std::string& path) {
  if (Retrying([&] { return GetHostCalls().unlink(path.c_str()); }) != 0) {
    return MapHostError(errno, HostOperation::kOpenForWriting);
  }
  return ErrorCode::kNone;
}

void RemoveFileDirectly(const char* path) { (void)::unlink(path); }

unsigned long ProcessNumber() { return static_cast<unsigned long>(::getpid()); }

ErrorCode ReadHandle(HostHandle handle, char* bytes, std::size_t capacity,
                     std::size_t& count) {
  const ssize_t read = Retrying(
      [&] { return GetHostCalls().read(Fd(handle), bytes, capacity); });
  if (read < 0) return MapHostError(errno, HostOperation::kRead);
  count = static_cast<std::size_t>(read);
  return ErrorCode::kNone;
}

ErrorCode ReadHandleAt(HostHandle handle, std::uint64_t offset, char* bytes,
                       std::size_t capacity, std::size_t& count) {
  static_assert(std::is_signed_v<off_t> && sizeof(off_t) >= 8,
                "a file's offsets are signed 64-bit numbers, which reach past "
                "4 GiB");
  // An offset past what the host can name is past any file's end.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    count = 0;
    return ErrorCode::kNone;
  }
  const ssize_t read = Retrying([&] {
    return GetHostCalls().pread(Fd(handle), bytes, capacity,
                                static_cast<off_t>(offset));
  });
  if (read < 0) return MapHostError(errno, HostOperation::kRead);
  count = static_cast<std::size_t>(read);
  return ErrorCode::kNone;
}

ErrorCode WriteHandle(HostHandle handle, const char* bytes, std::size_t count,
                      std::size_t& written) {
  const ssize_t wrote =
      Retrying([&] { return GetHostCalls().write(Fd(handle), bytes, count); });
  if (wrote < 0) return MapHostError(errno, HostOperation::kWrite);
  written = static_cast<std::size_t>(wrote);
  return ErrorCode::kNone;
}

ErrorCode TruncateHandle(HostHandle handle, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) {
    return MapHostError(EFBIG, HostOperation::kTruncate);
  }
  if (Retrying([&] {
        return GetHostCalls().ftruncate(Fd(handle), static_cast<off_t>(length));
      }) != 0) {
    return MapHostError(errno, HostOperation::kTruncate);
  }
  return ErrorCode::kNone;
}

ErrorCode CloseHandle(HostHandle handle) {
  if (GetHostCalls().close(Fd(handle)) == 0 || errno == EINTR) {
    return ErrorCode::kNone;
  }
  return MapHostError(errno, HostOperation::kClose);
}

void CloseHandleQuietly(HostHandle handle) {
  (void)GetHostCalls().close(Fd(handle));
}

void DropHandle(HostHandle handle) { ::close(Fd(handle)); }

bool WorkingDirectory(HostDirectory& directory) {
  char* text = GetHostCalls().getcwd(nullptr, 0);
  if (text == nullptr) return false;
  HostDirectory result;
  std::string part;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '/') {
      part.push_back(*c);
      continue;
    }
    if (!part.empty()) result.components.push_back(std::move(part));
    part.clear();
  }
  if (!part.empty()) result.components.push_back(std::move(part));
  std::free(text);
  directory = std::move(result);
  return true;
}

// One tree, which the names see as drive C:.
bool CurrentDrive(char& drive) {
  drive = 'C';
  return true;
}

bool DriveExists(char drive) { return drive == 'C'; }

bool DriveDirectory(char drive, HostDirectory& directory) {
  return DriveExists(drive) && WorkingDirectory(directory);
}

std::string DriveRootPath(char) { return {}; }

bool NamesDevice(std::string_view) { return false; }

Listing ListDirectory(const char* path,
                      void (*visit)(const DirectoryEntry& entry, void* context),
                      void* context) {
  HostCalls& calls = GetHostCalls();
  DIR* listing;
  do {
    listing = calls.opendir(path);
  } while (listing == nullptr && errno == EINTR);
  if (listing == nullptr) {
    if (errno == ENOMEM) return Listing::kNoMemory;
    return (errno == ENOENT || errno == ENOTDIR) ? Listing::kMissing
                                                 : Listing::kUnlisted;
  }
  Listing result = Listing::kListed;
  for (;;) {
    // readdir answers null at the end and on a failure; only errno tells.
    errno = 0;
    const dirent* item = calls.readdir(listing);
    if (item == nullptr) {
      if (errno == ENOMEM)
        result = Listing::kNoMemory;
      else if (errno != 0)
        result = Listing::kUnlisted;
      break;
    }
    visit(DirectoryEntry{item->d_name, {}}, context);
  }
  calls.closedir(listing);
  return result;
}

ErrorCode StatusOfPath(const std::string& path, PathStatus& status) {
  struct stat info;
  if (Retrying([&] { return GetHostCalls().statPath(path.c_str(), &info); }) !=
      0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      status = PathStatus{};
      return ErrorCode::kNone;
    }
    return MapHostError(errno, HostOperation::kOpenForReading);
  }
  PathStatus result;
  result.kind = S_ISREG(info.st_mode)   ? PathKind::kRegularFile
                : S_ISDIR(info.st_mode) ? PathKind::kDirectory
                                        : PathKind::kOther;
  result.modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
      info.st_mtim.tv_nsec;
  status = result;
  return ErrorCode::kNone;
}

ErrorCode HandleSize(HostHandle handle, std::uint64_t& size) {
  struct stat info;
  if (Retrying([&] { return GetHostCalls().fstat(Fd(handle), &info); }) != 0) {
    return MapHostError(errno, HostOperation::kRead);
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return ErrorCode::kNone;
}

ErrorCode MakeDirectory(const std::string& path) {
  HostCalls& calls = GetHostCalls();
  if (Retrying([&] { return calls.mkdir(path.c_str(), 0777); }) == 0) {
    return ErrorCode::kNone;
  }
  const int error = errno;
  if (error != EEXIST) {
    return MapHostError(error, HostOperation::kOpenForWriting,
                        /*missingDirectory=*/true);
  }
  // The name is taken: by a directory (kept as it is) or by something else.
  DIR* listing = calls.opendir(path.c_str());
  if (listing == nullptr) return ErrorCode::kPathFileAccessError;
  calls.closedir(listing);
  return ErrorCode::kNone;
}

bool ReadSmallFile(const std::string& path, std::size_t limit,
                   std::string& text) {
  HostCalls& calls = GetHostCalls();
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  char bytes[4096];
  limit = std::min(limit, sizeof bytes);
  std::size_t count = 0;
  bool failed = false;
  while (count < limit) {
    const ssize_t read = calls.read(fd, bytes + count, limit - count);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) failed = true;
    if (read <= 0) break;
    count += static_cast<std::size_t>(read);
  }
  (void)calls.close(fd);  // read only: nothing is lost if it fails
  if (failed) return false;
  std::string result(bytes, count);
  text = std::move(result);
  return true;
}

std::size_t AllowedProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return GetHostCalls().getAffinity(0, sizeof allowed, &allowed) == 0
             ? static_cast<std::size_t>(CPU_COUNT(&allowed))
             : std::thread::hardware_concurrency();
}

bool ProcessorHasNeon() {
#if defined(__arm__)
  return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#else
  return false;
#endif
}

bool StartThread(void* (*body)(void*), void* argument, BlockedSignals blocked,
                 HostThread& thread) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  // A size the host does not take leaves its default.
  (void)::pthread_attr_setstacksize(&attributes, kThreadStackSize);
  // The new thread starts with the mask of the thread that starts it.
  sigset_t mask;
  sigset_t previous;
  if (blocked == BlockedSignals::kAll) {
    sigfillset(&mask);
  } else {
    sigemptyset(&mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      sigaddset(&mask, signal);
    }
  }
  pthread_sigmask(SIG_BLOCK, &mask, &previous);
  pthread_t started;
  const int refused =
      GetHostCalls().createThread(&started, &attributes, body, argument);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (refused != 0) return false;
  HostThread result;
  std::memcpy(&result.id, &started, sizeof started);
  thread = result;
  return true;
}

void JoinThread(HostThread thread) {
  pthread_t id;
  std::memcpy(&id, &thread.id, sizeof id);
  // A join fails only for a thread that is not there to wait for.
  (void)GetHostCalls().joinThread(id, nullptr);
}

long WriteStandardOutput(HostHandle handle, const void* buffer,
                         std::size_t count) {
  return GetHostCalls().write(Fd(handle), buffer, count);
}

long WriteDirectly(HostHandle handle, const void* buffer, std::size_t count) {
  return ::write(Fd(handle), buffer, count);
}

void WriteAll(HostHandle handle, WriteCall write, const char* bytes,
              std::size_t count) {
  // The wait is counted across every write that would block: a stopped
  // terminal may answer that it takes bytes, and then take none.
  int waitLeft = kWouldBlockWaitMilliseconds;
  while (count > 0) {
    const long written = write(handle, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        waitLeft > 0) {
      pollfd ready = {Fd(handle), POLLOUT, 0};
      const int step = std::min(waitLeft, kWouldBlockPollMilliseconds);
      waitLeft -= step;
      (void)GetHostCalls().poll(&ready, 1, step);
      continue;
    }
    // Console output does not fail: a closed pipe, a full disk or a bad
    // handle loses the bytes and the run goes on.
    return;
  }
}

// The host hands out the lowest free descriptor, so the null device lands
// on a standard descriptor only when it is free: a test of it that fails
// for another reason never replaces one that is open. Whatever the null
// device lands on past standard error is closed again.
void KeepStandardOutputTaken() {
  HostCalls& calls = GetHostCalls();
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (calls.fcntl(fd, F_GETFD, 0) != -1) continue;
    int null;
    do {
      null =
          calls.open("/dev/null",
                     (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY, 0);
    } while (null < 0 && errno == EINTR);
    if (null < 0) return;
    if (null > STDERR_FILENO) {
      (void)calls.close(null);
      return;
    }
  }
}

bool SetStandardOutputWaits(bool waits) {
  const int status = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (status < 0) return true;
  const bool waited = (status & O_NONBLOCK) == 0;
  (void)::fcntl(STDOUT_FILENO, F_SETFL,
                waits ? (status & ~O_NONBLOCK) : (status | O_NONBLOCK));
  return waited;
}

bool StandardOutputIsTerminal() {
  return GetHostCalls().isatty(STDOUT_FILENO) != 0;
}

const char* TerminalName() { return GetHostCalls().getenv("TERM"); }

bool ReadEnvironment(const char* name, std::string& value) {
  const char* found = GetHostCalls().getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

// A POSIX terminal takes the sequences and glyphs as it is.
bool TakeTerminal() { return true; }

void ReleaseTerminal() {}

// A POSIX terminal is drawn with control sequences, never in cells.
bool TerminalDrawsCells() { return false; }
void PutConsoleCells(int, int, std::string_view, int) {}
void ScrollConsoleRows(int, int, int) {}
void ClearConsoleCells(int) {}
void PlaceConsoleCursor(int, int) {}

bool TerminalSize(int& columns, int& rows) {
  winsize size = {};
  if (GetHostCalls().ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
      size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

void InstallTerminationHandler(void (*handler)(int signal)) {
  HostCalls& calls = GetHostCalls();
  terminationHandler = handler;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)calls.sigaction(SIGPIPE, &ignore, nullptr);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous = {};
    (void)calls.sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    (void)calls.sigaction(signalNumber, &action, nullptr);
  }
}

void RaiseSignal(int signal) { raise(signal); }

void InstallStopHandlers(void (*onStop)(int signal),
                         void (*onContinue)(int signal)) {
  HostCalls& calls = GetHostCalls();
  stopHandler = onStop;
  continueHandler = onContinue;
  struct sigaction previous = {};
  (void)calls.sigaction(SIGTSTP, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    (void)calls.sigaction(SIGTSTP, &action, nullptr);
  }
  struct sigaction action = {};
  action.sa_handler = OnContinue;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  (void)calls.sigaction(SIGCONT, &action, nullptr);
}

// The handler runs with SIGTSTP blocked: the default action is put back
// and the signal let through, which stops the process at once; once it is
// continued, the handler is put back before the signal is blocked again.
// Past the seam: a stub's refusal here would leave the handler in place
// for the signal it lets through.
void StopProcessFromHandler() {
  struct sigaction handler = {};
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &handler);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &only, &previous);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &handler, nullptr);
}

void PauseNanoseconds(long nanoseconds) {
  timespec pause = {nanoseconds / 1000000000, nanoseconds % 1000000000};
  (void)GetHostCalls().nanosleep(&pause, nullptr);
}

ErrorCode MapHostError(int error, HostOperation operation,
                       bool missingDirectory) {
  const bool reading = operation == HostOperation::kOpenForReading;
  switch (error) {
    case ENOENT:
      if (missingDirectory) return ErrorCode::kPathNotFound;
      return IsOpen(operation) ? ErrorCode::kFileNotFound
                               : ErrorCode::kDeviceIoError;
    case ENOTDIR:
    case ELOOP:
      return ErrorCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:  // a directory is no file
    case ENXIO:   // a FIFO without a reader, a device without its unit
    case ENODEV:
      return ErrorCode::kPathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a mandatory lock on the file
    case EDEADLK:
    case ENOLCK:
      return ErrorCode::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return reading ? ErrorCode::kFileNotFound : ErrorCode::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // Opening, no room means no room for another directory entry.
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kDiskFull;
    case EIO:
      return ErrorCode::kDeviceIoError;
    case ENAMETOOLONG:
      return ErrorCode::kBadFileName;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    default:
      if (reading) return ErrorCode::kFileNotFound;
      if (IsOpen(operation)) return ErrorCode::kTooManyFiles;
      return ErrorCode::kPathFileAccessError;
  }
}

}  // namespace talmero
