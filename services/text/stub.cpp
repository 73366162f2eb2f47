// Placeholder until the text operations land; deleted by the real implementation.
#include "services/text/text.h"
namespace talmero {
// Reports success and leaves the caller's string as it was; the parameters are unnamed because
// none is read.
ErrorCode UpperCase(std::string_view, std::string&) { return ErrorCode::kNone; }
void UpperCaseInPlace(std::string&) {}
ErrorCode TrimLeft(std::string_view, std::string&) { return ErrorCode::kNone; }
ErrorCode LeftPart(std::string_view, int, std::string&) { return ErrorCode::kNone; }
ErrorCode RightPart(std::string_view, int, std::string&) { return ErrorCode::kNone; }
ErrorCode Substring(std::string_view, int, int, std::string&) { return ErrorCode::kNone; }
// 0 is the "no occurrence" answer, as positions count from 1.
int FindText(std::string_view, std::string_view) { return 0; }
ErrorCode JoinText(std::string_view, std::string_view, std::string&) { return ErrorCode::kNone; }
bool TextEqual(std::string_view a, std::string_view b) { return a == b; }
ErrorCode NumericValue(std::string_view, double&) { return ErrorCode::kNone; }
// Defines the function declared with Extended only while Extended is long double; a different type
// would make this a separate overload.
ErrorCode RoundToIndex(long double, int&) { return ErrorCode::kNone; }
long double IntegerPart(long double x) { return x; }
}  // namespace talmero
