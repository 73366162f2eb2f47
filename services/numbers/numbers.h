#ifndef TALMERO_SERVICES_NUMBERS_NUMBERS_H_
#define TALMERO_SERVICES_NUMBERS_NUMBERS_H_

// The text of a number: the plain NumberText and the digit pictures of the
// report. Digits come first (ToDecimalDigits, RoundDigits), layout second.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/error_code.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// The decimal form of a single: the magnitude is `digits` read as an integer
/// times ten to the power `exponent`. p = count + exponent is the number of
/// digits before the decimal point (0 or less below 1).
struct DecimalDigits {
  char sign = ' ';                // ' ' for zero and positive values, '-'
  std::array<char, 16> digits{};  // '0'..'9'; neither end is '0' but zero;
                                  // '\0' past `count`
  int count = 0;                  // n, 1 to 16
  int exponent = 0;
  std::string_view View() const { return {digits.data(), std::size_t(count)}; }
};

/// A digit picture as PictureFormat reads it: "#", then "#" or ",", then
/// optionally "." and "#"s.
struct DigitField {
  int intPositions = 0;
  bool hasPoint = false;
  int fracPositions = 0;
  bool grouping = false;
};

/// A formatted number: short enough to live on the stack, never on the heap.
/// The longest text is an exponent overflow form of a 24-character field,
/// 30 bytes.
struct NumberBuffer {
  std::array<char, 64> bytes{};
  std::uint8_t length = 0;
  std::string_view View() const { return {bytes.data(), length}; }
};

/// The exact decimal digits of `value`, at most 16 significant, the last
/// rounded half up (a remainder of one half or more rounds up), trailing
/// zeros removed. A zero of either sign gives " ", "0", exponent 0.
/// `value` must be finite. Uses integer arithmetic only.
DecimalDigits ToDecimalDigits(Single value);

/// `d` rounded half up to `k` (0 or more) significant digits: with the first
/// dropped digit 5 or more the carry runs left through the 9s, each dropped
/// 9 adding one to `exponent`; all 9s, or k = 0, give the single digit 1.
/// With it 4 or less and k = 0 the digits become the single digit 0; the
/// sign is kept and `exponent` is d's grown by n, so test the digits, not p,
/// for zero. Trailing zeros are removed. A `d` of k digits or fewer comes
/// back unchanged.
DecimalDigits RoundDigits(const DecimalDigits& d, int k);

/// The plain text of `value`: its sign character, then at most seven
/// significant digits in fixed or exponent form (" 7", "-.25", " 1E+07").
NumberBuffer NumberText(Single value);

/// Reads `picture` into `field`. Raises kIllegalFunctionCall for a picture
/// without "#", one that is not a single digit field, or one whose field is
/// longer than 24 characters; `field` is unchanged then.
[[nodiscard]] ErrorCode ParseDigitField(std::string_view picture,
                                        DigitField& field);

/// The text of `value` in `picture`: exactly the field, or the percent-sign
/// or exponent overflow form when it does not fit. Raises what
/// ParseDigitField raises; `text` is unchanged then.
[[nodiscard]] ErrorCode PictureFormat(std::string_view picture, Single value,
                                      NumberBuffer& text);

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_NUMBERS_H_
