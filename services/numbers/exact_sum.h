#ifndef TALMERO_SERVICES_NUMBERS_EXACT_SUM_H_
#define TALMERO_SERVICES_NUMBERS_EXACT_SUM_H_

// Exact sums of single amounts, beside the number model's rounded ones: what
// an export gives of the amounts that the page sums in single precision.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "services/numbers/number_model.h"

namespace talmero {

/// The exact sum of any number of finite singles. A whole amount below 2^62
/// in magnitude, as every amount of a real log is, is added to a 128-bit
/// two's complement integer of two words, with no call and no branch but
/// the test. Any other amount (a fraction, or a whole one of 2^62 or more)
/// goes to a fixed-point accumulator of kWideWords words that is made on
/// the first such amount: 149 bits below the point, which hold the least
/// bit of every single, and 203 above it, which hold 2^64 of the largest.
/// A non-finite amount is left out, as the page leaves it out. The
/// accumulator is reached through one pointer, so that a sum of whole
/// amounts, the common case, takes three words of the record that holds it.
struct ExactSum {
  static constexpr int kWideWords = 11;
  static constexpr int kFractionBits = 149;
  using WideWords = std::array<std::uint32_t, kWideWords>;  // low first

  /// Owns the accumulator's words, or none; copied as a value.
  struct Wide {
    std::unique_ptr<WideWords> words;
    Wide() = default;
    Wide(const Wide& other)
        : words(other.words ? std::make_unique<WideWords>(*other.words)
                            : nullptr) {}
    Wide& operator=(const Wide& other) {
      if (this != &other) *this = Wide(other);
      return *this;
    }
    Wide(Wide&&) noexcept = default;
    Wide& operator=(Wide&&) noexcept = default;
    bool empty() const { return words == nullptr; }
  };

  std::uint64_t low = 0;   // the whole amounts' sum, low word
  std::uint64_t high = 0;  // and high word, two's complement
  Wide wide;               // made on the first amount that goes the wide way
};

/// Adds an amount that is not whole or not below 2^62: out of line.
void AddToWideSum(ExactSum& sum, Single amount);

/// Adds `amount` to `sum` exactly.
inline void AddExact(ExactSum& sum, Single amount) {
  if (std::fabs(amount) < 0x1p62f) [[likely]] {
    const auto whole = static_cast<std::int64_t>(amount);
    if (static_cast<Single>(whole) == amount) [[likely]] {
      const std::uint64_t before = sum.low;
      sum.low += static_cast<std::uint64_t>(whole);
      sum.high += (whole < 0 ? ~std::uint64_t{0} : 0) + (sum.low < before);
      return;
    }
  }
  AddToWideSum(sum, amount);
}

/// The exact sum of `a` and `b`.
ExactSum SumOfExact(const ExactSum& a, const ExactSum& b);

/// An exact sum as an export gives it: a whole number in the 64-bit range
/// as that integer, any other as the double nearest to it (a tie to the
/// even one), rounded once.
struct ExactValue {
  bool whole = true;
  std::int64_t integer = 0;  // when whole
  double value = 0;          // always: the nearest double
};

/// The value of `sum`.
ExactValue ValueOfExactSum(const ExactSum& sum);

/// The share of `part` in `all` in hundredths of a per cent, rounded once,
/// a half away from zero: 1 of 3 is 3333, 1 of 8 is 1250, 1 of 20,001 is 0
/// and 1 of 20,000 is 1 (0.005 %, a half). Exact when both are whole
/// numbers in the 64-bit range and `all` is below 1.8 * 10^18 in magnitude;
/// else from their nearest doubles. Returns false, with `hundredths`
/// unchanged, when `all` is zero or the share does not fit 64 bits.
[[nodiscard]] bool ShareInHundredths(const ExactSum& part, const ExactSum& all,
                                     std::int64_t& hundredths);

}  // namespace talmero

#endif  // TALMERO_SERVICES_NUMBERS_EXACT_SUM_H_
