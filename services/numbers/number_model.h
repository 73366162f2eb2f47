#ifndef TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_

// The number model of the run. Every stored number is an IEEE single. One
// arithmetic statement is evaluated in Extended (a 64-bit significand,
// rounding to nearest, one rounding per operation) from its operands in the
// order the statement gives, and its result is rounded to single once, by
// Store. So `Extended(a) + b + c` stored with Store is ((a + b) + c) rounded
// to 64 bits at each step and to 24 bits at the end.

#include <limits>

#include "services/error_code.h"

namespace talmero {

using Single = float;
using Extended = long double;

static_assert(std::numeric_limits<Single>::digits == 24 &&
                  std::numeric_limits<Single>::is_iec559,
              "a stored number is an IEEE single");
static_assert(std::numeric_limits<Extended>::digits == 64,
              "a statement is evaluated with a 64-bit significand");

/// Half way between the largest finite single and 2^128: from here on a value
/// rounds to infinity (the tie goes to the even neighbour, which is 2^128).
inline constexpr Extended kSingleOverflowStart = 0x1.ffffffp127L;

/// Rounds the result of a statement to single precision and stores it in
/// `target`. Raises kOverflow when the rounded value lies beyond the single
/// range (or is not a number); `target` keeps its value then. Inline: the
/// scan stores several values per transfer.
[[nodiscard]] inline ErrorCode Store(Extended value, Single& target) {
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

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBER_MODEL_H_
