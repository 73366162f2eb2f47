// The terminal back end of the screen operations: each operation becomes
// control sequences and glyphs, gathered per console item and handed to the
// held output in one piece. The terminal's own cursor and rendition are
// tracked, so that a run of dots costs one byte each and no sequence.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/console_internal.h"
#include "services/console/terminal_sequences.h"

namespace talmero {
namespace {

// The ANSI colour number of each PC colour: PC 1 is blue, ANSI 1 is red.
constexpr int kAnsiColourOfPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Builds a sequence in caller-owned storage, so that a signal handler can
// use it; bytes past `capacity` are dropped.
struct SequenceWriter {
  char* out;
  std::size_t capacity;
  std::size_t length = 0;

  void Put(char c) {
    if (length < capacity) out[length++] = c;
  }
  void Put(std::string_view text) {
    for (char c : text) Put(c);
  }
  void PutNumber(int value) {
    char digits[12];
    int count = 0;
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (count > 0) Put(digits[--count]);
  }
  // "\x1b[5;10H": row 5, column 10.
  void PutCursorPosition(int row, int column) {
    Put(kControlSequenceIntroducer);
    PutNumber(row);
    Put(kParameterSeparator);
    PutNumber(column);
    Put(kCursorPositionFinal);
  }
};

struct Terminal {
  std::string item;  // the bytes of the current console item
  int width = 80;
  int rows = 25;
  // What the screen shows, rows * width cells row by row: the console's
  // bytes and their attributes, from which the screen is drawn again.
  std::vector<unsigned char> cells;
  std::vector<std::uint8_t> cellAttributes;
  // Where the terminal's cursor stands, when `placed`.
  int row = 1;
  int column = 1;
  bool placed = false;
  int attribute = -1;  // the rendition in force; -1 when not known
};

Terminal terminal;

void AppendSequence(void (*build)(SequenceWriter&, int, int), int a, int b) {
  char buffer[64];
  SequenceWriter writer{buffer, sizeof buffer};
  build(writer, a, b);
  terminal.item.append(buffer, writer.length);
}

void MoveCursor(int row, int column) {
  if (terminal.placed && terminal.row == row && terminal.column == column) {
    return;
  }
  AppendSequence(
      [](SequenceWriter& w, int r, int c) { w.PutCursorPosition(r, c); }, row,
      column);
  terminal.row = row;
  terminal.column = column;
  terminal.placed = true;
}

// Attribute 1Eh (yellow on blue) -> "\x1b[0;93;44m"; 87h adds ";5".
void SetRendition(int attribute) {
  if (terminal.attribute == attribute) return;
  AppendSequence(
      [](SequenceWriter& w, int attr, int) {
        int foreground = attr & 15;
        int background = (attr >> 4) & 7;
        w.Put(kControlSequenceIntroducer);
        w.PutNumber(kRenditionReset);
        if ((attr & 128) != 0) {
          w.Put(kParameterSeparator);
          w.PutNumber(kRenditionBlink);
        }
        w.Put(kParameterSeparator);
        w.PutNumber((foreground >= 8 ? kRenditionBrightForeground
                                     : kRenditionForeground) +
                    kAnsiColourOfPcColour[foreground & 7]);
        w.Put(kParameterSeparator);
        w.PutNumber(kRenditionBackground + kAnsiColourOfPcColour[background]);
        w.Put(kGraphicRenditionFinal);
      },
      attribute, 0);
  terminal.attribute = attribute;
}

std::size_t CellOf(int row, int column) {
  return static_cast<std::size_t>(row - 1) * terminal.width + (column - 1);
}

void AppendGlyphs(std::string_view bytes) {
  for (char byte : bytes) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code > 0x20 && code < 0x7F) {
      terminal.item.push_back(byte);
      continue;
    }
    terminal.item.append(Cp437Glyph(code));
  }
}

void PutRun(int row, int column, std::string_view bytes, int attribute) {
  MoveCursor(row, column);
  SetRendition(attribute);
  AppendGlyphs(bytes);
  const auto cell = static_cast<std::ptrdiff_t>(CellOf(row, column));
  std::copy(bytes.begin(), bytes.end(), terminal.cells.begin() + cell);
  std::fill_n(terminal.cellAttributes.begin() + cell, bytes.size(),
              static_cast<std::uint8_t>(attribute));
  terminal.column = column + static_cast<int>(bytes.size());
  // With autowrap off the cursor stays in the last column; be sure of it by
  // placing it again next time.
  if (terminal.column > terminal.width) terminal.placed = false;
}

void ScrollUp(int top, int bottom, int attribute) {
  // The window is the scroll region: an index at its bottom row moves it up
  // and blanks the bottom row in the current background.
  SetRendition(attribute);
  if (!terminal.placed || terminal.row != bottom) MoveCursor(bottom, 1);
  terminal.item.append(kIndex);
  const auto width = static_cast<std::ptrdiff_t>(terminal.width);
  const auto first = static_cast<std::ptrdiff_t>(CellOf(top, 1));
  const auto last = static_cast<std::ptrdiff_t>(CellOf(bottom, 1));
  std::copy(terminal.cells.begin() + first + width,
            terminal.cells.begin() + last + width,
            terminal.cells.begin() + first);
  std::copy(terminal.cellAttributes.begin() + first + width,
            terminal.cellAttributes.begin() + last + width,
            terminal.cellAttributes.begin() + first);
  std::fill_n(terminal.cells.begin() + last, width, ' ');
  std::fill_n(terminal.cellAttributes.begin() + last, width,
              static_cast<std::uint8_t>(attribute));
}

void PlaceCursor(int row, int column) { MoveCursor(row, column); }

void Clear(int attribute) {
  SetRendition(attribute);
  terminal.item.append(kEraseDisplay);
  std::fill(terminal.cells.begin(), terminal.cells.end(), ' ');
  std::fill(terminal.cellAttributes.begin(), terminal.cellAttributes.end(),
            static_cast<std::uint8_t>(attribute));
}

// Autowrap off and "\x1b[1;24r": the text window as the scroll region;
// this homes the cursor.
void AppendSetUp() {
  terminal.item.append(kAutowrapOff);
  AppendSequence(
      [](SequenceWriter& w, int top, int bottom) {
        w.Put(kControlSequenceIntroducer);
        w.PutNumber(top);
        w.Put(kParameterSeparator);
        w.PutNumber(bottom);
        w.Put(kScrollRegionFinal);
      },
      1, terminal.rows - 1);
  terminal.row = 1;
  terminal.column = 1;
  terminal.placed = true;
}

void EndItem() {
  if (terminal.item.empty()) return;
  HoldBytes(terminal.item);
  terminal.item.clear();
}

constexpr ScreenOps kTerminalOps = {PutRun, ScrollUp, PlaceCursor, Clear,
                                    EndItem};

}  // namespace

const ScreenOps& TerminalOps() { return kTerminalOps; }

void StartTerminal(int width, int rows) {
  terminal = Terminal{};
  terminal.width = width;
  terminal.rows = rows;
  terminal.item.reserve(4096);
  const std::size_t cells = static_cast<std::size_t>(width) * rows;
  terminal.cells.assign(cells, ' ');
  terminal.cellAttributes.assign(cells, 7);
  AppendSetUp();
  EndItem();
}

void RedrawTerminal(int row, int column) {
  // Whatever the terminal did meanwhile, nothing of its state is known.
  terminal.attribute = -1;
  AppendSetUp();
  terminal.placed = false;
  for (int r = 1; r <= terminal.rows; ++r) {
    // A run of cells of one attribute at a time: "AB" in 07h, "C" in 1Eh.
    int c = 1;
    while (c <= terminal.width) {
      const int attribute = terminal.cellAttributes[CellOf(r, c)];
      int end = c;
      while (end <= terminal.width &&
             terminal.cellAttributes[CellOf(r, end)] == attribute) {
        ++end;
      }
      MoveCursor(r, c);
      SetRendition(attribute);
      AppendGlyphs(std::string_view(
          reinterpret_cast<const char*>(terminal.cells.data()) + CellOf(r, c),
          static_cast<std::size_t>(end - c)));
      terminal.column = end;
      c = end;
    }
    terminal.placed = false;
  }
  MoveCursor(row, column);
  EndItem();
}

std::size_t FormatTerminalRestore(char* out, std::size_t capacity, int row,
                                  int column) {
  SequenceWriter writer{out, capacity};
  writer.Put(kResetScrollRegion);
  writer.Put(kAutowrapOn);
  writer.Put(kResetAttributes);
  // The scroll region reset homed the cursor: put it back after the output.
  writer.PutCursorPosition(row, column);
  return writer.length;
}

}  // namespace talmero
