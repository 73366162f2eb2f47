#ifndef TALMERO_SERVICES_NUMBERS_EXTENDED_TEST_UTIL_H_
#define TALMERO_SERVICES_NUMBERS_EXTENDED_TEST_UTIL_H_

// Helpers for the tests of Extended: a value from its parts, a readable
// form for failure messages, and an exact comparison that tells the zeros
// apart.

#include <cstdint>
#include <ostream>

#include "services/numbers/number_model.h"

namespace talmero {

/// significand * 2^exponent, with the sign; exact.
inline Extended MakeExtended(bool negative, std::uint64_t significand,
                             std::int32_t exponent) {
  Extended x;
  x.negative = negative;
  x.significand = significand;
  x.exponent = significand == 0 ? 0 : exponent;
  return x;
}

inline Extended PowerOfTwo(std::int32_t exponent) {
  return MakeExtended(false, 1, exponent);
}

/// The same value and, for a zero, the same sign; two values that are not
/// finite count as the same.
inline bool SameValue(Extended a, Extended b) {
  a = Widened(a);
  b = Widened(b);
  const bool aFinite = a.exponent != Extended::kNotFinite;
  const bool bFinite = b.exponent != Extended::kNotFinite;
  if (!aFinite || !bFinite) return aFinite == bFinite;
  return a == b && a.negative == b.negative;
}

inline void PrintTo(Extended x, std::ostream* os) {
  x = Widened(x);
  if (x.exponent == Extended::kNotFinite) {
    *os << (x.negative ? "-" : "+") << "not finite";
    return;
  }
  *os << (x.negative ? "-" : "+") << "0x" << std::hex << x.significand
      << std::dec << "p" << x.exponent;
}

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_EXTENDED_TEST_UTIL_H_
