// ParseExport on any bytes: it never throws or crashes, a refusal leaves
// the document as it was and gives a reason, and what it takes is an export
// that compares with itself as equal months do (no node new, none gone, every
// change zero) and gives a page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "exports/history.h"
#include "exports/html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using talmero::ErrorCode;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json document = "unchanged";
  const talmero::ExportReading reading = talmero::ParseExport(text, document);
  if (reading.error != ErrorCode::kNone) {
    if (document != "unchanged" || reading.reason.empty()) std::abort();
    return 0;
  }
  if (!talmero::ExportProblem(document).empty()) std::abort();
  nlohmann::json compared = document;
  talmero::AddComparison(compared, document, "same.json");
  if (!compared["gone"].empty()) std::abort();
  for (const nlohmann::json& node : compared["nodes"]) {
    if (node["new"] != false) std::abort();
    if (node["change"]["completed"] != 0 || node["change"]["total"] != 0) {
      std::abort();
    }
  }
  (void)talmero::HtmlPage(compared);
  return 0;
}
