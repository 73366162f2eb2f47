#include "services/numbers/number_model.h"

#include <cmath>

namespace talmero {
namespace {

// Half way between the largest finite single and 2^128: from here on a value
// rounds to infinity (the tie goes to the even neighbour, which is 2^128).
constexpr Extended kSingleOverflowStart = 0x1.ffffffp127L;

}  // namespace

ErrorCode Store(Extended value, Single& target) {
  if (std::isnan(value) || std::fabs(value) >= kSingleOverflowStart) {
    return ErrorCode::kOverflow;
  }
  target = static_cast<Single>(value);
  return ErrorCode::kNone;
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
  return std::signbit(value) ? -std::numeric_limits<Single>::max()
                             : std::numeric_limits<Single>::max();
}

}  // namespace talmero
