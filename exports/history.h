#ifndef TALMERO_EXPORTS_HISTORY_H_
#define TALMERO_EXPORTS_HISTORY_H_

// The hub's history: the JSON exports of earlier runs, kept one per month in
// a folder, read back strictly, and the comparison of a run with one of
// them. Everything here works on the export documents themselves, so the
// JSON, CSV and HTML exports of a run all show the same comparison.
//
// What a compared run's document gains (every other field is unchanged):
//   "previous": {"file": name, "period": the compared export's period}
//   each node:  "new": true when the compared month did not have it, and
//               "change": {"completed", "failed", "out", "in", "total":
//               this run's figure less the compared month's (exact integers
//               where both are), "share": the difference in percentage
//               points, two decimals, null when either month has none}, or
//               null for a new node
//   "total":    "change": {"nodes", "completed", "failed", "out", "in",
//               "total"} likewise
//   "gone":     the compared month's nodes that this run lacks, in its
//               order, each {"id", "label", "lastTransfer",
//               "lastTransferKey", "completed", "failed", "out", "in",
//               "total", "share"} as they were then
// and with a history, "months": the kept months oldest first and this run
// last, at most kMaxMonths, each {"month": "YYYY-MM" or null, "file",
// "nodes", "completed", "failed", "out", "in", "total"}; each node then has
// "months": one entry per month, {"completed", "failed", "out", "in",
// "total", "share"} or null for a month it was not in.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_code.h"

namespace talmero {

/// The largest export that is read back.
inline constexpr std::size_t kMaxExportBytes = std::size_t{64} << 20;
/// The deepest nesting of arrays and objects an export read back may have.
inline constexpr std::size_t kMaxExportDepth = 64;
/// The most months a document's "months" holds: the newest ones.
inline constexpr std::size_t kMaxMonths = 24;

/// How reading an export back went: kNone, or the code and a reason fit
/// for a line on standard error ("truncated: ...", "version 2.0 is not
/// known"). Content that is no export of a known version is
/// kTypeMismatch; a file that cannot be read has the file codes.
struct ExportReading {
  ErrorCode error = ErrorCode::kNone;
  std::string reason;
};

/// Parses `text` as an export: one JSON object of a version this program
/// writes, whose fields have the types it writes them with. Refuses an
/// empty text, what is no JSON or is nested deeper than kMaxExportDepth, a
/// version it does not know and any field of another type; `document` is
/// unchanged then. Never throws.
[[nodiscard]] ExportReading ParseExport(std::string_view text,
                                        nlohmann::json& document);

/// Why `document` is no export of a known version ("" when it is one).
std::string ExportProblem(const nlohmann::json& document);

/// Reads the export at the host path `path` (at most kMaxExportBytes) and
/// parses it as ParseExport does; `document` is unchanged on a failure.
[[nodiscard]] ExportReading ReadExportFile(const std::string& path,
                                           nlohmann::json& document);

/// The month "YYYY-MM" of the period's final date of a run's document;
/// empty when it has none.
std::string MonthOf(const nlohmann::json& run);

/// The name a run is kept under in the history folder: "2026-12.json" for
/// a final date in December 2026, "undated.json" without one.
std::string HistoryFileName(const nlohmann::json& run);

/// A kept month read back from the history folder.
struct KeptMonth {
  std::string month;  // "YYYY-MM"
  std::string file;   // its name in the folder
  nlohmann::json document;
};

/// A file of the history folder that was left alone, and why.
struct HistoryProblem {
  std::string file;  // its host path
  std::string reason;
};

/// The history folder as it was read: its months oldest first, and the
/// files that were left alone.
struct History {
  std::vector<KeptMonth> months;
  std::vector<HistoryProblem> problems;
};

/// Reads the kept months of the folder at the host path `directory` that
/// come before the month `before` ("YYYY-MM"; every month comes before an
/// empty one): the newest kMaxMonths - 1 files named YYYY-MM.json that are
/// an export of that month, which are all a run's comparison and months
/// need; older and later month files are not read. A missing folder is an
/// empty history; "undated.json" and hidden entries (a name that begins
/// with a full stop, as the new file of a run under way does) are passed
/// over; every other entry, and a month file read that cannot be read or
/// is no export of its month, is left alone and named in `problems`.
History ReadHistory(const std::string& directory, std::string_view before);

/// The newest kept month before `month` ("YYYY-MM"); every kept month is
/// before an empty one. Null when there is none.
const KeptMonth* MonthBefore(const History& history, std::string_view month);

/// Adds the comparison of the run's document `run` with the export
/// `previous` (named `file`): "previous", each node's "new" and "change",
/// the total's "change" and "gone". Both documents are exports
/// (ExportProblem is empty for each); nodes match by their full identifier,
/// exactly.
void AddComparison(nlohmann::json& run, const nlohmann::json& previous,
                   std::string_view file);

/// Adds "months" to the run's document and to each of its nodes: the kept
/// months of `history` before the run's own month (all of them when it has
/// none), then the run itself, the newest kMaxMonths of them.
void AddMonths(nlohmann::json& run, const History& history);

/// One figure of an export less another: exact while both are integers and
/// the difference fits 64 bits (5000000000 less 1 is 4999999999), the
/// difference of the doubles otherwise.
nlohmann::json FigureDifference(const nlohmann::json& figure,
                                const nlohmann::json& less);

/// Empties `document` from its leaves up, so that destroying it asks for no
/// memory (the library's destructor of a list or an object does).
void DismantleHistoryDocument(nlohmann::json& document) noexcept;

/// Compares the run's document `run` as a run with a history folder
/// `directory` and an export `compareFile` to compare with does (either may
/// be empty: not given): with the export that `compareFile` names when it is
/// one, otherwise with the newest kept month before the run's own; with a
/// folder, the months too. Returns the files that were left alone (a
/// `compareFile` that is no export among them), each for a line on standard
/// error; a run without anything to compare with gains no comparison.
std::vector<HistoryProblem> CompareRun(nlohmann::json& run,
                                       const std::string& directory,
                                       const std::string& compareFile);

/// The host path the run's document is kept at in the folder `directory`:
/// "hist/2026-12.json".
std::string KeptFilePath(const std::string& directory,
                         const nlohmann::json& run);

}  // namespace talmero

#endif  // TALMERO_EXPORTS_HISTORY_H_
