// Line input: the end-of-file test and ReadLine over the block of a file open
// for reading.
//
// A line ends at a CR (an LF right after it is consumed with it), at an LF,
// at the end of the file or at a 1Ah, which ends the file wherever it
// stands; 00h bytes are dropped. The common line lies wholly in the block
// and holds neither 00h nor 1Ah: it is found from the block's next CR, LF
// and 00h or 1Ah, each searched for only when the position has passed the
// last one found (the CR and the LF with memchr, the others in the block's
// maps when it has them), and delivered as a view into the block. Everything
// else takes the slow path, which assembles the line in the entry's scratch
// buffer.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "services/blocks/blocks.h"
#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

// Bytes that need a decision; every other byte is appended as it stands.
constexpr std::array<bool, 256> kNeedsDecision = [] {
  std::array<bool, 256> table{};
  for (char c : {kCr, kLf, kNul, kEndMark}) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

std::size_t FindByte(const FileEntry& entry, std::size_t from, char byte) {
  const char* base = entry.block.get();
  const void* found = std::memchr(base + from, byte, entry.blockCount - from);
  return found
             ? static_cast<std::size_t>(static_cast<const char*>(found) - base)
             : entry.blockCount;
}

// The first 00h or 1Ah at or after `from`, blockCount when there is none:
// from the block's maps when they are made, which a block that came from a
// worker has; a search of the rest of the block for each would cost more
// than the line.
std::size_t FindStop(const FileEntry& entry, std::size_t from) {
  if (entry.maps.made) {
    return std::min(NextStop(entry.maps, from), entry.blockCount);
  }
  return std::min(FindByte(entry, from, kNul), FindByte(entry, from, kEndMark));
}

// Workers read ahead only with blocks of at least this size: the tests'
// tiny blocks are read in place.
constexpr std::size_t kReadAheadBlockSize = 4096;

// A file is read ahead when at least this many blocks of it are still to
// be read after its first: for fewer, waking the workers and ending them
// costs more than the reads they would make beside the reader.
constexpr std::uint64_t kBlocksWorthReadingAhead = 4;

// One read in place, at the entry's place in the file: from its source when
// it has one, else through the handle's own place until workers have read
// ahead, which leaves it behind.
ErrorCode ReadInPlace(FileEntry& entry, long& count) {
  if (entry.decoding != TextDecoding::kNone || !entry.undecoded.empty()) {
    entry.maps.made = false;
    return ReadDecodedBlock(entry, count);
  }
  std::size_t read = 0;
  ErrorCode error = ErrorCode::kNone;
  if (entry.source.read != nullptr) {
    error = entry.source.read(entry.source.state, entry.block.get(),
                              entry.blockSize, read);
  } else if (entry.readAheadTried) {
    error = ReadHandleAt(entry.handle, entry.readOffset, entry.block.get(),
                         entry.blockSize, read);
  } else {
    error = ReadHandle(entry.handle, entry.block.get(), entry.blockSize, read);
  }
  if (error != ErrorCode::kNone) return error;
  entry.maps.made = false;
  count = static_cast<long>(read);
  return ErrorCode::kNone;
}

// Sets the workers reading the file ahead, once, after the first read in
// place that filled a whole block (a file smaller than that is never asked
// its size), when enough of the file is still to be read; the scan of the
// block just read and the workers' first reads go on together. A stream's
// end cannot be foreseen: it is read ahead after such a read whatever its
// size.
void MayReadAhead(FileEntry& entry) {
  if (entry.readAheadLooked || entry.readAheadWorkers == 0 ||
      entry.blockSize < kReadAheadBlockSize ||
      entry.blockCount != entry.blockSize) {
    return;
  }
  entry.readAheadLooked = true;
  if (entry.source.read == nullptr) {
    // A size the host will not tell is taken for a large one.
    std::uint64_t size = 0;
    if (HandleSize(entry.handle, size) == ErrorCode::kNone &&
        (size <= entry.readOffset ||
         (size - entry.readOffset) / entry.blockSize <
             kBlocksWorthReadingAhead)) {
      return;
    }
  }
  if (entry.readAheadWorkers == kWorkersAsProcessorsAllow) {
    entry.readAheadWorkers = DefaultReadAheadWorkers();
    if (entry.readAheadWorkers == 0) return;
  }
  entry.readAheadTried = true;
  entry.readAhead =
      TakeReadAheadWorkers(entry.readAheadWorkers, entry.blockSize);
  if (!entry.readAhead) return;
  // Every worker, a single one too, does the job on the blocks it reads:
  // the reader does the same on the blocks it reads while it waits, so
  // that with one worker the two each take whole blocks.
  BeginReadAhead(*entry.readAhead, entry.handle, entry.readOffset, entry.probes,
                 entry.job, entry.source);
}

// Fetches the next block, from the workers while they read ahead. The end of
// the file sets `atEnd`; a refused read leaves the entry as it was (a later
// one is tried again, in place, at the same place).
[[gnu::noinline]] ErrorCode Refill(FileEntry& entry) {
  if (entry.deferredFailure != ErrorCode::kNone) {
    return std::exchange(entry.deferredFailure, ErrorCode::kNone);
  }
  long count = 0;
  ErrorCode error = ErrorCode::kNone;
  entry.journalAt = kNoJournal;
  if (entry.readAhead) {
    std::size_t taken = 0;
    error = TakeReadAhead(*entry.readAhead, entry.job, entry.block, entry.maps,
                          entry.journal, entry.journalAt, taken);
    // After a block that is not whole the reads are made here, one after
    // the other, and the next one decides where the file ends.
    if (error != ErrorCode::kNone || taken != entry.blockSize) {
      KeepReadAhead(entry.readAhead);
    }
    if (error == ErrorCode::kNone) {
      count = static_cast<long>(taken);
      if (count == 0) error = ReadInPlace(entry, count);
    }
  } else {
    error = ReadInPlace(entry, count);
  }
  // A decompressor without the memory it needs ends the run as any
  // allocation of the run that fails does.
  if (error == ErrorCode::kOutOfMemory) throw std::bad_alloc();
  if (count < 0 || error != ErrorCode::kNone) return error;
  entry.readOffset += static_cast<std::uint64_t>(count);
  entry.blockCount = static_cast<std::size_t>(count);
  entry.blockPosition = 0;
  entry.plainKnown = false;
  entry.marksKnown = false;
  if (count == 0) entry.atEnd = true;
  MayReadAhead(entry);
  return ErrorCode::kNone;
}

// Whether a byte can be read: refills an empty block, and sets `atEnd` at
// the end of the file or on a 1Ah, leaving the position on it.
ErrorCode PeekByte(FileEntry& entry, bool& available) {
  if (!entry.atEnd && entry.blockPosition == entry.blockCount) {
    if (ErrorCode e = Refill(entry); e != ErrorCode::kNone) return e;
  }
  if (!entry.atEnd && entry.block[entry.blockPosition] == kEndMark) {
    entry.atEnd = true;
  }
  available = !entry.atEnd;
  return ErrorCode::kNone;
}

// Collects a line's bytes up to the length limit; past it, counts only, so
// that a line of any length is consumed in bounded memory.
class LineCollector {
 public:
  explicit LineCollector(std::string& scratch) : scratch_(scratch) {
    scratch_.clear();
  }
  void Append(const char* bytes, std::size_t count) {
    if (length_ < kMaxLineLength) {
      scratch_.append(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(
                                 count, kMaxLineLength - length_)));
    }
    length_ += count;
  }
  bool TooLong() const { return length_ >= kMaxLineLength; }

 private:
  std::string& scratch_;
  std::uint64_t length_ = 0;  // a line may run past 4 GiB
};

// The CR that ended a line is followed by an LF: consume it too.
[[gnu::noinline]] ErrorCode ConsumeLfAfterCr(FileEntry& entry) {
  bool available = false;
  if (ErrorCode e = PeekByte(entry, available); e != ErrorCode::kNone) {
    return e;
  }
  if (available && entry.block[entry.blockPosition] == kLf) {
    ++entry.blockPosition;
  }
  return ErrorCode::kNone;
}

// The general reader, byte rules and all, from the entry's position, which
// holds a byte that is neither the end nor a 1Ah.
[[gnu::noinline]] ErrorCode ReadLineSlow(FileEntry& entry,
                                         std::string_view& line) {
  LineCollector collected(entry.lineScratch);
  for (;;) {
    if (entry.blockPosition == entry.blockCount) {
      if (entry.atEnd) break;
      if (ErrorCode e = Refill(entry); e != ErrorCode::kNone) return e;
      if (entry.atEnd) break;
    }
    const char* base = entry.block.get();
    std::size_t position = entry.blockPosition;
    const std::size_t start = position;
    while (position < entry.blockCount &&
           !kNeedsDecision[static_cast<unsigned char>(base[position])]) {
      ++position;
    }
    if (position > start) collected.Append(base + start, position - start);
    entry.blockPosition = position;
    if (position == entry.blockCount) continue;
    const char byte = base[position];
    if (byte == kEndMark) {
      entry.atEnd = true;  // the position stays on it
      break;
    }
    ++entry.blockPosition;
    if (byte == kNul) continue;
    if (byte == kLf) break;
    // A CR: an LF right after it belongs to its line end. After a 00h the
    // LF ends a line of its own: "A\r\0\n" is "A" and an empty line. The CR
    // has ended the line: a read that fails looking for its LF loses
    // nothing of it, and fails the next read instead.
    if (ErrorCode e = ConsumeLfAfterCr(entry); e != ErrorCode::kNone) {
      entry.deferredFailure = e;
    }
    break;
  }
  if (collected.TooLong()) return kLineTooLong;
  line = entry.lineScratch;
  return ErrorCode::kNone;
}

// Finds the stretch of plain lines at the entry's position from the block's
// maps, made now if they are not (the journal, made with other maps, is
// dropped then).
void FindStretch(FileEntry& entry) {
  const std::size_t position = entry.blockPosition;
  entry.plainStart = position;
  entry.plainEnd = position;
  entry.plainLines = 0;
  entry.plainKnown = true;
  if (entry.atEnd || position + 1 >= entry.blockCount) return;
  BlockMaps& maps = entry.maps;
  if (!maps.made || maps.probes != entry.probes) {
    MapBlock(entry.block.get(), entry.blockCount, entry.probes, maps);
    entry.journalAt = kNoJournal;
  }
  const StretchSpan span =
      FindStretchSpan(entry.block.get(), entry.blockCount, maps, position);
  entry.plainEnd = span.end;
  entry.plainLines = span.lines;
}

ErrorCode FindReadingEntry(int fileNumber, FileEntry*& entry) {
  FileEntry* found = FindEntry(fileNumber);
  if (found == nullptr) return ErrorCode::kBadFileNumber;
  if (found->mode != FileMode::kReading) return ErrorCode::kBadFileMode;
  entry = found;
  return ErrorCode::kNone;
}

}  // namespace

ErrorCode ReadAsDecompressed(int fileNumber) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  if (entry.readOffset != 0 || entry.atEnd || entry.blockCount != 0 ||
      entry.source.read != nullptr) {
    return ErrorCode::kIllegalFunctionCall;
  }
  // The first bytes are looked at where they lie, and the handle's place
  // stays at the start for whichever way the file is read.
  std::array<char, 3> first{};
  std::size_t count = 0;
  for (std::size_t read = 1; read != 0 && count < first.size();) {
    if (ErrorCode e = ReadHandleAt(entry.handle, count, first.data() + count,
                                   first.size() - count, read);
        e != ErrorCode::kNone) {
      return e;
    }
    count += read;
  }
  if (!BeginsGzipMember(std::span<const char>(first.data(), count))) {
    return ErrorCode::kNone;
  }
  GzipSourcePointer gzip;
  if (ErrorCode e = StartGzipSource(entry.handle, CurrentInflater(),
                                    entry.blockSize, gzip);
      e != ErrorCode::kNone) {
    return e;
  }
  entry.source = ByteSource{ReadGzipSource, gzip.get()};
  entry.gzip = std::move(gzip);
  entry.compressed = true;
  return ErrorCode::kNone;
}

ErrorCode AtEndOfFile(int fileNumber, bool& atEnd) {
  FileEntry* entry = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, entry);
      e != ErrorCode::kNone) {
    return e;
  }
  bool available = false;
  if (ErrorCode e = PeekByte(*entry, available); e != ErrorCode::kNone) {
    return e;
  }
  atEnd = !available;
  return ErrorCode::kNone;
}

ErrorCode ReadLineView(int fileNumber, std::string_view& line) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  bool available = false;
  if (ErrorCode e = PeekByte(entry, available); e != ErrorCode::kNone) {
    return e;
  }
  if (!available) return ErrorCode::kPastEndOfFile;

  // The common line: "ABC\r\n" or "ABC\n" inside the block, with no 00h or
  // 1Ah before its end, and not a CR on the block's last byte (the byte
  // after it decides whether an LF goes with it).
  const std::size_t position = entry.blockPosition;
  if (!entry.marksKnown) {
    entry.nextStop = FindStop(entry, position);
    entry.nextCr = FindByte(entry, position, kCr);
    entry.nextLf = FindByte(entry, position, kLf);
    entry.marksKnown = true;
  } else {
    if (position > entry.nextStop) entry.nextStop = FindStop(entry, position);
    if (position > entry.nextCr) entry.nextCr = FindByte(entry, position, kCr);
    if (position > entry.nextLf) entry.nextLf = FindByte(entry, position, kLf);
  }
  const std::size_t end = std::min(entry.nextCr, entry.nextLf);
  const char* base = entry.block.get();
  if (end < entry.nextStop && end - position < kMaxLineLength &&
      (base[end] == kLf || end + 1 < entry.blockCount)) {
    entry.blockPosition = LineStartAfter(base, end);
    line = std::string_view(base + position, end - position);
    return ErrorCode::kNone;
  }
  return ReadLineSlow(entry, line);
}

ErrorCode SetLineProbes(int fileNumber, const LineProbes& probes) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  if (found->probes != probes) {
    found->probes = probes;
    found->plainKnown = false;  // the stretch is found again, with its places
  }
  return ErrorCode::kNone;
}

ErrorCode PeekStretch(int fileNumber, Stretch& plain) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  if (!entry.plainKnown || entry.blockPosition != entry.plainStart) {
    FindStretch(entry);
  }
  DescribeStretch(entry.block.get(), entry.blockCount, entry.maps,
                  entry.plainStart,
                  StretchSpan{entry.plainEnd, entry.plainLines}, plain);
  if (entry.plainLines != 0 && entry.journalAt <= entry.plainStart) {
    plain.journal = &entry.journal;
    plain.journalBegin = entry.journalAt;
  }
  return ErrorCode::kNone;
}

ErrorCode ReadAsMarkedText(int fileNumber) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  found->decoding = TextDecoding::kMarked;
  // The decoded bytes are read one block after the other, in place.
  found->readAheadWorkers = 0;
  return ErrorCode::kNone;
}

ErrorCode SetBlockJob(int fileNumber, Job job) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  if (found->job != job) {
    found->job = job;
    found->journalAt = kNoJournal;  // made by another job
  }
  return ErrorCode::kNone;
}

ErrorCode PeekPlainLines(int fileNumber, std::string_view& lines) {
  Stretch plain;
  if (ErrorCode e = PeekStretch(fileNumber, plain); e != ErrorCode::kNone) {
    return e;
  }
  lines = plain.lines;
  return ErrorCode::kNone;
}

ErrorCode SkipPlainLines(int fileNumber, std::size_t count) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  if (!entry.plainKnown || entry.blockPosition > entry.plainEnd ||
      count > entry.plainEnd - entry.blockPosition) {
    return ErrorCode::kIllegalFunctionCall;
  }
  entry.blockPosition += count;
  return ErrorCode::kNone;
}

ErrorCode ReadLine(int fileNumber, std::string& line) {
  std::string_view view;
  if (ErrorCode e = ReadLineView(fileNumber, view); e != ErrorCode::kNone) {
    return e;
  }
  line.assign(view);
  return ErrorCode::kNone;
}

}  // namespace talmero
