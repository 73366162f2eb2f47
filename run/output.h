#ifndef TALMERO_RUN_OUTPUT_H_
#define TALMERO_RUN_OUTPUT_H_

// The pending output item and the two procedures that print it to the
// console and then to the report file.

#include <string>

#include "services/error_code.h"
#include "services/numbers/number_model.h"

namespace talmero {

struct OutputItem {
  std::string pendingText;
  std::string pendingPicture;  // a picture wins over the pending text
  Single pendingValue = 0;     // never reset by printing
};

/// The run's pending item, owned here.
OutputItem& GetOutputItem();

/// Empties the pending item and sets its value back to 0.
void ResetOutputItem();

/// Prints the pending item with a line end: to the console (text with the
/// fit rule, a picture without it), then to the report file; then empties
/// the text and the picture. Raises the failures of WriteReportFile and
/// PictureFormat; the item is emptied all the same.
[[nodiscard]] ErrorCode PrintLine();

/// PrintLine without the line ends: the next item continues the same line.
[[nodiscard]] ErrorCode PrintPart();

}  // namespace talmero

#endif  // TALMERO_RUN_OUTPUT_H_
