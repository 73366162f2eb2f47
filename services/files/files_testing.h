#ifndef TALMERO_SERVICES_FILES_FILES_TESTING_H_
#define TALMERO_SERVICES_FILES_FILES_TESTING_H_

// How the file table reads, set by the tests, fuzz targets and benchmarks
// that drive it through its small blocks and each number of read-ahead
// workers. The program itself never includes this header: it reads with
// the defaults, and ResetFiles puts them back.

#include <cstddef>

namespace talmero {

/// The read block size of files opened from now on (a test sets it to 1).
void SetReadBlockSize(std::size_t size);

/// How many read-ahead workers a file opened from now on may have; 0 (the
/// default, and after ResetFiles) lets the processors the process may run on
/// decide: one fewer than they are, at most six, and none with one.
void SetReadAheadWorkers(std::size_t workers);

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_TESTING_H_
