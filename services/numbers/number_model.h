#ifndef TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_

// The number model of the run. Every stored number is an IEEE single. One
// arithmetic statement is evaluated in Extended (a 64-bit significand,
// rounding to nearest, one rounding per operation) from its operands in the
// order the statement gives, and its result is rounded to single once, by
// Store. So `Extended(a) + b + c` stored with Store is ((a + b) + c) rounded
// to 64 bits at each step and to 24 bits at the end.
//
// Extended is computed with integers, the same on every processor: no
// floating-point unit takes part, so a processor without a 64-bit
// significand gives the same reports.

#include <bit>
#include <cfloat>
#include <compare>
#include <cstdint>
#include <limits>

#include "services/error_code.h"

namespace talmero {

using Single = float;

static_assert(std::numeric_limits<Single>::digits == 24 &&
                  std::numeric_limits<Single>::is_iec559,
              "a stored number is an IEEE single");
static_assert(FLT_EVAL_METHOD == 0 && std::numeric_limits<double>::is_iec559,
              "the double form's sums are exact only when a double is "
              "computed as a double");

/// A number with a 64-bit significand: `significand` times 2^`exponent`,
/// negative when `negative` is set. Every result of an operation is the exact
/// result rounded once to 64 significant bits, to nearest, a tie to the even
/// neighbour.
///
/// One value has many forms (the significand need not have its top bit set);
/// a whole number below 2^64 that an operation produces has exponent 0. A
/// value made from a finite single, double or int is held in the double form
/// (exponent kDoubleForm, `significand` the bits of the double, `negative`
/// unused), and a sum of two such whose exact value is a double stays in it:
/// so the scan's sums of whole amounts cost a few instructions. Widened gives
/// any value in the significand-and-exponent form. Zero has significand 0
/// and exponent 0 and keeps its sign: -0 + -0 is -0, and a sum whose operands
/// cancel exactly is +0, as are x - x and -0 + +0.
///
/// At its edges: a finite value's exponent lies from kMinExponent to
/// kMaxExponent - 64, so its magnitude is 0 or from 2^kMinExponent up to
/// (but excluding) 2^kMaxExponent, far beyond anything a statement produces
/// from singles and doubles. A rounded result whose exponent would be larger
/// is "not finite" (exponent kNotFinite), and so are a quotient by zero and a
/// value made from an infinity or a NaN: such a value stays so through every
/// operation, is unordered against every value (so every comparison but !=
/// is false), and Store refuses it. A rounded result whose exponent would be
/// smaller becomes zero of its sign; there are no gradual underflow steps.
struct Extended {
  static constexpr std::int32_t kMaxExponent = 16384;
  static constexpr std::int32_t kMinExponent = -16445;
  static constexpr std::int32_t kNotFinite =
      std::numeric_limits<std::int32_t>::min();
  static constexpr std::int32_t kDoubleForm = kNotFinite + 1;

  std::uint64_t significand = 0;
  std::int32_t exponent = 0;
  bool negative = false;

  constexpr Extended() = default;
  /// Exact.
  constexpr Extended(int value);
  /// Exact.
  constexpr Extended(std::int64_t value);
  /// Exact: a single's 24 bits fit. An infinity or NaN gives "not finite".
  constexpr Extended(float value);
  /// Exact: a double's 53 bits fit. An infinity or NaN gives "not finite".
  constexpr Extended(double value);
};

/// `x` in the significand-and-exponent form (a value in the double form
/// decoded); a value already in it is returned as it is.
constexpr Extended Widened(Extended x);

constexpr Extended operator-(Extended x);
Extended operator+(Extended a, Extended b);
Extended operator-(Extended a, Extended b);
Extended operator*(Extended a, Extended b);
/// The exact quotient rounded once; by zero the result is not finite (Divide
/// tells the failures apart).
Extended operator/(Extended a, Extended b);
/// The exact values compared; zeros of both signs are equal, a value that is
/// not finite is unordered.
std::partial_ordering operator<=>(Extended a, Extended b);
bool operator==(Extended a, Extended b);

/// Half way between the largest finite single and 2^128: from here on a value
/// rounds to infinity (the tie goes to the even neighbour, which is 2^128).
inline constexpr double kSingleOverflowStart = 0x1.ffffffp127;

/// Rounds the result of a statement to single precision and stores it in
/// `target`. Raises kOverflow when the rounded value lies beyond the single
/// range (or is not finite); `target` keeps its value then. Inline: the scan
/// stores several values per transfer.
[[nodiscard]] inline ErrorCode Store(Extended value, Single& target);

/// A double stored as a single, by the same rule: one rounding of its exact
/// value, kOverflow beyond the single range or for a NaN.
[[nodiscard]] inline ErrorCode Store(double value, Single& target) {
  // Written so that a NaN fails the test too.
  if (!(value > -kSingleOverflowStart && value < kSingleOverflowStart)) {
    return ErrorCode::kOverflow;
  }
  target = static_cast<Single>(value);
  return ErrorCode::kNone;
}

/// `dividend` divided by `divisor` with a 64-bit significand. Raises
/// kDivisionByZero for a non-zero number divided by zero and kOverflow for
/// zero divided by zero; `quotient` keeps its value then.
[[nodiscard]] ErrorCode Divide(Extended dividend, Extended divisor,
                               Extended& quotient);

/// The largest finite single of the sign of `value`: what a report figure
/// shows when its value would overflow when stored.
Single ClampToSingle(Extended value);

// The short paths, inline: whole amounts that fit, and the forms the
// conversions give. Everything else goes through the .cpp.

namespace number_model_internal {

Extended Add(Extended a, Extended b);
Extended Multiply(Extended a, Extended b);
std::partial_ordering Compare(Extended a, Extended b);
ErrorCode StoreRounded(Extended value, Single& target);

// m times 2^e exactly: a whole number below 2^64 at exponent 0 (3e9 as a
// single is 11444091 * 2^8), any other value as it stands (0.1).
constexpr Extended FromParts(std::uint64_t m, std::int32_t e, bool negative) {
  Extended x;
  x.negative = negative;
  if (m == 0) return x;
  const bool whole =
      e >= 0 ? e <= std::countl_zero(m) : std::countr_zero(m) >= -e;
  if (whole) {
    x.significand = e >= 0 ? m << e : m >> -e;
  } else {
    x.significand = m;
    x.exponent = e;
  }
  return x;
}

constexpr Extended NotFinite(bool negative) {
  Extended x;
  x.significand = 1;
  x.exponent = Extended::kNotFinite;
  x.negative = negative;
  return x;
}

}  // namespace number_model_internal

constexpr Extended::Extended(int value)
    : Extended(static_cast<double>(value)) {}

constexpr Extended::Extended(std::int64_t value)
    : significand(value < 0 ? 0 - static_cast<std::uint64_t>(value)
                            : static_cast<std::uint64_t>(value)),
      negative(value < 0) {}

constexpr Extended::Extended(float value)
    : Extended(static_cast<double>(value)) {}

constexpr Extended::Extended(double value)
    : significand(std::bit_cast<std::uint64_t>(value)), exponent(kDoubleForm) {
  constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;
  if ((significand & kInfinityBits) == kInfinityBits) {
    *this = number_model_internal::NotFinite(value < 0);
  }
}

constexpr Extended Widened(Extended x) {
  if (x.exponent != Extended::kDoubleForm) return x;
  const std::uint64_t bits = x.significand;
  const bool sign = (bits >> 63) != 0;
  const auto biased = static_cast<std::uint32_t>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  std::int32_t e = -1074;  // a subnormal: m * 2^-1074
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = static_cast<std::int32_t>(biased) - 1075;
  }
  return number_model_internal::FromParts(m, e, sign);
}

constexpr Extended operator-(Extended x) {
  if (x.exponent == Extended::kDoubleForm) {
    x.significand ^= std::uint64_t{1} << 63;
  } else {
    x.negative = !x.negative;
  }
  return x;
}

/// Whether `sum`, the double sum of `x` and `y`, is their exact sum. Of the
/// two differences, the one taken from the addend of the greater magnitude
/// is exact whether or not the sum is, so it gives back the other addend
/// only when the sum is exact; an exact sum gives back both. Two
/// independent subtractions instead of a chain of six. A NaN or an infinity
/// among them fails. The one rule for every shortcut that takes a double
/// sum for the exact one.
constexpr bool DoubleSumIsExact(double x, double y, double sum) {
  return sum - x == y && sum - y == x;
}

inline Extended operator+(Extended a, Extended b) {
  // Two doubles: their double sum, when it is exact, is the sum.
  // 104559 + 300000 is.
  if (a.exponent == Extended::kDoubleForm &&
      b.exponent == Extended::kDoubleForm) {
    const auto x = std::bit_cast<double>(a.significand);
    const auto y = std::bit_cast<double>(b.significand);
    const double sum = x + y;
    if (DoubleSumIsExact(x, y, sum)) {
      a.significand = std::bit_cast<std::uint64_t>(sum);
      return a;
    }
  }
  // The same exponent (whole amounts): the exact sum or difference, when it
  // fits, needs no rounding.
  if (a.exponent == b.exponent && a.exponent != Extended::kDoubleForm) {
    if (a.negative == b.negative) {
      const std::uint64_t sum = a.significand + b.significand;
      if (sum >= a.significand) {
        a.significand = sum;
        return a;
      }
    } else if (a.significand > b.significand) {
      a.significand -= b.significand;
      return a;
    } else if (b.significand > a.significand) {
      b.significand -= a.significand;
      return b;
    }
  }
  return number_model_internal::Add(a, b);
}

inline Extended operator-(Extended a, Extended b) { return a + -b; }

inline Extended operator*(Extended a, Extended b) {
  std::uint64_t product = 0;
  if (a.exponent == 0 && b.exponent == 0 &&
      !__builtin_mul_overflow(a.significand, b.significand, &product)) {
    a.significand = product;
    a.negative = a.negative != b.negative;
    return a;
  }
  return number_model_internal::Multiply(a, b);
}

inline std::partial_ordering operator<=>(Extended a, Extended b) {
  if (a.exponent == Extended::kDoubleForm &&
      b.exponent == Extended::kDoubleForm) {
    return std::bit_cast<double>(a.significand) <=>
           std::bit_cast<double>(b.significand);
  }
  if (a.exponent == b.exponent && a.exponent != Extended::kNotFinite &&
      a.negative == b.negative) {
    return a.negative ? b.significand <=> a.significand
                      : a.significand <=> b.significand;
  }
  return number_model_internal::Compare(a, b);
}

inline bool operator==(Extended a, Extended b) { return (a <=> b) == 0; }

inline ErrorCode Store(Extended value, Single& target) {
  if (value.exponent == Extended::kDoubleForm) {
    return Store(std::bit_cast<double>(value.significand), target);
  }
  // A whole number below 2^64: the conversion rounds it once, to nearest,
  // and it lies far inside the single range.
  if (value.exponent == 0 && value.significand < (std::uint64_t{1} << 63)) {
    const auto magnitude =
        static_cast<Single>(static_cast<std::int64_t>(value.significand));
    target = std::bit_cast<Single>(std::bit_cast<std::uint32_t>(magnitude) |
                                   std::uint32_t{value.negative} << 31);
    return ErrorCode::kNone;
  }
  return number_model_internal::StoreRounded(value, target);
}

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_
