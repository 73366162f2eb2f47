/*
 * Formats a single as decimal text with up to seven significant digits. NumberText rounds the
 * digits first, writes the sign character, then picks the fixed or exponent form from the rounded
 * result. The Put helpers return the advanced write position, which the next call continues from
 * and SetEnd finally takes.
 */
#include <cassert>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_internal.h"

namespace talmero {
namespace {

// NumberText shows at most this many significant digits, and the fixed form
// reaches at most this many places on either side of the point.
constexpr int kNumberTextDigits = 7;

char* PutFixedForm(char* out, const DecimalDigits& d) {
  // p places the point relative to the first digit: 12345 with exponent -3 gives 2, while 12 with
  // exponent -4 gives -2, hence two zeros after the point.
  const int n = d.count, p = d.count + d.exponent;
  if (p <= 0) {  // 0.0012 -> ".0012"
    out = PutChar(out, '.');
    out = PutRepeated(out, '0', -p);
    return PutBytes(out, d.digits.data(), n);
  }
  if (p < n) {  // 12.345 -> "12.345"
    out = PutBytes(out, d.digits.data(), p);
    out = PutChar(out, '.');
    return PutBytes(out, d.digits.data() + p, n - p);
  }
  // 1234500 -> "1234500"
  out = PutBytes(out, d.digits.data(), n);
  return PutRepeated(out, '0', p - n);
}

// 12345680 -> "1.234568E+07", 10000000 -> "1E+07"
char* PutExponentForm(char* out, const DecimalDigits& d) {
  out = PutChar(out, d.digits[0]);
  if (d.count > 1) {
    out = PutChar(out, '.');
    out = PutBytes(out, d.digits.data() + 1, d.count - 1);
  }
  // With the point behind the first digit, 1234568 with exponent 1 has power 7 + 1 - 1 = 7.
  return PutExponent(out, d.count + d.exponent - 1);
}

}  // namespace

char* PutExponent(char* out, int power) {
  out = PutChar(out, 'E');
  out = PutChar(out, power < 0 ? '-' : '+');
  const int magnitude = power < 0 ? -power : power;
  assert(magnitude < 100 && "single exponents have two digits");
  out = PutChar(out, static_cast<char>('0' + magnitude / 10));
  return PutChar(out, static_cast<char>('0' + magnitude % 10));
}

NumberBuffer NumberText(Single value) {
  const DecimalDigits d =
      RoundDigits(ToDecimalDigits(value), kNumberTextDigits);
  const int p = d.count + d.exponent;
  NumberBuffer text;
  char* out = PutChar(text.bytes.data(), d.sign);
  // Zero (p = 1, exponent 0) is always fixed.
  if (d.exponent >= -kNumberTextDigits && d.exponent <= kNumberTextDigits &&
      p <= kNumberTextDigits) {
    out = PutFixedForm(out, d);
  } else {
    // A small p is not enough for the fixed form: 0.01234567 has p = -1 but exponent -8, so it
    // lands here.
    out = PutExponentForm(out, d);
  }
  SetEnd(text, out);
  return text;
}

}  // namespace talmero
