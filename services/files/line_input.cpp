// Line input: the end-of-file test and ReadLine over the block of a file open
// for reading.
//
// A line ends at a CR (an LF right after it is consumed with it), at the end
// of the file or at a 1Ah, which ends the file wherever it stands. An LF
// stays in the line, and so does a CR directly after such an LF; 00h bytes
// are dropped. The common line lies wholly in the block and holds neither
// 00h nor 1Ah: it is found with one memchr and delivered as a view into the
// block. Everything else takes the slow path, which assembles the line in
// the entry's scratch buffer.

#include <sys/types.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kEndMark = '\x1A';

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

// Fetches the next block. The end of the file sets `atEnd`; a refused read
// leaves the entry as it was.
[[gnu::noinline]] ErrorCode Refill(FileEntry& entry) {
  ssize_t count;
  do {
    count =
        GetHostCalls().read(entry.handle, entry.block.get(), entry.blockSize);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return MapHostError(errno, HostOperation::kRead);
  entry.blockCount = static_cast<std::size_t>(count);
  entry.blockPosition = 0;
  entry.plainKnown = false;
  if (count == 0) {
    entry.atEnd = true;
    return ErrorCode::kNone;
  }
  entry.nextNul = FindByte(entry, 0, kNul);
  entry.nextEndMark = FindByte(entry, 0, kEndMark);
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
  bool afterLf = false;  // the byte read just before was an LF of this line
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
    if (position > start) {
      collected.Append(base + start, position - start);
      afterLf = false;
    }
    entry.blockPosition = position;
    if (position == entry.blockCount) continue;
    const char byte = base[position];
    if (byte == kEndMark) {
      entry.atEnd = true;  // the position stays on it
      break;
    }
    ++entry.blockPosition;
    if (byte == kLf) {
      collected.Append(&kLf, 1);
      afterLf = true;
      continue;
    }
    if (byte == kNul) {
      afterLf = false;
      continue;
    }
    // "A\n\r" keeps its CR; any other CR ends the line.
    if (afterLf) {
      collected.Append(&kCr, 1);
      afterLf = false;
      continue;
    }
    if (ErrorCode e = ConsumeLfAfterCr(entry); e != ErrorCode::kNone) {
      return e;
    }
    break;
  }
  if (collected.TooLong()) return ErrorCode::kIllegalFunctionCall;
  line = entry.lineScratch;
  return ErrorCode::kNone;
}

// The CRs and LFs of the 64 bytes at `p`, bit i for p[i].
#if defined(__x86_64__)
struct Sse2Masks {
  static void Get(const char* p, std::uint64_t& cr, std::uint64_t& lf) {
    cr = 0;
    lf = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      const auto crBits = static_cast<std::uint16_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr))));
      const auto lfBits = static_cast<std::uint16_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf))));
      cr |= std::uint64_t{crBits} << (16 * part);
      lf |= std::uint64_t{lfBits} << (16 * part);
    }
  }
};

struct Avx2Masks {
  __attribute__((target("avx2"))) static void Get(const char* p,
                                                  std::uint64_t& cr,
                                                  std::uint64_t& lf) {
    cr = 0;
    lf = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      const auto crBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCr))));
      const auto lfBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLf))));
      cr |= std::uint64_t{crBits} << (32 * half);
      lf |= std::uint64_t{lfBits} << (32 * half);
    }
  }
};
#else
struct ScalarMasks {
  static void Get(const char* p, std::uint64_t& cr, std::uint64_t& lf) {
    cr = 0;
    lf = 0;
    for (int i = 0; i < 64; ++i) {
      cr |= std::uint64_t{p[i] == kCr} << i;
      lf |= std::uint64_t{p[i] == kLf} << i;
    }
  }
};
#endif

// The end of the run of plain lines that begins at the line start `from`,
// looking only at the bytes before `limit`, which lies before the block's
// last byte and before its first 00h and 1Ah: so every CR seen has a byte
// after it. The run stops before the first line that holds an LF of its own
// (one not consumed with a CR) and before a line of the limit's length.
// Word k of `crWords` (room for (limit - from) / 64 + 1) gets the CRs of the
// 64 bytes at from + 64k, for every word the run reaches; bits past the run's
// end may be set.
template <class Masks>
[[gnu::always_inline]] inline std::size_t FindPlainEndWith(
    const char* base, std::size_t from, std::size_t limit,
    std::uint64_t* crWords) {
  std::size_t end = from;        // after the last line end taken
  std::size_t lineStart = from;  // one byte early after a CR LF: the length
                                 // test is then merely cautious
  auto takeLineEnd = [&](std::size_t cr) {
    end = cr + 1 + (base[cr + 1] == kLf);
    lineStart = cr + 1;
  };
  std::size_t i = from;
  std::uint64_t carry = 0;  // the previous chunk ended with a CR
  for (; i + 64 <= limit; i += 64) {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    Masks::Get(base + i, cr, lf);
    crWords[(i - from) / 64] = cr;
    const std::uint64_t ownLf = lf & ~(cr << 1 | carry);
    // "AB\r\nC\nD\r": the run stops before the line that holds "C\nD".
    const std::uint64_t ends = ownLf ? cr & ((ownLf & -ownLf) - 1) : cr;
    if (ends != 0) {
      // Only the first line ending here can be long; the others lie inside
      // the chunk.
      const std::size_t first = i + std::countr_zero(ends);
      if (first - lineStart >= kMaxLineLength) return end;
      takeLineEnd(i + 63 - std::countl_zero(ends));
    }
    if (ownLf != 0) return end;
    carry = cr >> 63;
  }
  // The last bytes one at a time, from after an LF taken with a CR; they
  // lie in one word.
  std::uint64_t& tailWord = crWords[(i - from) / 64];
  tailWord = 0;
  for (i = std::max(i, end); i < limit; ++i) {
    if (base[i] == kLf) break;
    if (base[i] != kCr) continue;
    if (i - lineStart >= kMaxLineLength) break;
    tailWord |= std::uint64_t{1} << ((i - from) % 64);
    takeLineEnd(i);
    i = end - 1;
  }
  return end;
}

#if defined(__x86_64__)
std::size_t FindPlainEndSse2(const char* base, std::size_t from,
                             std::size_t limit, std::uint64_t* crWords) {
  return FindPlainEndWith<Sse2Masks>(base, from, limit, crWords);
}

__attribute__((target("avx2"))) std::size_t FindPlainEndAvx2(
    const char* base, std::size_t from, std::size_t limit,
    std::uint64_t* crWords) {
  return FindPlainEndWith<Avx2Masks>(base, from, limit, crWords);
}

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

std::size_t FindPlainEnd(const char* base, std::size_t from, std::size_t limit,
                         std::uint64_t* crWords) {
  return kHasAvx2 ? FindPlainEndAvx2(base, from, limit, crWords)
                  : FindPlainEndSse2(base, from, limit, crWords);
}
#else
std::size_t FindPlainEnd(const char* base, std::size_t from, std::size_t limit,
                         std::uint64_t* crWords) {
  return FindPlainEndWith<ScalarMasks>(base, from, limit, crWords);
}
#endif

// Finds the run of plain lines at the entry's position and its CRs.
void FindPlainRun(FileEntry& entry) {
  const std::size_t position = entry.blockPosition;
  std::size_t limit = 0;
  if (!entry.atEnd && position + 1 < entry.blockCount) {
    if (position > entry.nextNul) {
      entry.nextNul = FindByte(entry, position, kNul);
    }
    limit = std::min({entry.nextNul, entry.nextEndMark, entry.blockCount - 1});
  }
  entry.plainStart = position;
  entry.plainEnd = position;
  entry.plainCrWords = 0;
  entry.plainKnown = true;
  if (limit <= position) return;
  const std::size_t room = (limit - position) / 64 + 1;
  if (entry.plainCr.size() < room) entry.plainCr.resize(room);
  std::uint64_t* words = entry.plainCr.data();
  entry.plainEnd = FindPlainEnd(entry.block.get(), position, limit, words);
  // Clear the bits past the run's end in its last word.
  const std::size_t size = entry.plainEnd - position;
  entry.plainCrWords = (size + 63) / 64;
  if (size % 64 != 0) {
    words[size / 64] &= (std::uint64_t{1} << (size % 64)) - 1;
  }
}

ErrorCode FindReadingEntry(int fileNumber, FileEntry*& entry) {
  FileEntry* found = FindEntry(fileNumber);
  if (found == nullptr) return ErrorCode::kBadFileNumber;
  if (found->mode != FileMode::kReading) return ErrorCode::kBadFileMode;
  entry = found;
  return ErrorCode::kNone;
}

}  // namespace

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

  // The common line: "ABC\r\n" inside the block, with no 00h or 1Ah before
  // its CR, not "A\n\r" and not a CR on the block's last byte (the byte
  // after it decides whether an LF goes with it).
  const std::size_t position = entry.blockPosition;
  if (position > entry.nextNul) entry.nextNul = FindByte(entry, position, kNul);
  const std::size_t cr = FindByte(entry, position, kCr);
  const char* base = entry.block.get();
  if (cr + 1 < entry.blockCount && cr < entry.nextNul &&
      cr < entry.nextEndMark && cr - position < kMaxLineLength &&
      (cr == position || base[cr - 1] != kLf)) {
    entry.blockPosition = cr + 1;
    if (base[cr + 1] == kLf) ++entry.blockPosition;
    line = std::string_view(base + position, cr - position);
    return ErrorCode::kNone;
  }
  return ReadLineSlow(entry, line);
}

ErrorCode PeekPlainLines(int fileNumber, std::string_view& lines) {
  std::span<const std::uint64_t> crWords;
  return PeekPlainLineEnds(fileNumber, lines, crWords);
}

ErrorCode PeekPlainLineEnds(int fileNumber, std::string_view& lines,
                            std::span<const std::uint64_t>& crWords) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  const std::size_t position = entry.blockPosition;
  // The words count from the run's start: a run entered further on is
  // found again from the position.
  if (!entry.plainKnown || position >= entry.plainEnd ||
      position != entry.plainStart) {
    FindPlainRun(entry);
  }
  lines =
      std::string_view(entry.block.get() + position, entry.plainEnd - position);
  crWords =
      std::span<const std::uint64_t>(entry.plainCr.data(), entry.plainCrWords);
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
