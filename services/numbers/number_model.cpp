#include "services/numbers/number_model.h"

#include <cmath>

namespace talmero {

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
