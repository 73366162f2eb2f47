#include "services/numbers/number_model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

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
      {0x1.fffffefffffffffep127L, ErrorCode::kNone},
      // Exactly half way: the tie goes to 2^128, which is beyond the range.
      {0x1.ffffffp127L, ErrorCode::kOverflow},
      {-0x1.ffffffp127L, ErrorCode::kOverflow},
      {0x1p200L, ErrorCode::kOverflow},
      {std::numeric_limits<Extended>::infinity(), ErrorCode::kOverflow},
      {std::numeric_limits<Extended>::quiet_NaN(), ErrorCode::kOverflow},
      // Below the smallest single: 0 or a subnormal, silently.
      {0x1p-160L, ErrorCode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(double(c.value));
    Single stored = 42;
    EXPECT_EQ(c.error, Store(c.value, stored));
    if (c.error != ErrorCode::kNone) {
      EXPECT_EQ(42.0f, stored);
    }
  }
  Single tiny = 1;
  ASSERT_EQ(ErrorCode::kNone, Store(0x1p-160L, tiny));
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
  EXPECT_EQ(max, ClampToSingle(0x1p130L));
  EXPECT_EQ(-max, ClampToSingle(-0x1p130L));
  EXPECT_EQ(2.5f, ClampToSingle(2.5L));
}

}  // namespace
}  // namespace talmero
