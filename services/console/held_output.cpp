// Console bytes gathered in a ring and written by one writer thread, so that
// a burst of progress dots costs a few writes instead of one per dot.
//
// The console thread (the producer) copies bytes in and publishes `head`;
// the writer thread (the consumer) writes from `tail` to `head` and then
// publishes `tail`. The ring needs no lock; the mutex and the condition
// variable only put the threads to sleep and wake them. A signal handler on
// the console thread may take over: it sets `stopping`, waits for a write in
// progress to end, and writes the rest itself.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "services/console/console_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// How long a signal handler waits for the writer to finish its write.
constexpr int kSignalWaitSteps = 200;
constexpr long kSignalWaitStepNanoseconds = 10L * 1000 * 1000;

struct HeldOutput {
  // Invariant: tail <= head <= tail + kHeldOutputCapacity; the bytes from
  // tail to head (positions modulo the capacity) are held.
  alignas(64) char ring[kHeldOutputCapacity];
  // Each on a line of its own: the producer stores `head` for every item,
  // the writer stores `tail` once a write.
  alignas(64) std::atomic<std::uint64_t> head{0};
  alignas(64) std::atomic<std::uint64_t> tail{0};
  std::atomic<bool> writing{false};   // the writer is inside a write
  std::atomic<bool> stopping{false};  // a signal handler took over
  std::atomic<HostHandle> fd{kStandardOutput};
  std::atomic<WriteCall> write{nullptr};

  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> running{false};  // a writer thread runs; set under mutex
  // Guarded by `mutex`.
  bool stop = false;
  bool flushRequested = false;
  bool producerWaiting = false;
  std::chrono::steady_clock::time_point heldSince;
  HostThread writer;

  ~HeldOutput() { StopHeldOutput(); }
};

HeldOutput held;

std::uint64_t HeldCount() { return held.head.load() - held.tail.load(); }

// Writes ring positions `from` to `to` (at most one capacity apart).
void WriteRing(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    std::size_t offset = from % kHeldOutputCapacity;
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(to - from, kHeldOutputCapacity - offset));
    WriteAll(held.fd.load(), held.write.load(), held.ring + offset, count);
    from += count;
  }
}

// Writes what is held; returns false when a signal handler has taken over.
bool WriteHeld() {
  held.writing.store(true);
  if (held.stopping.load()) {
    held.writing.store(false);
    return false;
  }
  std::uint64_t to = held.head.load();
  WriteRing(held.tail.load(), to);
  held.tail.store(to);
  held.writing.store(false);
  return true;
}

void* WriterLoop(void*) {
  std::unique_lock<std::mutex> lock(held.mutex);
  for (;;) {
    // Looks at the ring again after half the bound without a wake-up: a
    // producer's wake-up may miss the writer going to sleep.
    while (!held.wake.wait_for(lock, kMaxHoldTime / 2,
                               [] { return held.stop || HeldCount() > 0; })) {
    }
    if (HeldCount() == 0) return nullptr;
    // Hold the bytes for half the bound, so that a burst goes out in one
    // write and the write itself still ends within the bound.
    held.wake.wait_until(lock, held.heldSince + kMaxHoldTime / 2, [] {
      return held.stop || held.flushRequested || held.producerWaiting;
    });
    held.flushRequested = false;
    auto started = std::chrono::steady_clock::now();
    lock.unlock();
    bool wrote = WriteHeld();
    lock.lock();
    // Bytes that came during the write came after it started: they may be
    // held from then on, which keeps a steady stream at one write per hold.
    held.heldSince = std::max(held.heldSince, started);
    held.wake.notify_all();
    if (!wrote) return nullptr;
  }
}

// Returns false when no thread can be started: the bytes are then written
// as they come.
bool StartWriterThread() {
  // The writer runs with the termination signals blocked, so that their
  // handler always interrupts the console thread, never the writer.
  return StartThread(WriterLoop, nullptr, BlockedSignals::kTermination,
                     held.writer);
}

// The producer found the ring full: wake the writer and wait for room.
void WaitForRoom() {
  std::unique_lock<std::mutex> lock(held.mutex);
  held.producerWaiting = true;
  held.wake.notify_all();
  held.wake.wait(lock, [] {
    return !held.running || held.stopping.load() ||
           HeldCount() < kHeldOutputCapacity;
  });
  held.producerWaiting = false;
}

// Bytes came into an empty ring: the writer may be asleep.
void WakeWriter() {
  std::lock_guard<std::mutex> lock(held.mutex);
  held.heldSince = std::chrono::steady_clock::now();
  held.wake.notify_all();
}

}  // namespace

void StartHeldOutput(HostHandle fd, WriteCall write) {
  StopHeldOutput();
  held.fd.store(fd);
  held.write.store(write);
  held.stopping.store(false);
  std::lock_guard<std::mutex> lock(held.mutex);
  held.stop = false;
  held.flushRequested = false;
  held.running = StartWriterThread();
}

void HoldBytes(std::string_view bytes) {
  if (!held.running.load()) {
    if (held.write.load() != nullptr) {
      WriteAll(held.fd.load(), held.write.load(), bytes.data(), bytes.size());
    }
    return;
  }
  while (!bytes.empty()) {
    std::uint64_t head = held.head.load();
    std::size_t room =
        kHeldOutputCapacity - static_cast<std::size_t>(head - held.tail.load());
    if (room == 0) {
      if (held.stopping.load()) return;
      WaitForRoom();
      continue;
    }
    std::size_t offset = head % kHeldOutputCapacity;
    std::size_t count =
        std::min({room, bytes.size(), kHeldOutputCapacity - offset});
    std::memcpy(held.ring + offset, bytes.data(), count);
    // A release store, not a fenced one: a fence would wait here for the
    // copy's lines, which the writer read last on its own processor, once
    // for every item the console holds.
    held.head.store(head + count, std::memory_order_release);
    bytes.remove_prefix(count);
    // Bytes came into a ring the writer had emptied: it may be asleep. The
    // look at `tail` may come before the store of `head` is seen, and miss
    // a writer that is just going to sleep; the writer then finds the
    // bytes when it looks again, within half the bound (WriterLoop).
    if (held.tail.load(std::memory_order_acquire) >= head) WakeWriter();
  }
}

void FlushHeldOutput() {
  std::uint64_t target = held.head.load();
  std::unique_lock<std::mutex> lock(held.mutex);
  if (!held.running) return;
  held.flushRequested = true;
  held.wake.notify_all();
  held.wake.wait(lock, [target] {
    return held.tail.load() >= target || held.stopping.load();
  });
}

void StopHeldOutput() {
  {
    std::lock_guard<std::mutex> lock(held.mutex);
    if (!held.running) return;
    held.stop = true;
    held.wake.notify_all();
  }
  JoinThread(held.writer);
  std::lock_guard<std::mutex> lock(held.mutex);
  held.running = false;
  held.wake.notify_all();
}

void WriteHeldOutputFromSignal() {
  held.stopping.store(true);
  // Storing `stopping` before reading `writing` pairs with the writer, which
  // stores `writing` before it reads `stopping`: either the writer sees that
  // the handler took over, or the handler waits for its write to end.
  for (int step = 0; step < kSignalWaitSteps && held.writing.load(); ++step) {
    PauseNanoseconds(kSignalWaitStepNanoseconds);
  }
  // A write stuck for that long (a stopped terminal) would stop ours too.
  if (held.writing.load() || held.write.load() == nullptr) return;
  WriteRing(held.tail.load(), held.head.load());
}

}  // namespace talmero
