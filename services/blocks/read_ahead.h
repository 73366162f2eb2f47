#ifndef TALMERO_SERVICES_BLOCKS_READ_AHEAD_H_
#define TALMERO_SERVICES_BLOCKS_READ_AHEAD_H_

// The read-ahead workers of the files open for reading, and the
// processors' budget that decides how many a file may have.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/blocks/blocks.h"
#include "services/error_code.h"
#include "services/host/host.h"

namespace talmero {

/// The workers that read and map the next blocks of the files of a run,
/// one file at a time; deleting them stops them.
struct ReadAhead;
struct ReadAheadDelete {
  void operator()(ReadAhead* ahead) const;
};
using ReadAheadPointer = std::unique_ptr<ReadAhead, ReadAheadDelete>;

/// Where the bytes of a file come from when they are not the host file's
/// bytes as they stand (the bytes a compressed file decompresses to): a
/// stream, read from its place on, one read after the other. `read` fills
/// up to `capacity` bytes at `bytes` and writes their count to `count`: the
/// whole capacity, but at the end of the stream (0 there) or just before a
/// failure, which the next read raises. The read codes on a refusal;
/// `count` is unchanged then. A source with no `read` is none.
struct ByteSource {
  ErrorCode (*read)(void* state, char* bytes, std::size_t capacity,
                    std::size_t& count) = nullptr;
  void* state = nullptr;
};

/// Starts `workers` threads (at least one) that read blocks of `blockSize`
/// bytes ahead of a reader, with the room for the blocks and their maps,
/// and leaves them waiting for a file: the threads and the room serve
/// every file that BeginReadAhead gives them, so a run of many files starts
/// them once. nullptr when no thread can be started or there is no memory
/// for the blocks.
ReadAheadPointer StartReadAhead(std::size_t workers, std::size_t blockSize);

/// The workers and the block size that `ahead` was started with.
std::size_t ReadAheadWorkers(const ReadAhead& ahead);
std::size_t ReadAheadBlockSize(const ReadAhead& ahead);

/// Sets the workers, which have no file (none was begun, or the last one
/// was ended), reading the blocks of `handle` from byte `start` on, a block
/// at a time at their places and a few blocks ahead, several at once, each
/// making the maps of the blocks it read for `probes` and doing `job`
/// (unless nullptr) on the stretch at the block's start. The handle's own
/// place is left where it is. With a `source`, the blocks are its reads
/// instead, made by one worker, which leaves the maps and the job to the
/// reader. They stop at the first read that gives less than a block
/// (short, empty or refused), or when the file is ended.
void BeginReadAhead(ReadAhead& ahead, HostHandle handle, std::uint64_t start,
                    const LineProbes& probes, Job job,
                    const ByteSource& source = {});

/// Ends the file that BeginReadAhead began, if any: the reads not yet taken
/// are dropped, and once it returns no worker touches the handle or the
/// source any more (they may be closed). The workers wait for the next file.
void EndReadAhead(ReadAhead& ahead);

/// The next read of the file begun, in the order of the file, its byte
/// count written to `count`. When it gave bytes, they, their maps and their
/// journal are swapped into `block`, `maps` and `journal`, and `journalAt` is
/// set to the start of the stretch the journal stands for (kNoJournal when
/// there is none, or when they were made by another job than `job`); otherwise
/// all are left alone. A read that gave less than a whole block is the last
/// one: the workers have left the file, and the reads after it are the
/// caller's, from its end on (an empty one tells nothing of where the file
/// ends now: it may have been made before the reads ahead of it). While the
/// next read is not ready, the calling thread makes the later reads that no
/// worker has begun itself, as a worker would, and waits only when there is
/// none. Raises the read codes of a refused read, which is the last one
/// too; `count` and the rest are unchanged then.
[[nodiscard]] ErrorCode TakeReadAhead(ReadAhead& ahead, Job job,
                                      BlockBytes& block, BlockMaps& maps,
                                      std::string& journal,
                                      std::size_t& journalAt,
                                      std::size_t& count);

/// The processors the process may use: those it may run on, no more than
/// its control group's time share allows. Found once.
std::size_t BudgetProcessors();

/// How many read-ahead workers a file may have when the processors decide:
/// one fewer than the processors the process may run on (and its control
/// group's time share allows), at most six, and none with one. Found once.
std::size_t DefaultReadAheadWorkers();

}  // namespace talmero

#endif  // TALMERO_SERVICES_BLOCKS_READ_AHEAD_H_
