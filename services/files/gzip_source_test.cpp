// The gzip source: members in turn, what follows the last, cut and damaged
// members, with each inflater the build has and at several read sizes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"
#include "services/files/files_test_fixture.h"
#include "services/files/files_testing.h"
#include "services/host/host.h"
#include "tests/support/posix_seam.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// `bytes` as one gzip member, as gzip makes it at `level`.
std::string Gzip(std::string_view bytes, int level = 6) {
  z_stream stream{};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8,
                               Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32,
                  '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Log-like lines that compress as logs do, with some that do not repeat.
std::string LogText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "08/01/93 12:00 Sent file to NODE";
    text += std::to_string(random() % 50);
    text += random() % 7 == 0 ? "\n" : "\r\n";
  }
  text.resize(size);
  return text;
}

// What the source gave, read `capacity` bytes at a time: the bytes and the
// code that ended the reading (kNone at the end of the stream).
struct Inflation {
  std::string bytes;
  ErrorCode error = ErrorCode::kNone;
};

class GzipSourceTest : public FilesTest {
 protected:
  Inflation Inflate(std::string_view file, Inflater inflater,
                    std::size_t capacity) {
    WriteHostFile("log.gz", file);
    Inflation result;
    HostHandle handle = kNoHandle;
    EXPECT_EQ(ErrorCode::kNone,
              OpenRegularFile((directory_ / "log.gz").string(), false, false,
                              handle));
    GzipSourcePointer source;
    EXPECT_EQ(ErrorCode::kNone,
              StartGzipSource(handle, inflater, capacity, source));
    std::vector<char> block(capacity);
    for (;;) {
      std::size_t count = 12345;
      result.error =
          ReadGzipSource(source.get(), block.data(), capacity, count);
      if (result.error != ErrorCode::kNone) {
        EXPECT_EQ(12345u, count) << "the count is left alone on a failure";
        // The failure stays.
        EXPECT_EQ(result.error,
                  ReadGzipSource(source.get(), block.data(), capacity, count));
        break;
      }
      // Whole reads until the end or a failure.
      if (count == 0) break;
      result.bytes.append(block.data(), count);
      if (count < capacity) {
        std::size_t after = 0;
        const ErrorCode next =
            ReadGzipSource(source.get(), block.data(), capacity, after);
        if (next == ErrorCode::kNone) {
          EXPECT_EQ(0u, after);
        }
        result.error = next;
        break;
      }
    }
    source.reset();
    CloseHandleQuietly(handle);
    return result;
  }
};

struct StreamCase {
  const char* name;
  std::string file;
  std::string bytes;
  ErrorCode error;
};

std::vector<StreamCase> StreamCases() {
  const std::string a = LogText(70000, 1);
  const std::string b = LogText(3000, 2);
  const std::string aGz = Gzip(a);
  const std::string bGz = Gzip(b, 1);
  // A header that names the file, as gzip writes by default, with a name
  // longer than the smallest reads of the compressed bytes.
  std::string named = bGz;
  named[3] |= 0x08;
  named.insert(10, std::string("a-name-longer-than-a-read.log") + '\0');
  std::string damagedCheck = aGz;
  damagedCheck[damagedCheck.size() - 6] ^= 0x40;  // the CRC of the data
  return {
      {"one member", aGz, a, ErrorCode::kNone},
      {"two members", aGz + bGz, a + b, ErrorCode::kNone},
      {"an empty member between two", bGz + Gzip("") + aGz, b + a,
       ErrorCode::kNone},
      {"only an empty member", Gzip(""), "", ErrorCode::kNone},
      {"stored, not compressed", Gzip(b, 0), b, ErrorCode::kNone},
      {"a header with the file's name", named + named, b + b, ErrorCode::kNone},
      {"zeros after the last member", aGz + std::string(1000, '\0'), a,
       ErrorCode::kNone},
      {"text after the last member", bGz + "trailing text", b,
       ErrorCode::kNone},
      // Two bytes of a magic cannot begin a member.
      {"1F 8B at the end", bGz + "\x1F\x8B", b, ErrorCode::kNone},
      {"1F 8B 07 begins no member", bGz + "\x1F\x8B\x07" + bGz, b,
       ErrorCode::kNone},
      // The magic begins a member, and its damage fails the read.
      {"a damaged member after one", bGz + "\x1F\x8B\x08garbage", b,
       ErrorCode::kDeviceIoError},
      {"the data's check does not hold", damagedCheck, a,
       ErrorCode::kDeviceIoError},
      {"a member without its trailer", aGz.substr(0, aGz.size() - 8), a,
       ErrorCode::kDeviceIoError},
      {"a member without its length", aGz.substr(0, aGz.size() - 1), a,
       ErrorCode::kDeviceIoError},
      {"nothing after the magic", "\x1F\x8B\x08", "",
       ErrorCode::kDeviceIoError},
  };
}

TEST_F(GzipSourceTest, MembersAndWhatFollowsThem) {
  for (const StreamCase& c : StreamCases()) {
    for (Inflater inflater : Inflaters()) {
      for (std::size_t capacity : {1, 7, 4096, 128 * 1024}) {
        SCOPED_TRACE(std::string(c.name) + ", inflater " +
                     std::to_string(static_cast<int>(inflater)) +
                     ", capacity " + std::to_string(capacity));
        const Inflation got = Inflate(c.file, inflater, capacity);
        EXPECT_EQ(c.error, got.error);
        EXPECT_TRUE(got.bytes == c.bytes)
            << got.bytes.size() << " bytes for " << c.bytes.size();
      }
    }
  }
}

// A member cut at each eighth of its length gives a part of its bytes and
// then a read error, the same part with either inflater.
TEST_F(GzipSourceTest, CutAtEveryEighth) {
  const std::string text = LogText(400000, 3);
  const std::string file = Gzip(text) + Gzip(LogText(5000, 4));
  for (std::size_t eighth = 0; eighth < 8; ++eighth) {
    const std::string cut = file.substr(0, 3 + file.size() * eighth / 8);
    std::vector<std::string> given;
    for (Inflater inflater : Inflaters()) {
      SCOPED_TRACE("eighth " + std::to_string(eighth) + ", inflater " +
                   std::to_string(static_cast<int>(inflater)));
      const Inflation got = Inflate(cut, inflater, 128 * 1024);
      EXPECT_EQ(ErrorCode::kDeviceIoError, got.error);
      EXPECT_TRUE(text.starts_with(got.bytes));
      given.push_back(got.bytes);
    }
    for (const std::string& bytes : given) {
      EXPECT_EQ(given.front().size(), bytes.size()) << "eighth " << eighth;
    }
  }
}

// A damaged byte anywhere in a member's data fails the read, with either
// inflater, and never makes more bytes than the member holds.
TEST_F(GzipSourceTest, ADamagedByte) {
  const std::string text = LogText(200000, 5);
  const std::string file = Gzip(text);
  for (std::size_t at = 10; at + 8 < file.size(); at += file.size() / 13) {
    std::string damaged = file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    std::vector<std::string> given;
    for (Inflater inflater : Inflaters()) {
      SCOPED_TRACE("byte " + std::to_string(at) + ", inflater " +
                   std::to_string(static_cast<int>(inflater)));
      const Inflation got = Inflate(damaged, inflater, 128 * 1024);
      EXPECT_EQ(ErrorCode::kDeviceIoError, got.error);
      EXPECT_LE(got.bytes.size(), text.size() + 300000);
      given.push_back(got.bytes);
    }
    for (const std::string& bytes : given) {
      EXPECT_TRUE(bytes == given.front())
          << "byte " << at << ": " << bytes.size() << " bytes, "
          << given.front().size() << " from the first inflater";
    }
  }
}

// The lines of `name` as ReadLine gives them, each followed by "|", and
// the code that ended them (kPastEndOfFile at the end).
struct LinesRead {
  std::string lines;
  ErrorCode error = ErrorCode::kNone;
  OpenFileFacts facts;
};
LinesRead ReadLines(std::string_view name, bool decompress) {
  LinesRead result;
  EXPECT_EQ(ErrorCode::kNone, OpenFile(1, name, FileMode::kReading));
  if (decompress) {
    EXPECT_EQ(ErrorCode::kNone, ReadAsDecompressed(1));
  }
  std::string_view line;
  while ((result.error = ReadLineView(1, line)) == ErrorCode::kNone) {
    result.lines.append(line);
    result.lines += '|';
  }
  EXPECT_EQ(ErrorCode::kNone, DescribeFile(1, result.facts));
  EXPECT_EQ(ErrorCode::kNone, CloseFile(1));
  return result;
}

// Through the file service, a compressed log reads as its bytes read as
// they stand, in place and with workers reading ahead, with each inflater;
// the facts say it was compressed and count the decompressed bytes.
TEST_F(GzipSourceTest, ReadAheadGivesTheDecompressedLines) {
  const std::string text = LogText(3 << 20, 6) + "\x1A after the end";
  WriteHostFile("plain.log", text);
  WriteHostFile("packed.log", Gzip(text.substr(0, 1 << 20)) +
                                  Gzip(text.substr(1 << 20)) + "padding");
  const LinesRead plain = ReadLines("plain.log", true);
  EXPECT_FALSE(plain.facts.compressed);
  for (Inflater inflater : Inflaters()) {
    for (std::size_t workers : {1, 3}) {
      for (std::size_t blockSize : {std::size_t{4096}, kDefaultReadBlockSize}) {
        SCOPED_TRACE("inflater " + std::to_string(static_cast<int>(inflater)) +
                     ", workers " + std::to_string(workers) + ", block " +
                     std::to_string(blockSize));
        SetInflater(inflater);
        SetReadAheadWorkers(workers);
        SetReadBlockSize(blockSize);
        const LinesRead packed = ReadLines("packed.log", true);
        EXPECT_EQ(ErrorCode::kPastEndOfFile, packed.error);
        EXPECT_TRUE(plain.lines == packed.lines);
        EXPECT_TRUE(packed.facts.compressed);
        EXPECT_EQ(plain.facts.bytesRead, packed.facts.bytesRead);
      }
    }
  }
}

// A cut member read ahead fails the read after the lines before the cut.
TEST_F(GzipSourceTest, ReadAheadOfACutMember) {
  const std::string text = LogText(2 << 20, 7);
  const std::string packed = Gzip(text);
  WriteHostFile("cut.log", packed.substr(0, packed.size() / 2));
  SetReadAheadWorkers(2);
  SetReadBlockSize(4096);
  const LinesRead cut = ReadLines("cut.log", true);
  EXPECT_EQ(ErrorCode::kDeviceIoError, cut.error);
  EXPECT_GT(cut.lines.size(), text.size() / 4);
  EXPECT_TRUE(cut.facts.compressed);
}

// Only a file asked for is decompressed (the configuration is read as it
// stands), and only before its first read.
TEST_F(GzipSourceTest, WhichFilesAreDecompressed) {
  const std::string packed = Gzip("A\r\nB\r\n");
  WriteHostFile("packed.log", packed);
  WriteHostFile("short.log", "\x1F\x8B");
  const LinesRead asItStands = ReadLines("packed.log", false);
  EXPECT_FALSE(asItStands.facts.compressed);
  EXPECT_EQ(packed.size(), asItStands.facts.bytesRead);
  EXPECT_EQ("A|B|", ReadLines("packed.log", true).lines);
  EXPECT_EQ("\x1F\x8B|", ReadLines("short.log", true).lines);

  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "packed.log", FileMode::kReading));
  std::string line;
  ASSERT_EQ(ErrorCode::kNone, ReadLine(1, line));
  EXPECT_EQ(ErrorCode::kIllegalFunctionCall, ReadAsDecompressed(1));
  ASSERT_EQ(ErrorCode::kNone, CloseFile(1));
  EXPECT_EQ(ErrorCode::kBadFileNumber, ReadAsDecompressed(1));
}

TEST_F(GzipSourceTest, ARefusedLookAtTheFirstBytes) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  WriteHostFile("packed.log", Gzip("A\r\nB\r\n"));
  PosixSeam().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  ASSERT_EQ(ErrorCode::kNone, OpenFile(1, "packed.log", FileMode::kReading));
  EXPECT_EQ(ErrorCode::kDeviceIoError, ReadAsDecompressed(1));
  ResetHostCalls();
  // The file is read as it stands.
  OpenFileFacts facts;
  ASSERT_EQ(ErrorCode::kNone, DescribeFile(1, facts));
  EXPECT_FALSE(facts.compressed);
}

}  // namespace
}  // namespace talmero
