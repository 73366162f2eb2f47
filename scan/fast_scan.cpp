// The fast scan as the loop over files runs it: the stretches of plain
// lines a log's blocks hand over, each replayed from the journal that a
// read-ahead worker wrote of it or scanned here, and every other line
// through the line-by-line scan's step; and the job the read-ahead workers
// do on each block, the fast scan into a journal.

#include "scan/fast_scan.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "run/run_state.h"
#include "scan/file_scans.h"
#include "scan/journal.h"
#include "scan/keywords.h"
#include "scan/scan_internal.h"
#include "scan/sinks.h"
#include "services/blocks/blocks.h"
#include "services/files/files.h"

namespace talmero {
namespace {

constexpr LineProbes kKeywordProbes = KeywordProbes();

static_assert(ScanSink<JournalWriter>);

constexpr FoldedText kSite = MakeFoldedText("SITE");
constexpr FoldedText kUnlistedSite = MakeFoldedText("UNLISTED SITE");

}  // namespace

bool HasSite(std::string_view line) {
  return FoldedTextAt(line, kSiteLineKeywordAt, kSite) ||
         FoldedTextAt(line, kSiteLineKeywordAt, kUnlistedSite) ||
         FindUpperCased(line, "SITE") != std::string_view::npos;
}

// The job of the read-ahead workers: the stretch's lines scanned into its
// journal. The identifier is a local: a thread-local with a destructor would
// have the host register it on each worker, which cannot fail gracefully.
void JournalJob(const Stretch& lines, std::string& journal) {
  std::string nodeId;
  JournalWriter writer(lines.End(), journal);
  writer.Finish(lines.begin + ScanStretch(lines, writer, nodeId));
}

// The stretches of plain lines in the block go through ScanStretch, or, when a
// read-ahead worker has already scanned them into a journal, through
// ApplyJournal; every line that is not plain, and a site line whose record
// leaves the stretch, go one by one through ScanNextLine.
FileOutcome ScanOpenFileFast(RunState& run) {
  std::string nodeId;
  if (SetLineProbes(kLogFileNumber, kKeywordProbes) != ErrorCode::kNone ||
      SetBlockJob(kLogFileNumber, JournalJob) != ErrorCode::kNone) {
    return FileOutcome::kReadError;
  }
  for (;;) {
    bool atEnd = false;
    if (AtEndOfFile(kLogFileNumber, atEnd) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (atEnd) return FileOutcome::kDone;
    Stretch lines;
    if (PeekStretch(kLogFileNumber, lines) != ErrorCode::kNone) {
      return FileOutcome::kReadError;
    }
    if (!lines.lines.empty()) {
      ApplyEffects effects(run);
      std::size_t consumed = lines.journal != nullptr
                                 ? ApplyJournal(*lines.journal, lines, effects)
                                 : kJournalMiss;
      if (consumed == kJournalMiss) {
        consumed = ScanStretch(lines, effects, nodeId);
      }
      effects.Finish();
      if (SkipPlainLines(kLogFileNumber, consumed) != ErrorCode::kNone) {
        return FileOutcome::kReadError;
      }
      if (consumed == lines.lines.size()) continue;
    }
    const LineOutcome outcome = ScanNextLine(run, nodeId);
    if (outcome != LineOutcome::kGoOn) return ToFileOutcome(outcome);
  }
}

}  // namespace talmero
