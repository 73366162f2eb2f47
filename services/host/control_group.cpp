// The control groups of a Linux host: which group the process is in, and
// the share of processor time the group may take. A host that keeps no
// groups sets no limit.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "services/host/host.h"
#include "services/host/host_internal.h"

namespace talmero {
namespace {

// /proc/self/cgroup names a group per hierarchy: a few lines.
constexpr std::size_t kGroupsLimit = 4096;

// The control group's files are a line or two.
constexpr std::size_t kSmallFileLimit = 256;

// Takes the decimal number, perhaps signed, after any blanks at the front of
// `rest` ("-1\n", "200000 100000"). Returns false when there is none.
bool TakeNumber(std::string_view& rest, long long& number) {
  std::size_t at = rest.find_first_not_of(" \t\n");
  if (at == std::string_view::npos) return false;
  const bool negative = rest[at] == '-';
  if (negative) ++at;
  long long value = 0;
  std::size_t digits = 0;
  for (; at < rest.size() && rest[at] >= '0' && rest[at] <= '9'; ++at) {
    if (value > (std::numeric_limits<long long>::max() - 9) / 10) return false;
    value = value * 10 + (rest[at] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  rest.remove_prefix(at);
  number = negative ? -value : value;
  return true;
}

}  // namespace

std::size_t ProcessorsOfTimeShare(std::string_view groups,
                                  const std::string& root) {
  // Each line is "number:controllers:path"; the unified hierarchy has no
  // controllers ("0::/path") and keeps the limit in cpu.max, the older one
  // names them ("4:cpu,cpuacct:/path") and keeps it in two files. A group's
  // files lie under its path, or, seen from inside a container, at the root.
  struct Place {
    std::string directory;
    bool unified;
  };
  std::vector<Place> places;
  while (!groups.empty()) {
    const std::size_t end = std::min(groups.find('\n'), groups.size());
    const std::string_view line = groups.substr(0, end);
    groups.remove_prefix(std::min(end + 1, groups.size()));
    const std::size_t colon = line.find(':');
    const std::size_t second =
        colon == std::string_view::npos ? colon : line.find(':', colon + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers =
        line.substr(colon + 1, second - colon - 1);
    const std::string path(line.substr(second + 1));
    if (controllers.empty()) {
      places.push_back({root + path, true});
      places.push_back({root, true});
      continue;
    }
    std::string_view rest = controllers;
    bool cpu = false;
    while (!rest.empty() && !cpu) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      cpu = rest.substr(0, comma) == "cpu";
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    if (!cpu) continue;
    for (const std::string& mount :
         {root + "/cpu", root + "/" + std::string(controllers)}) {
      places.push_back({mount + path, false});
      places.push_back({mount, false});
    }
  }
  for (const Place& place : places) {
    long long quota = -1;
    long long period = 0;
    std::string text;
    if (place.unified) {
      if (!ReadSmallFile(place.directory + "/cpu.max", kSmallFileLimit, text)) {
        continue;
      }
      // "max 100000" or "200000 100000".
      std::string_view rest = text;
      if (rest.starts_with("max")) return kNoTimeLimit;
      if (!TakeNumber(rest, quota) || !TakeNumber(rest, period)) {
        return kNoTimeLimit;
      }
    } else {
      if (!ReadSmallFile(place.directory + "/cpu.cfs_quota_us", kSmallFileLimit,
                         text)) {
        continue;
      }
      std::string_view rest = text;
      std::string periodText;
      if (!TakeNumber(rest, quota) ||
          !ReadSmallFile(place.directory + "/cpu.cfs_period_us",
                         kSmallFileLimit, periodText)) {
        return kNoTimeLimit;
      }
      rest = periodText;
      if (!TakeNumber(rest, period)) return kNoTimeLimit;
    }
    if (quota <= 0 || period <= 0) return kNoTimeLimit;
    return static_cast<std::size_t>((quota + period - 1) / period);
  }
  return kNoTimeLimit;
}

std::size_t TimeShareProcessors() {
#if defined(_WIN32)
  return kNoTimeLimit;
#else
  // Whatever cannot be read, memory for the paths included, sets no limit.
  try {
    std::string groups;
    if (!ReadSmallFile("/proc/self/cgroup", kGroupsLimit, groups)) {
      return kNoTimeLimit;
    }
    return ProcessorsOfTimeShare(groups, "/sys/fs/cgroup");
  } catch (const std::bad_alloc&) {
    return kNoTimeLimit;
  }
#endif
}

}  // namespace talmero
