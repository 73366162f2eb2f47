#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_test_util.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// The digits past `count` are part of the record's contract: all '\0'.
void ExpectTidy(const DecimalDigits& d) {
  for (int i = d.count; i < 16; ++i) EXPECT_EQ('\0', d.digits[i]) << i;
}

TEST(ToDecimalDigits, Samples) {
  struct Case {
    const char* name;
    Single value;
    char sign;
    std::string_view digits;
    int exponent;
  } const cases[] = {
      {"zero", 0.0f, ' ', "0"sv, 0},
      {"negative zero has no sign", -0.0f, ' ', "0"sv, 0},
      {"one", 1.0f, ' ', "1"sv, 0},
      {"a quarter", -0.25f, '-', "25"sv, -2},
      {"a DateKey", 930315.0f, ' ', "930315"sv, 0},
      {"trailing zeros go to the exponent", 1e10f, ' ', "1"sv, 10},
      // Held as 123456792: all nine digits are the value's own.
      {"beyond 2^24", 123456789.0f, ' ', "123456792"sv, 0},
      // 0.100000001490116119384765625: the 17th digit is 3.
      {"one tenth", 0.1f, ' ', "1000000014901161"sv, -16},
      // 2.6749999523162841796875: cut after 16 digits, the 17th is 1.
      {"just below a half at two decimals", 2.675f, ' ', "2674999952316284"sv,
       -15},
      // 340282346638528859811704183484516925440: the 17th digit is 5.
      {"largest single rounds up", FromBits(0x7F7FFFFF), ' ',
       "3402823466385289"sv, 23},
      // 1.40129846432481707092...e-45: the 17th digit is 0.
      {"smallest subnormal", FromBits(0x00000001), ' ', "1401298464324817"sv,
       -60},
      // 512.00006103515625: 17 digits, the last a 5 and nothing after it,
      // so the half rounds up.
      {"exact half at the 17th digit", FromBits(0x44000001), ' ',
       "5120000610351563"sv, -13},
      {"negative largest", FromBits(0xFF7FFFFF), '-', "3402823466385289"sv, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecimalDigits d = ToDecimalDigits(c.value);
    EXPECT_EQ(c.sign, d.sign);
    EXPECT_EQ(c.digits, d.View());
    EXPECT_EQ(int(c.digits.size()), d.count);
    EXPECT_EQ(c.exponent, d.exponent);
    ExpectTidy(d);
  }
}

// ---------------------------------------------------------------------------
// The reference: the exact value written out in decimal with std::string
// digits, by schoolbook doubling, halving and multiplication, then cut to 16
// digits and rounded half up on the 17th. Slow and plain on purpose.

/// The value `digits` / 10^fractionDigits; `digits` has no leading zeros.
struct DecimalString {
  std::string digits;
  int fractionDigits = 0;
};

// digits * factor, schoolbook from the right.
std::string MultiplyDecimal(const std::string& digits, std::uint64_t factor) {
  std::string product;
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    carry += std::uint64_t(*it - '0') * factor;
    product.push_back(char('0' + carry % 10));
    carry /= 10;
  }
  for (; carry != 0; carry /= 10) product.push_back(char('0' + carry % 10));
  std::reverse(product.begin(), product.end());
  return product;
}

// x / 2 as (x * 10 / 2) / 10: long division by 2 from the left, exact.
DecimalString Halve(const DecimalString& x) {
  DecimalString half;
  int remainder = 0;
  for (char c : x.digits + "0") {
    const int current = remainder * 10 + (c - '0');
    if (!half.digits.empty() || current / 2 != 0) {
      half.digits.push_back(char('0' + current / 2));
    }
    remainder = current % 2;
  }
  half.fractionDigits = x.fractionDigits + 1;
  return half;
}

/// 2^power for power from -149 to 104, each built from its neighbour.
const std::vector<DecimalString>& PowersOfTwo() {
  static const std::vector<DecimalString> powers = [] {
    std::vector<DecimalString> table(149 + 105);
    table[149] = {"1", 0};
    for (int p = 1; p <= 104; ++p) {
      table[149 + p] = {MultiplyDecimal(table[149 + p - 1].digits, 2), 0};
    }
    for (int p = -1; p >= -149; --p) table[149 + p] = Halve(table[149 + p + 1]);
    return table;
  }();
  return powers;
}

struct ReferenceDigits {
  char sign = ' ';
  std::string digits;
  int exponent = 0;
  bool tie = false;  // the 17th digit is a 5 with nothing after it
};

ReferenceDigits ReferenceDecimalDigits(std::uint32_t bits) {
  ReferenceDigits ref;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const int biased = int(bits >> 23) & 0xFF;
  if (biased == 0 && fraction == 0) {
    ref.digits = "0";
    return ref;
  }
  ref.sign = (bits >> 31) != 0 ? '-' : ' ';
  const std::uint64_t significand =
      biased == 0 ? fraction : fraction + 0x800000;
  const int power = (biased == 0 ? 1 : biased) - 150;
  const DecimalString& scale = PowersOfTwo()[149 + power];
  std::string all = MultiplyDecimal(scale.digits, significand);
  all.erase(0, all.find_first_not_of('0'));
  int e = int(all.size()) - scale.fractionDigits;

  std::string q = all.substr(0, 16);
  q.resize(16, '0');
  ref.tie = all.size() == 17 && all[16] == '5';
  if (all.size() > 16 && all[16] >= '5') {
    int i = 15;
    for (; i >= 0 && q[i] == '9'; --i) q[i] = '0';
    if (i >= 0) {
      ++q[i];
    } else {
      q = "1000000000000000";
      ++e;
    }
  }
  const std::size_t kept = q.find_last_not_of('0') + 1;
  ref.digits = q.substr(0, kept);
  ref.exponent = e - int(kept);
  return ref;
}

/// Compares one single with the reference; reports the bit pattern.
bool AgreesWithReference(std::uint32_t bits, int& tieCount) {
  const ReferenceDigits ref = ReferenceDecimalDigits(bits);
  const DecimalDigits d = ToDecimalDigits(FromBits(bits));
  if (ref.tie) ++tieCount;
  if (d.sign == ref.sign && d.View() == ref.digits &&
      d.count == int(ref.digits.size()) && d.exponent == ref.exponent) {
    return true;
  }
  char pattern[11];
  std::snprintf(pattern, sizeof pattern, "0x%08X", unsigned(bits));
  ADD_FAILURE() << "bits " << pattern << ": got '" << d.sign << "' " << d.View()
                << " E" << d.exponent << ", reference '" << ref.sign << "' "
                << ref.digits << " E" << ref.exponent;
  return false;
}

TEST(ToDecimalDigits, ReferenceKnowsItsSamples) {
  int ties = 0;
  // 0.1, the largest single, the smallest subnormal, 512 + 2^-14.
  for (std::uint32_t bits :
       {0x3DCCCCCDu, 0x7F7FFFFFu, 0x00000001u, 0x44000001u}) {
    EXPECT_TRUE(AgreesWithReference(bits, ties));
  }
  EXPECT_EQ("1000000014901161", ReferenceDecimalDigits(0x3DCCCCCD).digits);
  EXPECT_EQ(1, ties);  // 512.00006103515625
}

TEST(ToDecimalDigits, EveryExponentsBoundaries) {
  int ties = 0, mismatches = 0;
  for (std::uint32_t biased = 0; biased < 0xFF; ++biased) {
    for (std::uint32_t fraction :
         {0x000000u, 0x000001u, 0x000002u, 0x3FFFFFu, 0x400000u, 0x400001u,
          0x7FFFFEu, 0x7FFFFFu}) {
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        if (!AgreesWithReference(sign | biased << 23 | fraction, ties) &&
            ++mismatches == 10) {
          return;
        }
      }
    }
  }
}

// Every single in [512, 1024): a significand times 5^14 has 17 or 18
// digits there, and about half of them are an exact half at the 17th.
TEST(ToDecimalDigits, EverySingleOfOneBinadeWithItsHalves) {
  int ties = 0, mismatches = 0;
  for (std::uint32_t bits = 0x44000000; bits < 0x44800000; ++bits) {
    if (!AgreesWithReference(bits, ties) && ++mismatches == 10) return;
  }
  EXPECT_GT(ties, 1000000);
}

TEST(ToDecimalDigits, FixedSeedSampleOfBitPatterns) {
  std::mt19937 random(20240601);
  int ties = 0, mismatches = 0;
  for (int i = 0; i < 3000000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    if ((bits & 0x7F800000) == 0x7F800000) continue;  // infinities, NaNs
    if (!AgreesWithReference(bits, ties) && ++mismatches == 10) return;
  }
}

// Every single of the binades where the digits of the common values change
// their way: whole numbers below 2^24, the step from a scaled to a divided
// integer at 10^16, the last binade below 2^64 (2^64 itself takes the wide
// integers), and the binade of 10^-11, whose values below it take the largest
// power of five. About 1.5 s each.
class EverySingleOfBinade : public testing::TestWithParam<int> {};

TEST_P(EverySingleOfBinade, AgreesWithReference) {
  const int power = GetParam();  // the binade [2^power, 2^(power + 1))
  const std::uint32_t first = std::uint32_t(power + 127) << 23;
  int ties = 0, mismatches = 0;
  for (std::uint32_t bits = first; bits < first + 0x800000; ++bits) {
    if (!AgreesWithReference(bits, ties) && ++mismatches == 10) return;
  }
}

// Every whole number below 2^23, each a single whose significand ends in as
// many zero bits as the binade has fraction places: 7 is 0xE00000 * 2^-21.
// Their digit counts step at each power of ten. [2^23, 2^24) is all whole.
TEST(ToDecimalDigits, EveryWholeNumberBelowTwoTo23AgreesWithReference) {
  int ties = 0, mismatches = 0;
  for (std::uint32_t n = 1; n < (1u << 23); ++n) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<Single>(n));
    if (!AgreesWithReference(bits, ties) && ++mismatches == 10) return;
  }
}

// "TwoTo23", "TwoToMinus37".
std::string BinadeName(const testing::TestParamInfo<int>& param) {
  return param.param < 0 ? "TwoToMinus" + std::to_string(-param.param)
                         : "TwoTo" + std::to_string(param.param);
}

INSTANTIATE_TEST_SUITE_P(ToDecimalDigits, EverySingleOfBinade,
                         testing::Values(23, 53, 63, -37), BinadeName);

// Every finite single, about 40 CPU minutes: run it with
// --gtest_also_run_disabled_tests --gtest_filter=*EverySingle.
TEST(ToDecimalDigits, DISABLED_EverySingle) {
  int ties = 0, mismatches = 0;
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFF; ++bits) {
    if ((bits & 0x7F800000) == 0x7F800000) continue;  // infinities, NaNs
    if (!AgreesWithReference(std::uint32_t(bits), ties) && ++mismatches == 10) {
      return;
    }
  }
}

TEST(RoundDigits, CarriesTrailingZerosAndZeroDigits) {
  struct Case {
    const char* name;
    char sign;
    std::string_view digits;
    int exponent;
    int k;
    std::string_view rounded;
    int roundedExponent;
  } const cases[] = {
      {"fewer digits than k", ' ', "1234"sv, 0, 5, "1234"sv, 0},
      {"as many digits as k", ' ', "1234"sv, 0, 4, "1234"sv, 0},
      {"4 drops", ' ', "1234"sv, 0, 3, "123"sv, 1},
      {"5 rounds up", ' ', "1235"sv, 0, 3, "124"sv, 1},
      {"a negative value rounds up too", '-', "1235"sv, 0, 3, "124"sv, 1},
      // 1295 -> 1300: the carry drops the 9 and grows the exponent again.
      {"carry through a 9", ' ', "1295"sv, 0, 3, "13"sv, 2},
      {"carry through every digit", ' ', "9995"sv, -4, 3, "1"sv, 0},
      {"trailing zeros of the kept digits", ' ', "1204"sv, 0, 3, "12"sv, 2},
      // 0.125 -> 0.13 and 2.674999952316284 -> 2.67 at two decimals.
      {"half up", ' ', "125"sv, -3, 2, "13"sv, -2},
      {"just below a half", ' ', "2674999952316284"sv, -15, 3, "267"sv, -2},
      {"one tenth at seven digits", ' ', "1000000014901161"sv, -16, 7, "1"sv,
       -1},
      {"99999992 at seven digits", ' ', "99999992"sv, 0, 7, "9999999"sv, 1},
      {"99999995 at seven digits", ' ', "99999995"sv, 0, 7, "1"sv, 8},
      // k = 0: the value against one unit of its first place.
      {"0.5 at no digits", ' ', "5"sv, -1, 0, "1"sv, 0},
      {"0.96 at no digits", ' ', "96"sv, -2, 0, "1"sv, 0},
      {"0.49 at no digits is zero", ' ', "49"sv, -2, 0, "0"sv, 0},
      {"-0.4 at no digits keeps its sign", '-', "4000000059604645"sv, -16, 0,
       "0"sv, 0},
      // The exponent of a rounded zero grows like any other: 1.4 * 10^5.
      {"zero's exponent is not reset", ' ', "14"sv, 4, 0, "0"sv, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecimalDigits d;
    d.sign = c.sign;
    std::copy(c.digits.begin(), c.digits.end(), d.digits.begin());
    d.count = int(c.digits.size());
    d.exponent = c.exponent;
    const DecimalDigits r = RoundDigits(d, c.k);
    EXPECT_EQ(c.sign, r.sign);
    EXPECT_EQ(c.rounded, r.View());
    EXPECT_EQ(int(c.rounded.size()), r.count);
    EXPECT_EQ(c.roundedExponent, r.exponent);
    ExpectTidy(r);
  }
}

}  // namespace
}  // namespace talmero
