// The gzip source on arbitrary bytes after a gzip member's magic: it never
// crashes, hangs or grows without bound, a failure stays, and where every
// inflater the build has reads the stream to its end, they give the same
// bytes.
//
// Input: byte 0 picks the size of the reads (its low three bits); the rest
// follows the magic 1F 8B 08 in the file, which is read through the host
// as a log is.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_directory.h"
#include "services/files/files_internal.h"
#include "services/host/host.h"

namespace talmero {
namespace {

constexpr std::size_t kReadSizes[] = {1, 2, 7, 64, 512, 4096, 65536, 131072};
// Deflate makes at most about 1,032 bytes of one: far less than this from
// the inputs the fuzzer is given.
constexpr std::size_t kMostBytes = std::size_t{64} << 20;
constexpr const char* kFileName = "in.gz";

struct Inflation {
  std::string bytes;
  ErrorCode error = ErrorCode::kNone;
};

Inflation Inflate(Inflater inflater, std::size_t capacity) {
  HostHandle handle = kNoHandle;
  if (OpenRegularFile(kFileName, false, false, handle) != ErrorCode::kNone) {
    std::abort();
  }
  GzipSourcePointer source;
  if (StartGzipSource(handle, inflater, capacity, source) != ErrorCode::kNone) {
    std::abort();
  }
  Inflation result;
  std::vector<char> block(capacity);
  for (;;) {
    std::size_t count = 0;
    result.error = ReadGzipSource(source.get(), block.data(), capacity, count);
    if (result.error != ErrorCode::kNone) {
      std::size_t again = 0;
      if (ReadGzipSource(source.get(), block.data(), capacity, again) !=
          result.error) {
        std::fprintf(stderr, "a failure did not stay\n");
        std::abort();
      }
      break;
    }
    if (count == 0) break;
    if (count > capacity) std::abort();
    result.bytes.append(block.data(), count);
    if (result.bytes.size() > kMostBytes) {
      std::fprintf(stderr, "more bytes than the input can make\n");
      std::abort();
    }
  }
  source.reset();
  CloseHandleQuietly(handle);
  return result;
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talmero::EnterFuzzDirectory("talmero-gzip-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  if (size < 1) return 0;
  const std::size_t capacity = kReadSizes[data[0] & 7];
  std::FILE* file = std::fopen(kFileName, "wb");
  if (file == nullptr) std::abort();
  std::fwrite("\x1F\x8B\x08", 1, 3, file);
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  std::vector<Inflation> results;
  for (Inflater inflater : Inflaters()) {
    results.push_back(Inflate(inflater, capacity));
  }
  for (const Inflation& result : results) {
    if (result.error == ErrorCode::kNone &&
        results.front().error == ErrorCode::kNone &&
        result.bytes != results.front().bytes) {
      std::fprintf(stderr, "the inflaters read the stream differently\n");
      std::abort();
    }
  }
  return 0;
}
