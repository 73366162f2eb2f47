// The cell back end of a Windows console against the memory screen: the same
// console items, once drawn through the host's console calls on a screen
// buffer kept in memory and once on the memory screen, leave the same glyph
// and attribute in every cell of the window and the cursor in the same
// place, and nothing outside the window.

#include <gtest/gtest.h>
#include <windows.h>
// The system's header names its own console write so; the console's is
// meant here.
#undef WriteConsole

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/console/console.h"
#include "services/console/console_internal.h"
#include "services/host/host_seam_win.h"

namespace talmero {
namespace {

// A screen buffer larger than its window, which stands away from the
// buffer's corner, as a console's window does once it has scrolled.
struct FakeConsole {
  int width = 0;   // of the buffer
  int height = 0;  // of the buffer
  SMALL_RECT window = {};
  std::vector<wchar_t> characters;
  std::vector<WORD> attributes;
  COORD cursor = {0, 0};
  UINT codePage = 850;
  WORD textAttribute = 0x1E;
};

FakeConsole* fake = nullptr;

bool InBuffer(int x, int y) {
  return x >= 0 && x < fake->width && y >= 0 && y < fake->height;
}

std::size_t IndexOf(int x, int y) {
  return static_cast<std::size_t>(y) * fake->width + x;
}

BOOL WINAPI FakeGetConsoleMode(HANDLE, LPDWORD mode) {
  *mode = ENABLE_PROCESSED_OUTPUT;
  return TRUE;
}

BOOL WINAPI FakeGetScreenBufferInfo(HANDLE,
                                    PCONSOLE_SCREEN_BUFFER_INFO information) {
  information->dwSize = {static_cast<SHORT>(fake->width),
                         static_cast<SHORT>(fake->height)};
  information->dwCursorPosition = fake->cursor;
  information->wAttributes = fake->textAttribute;
  information->srWindow = fake->window;
  information->dwMaximumWindowSize = information->dwSize;
  return TRUE;
}

UINT WINAPI FakeGetOutputCodePage() { return fake->codePage; }

BOOL WINAPI FakeSetOutputCodePage(UINT codePage) {
  fake->codePage = codePage;
  return TRUE;
}

BOOL WINAPI FakeSetTextAttribute(HANDLE, WORD attributes) {
  fake->textAttribute = attributes;
  return TRUE;
}

// The console's writes run on from the end of a row to the start of the
// next and stop at the end of the buffer.
template <typename Cell>
BOOL FillFrom(std::vector<Cell>& cells, const Cell* from, Cell value,
              DWORD count, COORD at, LPDWORD written) {
  *written = 0;
  if (!InBuffer(at.X, at.Y)) return FALSE;
  for (std::size_t cell = IndexOf(at.X, at.Y);
       *written < count && cell < cells.size(); ++cell) {
    cells[cell] = from != nullptr ? from[*written] : value;
    ++*written;
  }
  return TRUE;
}

BOOL WINAPI FakeWriteCharacters(HANDLE, LPCWSTR characters, DWORD count,
                                COORD at, LPDWORD written) {
  return FillFrom<wchar_t>(fake->characters, characters, L'\0', count, at,
                           written);
}

BOOL WINAPI FakeFillCharacter(HANDLE, WCHAR character, DWORD count, COORD at,
                              LPDWORD written) {
  return FillFrom<wchar_t>(fake->characters, nullptr, character, count, at,
                           written);
}

BOOL WINAPI FakeFillAttribute(HANDLE, WORD attribute, DWORD count, COORD at,
                              LPDWORD written) {
  return FillFrom<WORD>(fake->attributes, nullptr, attribute, count, at,
                        written);
}

// The cells of `rows` move to `to`; those of `rows` that nothing moved onto
// take `fill`. Cells outside the buffer or `clip` stay as they are.
BOOL WINAPI FakeScroll(HANDLE, const SMALL_RECT* rows, const SMALL_RECT* clip,
                       COORD to, const CHAR_INFO* fill) {
  SMALL_RECT bounds = {0, 0, static_cast<SHORT>(fake->width - 1),
                       static_cast<SHORT>(fake->height - 1)};
  if (clip != nullptr) bounds = *clip;
  auto inside = [&](int x, int y) {
    return InBuffer(x, y) && x >= bounds.Left && x <= bounds.Right &&
           y >= bounds.Top && y <= bounds.Bottom;
  };
  struct Moved {
    int x, y;
    wchar_t character;
    WORD attribute;
  };
  std::vector<Moved> moved;
  for (int y = rows->Top; y <= rows->Bottom; ++y) {
    for (int x = rows->Left; x <= rows->Right; ++x) {
      if (!InBuffer(x, y)) continue;
      const std::size_t cell = IndexOf(x, y);
      moved.push_back({to.X + (x - rows->Left), to.Y + (y - rows->Top),
                       fake->characters[cell], fake->attributes[cell]});
      if (!inside(x, y)) continue;
      fake->characters[cell] = fill->Char.UnicodeChar;
      fake->attributes[cell] = fill->Attributes;
    }
  }
  for (const Moved& cell : moved) {
    if (!inside(cell.x, cell.y)) continue;
    fake->characters[IndexOf(cell.x, cell.y)] = cell.character;
    fake->attributes[IndexOf(cell.x, cell.y)] = cell.attribute;
  }
  return TRUE;
}

BOOL WINAPI FakeSetCursor(HANDLE, COORD at) {
  if (!InBuffer(at.X, at.Y)) return FALSE;
  fake->cursor = at;
  return TRUE;
}

// One console item of a drive.
struct Step {
  enum Kind { kWrite, kColour, kClear } kind = kWrite;
  std::string text;
  bool endLine = false;
  bool fitCheck = true;
  int colour = 7;
};

Step Write(std::string text, bool endLine = false, bool fitCheck = true) {
  return {Step::kWrite, std::move(text), endLine, fitCheck, 7};
}
Step Line(std::string text) { return Write(std::move(text), true); }
Step Colour(int colour) { return {Step::kColour, "", false, true, colour}; }
Step Clear() { return {Step::kClear, "", false, true, 7}; }

void RunSteps(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kWrite:
        WriteConsole(step.text,
                     {.endLine = step.endLine, .fitCheck = step.fitCheck});
        break;
      case Step::kColour:
        SetForeground(step.colour);
        break;
      case Step::kClear:
        ClearScreen();
        break;
    }
  }
}

// Every byte once, sixteen to an item.
std::vector<Step> EveryByte() {
  std::vector<Step> steps;
  for (int row = 0; row < 16; ++row) {
    std::string bytes;
    for (int column = 0; column < 16; ++column) {
      bytes.push_back(static_cast<char>(row * 16 + column));
    }
    steps.push_back(Colour(row % 2 == 0 ? 7 : 14));
    steps.push_back(Write(bytes, /*endLine=*/row % 3 == 0));
  }
  return steps;
}

// Enough numbered lines, some longer than the row, to move the window up
// several times over, in the report's grey, other colours and a blinking
// one.
std::vector<Step> ManyLines() {
  std::vector<Step> steps = {Clear()};
  const int colours[] = {7, 15, 14, 10, 12, 31, 1};
  for (int line = 1; line <= 40; ++line) {
    steps.push_back(Colour(colours[line % 7]));
    std::string text = "line " + std::to_string(line);
    if (line % 5 == 0) text += " runs on past the end of its row";
    steps.push_back(Line(text));
  }
  steps.push_back(Write("last"));
  return steps;
}

struct Drive {
  const char* name;
  int width;
  int rows;
  int leastScrolls;  // how often the window moves up at least; at 0 it
                     // must not move, so that every cell stays in view
  std::vector<Step> steps;
};

// A drive is named by its name in the test's output.
void PrintTo(const Drive& drive, std::ostream* out) { *out << drive.name; }

std::vector<Drive> Drives() {
  return {
      {"fit rule and line ends",
       20,
       7,
       1,
       {Clear(), Write("Total "), Write("is fifteen wide"),
        Write(" and a word", false, /*fitCheck=*/false), Line(""),
        Line("exactly twenty cols!"), Write("x"), Line(""), Line(""),
        Write("ABCDEFGHIJKLMNOPQRS"), Write("TU"), Write(""),
        Write("twenty more columns!", /*endLine=*/false, /*fitCheck=*/false),
        Write("far past the end of the row and on", false, false)}},
      {"every byte as its glyph", 32, 16, 0, EveryByte()},
      // More glyphs of three UTF-8 bytes each than one conversion takes.
      {"a row of glyphs wider than a conversion",
       420,
       3,
       0,
       {Clear(), Write(std::string(399, '\xC4') + "\xB3\xDB")}},
      {"the window scrolled many times", 30, 6, 30, ManyLines()},
      {"cleared in a colour after scrolling",
       16,
       5,
       2,
       {Line("one"), Line("two"), Line("three"), Line("four"), Line("five"),
        Colour(30), Line("blinking yellow"), Colour(14), Clear(),
        Write("after the clear"), Write("0123456789012345")}},
  };
}

// The glyph the console shows for `byte`, in UTF-16.
std::wstring Utf16Glyph(unsigned char byte) {
  const std::string_view glyph = Cp437Glyph(byte);
  wchar_t wide[4];
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, glyph.data(),
                            static_cast<int>(glyph.size()), wide, 4);
  return std::wstring(wide, length > 0 ? length : 0);
}

class ConsoleCellsTest : public ::testing::TestWithParam<Drive> {
 protected:
  void SetUp() override {
    const char* term = std::getenv("TERM");
    hadTerm_ = term != nullptr;
    if (hadTerm_) term_ = term;
    // A Windows console names no TERM.
    _putenv_s("TERM", "");
  }
  void TearDown() override {
    ResetHostCalls();
    if (hadTerm_) _putenv_s("TERM", term_.c_str());
    fake = nullptr;
  }

  // The buffer, every cell '~' in attribute 0 as the memory screen starts,
  // with a window of `width` x `rows` at column 5, row 12, and the console
  // calls drawing on it.
  void UseFakeConsole(int width, int rows) {
    console_.width = width + 9;
    console_.height = rows + 20;
    console_.window = {4, 11, static_cast<SHORT>(4 + width - 1),
                       static_cast<SHORT>(11 + rows - 1)};
    const std::size_t cells =
        static_cast<std::size_t>(console_.width) * console_.height;
    console_.characters.assign(cells, L'~');
    console_.attributes.assign(cells, 0);
    console_.cursor = {4, 11};
    fake = &console_;
    HostCalls& calls = GetHostCalls();
    calls.getConsoleMode = FakeGetConsoleMode;
    calls.getConsoleScreenBufferInfo = FakeGetScreenBufferInfo;
    calls.getConsoleOutputCP = FakeGetOutputCodePage;
    calls.setConsoleOutputCP = FakeSetOutputCodePage;
    calls.setConsoleTextAttribute = FakeSetTextAttribute;
    calls.writeConsoleOutputCharacter = FakeWriteCharacters;
    calls.fillConsoleOutputCharacter = FakeFillCharacter;
    calls.fillConsoleOutputAttribute = FakeFillAttribute;
    calls.scrollConsoleScreenBuffer = FakeScroll;
    calls.setConsoleCursorPosition = FakeSetCursor;
  }

  bool hadTerm_ = false;
  std::string term_;
  FakeConsole console_;
};

TEST_P(ConsoleCellsTest, DrawsWhatTheMemoryScreenShows) {
  const Drive& drive = GetParam();
  MemoryScreen memory;
  memory.width = drive.width;
  memory.rows = drive.rows;
  ResetConsoleOnMemoryScreen(&memory);
  RunSteps(drive.steps);
  ASSERT_GE(memory.scrolls, drive.leastScrolls);
  if (drive.leastScrolls == 0) {
    ASSERT_EQ(0, memory.scrolls);
  }

  UseFakeConsole(drive.width, drive.rows);
  ResetConsole();
  ASSERT_EQ(drive.width, GetConsoleState().width);
  ASSERT_EQ(drive.rows, GetConsoleState().rows);
  ASSERT_FALSE(GetConsoleState().redirected);
  ASSERT_FALSE(GetConsoleState().plainTerminal);
  RunSteps(drive.steps);

  const SMALL_RECT& window = console_.window;
  int wrong = 0;
  for (int y = 0; y < console_.height; ++y) {
    for (int x = 0; x < console_.width; ++x) {
      const std::size_t cell = IndexOf(x, y);
      const wchar_t shown = console_.characters[cell];
      const WORD attribute = console_.attributes[cell];
      const bool inWindow = x >= window.Left && x <= window.Right &&
                            y >= window.Top && y <= window.Bottom;
      std::wstring expected = L"~";
      int expectedAttribute = 0;
      if (inWindow) {
        const int row = y - window.Top + 1;
        const int column = x - window.Left + 1;
        expected =
            Utf16Glyph(static_cast<unsigned char>(memory.Row(row)[column - 1]));
        // The console has no blinking: its bit 7 would brighten the
        // background, so the cells show the colours without it.
        expectedAttribute = memory.AttributeAt(row, column) & 0x7F;
      }
      if (std::wstring(1, shown) == expected &&
          attribute == expectedAttribute) {
        continue;
      }
      if (++wrong <= 5) {
        ADD_FAILURE() << drive.name << ": buffer cell " << x << "," << y
                      << (inWindow ? "" : " (outside the window)")
                      << " shows U+" << std::hex << static_cast<unsigned>(shown)
                      << " in attribute " << attribute
                      << ", the memory screen U+"
                      << (expected.empty() ? 0u
                                           : static_cast<unsigned>(expected[0]))
                      << " in " << expectedAttribute << " (hex)";
      }
    }
  }
  EXPECT_EQ(0, wrong) << drive.name << ": cells that differ";
  EXPECT_EQ(memory.cursorRow, console_.cursor.Y - window.Top + 1);
  EXPECT_EQ(memory.cursorColumn, console_.cursor.X - window.Left + 1);

  // The console is handed back: the code page and the colours it had, the
  // cursor after the last output.
  const ConsoleState state = GetConsoleState();
  EXPECT_EQ(UINT{CP_UTF8}, console_.codePage);
  ASSERT_EQ(ErrorCode::kNone, EndRun());
  EXPECT_EQ(850u, console_.codePage);
  EXPECT_EQ(0x1E, console_.textAttribute);
  const bool full = state.cursorColumn > state.width;
  EXPECT_EQ(full ? std::min(state.cursorRow + 1, state.rows) : state.cursorRow,
            console_.cursor.Y - window.Top + 1);
  EXPECT_EQ(full ? 1 : state.cursorColumn, console_.cursor.X - window.Left + 1);
}

INSTANTIATE_TEST_SUITE_P(Drives, ConsoleCellsTest,
                         ::testing::ValuesIn(Drives()),
                         [](const ::testing::TestParamInfo<Drive>& drive) {
                           std::string name;
                           for (char c : std::string_view(drive.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c)))
                               name.push_back(c);
                           }
                           return name;
                         });

}  // namespace
}  // namespace talmero
