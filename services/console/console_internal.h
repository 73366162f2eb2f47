#ifndef TALMERO_SERVICES_CONSOLE_CONSOLE_INTERNAL_H_
#define TALMERO_SERVICES_CONSOLE_CONSOLE_INTERNAL_H_

// The pieces of the console behind console.h: the screen operations the
// console logic drives, their two back ends (a terminal and an in-memory
// screen for tests), the character set, and the output held back for a
// moment so that bursts reach standard output in whole writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/host/host.h"
#include "services/text/text.h"

namespace talmero {

/// The screen operations the console logic is written in. Rows and columns
/// count from 1; `attribute` is a PC colour attribute (background * 16 +
/// foreground, plus 128 for blinking).
struct ScreenOps {
  /// Puts `bytes` at `row`, from `column` on; they all fit on the row.
  void (*putRun)(int row, int column, std::string_view bytes, int attribute);
  /// Moves rows `top` to `bottom` up by one; `bottom` becomes blank in
  /// `attribute`.
  void (*scrollUp)(int top, int bottom, int attribute);
  /// Shows the cursor at `row`, `column`.
  void (*placeCursor)(int row, int column);
  /// Blanks the whole screen in `attribute`.
  void (*clear)(int attribute);
  /// Hands over what one console item produced.
  void (*endItem)();
};

/// Whether a terminal of type `term` (TERM, null when unset) takes cursor
/// and colour sequences: not when it is unset, empty or "dumb".
bool TerminalHasCursorControl(const char* term);

/// The colour attribute of `foreground` (0 to 31) on `background`.
int ColourAttribute(int foreground, int background);

/// A screen in memory: the test back end.
struct MemoryScreen {
  int width = 80;
  int rows = 25;
  std::vector<unsigned char> bytes;      // rows * width, row by row
  std::vector<std::uint8_t> attributes;  // the same cells
  int cursorRow = 1;
  int cursorColumn = 1;
  int scrolls = 0;  // how often the window moved up

  /// Row `row` as written, trailing blanks included.
  std::string Row(int row) const;
  /// The attribute of the cell at `row`, `column`.
  int AttributeAt(int row, int column) const;
};

/// The in-memory back end, drawing on `screen`: its cells are set to size and
/// filled with '~' in attribute 0, so that a test sees which cells were
/// written.
const ScreenOps& MemoryScreenOps(MemoryScreen* screen);

/// Sets the console up as a terminal of the size of `screen` that draws on
/// `screen` (which must outlive the use), with the MemoryScreenOps.
void ResetConsoleOnMemoryScreen(MemoryScreen* screen);

/// The terminal back end: control sequences and glyphs, handed over to the
/// held output at the end of each item.
const ScreenOps& TerminalOps();

/// The cell back end, for a console the host draws in cells: each operation
/// goes to the host's cells at once.
const ScreenOps& ConsoleCellOps();

/// Starts driving a terminal of `width` x `rows`: autowrap off and the text
/// window rows 1 to `rows` - 1 as the scroll region; the cursor is at row
/// 1, column 1 afterwards.
void StartTerminal(int width, int rows);

/// Sets the terminal up again and draws the whole screen as the console
/// last drew it, the cursor at `row`, `column`: after the terminal was
/// handed to another program meanwhile (the run was stopped).
void RedrawTerminal(int row, int column);

/// Writes into `out` (room for `capacity` bytes) the sequences that hand the
/// terminal back: scroll region reset, autowrap on, attributes off, cursor
/// at `row`, `column`. Returns the length. Safe in a signal handler.
std::size_t FormatTerminalRestore(char* out, std::size_t capacity, int row,
                                  int column);

/// Console bytes are held back at most this long before they are written.
inline constexpr std::chrono::milliseconds kMaxHoldTime{50};
/// The held output's room; a producer that finds it full waits for the
/// writer.
inline constexpr std::size_t kHeldOutputCapacity = std::size_t{256} * 1024;

/// Starts holding output for `fd`, written with `write` by a writer thread
/// that runs with the termination signals blocked. Stops a previous one.
void StartHeldOutput(HostHandle fd, WriteCall write);

/// Holds `bytes`; they are written within kMaxHoldTime. Without a writer
/// thread they are written at once.
void HoldBytes(std::string_view bytes);

/// Writes every byte held so far before it returns.
void FlushHeldOutput();

/// Writes what is held and stops the writer thread.
void StopHeldOutput();

/// From a signal handler: writes what is held, unless the writer thread is
/// stuck in a write for long. Async-signal-safe.
void WriteHeldOutputFromSignal();

}  // namespace talmero

#endif  // TALMERO_SERVICES_CONSOLE_CONSOLE_INTERNAL_H_
