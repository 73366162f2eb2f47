// The console logic (text window, wrapping, the fit rule, redirected output),
// the report file's items and the end of the run. The logic drives a screen
// through ScreenOps and knows nothing of control sequences.

#include "services/console/console.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/console/console_internal.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/host/host.h"

namespace talmero {
namespace {

constexpr int kStandardWidth = 80;
constexpr int kStandardRows = 25;
constexpr std::string_view kLineEnd = "\r\n";

ConsoleState state;
const ScreenOps* screen = nullptr;  // null when writing a stream
std::string* testSink = nullptr;    // ResetConsoleForTest's destination
// The terminal must be handed back.
volatile std::sig_atomic_t terminalInUse = 0;
// The run was continued after a stop: the terminal is to be set up again.
volatile std::sig_atomic_t redrawPending = 0;

int CurrentAttribute() {
  return ColourAttribute(state.foreground, state.background);
}

// Column 1 of the next row, or the window moves up at its bottom row.
void NewLine() {
  state.cursorColumn = 1;
  if (state.cursorRow < state.windowBottom) {
    ++state.cursorRow;
    return;
  }
  screen->scrollUp(state.windowTop, state.windowBottom, CurrentAttribute());
}

bool NeedsNewLineToFit(std::string_view text, int column) {
  if (text.empty() || column == 1) return false;
  // Past the last column nothing is left: (80 + 1 - 86) is below zero.
  return static_cast<long>(text.size()) > state.width + 1 - column;
}

// The bytes of stream items gathered on the stack and handed to the held
// output at once, when the room is full and when the gathering ends: one
// hand-over for an item, or for the items of a line, in place of one for
// each of their pieces. Asks for no memory, so the failure report of a run
// out of memory still reaches the console.
class StreamGather {
 public:
  StreamGather() = default;
  StreamGather(const StreamGather&) = delete;
  StreamGather& operator=(const StreamGather&) = delete;
  ~StreamGather() { Flush(); }
  void Put(std::string_view bytes) {
    if (bytes.size() > sizeof bytes_ - size_) {
      Flush();
      // A text longer than the room goes over as it is.
      if (bytes.size() > sizeof bytes_) {
        HoldBytes(bytes);
        return;
      }
    }
    std::memcpy(bytes_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Flush() {
    if (size_ == 0) return;
    HoldBytes(std::string_view(bytes_, size_));
    size_ = 0;
  }

 private:
  char bytes_[512];
  std::size_t size_ = 0;
};

// On a terminal without cursor control the bytes of a text are shown as
// their glyphs, so that none of them (an ESC in a file name) can act on it:
// "A\x1b" -> "A\u2190". Only the console's own line ends go out as bytes.
void PutShown(std::string_view text, StreamGather& out) {
  if (!state.plainTerminal) {
    out.Put(text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte > 0x20 && byte < 0x7F) continue;
    if (i > start) out.Put(text.substr(start, i - start));
    out.Put(Cp437Glyph(byte));
    start = i + 1;
  }
  if (start < text.size()) out.Put(text.substr(start));
}

// Redirected output, and a terminal without cursor control: a stream of
// bytes with CR LF line ends, broken only by line ends and the fit rule.
void WriteStream(std::string_view text, bool endLine, bool fitCheck,
                 StreamGather& out) {
  if (fitCheck && NeedsNewLineToFit(text, state.outColumn)) {
    out.Put(kLineEnd);
    state.outColumn = 1;
  }
  PutShown(text, out);
  state.outColumn += static_cast<int>(text.size());
  if (endLine) {
    out.Put(kLineEnd);
    state.outColumn = 1;
  }
}

// "ABC" at column 79 of 80: "AB" fills the row, "C" goes to column 1 below.
void WriteOnScreen(std::string_view text, bool endLine, bool fitCheck) {
  if (fitCheck && NeedsNewLineToFit(text, state.cursorColumn)) NewLine();
  while (!text.empty()) {
    if (state.cursorColumn > state.width) NewLine();
    std::size_t run = std::min(
        text.size(),
        static_cast<std::size_t>(state.width + 1 - state.cursorColumn));
    screen->putRun(state.cursorRow, state.cursorColumn, text.substr(0, run),
                   CurrentAttribute());
    state.cursorColumn += static_cast<int>(run);
    text.remove_prefix(run);
  }
  if (endLine) NewLine();
  // After the last column the visible cursor stays in that column.
  screen->placeCursor(state.cursorRow,
                      std::min(state.cursorColumn, state.width));
  screen->endItem();
}

long WriteToTestSink(HostHandle, const void* buffer, std::size_t count) {
  if (testSink != nullptr) {
    testSink->append(static_cast<const char*>(buffer), count);
  }
  return static_cast<long>(count);
}

// Where the cursor goes when the terminal is handed back: after the last
// output, on the next row when the last row written is full.
void RestorePosition(int& row, int& column) {
  row = state.cursorRow;
  column = state.cursorColumn;
  if (column > state.width) {
    row = std::min(row + 1, state.rows);
    column = 1;
  }
}

void HandBackTerminal() {
  if (terminalInUse == 0) return;
  terminalInUse = 0;
  int row, column;
  RestorePosition(row, column);
  if (screen == &ConsoleCellOps()) {
    PlaceConsoleCursor(row, column);
    return;
  }
  char buffer[64];
  HoldBytes(std::string_view(
      buffer, FormatTerminalRestore(buffer, sizeof buffer, row, column)));
}

// Writes the held output, hands the terminal back and dies of the signal as
// if there were no handler.
void OnTerminationSignal(int signal) {
  // The report's new file goes first: the old report stays as it was.
  RemovePendingFileFromSignal();
  // A terminal stopped by its user (Ctrl-S) would hold every write, and
  // the run with it: the handler's writes give up after a while instead.
  const bool waited = SetStandardOutputWaits(false);
  WriteHeldOutputFromSignal();
  if (terminalInUse != 0 && screen == &ConsoleCellOps()) {
    int row, column;
    RestorePosition(row, column);
    PlaceConsoleCursor(row, column);
  } else if (terminalInUse != 0) {
    int row, column;
    RestorePosition(row, column);
    char buffer[64];
    std::size_t length =
        FormatTerminalRestore(buffer, sizeof buffer, row, column);
    WriteAll(kStandardOutput, WriteDirectly, buffer, length);
  }
  ReleaseTerminal();
  (void)SetStandardOutputWaits(waited);
  // SA_RESETHAND put the default action back; the signal stays blocked until
  // the handler returns, and then it ends the process.
  RaiseSignal(signal);
}

// Ctrl-Z: the terminal is handed back before the run stops, without
// waiting on a terminal that takes nothing, and drawn again once the run
// goes on.
void OnStopSignal(int) {
  if (terminalInUse != 0 && screen == &TerminalOps()) {
    const bool waited = SetStandardOutputWaits(false);
    int row, column;
    RestorePosition(row, column);
    char buffer[64];
    std::size_t length =
        FormatTerminalRestore(buffer, sizeof buffer, row, column);
    WriteAll(kStandardOutput, WriteDirectly, buffer, length);
    (void)SetStandardOutputWaits(waited);
  }
  StopProcessFromHandler();
}

void OnContinueSignal(int) { redrawPending = 1; }

// The terminal is set up again and the screen drawn from the console's own
// state at the next item after the run was continued.
void RedrawIfContinued() {
  if (redrawPending == 0) return;
  redrawPending = 0;
  if (terminalInUse == 0 || screen != &TerminalOps()) return;
  RedrawTerminal(state.cursorRow, std::min(state.cursorColumn, state.width));
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A reader that goes away must not end the run: the write fails instead
  // and the bytes are dropped. A signal ignored by whoever started us
  // (nohup) stays ignored.
  InstallTerminationHandler(OnTerminationSignal);
  InstallStopHandlers(OnStopSignal, OnContinueSignal);
}

void ResetState(bool redirected, bool plainTerminal, int width, int rows) {
  StopHeldOutput();
  terminalInUse = 0;
  redrawPending = 0;
  state = ConsoleState{};
  state.redirected = redirected;
  state.plainTerminal = plainTerminal;
  state.width = std::max(width, 1);
  // At least one row of text window above the last row.
  state.rows = std::max(rows, 3);
  state.windowTop = 1;
  state.windowBottom = state.rows - 1;
  screen = redirected || plainTerminal ? nullptr : &TerminalOps();
}

void StartConsole(HostHandle fd, WriteCall write) {
  StartHeldOutput(fd, write);
  if (screen == nullptr) return;
  if (screen == &TerminalOps()) StartTerminal(state.width, state.rows);
  terminalInUse = 1;
}

}  // namespace

bool TerminalHasCursorControl(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

int ColourAttribute(int foreground, int background) {
  int attribute = (background & 7) * 16 + (foreground & 15);
  return foreground >= 16 ? attribute + 128 : attribute;
}

const ConsoleState& GetConsoleState() { return state; }

void ResetConsole() {
  testSink = nullptr;
  KeepStandardOutputTaken();
  bool redirected = !StandardOutputIsTerminal();
  // A terminal that takes no cursor control gets the redirected stream, 80
  // columns wide like it, whatever its size.
  bool plainTerminal = !redirected && !TerminalHasCursorControl(TerminalName());
  // A terminal without cursor control is taken too: it shows glyphs.
  if (!redirected && !TakeTerminal()) plainTerminal = true;
  int width = kStandardWidth;
  int rows = kStandardRows;
  if (!redirected && !plainTerminal) (void)TerminalSize(width, rows);
  ResetState(redirected, plainTerminal, width, rows);
  if (screen != nullptr && TerminalDrawsCells()) screen = &ConsoleCellOps();
  InstallSignalHandlers();
  StartConsole(kStandardOutput, WriteStandardOutput);
}

// The silent console's write: every byte is taken, none goes anywhere.
long DiscardWrite(HostHandle, const void*, std::size_t count) {
  return static_cast<long>(count);
}

void ResetConsoleSilent() {
  testSink = nullptr;
  KeepStandardOutputTaken();
  ResetState(/*redirected=*/true, /*plainTerminal=*/false, kStandardWidth,
             kStandardRows);
  InstallSignalHandlers();
  StartConsole(kStandardOutput, DiscardWrite);
}

void ResetConsoleForTest(bool redirected, int width, int rows,
                         std::string* sink) {
  ResetState(redirected, /*plainTerminal=*/false,
             redirected ? kStandardWidth : width,
             redirected ? kStandardRows : rows);
  testSink = sink;
  StartConsole(kStandardOutput, WriteToTestSink);
}

void ResetPlainTerminalForTest(std::string* sink) {
  ResetState(/*redirected=*/false, /*plainTerminal=*/true, kStandardWidth,
             kStandardRows);
  testSink = sink;
  StartConsole(kStandardOutput, WriteToTestSink);
}

void ClearScreen() {
  if (screen == nullptr) return;
  RedrawIfContinued();
  screen->clear(CurrentAttribute());
  state.cursorRow = state.windowTop;
  state.cursorColumn = 1;
  screen->placeCursor(state.cursorRow, state.cursorColumn);
  screen->endItem();
}

void SetForeground(int colour) { state.foreground = colour; }

void WriteConsole(std::string_view text, ConsoleWrite how) {
  RedrawIfContinued();
  if (screen == nullptr) {
    StreamGather out;
    WriteStream(text, how.endLine, how.fitCheck, out);
    return;
  }
  WriteOnScreen(text, how.endLine, how.fitCheck);
}

void WriteConsoleItems(std::span<const ConsoleItem> items) {
  RedrawIfContinued();
  if (screen == nullptr) {
    StreamGather out;
    for (const ConsoleItem& item : items) {
      WriteStream(item.text, item.how.endLine, item.how.fitCheck, out);
    }
    return;
  }
  for (const ConsoleItem& item : items) {
    WriteOnScreen(item.text, item.how.endLine, item.how.fitCheck);
  }
}

// On a stream the dots of a row go out as one run: a dot is a byte of its
// own, and with the fit rule it starts a new line only past the last
// column. A screen takes them one at a time, each placed as an item.
void WriteConsoleDots(std::size_t count) {
  RedrawIfContinued();
  if (screen != nullptr) {
    for (; count > 0; --count) WriteOnScreen(".", false, true);
    return;
  }
  static constexpr std::string_view kDots =
      "................................................................";
  while (count > 0) {
    if (NeedsNewLineToFit(".", state.outColumn)) {
      HoldBytes(kLineEnd);
      state.outColumn = 1;
    }
    const std::size_t run =
        std::min({count, kDots.size(),
                  static_cast<std::size_t>(state.width + 1 - state.outColumn)});
    HoldBytes(kDots.substr(0, run));
    state.outColumn += static_cast<int>(run);
    count -= run;
  }
}

void FlushConsole() {
  RedrawIfContinued();
  FlushHeldOutput();
}

ErrorCode WriteReportFile(std::string_view text, bool endLine) {
  if (ErrorCode e = WriteFileBytes(kReportFileNumber, text);
      e != ErrorCode::kNone) {
    return e;
  }
  if (!endLine) return ErrorCode::kNone;
  return WriteFileBytes(kReportFileNumber, kLineEnd);
}

ErrorCode EndRun() {
  ErrorCode closing = CloseAllFiles();
  RedrawIfContinued();
  HandBackTerminal();
  StopHeldOutput();
  // The sequences are out: the terminal's own settings may go back.
  ReleaseTerminal();
  testSink = nullptr;  // a test's sink may go away after the run
  return closing;
}

void ResetConsoleOnMemoryScreen(MemoryScreen* memory) {
  ResetState(false, false, memory->width, memory->rows);
  testSink = nullptr;
  screen = &MemoryScreenOps(memory);
}

}  // namespace talmero
