/*
 * Runs the generator command through a shell pipe, gathers its whole output and cuts such text
 * into lines; a failed run ends the process, so no caller has to handle an error.
 */
#include "bench/bench_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talmero {

std::string GenerateLog(std::uint64_t bytes, int nodes, std::uint64_t seed) {
  std::string command = std::string(TALMERO_LOGGEN) + " --bytes " +
                        std::to_string(bytes) + " --nodes " +
                        std::to_string(nodes) + " --seed " +
                        std::to_string(seed) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::fprintf(stderr, "cannot run %s\n", command.c_str());
    std::abort();
  }
  std::string log;
  log.reserve(bytes + 4096);
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    log.append(chunk, n);
  // A log shorter than asked counts as a failure even when the command exits with 0.
  if (::pclose(pipe) != 0 || log.size() < bytes) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::abort();
  }
  return log;
}

std::vector<std::string> SplitLogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Text after the last CR LF is dropped: "a\r\nb" gives only "a".
  for (std::size_t end; (end = log.find("\r\n", from)) != log.npos;
       from = end + 2)
    lines.push_back(log.substr(from, end - from));
  return lines;
}

}  // namespace talmero
