#ifndef TALMERO_RUN_ARGUMENTS_H_
#define TALMERO_RUN_ARGUMENTS_H_

#include <string_view>

namespace talmero {

/// What the command line asks for.
enum class Command {
  kRun,      // no argument: the run in the current directory
  kHelp,     // -h or --help
  kVersion,  // --version
  kRefused,  // anything else
};

/// The command of the arguments after the program's name. The program takes
/// at most one: a second one is refused like an unknown one. `refused` is
/// set to the argument to name when the command is kRefused.
Command CommandOfArguments(int argc, const char* const* argv,
                           std::string_view& refused);

/// Answers -h, --help, --version or a refused argument on standard output or
/// standard error, touching nothing else: no file, no screen. Returns the
/// exit status: 0, or 2 for a refused argument.
int AnswerCommand(Command command, std::string_view refused);

}  // namespace talmero

#endif  // TALMERO_RUN_ARGUMENTS_H_
