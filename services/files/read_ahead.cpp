// The read-ahead worker of a file open for reading: while the scan looks at
// one block, a thread of its own fetches the next ones and makes their maps,
// so that the copy out of the page cache and the pass over the bytes do not
// stand in the scan's way. The blocks come out in the order they were read,
// and a refused read or the end of the file ends the worker there, so what
// the reader sees is what reading block by block would have given.

#include <pthread.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {

namespace {

// Blocks read ahead: enough to ride out an uneven scan, few enough to stay
// in the cache.
constexpr std::size_t kSlots = 4;

}  // namespace

struct ReadAhead {
  struct Slot {
    std::unique_ptr<char[]> bytes;
    BlockMaps maps;
    long count = 0;
    int error = 0;
  };

  int handle = -1;
  std::size_t blockSize = 0;
  LineProbes probes{};
  std::array<Slot, kSlots> slots;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t filled = 0;  // slots read and not yet taken, from `head` on
  std::size_t head = 0;    // the next slot to take
  bool stop = false;       // the file is being closed
  std::thread thread;

  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }

  void Work() {
    for (std::size_t tail = 0;; tail = (tail + 1) % kSlots) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return stop || filled < kSlots; });
        if (stop) return;
      }
      // The slot at `tail` is the worker's until it is counted as filled.
      Slot& slot = slots[tail];
      ssize_t count;
      do {
        count = GetHostCalls().read(handle, slot.bytes.get(), blockSize);
      } while (count < 0 && errno == EINTR);
      slot.count = static_cast<long>(count);
      slot.error = count < 0 ? errno : 0;
      if (count > 0) {
        MapBlock(slot.bytes.get(), static_cast<std::size_t>(count), probes,
                 slot.maps);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++filled;
      }
      changed.notify_all();
      if (count <= 0) return;
    }
  }
};

void ReadAheadDelete::operator()(ReadAhead* ahead) const { delete ahead; }

ReadAheadPointer StartReadAhead(int handle, std::size_t blockSize,
                                const LineProbes& probes) {
  ReadAheadPointer ahead(new (std::nothrow) ReadAhead);
  if (!ahead) return nullptr;
  ahead->handle = handle;
  ahead->blockSize = blockSize;
  ahead->probes = probes;
  for (ReadAhead::Slot& slot : ahead->slots) {
    slot.bytes.reset(new (std::nothrow) char[blockSize + kBlockSlack]());
    if (!slot.bytes) return nullptr;
  }
  // The worker takes no signal: they are for the thread that runs the pass.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    ahead->thread = std::thread(&ReadAhead::Work, ahead.get());
  } catch (const std::system_error&) {
    ahead.reset();
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ahead;
}

long TakeReadAhead(ReadAhead& ahead, std::unique_ptr<char[]>& block,
                   BlockMaps& maps, int& error) {
  std::unique_lock<std::mutex> lock(ahead.mutex);
  ahead.changed.wait(lock, [&ahead] { return ahead.filled > 0; });
  ReadAhead::Slot& slot = ahead.slots[ahead.head];
  const long count = slot.count;
  error = slot.error;
  if (count > 0) {
    block.swap(slot.bytes);
    std::swap(maps, slot.maps);
  }
  ahead.head = (ahead.head + 1) % kSlots;
  --ahead.filled;
  lock.unlock();
  ahead.changed.notify_all();
  return count;
}

}  // namespace talmero
