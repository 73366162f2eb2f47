#include "exports/exports.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "exports/html.h"

namespace talmero {
namespace {

struct DateCase {
  Single key;
  const char* iso;  // nullptr: no date
};

TEST(IsoDateOfKey, Cases) {
  const DateCase kCases[] = {
      {930815, "1993-08-15"},
      {800101, "1980-01-01"},  // 80 is the first year of the 1900s
      {791231, "2079-12-31"},  // 79 the last of the 2000s
      {10203, "2001-02-03"},   // year 01: the key has five digits
      {101, "2000-01-01"},     // year 00, January the first
      {991231, "1999-12-31"},
      {960229, "1996-02-29"},  // a leap year
      {229, "2000-02-29"},     // 2000 is one too
      {970229, nullptr},       // 1997 is not
      {930431, nullptr},       // April has 30 days
      {931301, nullptr},       // no month 13
      {930800, nullptr},       // no day 0
      {0, nullptr},            // no date: a node without a completed one
      {930815.5f, nullptr},    // a fraction is no date
      {-930815, nullptr},
      {1000101, nullptr},  // seven digits
  };
  for (const DateCase& c : kCases) {
    SCOPED_TRACE(c.key);
    const std::optional<std::string> date = IsoDateOfKey(c.key);
    if (c.iso == nullptr) {
      EXPECT_FALSE(date.has_value());
    } else {
      ASSERT_TRUE(date.has_value());
      EXPECT_EQ(c.iso, *date);
    }
  }
}

// RFC 4180, read back: fields split at commas, a quoted field runs to its
// closing quote with "" for a quote, records end at CR LF. A stray CR, LF
// or quote fails the test.
std::vector<std::vector<std::string>> ReadCsv(std::string_view csv) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  bool wasQuoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      EXPECT_TRUE(field.empty() && !wasQuoted) << "a quote inside a field";
      quoted = wasQuoted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\r') {
      EXPECT_TRUE(i + 1 < csv.size() && csv[i + 1] == '\n') << "a bare CR";
      ++i;
      records.back().push_back(field);
      field.clear();
      wasQuoted = false;
      records.emplace_back();
    } else {
      EXPECT_NE('\n', c) << "a bare LF";
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "an open quote at the end";
  EXPECT_TRUE(records.back().empty() && field.empty()) << "no CR LF at the end";
  records.pop_back();
  return records;
}

NodeRecord Node(std::string id, std::vector<std::pair<Single, Single>> done,
                int failures, Single lastTransfer) {
  NodeRecord node;
  node.nodeId = std::move(id);
  for (const auto& [out, in] : done) {
    ++node.completed;
    AddExact(node.exactOut, out);
    AddExact(node.exactIn, in);
  }
  node.failed = static_cast<std::uint64_t>(failures);
  node.lastTransfer = lastTransfer;
  return node;
}

TEST(CsvText, QuotesWhatNeedsItAndReadsBack) {
  NodeTable table;
  table.slots.push_back(Node("PLAIN", {{100, 200}}, 1, 930815));
  table.slots.push_back(Node("A,B", {{1, 2}}, 0, 10203));
  table.slots.push_back(Node("SAY \"HI\"", {{0.5f, 0.25f}}, 0, 0));
  table.slots.push_back(Node("\x81\x01", {}, 2, 0));  // u-umlaut, a smiley
  RunState run;
  const PageRows rows{{"r1", "r2", "r3", "r4"}, "total"};
  const std::string csv = CsvText(RunDocument(run, table, rows));
  const std::vector<std::vector<std::string>> kWant = {
      {"node", "label", "last_transfer", "completed", "failed", "out", "in",
       "total", "share"},
      {"PLAIN", "PLAIN", "1993-08-15", "1", "1", "100", "200", "300", "98.77"},
      {"A,B", "A,B", "2001-02-03", "1", "0", "1", "2", "3", "0.99"},
      {"SAY \"HI\"", " \"HI\"", "", "1", "0", "0.5", "0.25", "0.75", "0.25"},
      {"\u00FC\u263A", "\u00FC\u263A", "", "0", "2", "0", "0", "0", "0.00"},
  };
  EXPECT_EQ(kWant, ReadCsv(csv));
}

TEST(RunDocument, NoNodeAndNoTotal) {
  NodeTable table;
  RunState run;
  run.logs.push_back({"WEEK9.LOG", "", LogStatus::kNotFound, false, 0, 0});
  const nlohmann::json document = RunDocument(run, table, PageRows{});
  EXPECT_TRUE(document.at("nodes").empty());
  EXPECT_TRUE(document.at("period").at("start").is_null());
  EXPECT_EQ(0, document.at("period").at("startKey"));
  EXPECT_EQ("not found", document.at("logs").at(0).at("status"));
  EXPECT_EQ(0, document.at("total").at("total"));
  EXPECT_EQ("node,label,last_transfer,completed,failed,out,in,total,share\r\n",
            CsvText(document));
}

}  // namespace
}  // namespace talmero
