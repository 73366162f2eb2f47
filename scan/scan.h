#ifndef TALMERO_SCAN_SCAN_H_
#define TALMERO_SCAN_SCAN_H_

namespace talmero {

/// Scans every file of the run's `logFileList` in order into the node table
/// and the run's dates and line count, with a progress dot on the console
/// after every 25th counted line. A file that cannot be opened, or whose
/// reading fails, is reported on the console and the scan goes on.
void ScanLogFiles();

}  // namespace talmero

#endif  // TALMERO_SCAN_SCAN_H_
