#ifndef TALMERO_SERVICES_TEXT_TEXT_H_
#define TALMERO_SERVICES_TEXT_TEXT_H_

// Text operations and the numeric value of a text. A text is a sequence of
// 8-bit characters, 0 to 32,767 long; positions count from 1. Each operation
// writes its result parameter once, at the end, and only on success.
//
// The text space is the heap: every text is a std::string that owns its
// bytes. A text does not fit (kOutOfTextSpace) only when allocating its bytes
// fails; the operations that build a text turn that failure into the code and
// leave their result untouched.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/error_code.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// The longest text: 32,767 characters. A count of kMaxTextLength means "up
/// to the end of the text".
inline constexpr int kMaxTextLength = 32767;

/// Letters a to z become A to Z; every other byte stays. Raises
/// kOutOfTextSpace; `result` is unchanged then.
[[nodiscard]] ErrorCode UpperCase(std::string_view text, std::string& result);

/// Upper-cases a to z in place: the same bytes UpperCase gives, without a copy.
void UpperCaseInPlace(std::string& text);

/// Drops the blanks (20h only) at the start; a tab stops it. Raises
/// kOutOfTextSpace; `result` is unchanged then.
[[nodiscard]] ErrorCode TrimLeft(std::string_view text, std::string& result);

/// The first `count` characters (all of them when `count` is at or above the
/// length). Raises kIllegalFunctionCall for a negative count and
/// kOutOfTextSpace; `result` is unchanged then.
[[nodiscard]] ErrorCode LeftPart(std::string_view text, int count,
                                 std::string& result);

/// The last `count` characters (all of them when `count` is at or above the
/// length). Raises kIllegalFunctionCall for a negative count and
/// kOutOfTextSpace; `result` is unchanged then.
[[nodiscard]] ErrorCode RightPart(std::string_view text, int count,
                                  std::string& result);

/// At most `count` characters from position `start`; empty when `start` lies
/// beyond the end. Raises kIllegalFunctionCall for a negative count and then
/// for a start below 1, and kOutOfTextSpace; `result` is unchanged then.
[[nodiscard]] ErrorCode Substring(std::string_view text, int start, int count,
                                  std::string& result);

/// The position of the first occurrence of `pattern` in `text`, 0 when there
/// is none; an empty text gives 0 and an empty pattern in a non-empty text 1.
/// Letters compare with case.
int FindText(std::string_view text, std::string_view pattern);

/// `first` followed by `second`. Raises kIllegalFunctionCall when the result
/// would be longer than 32,767 characters, and kOutOfTextSpace; `result` is
/// unchanged then.
[[nodiscard]] ErrorCode JoinText(std::string_view first,
                                 std::string_view second, std::string& result);

/// Same length and the same bytes.
bool TextEqual(std::string_view first, std::string_view second);

/// The value of the number written at the start of `text`, correctly rounded
/// (ties to even) to double; 0 when the text does not begin with a number,
/// never -0. At most 255 characters after the leading blanks, tabs and line
/// feeds are examined (in the radix form: after its prefix).
///
/// Decimal form: blanks, tabs, CR and LF are skipped anywhere; an optional
/// sign, digits with at most one ".", and an optional E or D exponent (either
/// case; no digits is 0, above 32,767 counts as 32,767). Of the significant
/// digits the first 18 count; later ones before the point still scale by ten.
/// Radix form: &H (hexadecimal), &O or a bare & (octal), an optional sign,
/// then digits; up to FFFFh a 16-bit two's complement number unless a "&"
/// type mark follows, above that a 32-bit one.
///
/// Raises kOverflow when the value rounds beyond the largest double, or when
/// the digits of a radix form need more than 32 bits; kTypeMismatch for a "%"
/// or "&" type mark that does not suit the number. `value` is unchanged then.
/// Allocates nothing, so never raises kOutOfTextSpace.
[[nodiscard]] ErrorCode NumericValue(std::string_view text, double& value);

/// `x` rounded to the nearest whole number, halves to even, as a 16-bit
/// integer. Raises kOverflow outside -32768 to 32767 (and for a NaN); `index`
/// is unchanged then.
[[nodiscard]] ErrorCode RoundToIndex(Extended x, int& index);

/// The greatest whole number not above `x`.
Extended IntegerPart(Extended x);

/// The glyph of `byte` in the PC character set (code page 437), as UTF-8:
/// a control byte shows its picture and 00h a blank, as on the PC screen,
/// so no byte stands for a control character.
std::string_view Cp437Glyph(unsigned char byte);

/// Appends the glyphs of the bytes of `text` to `utf8`.
void AppendCp437AsUtf8(std::string_view text, std::string& utf8);

}  // namespace talmero

#endif  // TALMERO_SERVICES_TEXT_TEXT_H_
