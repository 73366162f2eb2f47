/*
 * Checks the history functions against exports built in memory and against files written to a
 * temporary folder. MonthExport turns a list of NodeFigures into a whole export document. The
 * comparison tests hand that document straight to AddComparison, the parsing tests dump it to text
 * and damage it, and the folder tests write it out for ReadHistory to find. Expected changes and
 * shares can be worked out by hand from the small figures in each case. The folder tests share the
 * HistoryTest fixture, which makes a fresh folder for each test and resets the host calls before
 * and after, because one of them replaces system calls.
 */
#include "exports/history.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/host/host_seam.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

using Json = nlohmann::json;

// A node of a made-up month: its identifier and figures; the total is the
// sum of out and in, the share its part of the month's totals.
struct NodeFigures {
  std::string id;
  std::uint64_t completed, failed, out, in;
};

// An export of the month whose final date is `final` (null when empty),
// as the program writes one.
Json MonthExport(const std::string& final,
                 const std::vector<NodeFigures>& nodes) {
  // The month's totals are summed from the same figures as the nodes, so a document built here
  // agrees with itself.
  std::uint64_t completed = 0, failed = 0, out = 0, in = 0;
  for (const NodeFigures& n : nodes) {
    completed += n.completed, failed += n.failed, out += n.out, in += n.in;
  }
  const double all = static_cast<double>(out + in);
  // Starts as an empty list, not as null, so that a month with no node still has "nodes" as a
  // list; ExportProblem refuses anything else there.
  Json list = Json::array();
  for (const NodeFigures& n : nodes) {
    // Rounds to two decimals by way of hundredths of a percent: 1 of 3 gives 3333.33, rounded to
    // 3333, then 33.33. A month without amounts gets 0.0 here, which avoids a division by zero; a
    // test that needs a null share sets it itself.
    const double share =
        all > 0
            ? std::round(static_cast<double>(n.out + n.in) / all * 10000) / 100
            : 0.0;
    // The label is the last five characters of the identifier, "100/1" for "1:100/1", or the whole
    // identifier when it is shorter.
    list.push_back(
        {{"id", n.id},
         {"label", n.id.substr(n.id.size() > 5 ? n.id.size() - 5 : 0)},
         {"lastTransfer", final.empty() ? Json(nullptr) : Json(final)},
         {"lastTransferKey", 0},
         {"completed", n.completed},
         {"failed", n.failed},
         {"out", n.out},
         {"in", n.in},
         {"total", n.out + n.in},
         {"share", share},
         {"row", " " + n.id}});
  }
  // Braces whose entries are all pairs that begin with a string become a JSON object, on which the
  // nesting here relies. "logs" is spelled with Json::array so that its single entry stays inside
  // a list.
  return {{"talmero", "1.01"},
          {"period",
           {{"start", final.empty() ? Json(nullptr) : Json(final)},
            {"final", final.empty() ? Json(nullptr) : Json(final)},
            {"startKey", 0},
            {"finalKey", 0}}},
          {"logs", Json::array({{{"name", "HUB.LOG"},
                                 {"file", "HUB.LOG"},
                                 {"status", "read"},
                                 {"compressed", false},
                                 {"lines", 10},
                                 {"bytes", 100}}})},
          {"nodes", list},
          {"total",
           {{"nodes", nodes.size()},
            {"completed", completed},
            {"failed", failed},
            {"out", out},
            {"in", in},
            {"total", out + in},
            {"row", " total"}}}};
}

// Finds a node by its exact identifier and returns a pointer into `document`, null when there is
// none. The pointer holds only while the document's nodes stay as they are, so the tests call this
// after the comparison or the months have been added.
const Json* NodeOf(const Json& document, const std::string& id) {
  for (const Json& node : document["nodes"]) {
    if (node["id"] == id) return &node;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// A run compared with the month before

constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;
// Past 2^53 a double can no longer hold every integer, so at 2^60 an added 1 is lost unless the
// subtraction is done in integers.
constexpr std::uint64_t k2To60 = std::uint64_t{1} << 60;

// Two months and what comparing them must give. `added` and `gone` are in document order, since
// the test compares whole lists. An empty `changed` means that no node is in both months;
// `completed` and `total` are then not looked at.
struct PairCase {
  const char* name;
  std::vector<NodeFigures> then, now;
  std::vector<std::string> added;  // this run's nodes that are new
  std::vector<std::string> gone;   // the month before's, not in this run
  std::string changed;             // a node whose change is checked
  std::int64_t completed, total;   // its change
};

// Each row gives the earlier month first. In the first, node 1:100/1 goes from 5 completed and 100
// + 50 units to 7 completed and 120 + 50, hence changes of 2 and 20. In the second the total falls
// from 150 to 140, so the change must come out as -10 and not wrap round as an unsigned difference
// would.
const PairCase kPairCases[] = {
    {"a new node",
     {{"1:100/1", 5, 1, 100, 50}},
     {{"1:100/1", 7, 0, 120, 50}, {"1:100/2", 1, 0, 10, 0}},
     {"1:100/2"},
     {},
     "1:100/1",
     2,
     20},
    {"a gone node",
     {{"1:100/1", 5, 1, 100, 50}, {"1:100/2", 3, 3, 30, 30}},
     {{"1:100/1", 5, 1, 90, 50}},
     {},
     {"1:100/2"},
     "1:100/1",
     0,
     -10},
    {"equal months",
     {{"1:100/1", 5, 1, 100, 50}, {"2:5/7", 1, 0, 1, 1}},
     {{"1:100/1", 5, 1, 100, 50}, {"2:5/7", 1, 0, 1, 1}},
     {},
     {},
     "2:5/7",
     0,
     0},
    // Identifiers match exactly: a case apart is another node.
    {"an identifier in another case",
     {{"1:100/AB", 2, 0, 10, 10}},
     {{"1:100/ab", 2, 0, 10, 10}},
     {"1:100/ab"},
     {"1:100/AB"},
     "",
     0,
     0},
    {"a month with no node after one with a node",
     {{"1:100/1", 5, 1, 100, 50}},
     {},
     {},
     {"1:100/1"},
     "",
     0,
     0},
    {"a month with a node after one with none",
     {},
     {{"1:100/1", 5, 1, 100, 50}},
     {"1:100/1"},
     {},
     "",
     0,
     0},
    {"amounts past 2^32",
     {{"1:1/1", 1, 0, 5 * k2To32, 1}},
     {{"1:1/1", 1, 0, 9 * k2To32 + 7, 1}},
     {},
     {},
     "1:1/1",
     0,
     static_cast<std::int64_t>(4 * k2To32 + 7)},
    // A double would give 2^60 for both and no change at all.
    {"amounts past 2^53 change by one",
     {{"1:1/1", 1, 0, k2To60, 0}},
     {{"1:1/1", 1, 0, k2To60 + 1, 0}},
     {},
     {},
     "1:1/1",
     0,
     1},
};

TEST(AddComparison, MonthPairs) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(c.name);
    const Json then = MonthExport("2026-11-30", c.then);
    Json now = MonthExport("2026-12-31", c.now);
    // AddComparison requires both documents to be exports, so a mistake in MonthExport shows here
    // and not as a puzzling difference further down.
    ASSERT_EQ("", ExportProblem(then));
    AddComparison(now, then, "2026-11.json");
    EXPECT_EQ("2026-11.json", now["previous"]["file"]);
    EXPECT_EQ(then["period"], now["previous"]["period"]);
    std::vector<std::string> added;
    for (const Json& node : now["nodes"]) {
      // The type is asserted first because get<bool> throws on a value that is not a boolean.
      ASSERT_TRUE(node["new"].is_boolean());
      if (node["new"].get<bool>()) {
        added.push_back(node["id"]);
        EXPECT_TRUE(node["change"].is_null());
      } else {
        EXPECT_TRUE(node["change"].is_object());
      }
    }
    // Comparing the lists as a whole checks the order and the absence of extra entries as well as
    // the names.
    EXPECT_EQ(c.added, added);
    std::vector<std::string> gone;
    for (const Json& node : now["gone"]) {
      gone.push_back(node["id"]);
      // As it was then, figure for figure.
      const Json* before = NodeOf(then, node["id"]);
      // A failed assertion ends the whole test, not just this case, but the pointer is
      // dereferenced next and must not be null.
      ASSERT_NE(nullptr, before);
      for (const char* field : {"completed", "failed", "out", "in", "total",
                                "share", "label", "lastTransfer"}) {
        EXPECT_EQ((*before)[field], node[field]) << field;
      }
    }
    EXPECT_EQ(c.gone, gone);
    if (!c.changed.empty()) {
      const Json& change = (*NodeOf(now, c.changed))["change"];
      EXPECT_EQ(c.completed, change["completed"].get<std::int64_t>());
      EXPECT_EQ(c.total, change["total"].get<std::int64_t>());
      // get<std::int64_t> would also convert a floating-point 20.0, so the stored type is checked
      // on its own.
      EXPECT_TRUE(change["total"].is_number_integer());
    }
    // The total's change is this month's total less the month before's.
    EXPECT_EQ(static_cast<std::int64_t>(c.now.size()) -
                  static_cast<std::int64_t>(c.then.size()),
              now["total"]["change"]["nodes"].get<std::int64_t>());
    // Nothing the export had before is changed.
    Json plain = MonthExport("2026-12-31", c.now);
    // Walks the keys of an untouched copy, so the added "previous" and "gone" are not visited.
    // "nodes" and "total" are skipped because they gain fields inside.
    for (auto& [key, value] : plain.items()) {
      if (key == "nodes" || key == "total") continue;
      EXPECT_EQ(value, now[key]) << key;
    }
  }
}

// The shares are already rounded when they are subtracted: 50 less 33.33 is 16.67, and 50 less
// 66.67 is -16.67. The amount of node a does not change at all; its share moves only because b
// shrinks.
TEST(AddComparison, ShareInPercentagePoints) {
  const Json then = MonthExport(
      "2026-11-30", {{"a", 1, 0, 1, 0}, {"b", 1, 0, 2, 0}});  // 33.33, 66.67
  Json now = MonthExport("2026-12-31",
                         {{"a", 1, 0, 1, 0}, {"b", 1, 0, 1, 0}});  // 50, 50
  AddComparison(now, then, "x.json");
  EXPECT_DOUBLE_EQ(16.67, (*NodeOf(now, "a"))["change"]["share"].get<double>());
  EXPECT_DOUBLE_EQ(-16.67,
                   (*NodeOf(now, "b"))["change"]["share"].get<double>());
}

// ---------------------------------------------------------------------------
// Reading an export back

// A month whose amounts add up to nothing has no shares, nor a change of
// them; it is an export all the same.
TEST(AddComparison, NoShareWithoutAmounts) {
  Json then = MonthExport("2026-11-30", {{"a", 0, 2, 0, 0}});
  // MonthExport writes 0.0 for a month without amounts, so the null has to be put in by hand.
  then["nodes"][0]["share"] = nullptr;
  ASSERT_EQ("", ExportProblem(then));
  Json now = MonthExport("2026-12-31", {{"a", 1, 0, 5, 0}});
  AddComparison(now, then, "2026-11.json");
  EXPECT_TRUE((*NodeOf(now, "a"))["change"]["share"].is_null());
  // A missing share leaves the other figures alone: 5 less 0 is still 5.
  EXPECT_EQ(5, (*NodeOf(now, "a"))["change"]["total"]);
}

TEST(ParseExport, RefusesWhatIsNoExport) {
  const std::string good =
      MonthExport("2026-12-31", {{"a", 1, 0, 1, 0}}).dump();
  // Returns the good export as text with one value replaced. A pointer to a key that is not there
  // adds it, which the "/months" check at the end of this test uses.
  auto with = [&](const char* pointer, Json value) {
    Json document = Json::parse(good);
    document[Json::json_pointer(pointer)] = std::move(value);
    return document.dump();
  };
  // Erasing goes through the parent, since a key is removed from the object that holds it: for
  // "/logs/0/status" that is the first log, for "/nodes" the document itself.
  auto without = [&](const char* pointer) {
    Json document = Json::parse(good);
    const Json::json_pointer at(pointer);
    document[at.parent_pointer()].erase(at.back());
    return document.dump();
  };
  // Each case differs from a good export in one respect or is no export at all, so the reason
  // tells which check refused it. The deep nesting has balanced brackets, so the reason has to be
  // the depth limit and not a syntax error.
  struct {
    const char* name;
    std::string text;
    const char* reason;  // how the reason begins
  } cases[] = {
      {"empty", "", "empty"},
      {"blanks", " \r\n", "not JSON"},
      {"truncated", good.substr(0, good.size() / 2), "not JSON"},
      {"a list", "[1,2]", "not an export: not a JSON object"},
      {"another program's JSON", R"({"name":"x","version":"1.01"})",
       "not an export: it has no"},
      {"an unknown version", with("/talmero", "2.0"), "version \"2.0\""},
      {"a version of another type", with("/talmero", 1.01), "not an export"},
      {"a count as text", with("/nodes/0/completed", "5"),
       "not an export: nodes[0].completed is not a whole count"},
      {"a negative count", with("/nodes/0/failed", -1),
       "not an export: nodes[0].failed is not a whole count"},
      {"a fractional count", with("/total/completed", 1.5),
       "not an export: total.completed"},
      {"a share as text", with("/nodes/0/share", "1.00"),
       "not an export: nodes[0].share is not a number or null"},
      {"a date that is none", with("/period/final", "2026-13-01"),
       "not an export: period.final"},
      {"no nodes", without("/nodes"), "not an export: nodes is missing"},
      {"nodes as an object", with("/nodes", Json::object()),
       "not an export: nodes is not a list"},
      {"a log without its status", without("/logs/0/status"),
       "not an export: logs[0].status is missing"},
      {"a node twice",
       MonthExport("2026-12-31", {{"a", 1, 0, 1, 0}, {"a", 1, 0, 1, 0}}).dump(),
       "not an export: node \"a\" is listed twice"},
      {"bytes that are no UTF-8", "{\"talmero\":\"\xFF\"}", "not JSON"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'),
       "not an export: nested deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker no parse could leave behind: if it is still there after the call, the document was
    // not touched on failure.
    Json document = "unchanged";
    const ExportReading reading = ParseExport(c.text, document);
    EXPECT_EQ(ErrorCode::kTypeMismatch, reading.error);
    // rfind with position 0 can match only at the start, so this asks whether the reason begins
    // with the expected words; the full reason is printed when it does not.
    EXPECT_EQ(0u, reading.reason.rfind(c.reason, 0)) << reading.reason;
    EXPECT_EQ("unchanged", document);
  }
  Json document;
  EXPECT_EQ(ErrorCode::kNone, ParseExport(good, document).error);
  EXPECT_EQ(Json::parse(good), document);
  // Fields it does not know (a later run's comparison) are no problem.
  EXPECT_EQ(ErrorCode::kNone,
            ParseExport(with("/months", Json::array()), document).error);
}

// Cut at every length, an export is refused and never half taken.
TEST(ParseExport, TruncatedAtEveryLength) {
  const std::string good =
      MonthExport("2026-12-31", {{"1:100/1", 5, 1, 100, 50}}).dump(1);
  // Stops one short of the full length, which is valid. The export ends with its closing brace, so
  // every shorter piece is an unfinished object. The indented dump also puts cuts at line breaks
  // and spaces between values.
  for (std::size_t size = 0; size < good.size(); ++size) {
    Json document = "unchanged";
    EXPECT_NE(ErrorCode::kNone,
              ParseExport(good.substr(0, size), document).error)
        << size;
    EXPECT_EQ("unchanged", document);
  }
}

TEST(HistoryFileName, FromTheFinalDate) {
  EXPECT_EQ("2026-12.json", HistoryFileName(MonthExport("2026-12-31", {})));
  EXPECT_EQ("1999-01.json", HistoryFileName(MonthExport("1999-01-02", {})));
  EXPECT_EQ("undated.json", HistoryFileName(MonthExport("", {})));
  // Here the period is missing altogether, whereas the line above has a period whose final date is
  // null; both must lead to the same name.
  EXPECT_EQ("undated.json", HistoryFileName(Json::object()));
}

// ---------------------------------------------------------------------------
// The history folder

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHostCalls();
    // Held in an optional so that the folder is made here, for each test, and removed in TearDown
    // at a known moment.
    temp_.emplace("talmero-history");
    ASSERT_TRUE(temp_->made());
    directory_ = temp_->path() / "history";
    std::filesystem::create_directory(directory_);
  }
  void TearDown() override {
    // Comes before the folder is removed, so that a system call replaced by a test is no longer in
    // force then, even when a failed assertion made that test return early.
    ResetHostCalls();
    temp_.reset();
  }

  void Keep(const std::string& name, const std::string& text) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anything reads it. Binary mode keeps the bytes as given on Windows too.
    std::ofstream(directory_ / name, std::ios::binary) << text;
  }
  // Writes a month under the name HistoryFileName derives from its own final date, so that name
  // and content agree as ReadHistory demands. Day 28 exists in every month.
  void KeepMonth(int year, int month, const std::vector<NodeFigures>& nodes) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-28", year, month);
    const Json document = MonthExport(date, nodes);
    Keep(HistoryFileName(document), document.dump(2));
  }

  std::filesystem::path directory_;
  std::optional<TempWorkingDirectory> temp_;
};

// 30 months kept: the page draws the newest 24, the run among them.
TEST_F(HistoryTest, ThirtyMonthsOfWhichTwentyFourAreShown) {
  for (int i = 0; i < 30; ++i) {
    // From July 2024 to December 2026; node b only in the even months.
    std::vector<NodeFigures> nodes = {{"a", 1, 0, std::uint64_t(i), 0}};
    // Even refers to i and not to the calendar: July 2024, with i = 0, has node b.
    if (i % 2 == 0) nodes.push_back({"b", 1, 0, 1, 0});
    // Counts months from July 2024: i = 0 gives 2024 and month 7, i = 7 gives 2025 and month 2, i
    // = 29 gives 2026 and month 12. Node a's "out" equals i, so a figure tells later which month
    // it came from.
    KeepMonth(2024 + (6 + i) / 12, (6 + i) % 12 + 1, nodes);
  }
  Json run = MonthExport("2027-01-31", {{"a", 1, 0, 99, 0}, {"c", 1, 0, 1, 0}});
  // Only the 23 months a run of January 2027 draws beside its own are read.
  const History history = ReadHistory(directory_.string(), MonthOf(run));
  EXPECT_TRUE(history.problems.empty());
  // Of the 30 months the oldest 7 drop out, i = 0 to 6, which makes February 2025 the first one
  // left.
  ASSERT_EQ(23u, history.months.size());
  EXPECT_EQ("2025-02", history.months.front().month);
  EXPECT_EQ("2026-12", history.months.back().month);

  // Points into `history`, which must outlive it.
  const KeptMonth* before = MonthBefore(history, MonthOf(run));
  ASSERT_NE(nullptr, before);
  EXPECT_EQ("2026-12", before->month);
  AddMonths(run, history);
  const Json& months = run["months"];
  ASSERT_EQ(24u, months.size());
  EXPECT_EQ("2025-02", months.front()["month"]);
  EXPECT_EQ("2025-02.json", months.front()["file"]);
  // Places 0 to 22 are the kept months and place 23 is the run itself.
  EXPECT_EQ("2026-12", months[22]["month"]);
  EXPECT_EQ("2027-01", months.back()["month"]);
  EXPECT_EQ(run["total"]["total"], months.back()["total"]);
  const Json& a = (*NodeOf(run, "a"))["months"];
  const Json& c = (*NodeOf(run, "c"))["months"];
  ASSERT_EQ(24u, a.size());
  ASSERT_EQ(24u, c.size());
  EXPECT_EQ(7, a[0]["out"]);  // 2025-02 is the eighth month kept
  EXPECT_EQ(29, a[22]["out"]);
  EXPECT_EQ(99, a[23]["out"]);
  // Node c is only in the run. The nulls keep its list as long as the document's "months", so that
  // one index means the same month in both.
  for (std::size_t i = 0; i < 23; ++i) EXPECT_TRUE(c[i].is_null()) << i;
  EXPECT_EQ(1, c[23]["out"]);

  // A month run again is compared with the one before it, and the months
  // after it are not drawn.
  Json again = MonthExport("2026-06-30", {{"a", 1, 0, 5, 0}});
  // June 2026 itself is among the kept files, as i = 23. Leaving it out gives exactly 23 earlier
  // months, back to July 2024, and the run takes June's place instead of showing it twice.
  const History upToJune = ReadHistory(directory_.string(), MonthOf(again));
  ASSERT_EQ(23u, upToJune.months.size());
  EXPECT_EQ("2026-05", MonthBefore(upToJune, MonthOf(again))->month);
  AddMonths(again, upToJune);
  EXPECT_EQ("2026-06", again["months"].back()["month"]);
  EXPECT_EQ(24u, again["months"].size());
  EXPECT_EQ("2024-07", again["months"].front()["month"]);
  // An undated run comes after every kept month.
  const History all = ReadHistory(directory_.string(), "");
  EXPECT_EQ("2026-12", MonthBefore(all, "")->month);
  // With an empty `before` no month is too late, yet the limit of 23 still holds, so the oldest
  // one read is February 2025 again.
  EXPECT_EQ("2025-02", all.months.front().month);
}

TEST_F(HistoryTest, FilesLeftAlone) {
  KeepMonth(2026, 10, {{"a", 1, 0, 1, 0}});
  KeepMonth(2026, 12, {{"a", 1, 0, 1, 0}});
  const std::string good =
      MonthExport("2026-11-30", {{"a", 1, 0, 1, 0}}).dump();
  Keep("2026-01.json", R"({"name":"another program","version":"1.01"})");
  Keep("2026-02.json", good.substr(0, good.size() - 3));
  Keep("2026-03.json", "");
  // A directory with a month's name: the name passes, and the refusal has to come from trying to
  // read it.
  std::filesystem::create_directory(directory_ / "2026-04.json");
  Keep("2026-05.json", good);  // November's export under May's name
  Keep("notes.txt", "the hub's notes");
  // This and the hidden file after it must appear neither among the months nor among the problems.
  Keep("undated.json", MonthExport("", {}).dump());
  Keep(".talmero-12-1.tmp", "{");
  const History history = ReadHistory(directory_.string(), "");
  ASSERT_EQ(2u, history.months.size());
  EXPECT_EQ("2026-10", history.months[0].month);
  EXPECT_EQ("2026-12", history.months[1].month);
  std::vector<std::string> named;
  for (const HistoryProblem& problem : history.problems) {
    // Keeps only the file name, as the folder differs from run to run, and cuts the reason at its
    // first colon, where the details begin. A reason without a colon stays whole, because substr
    // takes everything when find returns npos.
    named.push_back(std::filesystem::path(problem.file).filename().string() +
                    ": " + problem.reason.substr(0, problem.reason.find(':')));
  }
  // The order is part of the check: the entry that is no month file comes first, then the refused
  // months from oldest to newest.
  EXPECT_EQ((std::vector<std::string>{
                "notes.txt: not a kept month, left alone",
                "2026-01.json: not an export",
                "2026-02.json: not JSON",
                "2026-03.json: empty",
                "2026-04.json: not a file that can be read",
                "2026-05.json: holds the month \"2026-11\", not its name's",
            }),
            named);
  // A folder not made yet is an empty history.
  EXPECT_TRUE(ReadHistory((directory_ / "none").string(), "").months.empty());
  EXPECT_TRUE(ReadHistory((directory_ / "none").string(), "").problems.empty());
}

// --compare wins over the history's month before; a compared file that is
// no export is named and gives no comparison, the months all the same.
TEST_F(HistoryTest, CompareRunChoosesWhatToCompareWith) {
  KeepMonth(2026, 10, {{"a", 1, 0, 10, 0}});
  KeepMonth(2026, 11, {{"a", 1, 0, 20, 0}});
  const std::string other = (temp_->path() / "other.json").string();
  std::ofstream(other) << MonthExport("2025-01-31", {{"a", 1, 0, 5, 0}}).dump();
  const std::string broken = (temp_->path() / "broken.json").string();
  // The closing brace is left out, so this is not JSON.
  std::ofstream(broken) << "{\"talmero\": \"1.01\"";
  const std::string folder = directory_.string();
  // The run's total is 100, so the change tells what it was compared with: 80 against November's
  // 20, 95 against the 5 of the given file. With the broken file, November is not used in its
  // place: there is one problem and no comparison, but still three months, October, November and
  // the run.
  struct {
    const char* name;
    std::string directory, compare;
    const char* previous;  // the file compared with; null for none
    std::int64_t change;   // of a's total
    std::size_t problems, months;
  } cases[] = {
      {"the month before", folder, "", "2026-11.json", 80, 0, 3},
      {"the file given wins", folder, other, nullptr, 95, 0, 3},
      {"the file alone", "", other, nullptr, 95, 0, 0},
      {"a file that is no export", folder, broken, nullptr, 0, 1, 3},
      {"nothing to compare with", "", "", nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because CompareRun adds its fields to the document it is given.
    Json run = MonthExport("2026-12-31", {{"a", 1, 0, 100, 0}});
    const std::vector<HistoryProblem> problems =
        CompareRun(run, c.directory, c.compare);
    EXPECT_EQ(c.problems, problems.size());
    // A null `previous` with a change other than 0 means that the given path itself is expected as
    // the file's name; null with 0 means no comparison.
    const bool compared = c.previous != nullptr || c.change != 0;
    ASSERT_EQ(compared, run.contains("previous"));
    if (compared) {
      EXPECT_EQ(c.previous != nullptr ? std::string(c.previous) : c.compare,
                run["previous"]["file"]);
      EXPECT_EQ(c.change, run["nodes"][0]["change"]["total"]);
    }
    EXPECT_EQ(c.months, run.contains("months") ? run["months"].size() : 0u);
  }
}

TEST_F(HistoryTest, HugeFileIsRefused) {
  { std::ofstream(directory_ / "2026-06.json") << ""; }
  // Stretches the empty file to 1 GiB without writing that much from here. The reason checked
  // below is the size and not a parsing error.
  std::filesystem::resize_file(directory_ / "2026-06.json",
                               std::uintmax_t{1} << 30);
  const History history = ReadHistory(directory_.string(), "");
  EXPECT_TRUE(history.months.empty());
  ASSERT_EQ(1u, history.problems.size());
  EXPECT_EQ("larger than 64 MiB", history.problems[0].reason);
}

TEST_F(HistoryTest, UnreadableThroughTheSeam) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  KeepMonth(2026, 11, {{"a", 1, 0, 1, 0}});
  // Replaced only after the month has been written, so that the failure concerns reading it back.
  PosixSeam().read = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  History history = ReadHistory(directory_.string(), "");
  EXPECT_TRUE(history.months.empty());
  ASSERT_EQ(1u, history.problems.size());
  EXPECT_EQ("read error 57", history.problems[0].reason);
  // Lets reads work again, so that the next part fails through opendir alone.
  ResetHostCalls();
#if !defined(_WIN32)
  PosixSeam().opendir = [](const char*) -> DIR* {
    errno = EACCES;
    return nullptr;
  };
  history = ReadHistory(directory_.string(), "");
  EXPECT_TRUE(history.months.empty());
  // A folder that is there but cannot be opened is named as a problem, unlike a missing one, which
  // is an empty history without problems.
  ASSERT_EQ(1u, history.problems.size());
  EXPECT_EQ("cannot be listed", history.problems[0].reason);
#endif
}

TEST_F(HistoryTest, UnreadableToAnotherUser) {
  if (!kChildProcesses) GTEST_SKIP() << "needs a child process";
  // The superuser can read a file whatever its permissions, so the test needs root to set things
  // up and then a child that gives root up.
  if (!IsSuperUser()) GTEST_SKIP() << "needs root to become nobody";
  namespace fs = std::filesystem;
  KeepMonth(2026, 11, {{"a", 1, 0, 1, 0}});
  KeepMonth(2026, 12, {{"a", 1, 0, 1, 0}});
  fs::permissions(directory_ / "2026-11.json", fs::perms::none);
  // The other user must be able to pass through the temporary folder and list the history folder,
  // so that November's file is the only thing denied.
  fs::permissions(directory_, fs::perms(0755));
  fs::permissions(temp_->path(), fs::perms(0755));
  // The child answers with the months it kept and the files it named.
  const std::string folder = directory_.string();
  // Months times ten plus problems: December kept and November named gives 11. Had November been
  // readable it would be 20, and a child that could not change its user answers 0, so neither
  // passes by mistake.
  EXPECT_EQ(11, RunInChild([&] {
              if (!BecomeNobody()) return 0;
              const History history = ReadHistory(folder, "");
              return static_cast<int>(history.months.size() * 10 +
                                      history.problems.size());
            }));
}

}  // namespace
}  // namespace talmero
