#ifndef TALMERO_SERVICES_TEXT_TEXT_H_
#define TALMERO_SERVICES_TEXT_TEXT_H_

// Text operations and the numeric value of a text. A text is a sequence of
// 8-bit characters, 0 to 32,767 long; positions count from 1. Each operation
// writes its result parameter once, at the end, and only on success.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/error_code.h"

namespace talmero {

/// The longest text: 32,767 characters. A count of kMaxTextLength means "up
/// to the end of the text".
inline constexpr int kMaxTextLength = 32767;

/// Letters a to z become A to Z; every other byte stays. Raises
/// kOutOfTextSpace.
[[nodiscard]] ErrorCode UpperCase(std::string_view text, std::string& result);

/// Upper-cases a to z in place: the same bytes UpperCase gives, without a copy.
void UpperCaseInPlace(std::string& text);

/// Drops the blanks (20h only) at the start. Raises kOutOfTextSpace.
[[nodiscard]] ErrorCode TrimLeft(std::string_view text, std::string& result);

/// The first `count` characters (all of them when `count` is at or above the
/// length). Raises kIllegalFunctionCall for a negative count.
[[nodiscard]] ErrorCode LeftPart(std::string_view text, int count,
                                 std::string& result);

/// The last `count` characters. Raises kIllegalFunctionCall for a negative
/// count.
[[nodiscard]] ErrorCode RightPart(std::string_view text, int count,
                                  std::string& result);

/// At most `count` characters from position `start`; empty when `start` lies
/// beyond the end. Raises kIllegalFunctionCall for a negative count and then
/// for a start below 1.
[[nodiscard]] ErrorCode Substring(std::string_view text, int start, int count,
                                  std::string& result);

/// The position of the first occurrence of `pattern` in `text`, 0 when there
/// is none; an empty text gives 0 and an empty pattern in a non-empty text 1.
/// Letters compare with case.
int FindText(std::string_view text, std::string_view pattern);

/// `first` followed by `second`. Raises kIllegalFunctionCall when the result
/// would be longer than 32,767 characters.
[[nodiscard]] ErrorCode JoinText(std::string_view first,
                                 std::string_view second, std::string& result);

/// Same length and the same bytes.
bool TextEqual(std::string_view first, std::string_view second);

/// The value of the number written at the start of `text`, correctly rounded
/// to double; 0 when the text does not begin with a number, never -0.
/// Decimal form (blanks, tabs, CR and LF skipped, at most 18 significant
/// digits, E or D exponent) or radix form (&H, &O, &). Raises kOverflow beyond
/// the double range and kTypeMismatch for a "%" or "&" type mark that does not
/// suit the number; `value` is unchanged then.
[[nodiscard]] ErrorCode NumericValue(std::string_view text, double& value);

/// `x` rounded to the nearest whole number, halves to even, as a 16-bit
/// integer. Raises kOverflow outside -32768 to 32767; `index` is unchanged.
[[nodiscard]] ErrorCode RoundToIndex(long double x, int& index);

/// The greatest whole number not above `x`.
long double IntegerPart(long double x);

}  // namespace talmero

#endif  // TALMERO_SERVICES_TEXT_TEXT_H_
