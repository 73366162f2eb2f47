#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_test_fixture.h"
#include "services/files/files_testing.h"
#include "tests/support/line_model.h"
#include "tests/support/posix_seam.h"

namespace talmero {
namespace {

using namespace std::literals;

constexpr std::size_t kBlockSizes[] = {1, 2, 7, 512, kDefaultReadBlockSize};

class ReadLineTest : public FilesTest {
 protected:
  // Writes `bytes` to a file and opens it under number 1, with `workers_`
  // read-ahead workers.
  void OpenBytes(std::string_view bytes, std::size_t blockSize) {
    ResetFiles();
    WriteHostFile("input.log", bytes);
    SetReadBlockSize(blockSize);
    SetReadAheadWorkers(workers_);
    ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "input.log", FileMode::kReading));
  }

  // Reads lines until the end: each is checked against the oracle, and the
  // end test before each read as well.
  void ExpectSameAsReference(std::string_view bytes, std::size_t blockSize,
                             std::mt19937& random) {
    OpenBytes(bytes, blockSize);
    LineModel reference(bytes);
    for (std::size_t step = 0; step <= bytes.size() + 2; ++step) {
      if (random() % 2 == 0) {
        bool atEnd = false;
        ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
        ASSERT_EQ(reference.AtEnd(), atEnd) << "end test at step " << step;
      }
      std::string expected = "unchanged";
      std::string line = "unchanged";
      const ErrorCode expectedError = reference.ReadLine(expected);
      ASSERT_EQ(expectedError, ReadLine(1, line)) << "line " << step;
      ASSERT_EQ(expected, line) << "line " << step;
      if (expectedError == ErrorCode::kPastEndOfFile) return;
    }
    FAIL() << "the reader never reached the end";
  }

  void ExpectRefusalInItsPlace(std::size_t block);
  void ExpectStretchesStopBefore00hAnd1Ah(const std::string& lines);

  std::size_t workers_ = 0;  // as the processors allow

  // Every line up to the end, and the end test right after.
  std::vector<std::string> ReadAllLines() {
    std::vector<std::string> lines;
    bool atEnd = false;
    for (;;) {
      EXPECT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
      if (atEnd) break;
      std::string line;
      const ErrorCode e = ReadLine(1, line);
      EXPECT_EQ(ErrorCode::kNone, e);
      if (e != ErrorCode::kNone) break;
      lines.push_back(line);
    }
    std::string line = "unchanged";
    EXPECT_EQ(ErrorCode::kPastEndOfFile, ReadLine(1, line));
    EXPECT_EQ("unchanged", line);
    EXPECT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
    EXPECT_TRUE(atEnd);
    return lines;
  }
};

struct LinesCase {
  const char* name;
  std::string_view bytes;
  std::vector<std::string> lines;
};

const LinesCase kLinesCases[] = {
    {"CR LF ends each line", "AB\r\nCD\r\n"sv, {"AB", "CD"}},
    {"last line without a line end", "AB\r\nCD"sv, {"AB", "CD"}},
    {"CR alone ends a line", "AB\rCD\r"sv, {"AB", "CD"}},
    // An LF alone ends a line: a file written with LF line ends is read
    // line by line, and a file may mix the line ends.
    {"LF ends each line", "A\nB\nC\n"sv, {"A", "B", "C"}},
    {"last LF line without a line end", "A\nB"sv, {"A", "B"}},
    {"mixed line ends", "A\r\nB\nC\rD\n\r\nE"sv, {"A", "B", "C", "D", "", "E"}},
    {"LF LF gives an empty line", "A\n\nB"sv, {"A", "", "B"}},
    // An LF at a line start ends an empty line.
    {"LF at line start", "\nAB\r\n"sv, {"", "AB"}},
    // LF CR is two line ends: the CR ends an empty line, and an LF right
    // after that CR belongs to it.
    {"LF CR", "A\n\rB\r\n"sv, {"A", "", "B"}},
    {"LF CR LF", "A\n\r\nB"sv, {"A", "", "B"}},
    {"LF 00h CR", "A\n\0\rB"sv, {"A", "", "B"}},
    {"CR CR LF gives an empty line", "AB\r\r\nCD"sv, {"AB", "", "CD"}},
    // The LF after CR LF ends an empty line.
    {"CR LF LF", "A\r\n\nB\r"sv, {"A", "", "B"}},
    // A 00h between CR and LF: the LF no longer follows the CR directly and
    // ends a line of its own.
    {"CR 00h LF", "A\r\0\nB"sv, {"A", "", "B"}},
    {"00h before an LF", "A\0\nB\0"sv, {"A", "B"}},
    {"1Ah after an LF",
     "A\nB\n\x1A"
     "C\n"sv,
     {"A", "B"}},
    {"1Ah cuts an LF line",
     "A\nB\x1A\n"
     "C\n"sv,
     {"A", "B"}},
    {"1Ah cuts a line and the file",
     "AB\x1A"
     "CD\r\n"sv,
     {"AB"}},
    {"1Ah at a line start",
     "AB\r\n\x1A"
     "CD\r\n"sv,
     {"AB"}},
    {"1Ah after a CR is not consumed", "AB\r\x1A\nCD"sv, {"AB"}},
    {"00h vanishes", "\0A\0B\0\r\n"sv, {"AB"}},
    {"a line of 00h alone is empty", "\0\0\rX"sv, {"", "X"}},
    {"empty file", ""sv, {}},
    {"1Ah alone", "\x1A"sv, {}},
    {"a line of 300 characters", "", {std::string(300, 'x')}},
};

TEST_F(ReadLineTest, LinesAndEnd) {
  for (const LinesCase& c : kLinesCases) {
    std::string bytes(c.bytes);
    if (bytes.empty() && !c.lines.empty()) bytes = c.lines[0] + "\r\n";
    for (std::size_t blockSize : kBlockSizes) {
      SCOPED_TRACE(std::string(c.name) + ", block " +
                   std::to_string(blockSize));
      OpenBytes(bytes, blockSize);
      EXPECT_EQ(c.lines, ReadAllLines());
    }
  }
}

TEST_F(ReadLineTest, LengthLimitConsumesTheWholeLine) {
  struct Case {
    std::size_t length;
    std::string_view inside;  // put in the middle of the line
    ErrorCode error;
    std::string_view lineEnd = "\r\n";  // of every line
  };
  const Case cases[] = {
      {kMaxLineLength - 1, ""sv, ErrorCode::kNone},
      {kMaxLineLength, ""sv, ErrorCode::kIllegalFunctionCall},
      {kMaxLineLength - 1, "\0"sv, ErrorCode::kNone},  // 00h is not counted
      {3 * kDefaultReadBlockSize, ""sv, ErrorCode::kIllegalFunctionCall},
      // An LF alone ends a long line as a CR does; the limit counts the
      // bytes before it.
      {kMaxLineLength - 1, ""sv, ErrorCode::kNone, "\n"},
      {kMaxLineLength, ""sv, ErrorCode::kIllegalFunctionCall, "\n"},
      {kMaxLineLength - 1, "\0"sv, ErrorCode::kNone, "\n"},
      {3 * kDefaultReadBlockSize, ""sv, ErrorCode::kIllegalFunctionCall, "\n"},
  };
  for (const Case& c : cases) {
    std::string body(c.length, 'x');
    body.insert(body.size() / 2, c.inside);
    const std::string end(c.lineEnd);
    const std::string bytes = "FIRST" + end + body + end + "NEXT" + end;
    for (std::size_t blockSize : {std::size_t{2}, kDefaultReadBlockSize}) {
      SCOPED_TRACE("length " + std::to_string(c.length) + ", line end " +
                   std::to_string(end.size()) + ", block " +
                   std::to_string(blockSize));
      OpenBytes(bytes, blockSize);
      std::string line;
      ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
      line = "unchanged";
      EXPECT_EQ(c.error, ReadLine(1, line));
      if (c.error == ErrorCode::kNone) {
        body.erase(std::remove(body.begin(), body.end(), '\0'), body.end());
        EXPECT_EQ(body, line);
      } else {
        EXPECT_EQ("unchanged", line);
      }
      ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
      EXPECT_EQ("NEXT", line);
    }
  }
}

// A single line far beyond the limit is consumed in bounded memory: the
// host delivers 256 MiB of 'x' without a CR, in place and to the workers.
TEST_F(ReadLineTest, HugeLineKeepsMemoryBounded) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static constexpr std::uint64_t kSize = std::uint64_t{256} << 20;
  static std::uint64_t position;
  static std::atomic<std::uint64_t> delivered;
  position = 0;
  delivered = 0;
  WriteHostFile("huge.log", "");
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "huge.log", FileMode::kReading));
  PosixSeam().read = [](int, void* buffer, std::size_t count) -> ssize_t {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, kSize - position));
    std::memset(buffer, 'x', n);
    position += n;
    delivered += n;
    return static_cast<ssize_t>(n);
  };
  PosixSeam().pread = [](int, void* buffer, std::size_t count,
                         off_t offset) -> ssize_t {
    const auto at = static_cast<std::uint64_t>(offset);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, at < kSize ? kSize - at : 0));
    std::memset(buffer, 'x', n);
    delivered += n;
    return static_cast<ssize_t>(n);
  };
  std::string line = "unchanged";
  EXPECT_EQ(ErrorCode::kIllegalFunctionCall, ReadLine(1, line));
  EXPECT_EQ("unchanged", line);
  EXPECT_EQ(kSize, delivered);
  EXPECT_LE(FindEntry(1)->lineScratch.capacity(), 2 * kMaxLineLength);
  bool atEnd = false;
  EXPECT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
  EXPECT_TRUE(atEnd);
}

// Fixed-seed random files over the bytes that need a decision, read at
// several block sizes and compared with the byte-at-a-time oracle.
TEST_F(ReadLineTest, MatchesReferenceOnRandomBytes) {
  std::mt19937 random(20240611);
  constexpr char kAlphabet[] = {'A',  'A',  'A',  '\r',  '\r',
                                '\n', '\n', '\0', '\x1A'};
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 120, 'A');
    for (char& byte : bytes) {
      byte = kAlphabet[random() % sizeof(kAlphabet)];
    }
    // Most files should reach beyond their first 1Ah now and then.
    if (round % 3 == 0) std::replace(bytes.begin(), bytes.end(), '\x1A', 'A');
    // Some hold LF line ends only.
    if (round % 4 == 1) std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    for (std::size_t blockSize : {1, 2, 3, 512, 65536}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                   std::to_string(blockSize));
      ExpectSameAsReference(bytes, blockSize, random);
      if (HasFatalFailure()) return;
    }
  }
}

// Every prefix of a file that holds each kind of line end, at the block
// boundaries that split them.
TEST_F(ReadLineTest, MatchesReferenceAtEveryCut) {
  const std::string bytes =
      "AB\r\nC\n\rD\rE\0F\r\r\n\nG\n\0\rH\n\r\nI\nJ\r\0\nK\r\n\x1AZ\r\n"s;
  std::mt19937 random(7);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    for (std::size_t blockSize : {1, 2, 3, 512}) {
      SCOPED_TRACE("length " + std::to_string(length) + ", block " +
                   std::to_string(blockSize));
      ExpectSameAsReference(std::string_view(bytes).substr(0, length),
                            blockSize, random);
      if (HasFatalFailure()) return;
    }
  }
}

// The third read is refused: the bytes of the line read so far are lost,
// the receiving text keeps its value and the file stays open.
TEST_F(ReadLineTest, RefusedReadKeepsTheLineAndTheEntry) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static int reads;
  reads = 0;
  OpenBytes("ABCDEF\r\nGH\r\n", 2);
  PosixSeam().read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    if (++reads == 3) {
      errno = EIO;
      return -1;
    }
    return RealPosixCalls().read(fd, buffer, count);
  };
  std::string line = "unchanged";
  EXPECT_EQ(ErrorCode::kDeviceIoError, ReadLine(1, line));
  EXPECT_EQ("unchanged", line);
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ("EF", line);
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ("GH", line);

  // A refusal of the end test leaves its variable as it was.
  OpenBytes("AB", 2);
  reads = 2;
  bool atEnd = true;
  EXPECT_EQ(ErrorCode::kDeviceIoError, AtEndOfFile(1, atEnd));
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
  EXPECT_FALSE(atEnd);
}

// A CR alone at a block's end has ended its line before the read that looks
// for an LF after it fails: the line is delivered, the refusal comes with
// the next read, and the read after that goes on. Before, the line was lost
// with the refusal, the file's last line among them.
TEST_F(ReadLineTest, RefusedReadAfterALoneCrKeepsTheLine) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static int reads;
  for (const bool atEndTest : {false, true}) {
    SCOPED_TRACE(atEndTest ? "with the end test" : "ReadLine alone");
    reads = 0;
    OpenBytes("AB\rCD\r", 3);
    PosixSeam().read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      if (++reads == 2) {
        errno = EIO;
        return -1;
      }
      return RealPosixCalls().read(fd, buffer, count);
    };
    std::string line = "unchanged";
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
    EXPECT_EQ("AB", line);
    bool atEnd = true;
    if (atEndTest) {
      EXPECT_EQ(ErrorCode::kDeviceIoError, AtEndOfFile(1, atEnd));
      EXPECT_TRUE(atEnd);
    } else {
      EXPECT_EQ(ErrorCode::kDeviceIoError, ReadLine(1, line));
      EXPECT_EQ("AB", line);
    }
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
    EXPECT_EQ("CD", line);
    ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
    EXPECT_TRUE(atEnd);
  }
}

TEST_F(ReadLineTest, RefusedReadCodes) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  struct Case {
    int error;
    ErrorCode code;
  };
  for (const Case& c : {Case{EIO, ErrorCode::kDeviceIoError},
                        Case{EAGAIN, ErrorCode::kPermissionDenied},
                        Case{EBADF, ErrorCode::kPathFileAccessError}}) {
    static int error;
    error = c.error;
    OpenBytes("AB\r\n", 512);
    PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
      errno = error;
      return -1;
    };
    std::string line = "unchanged";
    EXPECT_EQ(c.code, ReadLine(1, line)) << c.error;
    EXPECT_EQ("unchanged", line);
    ResetHostCalls();
  }
}

TEST_F(ReadLineTest, FileNumberAndMode) {
  std::string line = "unchanged";
  bool atEnd = false;
  for (int fileNumber : {0, 1, 256, -1}) {
    EXPECT_EQ(ErrorCode::kBadFileNumber, ReadLine(fileNumber, line));
    EXPECT_EQ(ErrorCode::kBadFileNumber, AtEndOfFile(fileNumber, atEnd));
  }
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "out.txt", FileMode::kWriting));
  EXPECT_EQ(ErrorCode::kBadFileMode, AtEndOfFile(2, atEnd));
  EXPECT_EQ(ErrorCode::kBadFileMode, ReadLine(2, line));
  EXPECT_EQ("unchanged", line);
  EXPECT_FALSE(atEnd);
}

TEST_F(ReadLineTest, ViewIsTheLine) {
  // One line inside the block, one across blocks, one with a 00h.
  const std::string bytes =
      "ONE\r\n" + std::string(600, 'y') + "\r\nT\0WO\r\n"s;
  OpenBytes(bytes, 512);
  std::string_view line;
  ASSERT_EQ(ErrorCode::kNone, ReadLineView(1, line));
  EXPECT_EQ("ONE", line);
  ASSERT_EQ(ErrorCode::kNone, ReadLineView(1, line));
  EXPECT_EQ(std::string(600, 'y'), line);
  ASSERT_EQ(ErrorCode::kNone, ReadLineView(1, line));
  EXPECT_EQ("TWO", line);
  const std::string_view before = line;
  EXPECT_EQ(ErrorCode::kPastEndOfFile, ReadLineView(1, line));
  EXPECT_EQ(before.data(), line.data());
}

// Every line the stretch holds is the line ReadLine gives, each CR and each LF
// not directly after a CR one line end; the file is read on by a mix of
// skips over the stretch and ReadLine.
TEST_F(ReadLineTest, PlainLinesAreTheLinesReadLineGives) {
  std::mt19937 random(20250101);
  constexpr char kAlphabet[] = {'A', 'A',  'A',  'A',  'A',  'A',
                                'A', '\r', '\r', '\n', '\0', '\x1A'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 200, 'A');
    for (char& byte : bytes) byte = kAlphabet[random() % sizeof(kAlphabet)];
    if (round % 2 == 0) std::replace(bytes.begin(), bytes.end(), '\x1A', 'A');
    if (round % 3 == 0) std::replace(bytes.begin(), bytes.end(), '\0', 'A');
    if (round % 4 == 1) std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    for (std::size_t blockSize : {1, 2, 7, 64, 512, 65536}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                   std::to_string(blockSize));
      OpenBytes(bytes, blockSize);
      LineModel reference(bytes);
      for (;;) {
        bool atEnd = false;
        ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
        ASSERT_EQ(reference.AtEnd(), atEnd);
        if (atEnd) break;
        std::string_view stretch = "unchanged";
        ASSERT_EQ(ErrorCode::kNone, PeekPlainLines(1, stretch));
        // Walk the stretch's lines; stop at a random line end and skip to it.
        const std::size_t stop = random() % 3 == 0 ? 0 : random() % 4 + 1;
        std::size_t taken = 0;
        for (std::size_t lines = 0; taken < stretch.size() && lines < stop;
             ++lines) {
          const std::size_t end = stretch.find_first_of("\r\n", taken);
          ASSERT_NE(std::string_view::npos, end)
              << "a stretch ends with a line end";
          std::string expected;
          ASSERT_EQ(ErrorCode::kNone, reference.ReadLine(expected));
          ASSERT_EQ(expected, stretch.substr(taken, end - taken));
          taken = end + 1;
          if (stretch[end] == '\r' && taken < stretch.size() &&
              stretch[taken] == '\n') {
            ++taken;
          }
        }
        ASSERT_EQ(ErrorCode::kNone, SkipPlainLines(1, taken));
        if (taken > 0) continue;
        std::string expected = "unchanged";
        std::string line = "unchanged";
        const ErrorCode e = reference.ReadLine(expected);
        ASSERT_EQ(e, ReadLine(1, line));
        ASSERT_EQ(expected, line);
      }
    }
  }
}

TEST_F(ReadLineTest, PlainLinesLeaveOutLongLinesAndBlockEnds) {
  const std::string longLine(kMaxLineLength, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t blockSize;
    std::string_view stretch;
  } cases[] = {
      {"a line at the limit", longLine + "\r\nok\r\n", 65536, ""},
      {"one before it", "ok\r\n" + longLine + "\r\n", 65536, "ok\r\n"},
      {"the CR on the last byte", "ab\r\ncd\r", 7, "ab\r\n"},
      {"the line crossing the end", "ab\r\ncdef\r\n", 7, "ab\r\n"},
      // An LF of a line's own ends it, and LF CR is two line ends.
      {"an LF of its own", "ab\r\nc\nd\r\ne\r\n", 512, "ab\r\nc\nd\r\ne\r\n"},
      {"LF CR", "a\n\rb\r\n", 512, "a\n\rb\r\n"},
      {"LF lines", "ab\ncd\nef", 512, "ab\ncd\n"},
      {"an LF on the last byte", "ab\ncd\n", 512, "ab\n"},
      {"the LF of a CR LF on the last byte", "ab\r\n", 4, "ab\r\n"},
      {"CR 00h LF", "a\r\0\nb\r\n"s, 512, "a\r"},
      {"LF 1Ah", "a\nb\n\x1A\n", 512, "a\nb\n"},
      {"a 00h", "ab\r\n\0\r\n"s, 512, "ab\r\n"},
      {"a 1Ah", "ab\r\ncd\x1A\r\n", 512, "ab\r\n"},
      {"no CR at the end", "ab\r\ncd", 512, "ab\r\n"},
      {"CR CR LF", "a\r\r\nb\r\n", 512, "a\r\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBytes(c.bytes, c.blockSize);
    bool atEnd = true;
    ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
    std::string_view stretch = "unchanged";
    ASSERT_EQ(ErrorCode::kNone, PeekPlainLines(1, stretch));
    EXPECT_EQ(c.stretch, stretch);
    EXPECT_EQ(ErrorCode::kIllegalFunctionCall,
              SkipPlainLines(1, stretch.size() + 1));
  }
}

// A 00h or 1Ah at every offset of several 64-byte steps, in lines that end
// in CR LF and in lines that end in LF: the stretch ends after the last line
// end before it, and a line it follows directly keeps its CR.
TEST_F(ReadLineTest, PlainLinesStopBefore00hAnd1Ah) {
  for (std::string_view lineEnd : {"\r\n"sv, "\n"sv}) {
    std::string lines;
    while (lines.size() < 330) lines += "abcdefghi" + std::string(lineEnd);
    ExpectStretchesStopBefore00hAnd1Ah(lines);
    if (HasFatalFailure()) return;
  }
}

void ReadLineTest::ExpectStretchesStopBefore00hAnd1Ah(
    const std::string& lines) {
  for (char stop : {'\0', '\x1A'}) {
    for (std::size_t at = 0; at <= lines.size(); ++at) {
      SCOPED_TRACE("byte " + std::to_string(stop) + " at " +
                   std::to_string(at) + " of " + lines.substr(0, 11));
      const std::string_view before = std::string_view(lines).substr(0, at);
      const std::size_t last = before.find_last_of("\r\n");
      std::size_t end = 0;
      if (last != std::string_view::npos) {
        end = last + 1;
        if (end < at && lines[last] == '\r' && lines[end] == '\n') ++end;
      }
      OpenBytes(std::string(before) + stop + lines.substr(at), 65536);
      bool atEnd = true;
      ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
      if (atEnd) continue;  // a 1Ah at the very start
      std::string_view stretch = "unchanged";
      ASSERT_EQ(ErrorCode::kNone, PeekPlainLines(1, stretch));
      EXPECT_EQ(before.substr(0, end), stretch);
    }
  }
}

// Probes as the scanner gives them, and one of blanks: letters in either
// case and blanks, the last probe left empty.
constexpr LineProbes kTestProbes = {
    {{'N', 'K', ' ', 'R'}, {'R', 'I', 'F', 'I'}, {' ', ' ', 'A', ' '}, {}}};

// Whether `at` of `bytes` is a place of a probe of kTestProbes, byte by
// byte: its first and last bytes stand there.
bool ProbeAt(std::string_view bytes, std::size_t at) {
  if (bytes.size() - at < 4) return false;
  // Letters and blanks fold as the engine folds them: ORed with 20h, so a
  // 00h past the stretch (the block's slack) stands for a blank.
  auto fold = [](char c) { return static_cast<char>(c | 0x20); };
  for (const LineProbe& probe : kTestProbes) {
    if (probe == LineProbe{}) continue;
    if (fold(bytes[at]) == fold(probe[0]) &&
        fold(bytes[at + 3]) == fold(probe[3])) {
      return true;
    }
  }
  return false;
}

// Whether byte `i` of a stretch ends a line: a CR, or an LF not directly after
// a CR. A stretch never begins with the LF of a CR LF.
bool EndsALine(std::string_view lines, std::size_t i) {
  return lines[i] == '\r' ||
         (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r'));
}

// The line-end map must hold the stretch's line ends bit for bit, and the word
// of ones after the block's words; the places every probe place of the stretch,
// ascending, and then one at or past its end.
void ExpectStretchMaps(const Stretch& stretch) {
  const std::size_t end = stretch.begin + stretch.lines.size();
  std::size_t lineEnds = 0;
  for (std::size_t i = 0; i < stretch.lines.size(); ++i) {
    lineEnds += EndsALine(stretch.lines, i);
  }
  EXPECT_EQ(lineEnds, stretch.lineCount);
  if (stretch.lines.empty()) return;
  ASSERT_GE(stretch.endWords.size() * 64, end);
  EXPECT_EQ(~std::uint64_t{0}, stretch.endWords.data()[stretch.endWords.size()])
      << "the word of ones";
  std::vector<std::uint32_t> places;
  for (std::size_t i = 0; i < stretch.lines.size(); ++i) {
    const std::size_t at = stretch.begin + i;
    ASSERT_EQ(EndsALine(stretch.lines, i),
              (stretch.endWords[at / 64] >> (at % 64) & 1) != 0)
        << "byte " << i;
    // A place's last byte may lie past the stretch, in the block's next bytes.
    if (ProbeAt(
            std::string_view(stretch.lines.data(), stretch.lines.size() + 3),
            i)) {
      places.push_back(static_cast<std::uint32_t>(at));
    }
  }
  ASSERT_GT(stretch.places.size(), places.size());
  EXPECT_EQ(places,
            std::vector<std::uint32_t>(stretch.places.begin(),
                                       stretch.places.begin() + places.size()));
  EXPECT_GE(stretch.places[places.size()], end);
}

// Lines of 0 to 70 bytes put line ends (a CR alone, with an LF, an LF alone,
// and LF CR LF, which is two) and probes (whole, cut by a line end, in odd
// cases, near misses) at every offset around the 64-byte steps; the block sizes
// put the block ends there too, and the larger ones are read ahead. The file is
// read by one line at a time, so that a stretch is entered at each of its
// lines, and by skips over whole stretches.
TEST_F(ReadLineTest, StretchMapsAreItsCrsAndProbes) {
  constexpr std::string_view kFill[] = {"a",       "nk r",  "NK\rR", "RiFi",
                                        "rif",     "  A ",  " a  ",  "\xCEK R",
                                        "\xD2IFI", "  a\r", "xyz"};
  std::mt19937 random(64);
  std::string bytes;
  for (std::size_t length = 0; bytes.size() < 20000;
       length = (length + 11) % 71) {
    std::string line;
    while (line.size() < length) line += kFill[random() % std::size(kFill)];
    bytes += line;
    bytes += length % 5 == 0    ? "\r"
             : length % 17 == 1 ? "\n\r\n"
             : length % 3 == 1  ? "\n"
                                : "\r\n";
  }
  for (std::size_t blockSize :
       {1, 63, 64, 65, 127, 128, 129, 191, 4096, 4097, 65536}) {
    for (bool skipStretches : {false, true}) {
      SCOPED_TRACE("block " + std::to_string(blockSize) +
                   (skipStretches ? ", skipping stretches" : ", line by line"));
      OpenBytes(bytes, blockSize);
      ASSERT_EQ(ErrorCode::kNone, SetLineProbes(1, kTestProbes));
      LineModel reference(bytes);
      for (;;) {
        bool atEnd = false;
        ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
        if (atEnd) break;
        Stretch stretch;
        ASSERT_EQ(ErrorCode::kNone, PeekStretch(1, stretch));
        std::string_view plain = "unchanged";
        ASSERT_EQ(ErrorCode::kNone, PeekPlainLines(1, plain));
        ASSERT_EQ(plain, stretch.lines);
        ExpectStretchMaps(stretch);
        if (HasFatalFailure()) return;
        if (skipStretches && !stretch.lines.empty()) {
          ASSERT_EQ(ErrorCode::kNone, SkipPlainLines(1, stretch.lines.size()));
          for (std::size_t lines = stretch.lineCount; lines > 0; --lines) {
            std::string expected;
            ASSERT_EQ(ErrorCode::kNone, reference.ReadLine(expected));
          }
          continue;
        }
        std::string expected = "unchanged";
        std::string line = "unchanged";
        ASSERT_EQ(reference.ReadLine(expected), ReadLine(1, line));
        ASSERT_EQ(expected, line);
      }
    }
  }
}

// Files of many blocks, read ahead, line by line against the byte model:
// long lines, lone CRs and LFs, 00h and a late 1Ah across the block ends,
// and files of LF line ends only.
TEST_F(ReadLineTest, ReadAheadGivesTheLinesOfTheFile) {
  std::mt19937 random(4096);
  constexpr char kAlphabet[] = {'A', 'A', 'A', 'A',  'A',  'A',  'A', 'A',
                                'A', 'A', 'A', '\r', '\r', '\n', '\0'};
  for (int round = 0; round < 6; ++round) {
    std::string bytes(20000 + random() % 60000, 'A');
    for (char& byte : bytes) byte = kAlphabet[random() % sizeof(kAlphabet)];
    if (round % 2 == 1) bytes[bytes.size() - 5000] = '\x1A';
    if (round % 3 == 2) std::replace(bytes.begin(), bytes.end(), '\r', '\n');
    workers_ = round % 3 + 1;
    for (std::size_t blockSize : {4096, 5000, 65536}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                   std::to_string(blockSize));
      ExpectSameAsReference(bytes, blockSize, random);
      if (HasFatalFailure()) return;
    }
  }
}

// Workers that cannot be started change nothing but the speed: with none,
// the file is read in place, and with fewer, they read for the others.
TEST_F(ReadLineTest, ReadAheadWithThreadsRefused) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static int started;
  static int allowed;
  PosixSeam().createThread = [](pthread_t* thread,
                                const pthread_attr_t* attributes,
                                void* (*body)(void*), void* argument) {
    if (started >= allowed) return EAGAIN;
    ++started;
    return RealPosixCalls().createThread(thread, attributes, body, argument);
  };
  std::mt19937 random(17);
  std::string bytes(30000, 'A');
  for (std::size_t i = 0; i < bytes.size(); i += 1 + random() % 90) {
    bytes[i] = '\r';
  }
  workers_ = 3;
  for (int threads : {0, 1, 2}) {
    SCOPED_TRACE("threads started " + std::to_string(threads));
    started = 0;
    allowed = threads;
    ExpectSameAsReference(bytes, 4096, random);
    EXPECT_EQ(threads, started);
  }
}

// Workers that are late leave the reads to the reader: while the block it
// needs is not ready, it reads the next blocks itself, and the lines come
// out as they are, whoever read them. Each worker's read is made slow here;
// the reader's whole reads at places (every one after the first) can only
// be such reads, since it reads in place only from the first short block on.
TEST_F(ReadLineTest, ReadAheadLateWorkersLeaveReadsToTheReader) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static pthread_t reader;
  static std::atomic<int> readerReads;
  reader = pthread_self();
  // The real calls' record is made before any worker reads through it.
  (void)RealPosixCalls();
  PosixSeam().pread = [](int fd, void* buffer, std::size_t count,
                         off_t offset) -> ssize_t {
    const bool byReader = pthread_equal(pthread_self(), reader) != 0;
    if (!byReader) usleep(2000);
    const ssize_t got = RealPosixCalls().pread(fd, buffer, count, offset);
    if (byReader && got == static_cast<ssize_t>(count)) ++readerReads;
    return got;
  };
  std::mt19937 random(29);
  std::string bytes(40 * 4096 + 1234, 'A');
  for (std::size_t i = 0; i < bytes.size(); i += 1 + random() % 90) {
    bytes[i] = "\r\n"[random() % 2];
  }
  for (std::size_t workers : {1, 2, 3}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    workers_ = workers;
    readerReads = 0;
    ExpectSameAsReference(bytes, 4096, random);
    EXPECT_GT(readerReads, 0);
  }
  ResetHostCalls();
}

// The workers a run starts serve one file after the other: a file closed
// while they read ahead of it, the next one read whole, and one too small
// to be read ahead give their lines, and the threads are started once.
TEST_F(ReadLineTest, ReadAheadServesTheFilesOneAfterAnother) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  static int started;
  started = 0;
  (void)RealPosixCalls();
  PosixSeam().createThread = [](pthread_t* thread,
                                const pthread_attr_t* attributes,
                                void* (*body)(void*), void* argument) {
    ++started;
    return RealPosixCalls().createThread(thread, attributes, body, argument);
  };
  std::mt19937 random(71);
  auto lines = [&random](std::size_t size) {
    std::string bytes(size, 'A');
    for (std::size_t i = 0; i < size; i += 1 + random() % 90) {
      bytes[i] = "\r\n"[random() % 2];
    }
    return bytes;
  };
  const std::string files[] = {lines(30 * 4096 + 17), lines(20 * 4096 + 5),
                               lines(2 * 4096 + 99), lines(9 * 4096)};
  ResetFiles();
  SetReadBlockSize(4096);
  SetReadAheadWorkers(3);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const std::string name = "log" + std::to_string(i) + ".log";
    WriteHostFile(name, files[i]);
    ASSERT_EQ(ErrorCode::kNone, OpenFile(1, name, FileMode::kReading));
    LineModel reference(files[i]);
    // The first file is closed a few lines in, its workers far ahead.
    const std::size_t take = i == 0 ? 5 : files[i].size() + 1;
    for (std::size_t step = 0; step < take; ++step) {
      std::string expected;
      std::string line;
      const ErrorCode expectedError = reference.ReadLine(expected);
      ASSERT_EQ(expectedError, ReadLine(1, line)) << "line " << step;
      ASSERT_EQ(expected, line) << "line " << step;
      if (expectedError == ErrorCode::kPastEndOfFile) break;
    }
    ASSERT_EQ(ErrorCode::kNone, CloseFile(1));
  }
  EXPECT_EQ(3, started);
  ResetFiles();
  ResetHostCalls();
}

void DescribeJob(const Stretch& stretch, std::string& journal);

// A file is read ahead after its first block when four blocks or more of
// it are still to be read, and read in place when fewer are: the stretch at
// the second block's start has the workers' journal only then.
TEST_F(ReadLineTest, ReadAheadOnlyForFilesOfFourBlocksMore) {
  struct Case {
    std::size_t size;
    bool readAhead;
  };
  for (const Case& c : {Case{5 * 4096 - 1, false}, Case{5 * 4096, true},
                        Case{2 * 4096, false}, Case{40 * 4096 + 3, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    // Lines of 16 bytes: 256 to a block.
    std::string bytes;
    while (bytes.size() < c.size) bytes += "log line of 16\r\n";
    bytes.resize(c.size, 'x');
    workers_ = 2;
    OpenBytes(bytes, 4096);
    ASSERT_EQ(ErrorCode::kNone, SetBlockJob(1, DescribeJob));
    std::string line;
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
    bool atEnd = true;
    ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));  // the second block
    Stretch stretch;
    ASSERT_EQ(ErrorCode::kNone, PeekStretch(1, stretch));
    ASSERT_EQ(0u, stretch.begin);
    ASSERT_FALSE(stretch.lines.empty());
    EXPECT_EQ(c.readAhead, stretch.journal != nullptr);
  }
}

// A read refused while reading ahead comes at its place: the lines before
// it are delivered, the line it cuts is lost, and the next read goes on
// from where the refused one would have read, whichever worker made it and
// whatever the others read past it meanwhile.
TEST_F(ReadLineTest, ReadAheadDeliversARefusalInItsPlace) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  for (std::size_t workers : {1, 2, 3, 6}) {
    for (std::size_t block : {1, 2, 5, 9}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", block " +
                   std::to_string(block));
      workers_ = workers;
      ExpectRefusalInItsPlace(block);
      if (HasFatalFailure()) return;
    }
  }
}

void ReadLineTest::ExpectRefusalInItsPlace(std::size_t block) {
  static std::atomic<std::uint64_t> refusedAt;
  static std::atomic<bool> refused;
  refusedAt = 4096 * block;
  refused = false;
  // Lines of 100 bytes, ten blocks of 4096; the first is read in place.
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(98, '.');
    bytes += line + "\r\n";
  }
  OpenBytes(bytes, 4096);
  // The real calls' record is made before any worker reads through it.
  (void)RealPosixCalls();
  // The first read at that place is refused, the next one there is not.
  PosixSeam().pread = [](int fd, void* buffer, std::size_t count,
                         off_t offset) -> ssize_t {
    if (static_cast<std::uint64_t>(offset) == refusedAt &&
        !refused.exchange(true)) {
      errno = EIO;
      return -1;
    }
    return RealPosixCalls().pread(fd, buffer, count, offset);
  };
  const std::size_t at = 4096 * block;
  const std::size_t cut = at / 100;  // the line the refusal cuts
  std::string line;
  for (std::size_t i = 0; i < cut; ++i) {
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line)) << i;
    ASSERT_EQ(bytes.substr(100 * i, 98), line);
  }
  EXPECT_EQ(ErrorCode::kDeviceIoError, ReadLine(1, line));
  // The refused read took nothing: the next one reads its block, which
  // begins with the rest of the cut line.
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ(bytes.substr(at, 100 * cut + 98 - at), line);
  for (std::size_t i = cut + 1; i < 400; ++i) {
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line)) << i;
    ASSERT_EQ(bytes.substr(100 * i, 98), line);
  }
  bool atEnd = false;
  ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
  EXPECT_TRUE(atEnd);
  EXPECT_TRUE(refused);
  ResetHostCalls();
}

// A description of a stretch: where it begins, and its lines.
void DescribeJob(const Stretch& stretch, std::string& journal) {
  journal = std::to_string(stretch.begin) + " " + std::string(stretch.lines);
}

void OtherJob(const Stretch&, std::string& journal) { journal = "other"; }

// Whether a stretch of plain lines stops at byte `i` of `block`: a 00h or a
// 1Ah.
bool StopsAStretch(std::string_view block, std::size_t i) {
  return block[i] == '\0' || block[i] == '\x1A';
}

// Several workers do the job on each block they read ahead, on the stretch at
// its start (after an LF there), and its journal comes with the stretches of
// that block that begin there or later: a stretch in the same stretch of plain
// lines always gets them, whatever the count of workers. The reader goes by
// lines and by whole stretches, so that it meets a block's stretches both at
// their start and inside them. A job set while reading gives journals from then
// on only.
TEST_F(ReadLineTest, JobJournalsComeWithTheStretchesAfterTheirs) {
  constexpr std::string_view kEnds[] = {
      "\r\n", "\r\n", "\r", "\n\r\n", "\n", "\n", "\r\0\n", "\r\r", "\0\r\n"};
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < 200000) {
    std::string line(random() % 120, 'a');
    for (char& byte : line) byte = "abc RIFI nk r"[random() % 13];
    bytes += line;
    bytes += kEnds[random() % std::size(kEnds)];
  }
  for (std::size_t blockSize : {4096, 5000}) {
    for (std::size_t workers : {1, 3}) {
      SCOPED_TRACE("block " + std::to_string(blockSize) + ", workers " +
                   std::to_string(workers));
      workers_ = workers;
      OpenBytes(bytes, blockSize);
      ASSERT_EQ(ErrorCode::kNone, SetLineProbes(1, kTestProbes));
      ASSERT_EQ(ErrorCode::kNone, SetBlockJob(1, DescribeJob));
      LineModel reference(bytes);
      std::size_t offset = 0;  // of the reader in the file
      std::size_t journalsSeen = 0;
      bool otherJob = false;
      for (;;) {
        bool atEnd = false;
        ASSERT_EQ(ErrorCode::kNone, AtEndOfFile(1, atEnd));
        if (atEnd) break;
        if (!otherJob && offset > bytes.size() / 2) {
          ASSERT_EQ(ErrorCode::kNone, SetBlockJob(1, OtherJob));
          otherJob = true;
        }
        Stretch stretch;
        ASSERT_EQ(ErrorCode::kNone, PeekStretch(1, stretch));
        // Blocks are read whole, one after the other; the first is read
        // before the workers start.
        const std::size_t blockStart = offset - stretch.begin;
        const std::string_view block = std::string_view(bytes).substr(
            blockStart, std::min(blockSize, bytes.size() - blockStart));
        const std::size_t jobStart = block[0] == '\n' ? 1 : 0;
        bool sameStretch = !stretch.lines.empty() && blockStart > 0 &&
                           jobStart <= stretch.begin;
        for (std::size_t i = jobStart; sameStretch && i < stretch.begin; ++i) {
          sameStretch = !StopsAStretch(block, i);
        }
        if (otherJob || stretch.lines.empty()) {
          ASSERT_EQ(nullptr, stretch.journal) << "at " << offset;
        } else if (sameStretch) {
          ASSERT_NE(nullptr, stretch.journal) << "at " << offset;
        }
        if (stretch.journal != nullptr) {
          ++journalsSeen;
          ASSERT_EQ(jobStart, stretch.journalBegin);
          const std::string head = std::to_string(jobStart) + " ";
          ASSERT_TRUE(stretch.journal->starts_with(head)) << *stretch.journal;
          const std::string_view lines =
              std::string_view(*stretch.journal).substr(head.size());
          ASSERT_EQ(block.substr(jobStart, lines.size()), lines);
          if (sameStretch) {
            EXPECT_EQ(stretch.begin + stretch.lines.size(),
                      jobStart + lines.size());
          }
        }
        if (!stretch.lines.empty() && random() % 2 == 0) {
          ASSERT_EQ(ErrorCode::kNone, SkipPlainLines(1, stretch.lines.size()));
          for (std::size_t lines = stretch.lineCount; lines > 0; --lines) {
            std::string expected;
            ASSERT_EQ(ErrorCode::kNone, reference.ReadLine(expected));
          }
          offset += stretch.lines.size();
          ASSERT_EQ(offset, reference.Position());
          continue;
        }
        std::string expected = "unchanged";
        std::string line = "unchanged";
        ASSERT_EQ(reference.ReadLine(expected), ReadLine(1, line));
        ASSERT_EQ(expected, line);
        offset = reference.Position();
      }
      // Most blocks hold a stretch the reader meets in their first stretch.
      EXPECT_GT(journalsSeen, bytes.size() / blockSize / 4);
    }
  }
}

// A CR LF cut by the block end, and an LF on the block's first byte that
// ends the line crossing into it: the job on the next block begins after
// that LF, and the reader's stretch there has the journal.
TEST_F(ReadLineTest, JobBeginsAfterAnLfOnTheBlocksFirstByte) {
  struct Case {
    std::size_t firstLength;  // of the line that crosses the block end
    std::string_view lineEnd;
  };
  for (const Case& c : {Case{4095, "\r\n"}, Case{4096, "\n"}}) {
    SCOPED_TRACE(std::to_string(c.firstLength));
    const std::string end(c.lineEnd);
    std::string bytes(c.firstLength, 'a');
    bytes += end + "RIFI line" + end + "next" + end;
    // Blocks enough after it for the file to be read ahead.
    for (int i = 0; i < 4; ++i) bytes += std::string(5000, 'b') + end;
    workers_ = 2;
    OpenBytes(bytes, 4096);
    ASSERT_EQ(ErrorCode::kNone, SetBlockJob(1, DescribeJob));
    std::string line;
    ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
    ASSERT_EQ(std::string(c.firstLength, 'a'), line);
    Stretch stretch;
    ASSERT_EQ(ErrorCode::kNone, PeekStretch(1, stretch));
    const std::string lines = "RIFI line" + end + "next" + end;
    ASSERT_EQ(lines, stretch.lines);
    ASSERT_NE(nullptr, stretch.journal);
    EXPECT_EQ(1u, stretch.journalBegin);
    EXPECT_EQ("1 " + lines, *stretch.journal);
  }
}

TEST_F(ReadLineTest, PlainLinesFileNumberAndMode) {
  std::string_view stretch = "unchanged";
  EXPECT_EQ(ErrorCode::kBadFileNumber, PeekPlainLines(3, stretch));
  EXPECT_EQ(ErrorCode::kBadFileNumber, SkipPlainLines(3, 0));
  ASSERT_EQ(ErrorCode::kNone, OpenFile(2, "out.txt", FileMode::kWriting));
  EXPECT_EQ(ErrorCode::kBadFileMode, PeekPlainLines(2, stretch));
  EXPECT_EQ(ErrorCode::kBadFileMode, SkipPlainLines(2, 0));
  EXPECT_EQ("unchanged", stretch);
  Stretch maps;
  maps.lines = "unchanged";
  EXPECT_EQ(ErrorCode::kBadFileNumber, PeekStretch(3, maps));
  EXPECT_EQ(ErrorCode::kBadFileMode, PeekStretch(2, maps));
  EXPECT_EQ(ErrorCode::kBadFileNumber, SetLineProbes(3, kTestProbes));
  EXPECT_EQ(ErrorCode::kBadFileMode, SetLineProbes(2, kTestProbes));
  EXPECT_EQ(ErrorCode::kBadFileNumber, SetBlockJob(3, OtherJob));
  EXPECT_EQ(ErrorCode::kBadFileMode, SetBlockJob(2, OtherJob));
  EXPECT_EQ("unchanged", stretch);
  EXPECT_EQ("unchanged", maps.lines);
}

}  // namespace
}  // namespace talmero
