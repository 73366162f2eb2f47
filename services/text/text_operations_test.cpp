/*
 * Checks the text operations at their edges: counts and positions outside the text, the longest
 * text, bytes that are not letters, a result that is also the argument, and a heap that gives
 * nothing. The building operations return an ErrorCode and put their text in a string of the
 * caller's, so the tests fill that string with a marker first, to see whether a failed call
 * touched it. Fixed inputs run from a table through one loop, and the other tests build their own.
 * The replaced global operator new serves the whole program and obeys one flag, which may be set
 * only around the call being tested.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "services/text/text.h"

// Allocation seam: while gFailAllocations is set, every operator new fails as
// an exhausted heap would. The text space is the heap, so this is how a text
// that does not fit is produced.
namespace {
bool gFailAllocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (gFailAllocations) throw std::bad_alloc();
  // malloc may answer a request for 0 bytes with null, which would look like an exhausted heap, so
  // at least 1 byte is asked for.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free; neither looks at
// the flag, so memory can be released while allocations fail.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace talmero {
namespace {

using namespace std::string_view_literals;

constexpr ErrorCode kNone = ErrorCode::kNone;
constexpr ErrorCode kIllegal = ErrorCode::kIllegalFunctionCall;

// One call with its expected outcome. The operation is a plain function pointer, so its lambda can
// capture nothing and must hold its own arguments. The expected text is compared only when the
// expected error is kNone.
struct TextCase {
  const char* name;
  ErrorCode (*operation)(std::string& result);
  std::string_view result;
  ErrorCode error;
};

// The sv suffix keeps the length of a literal, so "a\0b\r" is four bytes; as a plain C string it
// would end at the NUL. The first case puts the neighbours of both letter ranges beside a and z: `
// and { around a-z, @ and [ around A-Z. Substring counts positions from 1: start 2, count 3 of
// "ABCDE" gives "BCD".
const TextCase kTextCases[] = {
    {"UpperCase a-z only",
     [](std::string& r) { return UpperCase("az{`@[09.,\x80\xE1\xFF"sv, r); },
     "AZ{`@[09.,\x80\xE1\xFF"sv, kNone},
    {"UpperCase empty", [](std::string& r) { return UpperCase(""sv, r); }, ""sv,
     kNone},
    {"UpperCase keeps NUL and CR",
     [](std::string& r) { return UpperCase("a\0b\r"sv, r); }, "A\0B\r"sv,
     kNone},
    {"TrimLeft blanks", [](std::string& r) { return TrimLeft("   x y "sv, r); },
     "x y "sv, kNone},
    {"TrimLeft stops at a tab",
     [](std::string& r) { return TrimLeft(" \t x"sv, r); }, "\t x"sv, kNone},
    {"TrimLeft blanks only",
     [](std::string& r) { return TrimLeft("   "sv, r); }, ""sv, kNone},
    {"LeftPart -1", [](std::string& r) { return LeftPart("ABC"sv, -1, r); },
     ""sv, kIllegal},
    {"LeftPart -2", [](std::string& r) { return LeftPart("ABC"sv, -2, r); },
     ""sv, kIllegal},
    {"LeftPart 0", [](std::string& r) { return LeftPart("ABC"sv, 0, r); }, ""sv,
     kNone},
    {"LeftPart 2", [](std::string& r) { return LeftPart("ABC"sv, 2, r); },
     "AB"sv, kNone},
    {"LeftPart length", [](std::string& r) { return LeftPart("ABC"sv, 3, r); },
     "ABC"sv, kNone},
    {"LeftPart 32767",
     [](std::string& r) { return LeftPart("ABC"sv, kMaxTextLength, r); },
     "ABC"sv, kNone},
    {"RightPart -1", [](std::string& r) { return RightPart("ABC"sv, -1, r); },
     ""sv, kIllegal},
    {"RightPart 0", [](std::string& r) { return RightPart("ABC"sv, 0, r); },
     ""sv, kNone},
    {"RightPart 2", [](std::string& r) { return RightPart("ABC"sv, 2, r); },
     "BC"sv, kNone},
    {"RightPart above length",
     [](std::string& r) { return RightPart("ABC"sv, 4, r); }, "ABC"sv, kNone},
    {"Substring middle",
     [](std::string& r) { return Substring("ABCDE"sv, 2, 3, r); }, "BCD"sv,
     kNone},
    {"Substring to the end",
     [](std::string& r) { return Substring("ABCDE"sv, 4, kMaxTextLength, r); },
     "DE"sv, kNone},
    {"Substring count 0",
     [](std::string& r) { return Substring("ABCDE"sv, 2, 0, r); }, ""sv, kNone},
    {"Substring at the last character",
     [](std::string& r) { return Substring("ABC"sv, 3, 5, r); }, "C"sv, kNone},
    {"Substring one beyond the end",
     [](std::string& r) { return Substring("ABC"sv, 4, 1, r); }, ""sv, kNone},
    {"Substring far beyond the end",
     [](std::string& r) { return Substring("ABC"sv, 32767, 1, r); }, ""sv,
     kNone},
    {"Substring start 0",
     [](std::string& r) { return Substring("ABC"sv, 0, 1, r); }, ""sv,
     kIllegal},
    // The count is checked first: both wrong is still 5, and a negative
    // count fails even where the start alone would give the empty text.
    {"Substring count -1 beyond the end",
     [](std::string& r) { return Substring("ABC"sv, 9, -1, r); }, ""sv,
     kIllegal},
    {"Substring of empty text",
     [](std::string& r) { return Substring(""sv, 1, 1, r); }, ""sv, kNone},
    {"JoinText", [](std::string& r) { return JoinText("AB"sv, "CD"sv, r); },
     "ABCD"sv, kNone},
    {"JoinText empty", [](std::string& r) { return JoinText(""sv, ""sv, r); },
     ""sv, kNone},
};

TEST(TextOperations, EdgeCases) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // The marker also shows that a successful call with an empty result really cleared the string.
    std::string result = "unchanged";
    EXPECT_EQ(c.error, c.operation(result));
    if (c.error != kNone) {
      EXPECT_EQ("unchanged"sv, result);
    } else {
      EXPECT_EQ(c.result, result);
    }
  }
}

TEST(JoinText, LongestText) {
  const std::string most(32766, 'a');
  std::string result = "unchanged";
  ASSERT_EQ(kNone, JoinText(most, "b", result));
  EXPECT_EQ(32767u, result.size());
  EXPECT_EQ(most + "b", result);
  result = "unchanged";
  // 32767 + 1 would be 32768 bytes, one over the limit; the long text is tried on either side,
  // since the sum of the lengths decides.
  EXPECT_EQ(kIllegal, JoinText(most + "a", "b", result));
  EXPECT_EQ(kIllegal, JoinText("b", most + "a", result));
  EXPECT_EQ("unchanged", result);
}

// The argument views the very string being written, so its bytes must be used before they are
// overwritten. The text goes from "  abc" to "abc", "ABC" and "ABCABC", and four characters from
// position 2 give "BCAB".
TEST(TextOperations, ResultMayBeTheArgument) {
  std::string text = "  abc";
  ASSERT_EQ(kNone, TrimLeft(text, text));
  ASSERT_EQ(kNone, UpperCase(text, text));
  ASSERT_EQ(kNone, JoinText(text, text, text));
  ASSERT_EQ(kNone, Substring(text, 2, 4, text));
  EXPECT_EQ("BCAB", text);
}

// Every byte value at every position of an 8-byte word, and in the tail
// that is done byte by byte, against a one-byte-at-a-time model.
TEST(UpperCaseInPlace, MatchesTheByteModelForEveryByte) {
  // The leading q's move each byte value along by one place per round: 'a' (97) is at index 97 for
  // shift 0, place 1 of its word, and at index 104 for shift 7, place 0 of the next. The length,
  // 256 + shift, leaves shift bytes over after the last whole word.
  for (int shift = 0; shift < 8; ++shift) {
    SCOPED_TRACE(shift);
    std::string all(static_cast<std::size_t>(shift), 'q');
    for (int byte = 0; byte < 256; ++byte)
      all.push_back(static_cast<char>(byte));
    std::string model = all;
    for (char& c : model) {
      // Where char is signed, bytes from 80h up are negative, so they fall outside a-z either way
      // and stay as they are.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    std::string copy;
    // The copying form must run first, because the in-place form overwrites its input.
    ASSERT_EQ(kNone, UpperCase(all, copy));
    UpperCaseInPlace(all);
    EXPECT_EQ(model, all);
    EXPECT_EQ(model, copy);
  }
}

// Positions count from 1, and 0 means not found. An empty pattern is found at 1 unless the text is
// empty too.
TEST(FindText, Positions) {
  struct Case {
    std::string_view text, pattern;
    int position;
  };
  const Case cases[] = {
      {"ABCABC"sv, "ABC"sv, 1},   // at the very start
      {"xABCABC"sv, "ABC"sv, 2},  // the first of two
      {"xyzABC"sv, "ABC"sv, 4},   // at the very end
      {"ABC"sv, "abc"sv, 0},      // letters compare with case
      {"aBc"sv, "Bc"sv, 2},
      {""sv, ""sv, 0},  // empty text gives 0, even for ""
      {""sv, "A"sv, 0},
      {"ABC"sv, ""sv, 1},
      {"AB"sv, "ABC"sv, 0},            // pattern longer than the text
      {"AAAB"sv, "AAB"sv, 2},          // a false start
      {"a\0b\xFF"sv, "\0b\xFF"sv, 2},  // bytes, NUL and 0FFh included
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.position, FindText(c.text, c.pattern))
        << '"' << c.text << "\" in \"" << c.pattern << '"';
  }
  std::string longText(32766, '.');
  longText += "X";
  // 32766 dots put the X at position 32767, so the search has to reach the last character of the
  // longest text.
  EXPECT_EQ(32767, FindText(longText, "X"));
}

TEST(TextEqual, SameLengthAndBytes) {
  EXPECT_TRUE(TextEqual("", ""));
  // The pairs with a NUL differ only after it, if at all, so a comparison that stopped there would
  // call both equal.
  EXPECT_TRUE(TextEqual("a\0b"sv, "a\0b"sv));
  EXPECT_FALSE(TextEqual("a\0b"sv, "a\0c"sv));
  EXPECT_FALSE(TextEqual("abc", "ABC"));
  EXPECT_FALSE(TextEqual("ab", "ab "));
}

// Every operation that builds a text raises 14 when the text space is
// exhausted, and leaves its result as it was.
TEST(TextOperations, OutOfTextSpace) {
  const std::string longText(100, 'a');  // too long for an inline string
  // Shorter than the smallest result below (50 bytes), so the new text would normally not fit the
  // buffer that result already owns, and an allocation is needed.
  const std::string before(40, 'z');
  using Operation = ErrorCode (*)(const std::string&, std::string&);
  // The text is passed by reference: a copy made for the call would itself allocate while the flag
  // is set.
  const Operation operations[] = {
      [](const std::string& t, std::string& r) { return UpperCase(t, r); },
      [](const std::string& t, std::string& r) { return TrimLeft(t, r); },
      [](const std::string& t, std::string& r) { return LeftPart(t, 50, r); },
      [](const std::string& t, std::string& r) { return RightPart(t, 50, r); },
      [](const std::string& t, std::string& r) {
        return Substring(t, 2, 90, r);
      },
      [](const std::string& t, std::string& r) { return JoinText(t, t, r); },
  };
  for (Operation operation : operations) {
    std::string result = before;
    gFailAllocations = true;
    // The error is kept and compared only once the flag is cleared, as the test macros may
    // allocate too.
    const ErrorCode error = operation(longText, result);
    gFailAllocations = false;
    EXPECT_EQ(ErrorCode::kOutOfTextSpace, error);
    EXPECT_EQ(before, result);
    // The same call with a working heap must succeed, which ties the failure above to the
    // allocation and not to the arguments.
    ASSERT_EQ(kNone, operation(longText, result));
    EXPECT_NE(before, result);
  }
}

}  // namespace
}  // namespace talmero
