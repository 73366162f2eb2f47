#include "config/config.h"
namespace talmero {
ErrorCode ReadConfiguration() { return ErrorCode::kNone; }
}  // namespace talmero
