/*
 * Drives the console with short lists of items and compares what comes out with tables of expected
 * results. Layout, scrolling and colour are read from the cells of a MemoryScreen, while streams
 * and control sequences are read from a string sink. Console state is shared by the whole process,
 * so a console test first sets it up anew, through the fixture's Start or one of the reset calls,
 * and only then writes. Sink tests call FlushConsole or EndRun before they compare, because output
 * may still be held until then. The remaining tests check the pure helpers for colours, terminal
 * types and glyphs.
 */
#include "services/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "services/console/console_internal.h"
#include "services/console/console_testing.h"

namespace talmero {
namespace {

using namespace std::string_view_literals;

// The arguments of one console write as a table row: the text, whether a line end follows it, and
// whether the fit rule may move it to a new row first.
struct Item {
  std::string text;
  bool endLine;
  bool fitCheck;
};

// The console on an in-memory screen of `width` x `rows` whose cells start
// as '~', so that cells never written are visible.
class ScreenTest : public testing::Test {
 protected:
  // The size goes into the screen before the reset, which allocates and fills the cells from it.
  // Calling this again within a test gives fresh cells and a scroll count of 0, which the tests
  // that loop over several sizes rely on.
  void Start(int width, int rows) {
    screen_.width = width;
    screen_.rows = rows;
    ResetConsoleOnMemoryScreen(&screen_);
  }
  // Gives each test the usual 80 x 25 screen, with a text window of rows 1 to 24; a test that
  // needs another size calls Start again.
  void SetUp() override { Start(80, 25); }
  void Write(const std::vector<Item>& items) {
    for (const Item& item : items) {
      WriteConsole(item.text,
                   {.endLine = item.endLine, .fitCheck = item.fitCheck});
    }
  }
  // `start` padded with '~' to the width: what a row shows.
  std::string Shows(std::string_view start) const {
    // Resizing works both ways: "AB" on an 80-column screen gains 78 '~', and a text longer than
    // the row would be cut to the width. An empty `start` gives a row that was never written.
    std::string row(start);
    row.resize(screen_.width, '~');
    return row;
  }

  // A member rather than a local of Start, since the console keeps drawing on it after the reset
  // returns.
  MemoryScreen screen_;
};

std::string Repeat(char c, int count) { return std::string(count, c); }

struct LayoutCase {
  const char* name;
  int width, rows;
  std::vector<Item> items;
  std::vector<std::string> shownRows;  // from row 1; the rest stay unwritten
  // The column is the logical one and may be one past the row: 77 characters and then "ABC" fill
  // columns 1 to 80 and leave 81. The wrap happens only when a further character or a line end
  // arrives.
  int cursorRow, cursorColumn;         // ConsoleState after the items
};

// Built once and returned by reference, so the names and rows stay valid for the rest of the run.
// Each case must stay above the window's bottom, because LayoutOfItems also expects that nothing
// scrolled.
const std::vector<LayoutCase>& LayoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"81 characters from column 1 put the last one below",
       80,
       25,
       {{Repeat('a', 81), false, true}},
       {Repeat('a', 80), "a"},
       2,
       2},
      {"5 characters at column 78 with the fit rule start a new row",
       80,
       25,
       {{Repeat('x', 77), false, true}, {"ABCDE", false, true}},
       {Repeat('x', 77), "ABCDE"},
       2,
       6},
      {"5 characters at column 78 without it are split 3 and 2",
       80,
       25,
       {{Repeat('x', 77), false, true}, {"ABCDE", false, false}},
       {Repeat('x', 77) + "ABC", "DE"},
       2,
       3},
      {"3 characters at column 78 fit and leave the cursor past the row",
       80,
       25,
       {{Repeat('x', 77), false, true}, {"ABC", false, true}},
       {Repeat('x', 77) + "ABC"},
       1,
       81},
      {"exactly 80 characters then a line end take one row",
       80,
       25,
       {{Repeat('a', 80), true, true}, {"B", true, true}},
       {Repeat('a', 80), "B"},
       3,
       1},
      {"after 80 characters even one character goes to the next row",
       80,
       25,
       {{Repeat('a', 80), false, true}, {"B", false, true}},
       {Repeat('a', 80), "B"},
       2,
       2},
      {"after 80 characters a formatted number wraps too",
       80,
       25,
       {{Repeat('a', 80), false, true}, {"12", false, false}},
       {Repeat('a', 80), "12"},
       2,
       3},
      {"an empty item with a line end is a bare line end",
       80,
       25,
       {{"AB", false, true}, {"", true, true}, {"C", false, true}},
       {"AB", "C"},
       2,
       2},
      {"an empty item without one needs no new line, even past the row",
       80,
       25,
       {{Repeat('a', 80), false, true}, {"", false, true}},
       {Repeat('a', 80)},
       1,
       81},
      {"an item longer than the whole row wraps at the width",
       80,
       25,
       {{"AB", false, true}, {Repeat('c', 170), false, true}},
       {"AB", Repeat('c', 80), Repeat('c', 80), Repeat('c', 10)},
       4,
       11},
      {"a 40-column screen wraps at 40",
       40,
       12,
       {{Repeat('a', 41), true, true},
        {Repeat('x', 38), false, true},
        {"ABC", false, true}},
       {Repeat('a', 40), "a", Repeat('x', 38), "ABC"},
       4,
       4},
      {"control bytes take one cell each",
       80,
       25,
       {{"\x01\n\x1b\xb0", true, true}},
       {"\x01\n\x1b\xb0"},
       2,
       1},
  };
  return cases;
}

TEST_F(ScreenTest, LayoutOfItems) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    Start(c.width, c.rows);
    Write(c.items);
    for (int row = 1; row <= c.rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      std::size_t index = static_cast<std::size_t>(row - 1);
      // Rows past the end of `shownRows` are compared with a row of '~'. This catches stray writes
      // below the text, including any on the last row, which lies outside the text window.
      EXPECT_EQ(Shows(index < c.shownRows.size() ? c.shownRows[index] : ""),
                screen_.Row(row));
    }
    EXPECT_EQ(c.cursorRow, GetConsoleState().cursorRow);
    EXPECT_EQ(c.cursorColumn, GetConsoleState().cursorColumn);
    // The visible cursor stays in the last column until the wrap.
    EXPECT_EQ(c.cursorRow, screen_.cursorRow);
    // The logical column can be width + 1, where no cell exists, so the screen's cursor is
    // expected at the last column: min(81, 80) = 80.
    EXPECT_EQ(std::min(c.cursorColumn, c.width), screen_.cursorColumn);
    EXPECT_EQ(0, screen_.scrolls);
  }
}

// Writes five more lines than the screen has rows, at three sizes, so that the window scrolls
// several times while the row below it must keep its '~'.
TEST_F(ScreenTest, WindowScrollsAndLastRowStaysUntouched) {
  for (auto [screenWidth, screenRows] :
       {std::pair{80, 25}, {40, 12}, {100, 30}}) {
    // The lambda below captures `width`; a structured binding itself can be captured only from
    // C++20 on.
    const int width = screenWidth, rows = screenRows;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(rows));
    Start(width, rows);
    const int lines = rows + 5;
    for (int line = 1; line <= lines; ++line) {
      WriteConsole("L" + std::to_string(line),
                   {.endLine = true, .fitCheck = true});
      // Checked after each line, not just at the end, so that a scroll that took in the last row
      // is reported at the line that caused it.
      EXPECT_EQ(Shows(""), screen_.Row(rows));
    }
    auto blankPadded = [width](std::string text) {
      text.resize(width, ' ');
      return text;
    };
    // The window holds rows - 2 lines and the empty row of the cursor.
    const int window = rows - 1;
    // With 25 rows, `lines` is 30 and `window` is 24: row 1 shows L8 (30 - 24 + 1 + 1) and row 23
    // shows L30. L24 was still written onto an untouched row and keeps its '~' padding, while L25
    // went to a row the first scroll had blanked.
    for (int row = 1; row < window; ++row) {
      int number = lines - window + 1 + row;
      std::string line = "L" + std::to_string(number);
      // Lines written after the first scroll went to a row blanked by it.
      EXPECT_EQ(number <= window ? Shows(line) : blankPadded(line),
                screen_.Row(row));
    }
    EXPECT_EQ(std::string(width, ' '), screen_.Row(window));
    EXPECT_EQ(Shows(""), screen_.Row(rows));
    EXPECT_EQ(window, GetConsoleState().cursorRow);
    EXPECT_EQ(lines - window + 1, screen_.scrolls);
  }
}

// Here the scroll comes from a wrap in the middle of an item, not from a line end, so the part
// already written has to move up with its row before the rest is drawn.
TEST_F(ScreenTest, WrapAtTheBottomRowScrolls) {
  WriteConsole("", {.endLine = true, .fitCheck = true});
  // Together with the line end above, these 22 make 23 line ends and leave the cursor in row 24,
  // the bottom of the window. The 85 characters then fill that row, scroll it to row 23 and put
  // the last 5 on the new row 24.
  for (int line = 2; line < 24; ++line)
    WriteConsole("x", {.endLine = true, .fitCheck = true});
  WriteConsole(Repeat('a', 85), {.endLine = false, .fitCheck = true});
  EXPECT_EQ(1, screen_.scrolls);
  EXPECT_EQ(Repeat('a', 80), screen_.Row(23));
  EXPECT_EQ("aaaaa" + std::string(75, ' '), screen_.Row(24));
  EXPECT_EQ(Shows(""), screen_.Row(25));
  EXPECT_EQ(24, GetConsoleState().cursorRow);
  EXPECT_EQ(6, GetConsoleState().cursorColumn);
}

TEST_F(ScreenTest, ClearScreenBlanksEverythingAndHomesTheCursor) {
  WriteConsole("junk", {.endLine = true, .fitCheck = true});
  WriteConsole("more", {.endLine = false, .fitCheck = true});
  ClearScreen();
  // All 25 rows are checked: unlike scrolling, a clear also blanks the row below the text window.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(std::string(80, ' '), screen_.Row(row));
    EXPECT_EQ(7, screen_.AttributeAt(row, 1));
  }
  EXPECT_EQ(1, GetConsoleState().cursorRow);
  EXPECT_EQ(1, GetConsoleState().cursorColumn);
  EXPECT_EQ(1, screen_.cursorRow);
  EXPECT_EQ(1, screen_.cursorColumn);
}

TEST_F(ScreenTest, SetForegroundColoursLaterCharactersOnly) {
  WriteConsole("A", {.endLine = false, .fitCheck = true});
  // 30 is 16 + 14: the 16 asks for blinking, which becomes bit 7 of the attribute, so B's cell
  // holds 128 + 14 = 142. A, written before, keeps 7.
  SetForeground(30);  // yellow, blinking
  WriteConsole("B", {.endLine = true, .fitCheck = true});
  SetForeground(7);
  WriteConsole("C", {.endLine = false, .fitCheck = true});
  EXPECT_EQ(7, screen_.AttributeAt(1, 1));
  EXPECT_EQ(128 + 14, screen_.AttributeAt(1, 2));
  EXPECT_EQ(7, screen_.AttributeAt(2, 1));
  EXPECT_EQ(7, GetConsoleState().foreground);
  EXPECT_EQ(0, GetConsoleState().background);
}

// Foregrounds from 16 up are the colours 0 to 15 with blinking, so 31 gives 15 + 128 = 0x8F. The
// background goes in at 16 times its value modulo 8: 9 becomes 1, and with foreground 4 the result
// is 0x14.
TEST(ColourAttribute, Table) {
  struct Case {
    int foreground, background, attribute;
  };
  constexpr Case kCases[] = {
      {7, 0, 0x07},   // the run's colours: light grey on black
      {15, 0, 0x0F},  // bright white
      {16, 0, 0x80},  // black, blinking
      {31, 0, 0x8F},  // bright white, blinking
      {7, 1, 0x17},   // on blue
      {4, 9, 0x14},   // background modulo 8
      {0, 7, 0x70},   // black on light grey
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.attribute, ColourAttribute(c.foreground, c.background))
        << c.foreground << " on " << c.background;
  }
}

// Writes the items one WriteConsole at a time, or all of them with one
// WriteConsoleItems.
void WriteItems(const std::vector<Item>& items, bool together) {
  // Both ways must give the same output for the same items; callers run their tables through each
  // and compare the results.
  if (!together) {
    for (const Item& item : items) {
      WriteConsole(item.text,
                   {.endLine = item.endLine, .fitCheck = item.fitCheck});
    }
    return;
  }
  std::vector<ConsoleItem> consoleItems;
  for (const Item& item : items) {
    consoleItems.push_back(
        {item.text, {.endLine = item.endLine, .fitCheck = item.fitCheck}});
  }
  WriteConsoleItems(consoleItems);
}

// One list of items with the two streams it must produce. They differ only where a byte's glyph is
// not the byte itself; line breaks fall in the same places, since the fit rule counts columns
// alike on both.
struct StreamCase {
  const char* name;
  std::vector<Item> items;
  std::string bytes;  // redirected
  std::string shown;  // on a terminal without cursor control
};

// Redirected output and a terminal without cursor control write the same
// stream; on the terminal every byte of a text shows as its glyph.
TEST(WriteConsoleStream, Bytes) {
  // The fit rule breaks a line when the item would pass column 80: 77 + 5 is 82 and breaks, while
  // 76 + 4 is exactly 80 and does not, although the arrow glyph among those four takes three
  // bytes. Texts holding a zero byte are built with an explicit length, since a plain literal
  // would end at that byte.
  const StreamCase kCases[] = {
      {"a line end is CR LF",
       {{"AB", true, true}, {"", true, true}},
       "AB\r\n\r\n",
       "AB\r\n\r\n"},
      {"nothing wraps",
       {{Repeat('a', 81), false, true}, {"b", false, false}},
       Repeat('a', 81) + "b",
       Repeat('a', 81) + "b"},
      {"the fit rule breaks the line with CR LF",
       {{Repeat('x', 77), false, true}, {"ABCDE", false, true}},
       Repeat('x', 77) + "\r\nABCDE",
       Repeat('x', 77) + "\r\nABCDE"},
      {"without the fit rule it does not",
       {{Repeat('x', 77), false, true}, {"ABCDE", false, false}},
       Repeat('x', 77) + "ABCDE",
       Repeat('x', 77) + "ABCDE"},
      {"an item past column 80 starts a new line only when it is not empty",
       {{Repeat('a', 85), false, true}, {"", false, true}, {"B", false, true}},
       Repeat('a', 85) + "\r\nB",
       Repeat('a', 85) + "\r\nB"},
      {"an empty item without a line end writes nothing",
       {{"AB", false, true}, {"", false, true}, {"C", false, true}},
       "ABC",
       "ABC"},
      // The fit rule counts characters, not the bytes of their glyphs.
      {"bytes go out raw, or as glyphs",
       {{"\x01\n\x1b\xb0", true, true},
        {Repeat('x', 76), false, true},
        {"\x1b[2J", false, true}},
       "\x01\n\x1b\xb0\r\n" + Repeat('x', 76) + "\x1b[2J",
       "\u263A\u25D9\u2190\u2591\r\n" + Repeat('x', 76) + "\u2190[2J"},
      {"blanks, 00h, 7Fh and the top half",
       {{std::string(" \0\x7f\x80\xff~", 6), true, true}},
       std::string(" \0\x7f\x80\xff~\r\n", 8),
       "  \u2302\u00C7\u00A0~\r\n"},
      // Items written together are gathered in a room of 512 bytes: a
      // text that fills it up, and one longer than it.
      {"texts longer than the gathered room",
       {{"A", false, true},
        {Repeat('b', 600), false, false},
        {Repeat('c', 511), true, false},
        {"\x1b", false, true}},
       "A" + Repeat('b', 600) + Repeat('c', 511) + "\r\n\x1b",
       "A" + Repeat('b', 600) + Repeat('c', 511) + "\r\n\u2190"},
  };
  for (const StreamCase& c : kCases) {
    // Each case runs four times: redirected and plain terminal, each with the items written singly
    // and then together.
    for (auto [plainTerminal, together] : {std::pair{false, false},
                                           {true, false},
                                           {false, true},
                                           {true, true}}) {
      SCOPED_TRACE(std::string(c.name) +
                   (plainTerminal ? ", plain terminal" : ", redirected") +
                   (together ? ", written together" : ""));
      std::string sink;
      if (plainTerminal) {
        ResetPlainTerminalForTest(&sink);
      } else {
        ResetConsoleForTest(true, 80, 25, &sink);
      }
      // The expected streams contain nothing for these two calls: without cursor control, clearing
      // and colours must leave no bytes in the output.
      ClearScreen();
      SetForeground(14);
      WriteItems(c.items, together);
      FlushConsole();
      const std::string& want = plainTerminal ? c.shown : c.bytes;
      EXPECT_EQ(want, sink);
      EXPECT_EQ(ErrorCode::kNone, EndRun());
      EXPECT_EQ(want, sink);  // no terminal to hand back
    }
  }
}

// A plain terminal takes the stream path of redirected output but shows glyphs. Three bytes after
// 78 columns do not fit in the two left, so a CR LF comes first and the next output column is 4.
TEST(WriteConsoleStream, PlainTerminalIsNotRedirectedAndIs80Wide) {
  std::string sink;
  ResetPlainTerminalForTest(&sink);
  EXPECT_FALSE(GetConsoleState().redirected);
  EXPECT_TRUE(GetConsoleState().plainTerminal);
  EXPECT_EQ(80, GetConsoleState().width);
  WriteConsole(Repeat('x', 78), {.endLine = false, .fitCheck = true});
  WriteConsole("\x1b\x1b\x1b", {.endLine = false, .fitCheck = true});
  EXPECT_EQ(4, GetConsoleState().outColumn);
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  EXPECT_EQ(Repeat('x', 78) + "\r\n\u2190\u2190\u2190", sink);
}

TEST(TerminalHasCursorControl, ByTerm) {
  struct Case {
    const char* term;
    bool control;
  };
  // Only unset, empty and exactly "dumb" count as having no cursor control; the comparison is by
  // whole name and case sensitive.
  constexpr Case kCases[] = {
      {nullptr, false}, {"", false},     {"dumb", false},
      {"xterm", true},  {"vt100", true}, {"screen-256color", true},
      {"dumb2", true},  // another name, whatever it starts with
      {"DUMB", true},   // terminal names are spelt in small letters
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term == nullptr ? "unset" : c.term);
    EXPECT_EQ(c.control, TerminalHasCursorControl(c.term));
  }
}

// Dots written many at a time are the bytes of the same dots written one
// by one, from any column, on every kind of console.
TEST(WriteConsoleDots, AsManySingleDots) {
  enum class Kind { kRedirected, kPlainTerminal, kTerminal };
  // Sets up one kind of console on `sink`. The terminal is 40 columns wide while the two stream
  // kinds use 80, which is why the counts below lie around both widths.
  auto start = [](Kind kind, std::string& sink) {
    if (kind == Kind::kPlainTerminal) {
      ResetPlainTerminalForTest(&sink);
    } else {
      ResetConsoleForTest(kind == Kind::kRedirected, 40, 12, &sink);
    }
  };
  for (Kind kind : {Kind::kRedirected, Kind::kPlainTerminal, Kind::kTerminal}) {
    // Text before the dots: none, short, up to and past the last column.
    for (std::size_t before : {0, 1, 38, 39, 40, 79, 80, 81, 85}) {
      for (std::size_t count : {0, 1, 2, 39, 41, 64, 65, 80, 81, 250}) {
        SCOPED_TRACE(testing::Message()
                     << "console " << static_cast<int>(kind) << ", " << before
                     << " before, " << count << " dots");
        std::string one;
        start(kind, one);
        WriteConsole(Repeat('x', before),
                     {.endLine = false, .fitCheck = false});
        for (std::size_t i = 0; i < count; ++i) {
          WriteConsole(".", {.endLine = false, .fitCheck = true});
        }
        // Two characters under the fit rule after the dots show that the column was left right as
        // well as the bytes: with one column left on the row, they must move to the next.
        WriteConsole("AB", {.endLine = false, .fitCheck = true});
        const int column = GetConsoleState().outColumn;
        EXPECT_EQ(ErrorCode::kNone, EndRun());

        std::string many;
        start(kind, many);
        WriteConsole(Repeat('x', before),
                     {.endLine = false, .fitCheck = false});
        WriteConsoleDots(count);
        WriteConsole("AB", {.endLine = false, .fitCheck = true});
        EXPECT_EQ(column, GetConsoleState().outColumn);
        EXPECT_EQ(ErrorCode::kNone, EndRun());
        // Compared only after EndRun on both consoles, so that output still held and the sequences
        // that hand a terminal back are part of both strings.
        EXPECT_EQ(one, many);
      }
    }
  }
}

// The size asked for is 132 x 50, but redirected output ignores it and reports 80 x 25. Layout
// then follows 80: "ABC" after 78 columns starts a new line.
TEST(WriteConsoleRedirected, WidthIsAlways80) {
  std::string sink;
  ResetConsoleForTest(true, 132, 50, &sink);
  EXPECT_EQ(80, GetConsoleState().width);
  EXPECT_EQ(25, GetConsoleState().rows);
  EXPECT_TRUE(GetConsoleState().redirected);
  WriteConsole(Repeat('x', 78), {.endLine = false, .fitCheck = true});
  WriteConsole("ABC", {.endLine = false, .fitCheck = true});
  EXPECT_EQ(4, GetConsoleState().outColumn);
  FlushConsole();
  EXPECT_EQ(Repeat('x', 78) + "\r\nABC", sink);
  EXPECT_EQ(ErrorCode::kNone, EndRun());
}

// Pins the exact bytes of a whole run, from set-up to hand-back. The clear already selected light
// grey, so SetForeground(7) adds no sequence, and a line end on a terminal is a cursor placement,
// not CR LF.
TEST(WriteConsoleOnTerminal, ControlSequencesAndGlyphs) {
  std::string sink;
  ResetConsoleForTest(false, 80, 25, &sink);
  ClearScreen();
  SetForeground(7);
  WriteConsole("A\x1b", {.endLine = true, .fitCheck = true});
  WriteConsole("...", {.endLine = false, .fitCheck = true});
  SetForeground(14);
  WriteConsole("B", {.endLine = false, .fitCheck = true});
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  EXPECT_EQ(
      "\x1b[?7l\x1b[1;24r"                 // autowrap off, the window
      "\x1b[0;37;40m\x1b[2J"               // blank in light grey on black
      "A\xe2\x86\x90"                      // ESC shows as an arrow
      "\x1b[2;1H"                          // the line end
      "..."                                // dots cost a byte each
      "\x1b[0;93;40mB"                     // yellow is bright brown
      "\x1b[r\x1b[?7h\x1b[0m\x1b[2;5H"sv,  // handed back, after the B
      sink);
}

// On a screen each item is placed as WriteConsole places it: wrapped at
// the last column, moved by the fit rule, scrolled at the window's bottom.
TEST(WriteConsoleOnTerminal, ItemsWrittenTogetherAsOneByOne) {
  // On 6 columns with a window of 3 rows, ABCDEFG wraps after F, 12345 exactly fills the rest of
  // row 2, and xyz moves to row 3. The three line ends that follow each scroll the window.
  const std::vector<Item> items = {
      {"ABCDEFG", false, true}, {"12345", false, false}, {"xyz", false, true},
      {"", true, true},         {"Q", true, true},       {"RS", true, true}};
  std::string apart, together;
  for (std::string* sink : {&apart, &together}) {
    ResetConsoleForTest(false, 6, 4, sink);
    ClearScreen();
    WriteItems(items, sink == &together);
    EXPECT_EQ(ErrorCode::kNone, EndRun());
  }
  // Equality alone would also hold if both runs had produced a plain stream; this makes sure the
  // terminal path with its cursor placement was taken.
  EXPECT_NE(std::string::npos, apart.find("\x1b[2;1H")) << "placed by rows";
  EXPECT_EQ(apart, together);
}

TEST(WriteConsoleOnTerminal, ScrollIsAnIndexAtTheWindowBottom) {
  std::string sink;
  ResetConsoleForTest(false, 40, 12, &sink);
  ClearScreen();
  // Ten line ends bring the cursor to row 11, the bottom of the window on a 12-row screen, so that
  // the next line end must scroll.
  for (int line = 1; line < 11; ++line)
    WriteConsole("", {.endLine = true, .fitCheck = true});
  FlushConsole();
  // The flush has to come first: bytes still held would otherwise reach the sink after it was
  // emptied and mix with the output under test.
  sink.clear();
  WriteConsole("ab", {.endLine = true, .fitCheck = true});
  WriteConsole(Repeat('c', 41), {.endLine = false, .fitCheck = true});
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  // A full row leaves the terminal's cursor unsure: it is placed again.
  EXPECT_EQ(
      "ab\x1b"
      "D\x1b[11;1H" +
          Repeat('c', 40) +
          "\x1b[11;1H\x1b"
          "Dc"
          "\x1b[r\x1b[?7h\x1b[0m\x1b[11;2H",
      sink);
}

TEST(WriteConsoleOnTerminal, HandedBackOnTheNextRowAfterAFullRow) {
  std::string sink;
  ResetConsoleForTest(false, 40, 12, &sink);
  ClearScreen();
  WriteConsole(Repeat('a', 40), {.endLine = false, .fitCheck = true});
  FlushConsole();
  sink.clear();
  EXPECT_EQ(ErrorCode::kNone, EndRun());
  // After 40 characters the logical column is 41, which is no place on the screen, so the terminal
  // is handed back at the start of the next row, here row 2, column 1.
  EXPECT_EQ("\x1b[r\x1b[?7h\x1b[0m\x1b[2;1H"sv, sink);
}

// Samples from each region of the table: control codes, plain ASCII, 7Fh and the upper half. Byte
// 0 has no picture of its own and shows as a space, like 20h.
TEST(Cp437Glyph, SpotChecks) {
  struct Case {
    unsigned char byte;
    std::string_view glyph;
  };
  constexpr Case kCases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},
      {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"},
      {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.glyph, Cp437Glyph(c.byte)) << static_cast<int>(c.byte);
  }
}

TEST(Cp437Glyph, NoByteActsOnTheTerminal) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view glyph = Cp437Glyph(static_cast<unsigned char>(byte));
    SCOPED_TRACE(byte);
    ASSERT_FALSE(glyph.empty());
    for (char c : glyph) {
      unsigned char u = static_cast<unsigned char>(c);
      EXPECT_GE(u, 0x20);  // no C0 control, no ESC
      EXPECT_NE(u, 0x7F);
      // A C1 control would be U+0080..U+009F: C2 80 .. C2 9F.
    }
    // The byte checks above let C1 controls through, since both of their UTF-8 bytes are above
    // 7Fh. The bound is exact: byte FFh shows as U+00A0, which is C2 A0, and must pass.
    EXPECT_FALSE(glyph.size() == 2 &&
                 static_cast<unsigned char>(glyph[0]) == 0xC2 &&
                 static_cast<unsigned char>(glyph[1]) < 0xA0);
    // Bytes 21h to 7Eh must be their own glyph. The cell back end relies on this when it copies
    // that range straight into its run without looking the glyph up.
    if (byte > 0x20 && byte < 0x7F) {
      EXPECT_EQ(std::string(1, static_cast<char>(byte)), glyph);
    }
  }
}

}  // namespace
}  // namespace talmero
