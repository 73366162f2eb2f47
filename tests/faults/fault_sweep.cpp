// The fault sweep: the whole run made again and again in a child process,
// each time with one host call failed (the k-th call of its kind, for every
// k and every way that call can fail, short reads and writes included) or
// with the k-th allocation failed. Every run must end in one of the
// outcomes the operator is promised:
//
// - the unfaulted output (a failure that changes nothing: an interrupted
//   call made again, a short read, a worker or writer thread that did not
//   start, a lost piece of console output);
// - the failure report at the end of the console, exit status 1, and in
//   TALMERO.txt a part of the report (or nothing, when it was never made);
// - "NAME Read Error..." and the report of the bytes read before the
//   failure: the report of the log cut after its last line end read, exit
//   status 3;
// - "NAME Not Found..." and the report of the run without that log, exit
//   status 3;
//
// never a signal, a word on standard error, or another exit status. Each
// child has an alarm, so a run that hangs ends as a failed case.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "services/console/console.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "services/host/host_seam.h"

// The allocation seam: once armed in a child, the k-th allocation of any
// form fails (std::bad_alloc, or nullptr for the nothrow forms); counted
// when armed with no k.
namespace {
std::atomic<bool> allocationsArmed{false};
std::atomic<long> allocations{0};
long failAllocation = 0;  // 0: none fails

bool AllocationFails() {
  if (!allocationsArmed.load(std::memory_order_relaxed)) return false;
  return allocations.fetch_add(1) + 1 == failAllocation;
}

void* Allocate(std::size_t size) {
  if (AllocationFails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace talmero {
namespace {

namespace fs = std::filesystem;

// The host calls the sweep fails, each kind named as the host names it.
#define TALMERO_SWEEP_OP(Kind, field, name, real, Result, Parameters) k##Kind,
enum Op { TALMERO_POSIX_HOST_CALLS(TALMERO_SWEEP_OP) kOps };
#undef TALMERO_SWEEP_OP
#define TALMERO_SWEEP_OP_NAME(Kind, field, name, real, Result, Parameters) name,
constexpr const char* kOpNames[kOps] = {
    TALMERO_POSIX_HOST_CALLS(TALMERO_SWEEP_OP_NAME)};
#undef TALMERO_SWEEP_OP_NAME

// The calls that only the report's replacement makes, beside an export's
// writing: a fault in one of them leaves the old report or the new one,
// never a part.
bool ReplacesTheReport(int op) {
  switch (op) {
    case kFsync:
    case kRename:
    case kUnlink:
    case kLstat:
    case kReadlink:
    case kFlock:
    case kFchmod:
    case kGetrandom:
      return true;
    default:
      return false;
  }
}

// An errno, or one of these.
constexpr int kShort = -1;  // a read or write of fewer bytes than asked
// Not a failure: the call is interrupted by a termination signal, which
// ends the run (the sweep of the exports).
constexpr int kTerminated = -2;
// The environment does not set the name asked for.
constexpr int kUnset = -3;

// The ways each call can fail. Every kind has its row: a call added to the
// host's list without one does not build.
std::vector<int> KindsOf(Op op) {
  switch (op) {
    case kOpen:
      return {EINTR, ENOENT, EACCES, EMFILE, EIO, ENOMEM};
    case kRead:
    case kPread:
      return {EINTR, EIO, EAGAIN, kShort};
    case kWrite:
      return {EINTR, EIO, ENOSPC, kShort};
    case kClose:
    case kFstat:
      return {EINTR, EIO};
    case kStatPath:
      return {EINTR, ENOENT, EACCES, EIO, ENOMEM};
    case kFtruncate:
      return {EINTR, EIO, EFBIG};
    case kFcntl:
      return {EINTR, EBADF};
    case kIsatty:
      return {EBADF};
    case kGetcwd:
      return {ENOENT, EACCES};
    case kOpendir:
      return {EINTR, EMFILE, EACCES, ENOMEM};
    case kReaddir:
      return {EIO, ENOMEM};
    case kClosedir:
      return {EBADF};
    case kGetAffinity:
      return {EINVAL};
    case kCreateThread:
      return {EAGAIN};
    // The thread is not there to wait for: it has ended and been waited
    // for already.
    case kJoinThread:
      return {ESRCH};
    case kFsync:
      return {EINTR, EIO, ENOSPC};
    case kRename:
      return {EINTR, EACCES, EXDEV, EIO, ENOSPC};
    case kUnlink:
      return {EINTR, EACCES, EIO};
    case kMkdir:
      return {EINTR, EACCES, ENOSPC, EIO};
    case kLstat:
      return {EINTR, EACCES, EIO, ENOMEM};
    case kReadlink:
      return {EINTR, EIO};
    case kFlock:
      return {EINTR, ENOLCK, EWOULDBLOCK};
    case kFchmod:
      return {EINTR, EPERM, EIO};
    case kGetrandom:
      return {EINTR, ENOSYS};
    case kIoctl:
      return {EINTR, ENOTTY, EBADF};
    case kSigaction:
      return {EINVAL};
    case kPoll:
      return {EINTR, ENOMEM};
    case kNanosleep:
      return {EINTR, EINVAL};
    case kGetenv:
      return {kUnset};
    case kOps:
      break;
  }
  return {};
}

constexpr int kMaxFds = 256;

// The size of the terminal that standard output answers as, in a hub of
// `terminal`: other than the console's own 80 x 25, which it takes when
// it cannot learn the size.
constexpr unsigned short kTerminalColumns = 100;
constexpr unsigned short kTerminalRows = 30;

constexpr std::string_view kOldReport = "LAST MONTH'S REPORT\r\n";
// The new report file of a run that was killed.
constexpr const char* kStaleName = ".talmero-report-00000000000000aa.tmp";

// What a child and its parent share: the fault to make, the calls counted,
// and where the fault struck.
struct Shared {
  int failOp = -1;  // -1: no host call fails
  long failAt = 0;
  int kind = 0;
  std::atomic<long> counts[kOps];
  std::atomic<bool> struck{false};
  char struckPath[512];
  long struckDelivered = 0;  // bytes read from that file before
  // Per descriptor: the path it was opened with and the bytes read.
  char paths[kMaxFds][512];
  std::atomic<long> delivered[kMaxFds];
  long allocationCount = 0;  // made by the last run, when counted
  // A signal to raise instead of a fault: before the `raiseAt`-th call of
  // `raiseOp` on a path that holds `raiseOn` (any path when empty).
  bool noNewFiles = false;  // the hub's directory takes no new file
  bool terminal = false;    // standard output answers as a terminal
  int raiseSignal = 0;
  int raiseOp = -1;
  long raiseAt = 0;
  long raiseSeen = 0;
  char raiseOn[64];
};
Shared* shared = nullptr;

// Raises the signal of a run that is to be interrupted here.
void MaybeRaise(int op, const char* path) {
  if (shared->raiseSignal == 0 || op != shared->raiseOp) return;
  if (shared->raiseOn[0] != '\0' &&
      (path == nullptr || std::strstr(path, shared->raiseOn) == nullptr)) {
    return;
  }
  if (++shared->raiseSeen == shared->raiseAt) ::raise(shared->raiseSignal);
}

// Whether this call of `op` is the one to fail; records where it struck.
bool Strikes(int op, int fd, const char* path = nullptr) {
  MaybeRaise(op, path != nullptr           ? path
                 : fd >= 0 && fd < kMaxFds ? shared->paths[fd]
                                           : nullptr);
  const long n = shared->counts[op].fetch_add(1) + 1;
  if (op != shared->failOp || n != shared->failAt) return false;
  shared->struck = true;
  if (fd >= 0 && fd < kMaxFds) {
    std::memcpy(shared->struckPath, shared->paths[fd],
                sizeof shared->struckPath);
    shared->struckDelivered = shared->delivered[fd].load();
  }
  return true;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int SweepOpen(const char* path, int flags, mode_t mode) {
  if (Strikes(kOpen, -1, path)) {
    std::snprintf(shared->struckPath, sizeof shared->struckPath, "%s", path);
    return Fail(shared->kind);
  }
  if (shared->noNewFiles && (flags & O_EXCL) != 0) return Fail(EACCES);
  const int fd = ::open(path, flags, mode);
  if (fd >= 0 && fd < kMaxFds) {
    std::snprintf(shared->paths[fd], sizeof shared->paths[fd], "%s", path);
    shared->delivered[fd] = 0;
  }
  return fd;
}

ssize_t SweepRead(int fd, void* buffer, std::size_t count) {
  if (Strikes(kRead, fd)) {
    if (shared->kind != kShort) return Fail(shared->kind);
    count = std::max<std::size_t>(count / 2, 1);
  }
  const ssize_t n = ::read(fd, buffer, count);
  if (n > 0 && fd >= 0 && fd < kMaxFds) shared->delivered[fd] += n;
  return n;
}

// A read at a place: the bytes before that place are those read from the
// file when it fails.
ssize_t SweepPread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (Strikes(kPread, fd)) {
    shared->struckDelivered = static_cast<long>(offset);
    if (shared->kind != kShort) return Fail(shared->kind);
    count = std::max<std::size_t>(count / 2, 1);
  }
  return ::pread(fd, buffer, count, offset);
}

ssize_t SweepWrite(int fd, const void* buffer, std::size_t count) {
  if (Strikes(kWrite, fd)) {
    if (shared->kind == kTerminated) ::raise(SIGTERM);
    if (shared->kind != kShort) return Fail(shared->kind);
    count = std::max<std::size_t>(count / 2, 1);
  }
  return ::write(fd, buffer, count);
}

int SweepClose(int fd) {
  if (Strikes(kClose, fd)) {
    // This host releases the descriptor whatever close answers.
    ::close(fd);
    return Fail(shared->kind);
  }
  return ::close(fd);
}

int SweepFstat(int fd, struct stat* info) {
  if (Strikes(kFstat, fd)) return Fail(shared->kind);
  return ::fstat(fd, info);
}

int SweepStatPath(const char* path, struct stat* info) {
  if (Strikes(kStatPath, -1)) {
    std::snprintf(shared->struckPath, sizeof shared->struckPath, "%s", path);
    return Fail(shared->kind);
  }
  return ::stat(path, info);
}

int SweepFtruncate(int fd, off_t length) {
  if (Strikes(kFtruncate, fd)) return Fail(shared->kind);
  return ::ftruncate(fd, length);
}

int SweepFcntl(int fd, int command, int argument) {
  if (Strikes(kFcntl, fd)) return Fail(shared->kind);
  return ::fcntl(fd, command, argument);
}

int SweepIsatty(int fd) {
  if (Strikes(kIsatty, fd)) {
    errno = shared->kind;
    return 0;
  }
  if (shared->terminal && fd == STDOUT_FILENO) return 1;
  return ::isatty(fd);
}

char* SweepGetcwd(char* buffer, std::size_t size) {
  if (Strikes(kGetcwd, -1)) {
    errno = shared->kind;
    return nullptr;
  }
  return ::getcwd(buffer, size);
}

DIR* SweepOpendir(const char* path) {
  if (Strikes(kOpendir, -1)) {
    errno = shared->kind;
    return nullptr;
  }
  return ::opendir(path);
}

dirent* SweepReaddir(DIR* listing) {
  if (Strikes(kReaddir, -1)) {
    errno = shared->kind;
    return nullptr;
  }
  return ::readdir(listing);
}

int SweepClosedir(DIR* listing) {
  if (Strikes(kClosedir, -1)) {
    ::closedir(listing);
    return Fail(shared->kind);
  }
  return ::closedir(listing);
}

int SweepGetAffinity(pid_t process, std::size_t size, cpu_set_t* set) {
  if (Strikes(kGetAffinity, -1)) return Fail(shared->kind);
  return ::sched_getaffinity(process, size, set);
}

int SweepCreateThread(pthread_t* thread, const pthread_attr_t* attributes,
                      void* (*body)(void*), void* argument) {
  if (Strikes(kCreateThread, -1)) return shared->kind;
  return ::pthread_create(thread, attributes, body, argument);
}

// The thread has ended and is waited for when the host answers that it is
// not there: the run goes on as it would after the join.
int SweepJoinThread(pthread_t thread, void** result) {
  const int joined = ::pthread_join(thread, result);
  if (Strikes(kJoinThread, -1)) return shared->kind;
  return joined;
}

int SweepFsync(int fd) {
  if (Strikes(kFsync, fd)) {
    if (shared->kind == kTerminated) ::raise(SIGTERM);
    return Fail(shared->kind);
  }
  return ::fsync(fd);
}

int SweepRename(const char* from, const char* to) {
  if (Strikes(kRename, -1, from)) {
    std::snprintf(shared->struckPath, sizeof shared->struckPath, "%s", from);
    if (shared->kind == kTerminated) ::raise(SIGTERM);
    return Fail(shared->kind);
  }
  return ::rename(from, to);
}

int SweepUnlink(const char* path) {
  if (Strikes(kUnlink, -1, path)) {
    std::snprintf(shared->struckPath, sizeof shared->struckPath, "%s", path);
    return Fail(shared->kind);
  }
  return ::unlink(path);
}

int SweepMkdir(const char* path, mode_t mode) {
  if (Strikes(kMkdir, -1, path)) {
    std::snprintf(shared->struckPath, sizeof shared->struckPath, "%s", path);
    return Fail(shared->kind);
  }
  return ::mkdir(path, mode);
}

int SweepLstat(const char* path, struct stat* info) {
  if (Strikes(kLstat, -1, path)) return Fail(shared->kind);
  return ::lstat(path, info);
}

ssize_t SweepReadlink(const char* path, char* buffer, std::size_t size) {
  if (Strikes(kReadlink, -1, path)) return Fail(shared->kind);
  return ::readlink(path, buffer, size);
}

int SweepFlock(int fd, int operation) {
  if (Strikes(kFlock, fd)) return Fail(shared->kind);
  return ::flock(fd, operation);
}

int SweepFchmod(int fd, mode_t mode) {
  if (Strikes(kFchmod, fd)) return Fail(shared->kind);
  return ::fchmod(fd, mode);
}

ssize_t SweepGetrandom(void* buffer, std::size_t count, unsigned flags) {
  if (Strikes(kGetrandom, -1)) return Fail(shared->kind);
  return ::getrandom(buffer, count, flags);
}

int SweepIoctl(int fd, unsigned long request, void* argument) {
  if (Strikes(kIoctl, fd)) return Fail(shared->kind);
  if (shared->terminal && fd == STDOUT_FILENO && request == TIOCGWINSZ) {
    winsize* size = static_cast<winsize*>(argument);
    *size = winsize{};
    size->ws_col = kTerminalColumns;
    size->ws_row = kTerminalRows;
    return 0;
  }
  return ::ioctl(fd, request, argument);
}

int SweepSigaction(int signal, const struct sigaction* action,
                   struct sigaction* previous) {
  if (Strikes(kSigaction, -1)) return Fail(shared->kind);
  return ::sigaction(signal, action, previous);
}

int SweepPoll(struct pollfd* descriptors, nfds_t count, int milliseconds) {
  if (Strikes(kPoll, -1)) return Fail(shared->kind);
  return ::poll(descriptors, count, milliseconds);
}

// Made in a signal handler too: nothing here but what is safe there.
int SweepNanosleep(const struct timespec* pause, struct timespec* left) {
  if (Strikes(kNanosleep, -1)) return Fail(shared->kind);
  return ::nanosleep(pause, left);
}

char* SweepGetenv(const char* name) {
  if (Strikes(kGetenv, -1)) return nullptr;
  return ::getenv(name);
}

void InstallSweepCalls() {
  HostCalls& calls = GetHostCalls();
#define TALMERO_SWEEP_CALL(Kind, field, name, real, Result, Parameters) \
  calls.field = Sweep##Kind;
  TALMERO_POSIX_HOST_CALLS(TALMERO_SWEEP_CALL)
#undef TALMERO_SWEEP_CALL
}
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fixture hub: its files (TALMERO.cfg, then the logs), how it is read.
struct Hub {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t blockSize = kDefaultReadBlockSize;
  std::size_t workers = 0;
  // Modification times (seconds) of files, which order a pattern's logs.
  std::map<std::string, long> times;
  // TALMERO.txt is the run's own link to kept/report.txt, and a new report
  // file of a killed run waits beside that file.
  bool linkedReport = false;
  // The directory takes no new file (a shared hub's): the report is
  // written over TALMERO.txt in place.
  bool noNewFiles = false;
  // Standard output (a file still) answers as a terminal of
  // kTerminalColumns x kTerminalRows, of TERM xterm: the console draws on
  // it with control sequences.
  bool terminal = false;
  std::vector<Op> onlyOps;  // the calls failed; empty: every call
  // The exports asked for, each a file of the hub, and what each held
  // before the run (nothing: it was not there).
  std::vector<std::pair<std::string, std::optional<std::string>>> exports;
  // The history folder the run keeps its month in (--history), missing
  // before the run; empty for none.
  std::string history;
  std::vector<std::string> compressed;  // the logs held as gzip members
};

// The month the example hub's run is kept as.
constexpr const char* kKeptMonth = "1993-08.json";

// The bytes zlib inflates from the first `count` bytes of the gzip members
// `file`, up to where they fail or end.
std::string InflatePrefix(const std::string& file, std::size_t count) {
  std::string out;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
  stream.avail_in = static_cast<uInt>(std::min(count, file.size()));
  char chunk[4096];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
    if (result == Z_STREAM_END && stream.avail_in >= 3 &&
        std::memcmp(stream.next_in, "\x1F\x8B\x08", 3) == 0) {
      inflateReset(&stream);
      continue;
    }
    if (result != Z_OK) break;
  }
  inflateEnd(&stream);
  return out;
}

// `bytes` as gzip members of at most `memberSize` bytes each.
std::string GzipMembers(std::string_view bytes, std::size_t memberSize) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += memberSize) {
    const std::string_view part = bytes.substr(at, memberSize);
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string member(deflateBound(&stream, uLong(part.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    stream.avail_in = uInt(part.size());
    stream.next_out = reinterpret_cast<Bytef*>(member.data());
    stream.avail_out = uInt(member.size());
    deflate(&stream, Z_FINISH);
    member.resize(stream.total_out);
    deflateEnd(&stream);
    out += member;
  }
  return out;
}

// What one run left behind.
struct Outcome {
  bool exited = false;
  int status = -1;  // the exit status, or the signal
  std::string console, report, standardError;
  bool reportExists = false;
  std::string strays;      // entries the run left beside the hub's files
  bool staleLeft = false;  // the killed run's file is still there
  std::string struckPath;
  long struckDelivered = 0;
  std::vector<std::optional<std::string>> exports;  // after the run
  std::optional<std::string> kept;  // the month kept in the history
  bool leftovers = false;           // a new file of an export was left behind
};

// Standard error without the lines an emulator adds of its own when the
// program it runs ends by a signal ("qemu: uncaught target signal 3 (Quit)
// - core dumped"): they are no word of the program's.
std::string WithoutEmulatorLines(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + at, end - at);
    if (!line.starts_with("qemu: uncaught target signal")) kept += line;
    at = end;
  }
  return kept;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("TALMERO_SOURCE_DIR");
    ASSERT_NE(nullptr, source) << "TALMERO_SOURCE_DIR names the source tree";
    examples_ = fs::path(source) / "examples";
    std::string pattern =
        (fs::temp_directory_path() / "talmero-sweep-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    directory_ = pattern;
    void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, memory);
    shared = new (memory) Shared;
  }

  void TearDown() override {
    if (shared != nullptr) ::munmap(shared, sizeof(Shared));
    shared = nullptr;
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  std::string Example(const std::string& name) {
    return Slurp(examples_ / name);
  }

  // The example hub's configuration and logs (week5.log is named but
  // missing).
  Hub ExampleHub() {
    Hub hub;
    hub.name = "example";
    hub.files.push_back({"TALMERO.cfg", Example("TALMERO.cfg")});
    for (const char* log :
         {"week1.log", "week2.log", "week3.log", "week4.log"}) {
      hub.files.push_back({log, Example(log)});
    }
    return hub;
  }

  // Writes the hub into a fresh directory of its own.
  fs::path MakeHub(const Hub& hub, const std::string& as) {
    const fs::path path = directory_ / as;
    fs::remove_all(path);
    fs::create_directories(path);
    if (hub.linkedReport) {
      fs::create_directories(path / "kept");
      fs::create_symlink("kept/report.txt", path / "TALMERO.txt");
    }
    for (const auto& [name, bytes] : hub.files) {
      Put(path / name, bytes);
      const auto time = hub.times.find(name);
      if (time == hub.times.end()) continue;
      const timespec at[2] = {{time->second, 0}, {time->second, 0}};
      ::utimensat(AT_FDCWD, (path / name).c_str(), at, 0);
    }
    return path;
  }

  // One whole run of `hub` in a child, with the fault set in `shared` (and
  // the allocation `failAt`, when `allocation`).
  Outcome RunChild(const Hub& hub, const fs::path& path, bool allocation,
                   long failAt) {
    // Last month's report, which a failed run must leave as it was.
    Put(path / "TALMERO.txt", kOldReport);
    const fs::path kept = hub.linkedReport ? path / "kept" : path;
    for (const auto& entry : fs::directory_iterator(kept)) {
      if (!keepStrays_ &&
          entry.path().filename().string().starts_with(".talmero")) {
        fs::remove(entry.path());
      }
    }
    if (hub.linkedReport && !keepStrays_) {
      Put(kept / kStaleName, "killed");
    }
    for (const auto& [name, before] : hub.exports) {
      fs::remove(path / name);
      if (before) Put(path / name, *before);
    }
    if (!hub.history.empty()) fs::remove_all(path / hub.history);
    const fs::path console = directory_ / "console";
    const fs::path standardError = directory_ / "stderr";
    for (auto& count : shared->counts) count = 0;
    shared->noNewFiles = hub.noNewFiles;
    shared->terminal = hub.terminal;
    shared->struck = false;
    shared->struckPath[0] = '\0';
    shared->struckDelivered = 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(20);
      // A run ended by SIGQUIT leaves no core file in the hub.
      const rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const int out = ::open(console.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const int err = ::open(standardError.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(path.c_str()) != 0) {
        ::_exit(99);
      }
      ResetFiles();
      SetReadBlockSize(hub.blockSize);
      SetReadAheadWorkers(hub.workers);
      InstallSweepCalls();
      if (hub.terminal) ::setenv("TERM", "xterm", 1);
      ResetConsole();
      // Made before allocations can fail: the run gets them.
      RunOptions options;
      for (const auto& [name, before] : hub.exports) {
        (void)before;
        ExportTarget target{name, ExportForm::kJson};
        if (name.ends_with(".csv")) target.form = ExportForm::kCsv;
        if (name.ends_with(".html")) target.form = ExportForm::kHtml;
        options.exports.push_back(target);
      }
      options.history = hub.history;
      failAllocation = allocation ? failAt : 0;
      allocations = 0;
      allocationsArmed = allocation;
      // An exception that escaped the run must not go on in the child as
      // the test: its status says so.
      int status = 98;
      try {
        status = talmero::Run(options);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "escaped: %s\n", e.what());
      }
      allocationsArmed = false;
      shared->allocationCount = allocations;
      ::_exit(status);
    }
    Outcome outcome;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
      outcome.status = -2;
      return outcome;
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.console = Slurp(console);
    outcome.standardError = WithoutEmulatorLines(Slurp(standardError));
    outcome.reportExists = fs::exists(path / "TALMERO.txt");
    outcome.report = Slurp(path / "TALMERO.txt");
    for (const auto& entry : fs::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      if (name == "TALMERO.txt" || (hub.linkedReport && name == "kept")) {
        continue;
      }
      bool known = name == hub.history ||
                   (name.starts_with(".talmero-") &&
                    !name.starts_with(".talmero-report-"));  // an export's
      for (const auto& file : hub.files) known = known || file.first == name;
      for (const auto& file : hub.exports) known = known || file.first == name;
      if (!known) outcome.strays += " " + name;
    }
    if (hub.linkedReport) {
      if (!fs::is_symlink(path / "TALMERO.txt")) outcome.strays += " (no link)";
      for (const auto& entry : fs::directory_iterator(kept)) {
        const std::string name = entry.path().filename().string();
        // The killed run's file may wait for a run that gets further.
        if (name == kStaleName) {
          outcome.staleLeft = true;
          continue;
        }
        if (name != "report.txt") outcome.strays += " kept/" + name;
      }
    }
    outcome.struckPath = shared->struckPath;
    outcome.struckDelivered = shared->struckDelivered;
    for (const auto& [name, before] : hub.exports) {
      (void)before;
      if (fs::exists(path / name)) {
        outcome.exports.push_back(Slurp(path / name));
      } else {
        outcome.exports.push_back(std::nullopt);
      }
    }
    // The report's new files are strays, judged above.
    for (const auto& entry : fs::directory_iterator(path)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".talmero-") &&
          !name.starts_with(".talmero-report-")) {
        outcome.leftovers = true;
        fs::remove(entry.path());
      }
    }
    if (!hub.history.empty() && fs::is_directory(path / hub.history)) {
      const fs::path month = path / hub.history / kKeptMonth;
      if (fs::exists(month)) outcome.kept = Slurp(month);
      for (const auto& entry : fs::directory_iterator(path / hub.history)) {
        if (entry.path().filename() != kKeptMonth) outcome.leftovers = true;
      }
    }
    return outcome;
  }

  // The report of `hub` with `log` cut after the last line end among its
  // first `delivered` bytes.
  const std::string& CutReport(const Hub& hub, const std::string& log,
                               long delivered) {
    const std::string key =
        hub.name + "/" + log + "@" + std::to_string(delivered);
    auto found = cutReports_.find(key);
    if (found != cutReports_.end()) return found->second;
    Hub cut = hub;
    const bool compressed =
        std::find(hub.compressed.begin(), hub.compressed.end(), log) !=
        hub.compressed.end();
    for (auto& [name, bytes] : cut.files) {
      if (name != log) continue;
      // A compressed log: the bytes inflated from those read.
      const std::string read =
          compressed ? InflatePrefix(bytes, std::size_t(delivered))
                     : bytes.substr(0, std::size_t(delivered));
      const std::size_t cr = read.rfind('\r');
      bytes = cr == std::string::npos ? "" : read.substr(0, cr + 1);
    }
    shared->failOp = -1;
    const Outcome outcome = RunChild(cut, MakeHub(cut, "cut"), false, 0);
    return cutReports_[key] = outcome.report;
  }

  // The report of `hub` without the LOG line of `log`, or without the file
  // `log` when a pattern names it.
  const std::string& WithoutReport(const Hub& hub, const std::string& log) {
    const std::string key = hub.name + "/" + log;
    auto found = withoutReports_.find(key);
    if (found != withoutReports_.end()) return found->second;
    Hub without = hub;
    std::string& cfg = without.files[0].second;
    const std::size_t line = cfg.find("LOG " + log + "\r\n");
    if (line != std::string::npos) {
      cfg.erase(line, log.size() + 6);
    } else {
      std::erase_if(without.files,
                    [&](const auto& file) { return file.first == log; });
    }
    shared->failOp = -1;
    const Outcome outcome =
        RunChild(without, MakeHub(without, "without"), false, 0);
    return withoutReports_[key] = outcome.report;
  }

  // Why `outcome` is not one of the promised ones; empty when it is.
  std::string Judge(const Hub& hub, const Outcome& clean,
                    const Outcome& outcome, bool consoleWriteFault) {
    if (!outcome.exited) return "signal " + std::to_string(outcome.status);
    if (!outcome.standardError.empty()) {
      return "standard error: " + outcome.standardError.substr(0, 200);
    }
    // Only a removal that failed may leave the new file, for the next run.
    if (!outcome.strays.empty() && shared->failOp != kUnlink) {
      return "left in the hub:" + outcome.strays;
    }
    // A fault in the replacement, or in a write to the new file, leaves
    // the old report or the new one whole.
    const bool replacing =
        ReplacesTheReport(shared->failOp) ||
        outcome.struckPath.find(".talmero-report-") != std::string::npos;
    // Written in place, the one write (or the cut after it) that fails
    // leaves TALMERO.txt cut: it must still end the run with the failure
    // report.
    const bool cutInPlace =
        hub.noNewFiles && outcome.struckPath.ends_with("/TALMERO.txt") &&
        (shared->failOp == kWrite || shared->failOp == kFtruncate);
    const bool asClean =
        outcome.status == clean.status && outcome.report == clean.report;
    if (cutInPlace && !asClean && outcome.status != 1) {
      return "a failed write in place did not end with the failure report";
    }
    if (replacing && !cutInPlace && outcome.report != kOldReport &&
        outcome.report != clean.report) {
      return "TALMERO.txt is neither the old report nor the new one";
    }
    if (outcome.status == clean.status && outcome.report == clean.report &&
        ConsoleAsClean(clean.console, outcome.console, consoleWriteFault)) {
      return "";
    }
    if (outcome.status == 1) {
      return JudgeFailureReport(clean, outcome, cutInPlace);
    }
    // A log that was missed, or read only in part, exits 3; nothing else.
    if (outcome.status != 3) {
      return "exit status " + std::to_string(outcome.status) +
             " with another output (fault at " + outcome.struckPath +
             "): " + outcome.console.substr(0, 400);
    }
    // The logs, and the LOG lines (a pattern may be found missing).
    std::vector<std::string> names;
    for (const auto& file : hub.files) names.push_back(file.first);
    const std::string& cfg = hub.files[0].second;
    for (std::size_t at = cfg.find("LOG "); at != std::string::npos;
         at = cfg.find("LOG ", at + 1)) {
      names.push_back(cfg.substr(at + 4, cfg.find('\r', at) - at - 4));
    }
    for (const std::string& name : names) {
      if (name == "TALMERO.cfg") continue;
      std::string upper = name;
      for (char& c : upper) c = char(std::toupper((unsigned char)c));
      if (HasMessage(outcome.console, upper, " Read Error...") &&
          outcome.struckPath.ends_with("/" + name)) {
        const std::string& cut = CutReport(hub, name, outcome.struckDelivered);
        if (outcome.report == cut) return "";
        return "Read Error on " + name + " after " +
               std::to_string(outcome.struckDelivered) +
               " bytes, but not the report of those bytes";
      }
      if (HasMessage(outcome.console, upper, " Not Found...") &&
          !HasMessage(clean.console, upper, " Not Found...")) {
        if (outcome.report == WithoutReport(hub, name)) return "";
        return name + " Not Found, but not the report without it";
      }
    }
    return "exit status 3 without a log missed (fault at " +
           outcome.struckPath + "): " + outcome.console.substr(0, 400);
  }

  static bool Same(const Outcome& clean, const Outcome& outcome) {
    return outcome.exited && outcome.status == clean.status &&
           outcome.console == clean.console && outcome.report == clean.report &&
           outcome.standardError.empty() && outcome.exports == clean.exports &&
           outcome.kept == clean.kept && !outcome.leftovers &&
           outcome.strays.empty();
  }

  // Why `outcome` of a run with exports is not a promised one; empty when
  // it is. Beside what Judge promises of the page: an export is the
  // unfaulted run's or what it held before, never a part of either; a run
  // that could not write one names it on standard error and exits 4 with
  // the page whole; a failure report writes none; a termination leaves
  // the one under way as it was; no new file is ever left behind.
  std::string JudgeExports(const Hub& hub, const Outcome& clean,
                           const Outcome& outcome, bool consoleWriteFault,
                           bool terminated) {
    if (outcome.leftovers) return "a new file of an export was left behind";
    // Only a removal that failed may leave the report's new file.
    if (!outcome.strays.empty() && shared->failOp != kUnlink) {
      return "left in the hub:" + outcome.strays;
    }
    if (!hub.history.empty()) {
      const std::string why = JudgeKept(hub, clean, outcome, terminated);
      if (!why.empty()) return why;
    }
    for (std::size_t i = 0; i < hub.exports.size(); ++i) {
      const std::string& name = hub.exports[i].first;
      const bool asBefore = outcome.exports[i] == hub.exports[i].second;
      const bool asClean = outcome.exports[i] == clean.exports[i];
      // A missed log gives other figures: its exports are written whole,
      // from the run without it, which Judge checks the page of.
      if (outcome.exited && outcome.status == 3) {
        if (asBefore || !outcome.exports[i]) {
          return "a log was missed, and " + name + " was not written";
        }
        continue;
      }
      if (!asBefore && !asClean) {
        return name + " is neither what it was nor the whole export";
      }
      if (terminated || !outcome.exited) continue;
      const std::string named =
          "talmero: cannot write the export to '" + name + "': ";
      const bool isNamed =
          outcome.standardError.find(named) != std::string::npos;
      if (isNamed && !asBefore) return name + " is named but was changed";
      if (outcome.status == 4 && !isNamed && !asClean) {
        return name + " is not named, but not written";
      }
      if (outcome.status == 1 && !asBefore) {
        return "the failure report, but " + name + " was written";
      }
    }
    if (terminated) {
      if (outcome.exited || outcome.status != SIGTERM) {
        return "not ended by the termination signal";
      }
      // Ended while the report's new file or an export was under way.
      if (outcome.report != kOldReport && outcome.report != clean.report) {
        return "TALMERO.txt is neither the old report nor the new one";
      }
      if (!outcome.strays.empty()) return "left in the hub:" + outcome.strays;
      return "";
    }
    if (outcome.exited && outcome.status == 4) {
      if (outcome.report != clean.report ||
          !ConsoleAsClean(clean.console, outcome.console, consoleWriteFault)) {
        return "exit status 4 without the whole page";
      }
      if (outcome.standardError.find("talmero: cannot write the export") != 0 &&
          outcome.standardError.find("talmero: cannot keep the run") != 0) {
        return "exit status 4 without an export named";
      }
      return "";
    }
    if (outcome.exited && outcome.status == 0) {
      for (std::size_t i = 0; i < hub.exports.size(); ++i) {
        if (outcome.exports[i] != clean.exports[i]) {
          return hub.exports[i].first + " is not the unfaulted run's";
        }
      }
    }
    return Judge(hub, clean, outcome, consoleWriteFault);
  }

  // Whether the kept month is the JSON export, but for the months that a
  // run with a history adds to its exports.
  static bool KeptAsExported(const std::string& kept,
                             const std::string& exported) {
    nlohmann::json month = nlohmann::json::parse(kept, nullptr, false);
    nlohmann::json run = nlohmann::json::parse(exported, nullptr, false);
    if (!run.is_object() || !run.contains("nodes")) return false;
    run.erase("months");
    for (nlohmann::json& node : run["nodes"]) node.erase("months");
    return month == run;
  }

  // Why the month kept in the history is not a promised one; empty when it
  // is: the unfaulted run's or none, never a part; none only when the run
  // said so (exit status 4), ended in the failure report or was ended; a
  // folder that could not be listed is named and passed over.
  std::string JudgeKept(const Hub& hub, const Outcome& clean,
                        const Outcome& outcome, bool terminated) {
    // A missed log gives other figures: the month is kept whole all the
    // same, as the JSON export beside it (which has nothing to compare
    // with) holds them.
    if (outcome.exited && outcome.status == 3) {
      if (!outcome.kept || !outcome.exports[0] ||
          !KeptAsExported(*outcome.kept, *outcome.exports[0])) {
        return "a log was missed, and the month was not kept as exported";
      }
      return "";
    }
    if (outcome.kept && outcome.kept != clean.kept) {
      return "the kept month is not the unfaulted run's";
    }
    if (terminated || !outcome.exited) return "";
    // Out of memory it is named without its path, which needs memory.
    const std::string named = "talmero: cannot keep the run in '" +
                              hub.history + "/" + kKeptMonth + "': ";
    const bool isNamed =
        outcome.standardError.find(named) != std::string::npos ||
        outcome.standardError.find("talmero: cannot keep the run: ") !=
            std::string::npos;
    if (isNamed && outcome.kept) return "the kept month is named but written";
    if (!outcome.kept && !isNamed && outcome.status != 1 &&
        outcome.status != 3) {
      return "no month kept, and none named";
    }
    if (outcome.status == 1 && outcome.kept) {
      return "the failure report, but the month was kept";
    }
    return "";
  }

  // Standard output whose terminal, kind or size could not be learnt: the
  // console is drawn for what was learnt (redirected output, a terminal
  // without cursor control, or one of 80 x 25), and the rest of the run is
  // the unfaulted one's.
  static bool TerminalUnknown(const Outcome& clean, const Outcome& outcome) {
    Outcome drawn = outcome;
    drawn.console = clean.console;
    return Same(clean, drawn);
  }

  // The history folder that could not be listed is named on standard
  // error, and the run goes on as the unfaulted one.
  static bool UnlistedHistory(const Hub& hub, const Outcome& clean,
                              const Outcome& outcome) {
    Outcome named = outcome;
    const std::string line = "talmero: " + hub.history + ": cannot be listed\n";
    if (hub.history.empty() || named.standardError != line) return false;
    named.standardError.clear();
    return Same(clean, named);
  }

  // Whether the console shows `message` after the log's name, on its line
  // or, when it did not fit there, on the next.
  static bool HasMessage(std::string_view console, const std::string& name,
                         std::string_view message) {
    const std::string end = std::string(message) + "\r\n";
    return console.find(name + end) != std::string_view::npos ||
           console.find(name + "\r\n" + end) != std::string_view::npos;
  }

  // Equal, or, when a console write failed, with one piece missing.
  static bool ConsoleAsClean(const std::string& clean,
                             const std::string& console, bool writeFault) {
    if (console == clean) return true;
    if (!writeFault || console.size() > clean.size()) return false;
    std::size_t prefix = 0;
    while (prefix < console.size() && console[prefix] == clean[prefix]) {
      ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < console.size() - prefix &&
           console[console.size() - 1 - suffix] ==
               clean[clean.size() - 1 - suffix]) {
      ++suffix;
    }
    return prefix + suffix == console.size();
  }

  static std::string JudgeFailureReport(const Outcome& clean,
                                        const Outcome& outcome,
                                        bool cutInPlace) {
    const std::string_view console = outcome.console;
    const std::size_t report =
        console.rfind("\r\n\r\nProgram Terminated On Error\r\n");
    if (report == std::string::npos)
      return "exit status 1 without the failure report";
    const std::string_view message = console.substr(report + 33);
    if (message.size() < 4 || !message.ends_with("\r\n\r\n") ||
        message.substr(0, message.size() - 4).find('\n') !=
            std::string_view::npos) {
      return "the failure report is not at the end of the console";
    }
    if (!std::string_view(clean.console)
             .starts_with(console.substr(0, report))) {
      return "the console before the failure report is not the run's";
    }
    if (outcome.report != kOldReport &&
        !std::string_view(clean.report).starts_with(outcome.report) &&
        !cutInPlace) {
      return "TALMERO.txt is not a part of the report";
    }
    return "";
  }

  // Fails every call of every kind in turn on `hub`; returns the runs.
  void SweepHostCalls(const Hub& hub) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path path = MakeHub(hub, "hub");
    shared->failOp = -1;
    const Outcome clean = RunChild(hub, path, false, 0);
    // A hub may miss a log on purpose: its unfaulted run exits 3.
    ASSERT_TRUE(clean.exited && (clean.status == 0 || clean.status == 3) &&
                clean.standardError.empty())
        << hub.name << ": the unfaulted run failed: " << clean.status
        << clean.standardError;
    ASSERT_TRUE(clean.strays.empty() && !clean.staleLeft)
        << hub.name << ": the unfaulted run left" << clean.strays;
    long counts[kOps];
    for (int op = 0; op < kOps; ++op) counts[op] = shared->counts[op];
    long runs = 0, bad = 0, calls = 0, kValues = 0;
    std::string summary;
    for (int op = 0; op < kOps; ++op) {
      calls += counts[op];
      if (counts[op] != 0) {
        summary +=
            std::string(" ") + kOpNames[op] + " " + std::to_string(counts[op]);
      }
      if (!hub.onlyOps.empty() &&
          std::find(hub.onlyOps.begin(), hub.onlyOps.end(), op) ==
              hub.onlyOps.end()) {
        continue;
      }
      // A few more than counted: the console's writes vary with timing.
      const long last = op == kWrite ? counts[op] + 2 : counts[op];
      kValues += last;
      std::vector<int> kinds = KindsOf(static_cast<Op>(op));
      if ((!hub.exports.empty() || !hub.history.empty()) &&
          (op == kWrite || op == kFsync || op == kRename)) {
        kinds.push_back(kTerminated);
      }
      for (long k = 1; k <= last; ++k) {
        for (int kind : kinds) {
          shared->failOp = op;
          shared->failAt = k;
          shared->kind = kind;
          const Outcome outcome = RunChild(hub, path, false, 0);
          ++runs;
          // A termination is made only in a call on a new file of the run
          // (an export's or the report's): the console's writer thread
          // never takes one.
          if (kind == kTerminated &&
              outcome.struckPath.find("/.talmero-") == std::string::npos) {
            continue;
          }
          const bool consoleWrite = op == kWrite && outcome.struckPath.empty();
          // An interrupted call is made again, and a short read is read
          // on: neither may change what the operator sees.
          const bool changesNothing =
              kind == EINTR ||
              ((op == kRead || op == kPread) && kind == kShort);
          std::string why;
          if (op == kOpendir && UnlistedHistory(hub, clean, outcome)) {
            why = "";
          } else if (hub.terminal &&
                     (op == kIsatty || op == kGetenv || op == kIoctl) &&
                     TerminalUnknown(clean, outcome)) {
            why = "";
          } else if (changesNothing && !Same(clean, outcome)) {
            why = "not the unfaulted output";
          } else if (!hub.exports.empty()) {
            why = JudgeExports(hub, clean, outcome, consoleWrite,
                               kind == kTerminated && shared->struck);
          } else {
            why = Judge(hub, clean, outcome, consoleWrite);
          }
          if (why.empty()) continue;
          ++bad;
          ADD_FAILURE() << hub.name << ": " << kOpNames[op] << " #" << k
                        << " failing with "
                        << (kind == kShort        ? "a short count"
                            : kind == kTerminated ? "a termination signal"
                            : kind == kUnset      ? "the name unset"
                                                  : std::strerror(kind))
                        << ": " << why;
        }
      }
    }
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    std::cout << hub.name << ": " << calls << " host calls (" << summary
              << " ), " << kValues << " k values, " << runs << " runs, " << bad
              << " bad, " << seconds << " s\n";
  }

  // Fails every allocation of the run in turn on `hub`, or every `stride`th.
  void SweepAllocations(const Hub& hub, long stride) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path path = MakeHub(hub, "hub");
    shared->failOp = -1;
    // Armed with no allocation to fail, the run counts them.
    const Outcome clean = RunChild(hub, path, true, 0);
    ASSERT_TRUE(clean.exited && (clean.status == 0 || clean.status == 3));
    const long count = shared->allocationCount;
    long runs = 0, bad = 0;
    for (long k = 1; k <= count + 1; k += stride) {
      const Outcome outcome = RunChild(hub, path, true, k);
      ++runs;
      const std::string why =
          hub.exports.empty() ? Judge(hub, clean, outcome, false)
                              : JudgeExports(hub, clean, outcome, false, false);
      if (why.empty()) continue;
      ++bad;
      ADD_FAILURE() << hub.name << ": allocation #" << k << " failing: " << why;
    }
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - started)
                               .count();
    std::cout << hub.name << ": " << count << " allocations, every " << stride
              << ": " << runs << " runs, " << bad << " bad, " << seconds
              << " s\n";
  }

  fs::path examples_, directory_;
  bool keepStrays_ = false;  // a run finds what the run before it left
  std::map<std::string, std::string> cutReports_, withoutReports_;
};

// The example hub in blocks of 512 bytes, read in place.
TEST_F(FaultSweep, ExampleHub) {
  Hub hub = ExampleHub();
  hub.blockSize = 512;
  SweepHostCalls(hub);
}

// The example hub with every line ended by a CR alone, so that a block may
// end right after a line's CR: a failed read there must keep the line.
TEST_F(FaultSweep, LinesEndedByCrAlone) {
  Hub hub = ExampleHub();
  hub.name = "lone CR";
  for (auto& [name, bytes] : hub.files) {
    if (name == "TALMERO.cfg") continue;
    std::string cut;
    for (char c : bytes) {
      if (c != '\n') cut += c;
    }
    bytes = cut;
  }
  // Link lines of 32 bytes, each with the next date: every block ends with
  // a line's CR, and the last line read decides the period's end.
  std::string dates;
  for (int i = 0; i < 200; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "%02d-%02d-94 LINK DONE, on time....\r",
                  1 + i / 28, 1 + i % 28);
    dates += line;
  }
  ASSERT_EQ(200u * 32u, dates.size());
  hub.files[0].second += "LOG dates.log\r\n";
  hub.files.push_back({"dates.log", dates});
  hub.blockSize = 512;
  SweepHostCalls(hub);
}

// The example's logs through a pattern, oldest first (not in the order of
// their names), and a pattern that matches none: every host call of the
// patterns' listing fails in turn.
Hub PatternHub(const std::string& examples) {
  Hub hub;
  hub.name = "pattern";
  hub.files.push_back({"TALMERO.cfg", "LOG week*.log\r\nLOG missing*.log\r\n"});
  const long times[] = {1000, 4000, 3000, 2000};
  int i = 0;
  for (const char* log : {"week1.log", "week2.log", "week3.log", "week4.log"}) {
    hub.files.push_back({log, Slurp(fs::path(examples) / log)});
    hub.times[log] = times[i++];
  }
  hub.blockSize = 512;
  return hub;
}

TEST_F(FaultSweep, PatternHub) {
  SweepHostCalls(PatternHub(examples_.string()));
}

// The report kept elsewhere through the run's own link, with a new file
// that a killed run left there: every call that follows the link, and the
// removal of what the killed run left, fails in turn.
TEST_F(FaultSweep, LinkedReportAndAKilledRunsFile) {
  Hub hub = ExampleHub();
  hub.name = "linked";
  hub.blockSize = 512;
  hub.linkedReport = true;
  SweepHostCalls(hub);
}

// A shared hub, whose directory takes no new file: the report is written
// over TALMERO.txt in one go at the end, and each of those calls fails in
// turn too.
TEST_F(FaultSweep, SharedHubWrittenInPlace) {
  Hub hub = ExampleHub();
  hub.name = "in place";
  hub.blockSize = 512;
  hub.noNewFiles = true;
  SweepHostCalls(hub);
}

// One log of many blocks, read ahead by one worker and by three.
Hub LargeHub(std::size_t workers, const std::string& examples) {
  Hub hub;
  hub.name = "large, " + std::to_string(workers) + " workers";
  hub.files.push_back({"TALMERO.cfg", "LOG big.log\r\nLOG week1.log\r\n"});
  std::string big;
  for (int round = 0; round < 2; ++round) {
    for (const char* log :
         {"week1.log", "week2.log", "week3.log", "week4.log"}) {
      big += Slurp(fs::path(examples) / log);
    }
  }
  hub.files.push_back({"big.log", big});
  hub.files.push_back({"week1.log", Slurp(fs::path(examples) / "week1.log")});
  hub.blockSize = 4096;
  hub.workers = workers;
  return hub;
}

TEST_F(FaultSweep, LargeLogReadAhead) {
  for (std::size_t workers : {1, 3}) {
    SweepHostCalls(LargeHub(workers, examples_.string()));
    if (HasFailure()) return;
  }
}

// The example hub on standard output that answers as a terminal, which the
// console draws on with control sequences: each call that learns whether
// standard output is a terminal, which kind and what size fails in turn.
// (The failure report drawn on a terminal is no text the judges read: the
// other calls are swept on redirected output.)
TEST_F(FaultSweep, TerminalOutput) {
  Hub hub = ExampleHub();
  hub.name = "terminal";
  hub.blockSize = 512;
  hub.terminal = true;
  hub.onlyOps = {kIsatty, kGetenv, kIoctl};
  SweepHostCalls(hub);
}

// A run ended by a signal at each moment: before the scan, during it,
// during the report, before the new report's rename and after it. The
// hub then holds last month's report or the new one, whole, and nothing
// else; a run killed outright may leave its new file, which the next run
// removes.
TEST_F(FaultSweep, SignalAtEachMoment) {
  Hub hub = ExampleHub();
  hub.blockSize = 512;
  const fs::path path = MakeHub(hub, "hub");
  shared->failOp = -1;
  const Outcome clean = RunChild(hub, path, false, 0);
  ASSERT_TRUE(clean.exited && clean.status == 0);
  struct Moment {
    const char* name;
    int op;
    long at;
    const char* on;
    bool newReport;
  };
  const Moment kMoments[] = {
      {"before the scan", kOpen, 1, "week1.log", false},
      {"during the scan", kRead, 6, "week2.log", false},
      {"during the report", kWrite, 1, ".talmero-report-", false},
      {"before the rename", kRename, 1, "", false},
      {"after the rename", kFsync, 2, "", true},
  };
  const std::pair<int, const char*> kSignals[] = {
      {SIGINT, "INT"},   {SIGTERM, "TERM"}, {SIGHUP, "HUP"},
      {SIGQUIT, "QUIT"}, {SIGKILL, "KILL"},
  };
  std::string table = "moment              ";
  for (const auto& [signal, name] : kSignals) table += std::string(name) + "  ";
  for (const Moment& m : kMoments) {
    table += "\n" + std::string(m.name);
    table.append(20 - std::string_view(m.name).size(), ' ');
    for (const auto& [signal, name] : kSignals) {
      SCOPED_TRACE(std::string(m.name) + ", SIG" + name);
      shared->raiseSignal = signal;
      shared->raiseOp = m.op;
      shared->raiseAt = m.at;
      shared->raiseSeen = 0;
      std::snprintf(shared->raiseOn, sizeof shared->raiseOn, "%s", m.on);
      const Outcome outcome = RunChild(hub, path, false, 0);
      shared->raiseSignal = 0;
      EXPECT_FALSE(outcome.exited) << "exit status " << outcome.status;
      EXPECT_EQ(signal, outcome.status);
      EXPECT_EQ("", outcome.standardError);
      const bool isOld = outcome.report == kOldReport;
      const bool isNew = outcome.report == clean.report;
      EXPECT_TRUE(m.newReport ? isNew : isOld);
      table += isOld ? "old " : isNew ? "new " : "PART";
      table.append(std::string_view(name).size() - 2, ' ');
      if (signal != SIGKILL) {
        EXPECT_EQ("", outcome.strays);
        continue;
      }
      // What a killed run left goes with the next run.
      keepStrays_ = true;
      const Outcome next = RunChild(hub, path, false, 0);
      keepStrays_ = false;
      EXPECT_TRUE(next.exited && next.status == 0);
      EXPECT_EQ(clean.report, next.report);
      EXPECT_EQ("", next.strays);
    }
  }
  std::cout << table << "\n";
}

// The example hub with a JSON export over an older one and a CSV export
// where none was: each host call of writing, syncing and renaming them
// failed in turn, or interrupted by a termination signal.
TEST_F(FaultSweep, Exports) {
  Hub hub = ExampleHub();
  hub.name = "exports";
  hub.exports = {{"old.json", std::string("an older export\n")},
                 {"new.csv", std::nullopt}};
  SweepHostCalls(hub);
}

// The example hub kept in a history folder that is not there yet, beside
// a JSON export (the first export, which the kept month must equal): each
// host call of making the folder and writing, syncing
// and renaming the month failed in turn, or interrupted by a termination.
TEST_F(FaultSweep, History) {
  Hub hub = ExampleHub();
  hub.name = "history";
  hub.exports = {{"month.json", std::nullopt}};
  hub.history = "hist";
  SweepHostCalls(hub);
}

// `hub` with `log` held as gzip members of `memberSize` bytes of it each,
// and some padding after them.
Hub Compressed(Hub hub, const std::string& log, std::size_t memberSize) {
  hub.name += ", " + log + " compressed";
  for (auto& [name, bytes] : hub.files) {
    if (name == log) bytes = GzipMembers(bytes, memberSize) + "padding";
  }
  hub.compressed.push_back(log);
  return hub;
}

// A compressed log read in blocks of 512 bytes, its members' bytes too:
// a refused or short read of them, and its first bytes looked at.
TEST_F(FaultSweep, CompressedLog) {
  Hub hub = ExampleHub();
  hub.blockSize = 512;
  SweepHostCalls(Compressed(hub, "week2.log", 6000));
}

// A compressed log of many blocks, decompressed ahead of the scan.
TEST_F(FaultSweep, CompressedLogReadAhead) {
  SweepHostCalls(
      Compressed(LargeHub(3, examples_.string()), "big.log", 1 << 20));
}

TEST_F(FaultSweep, Allocations) {
  Hub hub = ExampleHub();
  hub.blockSize = 512;
  SweepAllocations(hub, 1);
  if (HasFailure()) return;
  SweepAllocations(PatternHub(examples_.string()), 1);
  if (HasFailure()) return;
  SweepAllocations(LargeHub(3, examples_.string()), 1);
  if (HasFailure()) return;
  // The decompressor's memory, in place and read ahead.
  SweepAllocations(Compressed(hub, "week2.log", 6000), 1);
  if (HasFailure()) return;
  SweepAllocations(
      Compressed(LargeHub(3, examples_.string()), "big.log", 1 << 20), 1);
  if (HasFailure()) return;
  // After the page, an allocation that fails fails the exports alone.
  hub.name = "exports";
  hub.exports = {{"old.json", std::string("an older export\n")},
                 {"new.csv", std::nullopt}};
  SweepAllocations(hub, 1);
  if (HasFailure()) return;
  // And the comparison with a history, and keeping the month there.
  hub.name = "history";
  hub.exports = {{"month.json", std::nullopt}};
  hub.history = "hist";
  SweepAllocations(hub, 1);
}

}  // namespace
}  // namespace talmero
