#include "config/config.h"

#include <string>
#include <string_view>

#include "run/run_state.h"
#include "services/files/files.h"
#include "services/text/text.h"

namespace talmero {
namespace {

constexpr int kConfigFileNumber = 1;
constexpr std::string_view kConfigFileName = "TALMERO.cfg";

// Appends the name of every LOG line of the open configuration file.
ErrorCode ReadLogLines(NameList& logFileList) {
  std::string line;
  std::string keyword;
  std::string name;
  for (;;) {
    bool atEnd = false;
    if (ErrorCode e = AtEndOfFile(kConfigFileNumber, atEnd);
        e != ErrorCode::kNone) {
      return e;
    }
    if (atEnd) return ErrorCode::kNone;
    if (ErrorCode e = ReadLine(kConfigFileNumber, line);
        e != ErrorCode::kNone) {
      return e;
    }
    UpperCaseInPlace(line);
    if (ErrorCode e = LeftPart(line, 3, keyword); e != ErrorCode::kNone) {
      return e;
    }
    if (!TextEqual(keyword, "LOG")) continue;
    // The fourth character is skipped whatever it is: "LOG mail.log" and
    // "LOGFILE X" both name what follows it ("MAIL.LOG", "ILE X").
    if (ErrorCode e = Substring(line, 5, kMaxTextLength, name);
        e != ErrorCode::kNone) {
      return e;
    }
    logFileList.push_back(name);
  }
}

}  // namespace

ErrorCode ReadConfiguration() {
  if (ErrorCode e =
          OpenFile(kConfigFileNumber, kConfigFileName, FileMode::kReading);
      e != ErrorCode::kNone) {
    return e;
  }
  // Windows PowerShell writes UTF-16 with a mark, and editors may put the
  // mark of UTF-8 in front: either is read as the code page's bytes.
  ErrorCode readError = ReadAsMarkedText(kConfigFileNumber);
  if (readError == ErrorCode::kNone) {
    readError = ReadLogLines(GetRunState().logFileList);
  }
  const ErrorCode closeError = CloseFile(kConfigFileNumber);
  return readError != ErrorCode::kNone ? readError : closeError;
}

}  // namespace talmero
