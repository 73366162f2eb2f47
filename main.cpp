#include "run/run.h"
#include "services/console/console.h"
#include "services/files/files.h"

int main() {
  talmero::ResetFiles();
  talmero::ResetConsole();
  return talmero::Run();
}
