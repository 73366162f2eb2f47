#ifndef TALMERO_RUN_OUTPUT_H_
#define TALMERO_RUN_OUTPUT_H_

// The pending output item and the two procedures that print it to the
// console and then to the report file.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// One piece of a printed line: a text, or a value in its digit picture.
struct OutputPiece {
  std::string_view text = {};
  std::string_view picture = {};  // a picture wins over the text
  Single value = 0;
};

/// Prints each piece as PrintPart prints a pending item that holds it, the
/// last one as PrintLine when `endLine` is set: the same bytes, the
/// console's handed over at once (a row of the report). Raises the
/// failures of PrintPart; the pieces after the failing one are not printed.
/// Leaves the pending item empty, its value the last picture's.
[[nodiscard]] ErrorCode PrintPieces(std::span<const OutputPiece> pieces,
                                    bool endLine);

/// From now on, keeps the text of every line that PrintLine ends, its
/// items joined as the report file got them, without the line end: what
/// the run hands on beside the page. Off at the start of a run
/// (ResetOutputItem), and then no line is kept.
void KeepPrintedLines();

/// The lines kept since KeepPrintedLines, in order.
const std::vector<std::string>& PrintedLines();

}  // namespace talmero

#endif  // TALMERO_RUN_OUTPUT_H_
