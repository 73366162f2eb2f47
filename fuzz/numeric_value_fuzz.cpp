// NumericValue against a slow reference of the number rules, plus the
// invariants every result keeps: never -0, finite unless kOverflow, 0 for a
// text that holds no number, and blanks between the digits of a plain
// decimal number change nothing.
//
// The reference collects the decimal form into a digit string and hands the
// first 18 significant digits with their power of ten to strtod, which
// rounds correctly, ties to even, like the rules ask.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "services/text/text.h"

namespace talmero {
namespace {

// Reads each text a second time by simple means and aborts when NumericValue differs in its error
// code or in a bit of the value. The first input byte only steers the later spacing; the rest is
// the text. Reference drops leading blanks and picks the radix or the decimal reader, each of
// which looks at no more than 255 characters. A plain decimal text then goes through NumericValue
// again with blanks put between its digits, and both results must agree.
constexpr std::size_t kWindow = 255;

struct Result {
  ErrorCode code = ErrorCode::kNone;
  double value = 0;
};

bool IsSkipped(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%" wants a whole number of 16 bits, "&" one of 32 bits.
ErrorCode TypeMarkCode(char mark, bool whole, double value) {
  if (mark == '%' && !(whole && value >= -32768 && value <= 32767)) {
    return ErrorCode::kTypeMismatch;
  }
  if (mark == '&' &&
      !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
    return ErrorCode::kTypeMismatch;
  }
  return ErrorCode::kNone;
}

Result ReferenceDecimal(std::string_view w) {
  std::size_t pos = 0;
  auto skip = [&] {
    while (pos < w.size() && IsSkipped(w[pos])) ++pos;
  };
  skip();
  bool negative = false;
  if (pos < w.size() && (w[pos] == '+' || w[pos] == '-')) {
    negative = w[pos] == '-';
    ++pos;
  }
  std::string digits;
  long long digitsBeforePoint = -1;
  // Blanks are skipped after every character taken, so "1 2 . 5" collects the same digits as
  // "12.5". A second point ends the number: "1.2.3" reads as 1.2.
  for (skip(); pos < w.size(); ++pos, skip()) {
    if (IsDigit(w[pos])) {
      digits.push_back(w[pos]);
    } else if (w[pos] == '.' && digitsBeforePoint < 0) {
      digitsBeforePoint = static_cast<long long>(digits.size());
    } else {
      break;
    }
  }
  // A point or an exponent makes the number not whole, whatever its value, so "12.%" and "1E2%"
  // both end in a type mismatch.
  bool whole = digitsBeforePoint < 0;
  if (digitsBeforePoint < 0) digitsBeforePoint = digits.size();
  long long exponent = 0;
  if (pos < w.size() &&
      (w[pos] == 'E' || w[pos] == 'e' || w[pos] == 'D' || w[pos] == 'd')) {
    whole = false;
    ++pos;
    skip();
    bool exponentNegative = false;
    if (pos < w.size() && (w[pos] == '+' || w[pos] == '-')) {
      exponentNegative = w[pos] == '-';
      ++pos;
    }
    for (skip(); pos < w.size() && IsDigit(w[pos]); ++pos, skip()) {
      // The cap keeps a long exponent from overflowing. It can't change the outcome, because at
      // most 255 digits shift the power far less than 32767 does.
      exponent = std::min(exponent * 10 + (w[pos] - '0'), 32767LL);
    }
    if (exponentNegative) exponent = -exponent;
  }
  skip();
  const char mark = pos < w.size() ? w[pos] : '\0';

  Result result;
  const std::size_t leadingZeros = digits.find_first_not_of('0');
  // Without a nonzero digit the value stays +0, even after a minus sign, and the type mark is
  // still checked.
  if (leadingZeros != std::string::npos) {
    const std::string significant = digits.substr(leadingZeros, 18);
    // For "0012.50" the digits are 001250 with 4 before the point. Two leading zeros go, 1250
    // remains, and the power is 4 - (2 + 4) = -2, which gives 1250e-2 = 12.5. Digits cut off after
    // the 18th raise the power in the same way.
    const long long power =
        digitsBeforePoint -
        static_cast<long long>(leadingZeros + significant.size()) + exponent;
    const std::string text = significant + "e" + std::to_string(power);
    result.value = std::strtod(text.c_str(), nullptr);
    // Overflow returns before the type mark is looked at, so it wins over a type mismatch.
    if (std::isinf(result.value)) return {ErrorCode::kOverflow, 0};
    // An underflow to zero is a positive zero.
    if (negative && result.value != 0) result.value = -result.value;
  }
  result.code = TypeMarkCode(mark, whole, result.value);
  return result;
}

Result ReferenceRadix(std::string_view text) {
  // text begins with "&".
  int base = 8;
  std::size_t prefix = 1;
  if (text.size() > 1 && (text[1] == 'H' || text[1] == 'h')) {
    base = 16;
    prefix = 2;
  } else if (text.size() > 1 && (text[1] == 'O' || text[1] == 'o')) {
    prefix = 2;
  }
  // Here the window starts after the prefix, and unlike in the decimal reader a blank ends the
  // number.
  const std::string_view w = text.substr(prefix, kWindow);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < w.size() && (w[pos] == '+' || w[pos] == '-')) {
    negative = w[pos] == '-';
    ++pos;
  }
  std::uint64_t v = 0;
  for (; pos < w.size(); ++pos) {
    const char c = w[pos];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0 || digit >= base) break;
    v = v * base + digit;
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit product can't wrap.
    if (v > 0xFFFFFFFFu) return {ErrorCode::kOverflow, 0};
  }
  const char mark = pos < w.size() ? w[pos] : '\0';
  double value = 0;
  if (negative) {
    value = v == 0 ? 0.0 : -static_cast<double>(v);
  } else if (v <= 0xFFFF && mark != '&') {
    // Up to 16 bits wrap as a signed 16-bit number unless "&" follows: "&HFFFF" is -1, "&HFFFF&"
    // is 65535. Larger values wrap at 32 bits, so "&HFFFFFFFF" is -1 too.
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  } else if (v > 0xFFFF) {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  } else {
    value = static_cast<double>(v);
  }
  if (mark == '&') {
    // The "&" range is tested on the number as written, before wrapping: "&HFFFFFFFF&" is a
    // mismatch although its wrapped value -1 would fit.
    const double signedV = negative ? -static_cast<double>(v) : double(v);
    if (signedV < -2147483648.0 || signedV > 2147483647.0) {
      return {ErrorCode::kTypeMismatch, 0};
    }
  }
  return {TypeMarkCode(mark, true, value), value};
}

Result Reference(std::string_view text) {
  // A carriage return is not dropped here. It counts towards the window, and a "&" behind it is
  // not taken as a radix prefix.
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  if (text[0] == '&') return ReferenceRadix(text);
  return ReferenceDecimal(text.substr(0, kWindow));
}

Result Actual(std::string_view text) {
  // NumericValue must leave its output alone on failure; the sentinel shows whether it was
  // written.
  constexpr double kSentinel = 12345.678;
  Result result;
  result.value = kSentinel;
  result.code = NumericValue(text, result.value);
  if (result.code != ErrorCode::kNone) {
    if (std::memcmp(&result.value, &kSentinel, sizeof kSentinel) != 0) {
      std::fprintf(stderr, "NumericValue changed its result on failure\n");
      std::abort();
    }
    result.value = 0;
  }
  return result;
}

bool Same(const Result& a, const Result& b) {
  if (a.code != b.code) return false;
  // Comparing bytes tells -0 from +0. After a failure only the codes count.
  return a.code != ErrorCode::kNone ||
         std::memcmp(&a.value, &b.value, sizeof(double)) == 0;
}

[[noreturn]] void Fail(const char* what, std::string_view text,
                       const Result& got, const Result& want) {
  std::fprintf(stderr,
               "%s: text of %zu bytes: got code %d value %.17g, "
               "expected code %d value %.17g\n",
               what, text.size(), static_cast<int>(got.code), got.value,
               static_cast<int>(want.code), want.value);
  std::abort();
}

// "  -12.5e3" and the like: blanks, an optional sign, digits with at most one
// point, an optional exponent, and nothing else.
bool IsPlainDecimal(std::string_view t) {
  std::size_t i = t.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digit = false, point = false;
  for (; i < t.size() && (IsDigit(t[i]) || (t[i] == '.' && !point)); ++i) {
    if (t[i] == '.')
      point = true;
    else
      digit = true;
  }
  // A sign or point without a digit is turned away, as is an exponent without digits below.
  if (!digit) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    while (i < t.size() && IsDigit(t[i])) ++i;
  }
  return i == t.size();
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  if (size < 1) return 0;
  const std::uint8_t spacing = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const Result got = Actual(text);
  if (got.code == ErrorCode::kNone) {
    if (got.value == 0 && std::signbit(got.value)) {
      Fail("-0", text, got, {});
    }
    if (!std::isfinite(got.value)) Fail("not finite", text, got, {});
  }
  const Result want = Reference(text);
  if (!Same(got, want)) Fail("differs from the reference", text, got, want);

  // The same number with blanks between its digits.
  if (!IsPlainDecimal(text)) return 0;
  std::string spaced;
  for (std::size_t i = 0; i < text.size(); ++i) {
    spaced.push_back(text[i]);
    if (i + 1 < text.size() && IsDigit(text[i]) && IsDigit(text[i + 1])) {
      // Bit i % 8 of the spacing byte decides whether a gap follows character i, and the gap is 1
      // + i % 3 blanks wide. With spacing 5, "1234" becomes "1 23   4".
      spaced.append((spacing >> (i % 8)) & 1 ? 1 + i % 3 : 0, ' ');
    }
  }
  const std::size_t first = spaced.find_first_not_of(' ');
  // Inserted blanks use up window space. Past 255 characters digits could be cut off and the value
  // could rightly change, so such texts are left out.
  if (spaced.size() - first > kWindow) return 0;
  const Result spacedResult = Actual(spaced);
  if (!Same(spacedResult, got)) {
    Fail("blanks between digits change the value", spaced, spacedResult, got);
  }
  return 0;
}
