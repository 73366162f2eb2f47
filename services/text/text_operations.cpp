#include <algorithm>
#include <cstddef>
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

}  // namespace

ErrorCode UpperCase(std::string_view text, std::string& result) {
  std::string upper;
  if (ErrorCode e = CopyText(text, upper); e != ErrorCode::kNone) return e;
  UpperCaseInPlace(upper);
  result = std::move(upper);
  return ErrorCode::kNone;
}

void UpperCaseInPlace(std::string& text) {
  // One unsigned compare per byte and no branch on the data, so the loop
  // vectorises; bytes from 80h up stay as they are.
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool small = static_cast<unsigned char>(byte - 'a') < 26;
    c = static_cast<char>(byte - (small ? 0x20 : 0));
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
