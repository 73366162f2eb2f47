// Extended against the x87 unit's 64-bit significand, operation by
// operation, on operands drawn to reach ties, long carries, cancellation and
// operands far apart. Only an x86 processor has that unit; on 32-bit x86
// it also checks the number model's own 128-bit integer, which is used
// there in place of the compiler's.

#if defined(__x86_64__) || defined(__i386__)

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "services/numbers/extended_test_util.h"
#include "services/numbers/number_model.h"

namespace talmero {
namespace {

static_assert(sizeof(long double) >= 10 &&
              std::numeric_limits<long double>::digits == 64);

long double ToX87(Extended x) {
  x = Widened(x);
  const long double magnitude =
      std::ldexp(static_cast<long double>(x.significand), x.exponent);
  return x.negative ? -magnitude : magnitude;
}

// The same value and sign of zero; both NaN or infinite count as the same
// as not finite.
bool SameAsX87(Extended own, long double x87) {
  own = Widened(own);
  if (!std::isfinite(x87)) return own.exponent == Extended::kNotFinite;
  if (own.exponent == Extended::kNotFinite) return false;
  const long double mine = ToX87(own);
  return mine == x87 && std::signbit(mine) == std::signbit(x87);
}

// Operands whose significands are runs of ones, single bits, all ones,
// 2^63 plus a little and plain random bits, at exponents 0 to 130 apart
// with the distances around 64 (where ties and sticky bits meet) favoured.
struct OperandSource {
  std::mt19937_64 random{20261224};

  std::uint64_t Significand() {
    const std::uint64_t bits = random();
    const int length = static_cast<int>(random() % 64) + 1;
    const std::uint64_t run =
        length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    switch (random() % 8) {
      case 0:
        return run;  // 0111...1
      case 1:
        return run << (64 - length);  // 1...1000
      case 2:
        return std::uint64_t{1} << (random() % 64);  // one bit
      case 3:
        return (std::uint64_t{1} << 63) | (bits & 0xFF);
      case 4:
        return ~std::uint64_t{0} - (bits & 0xFF);
      case 5:
        return bits & ~run;  // low zeros
      case 6:
        return bits | 1 | (std::uint64_t{1} << 63);
      default:
        return bits;
    }
  }

  std::int32_t Distance() {
    switch (random() % 4) {
      case 0:
        return static_cast<std::int32_t>(random() % 5) - 2;
      case 1:
        return static_cast<std::int32_t>(random() % 9) + 60;
      case 2:
        return -(static_cast<std::int32_t>(random() % 9) + 60);
      default:
        return static_cast<std::int32_t>(random() % 261) - 130;
    }
  }

  void Pair(Extended& a, Extended& b) {
    const auto base = static_cast<std::int32_t>(random() % 201) - 100;
    a = MakeExtended(random() & 1, Significand(), base);
    b = MakeExtended(random() & 1, Significand(), base + Distance());
    // Every so often the same magnitude, so sums cancel to zero.
    if (random() % 16 == 0)
      b = MakeExtended(random() & 1, a.significand, a.exponent);
    // A quarter of the pairs are doubles (the form a single, a double or an
    // int takes), whole or not, whose double sum may or may not be exact.
    if (random() % 4 == 0) {
      auto number = [this] {
        const auto m = static_cast<double>(random() >> (11 + random() % 50));
        const int e = static_cast<int>(random() % 41) - 20;
        return std::ldexp((random() & 1) != 0 ? -m : m, e);
      };
      a = number();
      b = random() % 8 == 0 ? -a : Extended(number());
    }
  }
};

constexpr int kPairs = 3'000'000;

TEST(ExtendedAgainstX87, EveryOperationOnMillionsOfPairs) {
  OperandSource source;
  int mismatches = 0;
  long counted[6] = {};
  for (int i = 0; i < kPairs && mismatches < 10; ++i) {
    Extended a, b;
    source.Pair(a, b);
    const long double xa = ToX87(a), xb = ToX87(b);
    const struct {
      const char* name;
      Extended own;
      long double x87;
    } results[] = {
        {"+", a + b, xa + xb},
        {"-", a - b, xa - xb},
        {"*", a * b, xa * xb},
        {"/", a / b, xa / xb},
    };
    for (int k = 0; k < 4; ++k) {
      ++counted[k];
      if (SameAsX87(results[k].own, results[k].x87)) continue;
      ++mismatches;
      ADD_FAILURE() << testing::PrintToString(a) << " " << results[k].name
                    << " " << testing::PrintToString(b) << " gives "
                    << testing::PrintToString(results[k].own);
    }
    ++counted[4];
    const bool less = a<b, equal = a == b, greater = a> b;
    if (less != (xa < xb) || equal != (xa == xb) || greater != (xa > xb)) {
      ++mismatches;
      ADD_FAILURE() << "compare " << testing::PrintToString(a) << " "
                    << testing::PrintToString(b);
    }
    ++counted[5];
    const Extended sum = a + b;
    Single own = 7, x87 = 7;
    const ErrorCode ownError = Store(sum, own);
    const long double xsum = xa + xb;
    const bool x87Overflows =
        !(xsum > -0x1.ffffffp127L && xsum < 0x1.ffffffp127L);
    if (!x87Overflows) x87 = static_cast<Single>(xsum);
    if ((ownError != ErrorCode::kNone) != x87Overflows ||
        std::bit_cast<std::uint32_t>(own) !=
            std::bit_cast<std::uint32_t>(x87)) {
      ++mismatches;
      ADD_FAILURE() << "store " << testing::PrintToString(sum);
    }
  }
  EXPECT_EQ(0, mismatches);
  for (long count : counted) EXPECT_EQ(kPairs, count);
}

// Statements as the program writes them, from singles: sums of amounts,
// the per-cent share, the column totals.
TEST(ExtendedAgainstX87, StatementsOfSingles) {
  std::mt19937_64 random(1993);
  auto single = [&random] {
    switch (random() % 4) {
      case 0:
        return static_cast<Single>(random() % 2000000);
      case 1:
        return std::bit_cast<Single>(static_cast<std::uint32_t>(
            random() % 0x7F800000u | (random() & 1) << 31));
      case 2:
        return std::ldexp(static_cast<Single>(random() % 16777216),
                          static_cast<int>(random() % 100));
      default:
        return -std::ldexp(static_cast<Single>(random() % 16777216),
                           static_cast<int>(random() % 100));
    }
  };
  int mismatches = 0;
  for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
    const Single g = single(), in = single(), out = single();
    Single own = 0, x87 = 0;
    const ErrorCode ownError = Store(Extended(g) + in + out, own);
    const long double sum = static_cast<long double>(g) + in + out;
    const bool x87Overflows =
        !(sum > -0x1.ffffffp127L && sum < 0x1.ffffffp127L);
    if (!x87Overflows) x87 = static_cast<Single>(sum);
    Extended share = 0;
    const ErrorCode shareError = Divide((Extended(in) + out) * 100, g, share);
    const long double x87Share = (static_cast<long double>(in) + out) * 100 / g;
    const bool shareSame =
        g == 0 ? shareError != ErrorCode::kNone : SameAsX87(share, x87Share);
    if ((ownError != ErrorCode::kNone) != x87Overflows ||
        std::bit_cast<std::uint32_t>(own) !=
            std::bit_cast<std::uint32_t>(x87) ||
        !shareSame) {
      ++mismatches;
      ADD_FAILURE() << g << " " << in << " " << out;
    }
  }
  EXPECT_EQ(0, mismatches);
}

// Conversions from every kind of double, and their one rounding to single.
TEST(ExtendedAgainstX87, DoublesConvertExactlyAndStoreOnce) {
  std::mt19937_64 random(7);
  int mismatches = 0;
  for (int i = 0; i < 1'000'000 && mismatches < 10; ++i) {
    const double d = std::bit_cast<double>(random());
    const Extended own = d;
    if (!SameAsX87(own, static_cast<long double>(d))) {
      ++mismatches;
      ADD_FAILURE() << "convert " << d;
      continue;
    }
    Single fromOwn = 1, fromDouble = 1;
    const ErrorCode e1 = Store(own, fromOwn), e2 = Store(d, fromDouble);
    if (e1 != e2 || std::bit_cast<std::uint32_t>(fromOwn) !=
                        std::bit_cast<std::uint32_t>(fromDouble)) {
      ++mismatches;
      ADD_FAILURE() << "store " << d;
    }
  }
  EXPECT_EQ(0, mismatches);
}

}  // namespace
}  // namespace talmero

#endif  // defined(__x86_64__) || defined(__i386__)
