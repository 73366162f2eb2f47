// Stands in for the HTML page until its renderer joins this tree: a page
// that holds the document's JSON, escaped, so the writing of an .html
// export can be tested.

#include <string>

#include "exports/html.h"

namespace talmero {

std::string HtmlPage(const nlohmann::json& run) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<title>TALMERO</title></head><body><pre>";
  for (char c :
       run.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) {
    switch (c) {
      case '<':
        page += "&lt;";
        break;
      case '>':
        page += "&gt;";
        break;
      case '&':
        page += "&amp;";
        break;
      default:
        page += c;
    }
  }
  page += "</pre></body></html>\n";
  return page;
}

}  // namespace talmero
