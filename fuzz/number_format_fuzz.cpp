// ToDecimalDigits, RoundDigits, NumberText and PictureFormat against slow
// references. The exact decimal value of a single comes from a small big
// integer (m x 2^e as m x 5^-e x 10^e); the layouts are rebuilt from those
// digits step by step. The widths of every result are checked on their own
// as well: a value that fits fills its field exactly, the percent form is
// longer than the field, the exponent form ends in E+dd or E-dd.
//
// Input: four bytes of a single, then one byte that picks the picture and
// the digit count given to RoundDigits.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/numbers/numbers.h"

namespace talmero {
namespace {

// Digits, most significant first, and a power of ten: digits x 10^exponent.
struct Decimal {
  char sign = ' ';
  std::string digits = "0";
  int exponent = 0;
  int P() const { return static_cast<int>(digits.size()) + exponent; }
};

// The exact decimal digits of m x 2^e2 in base 10^9 limbs.
std::string ExactDigits(std::uint64_t m, int e2, int& exponent10) {
  std::vector<std::uint32_t> limbs = {
      static_cast<std::uint32_t>(m % 1000000000),
      static_cast<std::uint32_t>(m / 1000000000)};
  auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000);
      carry = product / 1000000000;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  };
  exponent10 = 0;
  for (int i = 0; i < e2; ++i) multiply(2);
  for (int i = 0; i < -e2; ++i) multiply(5);
  if (e2 < 0) exponent10 = e2;
  std::string text;
  for (std::size_t i = limbs.size(); i-- > 0;) {
    char piece[16];
    std::snprintf(piece, sizeof piece, "%09u", limbs[i]);
    text += piece;
  }
  return text.substr(text.find_first_not_of('0'));
}

void StripTrailingZeros(Decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
}

// `d` cut to `k` digits, one added to the last kept digit when `up`.
Decimal RoundTo(Decimal d, int k, bool up) {
  const int n = static_cast<int>(d.digits.size());
  d.digits.resize(k);
  d.exponent += n - k;
  if (up) {
    while (!d.digits.empty() && d.digits.back() == '9') {
      d.digits.pop_back();
      ++d.exponent;
    }
    if (d.digits.empty()) {
      d.digits = "1";
    } else {
      ++d.digits.back();
    }
  } else if (d.digits.empty()) {
    d.digits = "0";
    return d;
  }
  StripTrailingZeros(d);
  return d;
}

// RoundDigits as the rounding rule reads: half up.
Decimal ReferenceRound(const Decimal& d, int k) {
  if (static_cast<int>(d.digits.size()) <= k) return d;
  return RoundTo(d, k, d.digits[k] >= '5');
}

// The 16 digits of the exact value, half up. `nearHalf` is set when what
// lies beyond the 16th digit is within 0.005 of a half: then the real digits
// may have been rounded either way.
Decimal ReferenceDigits(float value, bool& nearHalf, Decimal& other) {
  nearHalf = false;
  Decimal d;
  if (value == 0) {
    other = d;
    return d;
  }
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint64_t m = bits & 0x7FFFFF;
  int e2 = -149;
  if (biased != 0) {
    m |= 0x800000;
    e2 = biased - 150;
  }
  d.sign = std::signbit(value) ? '-' : ' ';
  d.digits = ExactDigits(m, e2, d.exponent);
  StripTrailingZeros(d);
  if (d.digits.size() > 16) {
    std::string beyond = d.digits.substr(16, 3);
    beyond.resize(3, '0');
    const int thousandths = std::atoi(beyond.c_str());
    nearHalf = thousandths >= 495 && thousandths <= 504;
  }
  if (d.digits.size() <= 16) {
    other = d;
    return d;
  }
  const bool up = d.digits[16] >= '5';
  other = RoundTo(d, 16, !up);
  return RoundTo(d, 16, up);
}

Decimal FromDigits(const DecimalDigits& d) {
  return {d.sign, std::string(d.View()), d.exponent};
}

bool Same(const Decimal& a, const Decimal& b) {
  return a.sign == b.sign && a.digits == b.digits && a.exponent == b.exponent;
}

std::string TwoDigitExponent(int e) {
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d", e >= 0 ? '+' : '-', std::abs(e));
  return text;
}

std::string ReferenceNumberText(const Decimal& value) {
  const Decimal d = ReferenceRound(value, 7);
  const int n = static_cast<int>(d.digits.size());
  const int p = d.P();
  std::string text(1, d.sign);
  if (d.digits == "0" || (d.exponent >= -7 && d.exponent <= 7 && p <= 7)) {
    if (p <= 0) return text + "." + std::string(-p, '0') + d.digits;
    if (p < n) return text + d.digits.substr(0, p) + "." + d.digits.substr(p);
    return text + d.digits + std::string(p - n, '0');
  }
  text += d.digits[0];
  if (n > 1) text += "." + d.digits.substr(1);
  return text + "E" + TwoDigitExponent(p - 1);
}

struct Picture {
  std::string_view text;
  int intPositions;
  bool hasPoint;
  int fracPositions;
  bool grouping;
  int Width() const {
    return intPositions + fracPositions + (hasPoint ? 1 : 0);
  }
};
constexpr Picture kPictures[] = {{"#####", 5, false, 0, false},
                                 {"###", 3, false, 0, false},
                                 {"#############,", 14, false, 0, true},
                                 {"##########,", 11, false, 0, true},
                                 {"######.##", 6, true, 2, false}};

// The digit at `index` of `digits`, 0 once they are used up.
char DigitAt(const std::string& digits, int index) {
  return index < static_cast<int>(digits.size()) ? digits[index] : '0';
}

// PictureFormat as its steps read. `form` says which layout was taken.
enum class Form { kFits, kPercent, kExponent };
std::string ReferencePicture(const Picture& pic, const Decimal& d, Form& form) {
  const int I = pic.intPositions, F = pic.fracPositions;
  const int L = d.sign == '-' ? 1 : 0;
  const int k = d.P() + F;
  const Decimal R = k >= 0 ? ReferenceRound(d, k) : d;
  const int p = R.digits == "0" ? 0 : R.P();
  const int W = p <= 0 ? 0 : (pic.grouping ? p + (p - 1) / 3 : p);
  const int needed = W + L;
  if (needed - I > 4) {
    form = Form::kExponent;
    int m = I - 1, t = m + F;
    if (t == 0) t = m = 1;
    const Decimal E = ReferenceRound(d, t);
    std::string text = "%" + std::string(I - m - L, ' ');
    if (L) text += '-';
    for (int i = 0; i < m; ++i) text += DigitAt(E.digits, i);
    if (pic.hasPoint) {
      text += '.';
      for (int i = 0; i < F; ++i) text += DigitAt(E.digits, m + i);
    }
    return text + "E" + TwoDigitExponent(E.P() - m);
  }
  std::string body;
  if (L) body += '-';
  if (p > 0) {
    for (int i = 0; i < p; ++i) {
      body += DigitAt(R.digits, i);
      const int following = p - 1 - i;
      if (pic.grouping && following > 0 && following % 3 == 0) body += ',';
    }
  } else if (needed < I) {
    body += '0';
  }
  if (pic.hasPoint) {
    std::string fraction(p < 0 ? std::min(F, -p) : 0, '0');
    for (int i = std::max(p, 0); static_cast<int>(fraction.size()) < F; ++i) {
      fraction += DigitAt(R.digits, i);
    }
    body += "." + fraction;
  }
  if (needed > I) {
    form = Form::kPercent;
    return "%" + body;
  }
  form = Form::kFits;
  const int blanks = I - needed - (needed < I && p <= 0 ? 1 : 0);
  return std::string(blanks, ' ') + body;
}

[[noreturn]] void Fail(const char* what, float value, std::string_view got,
                       std::string_view want) {
  std::fprintf(stderr, "%s for %a (%.9g): got \"%.*s\", expected \"%.*s\"\n",
               what, value, value, static_cast<int>(got.size()), got.data(),
               static_cast<int>(want.size()), want.data());
  std::abort();
}

std::string Show(const Decimal& d) {
  return std::string(1, d.sign) + d.digits + "e" + std::to_string(d.exponent);
}

void CheckWidths(const Picture& pic, std::string_view text, Form form,
                 float value) {
  const std::size_t width = static_cast<std::size_t>(pic.Width());
  const bool exponentEnd =
      text.size() >= 4 && text[text.size() - 4] == 'E' &&
      (text[text.size() - 3] == '+' || text[text.size() - 3] == '-') &&
      std::isdigit(static_cast<unsigned char>(text[text.size() - 2])) &&
      std::isdigit(static_cast<unsigned char>(text.back()));
  switch (form) {
    case Form::kFits:
      if (text.size() != width) Fail("field width", value, text, pic.text);
      break;
    case Form::kPercent:
      if (text.empty() || text[0] != '%' || text.size() <= width) {
        Fail("percent form", value, text, pic.text);
      }
      break;
    case Form::kExponent:
      if (text.empty() || text[0] != '%' || !exponentEnd) {
        Fail("exponent form", value, text, pic.text);
      }
      break;
  }
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  if (size < 5) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, sizeof bits);
  const float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) return 0;
  const Picture& pic = kPictures[data[4] % std::size(kPictures)];
  const int roundTo = (data[4] / 5) % 18;

  bool nearHalf = false;
  Decimal other;
  const Decimal want = ReferenceDigits(value, nearHalf, other);
  const DecimalDigits digits = ToDecimalDigits(value);
  const Decimal got = FromDigits(digits);
  if (!Same(got, want) && !(nearHalf && Same(got, other))) {
    Fail("ToDecimalDigits", value, Show(got), Show(want));
  }
  // From here on the references start from the digits the service chose, so
  // a near-half choice does not spread.
  const Decimal rounded = FromDigits(RoundDigits(digits, roundTo));
  const Decimal roundedWant = ReferenceRound(got, roundTo);
  if (!Same(rounded, roundedWant)) {
    Fail("RoundDigits", value, Show(rounded), Show(roundedWant));
  }
  const std::string textWant = ReferenceNumberText(got);
  if (NumberText(value).View() != textWant) {
    Fail("NumberText", value, NumberText(value).View(), textWant);
  }
  NumberBuffer text;
  if (PictureFormat(pic.text, value, text) != ErrorCode::kNone) {
    Fail("PictureFormat refused", value, "", pic.text);
  }
  Form form = Form::kFits;
  const std::string pictureWant = ReferencePicture(pic, got, form);
  CheckWidths(pic, text.View(), form, value);
  if (text.View() != pictureWant) {
    Fail("PictureFormat", value, text.View(), pictureWant);
  }
  return 0;
}
