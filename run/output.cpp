/*
 * Callers fill one shared item through GetOutputItem, then PrintLine or PrintPart sends it to the
 * console and the report file by the same path.
 */
#include "run/output.h"

#include "services/console/console.h"
#include "services/numbers/numbers.h"

namespace talmero {
namespace {

OutputItem outputItem;

ErrorCode PrintItem(bool endLine) {
  ErrorCode error = ErrorCode::kNone;
  if (!outputItem.pendingPicture.empty()) {
    NumberBuffer text;
    error =
        PictureFormat(outputItem.pendingPicture, outputItem.pendingValue, text);
    // A value that fails to format reaches neither the console nor the file.
    if (error == ErrorCode::kNone) {
      WriteConsole(text.View(), {.endLine = endLine, .fitCheck = false});
      error = WriteReportFile(text.View(), endLine);
    }
  } else {
    // With nothing pending, this writes empty text, so PrintLine gives a bare line end.
    WriteConsole(outputItem.pendingText,
                 {.endLine = endLine, .fitCheck = true});
    error = WriteReportFile(outputItem.pendingText, endLine);
  }
  // Reached on failure too, so the next print cannot repeat this item.
  outputItem.pendingText.clear();
  outputItem.pendingPicture.clear();
  return error;
}

}  // namespace

OutputItem& GetOutputItem() { return outputItem; }

void ResetOutputItem() { outputItem = OutputItem{}; }

ErrorCode PrintLine() { return PrintItem(/*endLine=*/true); }

ErrorCode PrintPart() { return PrintItem(/*endLine=*/false); }

}  // namespace talmero
