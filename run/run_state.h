#ifndef TALMERO_RUN_RUN_STATE_H_
#define TALMERO_RUN_RUN_STATE_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "services/numbers/number_model.h"

namespace talmero {

/// How the scan's look at one log ended.
enum class LogStatus : std::uint8_t {
  kRead,       // read to its end
  kNotFound,   // not opened: " Not Found..."
  kReadError,  // opened, but not read to its end: " Read Error..."
};

/// One log the scan looked at, in the order it did.
struct LogRecord {
  std::string name;  // as the console names it: as listed, upper-cased
  std::string file;  // the host path opened; empty when none was
  LogStatus status = LogStatus::kRead;
  bool compressed = false;  // read as the bytes its compressed stream gives
  std::uint64_t lines = 0;  // lines counted in it
  std::uint64_t bytes = 0;  // bytes read from it (decompressed)
};

/// Names in order, their bytes one after another in one text: a name takes
/// its bytes and one word, where a string of its own would take four words
/// and a block beside them.
class NameList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const NameList* list, std::size_t at)
        : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const const_iterator&,
                           const const_iterator&) = default;

   private:
    const NameList* list_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  NameList() = default;
  /// The names of `names`, in their order.
  NameList(const std::vector<std::string>& names);  // NOLINT: as a vector

  /// Appends `name`. Throws std::bad_alloc, as a vector does, with the
  /// list unchanged.
  void push_back(std::string_view name);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const NameList& a, const NameList& b) = default;
  friend bool operator==(const NameList& a, const std::vector<std::string>& b);

 private:
  std::string bytes_;              // every name, one after another
  std::vector<std::size_t> ends_;  // where each name ends in `bytes_`
};

/// The state of the one run; every field starts at zero or empty.
struct RunState {
  NameList logFileList;    // the LOG names, in order
  Single linesRead = 0;    // log lines counted by the scan, over all files
  Single currentDate = 0;  // DateKey of the latest link-run line
  Single firstDate = 0;    // start of the period reported
  Single lastDate = 0;     // end of the period reported
  Single grandTotal = 0;   // in value plus first value of every transfer
  // The lines that linesRead counts, counted exactly past 2^24 as well.
  std::uint64_t linesCounted = 0;
  std::vector<LogRecord> logs;  // every log the scan looked at, in order
};

/// The run's state, owned here.
RunState& GetRunState();

/// Puts every field back to its start value.
void ResetRunState();

/// Whether a log of the run could not be opened or was not read to its end.
bool AnyLogMissed(const RunState& run);

}  // namespace talmero

#endif  // TALMERO_RUN_RUN_STATE_H_
