#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "services/text/text.h"

namespace talmero {
namespace {

// Gives `text` its own copy of `bytes`. The text space is the heap, so the
// only way a text does not fit is a failed allocation; it is caught here, at
// the one place that allocates, and becomes its code.
[[nodiscard]] ErrorCode CopyText(std::string_view bytes, std::string& text) {
  try {
    text.assign(bytes);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfTextSpace;
  } catch (const std::length_error&) {
    return ErrorCode::kOutOfTextSpace;
  }
  return ErrorCode::kNone;
}

// Builds the copy aside and moves it into `result` only when it succeeded,
// so a failure leaves `result` as it was. `bytes` may view `result` itself.
[[nodiscard]] ErrorCode SetText(std::string_view bytes, std::string& result) {
  std::string copy;
  if (ErrorCode e = CopyText(bytes, copy); e != ErrorCode::kNone) return e;
  result = std::move(copy);
  return ErrorCode::kNone;
}

// Upper-cases the eight bytes of `word` at once. On the low seven bits of
// each byte, adding 1Fh sets the top bit from "a" (61h) up and adding 05h
// from "{" (7Bh) up; neither sum carries into the next byte. A byte from 80h
// up is excluded by its own top bit, and a letter loses its 20h bit.
std::uint64_t UpperCaseWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTopBits = 0x80 * kOnes;
  const std::uint64_t low7 = word & ~kTopBits;
  const std::uint64_t fromA = low7 + 0x1F * kOnes;
  const std::uint64_t fromBrace = low7 + 0x05 * kOnes;
  const std::uint64_t small = fromA & ~fromBrace & ~word & kTopBits;
  return word ^ (small >> 2);
}

}  // namespace

ErrorCode UpperCase(std::string_view text, std::string& result) {
  std::string upper;
  if (ErrorCode e = CopyText(text, upper); e != ErrorCode::kNone) return e;
  UpperCaseInPlace(upper);
  result = std::move(upper);
  return ErrorCode::kNone;
}

void UpperCaseInPlace(std::string& text) {
  char* const bytes = text.data();
  const std::size_t length = text.size();
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= length; i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    word = UpperCaseWord(word);
    std::memcpy(bytes + i, &word, sizeof word);
  }
  for (; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (static_cast<unsigned char>(byte - 'a') < 26)
      bytes[i] = static_cast<char>(byte - 0x20);
  }
}

ErrorCode TrimLeft(std::string_view text, std::string& result) {
  const std::size_t first = text.find_first_not_of(' ');
  return SetText(
      first == std::string_view::npos ? std::string_view() : text.substr(first),
      result);
}

ErrorCode LeftPart(std::string_view text, int count, std::string& result) {
  if (count < 0) return ErrorCode::kIllegalFunctionCall;
  return SetText(text.substr(0, static_cast<std::size_t>(count)), result);
}

ErrorCode RightPart(std::string_view text, int count, std::string& result) {
  if (count < 0) return ErrorCode::kIllegalFunctionCall;
  const std::size_t keep =
      std::min(text.size(), static_cast<std::size_t>(count));
  return SetText(text.substr(text.size() - keep), result);
}

ErrorCode Substring(std::string_view text, int start, int count,
                    std::string& result) {
  if (count < 0) return ErrorCode::kIllegalFunctionCall;
  if (start < 1) return ErrorCode::kIllegalFunctionCall;
  const std::size_t offset = static_cast<std::size_t>(start) - 1;
  // "ABC" from 4 -> "": a start beyond the last character is no failure.
  if (offset >= text.size()) return SetText(std::string_view(), result);
  return SetText(text.substr(offset, static_cast<std::size_t>(count)), result);
}

int FindText(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  // string_view::find scans for the first byte with memchr and compares the
  // rest with memcmp; an empty pattern is found at offset 0.
  const std::size_t offset = text.find(pattern);
  return offset == std::string_view::npos ? 0 : static_cast<int>(offset) + 1;
}

ErrorCode JoinText(std::string_view first, std::string_view second,
                   std::string& result) {
  if (first.size() + second.size() > static_cast<std::size_t>(kMaxTextLength))
    return ErrorCode::kIllegalFunctionCall;
  std::string joined;
  try {
    joined.reserve(first.size() + second.size());
    joined.append(first);
    joined.append(second);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kOutOfTextSpace;
  }
  result = std::move(joined);
  return ErrorCode::kNone;
}

bool TextEqual(std::string_view first, std::string_view second) {
  return first == second;
}

}  // namespace talmero
