#ifndef TALMERO_TESTS_SUPPORT_LINE_MODEL_H_
#define TALMERO_TESTS_SUPPORT_LINE_MODEL_H_

// A byte-at-a-time model of line input, written straight from the line
// rules and deliberately naive: no blocks, no fast path, no length cap while
// collecting. The line input tests and the fuzz targets hold the real
// reader against it.

#include <cstddef>
#include <string>
#include <string_view>

#include "services/error_code.h"

namespace talmero {

class LineModel {
 public:
  explicit LineModel(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() {
    int byte = 0;
    if (!ReadByte(byte)) return true;
    --position_;
    return false;
  }

  ErrorCode ReadLine(std::string& line) {
    int byte = 0;
    if (!ReadByte(byte)) return ErrorCode::kPastEndOfFile;
    std::string collected;
    for (;;) {
      if (byte == '\r') {
        // An LF right after the CR belongs to its line end.
        int next = 0;
        if (ReadByte(next) && next != '\n') --position_;
        break;
      }
      if (byte == '\n') break;
      if (byte != 0) collected.push_back(static_cast<char>(byte));
      if (!ReadByte(byte)) break;
    }
    // A line of 32,767 characters or more is consumed and refused.
    if (collected.size() >= 32767) return ErrorCode::kIllegalFunctionCall;
    line = collected;
    return ErrorCode::kNone;
  }

  // The bytes consumed so far.
  std::size_t Position() const { return position_; }

 private:
  // One byte, or false at the end: the end of the bytes or a 1Ah, which
  // ends the file for good and is never consumed.
  bool ReadByte(int& byte) {
    if (atEnd_) return false;
    if (position_ == bytes_.size() || bytes_[position_] == '\x1A') {
      atEnd_ = true;
      return false;
    }
    byte = static_cast<unsigned char>(bytes_[position_++]);
    return true;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool atEnd_ = false;
};

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_LINE_MODEL_H_
