/*
 * Turns a finished run into one JSON document and writes that document out as JSON or CSV text.
 * RunDocument fills the tree from the run state, the node table and the page's rows, summing the
 * nodes exactly first and then writing them with their shares of that sum. CsvText works from the
 * document alone, so a comparison added to it after RunDocument decides between nine and thirteen
 * columns. A caller empties the document with DismantleDocument before letting it go.
 */
#include "exports/exports.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "exports/history.h"
#include "services/numbers/exact_sum.h"
#include "services/text/text.h"

namespace talmero {
namespace {

using Json = nlohmann::json;

std::string Utf8Of(std::string_view cp437) {
  std::string utf8;
  AppendCp437AsUtf8(cp437, utf8);
  return utf8;
}

// A DateKey as a number: an integer when it is one, as every key is.
Json KeyNumber(Single key) {
  // The bound keeps the cast within the integer's range. A NaN fails the comparison and leaves as
  // a double.
  if (std::fabs(key) < 0x1p31f && std::trunc(key) == key) {
    return static_cast<std::int64_t>(key);
  }
  return static_cast<double>(key);
}

Json DateOrNull(Single key) {
  const std::optional<std::string> date = IsoDateOfKey(key);
  return date ? Json(*date) : Json(nullptr);
}

// A whole sum is stored as an integer, so a large total keeps its last digits; a sum with a
// fraction becomes a double.
Json ExactNumber(const ExactSum& sum) {
  const ExactValue value = ValueOfExactSum(sum);
  if (value.whole) return value.integer;
  return value.value;
}

// Null when ShareInHundredths finds no share to give. Otherwise 9877 hundredths become 98.77.
Json ShareNumber(const ExactSum& part, const ExactSum& all) {
  std::int64_t hundredths = 0;
  if (!ShareInHundredths(part, all, hundredths)) return nullptr;
  return static_cast<double>(hundredths) / 100;
}

const char* StatusName(LogStatus status) {
  switch (status) {
    case LogStatus::kRead:
      return "read";
    case LogStatus::kNotFound:
      return "not found";
    case LogStatus::kReadError:
      // Leaves the switch for the return below it, which also answers for a value outside the
      // enumeration.
      break;
  }
  return "read error";
}

// Cuts bytes, so it has to run on the code page 437 id, where a byte is a character, and before
// the conversion to UTF-8. The minimum keeps the start from wrapping below zero: a three-byte id
// comes back whole.
std::string_view LastFive(std::string_view id) {
  return id.substr(id.size() - std::min<std::size_t>(id.size(), 5));
}

// A field of a CSV record, quoted when it holds a comma, a quote, a CR or
// an LF, a quote doubled inside: RFC 4180.
void AppendCsvField(std::string_view field, std::string& csv) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    csv.append(field);
    return;
  }
  csv += '"';
  for (char c : field) {
    if (c == '"') csv += '"';
    csv += c;
  }
  csv += '"';
}

// A document's number as CSV text: an integer's digits, a fraction the
// shortest text that reads back as its double; null is an empty field.
std::string CsvNumber(const Json& number) {
  if (number.is_null()) return {};
  return number.dump();
}

// A share in per cent with its two decimals: 5.05, 100.00, -0.01.
std::string CsvShare(const Json& share) {
  if (share.is_null()) return {};
  // A share such as 5.05 has no exact double, so the product may fall just beside 505; rounding
  // restores the whole hundredths.
  const auto hundredths =
      static_cast<std::int64_t>(std::llround(share.get<double>() * 100));
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                     : static_cast<std::uint64_t>(hundredths);
  // The sign is written apart from the digits because the whole part can be zero: -1 hundredth has
  // magnitude 1 and gives "-", "0", "." and "01".
  std::string text = hundredths < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  text += '.';
  text += static_cast<char>('0' + magnitude % 100 / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// The comparison's four fields of a node's record: its total then, the
// change of its total and share, and whether it is new or went up, down or
// stayed the same.
void CsvChange(const Json& node, std::string* fields) {
  // `fields` points at the record's four comparison columns. A new node fills just the last of
  // them and leaves the three figures empty.
  const Json& change = node.at("change");
  if (node.at("new").get<bool>() || change.is_null()) {
    fields[3] = "new";
    return;
  }
  const Json& total = change.at("total");
  // The node holds its total and the change, not the earlier total, so that is recovered by
  // subtraction: 300 now with a change of 50 was 250.
  fields[0] = CsvNumber(FigureDifference(node.at("total"), total));
  fields[1] = CsvNumber(total);
  fields[2] = CsvShare(change.at("share"));
  const double direction = total.get<double>();
  fields[3] = direction > 0 ? "up" : direction < 0 ? "down" : "same";
}

}  // namespace

std::optional<std::string> IsoDateOfKey(Single key) {
  // Stated as a negated range so that a NaN, which fails both comparisons, is refused too. The
  // range also keeps the cast to int below defined.
  if (!(key >= 1 && key <= 991231) || std::trunc(key) != key) return {};
  const auto whole = static_cast<int>(key);
  // 930815 splits into 93, then 9308 % 100 = 8, then 15.
  const int yy = whole / 10000;
  const int month = whole / 100 % 100;
  const int day = whole % 100;
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Has to come before the table lookup below, which uses month - 1 as its index.
  if (month < 1 || month > 12 || day < 1) return {};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return {};
  // The year has four digits here, 1980 to 2079, so the zeros to be overwritten stand at positions
  // 5, 6, 8 and 9.
  std::string date = std::to_string(year) + "-00-00";
  date[5] = static_cast<char>('0' + month / 10);
  date[6] = static_cast<char>('0' + month % 10);
  date[8] = static_cast<char>('0' + day / 10);
  date[9] = static_cast<char>('0' + day % 10);
  return date;
}

namespace {

// The document of the run, built in place: each object and array is made
// empty and filled key by key, so no temporary container is ever destroyed
// (see DismantleDocument).
void FillDocument(const RunState& run, const NodeTable& table,
                  const PageRows& rows, Json& document) {
  document["talmero"] = TALMERO_VERSION;
  Json& period = document["period"] = Json::object();
  period["start"] = DateOrNull(run.firstDate);
  period["final"] = DateOrNull(run.lastDate);
  period["startKey"] = KeyNumber(run.firstDate);
  period["finalKey"] = KeyNumber(run.lastDate);
  Json& logs = document["logs"] = Json::array();
  for (const LogRecord& log : run.logs) {
    // `entry` refers into the array's storage and holds until the next emplace_back, which may
    // move the elements.
    Json& entry = logs.emplace_back(Json::object());
    entry["name"] = Utf8Of(log.name);
    entry["file"] = log.file;
    entry["status"] = StatusName(log.status);
    entry["compressed"] = log.compressed;
    entry["lines"] = log.lines;
    entry["bytes"] = log.bytes;
  }
  // A first pass over the nodes, because a node's share needs the sum over the whole table before
  // the first entry is written. Slots count from 1.
  ExactSum allOut, allIn;
  std::uint64_t completed = 0, failed = 0;
  for (int slot = 1; slot <= table.nodeCount(); ++slot) {
    const NodeRecord& node = table.slots[slot];
    allOut = SumOfExact(allOut, node.exactOut);
    allIn = SumOfExact(allIn, node.exactIn);
    completed += node.completed;
    failed += node.failed;
  }
  const ExactSum all = SumOfExact(allOut, allIn);
  Json& nodes = document["nodes"] = Json::array();
  for (int slot = 1; slot <= table.nodeCount(); ++slot) {
    const NodeRecord& node = table.slots[slot];
    const ExactSum total = SumOfExact(node.exactOut, node.exactIn);
    // Slots start at 1 and the page's rows at 0. A node without a row text gets an empty "row"
    // instead of a read past the end.
    const std::size_t row = static_cast<std::size_t>(slot) - 1;
    Json& entry = nodes.emplace_back(Json::object());
    entry["id"] = Utf8Of(node.nodeId);
    entry["label"] = Utf8Of(LastFive(node.nodeId));
    entry["lastTransfer"] = DateOrNull(node.lastTransfer);
    entry["lastTransferKey"] = KeyNumber(node.lastTransfer);
    entry["completed"] = node.completed;
    entry["failed"] = node.failed;
    entry["out"] = ExactNumber(node.exactOut);
    entry["in"] = ExactNumber(node.exactIn);
    entry["total"] = ExactNumber(total);
    entry["share"] = ShareNumber(total, all);
    entry["row"] = row < rows.nodes.size() ? Utf8Of(rows.nodes[row]) : "";
  }
  Json& totals = document["total"] = Json::object();
  totals["nodes"] = table.nodeCount();
  totals["completed"] = completed;
  totals["failed"] = failed;
  totals["out"] = ExactNumber(allOut);
  totals["in"] = ExactNumber(allIn);
  totals["total"] = ExactNumber(all);
  totals["row"] = Utf8Of(rows.total);
}

}  // namespace

Json RunDocument(const RunState& run, const NodeTable& table,
                 const PageRows& rows) {
  Json document = Json::object();
  // `document` is destroyed while the exception travels on, so it is emptied first; its destructor
  // then has nothing to ask memory for. The rethrow passes on the original exception.
  try {
    FillDocument(run, table, rows, document);
  } catch (...) {
    DismantleDocument(document);
    throw;
  }
  return document;
}

void DismantleDocument(Json& document) {
  if (document.is_object()) {
    auto& members = document.get_ref<Json::object_t&>();
    // Children are emptied before their container is cleared, so clear() destroys nothing but
    // scalars and empty containers. Recursion goes as deep as the document is nested.
    for (auto& member : members) DismantleDocument(member.second);
    members.clear();
  } else if (document.is_array()) {
    auto& elements = document.get_ref<Json::array_t&>();
    for (Json& element : elements) DismantleDocument(element);
    elements.clear();
  }
}

// The `false` turns off ASCII escaping, so a letter such as ü is written as its UTF-8 bytes.
std::string JsonText(const Json& document) {
  // A host path that is no UTF-8 has its stray bytes replaced, not refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string CsvText(const Json& document) {
  // AddComparison sets "previous" together with "gone" and the nodes' "new" and "change", so this
  // one key stands for the others read below.
  const bool compared = document.contains("previous");
  std::string csv =
      "node,label,last_transfer,completed,failed,out,in,total,share";
  csv += compared ? ",previous_total,change_total,change_share,status\r\n"
                  : "\r\n";
  auto appendRecord = [&csv](const std::string* fields, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) csv += ',';
      AppendCsvField(fields[i], csv);
    }
    csv += "\r\n";
  };
  for (const Json& node : document.at("nodes")) {
    const Json& date = node.at("lastTransfer");
    // The record has room for thirteen fields in both cases; without a comparison the last four
    // stay empty and are not written.
    std::string fields[] = {
        node.at("id").get<std::string>(),
        node.at("label").get<std::string>(),
        date.is_null() ? std::string() : date.get<std::string>(),
        CsvNumber(node.at("completed")),
        CsvNumber(node.at("failed")),
        CsvNumber(node.at("out")),
        CsvNumber(node.at("in")),
        CsvNumber(node.at("total")),
        CsvShare(node.at("share")),
        {},
        {},
        {},
        {},
    };
    if (compared) CsvChange(node, fields + 9);
    appendRecord(fields, compared ? 13 : 9);
  }
  if (!compared) return csv;
  // The nodes of the compared month that this run lacks, as they were.
  for (const Json& node : document.at("gone")) {
    const Json& date = node.at("lastTransfer");
    // A gone node has no figures in this run, so its change is zero less what it had: a total of
    // 300 gives 300 and -300, and a share of 5.05 gives -5.05.
    const std::string fields[] = {
        node.at("id").get<std::string>(),
        node.at("label").get<std::string>(),
        date.is_null() ? std::string() : date.get<std::string>(),
        {},
        {},
        {},
        {},
        {},
        {},
        CsvNumber(node.at("total")),
        CsvNumber(FigureDifference(Json(0), node.at("total"))),
        CsvShare(node.at("share").is_null()
                     ? Json(nullptr)
                     : Json(-node.at("share").get<double>())),
        "gone",
    };
    appendRecord(fields, 13);
  }
  return csv;
}

}  // namespace talmero
