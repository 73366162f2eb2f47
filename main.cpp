#include <string>

#include "run/arguments.h"
#include "run/run.h"
#include "services/console/console.h"
#include "services/files/files.h"

int main(int argc, char** argv) {
  talmero::RunOptions options;
  std::string refusal;
  talmero::Command command =
      talmero::CommandOfArguments(argc, argv, options, refusal);
  // Help, the version and a refused argument touch no file and no screen.
  if (command != talmero::Command::kRun) {
    return talmero::AnswerCommand(command, refusal);
  }
  talmero::ResetFiles();
  if (options.Silent()) {
    talmero::ResetConsoleSilent();
  } else {
    talmero::ResetConsole();
  }
  return talmero::Run(options);
}
