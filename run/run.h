#ifndef TALMERO_RUN_RUN_H_
#define TALMERO_RUN_RUN_H_

#include "run/arguments.h"

namespace talmero {

/// The one pass of the program in the current directory: banner,
/// configuration, scan and report, then the exports that `options` name.
/// Returns the exit status: 0 for a complete run, 1 for a run ended by the
/// failure report, 3 for a complete report that lacks a log, 4 for one
/// whose exports were not all written.
int Run(const RunOptions& options = {});

}  // namespace talmero

#endif  // TALMERO_RUN_RUN_H_
