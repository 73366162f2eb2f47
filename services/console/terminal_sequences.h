#ifndef TALMERO_SERVICES_CONSOLE_TERMINAL_SEQUENCES_H_
#define TALMERO_SERVICES_CONSOLE_TERMINAL_SEQUENCES_H_

// Every control sequence the console sends to a terminal. They are the
// common xterm / VT100 ones; nothing else in the console spells one out.

#include <string_view>

namespace talmero {

/// Starts every parameterised sequence below.
inline constexpr std::string_view kControlSequenceIntroducer = "\x1b[";
/// Separates the parameters of a sequence.
inline constexpr char kParameterSeparator = ';';

/// Final byte of "place the cursor at row;column" (CUP).
inline constexpr char kCursorPositionFinal = 'H';
/// Final byte of "scroll region top;bottom" (DECSTBM); it homes the cursor.
inline constexpr char kScrollRegionFinal = 'r';
/// Final byte of "select graphic rendition" (SGR).
inline constexpr char kGraphicRenditionFinal = 'm';

/// SGR parameters: all attributes off, blinking, and the first colour of
/// each group (colour n is base + n in the order black, red, green, yellow,
/// blue, magenta, cyan, white).
inline constexpr int kRenditionReset = 0;
inline constexpr int kRenditionBlink = 5;
inline constexpr int kRenditionForeground = 30;
inline constexpr int kRenditionBrightForeground = 90;
inline constexpr int kRenditionBackground = 40;

/// Erases the whole display in the current background colour; the cursor
/// stays where it is.
inline constexpr std::string_view kEraseDisplay = "\x1b[2J";
/// Index (IND): the cursor goes down one row; at the bottom margin the scroll
/// region moves up by one row instead.
inline constexpr std::string_view kIndex =
    "\x1b"
    "D";
/// Autowrap off and on (DECAWM): with it off a character written in the last
/// column leaves the cursor there.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
/// The scroll region back to the whole screen (DECSTBM without parameters);
/// it homes the cursor.
inline constexpr std::string_view kResetScrollRegion = "\x1b[r";
/// All attributes off.
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

}  // namespace talmero

#endif  // TALMERO_SERVICES_CONSOLE_TERMINAL_SEQUENCES_H_
