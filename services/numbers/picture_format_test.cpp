#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "services/numbers/numbers.h"
#include "services/numbers/numbers_internal.h"
#include "services/numbers/numbers_test_util.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// The pictures of the report, in the order of the table's columns.
constexpr std::array<std::string_view, 5> kPictures = {
    "#####"sv, "###"sv, "#############,"sv, "##########,"sv, "######.##"sv};

std::string Format(std::string_view picture, Single value) {
  NumberBuffer text;
  EXPECT_EQ(ErrorCode::kNone, PictureFormat(picture, value, text)) << picture;
  return std::string(text.View());
}

TEST(ParseDigitField, ThePicturesOfTheReport) {
  struct Case {
    std::string_view picture;
    DigitField field;
  } const cases[] = {
      {"#####"sv, {5, false, 0, false}},
      {"###"sv, {3, false, 0, false}},
      {"#############,"sv, {14, false, 0, true}},
      {"##########,"sv, {11, false, 0, true}},
      {"######.##"sv, {6, true, 2, false}},
      {"#"sv, {1, false, 0, false}},
      {"#."sv, {1, true, 0, false}},  // a point with no decimals
      {"#,#"sv, {3, false, 0, true}},
      {"########################"sv, {24, false, 0, false}},  // 24: longest
      {"####################.###"sv, {20, true, 3, false}},
      // Read eight bytes at a time: a comma within the first eight and
      // after them, a point within them.
      {"#,#####,####"sv, {12, false, 0, true}},
      {"########,#"sv, {10, false, 0, true}},
      {"#####.##"sv, {5, true, 2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    DigitField field;
    ASSERT_EQ(ErrorCode::kNone, ParseDigitField(c.picture, field));
    EXPECT_EQ(c.field.intPositions, field.intPositions);
    EXPECT_EQ(c.field.hasPoint, field.hasPoint);
    EXPECT_EQ(c.field.fracPositions, field.fracPositions);
    EXPECT_EQ(c.field.grouping, field.grouping);
  }
}

TEST(ParseDigitField, RefusesWhatIsNotOneDigitField) {
  constexpr std::string_view kRefused[] = {
      ""sv,
      "abc"sv,  // no "#"
      ",,,"sv,  // no "#"
      ".##"sv,  // the field begins with "#"
      ",##"sv,
      "##x"sv,  // something after the field
      "#.#."sv,
      "#.#,"sv,  // no grouping after the point
      " ###"sv,
      "#########################"sv,  // 25 positions
      "#####################.###"sv,  // 25 with the point
      "####\xA3###"sv,  // "#" with the high bit set, within eight bytes
      "#######x#"sv,
      "########\xAC"sv,  // "," with the high bit set, after eight bytes
  };
  for (std::string_view picture : kRefused) {
    SCOPED_TRACE(picture);
    DigitField field{7, true, 3, true};
    EXPECT_EQ(ErrorCode::kIllegalFunctionCall, ParseDigitField(picture, field));
    EXPECT_EQ(7, field.intPositions);
    EXPECT_TRUE(field.hasPoint);
    EXPECT_EQ(3, field.fracPositions);
    EXPECT_TRUE(field.grouping);

    NumberBuffer text;
    text.bytes[0] = 'x';
    text.length = 1;
    EXPECT_EQ(ErrorCode::kIllegalFunctionCall, PictureFormat(picture, 5, text));
    EXPECT_EQ("x"sv, text.View());
  }
}

struct PictureCase {
  Single value;
  std::string_view heldAs;  // empty when the single holds the value itself
  std::array<std::string_view, 5> texts;  // one per picture; "·" is a blank
};

const PictureCase kPictureCases[] = {
    {0, ""sv, {"····0", "··0", "·············0", "··········0", "·····0.00"}},
    {1, ""sv, {"····1", "··1", "·············1", "··········1", "·····1.00"}},
    {7, ""sv, {"····7", "··7", "·············7", "··········7", "·····7.00"}},
    // A value below 1 gets a 0 before the point.
    {0.5f,
     ""sv,
     {"····1", "··1", "·············1", "··········1", "·····0.50"}},
    {2.5f,
     ""sv,
     {"····3", "··3", "·············3", "··········3", "·····2.50"}},
    {0.125f,
     ""sv,
     {"····0", "··0", "·············0", "··········0", "·····0.13"}},
    // Held just below the half: rounds down at two decimals.
    {2.675f,
     "2.6749999523…"sv,
     {"····3", "··3", "·············3", "··········3", "·····2.67"}},
    {12.345f,
     "12.3450002670…"sv,
     {"···12", "·12", "············12", "·········12", "····12.35"}},
    // Rounding adds an integer digit before the width is judged.
    {99.999f,
     "99.9990005493…"sv,
     {"··100", "100", "···········100", "········100", "···100.00"}},
    {999, ""sv, {"··999", "999", "···········999", "········999", "···999.00"}},
    // The X total: five characters in "###".
    {1000,
     ""sv,
     {"·1000", "%1000", "·········1,000", "······1,000", "··1000.00"}},
    {99999,
     ""sv,
     {"99999", "%99999", "········99,999", "·····99,999", "·99999.00"}},
    {1234567,
     ""sv,
     {"%1234567", "%1234567", "·····1,234,567", "··1,234,567", "%1234567.00"}},
    {16777217.0f,
     "16777216"sv,
     {"%16777216", "%·17E+06", "····16,777,216", "·16,777,216",
      "%16777216.00"}},
    // Digits beyond the seventh show exactly as held.
    {123456789.0f,
     "123456792"sv,
     {"%123456792", "%·12E+07", "···123,456,792", "123,456,792",
      "%123456792.00"}},
    {1000000000,
     ""sv,
     {"%·1000E+06", "%·10E+08", "·1,000,000,000", "%1,000,000,000",
      "%1000000000.00"}},
    {12345678901.0f,
     "12345678848"sv,
     {"%·1235E+07", "%·12E+09", "12,345,678,848", "%12,345,678,848",
      "%·12345.68E+06"}},
    {1e15f,
     "999999986991104"sv,
     {"%·1000E+12", "%·10E+14", "%·9999999869911E+02", "%·9999999870E+05",
      "%·10000.00E+11"}},
    {-5, ""sv, {"···-5", "·-5", "············-5", "·········-5", "····-5.00"}},
    // Rounds to zero and keeps its minus sign.
    {-0.4f,
     "-0.4000000059…"sv,
     {"···-0", "·-0", "············-0", "·········-0", "····-0.40"}},
    // A half rounds away from zero.
    {-1234.5f,
     ""sv,
     {"-1235", "%-1235", "········-1,235", "·····-1,235", "·-1234.50"}},
    {-99999,
     ""sv,
     {"%-99999", "%-99999", "·······-99,999", "····-99,999", "-99999.00"}},
    {-1000000000,
     ""sv,
     {"%-1000E+06", "%-10E+08", "-1,000,000,000", "%-1,000,000,000",
      "%-10000.00E+05"}},
};

TEST(PictureFormat, Table) {
  for (const PictureCase& c : kPictureCases) {
    ExpectHeldAs(c.value, c.heldAs);
    for (std::size_t i = 0; i < kPictures.size(); ++i) {
      SCOPED_TRACE(std::string(c.texts[i]) + " in " +
                   std::string(kPictures[i]));
      EXPECT_EQ(Blanks(c.texts[i]), Format(kPictures[i], c.value));
    }
  }
}

TEST(PictureFormat, ZerosHalvesAndRounding) {
  struct Case {
    std::string_view picture;
    Single value;
    std::string_view text;
  } const cases[] = {
      // A zero of either sign shows no sign.
      {"#####"sv, -0.0f, "····0"sv},
      {"######.##"sv, -0.0f, "·····0.00"sv},
      {"#############,"sv, -0.0f, "·············0"sv},
      // A negative value that rounds to zero keeps its minus sign.
      {"######.##"sv, -0.001f, "····-0.00"sv},
      {"#####"sv, -0.001f, "···-0"sv},
      {"######.##"sv, -0.00001f, "····-0.00"sv},  // no digit reaches 0.01
      // Halves away from zero, on both sides.
      {"#####"sv, 0.5f, "····1"sv},
      {"#####"sv, -0.5f, "···-1"sv},
      {"#####"sv, -2.5f, "···-3"sv},
      {"######.##"sv, -0.125f, "····-0.13"sv},
      {"######.##"sv, 2.675f, "·····2.67"sv},  // held below the half
      // A carry that adds an integer digit.
      {"######.##"sv, 99.999f, "···100.00"sv},
      {"#####"sv, 99999.5f, "%100000"sv},
      {"##########,"sv, 999999.5f, "··1,000,000"sv},
      // Small values: zeros between the point and the first digit.
      {"######.##"sv, 0.006f, "·····0.01"sv},
      {"######.##"sv, 0.05f, "·····0.05"sv},
      {"######.##"sv, 0.004f, "·····0.00"sv},
      {"######.##"sv, 1e-30f, "·····0.00"sv},
      // Grouping at every length of the leading group.
      {"#############,"sv, 12, "············12"sv},
      {"#############,"sv, 123456, "·······123,456"sv},
      {"#############,"sv, 1234567890.0f, "·1,234,567,936"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::string(c.picture));
    EXPECT_EQ(Blanks(c.text), Format(c.picture, c.value));
  }
}

TEST(PictureFormat, TheXTotalPushesTheLine) {
  // Five characters in a three-position field: two columns further right.
  const std::string text = Format("###"sv, 1000);
  EXPECT_EQ("%1000", text);
  EXPECT_EQ(5u, text.size());
}

TEST(PictureFormat, APictureShowsMoreDigitsThanNumberText) {
  EXPECT_EQ("123,456,792", Format("##########,"sv, 123456789.0f));
  EXPECT_EQ(" 1.234568E+08"sv, NumberText(123456789.0f).View());
  EXPECT_EQ(Blanks("·····0.50"), Format("######.##"sv, 0.5f));
  EXPECT_EQ(" .5"sv, NumberText(0.5f).View());
}

// Each row is two neighbouring singles (`below` and the next one up in
// magnitude) on either side of the point where a picture changes form, after
// rounding to its decimals: from the field to the percent sign, and from the
// percent sign to the exponent overflow form.
struct Threshold {
  std::string_view picture;
  Single below;
  std::string_view belowText;
  Single above;
  std::string_view aboveText;
};

const Threshold kThresholds[] = {
    // "#####": the percent sign from 99999.5, the exponent from 10^9.
    {"#####"sv, 99999.4921875f, "99999"sv, 99999.5f, "%100000"sv},
    {"#####"sv, 999999936, "%999999936"sv, 1e9f, "%·1000E+06"sv},
    {"#####"sv, -9999.4990234375f, "-9999"sv, -9999.5f, "%-10000"sv},
    {"#####"sv, -99999992, "%-99999992"sv, -1e8f, "%-1000E+05"sv},
    // "###": from 999.5 and from 10^7; 9999999.5 is no single.
    {"###"sv, 999.49993896484375f, "999"sv, 999.5f, "%1000"sv},
    {"###"sv, 9999999, "%9999999"sv, 1e7f, "%·10E+06"sv},
    {"###"sv, -99.49999237060546875f, "-99"sv, -99.5f, "%-100"sv},
    // -999999.5 rounds to -10^6, one digit too many.
    {"###"sv, -999999.4375f, "%-999999"sv, -999999.5f, "%-10E+05"sv},
    // "#############,": from 10^11 and from 10^14.
    {"#############,"sv, 99999997952.0f, "99,999,997,952"sv, 100000006144.0f,
     "%100,000,006,144"sv},
    {"#############,"sv, 99999991988224.0f, "%99,999,991,988,224"sv,
     100000000376832.0f, "%·1000000003768E+02"sv},
    {"#############,"sv, -9999998976.0f, "-9,999,998,976"sv, -1e10f,
     "%-10,000,000,000"sv},
    {"#############,"sv, -9999999827968.0f, "%-9,999,999,827,968"sv,
     -10000000876544.0f, "%-1000000087654E+01"sv},
    // "##########,": from 10^9 and from 10^12.
    {"##########,"sv, 999999936, "999,999,936"sv, 1e9f, "%1,000,000,000"sv},
    {"##########,"sv, 999999995904.0f, "%999,999,995,904"sv, 1000000061440.0f,
     "%·1000000061E+03"sv},
    {"##########,"sv, -99999992, "-99,999,992"sv, -1e8f, "%-100,000,000"sv},
    {"##########,"sv, -99999997952.0f, "%-99,999,997,952"sv, -100000006144.0f,
     "%-1000000061E+02"sv},
    // "######.##": from 999999.995 and from 10^10.
    {"######.##"sv, 999999.9375f, "999999.94"sv, 1e6f, "%1000000.00"sv},
    {"######.##"sv, 9999998976.0f, "%9999998976.00"sv, 1e10f,
     "%·10000.00E+06"sv},
    {"######.##"sv, -99999.9921875f, "-99999.99"sv, -1e5f, "%-100000.00"sv},
    {"######.##"sv, -999999936, "%-999999936.00"sv, -1e9f, "%-10000.00E+05"sv},
};

TEST(PictureFormat, BothSidesOfEveryThreshold) {
  for (const Threshold& t : kThresholds) {
    SCOPED_TRACE(std::string(t.aboveText) + " in " + std::string(t.picture));
    // Neighbours: no single lies between the two.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(t.below) + 1,
              std::bit_cast<std::uint32_t>(t.above));
    EXPECT_EQ(Blanks(t.belowText), Format(t.picture, t.below));
    EXPECT_EQ(Blanks(t.aboveText), Format(t.picture, t.above));
  }
}

TEST(PictureFormat, OtherFields) {
  struct Case {
    std::string_view picture;
    Single value;
    std::string_view text;
  } const cases[] = {
      // m = I - 1 = 0 and no decimals: one digit all the same.
      {"#"sv, 123456, "%1E+05"sv},
      {"#"sv, -123456, "%-1E+05"sv},
      {"#.##"sv, 123456, "%·.12E+06"sv},
      {"########################"sv, 3.4028235e38f,
       "%·34028234663852890000000E+16"sv},
      {"#,"sv, 5, "·5"sv},
      {"#."sv, 0.25f, "0."sv},
      // The minus sign fills the field: no blank and no 0 before the point.
      {"#"sv, -0.4f, "-"sv},
      {"#.#"sv, -0.4f, "-.4"sv},
      {"#"sv, 0.4f, "0"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::string(c.picture));
    EXPECT_EQ(Blanks(c.text), Format(c.picture, c.value));
  }
}

// The short path for whole values gives what the digits give, on both sides
// of every bound it has: the width of each field with and without a sign,
// the first group of three, 2^24 and 2^53 (where singles stop being every
// whole number, and where their digits come from another procedure), 10^16
// (past which the digits are rounded) and the largest single; fractions
// beside the whole values.
TEST(PictureFormat, WholeValuesAsTheirDigitsGiveThem) {
  constexpr std::string_view kFields[] = {"#"sv,
                                          "###"sv,
                                          "#####"sv,
                                          "##########,"sv,
                                          "#############,"sv,
                                          "#,#"sv,
                                          "#."sv,
                                          "######.##"sv,
                                          "########################"sv,
                                          "#,#####,####"sv};
  std::vector<Single> values = {
      0.0f,        -0.0f,       0.5f,    1.5f,         16777215.0f,
      16777216.0f, 16777218.0f, 0x1p53f, 0x1p54f,      9999999198822400.0f,
      1e16f,       0x1p63f,     0x1p64f, 3.4028235e38f};
  for (double ten = 1; ten <= 1e17; ten *= 10) {
    for (double near : {ten - 1, ten, ten + 1, ten / 2, ten * 0.999}) {
      values.push_back(static_cast<Single>(near));
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Whole values of every magnitude below 2^64, and a few fractions.
    const int bits = 1 + static_cast<int>(random() % 64);
    const double whole = std::ldexp(static_cast<double>(random()), bits - 32);
    values.push_back(static_cast<Single>(std::floor(whole)));
    if (i % 8 == 0) values.push_back(static_cast<Single>(whole));
  }
  const std::size_t positives = values.size();
  for (std::size_t i = 0; i < positives; ++i) values.push_back(-values[i]);
  for (std::string_view picture : kFields) {
    DigitField field;
    ASSERT_EQ(ErrorCode::kNone, ParseDigitField(picture, field));
    for (Single value : values) {
      NumberBuffer byDigits;
      PutByDigits(field, value, byDigits);
      ASSERT_EQ(byDigits.View(), Format(picture, value))
          << picture << " of " << value << " (bits " << std::hex
          << std::bit_cast<std::uint32_t>(value) << std::dec << ")";
    }
  }
}

}  // namespace
}  // namespace talmero
