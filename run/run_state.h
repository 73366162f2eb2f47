#ifndef TALMERO_RUN_RUN_STATE_H_
#define TALMERO_RUN_RUN_STATE_H_

#include <string>
#include <vector>

#include "services/numbers/number_model.h"

namespace talmero {

/// The state of the one run; every field starts at zero or empty.
struct RunState {
  std::vector<std::string> logFileList;  // the LOG names, in order
  Single linesRead = 0;    // log lines counted by the scan, over all files
  Single currentDate = 0;  // DateKey of the latest link-run line
  Single firstDate = 0;    // start of the period reported
  Single lastDate = 0;     // end of the period reported
  Single grandTotal = 0;   // in value plus first value of every transfer
};

/// The run's state, owned here.
RunState& GetRunState();

/// Puts every field back to its start value.
void ResetRunState();

}  // namespace talmero

#endif  // TALMERO_RUN_RUN_STATE_H_
