#include "exports/figures.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace talmero {
namespace {

// A whole number as its sign and magnitude, which holds every int64 and
// uint64 of a document without a wider type (32-bit targets have none).
struct Signed {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

Signed SignedOf(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return {false, value.get<std::uint64_t>()};
  const std::int64_t number = value.get<std::int64_t>();
  // -2^63 has a magnitude of 2^63, which no int64 holds.
  if (number < 0) return {true, 0 - static_cast<std::uint64_t>(number)};
  return {false, static_cast<std::uint64_t>(number)};
}

}  // namespace

bool ExactDifference(const nlohmann::json& now, const nlohmann::json& then,
                     nlohmann::json& difference) {
  if (!now.is_number_integer() || !then.is_number_integer()) return false;
  const Signed a = SignedOf(now);
  Signed b = SignedOf(then);
  b.negative = !b.negative && b.magnitude != 0;  // a - b is a + (-b)
  Signed sum;
  if (a.negative == b.negative) {
    sum = {a.negative, a.magnitude + b.magnitude};
    if (sum.magnitude < a.magnitude) return false;  // 2^64 or more
  } else if (a.magnitude >= b.magnitude) {
    sum = {a.negative, a.magnitude - b.magnitude};
  } else {
    sum = {b.negative, b.magnitude - a.magnitude};
  }
  constexpr auto kLargest =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!sum.negative || sum.magnitude == 0) {
    if (sum.magnitude <= kLargest) {
      difference = static_cast<std::int64_t>(sum.magnitude);
    } else {
      difference = sum.magnitude;
    }
    return true;
  }
  if (sum.magnitude > kLargest + 1) return false;
  // -2^63 as -(2^63 - 1) - 1, which stays within the type.
  difference = -static_cast<std::int64_t>(sum.magnitude - 1) - 1;
  return true;
}

}  // namespace talmero
