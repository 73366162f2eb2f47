#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_internal.h"

namespace talmero {
namespace {

constexpr int kMaxFieldLength = 24;

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x80 * kEveryByte;

/// 80h in each byte of `word` that is `byte`, 00h in the others. Exact: the
/// sum of a byte's low seven bits and 7Fh carries into its high bit, never
/// into the next byte.
std::uint64_t BytesEqualTo(std::uint64_t word, char byte) {
  const std::uint64_t x =
      word ^ (kEveryByte * static_cast<unsigned char>(byte));
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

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
  // A value of k digits or fewer (the whole amounts) keeps its digits.
  fixed.r = k >= 0 && d.count > k ? RoundDigits(d, k) : d;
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

/// The digits of r and then zeros, as many as a fixed form lays out (at
/// most 28 before the point or 23 after it), with room past them for the
/// blocks PutFixedBody copies.
struct PaddedDigits {
  char bytes[64];
};

PaddedDigits PadDigits(const FixedDigits& fixed) {
  PaddedDigits padded;
  std::memcpy(padded.bytes, fixed.r.digits.data(), 16);
  // Past its count r holds '\0', which '0' turns into '0', while each digit
  // keeps its value. A zero r is the digit 0: all zeros.
  for (int half = 0; half < 16; half += 8) {
    std::uint64_t word;
    std::memcpy(&word, padded.bytes + half, 8);
    word |= kEveryByte * static_cast<unsigned char>('0');
    std::memcpy(padded.bytes + half, &word, 8);
  }
  std::memset(padded.bytes + 16, '0', sizeof padded.bytes - 16);
  return padded;
}

/// The fixed form without its leading blanks: sign, integer part, fraction.
/// 1234567 in "#############," -> "1,234,567"; -0.001 in "######.##" ->
/// "-0.00"; 0.5 in "#####" (rounded to 1) -> "1".
char* PutFixedBody(char* out, const DigitField& field, const FixedDigits& fixed,
                   char sign) {
  if (sign == '-') out = PutChar(out, '-');
  const int p = fixed.p;
  assert(p <= 28 && "a fixed form is at most four places too wide");
  const PaddedDigits padded = PadDigits(fixed);
  if (p > 0 && !field.grouping) {  // 1234500 -> "1234500"
    std::memcpy(out, padded.bytes, kMaxBlock);
    out += p;
  } else if (p > 0) {
    // 1234567 -> "1,234,567": the first group holds one to three digits,
    // each further group is a comma and three.
    const int first = (p - 1) % 3 + 1;
    std::memcpy(out, padded.bytes, 4);
    out += first;
    const char* group = padded.bytes + first;
    for (int left = p - first; left > 0; left -= 3, group += 3, out += 4) {
      out[0] = ',';
      std::memcpy(out + 1, group, 3);
    }
  }
  if (p <= 0 && fixed.widthNeeded < field.intPositions) {
    out = PutChar(out, '0');  // 0.5 in "######.##" -> "0.50"
  }
  if (!field.hasPoint) return out;
  out = PutChar(out, '.');
  // 0.006 in "######.##" (rounded to 0.01): one zero, then the digit 1.
  const int leadingZeros = p < 0 ? std::min(field.fracPositions, -p) : 0;
  out = PutRepeated(out, '0', leadingZeros);
  // The digits after the integer part's, then zeros.
  std::memcpy(out, padded.bytes + std::max(p, 0), kMaxRun);
  return out + (field.fracPositions - leadingZeros);
}

/// 1000000000 in "#####" -> "%·1000E+06"; -1000000000 in "######.##" ->
/// "%-10000.00E+05".
char* PutExponentOverflow(char* out, const DigitField& field,
                          const DecimalDigits& d) {
  int m = field.intPositions - 1;  // one position kept for the sign
  int t = m + field.fracPositions;
  if (t == 0) {
    t = 1;
    m = 1;
  }
  const DecimalDigits r = RoundDigits(d, t);
  const int minus = d.sign == '-' ? 1 : 0;
  out = PutChar(out, '%');
  out = PutRepeated(out, ' ', field.intPositions - m - minus);
  if (minus != 0) out = PutChar(out, '-');
  // The digits of r, then zeros, through the integer and fraction places.
  const int fromInteger = std::min(m, r.count);
  out = PutBytes(out, r.digits.data(), fromInteger);
  out = PutRepeated(out, '0', m - fromInteger);
  if (field.hasPoint) {
    out = PutChar(out, '.');
    const int fromFraction = std::min(field.fracPositions, r.count - m);
    out = PutBytes(out, r.digits.data() + m, fromFraction);
    out =
        PutRepeated(out, '0', field.fracPositions - std::max(fromFraction, 0));
  }
  return PutExponent(out, r.count + r.exponent - m);
}

/// The digits of a whole `n` below 10^16 in `digits`, the first at the
/// front; returns their count. 0 -> "0".
int WholeDigits(std::uint64_t n, char (&digits)[16]) {
  char reversed[16];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

/// A whole value below 10^16 in a field without a point: every digit is
/// exact, so nothing rounds, and the fixed form (or its percent-sign form)
/// is laid out from the integer itself. 1234567 in "#############," ->
/// "·····1,234,567"; -5 in "#####" -> "···-5"; 0 in "###" -> "··0".
/// Returns false, writing nothing, for any other value or field, and for a
/// value that needs the exponent overflow form.
bool PutWholeValue(const DigitField& field, Single value, NumberBuffer& text) {
  constexpr std::uint64_t kTenTo16 = 10'000'000'000'000'000;
  const Single magnitude = std::fabs(value);
  if (field.hasPoint || !(magnitude < 0x1p63f)) return false;
  const auto n = static_cast<std::uint64_t>(magnitude);
  if (n >= kTenTo16 || static_cast<Single>(n) != magnitude) return false;
  char digits[16];
  const int count = WholeDigits(n, digits);
  // A zero of either sign has no sign.
  const bool minus = value < 0;
  const int width =
      count + (field.grouping ? (count - 1) / 3 : 0) + (minus ? 1 : 0);
  const int excess = width - field.intPositions;
  if (excess > kMaxWholeExcess) return false;
  char* out = text.bytes.data();
  out = excess > 0 ? PutChar(out, '%') : PutRepeated(out, ' ', -excess);
  if (minus) out = PutChar(out, '-');
  if (!field.grouping) {
    out = PutBytes(out, digits, count);
  } else {
    // The first group holds one to three digits, each further group is a
    // comma and three.
    const int first = (count - 1) % 3 + 1;
    out = PutBytes(out, digits, first);
    for (int at = first; at < count; at += 3) {
      out = PutChar(out, ',');
      out = PutBytes(out, digits + at, 3);
    }
  }
  SetEnd(text, out);
  return true;
}

}  // namespace

ErrorCode ParseDigitField(std::string_view picture, DigitField& field) {
  if (picture.empty() || picture[0] != '#' ||
      picture.size() > kMaxFieldLength) {
    return ErrorCode::kIllegalFunctionCall;
  }
  DigitField parsed;
  const char* const begin = picture.data();
  const char* const end = begin + picture.size();
  const char* c = begin;
  // The integer positions eight at a time while a whole word of them is
  // left ("#############," has one), then byte by byte.
  for (; end - c >= 8; c += 8) {
    std::uint64_t word;
    std::memcpy(&word, c, 8);
    const std::uint64_t commas = BytesEqualTo(word, ',');
    if ((BytesEqualTo(word, '#') | commas) != kHighBits) break;
    parsed.grouping |= commas != 0;
  }
  for (; c != end && (*c == '#' || *c == ','); ++c) {
    parsed.grouping |= *c == ',';
  }
  parsed.intPositions = static_cast<int>(c - begin);
  if (c != end && *c == '.') {
    parsed.hasPoint = true;
    const char* const fractionBegin = ++c;
    while (c != end && *c == '#') ++c;
    parsed.fracPositions = static_cast<int>(c - fractionBegin);
  }
  // Anything after the field: the picture is not one digit field.
  if (c != end) return ErrorCode::kIllegalFunctionCall;
  field = parsed;
  return ErrorCode::kNone;
}

// Once the picture is read nothing can fail, so the text is written in place.
ErrorCode PictureFormat(std::string_view picture, Single value,
                        NumberBuffer& text) {
  DigitField field;
  if (ErrorCode error = ParseDigitField(picture, field);
      error != ErrorCode::kNone) {
    return error;
  }
  // The whole amounts of the report's counts and sums.
  if (PutWholeValue(field, value, text)) return ErrorCode::kNone;
  PutByDigits(field, value, text);
  return ErrorCode::kNone;
}

void PutByDigits(const DigitField& field, Single value, NumberBuffer& text) {
  const DecimalDigits d = ToDecimalDigits(value);
  const FixedDigits fixed = RoundToField(field, d);
  const int excess = fixed.widthNeeded - field.intPositions;
  char* out = text.bytes.data();
  if (excess <= 0) {  // 12.345 in "######.##" -> "····12.35"
    int blanks = -excess;
    if (excess < 0 && fixed.p <= 0) --blanks;  // room for the 0 before "."
    out = PutRepeated(out, ' ', blanks);
    out = PutFixedBody(out, field, fixed, d.sign);
  } else if (excess <= kMaxWholeExcess) {  // 1000 in "###" -> "%1000"
    out = PutChar(out, '%');
    out = PutFixedBody(out, field, fixed, d.sign);
  } else {
    out = PutExponentOverflow(out, field, d);
  }
  SetEnd(text, out);
}

}  // namespace talmero
