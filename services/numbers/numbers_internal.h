#ifndef TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_

// What NumberText and PictureFormat share beyond the digits: writing into a
// NumberBuffer and the exponent suffix.
//
// A text is written through a plain pointer to its next byte, and its length
// is set once at the end: a byte stored through the buffer itself could be
// its own std::uint8_t length, so that length would be read back from memory
// after every byte.

#include <cassert>
#include <cstring>

#include "services/numbers/numbers.h"

namespace talmero {

inline char* PutChar(char* out, char c) {
  *out = c;
  return out + 1;
}

/// `count` times `c`; nothing for a count of 0 or less.
inline char* PutRepeated(char* out, char c, int count) {
  if (count <= 0) return out;
  std::memset(out, c, static_cast<std::size_t>(count));
  return out + count;
}

/// The first `count` bytes of `bytes`; nothing for a count of 0 or less.
inline char* PutBytes(char* out, const char* bytes, int count) {
  if (count <= 0) return out;
  std::memcpy(out, bytes, static_cast<std::size_t>(count));
  return out + count;
}

/// Ends the text of `text` at `end`, a pointer into its bytes.
inline void SetEnd(NumberBuffer& text, const char* end) {
  assert(end >= text.bytes.data() &&
         end <= text.bytes.data() + text.bytes.size() &&
         "every form fits the buffer");
  text.length = static_cast<std::uint8_t>(end - text.bytes.data());
}

/// "E", then "+" for a `power` of 0 or more and "-" below, then the absolute
/// value of `power` in two digits: 7 -> "E+07", -2 -> "E-02".
char* PutExponent(char* out, int power);

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
