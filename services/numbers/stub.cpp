// Placeholder until the formats land; deleted by the real implementation.
#include "services/numbers/numbers.h"
namespace talmero {
NumberBuffer NumberText(Single) { return {}; }
ErrorCode ParseDigitField(std::string_view, DigitField&) { return ErrorCode::kNone; }
ErrorCode PictureFormat(std::string_view, Single, NumberBuffer&) { return ErrorCode::kNone; }
}  // namespace talmero
