#ifndef TALMERO_EXPORTS_EXPORTS_H_
#define TALMERO_EXPORTS_EXPORTS_H_

// The exports: the finished run's numbers as data, beside the page. They
// are built from the node table's exact figures, the run's list of logs
// and the page's own row texts, never by reading the page back.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "run/run_state.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// The page's text of its rows, as printed (code page 437 bytes, without
/// the line end): one per node in slot order, and the totals row.
struct PageRows {
  std::vector<std::string> nodes;
  std::string total;
};

/// The ISO date "YYYY-MM-DD" of a DateKey YYMMDD (years 80 to 99 are 19xx,
/// 00 to 79 20xx): 930815 is "1993-08-15", 10203 is "2001-02-03". Nothing
/// for a key that is no date: 0, a fraction, a month or day out of range.
std::optional<std::string> IsoDateOfKey(Single key);

/// The run's JSON document: the version, the period, the logs, the nodes
/// and the totals, as the manual describes them. Raises std::bad_alloc
/// when memory cannot be had, nothing half made left behind.
nlohmann::json RunDocument(const RunState& run, const NodeTable& table,
                           const PageRows& rows);

/// Empties `document` from its leaves up. The library's destructor of a
/// non-empty array or object asks for memory (it flattens the tree so as
/// not to recurse), and cannot report that it got none; an emptied one
/// asks for nothing. Call it before a document goes away.
void DismantleDocument(nlohmann::json& document);

/// The document as a file: UTF-8, indented, ending in a line end.
std::string JsonText(const nlohmann::json& document);

/// The document's nodes as CSV (RFC 4180, UTF-8, CR LF): the header
/// node,label,last_transfer,completed,failed,out,in,total,share and one
/// record per node, fields quoted where they need it.
std::string CsvText(const nlohmann::json& document);

}  // namespace talmero

#endif  // TALMERO_EXPORTS_EXPORTS_H_
