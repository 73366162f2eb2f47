#ifndef TALMERO_TESTS_SUPPORT_TRACE_EFFECTS_H_
#define TALMERO_TESTS_SUPPORT_TRACE_EFFECTS_H_

// A sink for the scan's tests: every effect the fast scan or a journal's
// replay hands it written as a line of text, so that two paths over the
// same lines can be compared as two traces.

#include <cstddef>
#include <string>
#include <string_view>

#include "nodes/nodes.h"
#include "scan/fast_scan.h"
#include "scan/sinks.h"
#include "services/blocks/blocks.h"
#include "services/numbers/number_model.h"

namespace talmero {

// Writes each effect it is handed as a line of `trace`; a node's effect handed
// with a key that its identifier does not give adds a line that says so.
class TraceEffects {
 public:
  explicit TraceEffects(std::string& trace) : trace_(trace) {}
  void Line(std::size_t start) { Put("line", start); }
  void LinkRun(Single key) { Put("link run", key); }
  void LinkLine(Single key) { Put("link line", key); }
  void Failure(std::string_view nodeId) {
    trace_.append("failure ").append(nodeId).append("\n");
  }
  void Failure(NodeKey key) {
    Failure(key.id);
    PutKeyCheck(key);
  }
  void Transfer(std::string_view nodeId, Single firstValue, Single inValue) {
    trace_.append("transfer ").append(nodeId);
    Put("", firstValue);
    Put("", inValue);
  }
  void Transfer(NodeKey key, Single firstValue, Single inValue) {
    Transfer(key.id, firstValue, inValue);
    PutKeyCheck(key);
  }
  void RecordLines(std::size_t end, std::size_t taken) {
    Put("record ends", end);
    Put("record lines", taken);
  }
  void Count(std::size_t lines) { Put("count", lines); }

 private:
  // A key that is not its identifier's shows in the trace.
  void PutKeyCheck(NodeKey key) {
    if (key.hash != KeyOfNode(key.id).hash) trace_.append("wrong key\n");
  }
  template <class Value>
  void Put(std::string_view what, Value value) {
    trace_.append(what).append(" ").append(std::to_string(value)).append("\n");
  }
  std::string& trace_;
};
static_assert(ScanSink<TraceEffects>);

/// The fast scan of `lines` with every effect it hands its sink appended to
/// `trace` as a line of text; gives the bytes consumed.
inline std::size_t TraceFastScan(const Stretch& lines, std::string& trace) {
  std::string nodeId;
  TraceEffects effects(trace);
  return ScanStretch(lines, effects, nodeId);
}

/// The replay of `journal`, written for a stretch that begins at or before
/// `lines`, on `lines`, traced as TraceFastScan traces; gives the bytes
/// consumed, or kJournalMiss, having handed on nothing.
inline std::size_t TraceJournal(std::string_view journal, const Stretch& lines,
                                std::string& trace) {
  TraceEffects effects(trace);
  return ApplyJournal(journal, lines, effects);
}

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_TRACE_EFFECTS_H_
