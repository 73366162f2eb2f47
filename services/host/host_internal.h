#ifndef TALMERO_SERVICES_HOST_HOST_INTERNAL_H_
#define TALMERO_SERVICES_HOST_HOST_INTERNAL_H_

// The host floor's own: the one mapping of host errors onto ErrorCodes,
// and the reading of a control group's time share.
// Nothing outside services/host and its tests includes this header.

#include <cstddef>
#include <string>
#include <string_view>

#include "services/error_code.h"
#include "services/host/host.h"

namespace talmero {

/// The one place where a host errno becomes an ErrorCode. `missingDirectory`
/// says that a directory of the path was not found while the name was
/// resolved, so that ENOENT means a missing directory.
ErrorCode MapHostError(int error, HostOperation operation,
                       bool missingDirectory = false);

/// The processors' worth of time that a control group may take, rounded up
/// ("200000 100000" in cpu.max: two): `groups` is the text of
/// /proc/self/cgroup, `root` where the groups are mounted (/sys/fs/cgroup).
/// kNoTimeLimit when no limit is set or none can be read.
std::size_t ProcessorsOfTimeShare(std::string_view groups,
                                  const std::string& root);

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_INTERNAL_H_
