#ifndef TALMERO_SCAN_SCAN_H_
#define TALMERO_SCAN_SCAN_H_

// The log scanner, as the run calls it. Its rules and the line-by-line
// reference the tests hold it to are in scan_internal.h.

#include "services/error_code.h"

namespace talmero {

/// Scans every file of the run's `logFileList` in order into the node table
/// and the run's dates and line count, with a progress dot on the console
/// after every 25th counted line. A file that cannot be opened is reported
/// as " Not Found...", one whose reading fails as " Read Error..."; the scan
/// goes on with the next file. A name whose last component holds `*` or `?`
/// stands for every file of its directory that matches it, each scanned as
/// a log of its own. Raises kOutOfMemory (and any other failure that is not
/// a missing or refused log) when opening a log fails so; the scan stops
/// there and the run ends.
[[nodiscard]] ErrorCode ScanLogFiles();

}  // namespace talmero

#endif  // TALMERO_SCAN_SCAN_H_
