#include "services/numbers/exact_sum.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace talmero {
namespace {

constexpr int kWords = ExactSum::kWideWords;
constexpr int kPoint = ExactSum::kFractionBits;
using Words = ExactSum::WideWords;

// Adds (or takes away) `bits` times 2^`position` to the two's complement
// words, the carry (or borrow) running to the top word and past it.
void AddAt(Words& words, std::uint64_t bits, int position, bool subtract) {
  const int index = position / 32;
  const int shift = position % 32;
  const std::uint32_t parts[3] = {
      static_cast<std::uint32_t>(bits << shift),
      static_cast<std::uint32_t>(shift == 0 ? bits >> 32
                                            : bits >> (32 - shift)),
      static_cast<std::uint32_t>(shift == 0 ? 0 : bits >> (64 - shift)),
  };
  std::uint64_t carry = 0;  // a borrow when subtracting
  for (int i = index; i < kWords; ++i) {
    const int part = i - index;
    const std::uint64_t operand = part < 3 ? parts[part] : 0;
    if (operand == 0 && carry == 0 && part >= 3) break;
    if (subtract) {
      const std::uint64_t taken = operand + carry;
      carry = words[i] < taken ? 1 : 0;
      words[i] = static_cast<std::uint32_t>(words[i] - taken);
    } else {
      const std::uint64_t sum = std::uint64_t{words[i]} + operand + carry;
      words[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
}

bool IsNegative(const Words& words) { return (words[kWords - 1] >> 31) != 0; }

void Negate(Words& words) {
  std::uint64_t carry = 1;
  for (std::uint32_t& word : words) {
    const std::uint64_t sum = std::uint64_t{~word} + carry;
    word = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
}

// Every amount of `sum`, whole and wide, in one fixed-point number.
Words WordsOf(const ExactSum& sum) {
  Words words{};
  if (!sum.wide.empty()) words = *sum.wide.words;
  std::uint64_t low = sum.low;
  std::uint64_t high = sum.high;
  const bool negative = (high >> 63) != 0;
  if (negative) {  // the magnitude of the 128-bit whole sum
    low = ~low + 1;
    high = ~high + (low == 0 ? 1 : 0);
  }
  AddAt(words, low, kPoint, negative);
  AddAt(words, high, kPoint + 64, negative);
  return words;
}

// The bit `at` of the magnitude `words`.
bool BitAt(const Words& words, int at) {
  return ((words[at / 32] >> (at % 32)) & 1) != 0;
}

// The nearest double to the magnitude `words` (a tie to the even one).
double NearestDouble(const Words& words) {
  int top = -1;
  for (int i = kWords - 1; i >= 0 && top < 0; --i) {
    if (words[i] != 0) top = i * 32 + 31 - std::countl_zero(words[i]);
  }
  if (top < 0) return 0;
  // The 53 bits from the top one down, then the rounding bit and the rest.
  const int lowest = std::max(top - 52, 0);
  std::uint64_t significand = 0;
  for (int at = top; at >= lowest; --at) {
    significand = significand << 1 | (BitAt(words, at) ? 1 : 0);
  }
  if (lowest > 0 && BitAt(words, lowest - 1)) {
    bool sticky = false;
    for (int at = lowest - 2; at >= 0 && !sticky; --at) {
      sticky = BitAt(words, at);
    }
    if (sticky || (significand & 1) != 0) ++significand;  // 2^53 is exact
  }
  return std::ldexp(static_cast<double>(significand), lowest - kPoint);
}

}  // namespace

void AddToWideSum(ExactSum& sum, Single amount) {
  const auto bits = std::bit_cast<std::uint32_t>(amount);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  if (biased == 0xFF) return;  // an infinity or a NaN
  const std::uint64_t significand =
      biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  // amount = significand * 2^(biased - 150), a subnormal's 2^-149: the
  // position above the accumulator's least bit, 2^-149.
  const int position = biased == 0 ? 0 : static_cast<int>(biased) - 1;
  if (sum.wide.empty()) sum.wide.words = std::make_unique<Words>();
  AddAt(*sum.wide.words, significand, position, (bits >> 31) != 0);
}

ExactSum SumOfExact(const ExactSum& a, const ExactSum& b) {
  ExactSum sum;
  sum.low = a.low + b.low;
  sum.high = a.high + b.high + (sum.low < a.low ? 1 : 0);
  if (a.wide.empty() && b.wide.empty()) return sum;
  sum.wide.words = std::make_unique<Words>();
  Words& words = *sum.wide.words;
  std::uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    const std::uint64_t x = a.wide.empty() ? 0 : (*a.wide.words)[i];
    const std::uint64_t y = b.wide.empty() ? 0 : (*b.wide.words)[i];
    const std::uint64_t s = x + y + carry;
    words[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return sum;
}

ExactValue ValueOfExactSum(const ExactSum& sum) {
  Words words = WordsOf(sum);
  const bool negative = IsNegative(words);
  if (negative) Negate(words);
  ExactValue value;
  value.value = negative ? -NearestDouble(words) : NearestDouble(words);
  // Whole: no bit below the point. In range: below 2^63, or 2^63 itself
  // when negative.
  bool fraction = false;
  for (int at = 0; at < kPoint && !fraction; ++at) fraction = BitAt(words, at);
  bool above = false;
  for (int at = kPoint + 64; at < kWords * 32 && !above; ++at) {
    above = BitAt(words, at);
  }
  std::uint64_t magnitude = 0;
  for (int at = kPoint + 63; at >= kPoint; --at) {
    magnitude = magnitude << 1 | (BitAt(words, at) ? 1 : 0);
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  value.whole = !fraction && !above &&
                (magnitude < kLimit || (negative && magnitude == kLimit));
  if (value.whole) {
    value.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                             : static_cast<std::int64_t>(magnitude);
  }
  return value;
}

bool ShareInHundredths(const ExactSum& part, const ExactSum& all,
                       std::int64_t& hundredths) {
  const ExactValue p = ValueOfExactSum(part);
  const ExactValue a = ValueOfExactSum(all);
  if (a.value == 0) return false;
  constexpr std::uint64_t kMaxDivisor =
      std::numeric_limits<std::uint64_t>::max() / 10;
  auto magnitude = [](std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v)
                 : static_cast<std::uint64_t>(v);
  };
  if (p.whole && a.whole && magnitude(a.integer) <= kMaxDivisor) {
    // Long division: the quotient, four decimals of it, and the remainder
    // for the half.
    const std::uint64_t divisor = magnitude(a.integer);
    std::uint64_t remainder = magnitude(p.integer) % divisor;
    std::uint64_t share = magnitude(p.integer) / divisor;
    constexpr std::uint64_t kMaxQuotient =
        std::numeric_limits<std::int64_t>::max() / 10000 - 1;
    if (share > kMaxQuotient) return false;
    for (int digit = 0; digit < 4; ++digit) {
      remainder *= 10;
      share = share * 10 + remainder / divisor;
      remainder %= divisor;
    }
    if (remainder >= divisor - remainder) ++share;
    const bool negative = (p.integer < 0) != (a.integer < 0);
    hundredths = negative ? -static_cast<std::int64_t>(share)
                          : static_cast<std::int64_t>(share);
    return true;
  }
  const double share = std::round(p.value * 10000.0 / a.value);
  if (!(std::fabs(share) < 0x1p62)) return false;
  hundredths = static_cast<std::int64_t>(share);
  return true;
}

}  // namespace talmero
