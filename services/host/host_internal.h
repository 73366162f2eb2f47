#ifndef TALMERO_SERVICES_HOST_HOST_INTERNAL_H_
#define TALMERO_SERVICES_HOST_HOST_INTERNAL_H_

// The host floor's own: the one mapping of host errors onto ErrorCodes.
// Nothing outside services/host and its tests includes this header.

#include "services/error_code.h"
#include "services/host/host.h"

namespace talmero {

/// The one place where a host errno becomes an ErrorCode. `missingDirectory`
/// says that a directory of the path was not found while the name was
/// resolved, so that ENOENT means a missing directory.
ErrorCode MapHostError(int error, HostOperation operation,
                       bool missingDirectory = false);

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_INTERNAL_H_
