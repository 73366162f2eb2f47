#ifndef TALMERO_EXPORTS_HTML_H_
#define TALMERO_EXPORTS_HTML_H_

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace talmero {

/// The HTML page of a run: the whole file's bytes (UTF-8) for the run's JSON
/// document (the export's "talmero", "period", "logs", "nodes" and "total"
/// fields). The page is one self-contained file that fetches nothing and
/// runs no script: the banner and period, the totals, bar charts of the
/// nodes' amounts and transfers, the table of nodes with exact figures and
/// full identifiers, and the logs the run looked at. Fields it does not know
/// are ignored; a missing field or one of another type shows as a dash (a
/// missing list as an empty one), so every document gives a page. Every
/// text of the document reaches the page escaped. The same document always
/// gives the same bytes.
std::string HtmlPage(const nlohmann::json& run);

/// Appends `text` to `page` as HTML text, fit for an element's content and
/// for a quoted attribute value: the five markup characters as references,
/// each control character as its visible picture (ESC as U+241B), and each
/// byte that is not part of well-formed UTF-8 as U+FFFD.
void AppendHtmlText(std::string& page, std::string_view text);

}  // namespace talmero

#endif  // TALMERO_EXPORTS_HTML_H_
