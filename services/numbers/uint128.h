#ifndef TALMERO_SERVICES_NUMBERS_UINT128_H_
#define TALMERO_SERVICES_NUMBERS_UINT128_H_

// UInt128: an unsigned 128-bit integer with the arithmetic of a built-in
// unsigned type (wrapping modulo 2^128; a shift by 128 or more, or a
// division by zero, is not defined). It is the compiler's own type where
// the compiler has one (64-bit targets), and PortableUInt128, two 64-bit
// halves, where it has none (32-bit ARM and x86). PortableUInt128 is built
// everywhere, so a 64-bit build tests it against the compiler's type.
//
// Self-contained: it needs nothing of the project.

#include <bit>
#include <compare>
#include <cstdint>

namespace talmero {

struct PortableUInt128 {
  // In this order, so that the defaulted comparison compares the values.
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr PortableUInt128() = default;
  constexpr PortableUInt128(std::uint64_t value) : low(value) {}
  constexpr PortableUInt128(std::uint64_t highHalf, std::uint64_t lowHalf)
      : high(highHalf), low(lowHalf) {}
  /// The low 64 bits, as a built-in 128-bit value converts.
  constexpr explicit operator std::uint64_t() const { return low; }

  friend constexpr bool operator==(const PortableUInt128&,
                                   const PortableUInt128&) = default;
  friend constexpr std::strong_ordering operator<=>(
      const PortableUInt128&, const PortableUInt128&) = default;
};

namespace uint128_internal {

constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;

/// The full product of two 64-bit numbers, from four 32-bit products.
constexpr PortableUInt128 MultiplyWide(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & kLow32, a1 = a >> 32;
  const std::uint64_t b0 = b & kLow32, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
  const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
  return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
          (middle << 32) | (p00 & kLow32)};
}

/// (high * 2^64 + low) / divisor with high < divisor, so that the quotient
/// fits in 64 bits; the remainder goes to `remainder`. Two steps of 32-bit
/// digits on the divisor shifted to its top bit, each digit guessed from
/// the divisor's top half and corrected at most twice.
constexpr std::uint64_t DivideWide(std::uint64_t high, std::uint64_t low,
                                   std::uint64_t divisor,
                                   std::uint64_t& remainder) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const int shift = std::countl_zero(divisor);
  divisor <<= shift;
  const std::uint64_t d1 = divisor >> 32, d0 = divisor & kLow32;
  const std::uint64_t top =
      shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  low <<= shift;
  const std::uint64_t n1 = low >> 32, n0 = low & kLow32;
  // One 32-bit digit of the quotient of (rest * 2^32 + next) / divisor.
  auto digit = [&](std::uint64_t rest, std::uint64_t next) {
    std::uint64_t q = rest / d1;
    std::uint64_t r = rest - q * d1;
    while (q >= kBase || q * d0 > ((r << 32) | next)) {
      --q;
      r += d1;
      if (r >= kBase) break;
    }
    return q;
  };
  const std::uint64_t q1 = digit(top, n1);
  const std::uint64_t middle = (top << 32) + n1 - q1 * divisor;
  const std::uint64_t q0 = digit(middle, n0);
  remainder = ((middle << 32) + n0 - q0 * divisor) >> shift;
  return (q1 << 32) | q0;
}

struct QuotientAndRemainder {
  PortableUInt128 quotient;
  PortableUInt128 remainder;
};

constexpr QuotientAndRemainder DivideAndRemainder(PortableUInt128 n,
                                                  PortableUInt128 d) {
  if (d > n) return {0, n};
  if (d.high == 0) {  // 2^100 / 3: the high half first, then the low
    const std::uint64_t upper = n.high / d.low;
    std::uint64_t rest = 0;
    const std::uint64_t lower = DivideWide(n.high % d.low, n.low, d.low, rest);
    return {{upper, lower}, rest};
  }
  // A divisor of 65 bits or more: a quotient below 2^64, bit by bit.
  const int shift = std::countl_zero(d.high) - std::countl_zero(n.high);
  d = {(d.high << shift) | (shift == 0 ? 0 : d.low >> (64 - shift)),
       d.low << shift};
  std::uint64_t quotient = 0;
  for (int i = 0; i <= shift; ++i) {
    quotient <<= 1;
    if (n >= d) {
      n = {n.high - d.high - (n.low < d.low ? 1 : 0), n.low - d.low};
      quotient |= 1;
    }
    d = {d.high >> 1, (d.low >> 1) | (d.high << 63)};
  }
  return {quotient, n};
}

}  // namespace uint128_internal

constexpr PortableUInt128 operator+(PortableUInt128 a, PortableUInt128 b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

constexpr PortableUInt128 operator-(PortableUInt128 a, PortableUInt128 b) {
  return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

constexpr PortableUInt128 operator*(PortableUInt128 a, PortableUInt128 b) {
  PortableUInt128 product = uint128_internal::MultiplyWide(a.low, b.low);
  product.high += a.low * b.high + a.high * b.low;
  return product;
}

constexpr PortableUInt128 operator/(PortableUInt128 a, PortableUInt128 b) {
  return uint128_internal::DivideAndRemainder(a, b).quotient;
}

constexpr PortableUInt128 operator%(PortableUInt128 a, PortableUInt128 b) {
  return uint128_internal::DivideAndRemainder(a, b).remainder;
}

constexpr PortableUInt128 operator<<(PortableUInt128 a, int shift) {
  if (shift == 0) return a;
  if (shift >= 64) return {a.low << (shift - 64), 0};
  return {(a.high << shift) | (a.low >> (64 - shift)), a.low << shift};
}

constexpr PortableUInt128 operator>>(PortableUInt128 a, int shift) {
  if (shift == 0) return a;
  if (shift >= 64) return {0, a.high >> (shift - 64)};
  return {a.high >> shift, (a.low >> shift) | (a.high << (64 - shift))};
}

constexpr PortableUInt128 operator&(PortableUInt128 a, PortableUInt128 b) {
  return {a.high & b.high, a.low & b.low};
}

constexpr PortableUInt128 operator|(PortableUInt128 a, PortableUInt128 b) {
  return {a.high | b.high, a.low | b.low};
}

// TALMERO_PORTABLE_UINT128 asks for the portable form on a 64-bit build, to
// run the number model's tests through it there.
#if defined(__SIZEOF_INT128__) && !defined(TALMERO_PORTABLE_UINT128)
using UInt128 = unsigned __int128;
#else
using UInt128 = PortableUInt128;
#endif

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_UINT128_H_
