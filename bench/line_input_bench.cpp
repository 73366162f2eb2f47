// Line input over a generated log of a few MiB, in the page cache: the
// scanner's ReadLineView, ReadLine with its copy, and as a floor a plain
// block read that only counts line feeds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/bench_log.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"

namespace talmero {
namespace {

constexpr std::uint64_t kLogBytes = 4 << 20;
constexpr const char* kLogName = "BENCH.LOG";

// A temporary directory holding the log, made the current directory so that
// OpenFile finds the log by its bare name; removed when the program ends.
struct LogDirectory {
  std::filesystem::path path;
  std::size_t logSize = 0;

  LogDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talmero-bench-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
    std::string log = GenerateLog(kLogBytes, 40);
    std::ofstream(path / kLogName, std::ios::binary) << log;
    logSize = log.size();
    std::filesystem::current_path(path);
  }
  ~LogDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const LogDirectory& TheLog() {
  static LogDirectory directory;
  return directory;
}

void OpenLog(benchmark::State& state, std::size_t blockSize) {
  ResetFiles();
  SetReadBlockSize(blockSize);
  if (OpenFile(1, kLogName, FileMode::kReading) != ErrorCode::kNone)
    state.SkipWithError("cannot open the log");
}

// Reads every line of the open log as the scanner does: the end test, then
// the line. Returns the number of lines.
template <typename Line, ErrorCode (*Read)(int, Line&)>
std::size_t ReadAllLines() {
  std::size_t lines = 0;
  Line line{};
  for (bool atEnd = false;;) {
    if (AtEndOfFile(1, atEnd) != ErrorCode::kNone || atEnd) break;
    if (Read(1, line) != ErrorCode::kNone) break;
    benchmark::DoNotOptimize(line);
    ++lines;
  }
  return lines;
}

template <typename Line, ErrorCode (*Read)(int, Line&)>
void BM_ReadAllLines(benchmark::State& state) {
  const LogDirectory& log = TheLog();
  std::size_t lines = 0;
  for (auto _ : state) {
    OpenLog(state, static_cast<std::size_t>(state.range(0)));
    lines = ReadAllLines<Line, Read>();
    if (CloseFile(1) != ErrorCode::kNone) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * log.logSize));
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_ReadLineView(benchmark::State& state) {
  BM_ReadAllLines<std::string_view, ReadLineView>(state);
}
void BM_ReadLine(benchmark::State& state) {
  BM_ReadAllLines<std::string, ReadLine>(state);
}
BENCHMARK(BM_ReadLineView)->Arg(512)->Arg(4096)->Arg(kDefaultReadBlockSize);
BENCHMARK(BM_ReadLine)->Arg(kDefaultReadBlockSize);

// The floor: reads of a block and memchr for the line feeds, as a line counter
// does, with no line handed out.
void BM_CountLineFeeds(benchmark::State& state) {
  const LogDirectory& log = TheLog();
  std::string buffer(kDefaultReadBlockSize, '\0');
  std::size_t lines = 0;
  for (auto _ : state) {
    int fd = ::open(kLogName, O_RDONLY);
    lines = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      const char* at = buffer.data();
      const char* end = at + n;
      while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))))
        ++lines, ++at;
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * log.logSize));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_CountLineFeeds);

}  // namespace
}  // namespace talmero
