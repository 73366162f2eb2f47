#include "run/arguments.h"

#include <cstdio>
#include <string>

namespace talmero {
namespace {

// The usage and version end their lines with LF alone: they are this
// system's text on its terminal, not the report's console output.
constexpr std::string_view kUsage =
    "Usage: talmero [-h | --help | --version]\n"
    "\n"
    "Run it in the directory of a hub. It reads TALMERO.cfg there, scans the\n"
    "log files that its LOG lines name, and prints the transfer report to\n"
    "the console and to TALMERO.txt in the same directory, which each run\n"
    "writes anew. It asks nothing and takes no other arguments.\n"
    "\n"
    "A LOG name is looked up as written first, then by the short-name\n"
    "rules (8.3, any case). A name with * or ? in its last part stands for\n"
    "every matching file of its directory, oldest first.\n"
    "\n"
    "  -h, --help  show this usage and exit\n"
    "  --version   show the program's name and version and exit\n"
    "\n"
    "Exit status: 0 for a complete report, 1 when the run ended with\n"
    "\"Program Terminated On Error\", 2 for an argument it does not take.\n"
    "\n"
    "The configuration, the file names and the report: man talmero\n";

constexpr std::string_view kVersion = "talmero " TALMERO_VERSION "\n";

void Put(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

Command CommandOfArguments(int argc, const char* const* argv,
                           std::string_view& refused) {
  if (argc <= 1) return Command::kRun;
  std::string_view first = argv[1];
  Command command = Command::kRefused;
  if (first == "-h" || first == "--help") command = Command::kHelp;
  if (first == "--version") command = Command::kVersion;
  if (command == Command::kRefused) {
    refused = first;
    return command;
  }
  // "--help --version": one answer only, so the second is refused.
  if (argc > 2) {
    refused = argv[2];
    return Command::kRefused;
  }
  return command;
}

int AnswerCommand(Command command, std::string_view refused) {
  switch (command) {
    case Command::kHelp:
      Put(stdout, kUsage);
      return 0;
    case Command::kVersion:
      Put(stdout, kVersion);
      return 0;
    case Command::kRefused:
      Put(stderr, "talmero: unexpected argument '" + std::string(refused) +
                      "'; see 'talmero --help'\n");
      return 2;
    case Command::kRun:
      break;
  }
  return 0;
}

}  // namespace talmero
