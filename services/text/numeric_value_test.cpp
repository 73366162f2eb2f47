#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "services/text/text.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// A value that no row expects, so an untouched variable is recognised.
constexpr double kUnchanged = -7.25;

std::string Bits(double x) {
  char text[64];
  std::snprintf(
      text, sizeof text, "%016llx (%.17g)",
      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)), x);
  return text;
}

struct NumericCase {
  std::string_view text;
  double value;  // compared bit for bit, so +0 is not -0
  ErrorCode error;
};

void Check(const NumericCase& c) {
  SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
  double value = kUnchanged;
  EXPECT_EQ(c.error, NumericValue(c.text, value));
  const double expected = c.error == ErrorCode::kNone ? c.value : kUnchanged;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(expected),
            std::bit_cast<std::uint64_t>(value))
      << "expected " << Bits(expected) << ", got " << Bits(value);
}

constexpr ErrorCode kNone = ErrorCode::kNone;
constexpr ErrorCode kOverflow = ErrorCode::kOverflow;
constexpr ErrorCode kTypeMismatch = ErrorCode::kTypeMismatch;

const NumericCase kExamples[] = {
    {"  -12.5"sv, -12.5, kNone},
    {"12 34"sv, 1234, kNone},  // blanks between digits are skipped
    {"1,234"sv, 1, kNone},
    {"1.2.3"sv, 1.2, kNone},  // a second point ends the form
    {"100 bytes"sv, 100, kNone},
    {"100 D2"sv, 10000, kNone},     // D after the blank is an exponent letter
    {"100 Dropped"sv, 100, kNone},  // exponent letter without digits
    {"98.5%"sv, 0, kTypeMismatch},
    {"12%"sv, 12, kNone},
    {"1e400"sv, 0, kOverflow},
    {"&H10"sv, 16, kNone},
    {"&HFFFF"sv, -1, kNone},
    {"&H+FFFF"sv, -1, kNone},
    {"&HFFFF&"sv, 65535, kNone},
    {"&H8000"sv, -32768, kNone},
    {"&H80000000"sv, -0x1p31, kNone},
    {"&H-FFFF"sv, -65535, kNone},
    // The edge cases of texts without a number.
    {""sv, 0, kNone},
    {"    "sv, 0, kNone},
    {"+"sv, 0, kNone},
    {"-"sv, 0, kNone},
    {"."sv, 0, kNone},
    {".5"sv, 0.5, kNone},
    {"5."sv, 5, kNone},
    {"1e"sv, 1, kNone},
    {"&"sv, 0, kNone},
    {"&H "sv, 0, kNone},
};

TEST(NumericValue, Examples) {
  for (const NumericCase& c : kExamples) Check(c);
}

const NumericCase kDecimalForms[] = {
    {"\t\n 7"sv, 7, kNone},
    {"\r7"sv, 7, kNone},  // CR is skipped inside the form
    {"- 1 . 5 e - 1"sv, -0.15, kNone},
    {"-0"sv, 0, kNone},  // never -0
    {"-.0e5"sv, 0, kNone},
    {"-1e-400"sv, 0, kNone},  // underflow to +0, not -0
    {"E5"sv, 0, kNone},       // an exponent alone
    {"0.05"sv, 0.05, kNone},
    {"000123.4500"sv, 123.45, kNone},
    {"2.5d+3"sv, 2500, kNone},
    {"2.5D-3"sv, 0.0025, kNone},
    {"1e+"sv, 1, kNone},
    {"1e5x"sv, 1e5, kNone},
    {"1e2 3"sv, 1e23, kNone},  // blanks skipped in the exponent too
    {"1-2"sv, 1, kNone},       // a sign after the digits ends the form
    {"abc"sv, 0, kNone},
    {"1.5#"sv, 1.5, kNone},
    {"1.5!"sv, 1.5, kNone},
    {"12 %"sv, 12, kNone},  // the mark comes after skipped blanks
    {"32767%"sv, 32767, kNone},
    {"32768%"sv, 0, kTypeMismatch},
    {"-32768%"sv, -32768, kNone},
    {"-32769%"sv, 0, kTypeMismatch},
    {"1e2%"sv, 0, kTypeMismatch},  // an exponent is not a whole number
    {"1d%"sv, 0, kTypeMismatch},   // even a bare exponent letter
    {"%"sv, 0, kNone},
    {"2147483647&"sv, 2147483647, kNone},
    {"2147483648&"sv, 0, kTypeMismatch},
    {"-2147483648&"sv, -0x1p31, kNone},
    {"0.5&"sv, 0, kTypeMismatch},
    {"1e39"sv, 1e39, kNone},     // beyond single precision, but a double
    {"1e400%"sv, 0, kOverflow},  // overflow is found before the mark
    {"12%3"sv, 12, kNone},       // nothing after the mark is looked at
};

TEST(NumericValue, DecimalForms) {
  for (const NumericCase& c : kDecimalForms) Check(c);
}

const NumericCase kRadixForms[] = {
    {"&h1f"sv, 31, kNone},
    {"&O17"sv, 15, kNone},
    {"&o-17"sv, -15, kNone},
    {"&17"sv, 15, kNone},  // a bare & is octal
    {"&-17"sv, -15, kNone},
    {"&8"sv, 0, kNone},     // not an octal digit: no digits
    {"& H10"sv, 0, kNone},  // nothing is skipped after the &
    {"&H 10"sv, 0, kNone},
    {"&H-0"sv, 0, kNone},
    {"&H7FFF"sv, 32767, kNone},
    {"&H10000"sv, 65536, kNone},
    {"&HFFFFFFFF"sv, -1, kNone},
    {"&H7FFFFFFF"sv, 2147483647, kNone},
    {"&H-FFFFFFFF"sv, -4294967295.0, kNone},
    {"&H00000000FFFF"sv, -1, kNone},  // leading zeros take no bits
    {"&H100000000"sv, 0, kOverflow},  // 33 bits
    {"&O37777777777"sv, -1, kNone},
    {"&O40000000000"sv, 0, kOverflow},
    {"&HFFFF%"sv, -1, kNone},
    {"&H10000%"sv, 0, kTypeMismatch},
    {"&H-8000%"sv, -32768, kNone},
    {"&H-8001%"sv, 0, kTypeMismatch},
    {"&H10 %"sv, 16, kNone},  // the mark must follow the digits directly
    {"&HFFFFFFFF&"sv, 0, kTypeMismatch},  // v itself is above 2^31 - 1
    {"&H80000000&"sv, 0, kTypeMismatch},
    {"&H-80000000&"sv, -0x1p31, kNone},
    {"&H7FFFFFFF&"sv, 2147483647, kNone},
    {"&H10#"sv, 16, kNone},
    {"  &H10"sv, 16, kNone},
};

TEST(NumericValue, RadixForms) {
  for (const NumericCase& c : kRadixForms) Check(c);
}

TEST(NumericValue, SignificantDigitsAndMagnitude) {
  const NumericCase cases[] = {
      // 25 digits: the first 18 count, the other 7 scale by ten.
      {"1234567890123456789012345"sv, 123456789012345678e7, kNone},
      {"0.0000001234567890123456789012345"sv, 123456789012345678e-24, kNone},
      // Near 1e18 doubles lie 128 apart. The 19th digit (the 5 of ...065)
      // is ignored, so 1e18 + 60 rounds down; a full reading would give
      // 1e18 + 65 and round up.
      {"1000000000000000065"sv, 1e18, kNone},
      // The 18th digit counts: 1e18 + 70 rounds up.
      {"1000000000000000070"sv, 1e18 + 128, kNone},
      // Digits after the point beyond the 18th do not scale.
      {"123456789012345678.9"sv, 123456789012345678.0, kNone},
      {"1.0000000000000000009"sv, 1, kNone},
      // Leading zeros are not significant.
      {"0000000000000000000000001000000000000000065"sv, 1e18, kNone},
  };
  for (const NumericCase& c : cases) Check(c);
}

TEST(NumericValue, RangeBoundaries) {
  const double max = DBL_MAX;
  const double minSubnormal = std::numeric_limits<double>::denorm_min();
  const NumericCase cases[] = {
      // Overflow starts at (2 - 2^-53) x 2^1023 = 1.7976931348623158079e308.
      {"179769313486231580e291"sv, max, kNone},
      {"179769313486231581e291"sv, 0, kOverflow},
      {"-179769313486231580e291"sv, -max, kNone},
      {"-179769313486231581e291"sv, 0, kOverflow},
      {"1e308"sv, 1e308, kNone},
      {"1e309"sv, 0, kOverflow},
      // Half the smallest subnormal is 2.4703282292062327208e-324.
      {"247032822920623272e-341"sv, 0, kNone},
      {"247032822920623273e-341"sv, minSubnormal, kNone},
      {"4.9406564584124654e-324"sv, minSubnormal, kNone},
      {"2.2250738585072011e-308"sv, 0x0.fffffffffffffp-1022, kNone},
      // An exponent above 32,767 counts as 32,767; it is not wrapped.
      {"1e32767"sv, 0, kOverflow},
      {"1e99999999999"sv, 0, kOverflow},
      {"0.0e99999"sv, 0, kNone},
      {"1e-99999"sv, 0, kNone},
      {"1e-32767"sv, 0, kNone},
      // A wrapped exponent would give 1 (16 bits) or 10 (32 bits) here.
      {"1e65536"sv, 0, kOverflow},
      {"1e4294967297"sv, 0, kOverflow},
      {"1e-65536"sv, 0, kNone},
  };
  for (const NumericCase& c : cases) Check(c);
}

// The window holds 255 characters counted from the first one after the
// leading blanks, so those blanks never shorten it.
TEST(NumericValue, WindowOf255Characters) {
  struct WindowCase {
    const char* name;
    std::string text;
    double value;
    ErrorCode error;
  };
  const std::string blanks(40, ' ');
  const WindowCase cases[] = {
      {"254 digits", "1" + std::string(253, '0'), 1e253, kNone},
      {"255 digits", "1" + std::string(254, '0'), 1e254, kNone},
      {"256 digits: the last is not examined", "1" + std::string(255, '0'),
       1e254, kNone},
      {"leading blanks do not count", blanks + "1" + std::string(255, '0'),
       1e254, kNone},
      {"leading CR is counted", "\r1" + std::string(254, '0'), 1e253, kNone},
      // A type mark is examined only inside the window.
      {"mark is the 255th character", "0.5" + std::string(251, ' ') + "%", 0,
       ErrorCode::kTypeMismatch},
      {"mark is the 256th character", "0.5" + std::string(252, ' ') + "%", 0.5,
       kNone},
      // So is an exponent: the D is the 255th character, its 2 the 256th.
      {"exponent digit outside", "1" + std::string(253, ' ') + "D2", 1, kNone},
      {"exponent digit inside", "1" + std::string(252, ' ') + "D2", 100, kNone},
      // The radix window starts after the prefix, the sign inside it.
      {"radix 255 digits", "&H" + std::string(251, '0') + "FFFF", -1, kNone},
      {"radix 256th digit not examined", "&H" + std::string(252, '0') + "FFFF",
       4095, kNone},
      {"radix sign counts", "&H-" + std::string(250, '0') + "FFFF", -65535,
       kNone},
      {"radix mark is the 256th", "&H" + std::string(251, '0') + "FFFF&", -1,
       kNone},
      {"radix mark is the 255th", "&H" + std::string(250, '0') + "FFFF&", 65535,
       kNone},
      {"octal prefix of one character", "&" + std::string(252, '0') + "177",
       127, kNone},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Check({c.text, c.value, c.error});
  }
}

// Writes `digits` with the point before `pointAt` digits and exponent `e` in
// the usual way, "123.456e-7", for the reference conversion.
std::string Written(const std::string& digits, int pointAt, int e) {
  return digits.substr(0, pointAt) + "." + digits.substr(pointAt) + "e" +
         std::to_string(e);
}

TEST(NumericValue, RoundsLikeTheReferenceConversion) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> lengthOf(1, 18);
  std::uniform_int_distribution<int> digitOf(0, 9);
  std::uniform_int_distribution<int> exponentOf(-345, 312);
  int mismatches = 0;
  for (int round = 0; round < 200000 && mismatches < 10; ++round) {
    std::string digits(lengthOf(random), '0');
    for (char& d : digits) d = static_cast<char>('0' + digitOf(random));
    // Long runs of 9s and 0s reach the ties and the carries.
    if (round % 4 == 1) digits.replace(1 % digits.size(), 8, "99999999");
    if (round % 4 == 2) digits.replace(1 % digits.size(), 8, "00000000");
    if (round % 8 == 3) digits.back() = '5';
    digits.resize(std::min<std::size_t>(digits.size(), 18));
    const int pointAt =
        std::uniform_int_distribution<int>(0, int(digits.size()))(random);
    const int e = round % 3 == 0
                      ? std::uniform_int_distribution<int>(-30, 30)(random)
                      : exponentOf(random);
    const bool negative = round % 2 == 1;
    const std::string text =
        (negative ? "-" : "") + Written(digits, pointAt, e);
    const double reference = std::strtod(text.c_str(), nullptr);
    double value = kUnchanged;
    const ErrorCode error = NumericValue(text, value);
    if (std::isinf(reference)) {
      EXPECT_EQ(kOverflow, error) << text;
      mismatches += error != kOverflow;
      continue;
    }
    const double expected = reference == 0 ? 0.0 : reference;  // never -0
    const bool same =
        error == kNone && std::bit_cast<std::uint64_t>(value) ==
                              std::bit_cast<std::uint64_t>(expected);
    EXPECT_TRUE(same) << text << ": expected " << Bits(expected) << ", got "
                      << Bits(value) << " error " << error;
    mismatches += !same;
  }
}

TEST(RoundToIndex, HalvesGoToEven) {
  struct Case {
    double x;
    int index;
    ErrorCode error;
  };
  const Case cases[] = {
      {2.5, 2, kNone},
      {3.5, 4, kNone},
      {-2.5, -2, kNone},
      {-3.5, -4, kNone},
      {2.4999999, 2, kNone},
      {2.5000001, 3, kNone},
      {-0.5, 0, kNone},
      {0.5, 0, kNone},
      {1.0, 1, kNone},
      {32767.0, 32767, kNone},
      {32767.4, 32767, kNone},
      {32767.5, 0, kOverflow},
      {32768.0, 0, kOverflow},
      {-32768.0, -32768, kNone},
      {-32768.5, -32768, kNone},  // the even neighbour is in range
      {-32768.6, 0, kOverflow},
      {-32769.0, 0, kOverflow},
      {1e30, 0, kOverflow},
      {std::numeric_limits<double>::quiet_NaN(), 0, kOverflow},
      {std::numeric_limits<double>::infinity(), 0, kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int index = 12345;
    EXPECT_EQ(c.error, RoundToIndex(c.x, index));
    EXPECT_EQ(c.error == kNone ? c.index : 12345, index);
  }
}

TEST(IntegerPart, GreatestWholeNumberNotAbove) {
  const double cases[][2] = {
      {-2.5, -3}, {2.5, 2}, {-0.1, -1},    {24.999, 24},
      {25, 25},    {0, 0},    {1e20, 1e20}, {-1e-30, -1},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(Extended(c[1]) == IntegerPart(c[0])) << c[0];
}

}  // namespace
}  // namespace talmero
