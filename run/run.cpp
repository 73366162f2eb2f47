#include "run/run.h"
namespace talmero {
int Run() { return 0; }
}  // namespace talmero
