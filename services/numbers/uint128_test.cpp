#include "services/numbers/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace talmero {
namespace {

using P = PortableUInt128;
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// Operands of every length, with the edges drawn often: a random 128-bit
// value cut to a random number of bits, or a value next to a power of two.
P RandomOperand(std::mt19937_64& random) {
  const P bits{random(), random()};
  switch (random() % 8) {
    case 0: {  // 2^k - 1, 2^k, 2^k + 1
      const P power = P{1} << static_cast<int>(random() % 128);
      return power + P{random() % 3} - P{1};
    }
    case 1:
      return P{random() % 4};
    default:
      return bits >> static_cast<int>(random() % 128);
  }
}

// Values worked out by hand, on every target: the carries between the
// halves and the corrections of the quotient's digits.
TEST(PortableUInt128, KnownValues) {
  struct Case {
    const char* what;
    P got, expected;
  };
  const P max{kAll, kAll};
  const Case cases[] = {
      {"a carry into the high half", P{kAll} + P{1}, P{1, 0}},
      {"a borrow from the high half", P{1, 0} - P{1}, P{0, kAll}},
      {"wrapping past 2^128", max + P{2}, P{1}},
      {"(2^64 - 1)^2", P{kAll} * P{kAll}, P{kAll - 1, 1}},
      {"2^96 - 2^65 + 2^33 - 1: carries", P{0xFFFFFFFF00000001} * P{0xFFFFFFFF},
       P{0xFFFFFFFE, 0x1FFFFFFFF}},
      {"the cross products land high", P{3, 5} * P{7, 11},
       P{3 * 11 + 5 * 7, 55}},
      {"2^127 / 3", (P{1} << 127) / P{3},
       P{0x2AAAAAAAAAAAAAAA, 0xAAAAAAAAAAAAAAAA}},
      {"2^127 % 3", (P{1} << 127) % P{3}, P{2}},
      // A digit guessed two too high from the divisor's top half.
      {"(2^128 - 1) / (2^64 - 1)", max / P{kAll}, P{1, 1}},
      {"(2^128 - 1) / (2^64 + 1)", max / P{1, 1}, P{kAll}},
      {"a divisor of 65 bits", max % P{1, 1}, P{0}},
      {"a divisor above the dividend", P{5, 0} / P{5, 1}, P{0}},
      {"shift by 64", P{0, 0x8000000000000001} << 64, P{0x8000000000000001, 0}},
      {"shift across the halves", P{1, 0x8000000000000000} >> 1,
       P{0, 0xC000000000000000}},
      {"shift by 127", max >> 127, P{1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.high, c.expected.high);
    EXPECT_EQ(c.got.low, c.expected.low);
  }
  EXPECT_TRUE((P{0, kAll} < P{1, 0}));
  EXPECT_TRUE((P{2, 0} > P{1, kAll}));
  EXPECT_EQ(static_cast<std::uint64_t>(P{7, 9}), 9u);
}

// The division's two results put back together give the dividend, with the
// remainder below the divisor; on every target, the compiler's type or not.
TEST(PortableUInt128, DivisionPutsBackTheDividend) {
  std::mt19937_64 random(128);
  for (int i = 0; i < 200000; ++i) {
    const P n = RandomOperand(random);
    const P d = RandomOperand(random);
    if (d == P{0}) continue;
    const P q = n / d, r = n % d;
    ASSERT_LT(r, d) << n.high << ":" << n.low << " / " << d.high << ":"
                    << d.low;
    ASSERT_EQ(q * d + r, n)
        << n.high << ":" << n.low << " / " << d.high << ":" << d.low;
  }
}

#if defined(__SIZEOF_INT128__)
using Builtin = unsigned __int128;

Builtin ToBuiltin(P x) { return Builtin{x.high} << 64 | x.low; }

// Every operation against the compiler's own 128-bit type, over millions of
// operands each.
TEST(PortableUInt128, AgreesWithTheCompilersType) {
  constexpr int kOperands = 2'000'000;
  std::mt19937_64 random(64);
  auto same = [](P own, Builtin expected) {
    return ToBuiltin(own) == expected;
  };
  for (int i = 0; i < kOperands; ++i) {
    const P a = RandomOperand(random), b = RandomOperand(random);
    const Builtin x = ToBuiltin(a), y = ToBuiltin(b);
    const int shift = static_cast<int>(random() % 128);
    ASSERT_TRUE(same(a + b, x + y)) << i;
    ASSERT_TRUE(same(a - b, x - y)) << i;
    ASSERT_TRUE(same(a * b, x * y)) << i;
    ASSERT_TRUE(same(a << shift, x << shift)) << i;
    ASSERT_TRUE(same(a >> shift, x >> shift)) << i;
    ASSERT_TRUE(same(a & b, x & y)) << i;
    ASSERT_TRUE(same(a | b, x | y)) << i;
    ASSERT_EQ(a < b, x < y) << i;
    ASSERT_EQ(a == b, x == y) << i;
    ASSERT_EQ(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(x));
    if (y == 0) continue;
    ASSERT_TRUE(same(a / b, x / y)) << i;
    ASSERT_TRUE(same(a % b, x % y)) << i;
  }
  // The number model's own shapes: a 64-bit product, and a dividend of up
  // to 128 bits over a divisor with its top bit set.
  for (int i = 0; i < kOperands; ++i) {
    const std::uint64_t m = random(), n = random() | std::uint64_t{1} << 63;
    ASSERT_TRUE(same(P{m} * P{n}, Builtin{m} * n)) << i;
    const P dividend = P{m} << static_cast<int>(63 + random() % 2);
    ASSERT_TRUE(same(dividend / P{n}, ToBuiltin(dividend) / n)) << i;
    ASSERT_TRUE(same(dividend % P{n}, ToBuiltin(dividend) % n)) << i;
  }
}
#endif  // defined(__SIZEOF_INT128__)

}  // namespace
}  // namespace talmero
