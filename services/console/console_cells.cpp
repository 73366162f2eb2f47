// The cell back end of the screen operations, for a console that the host
// draws in cells (a Windows console): each operation goes straight to the
// host's cells, every byte shown as its PC glyph. Nothing is held: a cell
// written is on the screen.

#include <string>
#include <string_view>

#include "services/console/console_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// The glyphs of one run, gathered in storage kept between runs.
std::string glyphs;

void PutRun(int row, int column, std::string_view bytes, int attribute) {
  glyphs.clear();
  for (char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code > 0x20 && code < 0x7F) {
      glyphs.push_back(byte);
      continue;
    }
    glyphs.append(Cp437Glyph(code));
  }
  PutConsoleCells(row, column, glyphs, attribute);
}

void ScrollUp(int top, int bottom, int attribute) {
  ScrollConsoleRows(top, bottom, attribute);
}

void PlaceCursor(int row, int column) { PlaceConsoleCursor(row, column); }

void Clear(int attribute) { ClearConsoleCells(attribute); }

void EndItem() {}

constexpr ScreenOps kCellOps = {PutRun, ScrollUp, PlaceCursor, Clear, EndItem};

}  // namespace

const ScreenOps& ConsoleCellOps() { return kCellOps; }

}  // namespace talmero
