// The decoding of a text file whose first bytes tell its encoding (a
// TALMERO.cfg saved with a mark of UTF-8, or written as UTF-16): the
// host's bytes are read ahead of the block, and the block gets the bytes
// the line rules then read.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "services/files/files_internal.h"
#include "services/host/code_page_437.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// What a character without a byte in code page 437 is read as: a byte that
// the name rules refuse and that no line rule acts on, so that a LOG name
// holding one is refused rather than read as another name.
constexpr char kNoByte = '|';

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Appends up to `want` host bytes to `undecoded`; `atEnd` when the host
// had none left. On a refusal `undecoded` is as it was.
ErrorCode ReadUndecoded(FileEntry& entry, std::size_t want, bool& atEnd) {
  std::string& undecoded = entry.undecoded;
  const std::size_t before = undecoded.size();
  undecoded.resize(before + want);
  std::size_t read = 0;
  const ErrorCode e =
      ReadHandle(entry.handle, undecoded.data() + before, want, read);
  undecoded.resize(e == ErrorCode::kNone ? before + read : before);
  if (e == ErrorCode::kNone) atEnd = read == 0;
  return e;
}

// Looks at the first bytes for a mark and takes it away: reads until three
// bytes are there or the file ends.
ErrorCode TakeMark(FileEntry& entry) {
  bool atEnd = false;
  while (entry.undecoded.size() < kUtf8Mark.size() && !atEnd) {
    if (ErrorCode e = ReadUndecoded(entry, entry.blockSize, atEnd);
        e != ErrorCode::kNone) {
      return e;
    }
  }
  const std::string_view first = entry.undecoded;
  TextDecoding decoding = TextDecoding::kNone;
  std::size_t mark = 0;
  if (first.starts_with(kUtf8Mark)) {
    mark = kUtf8Mark.size();
  } else if (first.starts_with(kUtf16LeMark)) {
    decoding = TextDecoding::kUtf16Le;
    mark = kUtf16LeMark.size();
  } else if (first.starts_with(kUtf16BeMark)) {
    decoding = TextDecoding::kUtf16Be;
    mark = kUtf16BeMark.size();
  }
  entry.undecoded.erase(0, mark);
  entry.decoding = decoding;
  return ErrorCode::kNone;
}

// The bytes after the mark of UTF-8, or of a file without a mark: what was
// read to find the mark, then the host's bytes as they stand.
ErrorCode CopyBytes(FileEntry& entry, long& count) {
  bool atEnd = false;
  if (entry.undecoded.empty()) {
    if (ErrorCode e = ReadUndecoded(entry, entry.blockSize, atEnd);
        e != ErrorCode::kNone) {
      return e;
    }
  }
  const std::size_t take = std::min(entry.undecoded.size(), entry.blockSize);
  std::memcpy(entry.block.get(), entry.undecoded.data(), take);
  entry.undecoded.erase(0, take);
  count = static_cast<long>(take);
  return ErrorCode::kNone;
}

char16_t UnitAt(const std::string& bytes, std::size_t i, bool bigEndian) {
  const auto first = static_cast<unsigned char>(bytes[i]);
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  return static_cast<char16_t>(bigEndian ? first << 8 | second
                                         : second << 8 | first);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Decodes the whole characters of `undecoded` into the block, at most
// `blockSize` of them; at the end of the file a lone odd byte is dropped
// and a lone surrogate is a character without a byte. Returns the bytes
// written.
std::size_t DecodeUtf16(FileEntry& entry, bool atEnd) {
  const std::string& bytes = entry.undecoded;
  const bool bigEndian = entry.decoding == TextDecoding::kUtf16Be;
  char* out = entry.block.get();
  std::size_t written = 0;
  std::size_t i = 0;
  while (i + 1 < bytes.size() && written < entry.blockSize) {
    const char16_t unit = UnitAt(bytes, i, bigEndian);
    std::size_t units = 1;
    char byte = kNoByte;
    if (IsHighSurrogate(unit)) {
      if (i + 3 >= bytes.size() && !atEnd) break;  // its pair comes next
      // A pair stands for a character past the code page's reach.
      if (i + 3 < bytes.size() &&
          IsLowSurrogate(UnitAt(bytes, i + 2, bigEndian))) {
        units = 2;
      }
    } else if (!IsLowSurrogate(unit)) {
      (void)Cp437ByteOf(unit, byte);
    }
    out[written++] = byte;
    i += 2 * units;
  }
  if (atEnd && i + 1 >= bytes.size()) i = bytes.size();
  entry.undecoded.erase(0, i);
  return written;
}

ErrorCode DecodeUtf16Block(FileEntry& entry, long& count) {
  bool atEnd = false;
  for (;;) {
    // Two bytes a character: twice the block, less what is held, fills it.
    const std::size_t want =
        2 * entry.blockSize -
        std::min(entry.undecoded.size(), 2 * entry.blockSize - 1);
    if (ErrorCode e = ReadUndecoded(entry, want, atEnd);
        e != ErrorCode::kNone) {
      return e;
    }
    const std::size_t written = DecodeUtf16(entry, atEnd);
    if (written > 0 || atEnd) {
      count = static_cast<long>(written);
      return ErrorCode::kNone;
    }
  }
}

}  // namespace

ErrorCode ReadDecodedBlock(FileEntry& entry, long& count) {
  if (entry.decoding == TextDecoding::kMarked) {
    if (ErrorCode e = TakeMark(entry); e != ErrorCode::kNone) return e;
  }
  if (entry.decoding == TextDecoding::kNone) return CopyBytes(entry, count);
  return DecodeUtf16Block(entry, count);
}

}  // namespace talmero
