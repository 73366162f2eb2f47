// The read-ahead workers of a file open for reading: while the scan looks at
// one block, threads of their own fetch the next ones, make their maps and
// do the reader's work on them, so that the copy out of the page cache and
// the passes over the bytes do not stand in the scan's way, and each block's
// bytes are looked at on the processor that copied them.
//
// The reads come one after the other, in the order of the file, whichever
// worker makes them; the blocks come out in that order, and a refused read
// or the end of the file ends the reading there, so what the reader sees is
// what reading block by block would have given.

#include "services/blocks/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "services/blocks/blocks.h"
#include "services/host/host.h"

namespace talmero {

namespace {

// Turns of a spin before a waiting thread goes to sleep: some tens of
// microseconds, about as long as a block takes to read and work on. A
// thread that sleeps costs the one that wakes it a system call, and on a
// virtual machine its processor may take long to come back.
constexpr int kSpins = 2000;

// Something threads wait for: they look again for a while, then sleep
// until Signal. The state they look at is held in atomics, changed before
// Signal; Signal costs nothing while no thread sleeps.
class Waiter {
 public:
  template <class Ready>
  void Wait(Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      if (ready()) return;
      Pause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Seen by Signal, or this thread sees the change: both are sequentially
    // consistent.
    sleepers_.fetch_add(1);
    changed_.wait(lock, ready);
    sleepers_.fetch_sub(1);
  }
  void Signal() {
    if (sleepers_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

 private:
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> sleepers_{0};
};

}  // namespace

struct ReadAhead {
  struct Slot {
    BlockBytes bytes;
    BlockMaps maps;
    std::string notes;
    std::size_t notesAt = kNoNotes;
    long count = 0;
    ErrorCode error = ErrorCode::kNone;
    std::atomic<bool> ready{false};  // read and worked on, not yet taken
  };

  HostHandle handle = kNoHandle;
  std::size_t blockSize = 0;
  LineProbes probes{};
  RunWork work = nullptr;
  // Read k goes to slot k % slotCount, free once read k - slotCount is
  // taken.
  std::unique_ptr<Slot[]> slots;
  std::size_t slotCount = 0;
  // Held by the one worker that takes the next read and makes it.
  std::atomic<bool> turnHeld{false};
  std::uint64_t claimed = 0;  // reads begun, counted by the turn's holder
  std::atomic<std::uint64_t> taken{0};  // reads the reader has taken
  std::atomic<bool> ended{false};       // a read gave the end or a refusal
  std::atomic<bool> stop{false};        // the file is being closed
  Waiter turnFree;                      // the workers wait for the turn
  Waiter slotFree;                      // the worker holding the turn waits
  Waiter slotReady;                     // the reader waits
  std::vector<HostThread> threads;

  ~ReadAhead() {
    stop = true;
    turnFree.Signal();
    slotFree.Signal();
    for (HostThread thread : threads) JoinThread(thread);
  }

  // Without the memory for the maps or the notes, the slot goes without:
  // the reader maps the block itself and scans it without notes.
  void MakeMapsAndNotes(Slot& slot) const {
    try {
      MakeMapsAndNotesOf(slot);
    } catch (const std::bad_alloc&) {
      slot.maps.made = false;
      slot.notesAt = kNoNotes;
    }
  }

  // The maps of the slot's bytes, and the work on the run at its start:
  // its first byte, or the next after an LF there, which may end the CR LF
  // of the block before.
  void MakeMapsAndNotesOf(Slot& slot) const {
    const char* bytes = slot.bytes.get();
    const auto count = static_cast<std::size_t>(slot.count);
    MapBlock(bytes, count, probes, slot.maps);
    slot.notes.clear();
    slot.notesAt = kNoNotes;
    if (work == nullptr) return;
    const std::size_t start = bytes[0] == kLf ? 1 : 0;
    const PlainSpan span = FindPlainSpan(bytes, count, slot.maps, start);
    if (span.lines == 0) return;
    PlainRun plain;
    DescribePlainRun(bytes, count, slot.maps, start, span, plain);
    work(plain, slot.notes);
    slot.notesAt = start;
  }

  void ReleaseTurn() {
    turnHeld = false;
    turnFree.Signal();
  }

  void Work() {
    for (;;) {
      // The turn is looked at before it is taken, so that waiting workers
      // do not write its cache line over and over.
      turnFree.Wait([this] {
        return stop || (!turnHeld.load() && !turnHeld.exchange(true));
      });
      if (stop || ended) {
        // The turn may not be this worker's: then it only passes on.
        if (!stop) ReleaseTurn();
        return;
      }
      slotFree.Wait([this] { return stop || taken + slotCount > claimed; });
      if (stop) return;
      Slot& slot = slots[claimed++ % slotCount];
      std::size_t read = 0;
      slot.error = ReadHandle(handle, slot.bytes.get(), blockSize, read);
      const long count =
          slot.error == ErrorCode::kNone ? static_cast<long>(read) : -1;
      slot.count = count;
      if (count <= 0) ended = true;  // before the next worker takes the turn
      ReleaseTurn();
      if (count > 0) MakeMapsAndNotes(slot);
      slot.ready = true;
      slotReady.Signal();
      if (count <= 0) return;
    }
  }
};

namespace {

void* RunWorker(void* ahead) {
  static_cast<ReadAhead*>(ahead)->Work();
  return nullptr;
}

}  // namespace

void ReadAheadDelete::operator()(ReadAhead* ahead) const { delete ahead; }

ReadAheadPointer StartReadAhead(HostHandle handle, std::size_t blockSize,
                                const LineProbes& probes, RunWork work,
                                std::size_t workers) {
  ReadAheadPointer ahead(new (std::nothrow) ReadAhead);
  if (!ahead) return nullptr;
  ahead->handle = handle;
  ahead->blockSize = blockSize;
  ahead->probes = probes;
  ahead->work = work;
  workers = std::max<std::size_t>(workers, 1);
  // Two blocks for each worker, so that one can be read while the other is
  // worked on, and two more to ride out an uneven scan.
  try {
    ahead->threads.reserve(workers);
    ahead->slotCount = 2 * workers + 2;
    ahead->slots.reset(new ReadAhead::Slot[ahead->slotCount]);
    for (std::size_t i = 0; i < ahead->slotCount; ++i) {
      ahead->slots[i].bytes = NewBlockBytes(blockSize + kBlockSlack);
      if (!ahead->slots[i].bytes) return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A worker that cannot be started leaves the reads to those that were;
  // with none, the file is read in place. The workers take no signal: they
  // are for the thread that runs the pass.
  for (std::size_t i = 0; i < workers; ++i) {
    HostThread thread;
    if (!StartThread(RunWorker, ahead.get(), BlockedSignals::kAll, thread)) {
      break;
    }
    ahead->threads.push_back(thread);  // reserved: cannot throw
  }
  if (ahead->threads.empty()) return nullptr;
  return ahead;
}

long TakeReadAhead(ReadAhead& ahead, RunWork work, BlockBytes& block,
                   BlockMaps& maps, std::string& notes, std::size_t& notesAt,
                   ErrorCode& error) {
  ReadAhead::Slot& slot = ahead.slots[ahead.taken % ahead.slotCount];
  ahead.slotReady.Wait([&slot] { return slot.ready.load(); });
  // The slot stays the reader's until it is counted as taken.
  const long count = slot.count;
  error = slot.error;
  if (count > 0) {
    block.swap(slot.bytes);
    std::swap(maps, slot.maps);
    notes.swap(slot.notes);
    notesAt = work == ahead.work ? slot.notesAt : kNoNotes;
  }
  slot.ready = false;
  ++ahead.taken;
  ahead.slotFree.Signal();
  return count;
}

}  // namespace talmero
