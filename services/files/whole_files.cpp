// Whole small files and directories at host paths the user gave: what the
// exports read back and where they keep them. Nothing here touches the
// table of open files.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "services/files/files.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// Reads the open `handle` to its end into `bytes`, refusing to go past
// `limit`. The read codes, or kOverflow when the file holds more.
ErrorCode ReadToEnd(HostHandle handle, std::size_t limit, std::string& bytes) {
  std::string result;
  constexpr std::size_t kChunk = std::size_t{64} * 1024;
  for (;;) {
    const std::size_t room = std::min(kChunk, limit + 1 - result.size());
    const std::size_t start = result.size();
    result.resize(start + room);
    std::size_t count = 0;
    if (ErrorCode e = ReadHandle(handle, result.data() + start, room, count);
        e != ErrorCode::kNone) {
      return e;
    }
    result.resize(start + count);
    if (count == 0) break;
    if (result.size() > limit) return ErrorCode::kOverflow;
  }
  bytes = std::move(result);
  return ErrorCode::kNone;
}

void CollectName(const DirectoryEntry& entry, void* context) {
  auto& names = *static_cast<std::vector<std::string>*>(context);
  if (entry.name.empty() || entry.name == "." || entry.name == "..") return;
  names.emplace_back(entry.name);
}

}  // namespace

ErrorCode ReadFileWhole(const std::string& path, std::size_t limit,
                        std::string& bytes) {
  HostHandle handle = kNoHandle;
  if (ErrorCode e = OpenRegularFile(path, /*writing=*/false,
                                    /*missingDirectory=*/false, handle);
      e != ErrorCode::kNone) {
    return e;
  }
  std::uint64_t size = 0;
  ErrorCode e = HandleSize(handle, size);
  if (e == ErrorCode::kNone && size > limit) e = ErrorCode::kOverflow;
  std::string result;
  if (e == ErrorCode::kNone) e = ReadToEnd(handle, limit, result);
  CloseHandleQuietly(handle);  // read only: nothing is lost if it fails
  if (e != ErrorCode::kNone) return e;
  bytes = std::move(result);
  return ErrorCode::kNone;
}

ErrorCode ListDirectoryNames(const std::string& path,
                             std::vector<std::string>& names) {
  std::vector<std::string> found;
  switch (ListDirectory(path.c_str(), CollectName, &found)) {
    case Listing::kListed:
      break;
    case Listing::kMissing:
      return ErrorCode::kPathNotFound;
    case Listing::kUnlisted:
      return ErrorCode::kPathFileAccessError;
    case Listing::kNoMemory:
      return ErrorCode::kOutOfMemory;
  }
  std::sort(found.begin(), found.end());
  names = std::move(found);
  return ErrorCode::kNone;
}

ErrorCode EnsureDirectory(const std::string& path) {
  return MakeDirectory(path);
}

}  // namespace talmero
