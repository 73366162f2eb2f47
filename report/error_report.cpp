#include <string_view>

#include "report/report.h"
#include "services/console/console.h"

namespace talmero {

const char* ErrorMessage(ErrorCode error) {
  switch (error) {
    case ErrorCode::kDeviceIoError:
      return "Comm Port I/O Error";
    case ErrorCode::kReturnWithoutGosub:
      return "Return w/o Gosub";
    case ErrorCode::kOutOfData:
      return "Out of Data";
    case ErrorCode::kIllegalFunctionCall:
      return "Illegal Function Call";
    case ErrorCode::kOverflow:
      return "Overflow";
    case ErrorCode::kBadFileName:
      return "Bad file name specified";
    case ErrorCode::kFileNotFound:
      return "File not found";
    case ErrorCode::kPermissionDenied:
      return "Permission denied";
    case ErrorCode::kBadFileMode:
      return "Bad file mode";
    case ErrorCode::kOutOfMemory:
      return "Out of Memory";
    case ErrorCode::kDivisionByZero:
      return "Division by Zero";
    case ErrorCode::kBadFileNumber:
      return "Bad File Name or Number";
    default:
      return "Unspecified error";
  }
}

int ErrorReport(ErrorCode error) {
  // The first bare line end ends a line the cursor stands in, so that
  // "Program Terminated On Error" always starts at the first column.
  WriteConsole("", {.endLine = true, .fitCheck = true});
  WriteConsole("", {.endLine = true, .fitCheck = true});
  WriteConsole("Program Terminated On Error",
               {.endLine = true, .fitCheck = true});
  WriteConsole(ErrorMessage(error), {.endLine = true, .fitCheck = true});
  WriteConsole("", {.endLine = true, .fitCheck = true});
  // A failure while the files are closed is not reported a second time.
  (void)EndRun();
  return 1;
}

}  // namespace talmero
