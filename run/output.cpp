#include "run/output.h"

#include <array>
#include <cstddef>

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

// The most pieces PrintPieces gathers before it hands them over.
constexpr std::size_t kGatheredPieces = 16;

// Prints up to kGatheredPieces pieces, the last with a line end when
// `endLine`: each is formatted and written to the report file in turn, and
// the console gets the pieces written, up to and including one whose write
// to the file failed, as PrintItem would have given them.
ErrorCode PrintGathered(std::span<const OutputPiece> pieces, bool endLine) {
  std::array<NumberBuffer, kGatheredPieces> numbers;
  std::array<ConsoleItem, kGatheredPieces> items;
  std::size_t written = 0;
  ErrorCode error = ErrorCode::kNone;
  for (; written < pieces.size(); ++written) {
    const OutputPiece& piece = pieces[written];
    const bool lineEnd = endLine && written + 1 == pieces.size();
    std::string_view text = piece.text;
    if (!piece.picture.empty()) {
      outputItem.pendingValue = piece.value;
      error = PictureFormat(piece.picture, piece.value, numbers[written]);
      if (error != ErrorCode::kNone) break;
      text = numbers[written].View();
    }
    items[written] = {text,
                      {.endLine = lineEnd, .fitCheck = piece.picture.empty()}};
    error = WriteReportFile(text, lineEnd);
    KeepText(text, lineEnd);
    if (error != ErrorCode::kNone) {
      ++written;
      break;
    }
  }
  WriteConsoleItems(std::span(items.data(), written));
  return error;
}

}  // namespace

ErrorCode PrintPieces(std::span<const OutputPiece> pieces, bool endLine) {
  outputItem.pendingText.clear();
  outputItem.pendingPicture.clear();
  while (pieces.size() > kGatheredPieces) {
    if (ErrorCode e = PrintGathered(pieces.first(kGatheredPieces), false);
        e != ErrorCode::kNone) {
      return e;
    }
    pieces = pieces.subspan(kGatheredPieces);
  }
  return PrintGathered(pieces, endLine);
}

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
