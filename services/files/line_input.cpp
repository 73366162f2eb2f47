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
  entry.marksKnown = false;
  if (count == 0) entry.atEnd = true;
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

// What one pass learns of 64 bytes at `p`, bit i for p[i]: the CRs, the
// LFs, the bytes that stop a run (00h and 1Ah), and where a probe begins,
// which reads p[64..66] too.
struct ChunkMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t stop = 0;
  std::uint64_t hits = 0;
};

// A probe byte as the folded bytes are compared with it: a letter ORed with
// 20h equals a small letter exactly when it is that letter in either case; a
// blank stays a blank, and the only other byte that folds to it, 00h, stops
// a run. A 00h of an empty probe matches nothing folded.
constexpr char FoldedProbeByte(char c) {
  return c == '\0' ? '\0' : static_cast<char>(c | 0x20);
}

#if defined(__x86_64__)
// The probes compared 16 bytes at a time.
struct Sse2Chunks {
  struct Constants {
    __m128i probe[kMaxLineProbes][4];
  };
  static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = _mm_set1_epi8(FoldedProbeByte(probes[j][b]));
      }
    }
  }
  template <bool kProbes>
  [[gnu::always_inline]] static void Get(const char* p, const Constants& k,
                                         ChunkMasks& m) {
    for (int part = 0; part < 4; ++part) {
      const char* q = p + 16 * part;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const int shift = 16 * part;
      auto bits = [](__m128i v) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))};
      };
      m.cr |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kCr))) << shift;
      m.lf |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kLf))) << shift;
      m.stop |=
          bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndMark))))
          << shift;
      if constexpr (kProbes) {
        __m128i folded[4];
        for (int b = 0; b < 4; ++b) {
          folded[b] = _mm_or_si128(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + b)),
              _mm_set1_epi8(0x20));
        }
        __m128i any = _mm_setzero_si128();
        for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
          any = _mm_or_si128(
              any,
              _mm_and_si128(
                  _mm_and_si128(_mm_cmpeq_epi8(folded[0], k.probe[j][0]),
                                _mm_cmpeq_epi8(folded[1], k.probe[j][1])),
                  _mm_and_si128(_mm_cmpeq_epi8(folded[2], k.probe[j][2]),
                                _mm_cmpeq_epi8(folded[3], k.probe[j][3]))));
        }
        m.hits |= bits(any) << shift;
      }
    }
  }
};

#define TALMERO_AVX2 __attribute__((target("avx2,popcnt")))
#define TALMERO_AVX2_INLINE \
  __attribute__((target("avx2,popcnt"), always_inline)) inline

TALMERO_AVX2_INLINE std::uint64_t Bits32(__m256i v) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
}

// The same 32 bytes at a time, for processors with AVX2.
struct Avx2Chunks {
  struct Constants {
    __m256i probe[kMaxLineProbes][4];
  };
  TALMERO_AVX2 static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = _mm256_set1_epi8(FoldedProbeByte(probes[j][b]));
      }
    }
  }
  template <bool kProbes>
  TALMERO_AVX2 static void Get(const char* p, const Constants& k,
                               ChunkMasks& m) {
    for (int half = 0; half < 2; ++half) {
      const char* q = p + 32 * half;
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const int shift = 32 * half;
      m.cr |= Bits32(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kCr))) << shift;
      m.lf |= Bits32(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kLf))) << shift;
      m.stop |= Bits32(_mm256_or_si256(
                    _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                    _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndMark))))
                << shift;
      if constexpr (kProbes) {
        __m256i folded[4];
        for (int b = 0; b < 4; ++b) {
          folded[b] = _mm256_or_si256(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + b)),
              _mm256_set1_epi8(0x20));
        }
        __m256i any = _mm256_setzero_si256();
        for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
          any = _mm256_or_si256(
              any,
              _mm256_and_si256(
                  _mm256_and_si256(_mm256_cmpeq_epi8(folded[0], k.probe[j][0]),
                                   _mm256_cmpeq_epi8(folded[1], k.probe[j][1])),
                  _mm256_and_si256(
                      _mm256_cmpeq_epi8(folded[2], k.probe[j][2]),
                      _mm256_cmpeq_epi8(folded[3], k.probe[j][3]))));
        }
        m.hits |= Bits32(any) << shift;
      }
    }
  }
};
#else
// One byte at a time, where no vector unit is known.
struct ScalarChunks {
  struct Constants {
    LineProbes probe;
  };
  static void Make(const LineProbes& probes, Constants& k) {
    for (std::size_t j = 0; j < kMaxLineProbes; ++j) {
      for (std::size_t b = 0; b < 4; ++b) {
        k.probe[j][b] = FoldedProbeByte(probes[j][b]);
      }
    }
  }
  template <bool kProbes>
  static void Get(const char* p, const Constants& k, ChunkMasks& m) {
    for (int i = 0; i < 64; ++i) {
      m.cr |= std::uint64_t{p[i] == kCr} << i;
      m.lf |= std::uint64_t{p[i] == kLf} << i;
      m.stop |= std::uint64_t{p[i] == kNul || p[i] == kEndMark} << i;
      if constexpr (kProbes) {
        bool any = false;
        for (const LineProbe& probe : k.probe) {
          bool all = true;
          for (int b = 0; b < 4; ++b) {
            all = all && static_cast<char>(p[i + b] | 0x20) == probe[b];
          }
          any = any || all;
        }
        m.hits |= std::uint64_t{any} << i;
      }
    }
  }
};
#endif

// Where the run of plain lines that begins at `from` ends, how many lines
// it holds, and how many probe places were written.
struct RunEnd {
  std::size_t end;
  std::size_t lines;
  std::size_t places;
};

// The run of plain lines that begins at the line start `from`, looking only
// at the bytes before `limit`, the block's last byte: so every CR seen has a
// byte after it. The run stops before the first line that holds an LF of its
// own (one not consumed with a CR), a 00h or a 1Ah, and before a line of the
// limit's length. Word k of `crWords` (room for (limit - from) / 64 + 1)
// gets the CRs of the 64 bytes at from + 64k, for every word the run
// reaches, and `places` (room for limit - from + 66) the probe places as
// offsets from `from`, ascending; bits and places past the run's end may be
// set. Reads up to 67 bytes past `limit`.
template <class Chunks, bool kProbes>
[[gnu::always_inline]] inline RunEnd FindPlainEndWith(
    const char* base, std::size_t from, std::size_t limit,
    const typename Chunks::Constants& constants, std::uint64_t* crWords,
    std::uint32_t* places) {
  // After the last CR taken (one byte early after a CR LF: the length test
  // is then merely cautious); the LF after it is looked at once, at the end.
  std::size_t lineStart = from;
  std::size_t lines = 0;
  std::size_t placeCount = 0;
  auto runEnd = [&] {
    if (lines == 0) return RunEnd{from, 0, placeCount};
    return RunEnd{lineStart + (base[lineStart] == kLf), lines, placeCount};
  };
  std::uint64_t carry = 0;  // the previous chunk ended with a CR
  for (std::size_t i = from; i < limit; i += 64) {
    ChunkMasks m;
    Chunks::template Get<kProbes>(base + i, constants, m);
    const std::uint64_t valid = limit - i >= 64
                                    ? ~std::uint64_t{0}
                                    : (std::uint64_t{1} << (limit - i)) - 1;
    const std::uint64_t cr = m.cr & valid;
    crWords[(i - from) / 64] = cr;
    if constexpr (kProbes) {
      // Two places are written whether or not they exist: most chunks hold
      // none or one, and no branch waits on which. The top bit keeps the
      // count of trailing zeros defined for the places that do not exist.
      constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
      const std::uint64_t hits = m.hits & valid;
      const std::uint64_t second = hits & (hits - 1);
      const std::size_t count = static_cast<std::size_t>(std::popcount(hits));
      const auto offset = static_cast<std::uint32_t>(i - from);
      std::uint32_t* out = places + placeCount;
      out[0] =
          offset + static_cast<std::uint32_t>(__builtin_ctzll(hits | kTop));
      out[1] =
          offset + static_cast<std::uint32_t>(__builtin_ctzll(second | kTop));
      if (count > 2) [[unlikely]] {
        std::uint64_t rest = second & (second - 1);
        for (std::size_t k = 2; k < count; ++k) {
          out[k] = offset + static_cast<std::uint32_t>(std::countr_zero(rest));
          rest &= rest - 1;
        }
      }
      placeCount += count;
    }
    // "AB\r\nC\nD\r": the run stops before the line that holds "C\nD", and
    // before the line of a 00h or 1Ah. Without a stop every CR is taken.
    const std::uint64_t stops = ((m.lf & ~(cr << 1 | carry)) | m.stop) & valid;
    const std::uint64_t ends = cr & ((stops & -stops) - 1);
    // Only the first line ending here can be long; the others lie inside
    // the chunk.
    const std::size_t first = i + std::countr_zero(ends);
    if (first - lineStart >= kMaxLineLength && ends != 0) return runEnd();
    lineStart = ends != 0 ? i + 64 - std::countl_zero(ends) : lineStart;
    lines += static_cast<std::size_t>(std::popcount(ends));
    if (stops != 0) break;
    carry = cr >> 63;
  }
  return runEnd();
}

#if defined(__x86_64__)
template <bool kProbes>
RunEnd FindPlainEndSse2(const char* base, std::size_t from, std::size_t limit,
                        const LineProbes& probes, std::uint64_t* crWords,
                        std::uint32_t* places) {
  Sse2Chunks::Constants constants;
  Sse2Chunks::Make(probes, constants);
  return FindPlainEndWith<Sse2Chunks, kProbes>(base, from, limit, constants,
                                               crWords, places);
}

template <bool kProbes>
TALMERO_AVX2 RunEnd FindPlainEndAvx2(const char* base, std::size_t from,
                                     std::size_t limit,
                                     const LineProbes& probes,
                                     std::uint64_t* crWords,
                                     std::uint32_t* places) {
  Avx2Chunks::Constants constants;
  Avx2Chunks::Make(probes, constants);
  return FindPlainEndWith<Avx2Chunks, kProbes>(base, from, limit, constants,
                                               crWords, places);
}

const bool kHasAvx2 =
    (__builtin_cpu_init(),
     __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));

RunEnd FindPlainEnd(const char* base, std::size_t from, std::size_t limit,
                    const LineProbes& probes, bool withProbes,
                    std::uint64_t* crWords, std::uint32_t* places) {
  if (kHasAvx2) {
    return withProbes ? FindPlainEndAvx2<true>(base, from, limit, probes,
                                               crWords, places)
                      : FindPlainEndAvx2<false>(base, from, limit, probes,
                                                crWords, places);
  }
  return withProbes ? FindPlainEndSse2<true>(base, from, limit, probes, crWords,
                                             places)
                    : FindPlainEndSse2<false>(base, from, limit, probes,
                                              crWords, places);
}
#else
RunEnd FindPlainEnd(const char* base, std::size_t from, std::size_t limit,
                    const LineProbes& probes, bool withProbes,
                    std::uint64_t* crWords, std::uint32_t* places) {
  ScalarChunks::Constants constants;
  ScalarChunks::Make(probes, constants);
  return withProbes ? FindPlainEndWith<ScalarChunks, true>(
                          base, from, limit, constants, crWords, places)
                    : FindPlainEndWith<ScalarChunks, false>(
                          base, from, limit, constants, crWords, places);
}
#endif

constexpr LineProbes kNoProbes{};

// Finds the run of plain lines at the entry's position with its maps.
void FindPlainRun(FileEntry& entry, const LineProbes& probes) {
  const std::size_t position = entry.blockPosition;
  const std::size_t limit = entry.atEnd || entry.blockCount == 0
                                ? position
                                : std::max(position, entry.blockCount - 1);
  const bool withProbes = probes != kNoProbes;
  const std::size_t words = (limit - position) / 64 + 2;
  if (entry.plainCr.size() < words) entry.plainCr.resize(words);
  const std::size_t places = limit - position + 66;
  if (withProbes && entry.plainPlaces.size() < places) {
    entry.plainPlaces.resize(places);
  }
  RunEnd run{position, 0, 0};
  if (limit > position) {
    run = FindPlainEnd(entry.block.get(), position, limit, probes, withProbes,
                       entry.plainCr.data(), entry.plainPlaces.data());
  }
  entry.plainStart = position;
  entry.plainEnd = run.end;
  entry.plainLines = run.lines;
  entry.plainProbes = probes;
  entry.plainKnown = true;
  // Clear the bits past the run's end in its last word; the word of ones.
  const std::size_t size = run.end - position;
  entry.plainWords = (size + 63) / 64;
  if (size % 64 != 0) {
    entry.plainCr[size / 64] &= (std::uint64_t{1} << (size % 64)) - 1;
  }
  entry.plainCr[entry.plainWords] = ~std::uint64_t{0};
  // The places past the run's end go; the stop place.
  std::size_t placeCount = run.places;
  if (withProbes) {
    while (placeCount > 0 && entry.plainPlaces[placeCount - 1] >= size) {
      --placeCount;
    }
    entry.plainPlaces[placeCount] = static_cast<std::uint32_t>(size);
  }
  entry.plainPlaceCount = placeCount;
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
  if (!entry.marksKnown) {
    entry.nextNul = FindByte(entry, position, kNul);
    entry.nextEndMark = FindByte(entry, position, kEndMark);
    entry.marksKnown = true;
  } else if (position > entry.nextNul) {
    entry.nextNul = FindByte(entry, position, kNul);
  }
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

ErrorCode PeekPlainRun(int fileNumber, const LineProbes& probes,
                       PlainRun& run) {
  FileEntry* found = nullptr;
  if (ErrorCode e = FindReadingEntry(fileNumber, found);
      e != ErrorCode::kNone) {
    return e;
  }
  FileEntry& entry = *found;
  // The maps count from the run's start: a run entered further on is found
  // again from the position.
  if (!entry.plainKnown || entry.blockPosition != entry.plainStart ||
      entry.plainProbes != probes) {
    FindPlainRun(entry, probes);
  }
  run.lines = std::string_view(entry.block.get() + entry.plainStart,
                               entry.plainEnd - entry.plainStart);
  run.crWords =
      std::span<const std::uint64_t>(entry.plainCr.data(), entry.plainWords);
  run.hitPlaces = probes == kNoProbes ? std::span<const std::uint32_t>()
                                      : std::span<const std::uint32_t>(
                                            entry.plainPlaces.data(),
                                            entry.plainPlaceCount + 1);
  run.lineCount = entry.plainLines;
  return ErrorCode::kNone;
}

ErrorCode PeekPlainLines(int fileNumber, std::string_view& lines) {
  PlainRun run;
  if (ErrorCode e = PeekPlainRun(fileNumber, kNoProbes, run);
      e != ErrorCode::kNone) {
    return e;
  }
  lines = run.lines;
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
