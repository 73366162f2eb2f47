#ifndef TALMERO_SCAN_SINKS_H_
#define TALMERO_SCAN_SINKS_H_

// What a scan hands the effects of its lines to. The scans find what each
// line does and hand it to a sink: ApplyEffects does it to the run's state
// at once; JournalWriter (journal.h) writes it into a stretch's journal on a
// read-ahead worker, to be replayed in order on the scanning thread. One
// concept names what every sink takes, so that the line-by-line scan, the
// fast scan and the replay all feed the same members. Only scan/ and its
// tests include this header.

#include <cassert>
#include <cstddef>
#include <exception>
#include <string_view>

#include "nodes/nodes.h"
#include "run/run_state.h"
#include "services/numbers/number_model.h"

namespace talmero {

// What every sink takes: a link-run line, a link line, a failed or a
// completed transfer, and counted lines; where the line of the next effects
// begins and where a site record's further lines end, which only the
// journal keeps.
template <class Sink>
concept ScanSink = requires(Sink sink, Single key, std::string_view nodeId,
                            std::size_t place) {
  sink.LinkRun(key);
  sink.LinkLine(key);
  sink.Failure(nodeId);
  sink.Transfer(nodeId, key, key);
  sink.Count(place);
  sink.Line(place);
  sink.RecordLines(place, place);
};

/// Adds `count` counted lines at once, with the dot after each one whose
/// count is a multiple of 25. Every count up to 2^24 is exact in a single; at
/// 16777216 the count sticks (16777216 + 1 rounds back to it), and as that is
/// no multiple of 25 no dot follows.
void CountLines(RunState& run, std::size_t count);

// Widens the period reported by the DateKey of a link line.
inline void WidenDateRange(Single key, RunState& run) {
  if (key < run.firstDate || run.firstDate == 0) run.firstDate = key;
  if (key > run.lastDate || run.lastDate == 0) run.lastDate = key;
}

// What the lines of a log do to the run's state. The node updates of the
// last few records are held, and done in order as more records come and
// when the scan that hands them over is done (Finish): nothing reads the
// node table in between. Memory that runs out on the way ends the run with
// the failure report, which does not show the table.
class ApplyEffects {
 public:
  explicit ApplyEffects(RunState& run) : run_(run) {
    held_.grandTotal = &run.grandTotal;
  }
  ~ApplyEffects() {
    assert((held_.count == 0 || std::uncaught_exceptions() > 0) &&
           "held node updates are done before the effects end");
  }
  ApplyEffects(const ApplyEffects&) = delete;
  ApplyEffects& operator=(const ApplyEffects&) = delete;
  // Does the held node updates.
  void Finish() { ApplyHeldUpdates(held_); }
  // A link-run line: the date of the transfers after it.
  void LinkRun(Single key) { run_.currentDate = key; }
  // A link line that is no site line: its date widens the period.
  void LinkLine(Single key) { WidenDateRange(key, run_); }
  void Failure(std::string_view nodeId) { Failure(KeyOfNode(nodeId)); }
  void Failure(NodeKey key) { HoldFailure(held_, key); }
  void Transfer(std::string_view nodeId, Single firstValue, Single inValue) {
    Transfer(KeyOfNode(nodeId), firstValue, inValue);
  }
  void Transfer(NodeKey key, Single firstValue, Single inValue) {
    HoldTransfer(held_, key, firstValue, inValue, run_.currentDate);
  }
  void Count(std::size_t lines) { CountLines(run_, lines); }
  // Where the line of the next effects begins, and where the record of a
  // site line ends, with its further lines: only the journal keeps them.
  void Line(std::size_t) {}
  void RecordLines(std::size_t, std::size_t) {}

 private:
  RunState& run_;
  HeldUpdates held_;
};
static_assert(ScanSink<ApplyEffects>);

}  // namespace talmero

#endif  // TALMERO_SCAN_SINKS_H_
