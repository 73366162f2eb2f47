#ifndef TALMERO_SERVICES_CONSOLE_CONSOLE_H_
#define TALMERO_SERVICES_CONSOLE_CONSOLE_H_

// The console (a terminal driven by control sequences, or redirected
// standard output), the report file's text items, and the end of the run.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "services/error_code.h"

namespace talmero {

/// The file number of the report file.
inline constexpr int kReportFileNumber = 2;

struct ConsoleState {
  int width = 80;
  int rows = 25;
  int windowTop = 1;
  int windowBottom = 24;
  int cursorRow = 1;
  int cursorColumn = 1;  // may stand at width + 1 after the last column
  int foreground = 7;
  int background = 0;
  bool redirected = true;
  // A terminal without cursor control (TERM unset, empty or "dumb"): the
  // console writes the redirected stream to it, each byte as its glyph.
  bool plainTerminal = false;
  int outColumn = 1;  // redirected or plain: the column of the next byte
};

/// The console of the run, for reading.
const ConsoleState& GetConsoleState();

/// Sets the console up from the real standard output: a terminal (its size
/// from the terminal, 80x25 when it does not answer), a terminal without
/// cursor control (by TERM) or redirected output.
void ResetConsole();

/// Sets the console up silent: it writes nothing anywhere and leaves the
/// terminal as it is, for a run whose standard output is not the console's
/// (quiet, or an export written there).
void ResetConsoleSilent();

/// Blanks the whole screen in the current colours; the cursor goes to row
/// `windowTop`, column 1. Nothing reaches redirected output or a terminal
/// without cursor control.
void ClearScreen();

/// Sets the colour of the characters written from now on (0 to 31).
void SetForeground(int colour);

/// How WriteConsole places a text.
struct ConsoleWrite {
  bool endLine = false;  // a line end follows the text
  bool fitCheck = true;  // a text longer than the rest of the line starts
                         // a new line first
};

/// Writes `text` to the console as `how` says. Console output does not
/// fail.
void WriteConsole(std::string_view text, ConsoleWrite how);

/// One item of WriteConsoleItems: a text and how it is placed.
struct ConsoleItem {
  std::string_view text;
  ConsoleWrite how;
};

/// Writes the items in order, each as WriteConsole writes it: the same
/// bytes, handed to a redirected console at once (the items of one line of
/// the report).
void WriteConsoleItems(std::span<const ConsoleItem> items);

/// Writes `count` dots, each as WriteConsole(".", {}) writes one: the
/// progress of a scan, many at a time.
void WriteConsoleDots(std::size_t count);

/// Writes any console output held back to its destination now.
void FlushConsole();

/// Appends `text`, then CR LF when `endLine` is set, to the report file.
/// Raises kBadFileNumber when it is not open and the flush codes of
/// WriteFileBytes.
[[nodiscard]] ErrorCode WriteReportFile(std::string_view text, bool endLine);

/// Ends the run: closes every open file (the report file gets the rest of its
/// block), writes held console output and hands the terminal back. Returns
/// the first failure of closing.
[[nodiscard]] ErrorCode EndRun();

}  // namespace talmero

#endif  // TALMERO_SERVICES_CONSOLE_CONSOLE_H_
