#ifndef TALMERO_RUN_RUN_H_
#define TALMERO_RUN_RUN_H_

namespace talmero {

/// The one pass of the program in the current directory: banner,
/// configuration, scan and report. Returns the exit status: 0 for a complete
/// run, 1 for a run ended by the failure report.
int Run();

}  // namespace talmero

#endif  // TALMERO_RUN_RUN_H_
