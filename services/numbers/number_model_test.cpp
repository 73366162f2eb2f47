#include "services/numbers/number_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "services/numbers/extended_test_util.h"

namespace talmero {
namespace {

TEST(Store, RoundsOnceFromTheExtendedResult) {
  // 2^60 + 1 - 2^60: the 64-bit significand holds 2^60 + 1 exactly, so the
  // statement gives 1. Evaluated in double (53 bits) or in single the middle
  // sum rounds back to 2^60 and the statement gives 0.
  const Single big = 0x1p60f, one = 1.0f, minusBig = -0x1p60f;
  Single stored = -7;
  ASSERT_EQ(ErrorCode::kNone, Store(Extended(big) + one + minusBig, stored));
  EXPECT_EQ(1.0f, stored);
  EXPECT_EQ(0.0, double(big) + double(one) + double(minusBig));
  EXPECT_EQ(0.0f, big + one + minusBig);

  // A running count at 2^24 stops growing, as every stored count does.
  Single count = 16777216.0f;
  ASSERT_EQ(ErrorCode::kNone, Store(Extended(count) + 1, count));
  EXPECT_EQ(16777216.0f, count);
  // But a statement of two small steps keeps both: 2^24 + 1 + 1 = 2^24 + 2.
  ASSERT_EQ(ErrorCode::kNone, Store(Extended(count) + one + one, count));
  EXPECT_EQ(16777218.0f, count);
}

TEST(Store, OverflowAtTheRoundingBoundaryOfTheSingleRange) {
  const Single max = std::numeric_limits<Single>::max();
  struct Case {
    Extended value;
    ErrorCode error;
  } cases[] = {
      {Extended(max), ErrorCode::kNone},
      {-Extended(max), ErrorCode::kNone},
      // Just below half an ulp above the largest single: rounds down to it.
      {MakeExtended(false, 0xfffffeffffffffff, 64), ErrorCode::kNone},
      // Exactly half way: the tie goes to 2^128, which is beyond the range.
      {MakeExtended(false, 0x1ffffff, 103), ErrorCode::kOverflow},
      {MakeExtended(true, 0x1ffffff, 103), ErrorCode::kOverflow},
      {PowerOfTwo(200), ErrorCode::kOverflow},
      {std::numeric_limits<float>::infinity(), ErrorCode::kOverflow},
      {std::numeric_limits<double>::quiet_NaN(), ErrorCode::kOverflow},
      {PowerOfTwo(1) / 0, ErrorCode::kOverflow},
      // Below the smallest single: 0 or a subnormal, silently.
      {PowerOfTwo(-160), ErrorCode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    Single stored = 42;
    EXPECT_EQ(c.error, Store(c.value, stored));
    if (c.error != ErrorCode::kNone) {
      EXPECT_EQ(42.0f, stored);
    }
  }
  Single tiny = 1;
  ASSERT_EQ(ErrorCode::kNone, Store(PowerOfTwo(-160), tiny));
  EXPECT_EQ(0u, std::bit_cast<std::uint32_t>(tiny));
}

TEST(Divide, ZeroDivisorsAndTheOrderOfOperands) {
  Extended q = 5;
  EXPECT_EQ(ErrorCode::kDivisionByZero, Divide(3, 0, q));
  EXPECT_EQ(ErrorCode::kDivisionByZero, Divide(-3, 0, q));
  EXPECT_EQ(ErrorCode::kOverflow, Divide(0, 0, q));
  EXPECT_EQ(5, q);
  ASSERT_EQ(ErrorCode::kNone, Divide(0, 7, q));
  EXPECT_EQ(0, q);

  // (in + out) * 100 / total, with the product kept at 64 bits: 1/3 of the
  // total in per cent rounds once to the single nearest 33.33...
  const Single in = 1, out = 2, total = 9;
  Extended pct = 0;
  ASSERT_EQ(ErrorCode::kNone, Divide((Extended(in) + out) * 100, total, pct));
  Single stored = 0;
  ASSERT_EQ(ErrorCode::kNone, Store(pct, stored));
  EXPECT_EQ(100.0f / 3.0f, stored);
}

TEST(ClampToSingle, HoldsTheLargestFiniteSingleOfTheSign) {
  const Single max = std::numeric_limits<Single>::max();
  EXPECT_EQ(max, ClampToSingle(PowerOfTwo(130)));
  EXPECT_EQ(-max, ClampToSingle(-PowerOfTwo(130)));
  EXPECT_EQ(2.5f, ClampToSingle(2.5));
}

// The edges of the arithmetic, each written out by hand: ties to even,
// carries into a new power of two, cancellation, operands far apart, zeros.
TEST(Extended, EdgesOfTheArithmetic) {
  constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  const Extended one = 1, half = 0.5, minusZero = -0.0f;
  struct Case {
    const char* what;
    Extended got, want;
  } cases[] = {
      // Sums that need 65 bits round once, a tie to the even significand.
      {"2^64-1 + 1/2 ties up into 2^64",
       MakeExtended(false, kAllOnes, 0) + half, PowerOfTwo(64)},
      {"2^64-2 + 1/2 ties down to even",
       MakeExtended(false, kAllOnes - 1, 0) + half,
       MakeExtended(false, kAllOnes - 1, 0)},
      {"2^64 + 1 ties down to 2^64", PowerOfTwo(64) + one, PowerOfTwo(64)},
      {"2^64+2 + 1 ties up to 2^64+4", MakeExtended(false, kTop + 1, 1) + one,
       MakeExtended(false, kTop + 2, 1)},
      {"2^64 + (1 + 2^-10) is past the tie",
       PowerOfTwo(64) + MakeExtended(false, 1025, -10),
       MakeExtended(false, kTop + 1, 1)},
      {"2^64-1 + 2^64-1 carries",
       MakeExtended(false, kAllOnes, 0) + MakeExtended(false, kAllOnes, 0),
       MakeExtended(false, kAllOnes, 1)},
      // Operands 2^-70 to 2^100 apart: the far bits count only as sticky.
      {"2^64 + 2^-70", PowerOfTwo(64) + PowerOfTwo(-70), PowerOfTwo(64)},
      {"2^-70 + 2^64", PowerOfTwo(-70) + PowerOfTwo(64), PowerOfTwo(64)},
      {"2^100 + 1", PowerOfTwo(100) + one, PowerOfTwo(100)},
      {"2^100 - 1 rounds back up", PowerOfTwo(100) - one, PowerOfTwo(100)},
      {"2^64+4 - (1 + 2^-63): just below the tie",
       MakeExtended(false, kTop + 2, 1) - MakeExtended(false, kTop + 1, -63),
       MakeExtended(false, kTop + 1, 1)},
      {"2^63 + 1/2 ties down to 2^63", PowerOfTwo(63) + half, PowerOfTwo(63)},
      {"1 + 2^-70 is 1", one + PowerOfTwo(-70), one},
      {"2^70 + 1 - 2^70", PowerOfTwo(70) + one - PowerOfTwo(70), Extended(0)},
      {"2^60 + 1 - 2^60", PowerOfTwo(60) + one - PowerOfTwo(60), one},
      // Cancellation to zero and to one unit in the last place.
      {"x - x is +0",
       MakeExtended(true, 12345, -7) - MakeExtended(true, 12345, -7),
       Extended(0)},
      {"-x + x is +0", -PowerOfTwo(80) + PowerOfTwo(80), Extended(0)},
      {"-0 + -0 is -0", minusZero + minusZero, minusZero},
      {"-0 + +0 is +0", minusZero + Extended(0), Extended(0)},
      {"-0 - +0 is -0", minusZero - Extended(0), minusZero},
      {"-0 + 5 is 5", minusZero + 5, Extended(5)},
      {"2^64-1 - (2^64-2) is one unit",
       MakeExtended(false, kAllOnes, 3) - MakeExtended(false, kAllOnes - 1, 3),
       PowerOfTwo(3)},
      {"2^64 - (2^64-1)", PowerOfTwo(64) - MakeExtended(false, kAllOnes, 0),
       one},
      // Products round once from their 128 bits.
      {"(2^32+1)^2 ties to even",
       MakeExtended(false, (std::uint64_t{1} << 32) + 1, 0) *
           MakeExtended(false, (std::uint64_t{1} << 32) + 1, 0),
       MakeExtended(false, kTop + (std::uint64_t{1} << 32), 1)},
      {"(2^64-1)^2",
       MakeExtended(false, kAllOnes, 0) * MakeExtended(false, kAllOnes, 0),
       MakeExtended(false, kAllOnes - 1, 64)},
      {"-0 * 5 is -0", minusZero * 5, minusZero},
      {"0 * -5 is -0", Extended(0) * -5, minusZero},
      // Quotients: the exact quotient rounded once.
      {"1 / 3", one / 3, MakeExtended(false, 0xAAAAAAAAAAAAAAAB, -65)},
      {"2 / 3", Extended(2) / 3, MakeExtended(false, 0xAAAAAAAAAAAAAAAB, -64)},
      {"-100 / 8", Extended(-100) / 8, Extended(-12.5)},
      {"0 / -7 is -0", Extended(0) / -7, minusZero},
      {"(2^64-1) / (2^64-1)",
       MakeExtended(false, kAllOnes, 5) / MakeExtended(false, kAllOnes, -9),
       PowerOfTwo(14)},
      {"1 / 0 is not finite", one / 0,
       Extended(std::numeric_limits<double>::infinity())},
      // Conversions are exact, at the ends of the ranges too.
      {"the smallest single",
       Extended(std::numeric_limits<float>::denorm_min()), PowerOfTwo(-149)},
      {"the largest single", Extended(std::numeric_limits<float>::max()),
       MakeExtended(false, 0xffffff, 104)},
      {"the smallest double",
       Extended(std::numeric_limits<double>::denorm_min()), PowerOfTwo(-1074)},
      {"the largest double", Extended(std::numeric_limits<double>::max()),
       MakeExtended(false, (std::uint64_t{1} << 53) - 1, 971)},
      {"the smallest integer",
       Extended(std::numeric_limits<std::int64_t>::min()),
       MakeExtended(true, kTop, 0)},
      {"a NaN", Extended(std::numeric_limits<float>::quiet_NaN()) + 1, one / 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameValue(c.want, c.got))
        << c.what << ": want " << testing::PrintToString(c.want) << ", got "
        << testing::PrintToString(c.got);
  }
}

TEST(Extended, ComparesExactValues) {
  const Extended big = PowerOfTwo(70), notFinite = Extended(1) / 0;
  EXPECT_TRUE(big + PowerOfTwo(7) > big);
  EXPECT_TRUE(-(big + PowerOfTwo(7)) < -big);
  EXPECT_TRUE(big + 1 == big);
  EXPECT_TRUE(Extended(-0.0) == Extended(0));
  EXPECT_TRUE(MakeExtended(false, 1, 5) == 32);  // two forms of one value
  EXPECT_TRUE(MakeExtended(false, 3, -1) < 2);
  EXPECT_TRUE(MakeExtended(true, 3, -1) > -2);
  EXPECT_TRUE(-1 < Extended(0) && Extended(0) < PowerOfTwo(-1000));
  EXPECT_FALSE(notFinite == notFinite);
  EXPECT_FALSE(notFinite < 1 || notFinite > 1 || notFinite == 1);
  EXPECT_TRUE(notFinite != 1);
}

// One rounding from all 64 bits to the single's 24, at both ends of its range.
TEST(Store, RoundsTheSixtyFourBitsOnce) {
  struct Case {
    const char* what;
    Extended value;
    std::uint32_t bits;
  } cases[] = {
      // 1 + 2^-24 + 2^-60 lies above the tie: up, though 53 bits would
      // drop the 2^-60 and take the tie down to 1.
      {"above the tie by 2^-60",
       MakeExtended(
           false, (std::uint64_t{1} << 60) + (std::uint64_t{1} << 36) + 1, -60),
       0x3f800001},
      {"1 + 2^-24 ties to even", MakeExtended(false, (1u << 24) + 1, -24),
       0x3f800000},
      {"2^24 + 3 ties up", Extended(16777219), 0x4b800002},
      {"2^24 - 1/2 ties into 2^24", MakeExtended(false, (1u << 25) - 1, -1),
       0x4b800000},
      {"half the smallest subnormal ties to 0", PowerOfTwo(-150), 0},
      {"just above it", MakeExtended(false, (std::uint64_t{1} << 63) + 1, -213),
       1},
      {"1.5 smallest subnormals ties to 2", MakeExtended(false, 3, -150), 2},
      {"the largest subnormal rounds into the smallest normal",
       MakeExtended(false, (std::uint64_t{1} << 24) - 1, -150), 0x00800000},
      {"-0 keeps its sign", Extended(-0.0f) * 1, 0x80000000},
      {"a negative one", MakeExtended(true, 3, -1), 0xbfc00000},
  };
  for (const Case& c : cases) {
    Single stored = 42;
    ASSERT_EQ(ErrorCode::kNone, Store(c.value, stored)) << c.what;
    EXPECT_EQ(c.bits, std::bit_cast<std::uint32_t>(stored)) << c.what;
  }
}

}  // namespace
}  // namespace talmero
