// Extended against the x87 unit's 64-bit significand: two operands from the
// input (a 64-bit significand, an exponent within 2^-300 to 2^300 and a sign
// each), every operation, the comparisons and the store of each result to
// single. Any difference aborts.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services/numbers/number_model.h"

namespace talmero {
namespace {

// Builds two operands from the fuzz bytes, works out each result once with Extended and once in
// long double, and aborts when the two sides differ. Reader hands out the bytes in order and fills
// up with zeros once they run out, so an input of any length is usable. Both sides start from the
// same operands, since ToX87 converts the Extended values.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;

  template <typename T>
  T Take() {
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
};

Extended Operand(Reader& in) {
  Extended x;
  x.significand = in.Take<std::uint64_t>();
  const auto head = in.Take<std::uint16_t>();
  x.negative = (head & 1) != 0;
  // The shifted head modulo 601 gives 0 to 600, so the exponent lands in -300 to 300; a zero
  // significand always takes exponent 0.
  x.exponent =
      x.significand == 0 ? 0 : static_cast<std::int32_t>(head >> 1) % 601 - 300;
  return x;
}

long double ToX87(Extended x) {
  x = Widened(x);
  const long double magnitude =
      std::ldexp(static_cast<long double>(x.significand), x.exponent);
  return x.negative ? -magnitude : magnitude;
}

void Check(bool same) {
  if (!same) std::abort();
}

void CheckSame(Extended own, long double x87) {
  own = Widened(own);
  if (!std::isfinite(x87)) {
    Check(own.exponent == Extended::kNotFinite);
    return;
  }
  Check(own.exponent != Extended::kNotFinite);
  const long double mine = ToX87(own);
  // == treats -0 and +0 as equal, so the signs are compared separately.
  Check(mine == x87 && std::signbit(mine) == std::signbit(x87));
}

void CheckStore(Extended own, long double x87) {
  Single stored = 3;
  const ErrorCode error = Store(own, stored);
  // The bound lies halfway between the largest single and 2^128. A tie there rounds to even, which
  // is 2^128, so the bound itself already counts as overflow.
  const bool overflows = !(x87 > -0x1.ffffffp127L && x87 < 0x1.ffffffp127L);
  Check((error != ErrorCode::kNone) == overflows);
  if (!overflows) {
    Check(std::bit_cast<std::uint32_t>(stored) ==
          std::bit_cast<std::uint32_t>(static_cast<Single>(x87)));
  }
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  Reader in{data, size};
  const Extended a = Operand(in), b = Operand(in);
  const long double xa = ToX87(a), xb = ToX87(b);
  const Extended results[] = {a + b, a - b, a * b, a / b};
  const long double expected[] = {xa + xb, xa - xb, xa * xb, xa / xb};
  for (int k = 0; k < 4; ++k) {
    CheckSame(results[k], expected[k]);
    if (std::isfinite(expected[k])) CheckStore(results[k], expected[k]);
  }
  Check((a < b) == (xa < xb) && (a == b) == (xa == xb) && (a > b) == (xa > xb));
  return 0;
}
