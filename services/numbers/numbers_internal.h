#ifndef TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_

// What NumberText and PictureFormat share beyond the digits: writing into a
// NumberBuffer and the exponent suffix.
//
// A text is written through a plain pointer to its next byte, and its length
// is set once at the end: a byte stored through the buffer itself could be
// its own std::uint8_t length, so that length would be read back from memory
// after every byte.
//
// Runs of blanks and zeros, and the digit places of the fixed forms, are
// written as whole blocks of a fixed size, of which only the first bytes the
// run needs stay part of the text: a fixed-size copy compiles to a few
// moves, where a call to memset or memcpy costs more than the run. Every
// text ends within kMaxNumberText bytes, every block starts before its end,
// and the buffer has room for a block from there.

#include <cassert>
#include <cstring>

#include "services/numbers/numbers.h"

namespace talmero {

/// The longest text: an exponent overflow form of a 24-character field.
inline constexpr int kMaxNumberText = 30;
/// The longest block written at once.
inline constexpr int kMaxBlock = 32;
static_assert(kMaxNumberText + kMaxBlock <=
                  static_cast<int>(sizeof(NumberBuffer::bytes)),
              "a block written from within a text stays in its buffer");

inline char* PutChar(char* out, char c) {
  *out = c;
  return out + 1;
}

/// The most bytes PutRepeated puts: every run of one byte is within a
/// 24-character field.
inline constexpr int kMaxRun = 24;

/// `count` (at most kMaxRun) times `c`; nothing for a count of 0 or less.
/// Writes kMaxRun bytes.
inline char* PutRepeated(char* out, char c, int count) {
  assert(count <= kMaxRun && "a run within one field");
  std::memset(out, c, kMaxRun);
  return count <= 0 ? out : out + count;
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
  assert(end - text.bytes.data() <= kMaxNumberText && "the longest form");
  text.length = static_cast<std::uint8_t>(end - text.bytes.data());
}

/// "E", then "+" for a `power` of 0 or more and "-" below, then the absolute
/// value of `power` in two digits: 7 -> "E+07", -2 -> "E-02".
char* PutExponent(char* out, int power);

/// The text of `value` in `field` by its decimal digits, rounded to the
/// field: what PictureFormat gives of every value, and the form that its
/// shorter path for whole values is tested against.
void PutByDigits(const DigitField& field, Single value, NumberBuffer& text);

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
