#include "services/numbers/number_model.h"

#include <bit>

#include "services/numbers/uint128.h"

namespace talmero {
namespace {

using Wide = UInt128;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

bool IsFinite(Extended x) { return x.exponent != Extended::kNotFinite; }

Extended Zero(bool negative) {
  Extended x;
  x.negative = negative;
  return x;
}

// `x` with its significand's top bit set: the same value, m * 2^e with
// 2^63 <= m < 2^64. `x` is finite and not zero.
struct Normalized {
  std::uint64_t m;
  std::int32_t e;
};

Normalized Normalize(Extended x) {
  const int shift = std::countl_zero(x.significand);
  return {x.significand << shift, x.exponent - shift};
}

// m * 2^e, m with its top bit set and already rounded: the edges of the
// range, and a whole number below 2^64 in its form at exponent 0.
Extended Pack(std::uint64_t m, std::int32_t e, bool negative) {
  if (e > Extended::kMaxExponent - 64)
    return number_model_internal::NotFinite(negative);
  if (e < Extended::kMinExponent) return Zero(negative);
  Extended x;
  x.negative = negative;
  if (e < 0 && std::countr_zero(m) >= -e) {  // 12 * 2^-2 -> 3 * 2^0
    x.significand = m >> -e;
    return x;
  }
  x.significand = m;
  x.exponent = e;
  return x;
}

// (wide + a part of one unit when `sticky`) * 2^e rounded to 64 bits, to
// nearest, a tie to the even neighbour. `wide` is not zero.
Extended RoundAndPack(Wide wide, std::int32_t e, bool negative, bool sticky) {
  auto high = static_cast<std::uint64_t>(wide >> 64);
  auto low = static_cast<std::uint64_t>(wide);
  if (high == 0) {
    if (!sticky) {  // fits as it stands: 2^40 * 3
      const int shift = std::countl_zero(low);
      return Pack(low << shift, e - shift, negative);
    }
    high = low;
    low = 0;
    e -= 64;
  }
  if (const int shift = std::countl_zero(high); shift != 0) {
    high = (high << shift) | (low >> (64 - shift));
    low <<= shift;
    e -= shift;
  }
  const bool roundBit = (low & kTopBit) != 0;
  const bool rest = (low << 1) != 0 || sticky;
  if (roundBit && (rest || (high & 1) != 0)) {
    if (++high == 0) {  // 2^64 - 1 rounded up: a new power of two
      high = kTopBit;
      ++e;
    }
  }
  return Pack(high, e + 64, negative);
}

}  // namespace

namespace number_model_internal {

Extended Add(Extended a, Extended b) {
  a = Widened(a);
  b = Widened(b);
  if (!IsFinite(a) || !IsFinite(b)) return NotFinite(a.negative);
  if (a.significand == 0) {
    return b.significand == 0 ? Zero(a.negative && b.negative) : b;
  }
  if (b.significand == 0) return a;
  Normalized big = Normalize(a), small = Normalize(b);
  bool negative = a.negative;
  if (big.e < small.e || (big.e == small.e && big.m < small.m)) {
    std::swap(big, small);
    negative = b.negative;
  }
  // The larger operand at bits 126..63 of a 128-bit sum, leaving room for a
  // carry; the smaller shifted to its place, the bits that fall off kept as
  // a sticky bit. They fall off only when the operands lie 64 or more places
  // apart, so a sum that cancels is always exact.
  const Wide wideBig = Wide{big.m} << 63;
  const Wide wideSmall = Wide{small.m} << 63;
  const auto apart = static_cast<std::uint32_t>(big.e - small.e);
  Wide aligned = 0;
  bool sticky = true;
  if (apart < 127) {
    aligned = wideSmall >> apart;
    sticky = apart != 0 && (wideSmall & ((Wide{1} << apart) - 1)) != 0;
  }
  Wide wide = 0;
  if (a.negative == b.negative) {
    wide = wideBig + aligned;
  } else {
    // The part below the last place is subtracted as one whole unit, and
    // the rest of that unit stays as the sticky bit.
    wide = wideBig - aligned - (sticky ? 1 : 0);
    if (wide == 0) return Zero(false);  // x - x is +0
  }
  return RoundAndPack(wide, big.e - 63, negative, sticky);
}

Extended Multiply(Extended a, Extended b) {
  a = Widened(a);
  b = Widened(b);
  const bool negative = a.negative != b.negative;
  if (!IsFinite(a) || !IsFinite(b)) return NotFinite(negative);
  if (a.significand == 0 || b.significand == 0) return Zero(negative);
  return RoundAndPack(Wide{a.significand} * b.significand,
                      a.exponent + b.exponent, negative, false);
}

std::partial_ordering Compare(Extended a, Extended b) {
  a = Widened(a);
  b = Widened(b);
  if (!IsFinite(a) || !IsFinite(b)) return std::partial_ordering::unordered;
  const bool aZero = a.significand == 0, bZero = b.significand == 0;
  if (aZero && bZero) return std::partial_ordering::equivalent;
  if (aZero) {
    return b.negative ? std::partial_ordering::greater
                      : std::partial_ordering::less;
  }
  if (bZero || a.negative != b.negative) {
    return a.negative ? std::partial_ordering::less
                      : std::partial_ordering::greater;
  }
  const Normalized na = Normalize(a), nb = Normalize(b);
  const std::strong_ordering magnitude =
      na.e != nb.e ? na.e <=> nb.e : na.m <=> nb.m;
  return a.negative ? 0 <=> magnitude : magnitude;
}

ErrorCode StoreRounded(Extended value, Single& target) {
  value = Widened(value);
  if (!IsFinite(value)) return ErrorCode::kOverflow;
  const std::uint32_t sign = value.negative ? 0x80000000u : 0;
  if (value.significand == 0) {
    target = std::bit_cast<Single>(sign);
    return ErrorCode::kNone;
  }
  const Normalized n = Normalize(value);
  const std::int32_t top = n.e + 63;  // 2^top <= magnitude < 2^(top + 1)
  if (top >= 128) return ErrorCode::kOverflow;
  // The single's last place: 2^-149 at least (a subnormal).
  const std::int32_t last = top - 23 > -149 ? top - 23 : -149;
  const std::int32_t dropped = last - n.e;  // 40 or more
  std::uint64_t kept = 0;
  bool up = false;
  if (dropped < 64) {  // 1.5 * 2^0 -> 24 bits kept, the 40 below decide
    kept = n.m >> dropped;
    const std::uint64_t rest = n.m & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    up = rest > half || (rest == half && (kept & 1) != 0);
  } else if (dropped == 64) {  // below one last place: above half rounds up
    up = n.m > kTopBit;
  }
  kept += up ? 1 : 0;
  // The bits of kept * 2^last: the exponent field grows by itself when
  // rounding carries into a new power of two, and reaches infinity's when
  // the value rounds beyond the largest single.
  const std::uint64_t bits =
      kept == 0 ? 0 : (std::uint64_t(last + 149) << 23) + kept;
  if (bits >= 0x7F800000u) return ErrorCode::kOverflow;
  target = std::bit_cast<Single>(static_cast<std::uint32_t>(bits) | sign);
  return ErrorCode::kNone;
}

}  // namespace number_model_internal

Extended operator/(Extended a, Extended b) {
  a = Widened(a);
  b = Widened(b);
  const bool negative = a.negative != b.negative;
  if (!IsFinite(a) || !IsFinite(b) || b.significand == 0) {
    return number_model_internal::NotFinite(negative);
  }
  if (a.significand == 0) return Zero(negative);
  const Normalized na = Normalize(a), nb = Normalize(b);
  // The quotient of the significands lies in [2^63, 2^64) and the remainder
  // decides the rounding exactly: above half the divisor rounds up.
  const int shift = na.m >= nb.m ? 63 : 64;
  const Wide dividend = Wide{na.m} << shift;
  auto quotient = static_cast<std::uint64_t>(dividend / nb.m);
  const auto remainder = static_cast<std::uint64_t>(dividend % nb.m);
  std::int32_t e = na.e - nb.e - shift;
  const Wide twice = Wide{remainder} << 1;
  if (twice > nb.m || (twice == nb.m && (quotient & 1) != 0)) {
    if (++quotient == 0) {
      quotient = kTopBit;
      ++e;
    }
  }
  return Pack(quotient, e, negative);
}

ErrorCode Divide(Extended dividend, Extended divisor, Extended& quotient) {
  if (divisor == 0) {
    return dividend == 0 ? ErrorCode::kOverflow : ErrorCode::kDivisionByZero;
  }
  quotient = dividend / divisor;
  return ErrorCode::kNone;
}

Single ClampToSingle(Extended value) {
  Single stored = 0;
  if (Store(value, stored) == ErrorCode::kNone) return stored;
  return Widened(value).negative ? -std::numeric_limits<Single>::max()
                                 : std::numeric_limits<Single>::max();
}

}  // namespace talmero
