#include <algorithm>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_internal.h"

namespace talmero {
namespace {

constexpr int kMaxFieldLength = 24;

// Up to this many positions too wide, a number is printed whole after a
// percent sign; beyond, in the exponent overflow form.
constexpr int kMaxWholeExcess = 4;

/// The value rounded to the picture's decimals, as the fixed form lays it out.
struct FixedDigits {
  DecimalDigits r;
  int usable = 0;       // digits of r to print: 0 when r is zero
  int p = 0;            // digits before the point; 0 when r is zero
  int widthNeeded = 0;  // integer part, commas and minus sign
};

FixedDigits RoundToField(const DigitField& field, const DecimalDigits& d) {
  FixedDigits fixed;
  const int k = d.count + d.exponent + field.fracPositions;
  // A negative k leaves every digit beyond the last decimal: only zeros show.
  fixed.r = k >= 0 ? RoundDigits(d, k) : d;
  const bool zero = fixed.r.count == 1 && fixed.r.digits[0] == '0';
  fixed.usable = zero ? 0 : fixed.r.count;
  fixed.p = zero ? 0 : fixed.r.count + fixed.r.exponent;
  int width = 0;
  if (fixed.p > 0) {
    width = field.grouping ? fixed.p + (fixed.p - 1) / 3 : fixed.p;
  }
  fixed.widthNeeded = width + (d.sign == '-' ? 1 : 0);
  return fixed;
}

/// The fixed form without its leading blanks: sign, integer part, fraction.
/// 1234567 in "#############," -> "1,234,567"; -0.001 in "######.##" ->
/// "-0.00"; 0.5 in "#####" (rounded to 1) -> "1".
void AppendFixedBody(NumberBuffer& text, const DigitField& field,
                     const FixedDigits& fixed, char sign) {
  if (sign == '-') AppendChar(text, '-');
  const int p = fixed.p;
  for (int i = 0; i < p; ++i) {
    if (field.grouping && i > 0 && (p - i) % 3 == 0) AppendChar(text, ',');
    AppendChar(text, i < fixed.usable ? fixed.r.digits[i] : '0');
  }
  if (p <= 0 && fixed.widthNeeded < field.intPositions) {
    AppendChar(text, '0');  // 0.5 in "######.##" -> "0.50"
  }
  if (!field.hasPoint) return;
  AppendChar(text, '.');
  // 0.006 in "######.##" (rounded to 0.01): one zero, then the digit 1.
  const int leadingZeros = p < 0 ? std::min(field.fracPositions, -p) : 0;
  AppendRepeated(text, '0', leadingZeros);
  int written = leadingZeros;
  for (int i = std::max(p, 0);
       i < fixed.usable && written < field.fracPositions; ++i, ++written) {
    AppendChar(text, fixed.r.digits[i]);
  }
  AppendRepeated(text, '0', field.fracPositions - written);
}

/// 1000000000 in "#####" -> "%·1000E+06"; -1000000000 in "######.##" ->
/// "%-10000.00E+05".
void AppendExponentOverflow(NumberBuffer& text, const DigitField& field,
                            const DecimalDigits& d) {
  int m = field.intPositions - 1;  // one position kept for the sign
  int t = m + field.fracPositions;
  if (t == 0) {
    t = 1;
    m = 1;
  }
  const DecimalDigits r = RoundDigits(d, t);
  const int minus = d.sign == '-' ? 1 : 0;
  AppendChar(text, '%');
  AppendRepeated(text, ' ', field.intPositions - m - minus);
  if (minus != 0) AppendChar(text, '-');
  for (int i = 0; i < m; ++i) {
    AppendChar(text, i < r.count ? r.digits[i] : '0');
  }
  if (field.hasPoint) {
    AppendChar(text, '.');
    for (int i = m; i < m + field.fracPositions; ++i) {
      AppendChar(text, i < r.count ? r.digits[i] : '0');
    }
  }
  AppendExponent(text, r.count + r.exponent - m);
}

}  // namespace

ErrorCode ParseDigitField(std::string_view picture, DigitField& field) {
  if (picture.empty() || picture[0] != '#' ||
      picture.size() > kMaxFieldLength) {
    return ErrorCode::kIllegalFunctionCall;
  }
  DigitField parsed;
  std::size_t i = 0;
  for (; i < picture.size() && (picture[i] == '#' || picture[i] == ','); ++i) {
    ++parsed.intPositions;
    if (picture[i] == ',') parsed.grouping = true;
  }
  if (i < picture.size() && picture[i] == '.') {
    parsed.hasPoint = true;
    for (++i; i < picture.size() && picture[i] == '#'; ++i) {
      ++parsed.fracPositions;
    }
  }
  // Anything after the field: the picture is not one digit field.
  if (i != picture.size()) return ErrorCode::kIllegalFunctionCall;
  field = parsed;
  return ErrorCode::kNone;
}

ErrorCode PictureFormat(std::string_view picture, Single value,
                        NumberBuffer& text) {
  DigitField field;
  if (ErrorCode error = ParseDigitField(picture, field);
      error != ErrorCode::kNone) {
    return error;
  }
  const DecimalDigits d = ToDecimalDigits(value);
  const FixedDigits fixed = RoundToField(field, d);
  const int excess = fixed.widthNeeded - field.intPositions;
  NumberBuffer result;
  if (excess <= 0) {  // 12.345 in "######.##" -> "····12.35"
    int blanks = -excess;
    if (excess < 0 && fixed.p <= 0) --blanks;  // room for the 0 before "."
    AppendRepeated(result, ' ', blanks);
    AppendFixedBody(result, field, fixed, d.sign);
  } else if (excess <= kMaxWholeExcess) {  // 1000 in "###" -> "%1000"
    AppendChar(result, '%');
    AppendFixedBody(result, field, fixed, d.sign);
  } else {
    AppendExponentOverflow(result, field, d);
  }
  text = result;
  return ErrorCode::kNone;
}

}  // namespace talmero
