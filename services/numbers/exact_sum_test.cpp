/*
 * Checks exact sums of singles, and shares of one sum in another, against known answers. Two
 * tables run row by row: a row's amounts go one at a time through AddExact into a fresh ExactSum,
 * which is then read by ValueOfExactSum or handed to ShareInHundredths. Two seeded random tests
 * compare long sums with an oracle that stays exact itself, and another joins separately built
 * sums with SumOfExact. The tests share no state.
 */
#include "services/numbers/exact_sum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace talmero {
namespace {

// An integer literal in the braces compiles only when a single holds it exactly; one with an f
// suffix is rounded silently.
ExactSum SumOf(std::initializer_list<Single> amounts) {
  ExactSum sum;
  for (Single amount : amounts) AddExact(sum, amount);
  return sum;
}

struct ValueCase {
  const char* name;
  std::vector<Single> amounts;
  bool whole;
  std::int64_t integer;  // when whole
  double value;
};

TEST(ValueOfExactSum, Cases) {
  // As a double, 0x1p62 + 1 is 2^62 itself, so that row expects an exact integer beside a rounded
  // value. The fraction that cancels must come back whole although it went the wide way.
  const ValueCase kCases[] = {
      {"nothing", {}, true, 0, 0},
      {"whole amounts", {1200, 800, 3}, true, 2003, 2003},
      {"past 2^24, which a single loses",
       {16777216, 1, 1},
       true,
       16777218,
       16777218},
      {"past 2^32",
       {4294967296.0f, 4294967296.0f, 5},
       true,
       8589934597,
       8589934597.0},
      {"a negative amount", {-5, 3}, true, -2, -2},
      {"halves that make a whole", {0.5f, 0.5f, 2}, true, 3, 3},
      {"a fraction", {0.25f, 1}, false, 0, 1.25},
      // A single of 2^62 is whole but goes the wide way; the sum fits.
      {"2^62 and a whole one",
       {0x1p62f, 1},
       true,
       4611686018427387905,
       0x1p62 + 1},
      // 2^63 is past the 64-bit range: the double, which holds it.
      {"2^62 twice", {0x1p62f, 0x1p62f}, false, 0, 0x1p63},
      {"-2^63 is in range",
       {-0x1p62f, -0x1p62f},
       true,
       std::numeric_limits<std::int64_t>::min(),
       -0x1p63},
      {"the largest single twice", {FLT_MAX, FLT_MAX}, false, 0, 2.0 * FLT_MAX},
      // 1 + 2^-149 is no double: rounded once, to 1.
      {"the least subnormal beside 1", {1, 0x1p-149f}, false, 0, 1},
      {"an infinity is left out", {7, INFINITY}, true, 7, 7},
      {"a fraction that cancels", {0.1f, 5, -0.1f}, true, 5, 5},
  };
  for (const ValueCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExactSum sum;
    for (Single amount : c.amounts) AddExact(sum, amount);
    const ExactValue value = ValueOfExactSum(sum);
    EXPECT_EQ(c.whole, value.whole);
    if (c.whole) {
      EXPECT_EQ(c.integer, value.integer);
    }
    EXPECT_EQ(c.value, value.value);
  }
}

// A million transfers of 4,000 bytes: the single sum says 4,031,159,808.
TEST(AddExact, ManyAmountsAgainstAnIntegerSum) {
  std::mt19937_64 random(7);
  ExactSum sum;
  std::int64_t oracle = 0;
  for (int i = 0; i < 1000000; ++i) {
    // From -2^23 to 2^24 - 1, so the cast to Single loses nothing and the oracle adds the very
    // same amounts.
    const auto amount = static_cast<std::int64_t>(random() % (1 << 24)) -
                        (i % 97 == 0 ? (1 << 23) : 0);
    AddExact(sum, static_cast<Single>(amount));
    oracle += amount;
  }
  const ExactValue value = ValueOfExactSum(sum);
  ASSERT_TRUE(value.whole);
  EXPECT_EQ(oracle, value.integer);
}

// Fractions of 1/256 whose double sum is exact: the oracle.
TEST(AddExact, FractionsAgainstAnExactDoubleSum) {
  std::mt19937 random(11);
  ExactSum sum;
  double oracle = 0;
  for (int i = 0; i < 10000; ++i) {
    // The numerator fits 24 bits and dividing by 256 is exact. Ten thousand such amounts stay
    // below 2^26, so the oracle needs at most 34 of a double's 53 bits.
    const Single amount =
        static_cast<Single>(static_cast<int>(random() % (1 << 20)) - 1000) /
        256;
    AddExact(sum, amount);
    oracle += amount;
  }
  EXPECT_EQ(oracle, ValueOfExactSum(sum).value);
}

TEST(SumOfExact, WholeAndWideParts) {
  // As a single 4294967295.0f is 2^32, so `a` is 2^32 + 0.5 and `b` is 2^32 - 2.5; the halves meet
  // only in SumOfExact, giving 8589934590.
  const ExactSum a = SumOf({4294967295.0f, 0.5f});
  const ExactSum b = SumOf({4294967295.0f, 0.5f, -3});
  const ExactValue value = ValueOfExactSum(SumOfExact(a, b));
  EXPECT_TRUE(value.whole);
  EXPECT_EQ(2 * std::int64_t{4294967296} - 3 + 1, value.integer);
  // Neither operand has wide words here.
  EXPECT_EQ(12, ValueOfExactSum(SumOfExact(SumOf({5}), SumOf({7}))).integer);
}

struct ShareCase {
  const char* name;
  std::vector<Single> part, all;
  bool given;
  std::int64_t hundredths;
};

TEST(ShareInHundredths, Cases) {
  const ShareCase kCases[] = {
      {"all of it", {5}, {5}, true, 10000},
      {"a third", {1}, {3}, true, 3333},
      {"two thirds", {2}, {3}, true, 6667},
      {"an eighth", {1}, {8}, true, 1250},
      {"just below a half", {1}, {20001}, true, 0},
      {"a half rounds away from zero", {1}, {20000}, true, 1},
      {"a negative half too", {-1}, {20000}, true, -1},
      {"no total", {3}, {}, false, 0},
      {"from doubles: a fraction", {0.5f}, {2}, true, 2500},
      {"past 2^32",
       {4294967296.0f},
       {4294967296.0f, 4294967296.0f},
       true,
       5000},
  };
  for (const ShareCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExactSum part, all;
    for (Single amount : c.part) AddExact(part, amount);
    for (Single amount : c.all) AddExact(all, amount);
    // No row expects -99, so finding it afterwards shows that a refused share left the target
    // alone.
    std::int64_t hundredths = -99;
    EXPECT_EQ(c.given, ShareInHundredths(part, all, hundredths));
    EXPECT_EQ(c.given ? c.hundredths : -99, hundredths);
  }
}

}  // namespace
}  // namespace talmero
