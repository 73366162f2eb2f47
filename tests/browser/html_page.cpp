// html_page: writes the HTML page of a run's JSON document, for the browser
// test and for a look at the page by hand.
//
// usage: html_page <document.json> <page.html>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "exports/html.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: html_page <document.json> <page.html>\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(input)),
                         std::istreambuf_iterator<char>());
  const nlohmann::json run = nlohmann::json::parse(text, nullptr, false);
  if (!input || run.is_discarded()) {
    std::fprintf(stderr, "html_page: %s is no JSON document\n", argv[1]);
    return 1;
  }
  const std::string page = talmero::HtmlPage(run);
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(page.data(), static_cast<std::streamsize>(page.size()));
  output.close();
  if (!output) {
    std::fprintf(stderr, "html_page: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
