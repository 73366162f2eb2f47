#ifndef TALMERO_CONFIG_CONFIG_H_
#define TALMERO_CONFIG_CONFIG_H_

#include "services/error_code.h"

namespace talmero {

/// Reads TALMERO.cfg of the current directory under file number 1 and
/// appends the name of every LOG line to the run's `logFileList`. Raises the
/// failures of opening, reading and closing the file (53 when it is
/// missing); the file is closed then.
[[nodiscard]] ErrorCode ReadConfiguration();

}  // namespace talmero

#endif  // TALMERO_CONFIG_CONFIG_H_
