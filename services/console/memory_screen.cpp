// The in-memory back end of the screen operations, for the unit tests: it
// keeps every cell's byte and attribute and where the cursor was placed.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>

#include "services/console/console_internal.h"

namespace talmero {
namespace {

// A cell that still holds this was reached by no operation since MemoryScreenOps; Clear and
// ScrollUp leave blanks instead.
constexpr unsigned char kUnwritten = '~';

// The operations take no screen argument, so they all act on this one. It is not owned and must
// outlive their use.
MemoryScreen* current = nullptr;

// Rows and columns count from 1 and cells lie row after row: at width 80, row 2 column 3 is cell 1
// * 80 + 2 = 82.
std::size_t CellIndex(int row, int column) {
  assert(row >= 1 && row <= current->rows && "row outside the screen");
  assert(column >= 1 && column <= current->width && "column outside the row");
  return static_cast<std::size_t>(row - 1) * current->width + (column - 1);
}

void PutRun(int row, int column, std::string_view bytes, int attribute) {
  assert(column + static_cast<int>(bytes.size()) - 1 <= current->width &&
         "a run must fit on its row");
  for (char byte : bytes) {
    std::size_t cell = CellIndex(row, column++);
    current->bytes[cell] = static_cast<unsigned char>(byte);
    current->attributes[cell] = static_cast<std::uint8_t>(attribute);
  }
}

// At width 80, scrolling rows 2 to 4 gives first = 80 and last = 240: cells 160 to 319 move to 80
// to 239, then 240 to 319 are blanked. The ranges overlap, which a forward copy allows because the
// target starts first. With top equal to bottom nothing moves and the row is only blanked.
void ScrollUp(int top, int bottom, int attribute) {
  auto width = static_cast<std::ptrdiff_t>(current->width);
  auto first = static_cast<std::ptrdiff_t>(CellIndex(top, 1));
  auto last = static_cast<std::ptrdiff_t>(CellIndex(bottom, 1));
  std::copy(current->bytes.begin() + first + width,
            current->bytes.begin() + last + width,
            current->bytes.begin() + first);
  std::copy(current->attributes.begin() + first + width,
            current->attributes.begin() + last + width,
            current->attributes.begin() + first);
  std::fill_n(current->bytes.begin() + last, width, ' ');
  std::fill_n(current->attributes.begin() + last, width,
              static_cast<std::uint8_t>(attribute));
  ++current->scrolls;
}

void PlaceCursor(int row, int column) {
  // Called only for its range checks; the index is dropped.
  CellIndex(row, column);
  current->cursorRow = row;
  current->cursorColumn = column;
}

void Clear(int attribute) {
  std::fill(current->bytes.begin(), current->bytes.end(), ' ');
  std::fill(current->attributes.begin(), current->attributes.end(),
            static_cast<std::uint8_t>(attribute));
}

// Nothing to do: the other operations store straight into the cells.
void EndItem() {}

constexpr ScreenOps kMemoryOps = {PutRun, ScrollUp, PlaceCursor, Clear,
                                  EndItem};

}  // namespace

std::string MemoryScreen::Row(int row) const {
  auto start = bytes.begin() + static_cast<std::ptrdiff_t>(row - 1) * width;
  return std::string(start, start + width);
}

int MemoryScreen::AttributeAt(int row, int column) const {
  return attributes[static_cast<std::size_t>(row - 1) * width + (column - 1)];
}

// Width and rows must be set before this call, which sizes both buffers from them. A later call
// with another screen redirects the operations already handed out, since the table is shared.
const ScreenOps& MemoryScreenOps(MemoryScreen* screen) {
  std::size_t cells = static_cast<std::size_t>(screen->width) * screen->rows;
  screen->bytes.assign(cells, kUnwritten);
  screen->attributes.assign(cells, 0);
  screen->cursorRow = 1;
  screen->cursorColumn = 1;
  screen->scrolls = 0;
  current = screen;
  return kMemoryOps;
}

}  // namespace talmero
