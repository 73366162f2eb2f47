// Placeholder until the file table lands; deleted by the real implementation.
#include "services/files/files.h"
namespace talmero {
// Callers share one object, so a call replaced through the reference stays replaced;
// ResetHostCalls below does not restore it.
HostCalls& GetHostCalls() { static HostCalls calls{}; return calls; }
void ResetHostCalls() {}
void ResetFiles() {}
void SetReadBlockSize(std::size_t) {}
// Reports success without writing the name, so the caller's string keeps its old content.
ErrorCode BuildFullName(std::string_view, std::string_view, std::string&) { return ErrorCode::kNone; }
ErrorCode OpenFile(int, std::string_view, FileMode) { return ErrorCode::kFileNotFound; }
ErrorCode CloseFile(int) { return ErrorCode::kNone; }
ErrorCode CloseAllFiles() { return ErrorCode::kNone; }
// Agrees with ReadLine: a loop that tests for the end first reads nothing.
ErrorCode AtEndOfFile(int, bool& atEnd) { atEnd = true; return ErrorCode::kNone; }
ErrorCode ReadLine(int, std::string&) { return ErrorCode::kPastEndOfFile; }
ErrorCode ReadLineView(int, std::string_view&) { return ErrorCode::kPastEndOfFile; }
ErrorCode WriteFileBytes(int, std::string_view) { return ErrorCode::kNone; }
}  // namespace talmero
