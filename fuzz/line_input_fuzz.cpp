// Line input against the byte-at-a-time model of the line rules.
//
// Input: byte 0 picks the read block size (low four bits) and how many plain
// lines are taken at a time (high four bits), byte 1 how the host hands out
// its bytes (short reads, interrupted reads) and byte 2 how often the body
// is repeated (from F0h on, 2 to 65,536 times, up to 40 KiB), so that short
// inputs still reach the 32,767-character limit. The rest is the file. It is
// served from memory through the host-call seam, read once with AtEndOfFile
// before every ReadLine, once more with ReadLineView alone until the end, as
// the record reader does, and once in stretches of plain lines (PeekStretch
// with its maps, PeekPlainLines, SkipPlainLines) between ReadLines, as the
// scanner takes them, by one read-ahead worker (fewer than eight lines at a
// time) or by three, each doing its job on the blocks it reads.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_directory.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "services/host/host_seam.h"
#include "tests/support/line_model.h"

namespace talmero {
namespace {

constexpr int kFileNumber = 1;
constexpr const char* kFileName = "IN.DAT";
constexpr std::size_t kBlockSizes[] = {
    1, 2, 3, 4, 7, 8, 16, 64, 511, 512, 513, 4096, 8191, 32767, 32768, 65536};
// Room for one line beyond the 32,767-character limit.
constexpr std::size_t kMaxBytes = 40 * 1024;

// What the host hands out: the file's bytes, at most `chunk` per read (0:
// as many as asked), every other read interrupted when `interrupt` is set.
struct MemoryFile {
  std::string bytes;
  std::size_t position = 0;
  std::size_t chunk = 0;
  bool interrupt = false;
  bool interruptNext = false;
};
MemoryFile source;

ssize_t MemoryRead(int, void* buffer, std::size_t count) {
  if (source.interrupt) {
    source.interruptNext = !source.interruptNext;
    if (source.interruptNext) {
      errno = EINTR;
      return -1;
    }
  }
  std::size_t n = std::min(count, source.bytes.size() - source.position);
  if (source.chunk != 0) n = std::min(n, source.chunk);
  std::memcpy(buffer, source.bytes.data() + source.position, n);
  source.position += n;
  return static_cast<ssize_t>(n);
}

// The same bytes at a place, for the workers and the reads after them: every
// other call interrupted when `interrupt` is set.
std::atomic<unsigned> preadCalls{0};

ssize_t MemoryPread(int, void* buffer, std::size_t count, off_t offset) {
  if (source.interrupt && preadCalls.fetch_add(1) % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  const auto at =
      std::min(static_cast<std::size_t>(offset), source.bytes.size());
  std::size_t n = std::min(count, source.bytes.size() - at);
  if (source.chunk != 0) n = std::min(n, source.chunk);
  std::memcpy(buffer, source.bytes.data() + at, n);
  return static_cast<ssize_t>(n);
}

void Fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "line input differs from the model: %s at line %zu\n",
               what, index);
  std::abort();
}

void Open() {
  source.position = 0;
  source.interruptNext = false;
  if (OpenFile(kFileNumber, kFileName, FileMode::kReading) !=
      ErrorCode::kNone) {
    Fail("open", 0);
  }
}

// AtEndOfFile before each ReadLine; the receiving text must keep its value
// on every failure.
void ReadWithEndTest() {
  Open();
  LineModel model(source.bytes);
  const std::string kSentinel = "\x01unchanged";
  for (std::size_t index = 0;; ++index) {
    if (index > source.bytes.size() + 1) Fail("no progress", index);
    bool atEnd = false;
    if (AtEndOfFile(kFileNumber, atEnd) != ErrorCode::kNone) {
      Fail("AtEndOfFile failed", index);
    }
    if (atEnd != model.AtEnd()) Fail("AtEndOfFile", index);
    std::string line = kSentinel;
    std::string expected = kSentinel;
    const ErrorCode code = ReadLine(kFileNumber, line);
    if (code != model.ReadLine(expected)) Fail("ReadLine code", index);
    if (line != expected) Fail("ReadLine text", index);
    if (atEnd) {
      if (code != ErrorCode::kPastEndOfFile) Fail("read past the end", index);
      break;
    }
  }
  (void)CloseFile(kFileNumber);
}

// ReadLineView alone, until the end and once past it.
void ReadViewsOnly() {
  Open();
  LineModel model(source.bytes);
  for (std::size_t index = 0;; ++index) {
    if (index > source.bytes.size() + 1) Fail("no progress", index);
    std::string_view view = "\x01unchanged";
    std::string expected(view);
    const ErrorCode code = ReadLineView(kFileNumber, view);
    if (code != model.ReadLine(expected)) Fail("ReadLineView code", index);
    if (view != expected) Fail("ReadLineView text", index);
    if (code == ErrorCode::kPastEndOfFile) break;
  }
  std::string_view view;
  if (ReadLineView(kFileNumber, view) != ErrorCode::kPastEndOfFile) {
    Fail("second read past the end", 0);
  }
  (void)CloseFile(kFileNumber);
}

// Probes like the scanner's, and one with blanks.
constexpr LineProbes kProbes = {{{'N', 'K', ' ', 'R'},
                                 {'R', 'I', 'F', 'I'},
                                 {'U', 'N', 'L', 'I'},
                                 {' ', 'A', ' ', ' '}}};

// Whether `at` of `bytes` is a probe's place, byte by byte: the probe's
// first and last bytes stand there.
bool ProbeAt(std::string_view bytes, std::size_t at) {
  if (bytes.size() - at < 4) return false;
  // Letters and blanks fold as the engine folds them: ORed with 20h, so a
  // 00h past the stretch (the block's slack) stands for a blank.
  auto fold = [](char c) { return static_cast<char>(c | 0x20); };
  for (const LineProbe& probe : kProbes) {
    if (fold(bytes[at]) == fold(probe[0]) &&
        fold(bytes[at + 3]) == fold(probe[3])) {
      return true;
    }
  }
  return false;
}

// Whether byte `i` of a stretch ends a line: a CR, or an LF not directly after
// a CR (a stretch never begins with the LF of a CR LF).
bool EndsALine(std::string_view lines, std::size_t i) {
  return lines[i] == '\r' ||
         (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r'));
}

// The maps of a stretch against its bytes: every line end and every probe place
// in the stretch, and a place at or past its end after them.
void CheckStretchMaps(const Stretch& stretch, std::size_t index) {
  if (stretch.lines.empty()) return;
  std::size_t place = 0;
  std::size_t lineEnds = 0;
  for (std::size_t i = 0; i < stretch.lines.size(); ++i) {
    const std::size_t at = stretch.begin + i;
    const bool end = (stretch.endWords[at / 64] >> (at % 64) & 1) != 0;
    if (end != EndsALine(stretch.lines, i)) Fail("line-end map", index);
    lineEnds += end;
    // A place's last byte may lie past the stretch, in the block's next bytes.
    if (ProbeAt(
            std::string_view(stretch.lines.data(), stretch.lines.size() + 3),
            i)) {
      if (place >= stretch.places.size() || stretch.places[place] != at) {
        Fail("probe places", index);
      }
      ++place;
    }
  }
  if (place >= stretch.places.size() ||
      stretch.places[place] < stretch.begin + stretch.lines.size()) {
    Fail("probe place inside the stretch, or no end place", index);
  }
  if (lineEnds != stretch.lineCount) Fail("the stretch's line count", index);
}

// PeekPlainLines and SkipPlainLines between ReadLine calls, as the scanner
// takes stretches of plain lines: every line of a stretch must be the model's
// next line, and skipping `take` of them must leave the reader where the model
// is. The stretch's maps are checked against its bytes. The job of the
// read-ahead workers: where the stretch begins, and its bytes.
void DescribeJob(const Stretch& stretch, std::string& journal) {
  const auto begin = static_cast<std::uint32_t>(stretch.begin);
  journal.assign(reinterpret_cast<const char*>(&begin), sizeof begin);
  journal += stretch.lines;
}

// The journal that comes with a stretch was made for the bytes of its block, at
// their place, at or before the stretch.
void CheckStretchJournal(const Stretch& stretch, std::size_t index) {
  if (stretch.journal == nullptr) return;
  std::uint32_t begin = 0;
  if (stretch.journal->size() < sizeof begin) Fail("journal too short", index);
  std::memcpy(&begin, stretch.journal->data(), sizeof begin);
  if (begin != stretch.journalBegin || begin > stretch.begin)
    Fail("journal's stretch", index);
  const std::string_view lines =
      std::string_view(*stretch.journal).substr(sizeof begin);
  const char* block = stretch.lines.data() - stretch.begin;
  if (std::string_view(block + begin, lines.size()) != lines) {
    Fail("journal of other bytes", index);
  }
}

void ReadStretches(std::uint8_t take) {
  // Blocks of 4 KiB and more are read ahead, by one worker or by three, and
  // worked on.
  SetReadAheadWorkers(take < 8 ? 1 : 3);
  Open();
  if (SetLineProbes(kFileNumber, kProbes) != ErrorCode::kNone ||
      SetBlockJob(kFileNumber, DescribeJob) != ErrorCode::kNone) {
    Fail("SetLineProbes or SetBlockJob", 0);
  }
  LineModel model(source.bytes);
  for (std::size_t index = 0;; ++index) {
    if (index > source.bytes.size() + 1) Fail("no progress", index);
    Stretch maps;
    if (PeekStretch(kFileNumber, maps) != ErrorCode::kNone) {
      Fail("PeekStretch failed", index);
    }
    CheckStretchMaps(maps, index);
    CheckStretchJournal(maps, index);
    std::string_view stretch;
    if (PeekPlainLines(kFileNumber, stretch) != ErrorCode::kNone) {
      Fail("PeekPlainLines failed", index);
    }
    if (stretch != maps.lines) Fail("PeekPlainLines and PeekStretch", index);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < stretch.size(); ++lines) {
      const std::size_t end = stretch.find_first_of("\r\n", at);
      if (end == std::string_view::npos)
        Fail("stretch without its line end", index);
      const std::string_view line = stretch.substr(at, end - at);
      if (line.find_first_of(std::string_view("\0\x1A", 2)) !=
          std::string_view::npos) {
        Fail("plain line holds 00h or 1Ah", index);
      }
      at = end + 1;
      if (stretch[end] == '\r' && at < stretch.size() && stretch[at] == '\n')
        ++at;
      std::string expected;
      if (model.ReadLine(expected) != ErrorCode::kNone || expected != line) {
        Fail("plain line", index);
      }
      // Skip after `take` lines (at least one), or at the end of the stretch.
      if (lines + 1 == 1u + take % 8 || at == stretch.size()) {
        if (SkipPlainLines(kFileNumber, at) != ErrorCode::kNone) {
          Fail("SkipPlainLines", index);
        }
        break;
      }
    }
    std::string line = "\x01unchanged";
    std::string expected = line;
    const ErrorCode code = ReadLine(kFileNumber, line);
    if (code != model.ReadLine(expected))
      Fail("ReadLine after a stretch", index);
    if (line != expected) Fail("ReadLine text after a stretch", index);
    if (code == ErrorCode::kPastEndOfFile) break;
  }
  (void)CloseFile(kFileNumber);
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talmero::EnterFuzzDirectory("talmero-line-fuzz");
  std::FILE* file = std::fopen(talmero::kFileName, "wb");
  if (file == nullptr) std::abort();
  std::fclose(file);
  // The first open reads the processors' budget from the host's own files,
  // once: it is made here, before the seam serves every read from the
  // input, so that no input loses its first bytes to it.
  if (talmero::OpenFile(talmero::kFileNumber, talmero::kFileName,
                        talmero::FileMode::kReading) !=
      talmero::ErrorCode::kNone) {
    std::abort();
  }
  (void)talmero::CloseFile(talmero::kFileNumber);
  talmero::GetHostCalls().read = talmero::MemoryRead;
  talmero::GetHostCalls().pread = talmero::MemoryPread;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  if (size < 3) return 0;
  const std::size_t blockSize = kBlockSizes[data[0] % std::size(kBlockSizes)];
  source.chunk = (data[1] & 0x7F) % 9 == 0 ? 0 : (data[1] & 0x7F) % 9;
  source.interrupt = (data[1] & 0x80) != 0;
  const std::size_t repeat =
      data[2] < 0xF0 ? 1 : std::size_t{1} << (data[2] - 0xEF);
  const std::string_view body(reinterpret_cast<const char*>(data + 3),
                              size - 3);
  source.bytes.clear();
  for (std::size_t i = 0;
       i < repeat && source.bytes.size() + body.size() <= kMaxBytes; ++i) {
    source.bytes.append(body);
  }
  ResetFiles();
  SetReadBlockSize(blockSize);
  ReadWithEndTest();
  ResetFiles();
  SetReadBlockSize(blockSize);
  ReadViewsOnly();
  ResetFiles();
  SetReadBlockSize(blockSize);
  ReadStretches(data[0] >> 4);
  return 0;
}
