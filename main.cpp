#include <string_view>

#include "run/arguments.h"
#include "run/run.h"
#include "services/console/console.h"
#include "services/files/files.h"

int main(int argc, char** argv) {
  std::string_view refused;
  talmero::Command command = talmero::CommandOfArguments(argc, argv, refused);
  // Help, the version and a refused argument touch no file and no screen.
  if (command != talmero::Command::kRun) {
    return talmero::AnswerCommand(command, refused);
  }
  talmero::ResetFiles();
  talmero::ResetConsole();
  return talmero::Run();
}
