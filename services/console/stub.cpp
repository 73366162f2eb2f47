// Placeholder until the console lands; deleted by the real implementation.
#include "services/console/console.h"
#include "services/files/files.h"
namespace talmero {
namespace { ConsoleState state; }
const ConsoleState& GetConsoleState() { return state; }
void ResetConsole() {}
void ResetConsoleForTest(bool, int, int, std::string*) {}
void ClearScreen() {}
void SetForeground(int) {}
void WriteConsole(std::string_view, bool, bool) {}
void FlushConsole() {}
ErrorCode WriteReportFile(std::string_view, bool) { return ErrorCode::kNone; }
ErrorCode EndRun() { return CloseAllFiles(); }
}  // namespace talmero
