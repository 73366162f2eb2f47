#ifndef TALMERO_REPORT_REPORT_H_
#define TALMERO_REPORT_REPORT_H_

#include "services/error_code.h"

namespace talmero {

/// Prints the report of the scan: the period line, the header, one row per
/// node in slot order and the totals row, to the console and the report
/// file. Raises the first failure of writing the report file; printing stops
/// there.
[[nodiscard]] ErrorCode PrintReport();

/// The failure report's message for `error` ("File not found").
const char* ErrorMessage(ErrorCode error);

/// Names the failure on the console, ends the run (every file closed) and
/// returns the exit status of a failed run, 1.
int ErrorReport(ErrorCode error);

}  // namespace talmero

#endif  // TALMERO_REPORT_REPORT_H_
