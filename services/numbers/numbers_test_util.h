#ifndef TALMERO_SERVICES_NUMBERS_NUMBERS_TEST_UTIL_H_
#define TALMERO_SERVICES_NUMBERS_NUMBERS_TEST_UTIL_H_

// Helpers for the tables of number texts: a "·" in an expected text stands
// for one blank, and a "held as" column names the digits a single holds.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/numbers/numbers.h"

namespace talmero {

inline Single FromBits(std::uint32_t bits) {
  return std::bit_cast<Single>(bits);
}

/// `shown` with every "·" turned into a blank: "··12" -> "  12".
inline std::string Blanks(std::string_view shown) {
  constexpr std::string_view kDot = "\u00B7";
  std::string text;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown.substr(i, kDot.size()) == kDot) {
      text.push_back(' ');
      i += kDot.size() - 1;
      continue;
    }
    text.push_back(shown[i]);
  }
  return text;
}

/// Checks that `value` holds the number `heldAs` ("16777216"), or begins
/// with its digits when it ends in "…" ("2.6749999523…"). An empty
/// `heldAs` checks nothing.
inline void ExpectHeldAs(Single value, std::string_view heldAs) {
  if (heldAs.empty()) return;
  constexpr std::string_view kEllipsis = "\u2026";
  const bool prefix = heldAs.ends_with(kEllipsis);
  if (prefix) heldAs.remove_suffix(kEllipsis.size());
  std::string digits;
  for (char c : heldAs) {
    if (c == '-' || c == '.' || (c == '0' && digits.empty())) continue;
    digits.push_back(c);
  }
  if (!prefix) digits.erase(digits.find_last_not_of('0') + 1);
  const DecimalDigits d = ToDecimalDigits(value);
  const std::string_view held = d.View();
  if (prefix) {
    EXPECT_TRUE(held.starts_with(digits)) << held << " held, " << heldAs;
  } else {
    EXPECT_EQ(digits, held) << heldAs;
  }
}

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBERS_TEST_UTIL_H_
