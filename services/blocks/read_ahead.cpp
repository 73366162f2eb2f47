// The read-ahead workers of the files open for reading: while the scan looks at
// one block, threads of their own fetch the next ones, make their maps and
// do the reader's job on them, so that the copy out of the page cache and
// the passes over the bytes do not stand in the scan's way, and each block's
// bytes are looked at on the processor that copied them.
//
// Each worker reads a block of its own at its place in the file, at the
// same time as the others. The blocks come out in the order of the file,
// and the first one that is not whole (short, empty or refused) is the last
// one that comes out: what lies past it was read at places that reading
// block by block would not have read from, since a file that grows or
// shrinks meanwhile may have another end. The reader goes on from there
// itself, one read after the other, so that the end of the file is always
// found by a read made after every byte before it was read. A reader whose
// next block is not ready yet does a worker's part meanwhile, on the reads
// after it, rather than sleep.
//
// A stream (a file that is decompressed) can only be read from its place
// on, one read after the other, and its reads cost more than the maps and
// the job on their bytes: one worker reads it ahead, and nothing else, and
// the reader maps and scans each block while the worker makes the next.
//
// The threads and their blocks serve one file after the other: a run of
// many logs starts them once, and a log is given to them and taken back
// (once none of them touches its handle any more) at the cost of waking
// them, not of starting them and making their blocks.

#include "services/blocks/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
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

// How long the reader looks again for its next block before it sleeps,
// when there is a processor for each thread: about a tenth of the time a
// block takes a worker. A thread that sleeps costs the one that wakes it a
// system call, and on a virtual machine its processor may take long to
// come back; one that spins on a processor another thread needs takes its
// time away.
constexpr std::chrono::microseconds kReaderSpin{10};

// How long a worker that is ahead of the reader sleeps before it looks
// again for a free slot: about the time the reader takes for a few blocks.
// The reader wakes the workers only before it waits itself: waking them
// for every slot it frees would put a system call for each on its way.
constexpr std::chrono::microseconds kWorkerNap{50};

// How long a worker that has left a file looks for the next one before it
// sleeps, when there is a processor for each thread: longer than a reader
// takes from the end of one log to the first block of the next (closing,
// finding and opening it). A worker that slept is woken by a system call,
// and on a virtual machine its processor may take long to come back: a
// hub of logs of a few blocks each waited for that at every log.
constexpr std::chrono::microseconds kWorkerSpinBetweenFiles{200};

// No read has been found to end the blocks yet.
constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

// Something threads wait for: they look again for a while, if they may,
// then sleep until Signal, or for a nap at a time when they take one. The
// state they look at is held in atomics, changed before Signal; Signal
// costs nothing while no thread sleeps.
class Waiter {
 public:
  template <class Ready>
  void Wait(Ready ready, std::chrono::microseconds spin,
            std::chrono::microseconds nap) {
    if (ready()) return;
    if (spin.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + spin;
      do {
        for (int i = 0; i < 16; ++i) {
          if (ready()) return;
          Pause();
        }
      } while (std::chrono::steady_clock::now() < until);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Seen by Signal, or this thread sees the change: both are sequentially
    // consistent.
    sleepers_.fetch_add(1);
    if (nap.count() > 0) {
      while (!changed_.wait_for(lock, nap, ready)) {
      }
    } else {
      changed_.wait(lock, ready);
    }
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
    std::string journal;
    std::size_t journalAt = kNoJournal;
    std::size_t count = 0;
    ErrorCode error = ErrorCode::kNone;
    std::atomic<bool> ready{false};  // read and worked on, not yet taken
  };

  // The file being read: set by the reader while no worker is in a file,
  // and read by the workers that BeginReadAhead counted in for it.
  HostHandle handle = kNoHandle;
  ByteSource source;              // the stream, when the blocks are its reads
  std::uint64_t firstOffset = 0;  // the place in the file of read 0
  LineProbes probes{};
  Job job = nullptr;

  std::size_t blockSize = 0;
  // Read k, at start + k * blockSize, goes to slot k % slotCount, free once
  // read k - slotCount is taken.
  std::unique_ptr<Slot[]> slots;
  std::size_t slotCount = 0;
  // How long the reader and a worker without a file look again before
  // they sleep: set before the workers start.
  std::chrono::microseconds readerSpin{0};
  std::chrono::microseconds workerSpin{0};
  std::atomic<std::uint64_t> claimed{0};  // reads begun, by any worker
  std::atomic<std::uint64_t> taken{0};    // reads the reader has taken
  // The first read that gave less than a block; none after it is made.
  std::atomic<std::uint64_t> endAt{kNoEnd};
  // The files begun, times kFileStep, plus how many workers take part in
  // the last one: workers 0 to that count less one. One word, so that a
  // worker sees the two together.
  std::atomic<std::uint64_t> file{0};
  // The workers counted in for the last file that have not left it yet:
  // until none has, the reader leaves the file's fields alone.
  std::atomic<std::size_t> inFile{0};
  std::atomic<bool> leave{false};  // the file is being ended
  std::atomic<bool> stop{false};   // the workers are being ended
  bool reading = false;            // the reader's: a file is begun, not ended
  Waiter fileBegun;                // workers without a file wait
  Waiter slotFree;                 // the workers wait
  Waiter slotReady;                // the reader waits
  Waiter workersLeft;              // the reader waits, ending a file
  // What each worker is started with, kept while it runs.
  struct Start {
    ReadAhead* ahead = nullptr;
    std::size_t index = 0;
  };
  std::unique_ptr<Start[]> starts;
  std::vector<HostThread> threads;
  std::string readerScratch;  // the journal the reader writes, as a worker

  static constexpr std::uint64_t kFileStep = 256;

  ~ReadAhead() {
    End();
    stop = true;
    fileBegun.Signal();
    for (HostThread thread : threads) JoinThread(thread);
  }

  // Without the memory for the maps or the journal, the slot goes without:
  // the reader maps the block itself and scans it without a journal.
  void MakeMapsAndJournal(Slot& slot, std::string& scratch) const {
    try {
      MakeMapsAndJournalOf(slot, scratch);
    } catch (const std::bad_alloc&) {
      slot.maps.made = false;
      slot.journalAt = kNoJournal;
    }
  }

  // The maps of the slot's bytes, and the job on the stretch at its start:
  // its first byte, or the next after an LF there, which may end the CR LF
  // of the block before. The journal is written into `scratch`, the
  // thread's own, and copied to the slot in one go: the slot's journal was
  // last written on another processor, and the job's small writes into
  // them would each wait for a line of that processor's cache.
  void MakeMapsAndJournalOf(Slot& slot, std::string& scratch) const {
    const char* bytes = slot.bytes.get();
    const std::size_t count = slot.count;
    MapBlock(bytes, count, probes, slot.maps);
    slot.journalAt = kNoJournal;
    if (job == nullptr) return;
    const std::size_t start = bytes[0] == kLf ? 1 : 0;
    const StretchSpan span = FindStretchSpan(bytes, count, slot.maps, start);
    if (span.lines == 0) return;
    Stretch plain;
    DescribeStretch(bytes, count, slot.maps, start, span, plain);
    job(plain, scratch);
    slot.journal.assign(scratch);
    slot.journalAt = start;
  }

  // Read `read` gave less than a block: no read after it is made, and the
  // workers waiting to make one are let go.
  void EndAt(std::uint64_t read) {
    std::uint64_t end = endAt.load();
    while (read < end && !endAt.compare_exchange_weak(end, read)) {
    }
    slotFree.Signal();
  }

  // Makes read `read` into its slot, which is free, and works on it, the
  // journal written into `scratch` first; gives whether it was whole.
  bool MakeRead(std::uint64_t read, std::string& scratch) {
    Slot& slot = slots[read % slotCount];
    std::size_t count = 0;
    if (source.read != nullptr) {
      slot.error =
          source.read(source.state, slot.bytes.get(), blockSize, count);
    } else {
      slot.error = ReadHandleAt(handle, firstOffset + read * blockSize,
                                slot.bytes.get(), blockSize, count);
    }
    slot.count = slot.error == ErrorCode::kNone ? count : 0;
    const bool whole =
        slot.error == ErrorCode::kNone && slot.count == blockSize;
    if (!whole) EndAt(read);
    if (slot.count > 0 && source.read == nullptr) {
      MakeMapsAndJournal(slot, scratch);
    } else {
      slot.maps.made = false;
      slot.journalAt = kNoJournal;
    }
    slot.ready = true;
    slotReady.Signal();
    return whole;
  }

  // The reads of the file a worker was counted in for, until one is not
  // whole, the file is ended or the workers are.
  void ReadFile(std::string& scratch) {
    for (;;) {
      const std::uint64_t read = claimed.fetch_add(1);
      slotFree.Wait(
          [this, read] {
            return leave || stop || read > endAt || taken + slotCount > read;
          },
          std::chrono::microseconds{0}, kWorkerNap);
      if (leave || stop || read > endAt) return;
      if (!MakeRead(read, scratch)) return;
    }
  }

  void Work(std::size_t index) {
    std::string scratch;
    std::uint64_t seen = 0;
    for (;;) {
      fileBegun.Wait([this, seen] { return stop || file != seen; }, workerSpin,
                     std::chrono::microseconds{0});
      if (stop) return;
      seen = file.load();
      // A worker not counted in (a stream has one) touches nothing of the
      // file: the reader may begin the next one meanwhile.
      if (index >= seen % kFileStep) continue;
      ReadFile(scratch);
      if (inFile.fetch_sub(1) == 1) workersLeft.Signal();
    }
  }

  void Begin(HostHandle fileHandle, std::uint64_t start,
             const LineProbes& fileProbes, Job fileJob,
             const ByteSource& fileSource) {
    assert(!reading && "a file is begun while the last one is read ahead");
    handle = fileHandle;
    source = fileSource;
    firstOffset = start;
    probes = fileProbes;
    job = fileJob;
    for (std::size_t i = 0; i < slotCount; ++i) slots[i].ready = false;
    claimed = 0;
    taken = 0;
    endAt = kNoEnd;
    leave = false;
    const std::size_t workers = source.read != nullptr ? 1 : threads.size();
    inFile = workers;
    file = (file / kFileStep + 1) * kFileStep + workers;
    reading = true;
    fileBegun.Signal();
  }

  void End() {
    if (!reading) return;
    leave = true;
    slotFree.Signal();
    // A worker counted in that has not woken yet leaves the file at once.
    fileBegun.Signal();
    workersLeft.Wait([this] { return inFile == 0; }, readerSpin,
                     std::chrono::microseconds{0});
    reading = false;
  }

  // The reader's turn at a worker's job while the block it waits for is not
  // ready: it makes the next read that no worker has begun, if that read's
  // slot is free and no read has ended the blocks. Gives false when there
  // is none to make, and always for a stream, whose reads are the worker's.
  bool MakeNextRead() {
    if (source.read != nullptr) return false;
    std::uint64_t read = claimed.load();
    do {
      if (read >= taken + slotCount || read > endAt) return false;
    } while (!claimed.compare_exchange_weak(read, read + 1));
    (void)MakeRead(read, readerScratch);
    return true;
  }
};

namespace {

void* WorkerThread(void* start) {
  const auto* worker = static_cast<const ReadAhead::Start*>(start);
  worker->ahead->Work(worker->index);
  return nullptr;
}

}  // namespace

void ReadAheadDelete::operator()(ReadAhead* ahead) const { delete ahead; }

ReadAheadPointer StartReadAhead(std::size_t workers, std::size_t blockSize) {
  ReadAheadPointer ahead(new (std::nothrow) ReadAhead);
  if (!ahead) return nullptr;
  ahead->blockSize = blockSize;
  workers = std::clamp<std::size_t>(workers, 1, ReadAhead::kFileStep - 1);
  // Four blocks for each worker, and two more. With two, a worker that had
  // to wait for its slot, or was slow with its block, left the reader
  // without one about one block in fifteen; with four, when the workers are
  // enough to keep ahead of the reader, it finds its next block not ready
  // about once in a thousand blocks of 128 KiB.
  try {
    ahead->threads.reserve(workers);
    ahead->starts.reset(new ReadAhead::Start[workers]);
    ahead->slotCount = 4 * workers + 2;
    ahead->slots.reset(new ReadAhead::Slot[ahead->slotCount]);
    for (std::size_t i = 0; i < ahead->slotCount; ++i) {
      ahead->slots[i].bytes = NewBlockBytes(blockSize + kBlockSlack);
      if (!ahead->slots[i].bytes) return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // With fewer processors than threads, waiting means sleeping.
  if (workers + 1 <= BudgetProcessors()) {
    ahead->readerSpin = kReaderSpin;
    ahead->workerSpin = kWorkerSpinBetweenFiles;
  }
  // A worker that cannot be started leaves the reads to those that were;
  // with none, the files are read in place. The workers take no signal:
  // they are for the thread that runs the pass.
  for (std::size_t i = 0; i < workers; ++i) {
    ahead->starts[i] = {ahead.get(), i};
    HostThread thread;
    if (!StartThread(WorkerThread, &ahead->starts[i], BlockedSignals::kAll,
                     thread)) {
      break;
    }
    ahead->threads.push_back(thread);  // reserved: cannot throw
  }
  if (ahead->threads.empty()) return nullptr;
  return ahead;
}

std::size_t ReadAheadWorkers(const ReadAhead& ahead) {
  return ahead.threads.size();
}

std::size_t ReadAheadBlockSize(const ReadAhead& ahead) {
  return ahead.blockSize;
}

void BeginReadAhead(ReadAhead& ahead, HostHandle handle, std::uint64_t start,
                    const LineProbes& probes, Job job,
                    const ByteSource& source) {
  ahead.Begin(handle, start, probes, job, source);
}

void EndReadAhead(ReadAhead& ahead) { ahead.End(); }

ErrorCode TakeReadAhead(ReadAhead& ahead, Job job, BlockBytes& block,
                        BlockMaps& maps, std::string& journal,
                        std::size_t& journalAt, std::size_t& count) {
  assert(ahead.reading && "a read is taken from no file");
  ReadAhead::Slot& slot = ahead.slots[ahead.taken % ahead.slotCount];
  if (!slot.ready.load()) {
    // The worker of this read may sleep waiting for its slot.
    ahead.slotFree.Signal();
    // A reader that waited would sleep and be woken for each block the
    // workers are late with, which on a virtual machine costs more than
    // the block: it reads the blocks after it meanwhile, as a worker.
    while (!slot.ready.load() && ahead.MakeNextRead()) {
    }
    ahead.slotReady.Wait([&slot] { return slot.ready.load(); },
                         ahead.readerSpin, std::chrono::microseconds{0});
  }
  // The slot stays the reader's until it is counted as taken.
  const std::size_t read = slot.count;
  const ErrorCode error = slot.error;
  if (error == ErrorCode::kNone && read > 0) {
    block.swap(slot.bytes);
    std::swap(maps, slot.maps);
    journal.swap(slot.journal);
    journalAt = job == ahead.job ? slot.journalAt : kNoJournal;
  }
  slot.ready = false;
  ++ahead.taken;
  if (error != ErrorCode::kNone) return error;
  count = read;
  return ErrorCode::kNone;
}

}  // namespace talmero
