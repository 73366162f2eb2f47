#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "services/numbers/number_model.h"
#include "services/numbers/numbers.h"
#include "services/numbers/numbers_test_util.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// 100 / 3 as a statement of the run computes it: 64 bits, then stored.
Single HundredThirds() {
  Extended quotient = 0;
  Single stored = 0;
  EXPECT_EQ(ErrorCode::kNone, Divide(100, 3, quotient));
  EXPECT_EQ(ErrorCode::kNone, Store(quotient, stored));
  return stored;
}

struct NumberTextCase {
  Single value;
  std::string_view heldAs;  // empty when the single holds the value itself
  std::string_view text;    // "·" is a blank
};

const NumberTextCase kNumberTextCases[] = {
    {0, ""sv, "·0"sv},
    {7, ""sv, "·7"sv},
    {930315, ""sv, "·930315"sv},  // a DateKey
    {-5, ""sv, "-5"sv},
    {0.5f, ""sv, "·.5"sv},  // no 0 before the point
    {-0.25f, ""sv, "-.25"sv},
    {12.345f, "12.3450002670288…"sv, "·12.345"sv},
    // Seven digits of 2.6749999523...: the eighth is a 9.
    {2.675f, "2.6749999523162…"sv, "·2.675"sv},
    {HundredThirds(), "33.3333320617675…"sv, "·33.33333"sv},
    {1234567, ""sv, "·1234567"sv},
    {9999999, ""sv, "·9999999"sv},
    // Eight integer digits: exponent form.
    {12345678, ""sv, "·1.234568E+07"sv},
    {16777217.0f, "16777216"sv, "·1.677722E+07"sv},
    {123456789.0f, "123456792"sv, "·1.234568E+08"sv},
    {10000000, ""sv, "·1E+07"sv},
    {99999995.0f, "99999992"sv, "·9.999999E+07"sv},
    // The last digit in the seventh decimal place: still fixed.
    {0.0000001f, "0.000000100000001168…"sv, "·.0000001"sv},
    // ... in the eighth: exponent form.
    {0.00000012f, "0.000000119999995717…"sv, "·1.2E-07"sv},
    {0.1234567f, "0.123456701636314…"sv, "·.1234567"sv},
    {0.01234567f, "0.0123456697911024…"sv, "·1.234567E-02"sv},
    {0.00000001f, "0.00000000999999993922…"sv, "·1E-08"sv},
};

TEST(NumberText, Table) {
  for (const NumberTextCase& c : kNumberTextCases) {
    SCOPED_TRACE(c.text);
    ExpectHeldAs(c.value, c.heldAs);
    EXPECT_EQ(Blanks(c.text), NumberText(c.value).View());
  }
}

TEST(NumberText, SignsAndTheEdgesOfTheFixedForm) {
  struct Case {
    Single value;
    std::string_view text;
  } const cases[] = {
      {-0.0f, " 0"sv},             // a zero of either sign prints as " 0"
      {0.1f, " .1"sv},             // 0.100000001490116... at seven digits
      {1234567.5f, " 1234568"sv},  // half up at the seventh digit
      {-12345678, "-1.234568E+07"sv},
      {-0.00000001f, "-1E-08"sv},
      // The last digit in the eighth decimal place: exponent form.
      {0.09999999f, " 9.999999E-02"sv},
      {0.00000005f, " 5E-08"sv},
      // Both sides of 10^-7, the last value of the fixed form below 1.
      {FromBits(0x33D6BF94), " 9.999999E-08"sv},  // 9.99999940631...E-08
      {FromBits(0x33D6BF95), " .0000001"sv},      // 1.00000001168...E-07
      // Both sides of 10^7, where the fixed form ends above 1.
      {9999999, " 9999999"sv},
      {10000001, " 1E+07"sv},              // eight digits, rounded to seven
      {1e-45f, " 1.401298E-45"sv},         // the smallest subnormal
      {3.4028235e38f, " 3.402823E+38"sv},  // the largest single
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.value));
    EXPECT_EQ(c.text, NumberText(c.value).View());
  }
}

}  // namespace
}  // namespace talmero
