#ifndef TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_

// What NumberText and PictureFormat share beyond the digits: writing into a
// NumberBuffer and the exponent suffix.

#include <cassert>

#include "services/numbers/numbers.h"

namespace talmero {

inline void AppendChar(NumberBuffer& text, char c) {
  assert(text.length < text.bytes.size() && "every form fits the buffer");
  text.bytes[text.length++] = c;
}

inline void AppendRepeated(NumberBuffer& text, char c, int count) {
  for (; count > 0; --count) AppendChar(text, c);
}

/// "E", then "+" for a `power` of 0 or more and "-" below, then the absolute
/// value of `power` in two digits: 7 -> "E+07", -2 -> "E-02".
void AppendExponent(NumberBuffer& text, int power);

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBERS_INTERNAL_H_
