/*
 * Reads earlier exports back and adds what they tell to the document of the current run. A file's
 * text passes through a depth-limited parser and then ExportProblem, and the later functions index
 * its fields without checking them again, so a document must pass there first. CompareRun drives
 * the whole: it loads the kept months, picks one export to compare with, lets AddComparison write
 * the changes and AddMonths the monthly series, and empties the loaded documents at the end. The
 * kept months stay in ascending order, which the searches for an earlier month rely on.
 */
#include "exports/history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exports/figures.h"
#include "services/error_code.h"
#include "services/files/files.h"

namespace talmero {
namespace {

using Json = nlohmann::json;

// The versions of the export this program can read back.
constexpr std::string_view kKnownVersions[] = {"1.01"};

// ---------------------------------------------------------------------------
// Parsing: the library's own DOM builder, which stops at a depth no export
// has and keeps the parser's message instead of throwing it.

class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  // Without exceptions the base reports failure through its return values, which end the parse.
  explicit BoundedDomParser(Json& result)
      : Base(result, /*allow_exceptions_=*/false) {}

  // The depth is tested before the base builds anything, so a level too many is not added to the
  // tree. Returning false stops the parser.
  bool start_object(std::size_t count) {
    return Deeper() && Base::start_object(count);
  }
  bool end_object() {
    // Pairs with the increment in Deeper, so depth counts open containers and not containers seen:
    // [[],[]] reaches 2, not 3.
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t count) {
    return Deeper() && Base::start_array(count);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // Hides the base's function of the same name. That is enough without a virtual call, because
  // sax_parse is a template on the handler's type and calls this one directly.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    message_ = error.what();
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  const std::string& message() const { return message_; }

 private:
  // The outermost container counts as level 1, and a container at exactly kMaxExportDepth still
  // passes.
  bool Deeper() {
    if (++depth_ <= kMaxExportDepth) return true;
    tooDeep_ = true;
    return false;
  }

  std::size_t depth_ = 0;
  bool tooDeep_ = false;
  std::string message_;
};

// ---------------------------------------------------------------------------
// The shape of an export: each field and the type it is written with.

enum class Kind : std::uint8_t {
  kText,    // a string
  kDate,    // an ISO date "YYYY-MM-DD", or null
  kCount,   // a whole number, not negative
  kNumber,  // any finite number
  kShare,   // a finite number, or null when there was nothing to share
  kFlag,    // true or false
  kObject,
  kList,
};

// The rules name the fields that must be present. A field without a rule is ignored, so an export
// that also carries "change", "gone" or "months" still passes.
struct FieldRule {
  const char* name;
  Kind kind;
};

constexpr FieldRule kPeriodRules[] = {{"start", Kind::kDate},
                                      {"final", Kind::kDate},
                                      {"startKey", Kind::kNumber},
                                      {"finalKey", Kind::kNumber}};
constexpr FieldRule kLogRules[] = {
    {"name", Kind::kText},   {"file", Kind::kText},
    {"status", Kind::kText}, {"compressed", Kind::kFlag},
    {"lines", Kind::kCount}, {"bytes", Kind::kCount}};
constexpr FieldRule kNodeRules[] = {
    {"id", Kind::kText},           {"label", Kind::kText},
    {"lastTransfer", Kind::kDate}, {"lastTransferKey", Kind::kNumber},
    {"completed", Kind::kCount},   {"failed", Kind::kCount},
    {"out", Kind::kNumber},        {"in", Kind::kNumber},
    {"total", Kind::kNumber},      {"share", Kind::kShare},
    {"row", Kind::kText}};
constexpr FieldRule kTotalRules[] = {
    {"nodes", Kind::kCount},  {"completed", Kind::kCount},
    {"failed", Kind::kCount}, {"out", Kind::kNumber},
    {"in", Kind::kNumber},    {"total", Kind::kNumber},
    {"row", Kind::kText}};

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// "2026-12-31": four digits, a month 01 to 12, a day 01 to 31.
bool IsIsoDate(std::string_view text) {
  // The length test comes first, so the fixed positions read after it exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!IsDigits(text.substr(0, 4)) || !IsDigits(text.substr(5, 2)) ||
      !IsDigits(text.substr(8, 2))) {
    return false;
  }
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Integers are finite by nature, so just the floating kind needs the test.
bool IsFinite(const Json& value) {
  return value.is_number() &&
         (!value.is_number_float() || std::isfinite(value.get<double>()));
}

bool FitsKind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::kText:
      return value.is_string();
    case Kind::kDate:
      return value.is_null() ||
             (value.is_string() &&
              IsIsoDate(value.get_ref<const std::string&>()));
    case Kind::kCount:
      // The parser stores a literal without a minus as unsigned, while a document built in memory
      // may hold a signed count, so both are taken. 5.0 is a floating number and is refused.
      return value.is_number_unsigned() ||
             (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case Kind::kNumber:
      return IsFinite(value);
    case Kind::kShare:
      return value.is_null() || IsFinite(value);
    case Kind::kFlag:
      return value.is_boolean();
    case Kind::kObject:
      return value.is_object();
    case Kind::kList:
      return value.is_array();
  }
  return false;
}

// The phrases are worded to follow "is not" in the reasons that FieldsProblem builds.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "a text";
    case Kind::kDate:
      return "a date or null";
    case Kind::kCount:
      return "a whole count";
    case Kind::kNumber:
      return "a number";
    case Kind::kShare:
      return "a number or null";
    case Kind::kFlag:
      return "true or false";
    case Kind::kObject:
      return "an object";
    case Kind::kList:
      return "a list";
  }
  return "";
}

// The first field of `object` (named `where` in a reason) that breaks its
// rule: "nodes[2].completed is not a whole count".
template <std::size_t N>
std::string FieldsProblem(const Json& object, const std::string& where,
                          const FieldRule (&rules)[N]) {
  // Tested before the lookups, so that a list entry that is a bare number yields a reason. The
  // rules are tried in table order, and the first one broken is reported.
  if (!object.is_object()) return where + " is not an object";
  for (const FieldRule& rule : rules) {
    auto found = object.find(rule.name);
    const std::string name = where + "." + rule.name;
    if (found == object.end()) return name + " is missing";
    if (!FitsKind(*found, rule.kind)) {
      return name + " is not " + KindName(rule.kind);
    }
  }
  return {};
}

template <std::size_t N>
std::string ListProblem(const Json& document, const char* name,
                        const FieldRule (&rules)[N]) {
  auto found = document.find(name);
  if (found == document.end()) return std::string(name) + " is missing";
  if (!found->is_array()) return std::string(name) + " is not a list";
  // An empty list passes. Otherwise the first faulty entry ends the search, named by its index
  // from 0.
  for (std::size_t i = 0; i < found->size(); ++i) {
    std::string problem = FieldsProblem(
        (*found)[i], std::string(name) + "[" + std::to_string(i) + "]", rules);
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string DuplicateNode(const Json& nodes) {
  // The keys are views of the id strings inside `nodes`, so nothing is copied and the document
  // must stay unchanged during the loop. A second insertion of the same id fails, which is how a
  // repeat is noticed.
  std::map<std::string_view, std::size_t> seen;
  for (const Json& node : nodes) {
    const std::string& id = node["id"].get_ref<const std::string&>();
    if (!seen.emplace(id, 0).second) return id;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Figures and their changes

// 5000000000 - 1 -> 4999999999; 2.5 - 1 -> 1.5.
Json Difference(const Json& now, const Json& then) {
  // Integers are tried first because a double cannot tell neighbouring whole numbers apart above
  // 2^53. Doubles serve when a figure has a fraction or the exact result fits no 64-bit integer.
  if (Json exact; ExactDifference(now, then, exact)) return exact;
  return now.get<double>() - then.get<double>();
}

// Two decimals, halves away from zero: 12.345 -> 12.35, -0.005 -> -0.01.
// The shares have two decimals already, so only the doubles' error is cut.
double HundredthsOf(double value) {
  // 50.1 less 49.8 in doubles leaves a tail after 0.3; scaled by 100 it rounds to 30, and the
  // division gives 0.3 again.
  const double rounded = std::round(value * 100) / 100;
  return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

constexpr const char* kAmountFields[] = {"completed", "failed", "out", "in",
                                         "total"};

// Changes are now less then, so growth is positive. Both nodes must hold the fields named here, as
// the lookups on a const object do not check for a missing key.
Json NodeChange(const Json& now, const Json& then) {
  Json change = Json::object();
  for (const char* name : kAmountFields) {
    change[name] = Difference(now[name], then[name]);
  }
  // A month with nothing to share has no share, and no change of one.
  const Json& share = now["share"];
  const Json& shareThen = then["share"];
  change["share"] =
      share.is_null() || shareThen.is_null()
          ? Json(nullptr)
          : Json(HundredthsOf(share.get<double>() - shareThen.get<double>()));
  return change;
}

// Copies a fixed list of fields, which leaves out the page's "row" and whatever an earlier
// comparison had added to the node.
Json GoneNode(const Json& node) {
  Json gone = Json::object();
  for (const char* name :
       {"id", "label", "lastTransfer", "lastTransferKey", "completed", "failed",
        "out", "in", "total", "share"}) {
    gone[name] = node[name];
  }
  return gone;
}

// A month's figures as "months" holds them: the hub's, or a node's.
Json MonthFigures(const Json& figures, const char* first) {
  // `first` names the one field taken besides the shared amounts; the calls below pass "nodes" for
  // a month's totals.
  Json month = Json::object();
  month[first] = figures[first];
  for (const char* name : kAmountFields) month[name] = figures[name];
  return month;
}

Json NodeMonth(const Json& node) {
  Json month = Json::object();
  for (const char* name : kAmountFields) month[name] = node[name];
  month["share"] = node["share"];
  return month;
}

// Twelve characters are four digits, a dash, two digits and ".json". The length is tested first so
// that the cuts and positions exist, and "2026-13.json" fails on its month.
bool IsMonthFileName(std::string_view name) {
  // "2026-12.json"
  if (name.size() != 12 || name.substr(7) != ".json" || name[4] != '-') {
    return false;
  }
  if (!IsDigits(name.substr(0, 4)) || !IsDigits(name.substr(5, 2))) {
    return false;
  }
  const int month = (name[5] - '0') * 10 + (name[6] - '0');
  return month >= 1 && month <= 12;
}

// An empty directory gives the bare name, which is relative to the working directory. One that
// ends in a separator gets no second: "kept/" makes "kept/2026-12.json".
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == '/' || last == '\\') return directory + name;
#if defined(_WIN32)
  return directory + '\\' + name;
#else
  return directory + '/' + name;
#endif
}

std::string ReadReason(ErrorCode error) {
  switch (error) {
    case ErrorCode::kFileNotFound:
    case ErrorCode::kPathNotFound:
      return "not found";
    // The size is spelled out in the text, so it has to change together with kMaxExportBytes.
    case ErrorCode::kOverflow:
      return "larger than 64 MiB";
    case ErrorCode::kPathFileAccessError:
      return "not a file that can be read";
    default:
      return "read error " + std::to_string(static_cast<int>(error));
  }
}

}  // namespace

std::string ExportProblem(const Json& document) {
  if (!document.is_object()) return "not an export: not a JSON object";
  auto version = document.find("talmero");
  if (version == document.end() || !version->is_string()) {
    return "not an export: it has no \"talmero\" version";
  }
  const std::string& text = version->get_ref<const std::string&>();
  // An unknown version ends the check here, so a file of another version is reported as such and
  // not as having missing fields.
  if (std::find(std::begin(kKnownVersions), std::end(kKnownVersions), text) ==
      std::end(kKnownVersions)) {
    return "version \"" + text + "\" is not known";
  }
  auto period = document.find("period");
  std::string problem = period == document.end()
                            ? "period is missing"
                            : FieldsProblem(*period, "period", kPeriodRules);
  if (problem.empty()) problem = ListProblem(document, "logs", kLogRules);
  if (problem.empty()) problem = ListProblem(document, "nodes", kNodeRules);
  if (problem.empty()) {
    auto total = document.find("total");
    problem = total == document.end()
                  ? "total is missing"
                  : FieldsProblem(*total, "total", kTotalRules);
  }
  if (problem.empty()) {
    // Runs after the field rules have passed, because DuplicateNode reads every id as a text
    // without checking.
    const std::string twice = DuplicateNode(document["nodes"]);
    if (!twice.empty()) problem = "node \"" + twice + "\" is listed twice";
  }
  // An empty result means the document passed, so the prefix must not be put before an empty
  // problem.
  return problem.empty() ? problem : "not an export: " + problem;
}

ExportReading ParseExport(std::string_view text, Json& document) {
  if (text.empty()) return {ErrorCode::kTypeMismatch, "empty"};
  // Parsing goes into a local value, so `document` keeps its content when the text is refused.
  Json parsed;
  BoundedDomParser parser(parsed);
  // Strict parsing also refuses text that follows the closing brace.
  const bool parsedWhole = Json::sax_parse(text.begin(), text.end(), &parser,
                                           nlohmann::json::input_format_t::json,
                                           /*strict=*/true);
  if (!parsedWhole) {
    // Asked before the message is used: a stop for depth is no parse error, so the parser's
    // message would be empty.
    if (parser.tooDeep()) {
      return {ErrorCode::kTypeMismatch, "not an export: nested deeper than " +
                                            std::to_string(kMaxExportDepth) +
                                            " levels"};
    }
    return {ErrorCode::kTypeMismatch, "not JSON: " + parser.message()};
  }
  if (std::string problem = ExportProblem(parsed); !problem.empty()) {
    return {ErrorCode::kTypeMismatch, std::move(problem)};
  }
  document = std::move(parsed);
  return {};
}

// The error code tells the two failures apart: the file's own code when it could not be read,
// kTypeMismatch when its content is no export.
ExportReading ReadExportFile(const std::string& path, Json& document) {
  std::string text;
  if (ErrorCode e = ReadFileWhole(path, kMaxExportBytes, text);
      e != ErrorCode::kNone) {
    return {e, ReadReason(e)};
  }
  return ParseExport(text, document);
}

// Checks each level itself, so it also accepts a document that has not been through ExportProblem.
// "2026-12-31" gives "2026-12"; a null or malformed date gives an empty text.
std::string MonthOf(const Json& run) {
  const Json* final = nullptr;
  if (run.is_object() && run.contains("period") && run["period"].is_object() &&
      run["period"].contains("final")) {
    final = &run["period"]["final"];
  }
  if (final == nullptr || !final->is_string()) return {};
  const std::string& date = final->get_ref<const std::string&>();
  return IsIsoDate(date) ? date.substr(0, 7) : std::string();
}

// ReadHistory passes over "undated.json", so a run without a date is not taken for a month later
// on.
std::string HistoryFileName(const Json& run) {
  const std::string month = MonthOf(run);
  return month.empty() ? "undated.json" : month + ".json";
}

History ReadHistory(const std::string& directory, std::string_view before) {
  History history;
  std::vector<std::string> names;
  if (ErrorCode e = ListDirectoryNames(directory, names);
      e != ErrorCode::kNone) {
    // A directory that does not exist means there is no history yet and is not reported; other
    // failures are.
    if (e != ErrorCode::kPathNotFound) {
      history.problems.push_back({directory, "cannot be listed"});
    }
    return history;
  }
  // The names come in byte order, which is the months' order: the month
  // files to read are the last ones before `before`.
  std::vector<const std::string*> monthFiles;
  for (const std::string& name : names) {
    if (name.front() == '.' || name == "undated.json") continue;
    if (!IsMonthFileName(name)) {
      history.problems.push_back(
          {JoinPath(directory, name), "not a kept month, left alone"});
      continue;
    }
    // Strictly earlier, so a run made again for 2026-12 is not set against its own kept file.
    // Comparing text is enough because the months are zero-padded. An empty `before` admits every
    // month.
    if (before.empty() || std::string_view(name).substr(0, 7) < before) {
      monthFiles.push_back(&name);
    }
  }
  // One place of kMaxMonths is left for the run itself. The files are chosen before they are read,
  // so one that fails below is not replaced by an older one.
  const std::size_t read = std::min(monthFiles.size(), kMaxMonths - 1);
  for (auto at = monthFiles.end() - static_cast<long>(read);
       at != monthFiles.end(); ++at) {
    const std::string& name = **at;
    const std::string path = JoinPath(directory, name);
    KeptMonth kept{name.substr(0, 7), name, {}};
    ExportReading reading = ReadExportFile(path, kept.document);
    if (reading.error != ErrorCode::kNone) {
      history.problems.push_back({path, std::move(reading.reason)});
      continue;
    }
    // The months are ordered by file name, so a file whose content belongs to another month would
    // break the order that MonthBefore and AddMonths depend on.
    if (MonthOf(kept.document) != kept.month) {
      history.problems.push_back({path, "holds the month \"" +
                                            MonthOf(kept.document) +
                                            "\", not its name's"});
      continue;
    }
    history.months.push_back(std::move(kept));
  }
  return history;
}

// Walks the ascending months up to the first that is not earlier: with 2026-10 and 2026-12 kept,
// "2026-12" gives 2026-10. An empty month gives the latest one kept. The pointer refers into
// `history`, and is null when nothing is earlier.
const KeptMonth* MonthBefore(const History& history, std::string_view month) {
  const KeptMonth* before = nullptr;
  for (const KeptMonth& kept : history.months) {
    if (!month.empty() && kept.month >= month) break;
    before = &kept;
  }
  return before;
}

void AddComparison(Json& run, const Json& previous, std::string_view file) {
  // Indexes the earlier nodes by id. Keys and pointers refer into `previous`, which has to stay
  // unchanged until the end.
  std::map<std::string_view, const Json*> then;
  for (const Json& node : previous["nodes"]) {
    then.emplace(node["id"].get_ref<const std::string&>(), &node);
  }
  std::set<std::string_view> present;
  for (Json& node : run["nodes"]) {
    const std::string& id = node["id"].get_ref<const std::string&>();
    // The set keeps a view of the id while "new" and "change" are added to the same node. That
    // works because the library's default object is a std::map, whose entries do not move on
    // insertion.
    present.insert(id);
    auto found = then.find(id);
    node["new"] = found == then.end();
    node["change"] =
        found == then.end() ? Json(nullptr) : NodeChange(node, *found->second);
  }
  Json gone = Json::array();
  // Keeps the order of the earlier export. A node counts as gone by its id alone, whatever its
  // figures were.
  for (const Json& node : previous["nodes"]) {
    if (!present.contains(node["id"].get_ref<const std::string&>())) {
      gone.push_back(GoneNode(node));
    }
  }
  Json& total = run["total"];
  Json totalChange = Json::object();
  for (const char* name :
       {"nodes", "completed", "failed", "out", "in", "total"}) {
    // The totals also compare the number of nodes, but have no share to compare.
    totalChange[name] = Difference(total[name], previous["total"][name]);
  }
  total["change"] = std::move(totalChange);
  run["previous"] = {{"file", std::string(file)},
                     {"period", previous["period"]}};
  run["gone"] = std::move(gone);
}

void AddMonths(Json& run, const History& history) {
  const std::string own = MonthOf(run);
  std::vector<const KeptMonth*> kept;
  for (const KeptMonth& month : history.months) {
    if (!own.empty() && month.month >= own) break;
    kept.push_back(&month);
  }
  // The run is the last month; the kept ones before it fill the rest.
  const std::size_t keptShown = std::min(kept.size(), kMaxMonths - 1);
  // Drops from the front, so the oldest months go when there are too many.
  kept.erase(kept.begin(), kept.end() - static_cast<long>(keptShown));

  Json months = Json::array();
  for (const KeptMonth* month : kept) {
    Json entry = MonthFigures(month->document["total"], "nodes");
    entry["month"] = month->month;
    entry["file"] = month->file;
    months.push_back(std::move(entry));
  }
  // An undated run still gets its closing entry, with a null month and the file name
  // "undated.json".
  Json ownEntry = MonthFigures(run["total"], "nodes");
  ownEntry["month"] = own.empty() ? Json(nullptr) : Json(own);
  ownEntry["file"] = HistoryFileName(run);
  months.push_back(std::move(ownEntry));

  // One index per shown month, built once, so that the loop over the run's nodes need not search
  // each month's list again.
  std::vector<std::map<std::string_view, const Json*>> nodesOf(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (const Json& then : kept[i]->document["nodes"]) {
      nodesOf[i].emplace(then["id"].get_ref<const std::string&>(), &then);
    }
  }
  for (Json& node : run["nodes"]) {
    const std::string& id = node["id"].get_ref<const std::string&>();
    Json figures = Json::array();
    // Adds one element per shown month, null where the node was absent. With the run's own figures
    // last, a node's "months" lines up index by index with the document's "months".
    for (const auto& nodes : nodesOf) {
      auto found = nodes.find(id);
      figures.push_back(found == nodes.end() ? Json(nullptr)
                                             : NodeMonth(*found->second));
    }
    figures.push_back(NodeMonth(node));
    node["months"] = std::move(figures);
  }
  run["months"] = std::move(months);
}

// Makes Difference available to the CSV writer, so that its derived totals follow the same exact
// rule as the changes stored here.
Json FigureDifference(const Json& figure, const Json& less) {
  return Difference(figure, less);
}

// Called from a destructor, so it must not throw. get_ptr returns null for another type instead of
// raising, and clearing containers whose children are already empty asks for no memory.
void DismantleHistoryDocument(Json& document) noexcept {
  if (auto* members = document.get_ptr<Json::object_t*>()) {
    for (auto& member : *members) DismantleHistoryDocument(member.second);
    members->clear();
  } else if (auto* elements = document.get_ptr<Json::array_t*>()) {
    for (Json& element : *elements) DismantleHistoryDocument(element);
    elements->clear();
  }
}

std::vector<HistoryProblem> CompareRun(Json& run, const std::string& directory,
                                       const std::string& compareFile) {
  History history;
  Json previous;
  // Emptied before they go away, even when memory runs out on the way.
  struct Dismantled {
    History& history;
    Json& previous;
    ~Dismantled() {
      for (KeptMonth& month : history.months) {
        DismantleHistoryDocument(month.document);
      }
      DismantleHistoryDocument(previous);
    }
  } dismantled{history, previous};
  // The history is read even when a file to compare with is named, because AddMonths needs it
  // further down.
  if (!directory.empty()) history = ReadHistory(directory, MonthOf(run));
  std::vector<HistoryProblem> problems = std::move(history.problems);
  if (!compareFile.empty()) {
    ExportReading reading = ReadExportFile(compareFile, previous);
    if (reading.error == ErrorCode::kNone) {
      AddComparison(run, previous, compareFile);
    } else {
      // When the named file cannot be used, no kept month takes its place: the run stays without a
      // comparison, and CsvText then writes the nine plain columns.
      problems.push_back({compareFile, std::move(reading.reason)});
    }
  } else if (const KeptMonth* before = MonthBefore(history, MonthOf(run));
             before != nullptr) {
    AddComparison(run, before->document, before->file);
  }
  if (!directory.empty()) AddMonths(run, history);
  return problems;
}

// Builds the name that ReadHistory recognises, so a dated run stored under this path is found
// again by later runs.
std::string KeptFilePath(const std::string& directory, const Json& run) {
  return JoinPath(directory, HistoryFileName(run));
}

}  // namespace talmero
