// HtmlPage on any document, and AppendHtmlText on any bytes, with the
// invariants every page keeps: well-formed UTF-8, no control byte but the
// line feed, no element that the input's text could have opened, and the
// page closed at its end.
//
// The first byte chooses the form: odd, the rest is a JSON document as the
// parser reads it (every shape, with figures of any size); even, the rest
// is split at its first NUL into a node's identifier and a log's name that
// no parser has checked (any bytes, ill-formed UTF-8 among them).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "exports/html.h"

namespace talmero {
namespace {

using Json = nlohmann::json;

bool IsWellFormedUtf8(const std::string& page) {
  try {
    (void)Json(page).dump();
  } catch (const Json::type_error&) {
    return false;
  }
  return true;
}

void CheckPage(const std::string& page) {
  if (!IsWellFormedUtf8(page)) std::abort();
  for (unsigned char byte : page) {
    if (byte < 0x20 && byte != '\n') std::abort();
  }
  for (std::string_view opened : {"<script", "<img", "<a ", "<iframe"}) {
    if (page.find(opened) != std::string::npos) std::abort();
  }
  constexpr std::string_view kEnd = "</html>\n";
  if (page.size() < kEnd.size() ||
      page.compare(page.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    std::abort();
  }
}

Json DocumentOf(std::string_view id, std::string_view logName) {
  const std::string label(id.substr(id.size() > 5 ? id.size() - 5 : 0));
  return Json{{"talmero", "1.01"},
              {"logs", Json::array({{{"name", std::string(logName)},
                                     {"file", std::string(logName)},
                                     {"status", "not found"}}})},
              {"nodes", Json::array({{{"id", std::string(id)},
                                      {"label", label},
                                      {"row", std::string(id)},
                                      {"out", 1},
                                      {"in", 2},
                                      {"share", 100.0}}})}};
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using talmero::Json;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  if ((data[0] & 1) != 0) {
    const Json document = Json::parse(rest, nullptr, false);
    if (!document.is_discarded())
      talmero::CheckPage(talmero::HtmlPage(document));
    return 0;
  }
  const std::size_t cut = rest.find('\0');
  const std::string_view id = rest.substr(0, cut);
  const std::string_view logName =
      cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  talmero::CheckPage(talmero::HtmlPage(talmero::DocumentOf(id, logName)));
  std::string text;
  talmero::AppendHtmlText(text, rest);
  if (!talmero::IsWellFormedUtf8(text)) std::abort();
  return 0;
}
