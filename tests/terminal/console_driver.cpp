// Uses the console the way the run does, for the terminal tests.
//
//   console_driver screen         items that wrap, fit, split and scroll,
//                                 control bytes and a burst of dots; the
//                                 report file TALMERO.txt gets one line
//   console_driver dots COUNT     COUNT progress dots, as a long scan
//                                 prints them (for measuring)
//   console_driver signal MARKER  a few lines, then creates MARKER and waits
//                                 to be stopped by a signal
//   console_driver stop MARKER    a screen of lines in two colours, then
//                                 creates MARKER and, until a signal ends
//                                 it, looks every 20 ms whether it was
//                                 continued after a stop
//   console_driver flood MARKER   creates MARKER and writes lines without
//                                 end, as fast as the terminal takes them

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "services/console/console.h"
#include "services/files/files.h"
#include "tests/support/system.h"

namespace talmero {
namespace {

void Line(const std::string& text) {
  WriteConsole(text, {.endLine = true, .fitCheck = true});
}

void Screen() {
  const int width = GetConsoleState().width;
  Line("");
  if (OpenFile(kReportFileNumber, "TALMERO.txt", FileMode::kWriting) ==
      ErrorCode::kNone) {
    (void)WriteReportFile("report line", true);
  }
  // Console bytes reach standard output while the report file is open.
  FlushConsole();
  WriteConsole("Reading Log Files....", {.endLine = false, .fitCheck = true});
  for (int dot = 0; dot < 2000; ++dot)
    WriteConsole(".", {.endLine = false, .fitCheck = true});
  Line("");
  for (int line = 1; line <= 30; ++line) Line("line " + std::to_string(line));
  // Three columns left: a 5-character item goes to the next row...
  WriteConsole(std::string(width - 3, 'x'),
               {.endLine = false, .fitCheck = true});
  Line("FIVE!");
  // ...and a 5-character number is split 3 and 2.
  WriteConsole(std::string(width - 3, '='),
               {.endLine = false, .fitCheck = true});
  WriteConsole("12345", {.endLine = true, .fitCheck = false});
  Line(std::string(81, '#'));
  // A full row and a line end take one row.
  Line(std::string(width, '@'));
  Line("after a full row");
  Line(std::string("ctl \x01\x0a\x1b\xb0\x00\x7f\xdb|", 12));
  WriteConsole("done", {.endLine = false, .fitCheck = true});
}

void WaitForSignal(const char* marker) {
  Line("");
  Line("waiting for a signal");
  WriteConsole("held", {.endLine = false, .fitCheck = true});
  FlushConsole();
  WriteConsole(" and more", {.endLine = false, .fitCheck = true});
  std::ofstream{marker};
  WaitToBeEnded();
}

void StopAndGoOn(const char* marker) {
  for (int line = 1; line <= 30; ++line) {
    SetForeground(line % 2 == 0 ? 14 : 7);
    Line("line " + std::to_string(line) + " of the screen before the stop");
  }
  WriteConsole("waiting", {.endLine = false, .fitCheck = true});
  FlushConsole();
  std::ofstream{marker};
  // A console item, or a flush, is where the run sets the terminal up
  // again after it was continued.
  for (;;) {
    FlushConsole();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Flood(const char* marker) {
  std::ofstream{marker};
  for (long line = 1;; ++line) {
    Line("a line of the flood, number " + std::to_string(line));
  }
}

}  // namespace
}  // namespace talmero

int main(int argc, char** argv) {
  using namespace talmero;
  if (argc < 2) return 2;
  ResetConsole();
  ClearScreen();
  SetForeground(7);
  if (std::strcmp(argv[1], "signal") == 0 && argc == 3) WaitForSignal(argv[2]);
  if (std::strcmp(argv[1], "stop") == 0 && argc == 3) StopAndGoOn(argv[2]);
  if (std::strcmp(argv[1], "flood") == 0 && argc == 3) Flood(argv[2]);
  if (std::strcmp(argv[1], "dots") == 0 && argc == 3) {
    WriteConsole("Reading Log Files....", {.endLine = false, .fitCheck = true});
    for (long dot = std::atol(argv[2]); dot > 0; --dot) {
      WriteConsole(".", {.endLine = false, .fitCheck = true});
    }
  } else if (std::strcmp(argv[1], "screen") == 0) {
    Screen();
  } else {
    return 2;
  }
  // The run ends with status 0 whatever closing the files answered.
  (void)EndRun();
  return 0;
}
