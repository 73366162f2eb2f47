#ifndef TALMERO_SERVICES_CONSOLE_CONSOLE_TESTING_H_
#define TALMERO_SERVICES_CONSOLE_CONSOLE_TESTING_H_

// The console set up to write into memory instead of standard output, for
// the tests, fuzz targets and benchmarks that compare what reached it. The
// program itself never includes this header.

#include <string>

namespace talmero {

/// Sets the console up for a test: redirected or a terminal of `width` x
/// `rows`, every byte that would reach standard output appended to `sink`.
void ResetConsoleForTest(bool redirected, int width, int rows,
                         std::string* sink);

/// Sets the console up for a test as a terminal without cursor control,
/// every byte that would reach standard output appended to `sink`.
void ResetPlainTerminalForTest(std::string* sink);

}  // namespace talmero

#endif  // TALMERO_SERVICES_CONSOLE_CONSOLE_TESTING_H_
