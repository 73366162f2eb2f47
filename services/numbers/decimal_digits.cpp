#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/numbers/numbers.h"
#include "services/numbers/uint128.h"

namespace talmero {
namespace {

// A finite single is significand * 2^binaryExponent with a significand below
// 2^24 and binaryExponent from -149 to 104. For a negative binaryExponent
// the same magnitude is (significand * 5^-binaryExponent) * 10^binaryExponent,
// so every magnitude is an integer times a power of ten. The integer has at
// most 24 + 149 * log2(5) < 370 bits (and 2^128 above 1): twelve 32-bit limbs.
constexpr int kLimbCount = 12;

// (2^24 - 1) * 5^149 has 112 decimal digits; the digits are peeled off in
// chunks of nine, so the text holds 13 chunks.
constexpr std::uint32_t kChunk = 1000000000;
constexpr int kChunkDigits = 9;
constexpr int kMaxDigitCount = 13 * kChunkDigits;

constexpr int kSignificantDigits = 16;

// 5^13 is the largest power of five below 2^32.
constexpr std::array<std::uint32_t, 14> kPowersOfFive = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};

/// An unsigned integer, least significant limb first. Invariant: `size`
/// limbs are in use and the top one is not 0 (zero has size 0).
struct WideInteger {
  std::array<std::uint32_t, kLimbCount> limbs{};
  int size = 0;
};

void MultiplyBy(WideInteger& x, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < x.size; ++i) {
    carry += std::uint64_t{x.limbs[i]} * factor;
    x.limbs[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  if (carry != 0) {
    assert(x.size < kLimbCount && "the exact value of a single fits");
    x.limbs[x.size++] = static_cast<std::uint32_t>(carry);
  }
}

void MultiplyByPowerOfFive(WideInteger& x, int power) {
  for (; power >= 13; power -= 13) MultiplyBy(x, kPowersOfFive[13]);
  if (power > 0) MultiplyBy(x, kPowersOfFive[power]);
}

// Only called on a 24-bit x, so the bits move into fresh limbs.
void ShiftLeft(WideInteger& x, int bits) {
  const int limbShift = bits / 32, bitShift = bits % 32;
  assert(x.size + limbShift + 1 <= kLimbCount && "2^128 fits");
  for (int i = x.size - 1; i >= 0; --i) {
    const std::uint64_t wide = std::uint64_t{x.limbs[i]} << bitShift;
    x.limbs[i + limbShift + 1] |= static_cast<std::uint32_t>(wide >> 32);
    x.limbs[i + limbShift] = static_cast<std::uint32_t>(wide);
  }
  std::fill(x.limbs.begin(), x.limbs.begin() + limbShift, 0u);
  x.size += limbShift + 1;
  if (x.limbs[x.size - 1] == 0) --x.size;
}

// Divides x by `divisor` in place and returns the remainder.
std::uint32_t DivideBy(WideInteger& x, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = x.size - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | x.limbs[i];
    x.limbs[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (x.size > 0 && x.limbs[x.size - 1] == 0) --x.size;
  return static_cast<std::uint32_t>(remainder);
}

/// The decimal digits of a non-zero x, most significant first, in the tail of
/// `text`; returns the index of the first (non-zero) digit.
int WriteDecimal(WideInteger x, std::array<char, kMaxDigitCount>& text) {
  int first = kMaxDigitCount;
  while (x.size > 0) {
    std::uint32_t chunk = DivideBy(x, kChunk);
    for (int i = 0; i < kChunkDigits; ++i) {
      text[--first] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  while (text[first] == '0') ++first;
  return first;
}

// The scaled path below: 5^0 to 5^27, 5^27 being the largest power of five
// below 2^63, so that a significand times one of them fits in 128 bits.
using Wide = UInt128;
constexpr int kMaxScalePower = 27;
constexpr std::array<std::uint64_t, kMaxScalePower + 1> kScalePowersOfFive =
    [] {
      std::array<std::uint64_t, kMaxScalePower + 1> powers{};
      powers[0] = 1;
      for (int i = 1; i <= kMaxScalePower; ++i) powers[i] = powers[i - 1] * 5;
      return powers;
    }();
constexpr std::array<std::uint64_t, 5> kSmallPowersOfTen = {1, 10, 100, 1000,
                                                            10000};
constexpr std::uint64_t kTenTo15 = 1000000000000000;
constexpr std::uint64_t kTenTo16 = 10 * kTenTo15;
// 10^0 to 10^16.
constexpr std::array<std::uint64_t, 17> kPowersOfTen = [] {
  std::array<std::uint64_t, 17> powers{};
  powers[0] = 1;
  for (int i = 1; i <= 16; ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// Two digits for each number below 100: "00", "01", ... "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

/// floor(power * log10(2)), exact for |power| up to 1650.
constexpr int FloorLog10OfPowerOfTwo(int power) {
  return (power * 78913) >> 18;
}

/// a * 10^(16 - e) cut to an integer, and whether the part cut off is one
/// half or more.
struct ScaledValue {
  std::uint64_t whole = 0;
  bool halfOrMore = false;
};

/// Scales a = significand * 2^binaryExponent, below 2^64, by 10^(16 - e)
/// for 16 - e from -4 to kMaxScalePower. Exact: with s = 16 - e, a * 10^s is
/// significand * 5^s shifted by binaryExponent + s places, so the bits
/// shifted out are the fraction and the highest of them says whether it is
/// one half or more. At 10^16 and above (s below 0) a is an integer and
/// 10^-s divides it. The result is below 10^17 for e at most one too small.
ScaledValue Scale(std::uint32_t significand, int binaryExponent, int e) {
  const int s = 16 - e;
  if (s < 0) {  // 12345678901234567000 / 10^4 -> 1234567890123456, 0.7000
    const std::uint64_t a = std::uint64_t{significand} << binaryExponent;
    const std::uint64_t divisor = kSmallPowersOfTen[-s];
    return {a / divisor, a % divisor >= divisor / 2};
  }
  const Wide x = Wide{significand} * kScalePowersOfFive[s];
  const int shift = binaryExponent + s;
  if (shift >= 0) return {static_cast<std::uint64_t>(x << shift), false};
  return {static_cast<std::uint64_t>(x >> -shift),
          ((x >> (-shift - 1)) & 1) != 0};
}

/// Writes the eight digits of `value` (below 10^8) to `out`.
inline void WriteEightDigits(std::uint32_t value, char* out) {
  const std::size_t high = value / 10000, low = value % 10000;
  std::memcpy(out, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(out + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(out + 6, &kDigitPairs[2 * (low % 100)], 2);
}

/// The digits of q (10^15 <= q < 10^16) without their trailing zeros, for
/// the magnitude q * 10^(e - 16).
void SetDigits(std::uint64_t q, int e, DecimalDigits& d) {
  const auto high = static_cast<std::uint32_t>(q / 100000000);
  const auto low = static_cast<std::uint32_t>(q % 100000000);
  WriteEightDigits(high, d.digits.data());
  int count = 8;
  if (low != 0) {
    WriteEightDigits(low, d.digits.data() + 8);
    count = 16;
  }
  while (d.digits[count - 1] == '0') d.digits[--count] = '\0';
  d.count = count;
  d.exponent = e - count;
}

/// The digits of a whole number n from 1 up to 10^16 - 1, which are all
/// significant: its trailing zeros are dropped into the exponent and the
/// rest written two at a time from the right. 930815 -> "930815", 0;
/// 1200 -> "12", 2. In 32 bits for the amounts below 2^32, whose divisions
/// by 10 and 100 are cheaper.
template <typename Unsigned>
void SetWholeDigitsOf(Unsigned n, DecimalDigits& d) {
  int zeros = 0;
  for (; n % 10 == 0; n /= 10) ++zeros;
  // 10^(count-1) <= n < 10^count, from n's binade: floor(log10(2^bit)) + 1
  // digits, or one more.
  const int bit = static_cast<int>(std::bit_width(n)) - 1;
  int count = FloorLog10OfPowerOfTwo(bit) + 1;
  if (count < kSignificantDigits && n >= kPowersOfTen[count]) ++count;
  char* out = d.digits.data() + count;
  for (; n >= 100; n /= 100) {
    out -= 2;
    std::memcpy(out, &kDigitPairs[2 * (n % 100)], 2);
  }
  if (n >= 10) {
    std::memcpy(out - 2, &kDigitPairs[2 * n], 2);
  } else {
    out[-1] = static_cast<char>('0' + n);
  }
  d.count = count;
  d.exponent = zeros;
}

void SetWholeDigits(std::uint64_t n, DecimalDigits& d) {
  if (n <= UINT32_MAX) {
    SetWholeDigitsOf(static_cast<std::uint32_t>(n), d);
    return;
  }
  SetWholeDigitsOf(n, d);
}

/// The digits of a normal single with `significand` (2^23 to 2^24 - 1) times
/// 2^binaryExponent, from about 10^-12 up to 2^64, without wide integers:
/// the shares in per cent of the report and other fractions, and the whole
/// numbers from 2^53 up. Returns false, leaving `d` alone, for a value
/// outside that range.
bool ScaledDigits(std::uint32_t significand, int binaryExponent,
                  DecimalDigits& d) {
  // The value lies in [2^lowBit, 2^(lowBit + 1)).
  const int lowBit = 23 + binaryExponent;
  if (lowBit >= 64) return false;
  // 10^(e-1) <= value < 10^e: e is this or one more, since the binade is
  // less than a decade wide.
  int e = FloorLog10OfPowerOfTwo(lowBit) + 1;
  if (16 - e > kMaxScalePower) return false;
  ScaledValue scaled = Scale(significand, binaryExponent, e);
  if (scaled.whole >= kTenTo16) {
    ++e;
    scaled = Scale(significand, binaryExponent, e);
  }
  std::uint64_t q = scaled.whole + (scaled.halfOrMore ? 1 : 0);
  if (q == kTenTo16) {  // 9999999999999999.5 -> 1000000000000000, e + 1
    q = kTenTo15;
    ++e;
  }
  SetDigits(q, e, d);
  return true;
}

}  // namespace

DecimalDigits ToDecimalDigits(Single value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const int biasedExponent = static_cast<int>(bits >> 23) & 0xFF;
  assert(biasedExponent != 0xFF && "a finite value");

  DecimalDigits d;
  if (biasedExponent == 0 && fraction == 0) {  // 0 and -0: " 0"
    d.digits[0] = '0';
    d.count = 1;
    return d;
  }
  d.sign = (bits >> 31) != 0 ? '-' : ' ';
  if (biasedExponent != 0) {
    const std::uint32_t significand = fraction | 0x800000;
    const int binaryExponent = biasedExponent - 150;
    // A whole number below 2^53 (so below 10^16), the common value of the
    // report: its own digits, with ordinary integer division. 7 is 0xE00000
    // * 2^-21: the bits shifted out are zero.
    if (binaryExponent >= 0 && binaryExponent < 30) {
      SetWholeDigits(std::uint64_t{significand} << binaryExponent, d);
      return d;
    }
    if (binaryExponent < 0 && binaryExponent > -24 &&
        (significand & ((1u << -binaryExponent) - 1)) == 0) {
      SetWholeDigits(significand >> -binaryExponent, d);
      return d;
    }
    if (ScaledDigits(significand, binaryExponent, d)) return d;
  }

  // The exact magnitude as wide * 10^scale. An odd significand keeps the
  // integer small: 1234 is 617 * 2^1, not 10108928 * 5^13 * 10^-13.
  std::uint32_t significand =
      biasedExponent == 0 ? fraction : fraction | 0x800000;
  const int zeroBits = std::countr_zero(significand);
  significand >>= zeroBits;
  const int binaryExponent =
      (biasedExponent == 0 ? 1 : biasedExponent) - 150 + zeroBits;
  WideInteger wide;
  wide.limbs[0] = significand;
  wide.size = 1;
  int scale = 0;
  if (binaryExponent >= 0) {
    ShiftLeft(wide, binaryExponent);
  } else {
    MultiplyByPowerOfFive(wide, -binaryExponent);
    scale = binaryExponent;
  }

  std::array<char, kMaxDigitCount> text;
  const int first = WriteDecimal(wide, text);
  const int length = kMaxDigitCount - first;
  int e = length + scale;  // 10^(e-1) <= magnitude < 10^e

  // q: the first 16 digits, padded with zeros, rounded half up. The 17th
  // digit alone decides: the rest is one half or more exactly when it is 5
  // or more, whatever follows.
  std::array<char, kSignificantDigits> q;
  for (int i = 0; i < kSignificantDigits; ++i) {
    q[i] = i < length ? text[first + i] : '0';
  }
  if (length > kSignificantDigits && text[first + kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    for (; i >= 0 && q[i] == '9'; --i) q[i] = '0';
    if (i >= 0) {
      ++q[i];
    } else {
      // 9999999999999999.5 -> 1000000000000000 and e + 1. No finite single
      // lies this close below a power of ten; the rule is kept whole.
      q[0] = '1';
      ++e;
    }
  }

  int count = kSignificantDigits;
  while (q[count - 1] == '0') --count;
  std::copy(q.begin(), q.begin() + count, d.digits.begin());
  d.count = count;
  d.exponent = e - count;
  return d;
}

DecimalDigits RoundDigits(const DecimalDigits& d, int k) {
  assert(k >= 0 && "a digit count");
  if (d.count <= k) return d;

  DecimalDigits r = d;
  r.exponent = d.exponent + (d.count - k);
  std::fill(r.digits.begin() + k, r.digits.end(), '\0');
  if (d.digits[k] >= '5') {
    // Carry from the right: each 9 that overflows is dropped too.
    // 1299|7 -> 13 with the exponent grown by 3; 999|5 -> 1.
    int i = k - 1;
    for (; i >= 0 && r.digits[i] == '9'; --i) {
      r.digits[i] = '\0';
      ++r.exponent;
    }
    if (i < 0) {
      r.digits[0] = '1';
      r.count = 1;
      return r;
    }
    ++r.digits[i];
    r.count = i + 1;
    return r;
  }
  if (k == 0) {  // 0.4 at no digits -> 0
    r.digits[0] = '0';
    r.count = 1;
    return r;
  }
  r.count = k;
  for (; r.digits[r.count - 1] == '0'; --r.count) {
    r.digits[r.count - 1] = '\0';
    ++r.exponent;
  }
  return r;
}

}  // namespace talmero
