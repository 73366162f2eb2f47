// html_page: writes the HTML page of a run's JSON document, for the browser
// test and for a look at the page by hand. With a history folder the
// document is first compared with the newest kept month before its own,
// and given the months kept, as a run with a history is; the document the
// page was made of is then written beside the page (<page.html>.json).
//
// usage: html_page <document.json> <page.html> [<history folder>]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "exports/history.h"
#include "exports/html.h"

namespace {

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  output.close();
  return static_cast<bool>(output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: html_page <document.json> <page.html> "
                 "[<history folder>]\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(input)),
                         std::istreambuf_iterator<char>());
  nlohmann::json run = nlohmann::json::parse(text, nullptr, false);
  if (!input || run.is_discarded()) {
    std::fprintf(stderr, "html_page: %s is no JSON document\n", argv[1]);
    return 1;
  }
  if (argc == 4) {
    if (!talmero::ExportProblem(run).empty()) {
      std::fprintf(stderr, "html_page: %s is no export\n", argv[1]);
      return 1;
    }
    const talmero::History history =
        talmero::ReadHistory(argv[3], talmero::MonthOf(run));
    for (const talmero::HistoryProblem& problem : history.problems) {
      std::fprintf(stderr, "html_page: %s: %s\n", problem.file.c_str(),
                   problem.reason.c_str());
    }
    const talmero::KeptMonth* before =
        talmero::MonthBefore(history, talmero::MonthOf(run));
    if (before != nullptr) {
      talmero::AddComparison(run, before->document, before->file);
    }
    talmero::AddMonths(run, history);
    if (!WriteWhole(std::string(argv[2]) + ".json", run.dump(2) + "\n")) {
      std::fprintf(stderr, "html_page: cannot write %s.json\n", argv[2]);
      return 1;
    }
  }
  if (!WriteWhole(argv[2], talmero::HtmlPage(run))) {
    std::fprintf(stderr, "html_page: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
