#ifndef TALMERO_EXPORTS_HTML_H_
#define TALMERO_EXPORTS_HTML_H_

#include <nlohmann/json.hpp>
#include <string>

namespace talmero {

/// The HTML page of a run, from its JSON document (RunDocument): one
/// self-contained file.
std::string HtmlPage(const nlohmann::json& run);

}  // namespace talmero

#endif  // TALMERO_EXPORTS_HTML_H_
