#include "run/output.h"

#include "services/console/console.h"
#include "services/numbers/numbers.h"

namespace talmero {
namespace {

OutputItem outputItem;

// The printed lines, kept when asked for, and the line under way.
struct PrintedText {
  bool keep = false;
  std::string line;
  std::vector<std::string> lines;
};
PrintedText printed;

void KeepText(std::string_view text, bool endLine) {
  if (!printed.keep) return;
  printed.line.append(text);
  if (!endLine) return;
  printed.lines.push_back(std::move(printed.line));
  printed.line.clear();
}

ErrorCode PrintItem(bool endLine) {
  ErrorCode error = ErrorCode::kNone;
  if (!outputItem.pendingPicture.empty()) {
    NumberBuffer text;
    error =
        PictureFormat(outputItem.pendingPicture, outputItem.pendingValue, text);
    if (error == ErrorCode::kNone) {
      WriteConsole(text.View(), {.endLine = endLine, .fitCheck = false});
      error = WriteReportFile(text.View(), endLine);
      KeepText(text.View(), endLine);
    }
  } else {
    WriteConsole(outputItem.pendingText,
                 {.endLine = endLine, .fitCheck = true});
    error = WriteReportFile(outputItem.pendingText, endLine);
    KeepText(outputItem.pendingText, endLine);
  }
  outputItem.pendingText.clear();
  outputItem.pendingPicture.clear();
  return error;
}

}  // namespace

OutputItem& GetOutputItem() { return outputItem; }

void ResetOutputItem() {
  outputItem = OutputItem{};
  printed = PrintedText{};
}

void KeepPrintedLines() { printed.keep = true; }

const std::vector<std::string>& PrintedLines() { return printed.lines; }

ErrorCode PrintLine() { return PrintItem(/*endLine=*/true); }

ErrorCode PrintPart() { return PrintItem(/*endLine=*/false); }

}  // namespace talmero
