#include <cassert>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_internal.h"

namespace talmero {
namespace {

// NumberText shows at most this many significant digits, and the fixed form
// reaches at most this many places on either side of the point.
constexpr int kNumberTextDigits = 7;

void AppendFixedForm(NumberBuffer& text, const DecimalDigits& d) {
  const int n = d.count, p = d.count + d.exponent;
  if (p <= 0) {  // 0.0012 -> ".0012"
    AppendChar(text, '.');
    AppendRepeated(text, '0', -p);
    for (int i = 0; i < n; ++i) AppendChar(text, d.digits[i]);
    return;
  }
  if (p < n) {  // 12.345 -> "12.345"
    for (int i = 0; i < p; ++i) AppendChar(text, d.digits[i]);
    AppendChar(text, '.');
    for (int i = p; i < n; ++i) AppendChar(text, d.digits[i]);
    return;
  }
  // 1234500 -> "1234500"
  for (int i = 0; i < n; ++i) AppendChar(text, d.digits[i]);
  AppendRepeated(text, '0', p - n);
}

// 12345680 -> "1.234568E+07", 10000000 -> "1E+07"
void AppendExponentForm(NumberBuffer& text, const DecimalDigits& d) {
  AppendChar(text, d.digits[0]);
  if (d.count > 1) {
    AppendChar(text, '.');
    for (int i = 1; i < d.count; ++i) AppendChar(text, d.digits[i]);
  }
  AppendExponent(text, d.count + d.exponent - 1);
}

}  // namespace

void AppendExponent(NumberBuffer& text, int power) {
  AppendChar(text, 'E');
  AppendChar(text, power < 0 ? '-' : '+');
  const int magnitude = power < 0 ? -power : power;
  assert(magnitude < 100 && "single exponents have two digits");
  AppendChar(text, static_cast<char>('0' + magnitude / 10));
  AppendChar(text, static_cast<char>('0' + magnitude % 10));
}

NumberBuffer NumberText(Single value) {
  const DecimalDigits d =
      RoundDigits(ToDecimalDigits(value), kNumberTextDigits);
  const int p = d.count + d.exponent;
  NumberBuffer text;
  AppendChar(text, d.sign);
  // Zero (p = 1, exponent 0) is always fixed.
  if (d.exponent >= -kNumberTextDigits && d.exponent <= kNumberTextDigits &&
      p <= kNumberTextDigits) {
    AppendFixedForm(text, d);
  } else {
    AppendExponentForm(text, d);
  }
  return text;
}

}  // namespace talmero
