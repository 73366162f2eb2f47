#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/text/text.h"

namespace talmero {
namespace {

// Characters examined after the leading blanks (or after a radix prefix).
constexpr std::ptrdiff_t kWindow = 255;
// Significant digits that count; 10^18 - 1 still fits in 63 bits.
constexpr int kMaxSignificantDigits = 18;
constexpr int kMaxExponent = 32767;

// Beyond these bounds on the decimal position of the leading digit the result
// is known without converting: 10^309 is above the largest double, and below
// 10^-330 lies less than half the smallest subnormal.
constexpr int kOverflowLeading = 310;
constexpr int kUnderflowLeading = -330;

// Powers of ten that a double holds exactly: a significand below 2^53 times or
// divided by one of them is a single correctly rounded operation.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr std::uint64_t kMaxExactSignificand = std::uint64_t{1} << 53;

bool IsSkippedInDecimal(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The decimal form as written: magnitude = significand x 10^(scale+exponent).
struct DecimalForm {
  bool negative = false;
  std::uint64_t significand = 0;  // the first 18 significant digits
  int digitCount = 0;             // digits in `significand`
  int scale = 0;                  // from the position of the decimal point
  int exponent = 0;               // as written, within +-32767
  bool whole = true;              // no decimal point and no exponent letter
  char typeMark = '\0';           // the character after the form, or '\0'
};

// Reads sign, digits, point and exponent from [pos, end), skipping blanks,
// tabs, CR and LF everywhere. Every loop leaves `pos` past skipped bytes, so
// the character it stops at is the one a type mark is looked for in.
DecimalForm ReadDecimalForm(const char* pos, const char* end) {
  DecimalForm form;
  auto skip = [&pos, end] {
    while (pos != end && IsSkippedInDecimal(*pos)) ++pos;
  };
  skip();
  if (pos != end && (*pos == '+' || *pos == '-')) form.negative = *pos++ == '-';
  bool point = false;
  for (;; ++pos) {
    skip();
    if (pos == end) break;
    if (*pos == '.' && !point) {  // "1.2.3" stops at the second point
      point = true;
      form.whole = false;
      continue;
    }
    if (!IsDigit(*pos)) break;
    const int digit = *pos - '0';
    if (form.digitCount == 0 && digit == 0) {  // "0.05": zeros only place
      form.scale -= point ? 1 : 0;
      continue;
    }
    if (form.digitCount < kMaxSignificantDigits) {
      form.significand = form.significand * 10 + digit;
      ++form.digitCount;
      form.scale -= point ? 1 : 0;
      continue;
    }
    // A 19th digit and later: before the point it still scales by ten.
    form.scale += point ? 0 : 1;
  }
  // "100 Dropped": the letter is an exponent letter whatever follows it.
  const char letter = pos != end ? static_cast<char>(*pos | 0x20) : '\0';
  if (letter == 'e' || letter == 'd') {
    form.whole = false;
    ++pos;
    skip();
    bool negativeExponent = false;
    if (pos != end && (*pos == '+' || *pos == '-'))
      negativeExponent = *pos++ == '-';
    int exponent = 0;
    for (;; ++pos) {
      skip();
      if (pos == end || !IsDigit(*pos)) break;
      exponent = std::min(exponent * 10 + (*pos - '0'), kMaxExponent);
    }
    form.exponent = negativeExponent ? -exponent : exponent;
  }
  form.typeMark = pos != end ? *pos : '\0';
  return form;
}

// significand x 10^power rounded once, ties to even. Uses the exact fast
// path where it applies and otherwise a canonical "DDDDe-123" for strtod,
// which rounds correctly and, having no decimal point, needs no locale.
double ConvertDecimal(std::uint64_t significand, int power) {
#if FLT_EVAL_METHOD == 0
  if (significand <= kMaxExactSignificand && power >= -kMaxExactPower &&
      power <= kMaxExactPower) {
    const double exact = static_cast<double>(significand);
    return power >= 0 ? exact * kExactPowersOfTen[power]
                      : exact / kExactPowersOfTen[-power];
  }
#endif
  // 18 digits, "e", a sign, at most 5 exponent digits and the NUL.
  char canonical[32];
  char* out = std::to_chars(canonical, canonical + 20, significand).ptr;
  *out++ = 'e';
  out = std::to_chars(out, canonical + sizeof canonical - 1, power).ptr;
  *out = '\0';
  // strtod reports underflow through errno; that is no failure here, and the
  // caller's errno stays as it was.
  const int savedErrno = errno;
  const double magnitude = std::strtod(canonical, nullptr);
  errno = savedErrno;
  return magnitude;
}

[[nodiscard]] ErrorCode DecimalMagnitude(const DecimalForm& form,
                                         double& magnitude) {
  // "-", "." and "E5" alone give 0; so does any form without a nonzero digit.
  if (form.significand == 0) {
    magnitude = 0;
    return ErrorCode::kNone;
  }
  const int power = form.scale + form.exponent;
  const int leading = power + form.digitCount;  // value < 10^leading
  if (leading > kOverflowLeading) return ErrorCode::kOverflow;
  const double converted =
      leading < kUnderflowLeading ? 0 : ConvertDecimal(form.significand, power);
  if (std::isinf(converted)) return ErrorCode::kOverflow;
  magnitude = converted;
  return ErrorCode::kNone;
}

// A "%" mark needs a whole number from -32768 to 32767, a "&" mark one from
// -2^31 to 2^31 - 1; "#", "!" and any other character need nothing.
[[nodiscard]] ErrorCode CheckTypeMark(char mark, bool whole, double value) {
  if (mark == '%' && !(whole && value >= -32768 && value <= 32767))
    return ErrorCode::kTypeMismatch;
  if (mark == '&' && !(whole && value >= -0x1p31 && value <= 0x1p31 - 1))
    return ErrorCode::kTypeMismatch;
  return ErrorCode::kNone;
}

[[nodiscard]] ErrorCode ReadDecimalValue(const char* pos, const char* end,
                                         double& value) {
  const DecimalForm form = ReadDecimalForm(pos, end);
  double magnitude = 0;
  if (ErrorCode e = DecimalMagnitude(form, magnitude); e != ErrorCode::kNone)
    return e;
  // Never -0: "-0" and "-1e-400" give +0.
  const double signedValue =
      form.negative && magnitude != 0 ? -magnitude : magnitude;
  if (ErrorCode e = CheckTypeMark(form.typeMark, form.whole, signedValue);
      e != ErrorCode::kNone)
    return e;
  value = signedValue;
  return ErrorCode::kNone;
}

// The value of a digit of base 2^bitsPerDigit (8 or 16), or -1.
int RadixDigit(char c, int bitsPerDigit) {
  if (IsDigit(c)) return c - '0' < (1 << bitsPerDigit) ? c - '0' : -1;
  const char lower = static_cast<char>(c | 0x20);
  if (bitsPerDigit == 4 && lower >= 'a' && lower <= 'f')
    return lower - 'a' + 10;
  return -1;
}

// Reads the radix form at `pos`, which points at its "&". Nothing is skipped.
// Digits whose value needs more than 32 bits raise kOverflow: the number does
// not fit the widest integer the form can stand for.
[[nodiscard]] ErrorCode ReadRadixValue(const char* pos, const char* end,
                                       double& value) {
  ++pos;
  int bitsPerDigit = 3;  // "&17" and "&O17" are octal
  if (pos != end && (*pos | 0x20) == 'h') {
    bitsPerDigit = 4;
    ++pos;
  } else if (pos != end && (*pos | 0x20) == 'o') {
    ++pos;
  }
  end = pos + std::min(end - pos, kWindow);
  bool negative = false;
  if (pos != end && (*pos == '+' || *pos == '-')) negative = *pos++ == '-';
  std::uint64_t digits = 0;
  for (; pos != end; ++pos) {
    const int digit = RadixDigit(*pos, bitsPerDigit);
    if (digit < 0) break;
    digits = (digits << bitsPerDigit) | static_cast<std::uint64_t>(digit);
    if (digits > 0xFFFFFFFF) return ErrorCode::kOverflow;
  }
  const char mark = pos != end ? *pos : '\0';
  const std::int64_t unsignedValue = static_cast<std::int64_t>(digits);
  std::int64_t result = unsignedValue;
  if (negative) {
    result = -unsignedValue;  // "&H-FFFF" -> -65535
  } else if (digits <= 0xFFFF && mark != '&') {
    result = digits >= 0x8000 ? unsignedValue - 0x10000 : unsignedValue;
  } else if (digits > 0xFFFF) {
    result = digits >= 0x80000000 ? unsignedValue - 0x100000000 : unsignedValue;
  }
  if (mark == '%' && (result < -32768 || result > 32767))
    return ErrorCode::kTypeMismatch;
  // "&H80000000&" fails: the mark looks at the digits as written, not at
  // their two's complement reading.
  const std::int64_t written = negative ? -unsignedValue : unsignedValue;
  if (mark == '&' && (written < -0x80000000LL || written > 0x7FFFFFFFLL))
    return ErrorCode::kTypeMismatch;
  value = static_cast<double>(result);
  return ErrorCode::kNone;
}

// The magnitude of a whole number far below 2^63, as an integer.
std::uint64_t WholeMagnitude(Extended whole) {
  whole = Widened(whole);
  return whole.exponent >= 0 ? whole.significand << whole.exponent
                             : whole.significand >> -whole.exponent;
}

bool IsOdd(Extended whole) { return (WholeMagnitude(whole) & 1) != 0; }

}  // namespace

ErrorCode NumericValue(std::string_view text, double& value) {
  const char* pos = text.data();
  const char* const end = pos + text.size();
  while (pos != end && (*pos == ' ' || *pos == '\t' || *pos == '\n')) ++pos;
  if (pos != end && *pos == '&') return ReadRadixValue(pos, end, value);
  return ReadDecimalValue(pos, pos + std::min(end - pos, kWindow), value);
}

ErrorCode RoundToIndex(Extended x, int& index) {
  // Refuses far values (and values that are not finite) before rounding;
  // -32768.5 still rounds to the even -32768 and 32767.5 to 32768, which the
  // second check refuses.
  if (!(x > -32769 && x < 32768)) return ErrorCode::kOverflow;
  const Extended below = IntegerPart(x);
  const Extended fraction = x - below;  // exact for these magnitudes
  const Extended half = 0.5;
  Extended rounded = below;
  if (fraction > half || (fraction == half && IsOdd(below))) {
    rounded = below + 1;
  }
  if (rounded < -32768 || rounded > 32767) return ErrorCode::kOverflow;
  const auto magnitude = static_cast<int>(WholeMagnitude(rounded));
  index = Widened(rounded).negative ? -magnitude : magnitude;
  return ErrorCode::kNone;
}

Extended IntegerPart(Extended x) {
  x = Widened(x);
  // Whole already (and a value that is not finite stays so): 2^70, 12.
  if (x.exponent >= 0 || x.exponent == Extended::kNotFinite) return x;
  // Below one: 0.75 -> +0, -0.75 -> -1.
  if (x.exponent <= -64) return x.negative ? Extended(-1) : Extended(0);
  const int shift = -x.exponent;
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  std::uint64_t whole = x.significand >> shift;
  // -2.5 -> -3: a negative value with a fraction goes down to the next one.
  if (x.negative && (x.significand & mask) != 0) ++whole;
  Extended result;
  result.significand = whole;
  result.negative = x.negative && whole != 0;
  return result;
}

}  // namespace talmero
