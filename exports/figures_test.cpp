/*
 * Runs ExactDifference over a table of cases that sit on and just past the limits of the signed
 * and unsigned 64-bit integers, along with inputs that are no whole numbers.
 */
#include "exports/figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace talmero {
namespace {

using Json = nlohmann::json;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

struct DifferenceCase {
  const char* name;
  Json now, then;
  bool exact;
  Json difference;  // its value and whether it is signed
};

// In the rows marked false the last value is a filler that the test does not compare.
const DifferenceCase kCases[] = {
    {"small", 5, 3, true, 2},
    {"negative", 3, 5, true, -2},
    {"equal", 7, 7, true, 0},
    {"past 2^32", 5000000000, 1, true, 4999999999},
    // Signed wherever it fits, unsigned only above it.
    {"unsigned less unsigned", Json(std::uint64_t{10}), Json(std::uint64_t{4}),
     true, 6},
    {"up to the largest signed", kMax, 0, true, kMax},
    {"just past it", Json(static_cast<std::uint64_t>(kMax) + 1), 0, true,
     Json(static_cast<std::uint64_t>(kMax) + 1)},
    {"the largest unsigned less a negative", Json(kTop - 1), -1, true,
     Json(kTop)},
    {"past the largest unsigned", Json(kTop), -1, false, nullptr},
    {"down to the smallest signed", kMin + 1, 1, true, kMin},
    {"past it", kMin, 1, false, nullptr},
    {"zero less the largest unsigned", 0, Json(kTop), false, nullptr},
    {"a fraction", 2.5, 1, false, nullptr},
    {"no number", "5", 1, false, nullptr},
};

TEST(ExactDifference, Cases) {
  for (const DifferenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts as a text no subtraction could produce, so a failing call that wrote to its output
    // would show.
    Json difference = "unchanged";
    EXPECT_EQ(c.exact, ExactDifference(c.now, c.then, difference));
    if (!c.exact) {
      EXPECT_EQ(Json("unchanged"), difference);
      continue;
    }
    // Compares the digits as written, because the library's == would also accept the double 6.0
    // for the integer 6.
    EXPECT_EQ(c.difference.dump(), difference.dump());
    // An unsigned result is expected just above kMax; 10 less 4, both unsigned, has to come back
    // signed.
    EXPECT_EQ(c.difference.is_number_unsigned() &&
                  c.difference.get<std::uint64_t>() >
                      static_cast<std::uint64_t>(kMax),
              difference.is_number_unsigned());
  }
}

}  // namespace
}  // namespace talmero
