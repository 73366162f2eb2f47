// The whole run in-process on a fuzzed TALMERO.cfg and one fuzzed log,
// W.LOG, with the console captured. Every run must end with a status of 0,
// 1 or 3 and a TALMERO.txt that ends in CR LF. When the configuration names
// only W.LOG and names that cannot be found, an independent model of the
// configuration reader and the scanner, built on the byte-at-a-time line
// model, predicts the report: the period line, one row per distinct
// identifier in order of first appearance with its LstTr, X and F fields,
// and the X and F totals.
//
// Input: two bytes give the length of the configuration part; the rest is
// the log. A configuration holding "/" or "\" is passed over, so that a run
// never reads outside its own directory.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_directory.h"
#include "run/run.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/files/files_testing.h"
#include "services/numbers/numbers.h"
#include "services/text/text.h"
#include "tests/support/line_model.h"

namespace talmero {
namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::string_view kLogName = "W.LOG";

struct ModelNode {
  std::string id;
  long transfers = 0;
  long failures = 0;
  Single lastTransfer = 0;
};

// What the model expects of the run.
struct Expected {
  bool known = true;     // false: a name the model cannot resolve
  bool failure = false;  // the configuration ends the run (a line too long)
  bool missed = false;   // a name is not found: the run exits 3
  std::vector<ModelNode> nodes;
  Single firstDate = 0;
  Single lastDate = 0;
};

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool Contains(std::string_view upperLine, std::string_view keyword) {
  return upperLine.find(keyword) != std::string_view::npos;
}

// The stored NumericValue of `text`; false when it fails to read or store.
bool Value(std::string_view text, Single& value) {
  double read = 0;
  if (NumericValue(text, read) != ErrorCode::kNone) return false;
  return Store(read, value) == ErrorCode::kNone;
}

Single DateKeyOf(std::string_view line) {
  std::string text;
  for (std::size_t position : {7u, 8u, 1u, 2u, 4u, 5u}) {
    if (position <= line.size()) text.push_back(line[position - 1]);
  }
  Single key = 0;
  return Value(text, key) ? key : 0;
}

// The identifier of an upper-cased site line.
std::string NodeIdOf(const std::string& line) {
  std::string rest = line;
  auto dropThroughParen = [&rest] {
    const std::size_t open = rest.find('(');
    if (open != std::string::npos) rest.erase(0, open + 1);
  };
  if (Contains(line, "UNLISTED")) {
    dropThroughParen();
    dropThroughParen();
  } else {
    const std::size_t first = rest.find_first_not_of(' ');
    rest.erase(0, first == std::string::npos ? rest.size() : first);
    rest.erase(0, 5);
    dropThroughParen();
  }
  return rest.substr(0, rest.find(')'));
}

ModelNode& Node(Expected& expected, const std::string& id) {
  for (ModelNode& node : expected.nodes) {
    if (node.id == id) return node;
  }
  expected.nodes.push_back({id});
  return expected.nodes.back();
}

// The further lines of a record; false when the file ended inside it.
bool ModelRecord(LineModel& log, const std::string& id, Single currentDate,
                 Expected& expected) {
  std::string line;
  ErrorCode e = log.ReadLine(line);
  Single firstValue = 0;
  if (e != ErrorCode::kNone || !Value(line, firstValue) || !(firstValue > 0)) {
    ++Node(expected, id).failures;
    return e != ErrorCode::kPastEndOfFile;
  }
  for (std::string_view keyword : {"RECEIVED", "SENT"}) {
    e = log.ReadLine(line);
    if (e != ErrorCode::kNone || !Contains(Upper(line), keyword)) {
      ++Node(expected, id).failures;
      return e != ErrorCode::kPastEndOfFile;
    }
  }
  e = log.ReadLine(line);
  if (e != ErrorCode::kNone) {
    ++Node(expected, id).failures;
    return e != ErrorCode::kPastEndOfFile;
  }
  ModelNode& node = Node(expected, id);
  ++node.transfers;
  if (node.lastTransfer < currentDate) node.lastTransfer = currentDate;
  return true;
}

void ModelLog(std::string_view bytes, Single& currentDate, Expected& expected) {
  LineModel log(bytes);
  std::string line;
  while (!log.AtEnd()) {
    if (log.ReadLine(line) != ErrorCode::kNone) continue;  // too long
    const std::string upper = Upper(line);
    const bool linkRun = Contains(upper, "LINK RUN");
    const bool site = Contains(upper, "SITE") && Contains(upper, "VERIFIED");
    const bool linkDone = Contains(upper, "LINK DON");
    if (linkRun) currentDate = DateKeyOf(line);
    if (site) {
      if (!ModelRecord(log, NodeIdOf(upper), currentDate, expected)) return;
      continue;
    }
    if (!linkRun && !linkDone) continue;
    const Single key = DateKeyOf(line);
    if (key < expected.firstDate || expected.firstDate == 0) {
      expected.firstDate = key;
    }
    if (key > expected.lastDate || expected.lastDate == 0) {
      expected.lastDate = key;
    }
  }
}

Expected Model(std::string_view config, std::string_view log) {
  Expected expected;
  // A configuration marked as UTF-8 or UTF-16 is decoded, and a log that
  // begins as gzip is decompressed, before the line rules apply: beyond
  // the model.
  if (config.starts_with("\xEF\xBB\xBF") || config.starts_with("\xFF\xFE") ||
      config.starts_with("\xFE\xFF") || log.starts_with("\x1F\x8B\x08")) {
    expected.known = false;
    return expected;
  }
  LineModel reader(config);
  std::vector<std::string> names;
  std::string line;
  while (!reader.AtEnd()) {
    if (reader.ReadLine(line) != ErrorCode::kNone) {
      expected.failure = true;
      return expected;
    }
    line = Upper(line);
    if (line.compare(0, 3, "LOG") == 0) {
      names.push_back(line.size() > 4 ? line.substr(4) : "");
    }
  }
  Single currentDate = 0;
  for (const std::string& name : names) {
    if (name == kLogName) {
      ModelLog(log, currentDate, expected);
      continue;
    }
    // A name without W or T, and without a wildcard, cannot reach W.LOG,
    // TALMERO.CFG or TALMERO.TXT: it is not found.
    if (name.find_first_of("WT*?") != std::string::npos) {
      expected.known = false;
    } else {
      expected.missed = true;
    }
  }
  return expected;
}

std::string Substr(std::string_view text, std::size_t from, std::size_t count) {
  return from < text.size() ? std::string(text.substr(from, count)) : "";
}
std::string Last(std::string_view text, std::size_t count) {
  return std::string(text.substr(text.size() - std::min(count, text.size())));
}

std::string DateText(Single key) {
  const NumberBuffer text = NumberText(key);
  std::string_view t = text.View();
  t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
  return Substr(t, 2, 2) + "-" + Last(t, 2) + "-" + Substr(t, 0, 2);
}

std::string Picture(std::string_view picture, Single value) {
  NumberBuffer text;
  if (PictureFormat(picture, value, text) != ErrorCode::kNone) std::abort();
  return std::string(text.View());
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

[[noreturn]] void Fail(const char* what, std::string_view got,
                       std::string_view want) {
  std::fprintf(stderr, "whole run: %s\n  got:  \"%.*s\"\n  want: \"%.*s\"\n",
               what, static_cast<int>(got.size()), got.data(),
               static_cast<int>(want.size()), want.data());
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fail(what, "", "");
}

void CheckReport(const Expected& expected, const std::string& report) {
  const std::vector<std::string> lines = SplitLines(report);
  const std::size_t rows = expected.nodes.size();
  // Banner, credit line, empty line, period line, empty line, header, rule,
  // the rows, rule, totals row, empty line.
  if (lines.size() != 10 + rows) {
    Fail("number of report lines", std::to_string(lines.size()),
         std::to_string(10 + rows));
  }
  const std::string period =
      " Start: " + DateText(expected.firstDate) +
      "    Final: " + DateText(expected.lastDate) + "    Nodes Reported:" +
      std::string(NumberText(static_cast<Single>(rows)).View());
  if (lines[3] != period) Fail("period line", lines[3], period);
  const std::string rule(" " + std::string(69, '-'));
  if (lines[6] != rule || lines[7 + rows] != rule)
    Fail("rules", lines[6], rule);
  long xTotal = 0, fTotal = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const ModelNode& node = expected.nodes[i];
    const NumberBuffer s = NumberText(node.lastTransfer);
    const std::string prefix =
        Last("     " + node.id, 5) + "  " + Substr(s.View(), 3, 2) + "/" +
        Last(s.View(), 2) +
        Picture("#####", static_cast<Single>(node.transfers)) +
        Picture("#####", static_cast<Single>(node.failures));
    if (lines[7 + i].compare(0, prefix.size(), prefix) != 0) {
      Fail("node row", lines[7 + i], prefix);
    }
    xTotal += node.transfers;
    fTotal += node.failures;
  }
  const std::string totals = " Total        " +
                             Picture("###", static_cast<Single>(xTotal)) +
                             Picture("#####", static_cast<Single>(fTotal));
  if (lines[8 + rows].compare(0, totals.size(), totals) != 0) {
    Fail("totals row", lines[8 + rows], totals);
  }
  Expect(lines[9 + rows].empty(), "empty last line");
}

bool WriteWhole(const char* name, std::string_view bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::string ReadWhole(const char* name) {
  std::string bytes;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, n);
  }
  std::fclose(file);
  return bytes;
}

}  // namespace
}  // namespace talmero

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talmero::EnterFuzzDirectory("talmero-run-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace talmero;
  if (size < 2 || size > kMaxInput) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2),
                              size - 2);
  const std::size_t configLength =
      (data[0] | std::size_t{data[1]} << 8) % (rest.size() + 1);
  const std::string_view config = rest.substr(0, configLength);
  const std::string_view log = rest.substr(configLength);
  if (config.find_first_of("/\\") != std::string_view::npos) return 0;

  ::unlink("TALMERO.txt");
  if (!WriteWhole("TALMERO.cfg", config) || !WriteWhole("W.LOG", log)) {
    std::abort();
  }
  std::string console;
  ResetFiles();
  // Most inputs read the log in one block; the others in blocks of 4 KiB,
  // read ahead and scanned into journals by one worker or by three.
  if (size % 3 != 0) {
    SetReadBlockSize(4096);
    SetReadAheadWorkers(size % 3 == 1 ? 1 : 3);
  }
  ResetConsoleForTest(true, 80, 25, &console);
  const int status = Run();
  ResetFiles();

  Expect(status == 0 || status == 1 || status == 3, "exit status");
  const std::string report = ReadWhole("TALMERO.txt");
  Expect(
      report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0,
      "TALMERO.txt ends in CR LF");
  Expect(console.find("Reading Log Files....") != std::string::npos,
         "console shows the scan");

  const Expected expected = Model(config, log);
  if (!expected.known) return 0;
  if (expected.failure) {
    Expect(status == 1, "a configuration line too long ends the run");
    Expect(
        console.find("Program Terminated On Error\r\nIllegal Function Call") !=
            std::string::npos,
        "failure report on the console");
    Expect(SplitLines(report).size() == 3, "TALMERO.txt keeps the banner only");
    return 0;
  }
  Expect(status == (expected.missed ? 3 : 0),
         "a complete run exits with 0, or 3 when a name is not found");
  CheckReport(expected, report);
  return 0;
}
