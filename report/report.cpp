#include "report/report.h"
namespace talmero {
ErrorCode PrintReport() { return ErrorCode::kNone; }
const char* ErrorMessage(ErrorCode) { return "Unspecified error"; }
int ErrorReport(ErrorCode) { return 1; }
}  // namespace talmero
