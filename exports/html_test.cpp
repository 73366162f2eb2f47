/*
 * Checks the escaping of AppendHtmlText and the page that HtmlPage makes of a run's JSON document.
 * The page tests build a document with Node, Log and Document, render it, and search the returned
 * string. Where the same mark can stand in several places, Between first narrows the search to one
 * figure or table and Count then counts the marks inside it. Expected strings are matched byte for
 * byte, so ids, classes, the order of attributes and the number of decimals all count as part of
 * the page's contract. The tests share no state: each one builds its own input.
 */
#include "exports/html.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace talmero {
namespace {

using Json = nlohmann::json;

// Builds one entry of the document's node list. The amounts are taken as Json rather than as
// numbers, so that a test can pass signed, unsigned or floating values and have their kind kept.
// The total stays 0 whatever out and in are; a test that needs it, such as the comparison, sets it
// afterwards.
Json Node(std::string id, Json completed, Json failed, Json out, Json in,
          double share) {
  // The label is exactly five bytes: the end of a longer id, or a shorter id padded on the left.
  // "1:100/200" gives "0/200" and "FOX" gives two spaces and "FOX". The cut counts bytes, so it
  // can split a UTF-8 character.
  std::string label = id.size() >= 5 ? id.substr(id.size() - 5)
                                     : std::string(5 - id.size(), ' ') + id;
  // A braced list in which every element is a pair starting with a string becomes a JSON object,
  // not an array. The key 930829 repeats the digits of the date 1993-08-29 as year, month and day.
  return Json{{"id", id},
              {"label", label},
              {"lastTransfer", "1993-08-29"},
              {"lastTransferKey", 930829},
              {"completed", completed},
              {"failed", failed},
              {"out", out},
              {"in", in},
              {"total", 0},
              {"share", share},
              {"row", label + "  08/29    1    0"}};
}

Json Log(std::string name, std::string status) {
  return Json{{"name", name},        {"file", name}, {"status", status},
              {"compressed", false}, {"lines", 264}, {"bytes", 13248}};
}

// Wraps nodes and logs into a whole run document. Of the totals only the node count follows the
// input; the others are fixed and are not sums. With ThreeNodes the nodes send 1800 out while the
// total says 1000, so a test must not expect the two to agree. Passing {} for a list gives a JSON
// null, not an empty array.
Json Document(Json nodes, Json logs) {
  return Json{{"talmero", "1.01"},
              {"period",
               {{"start", "1993-08-01"},
                {"final", "1993-08-31"},
                {"startKey", 930801},
                {"finalKey", 930831}}},
              {"logs", logs},
              {"nodes", nodes},
              {"total",
               {{"nodes", nodes.size()},
                {"completed", 20},
                {"failed", 3},
                {"out", 1000},
                {"in", 2000},
                {"total", 3000},
                {"row", " Total         20    3"}}}};
}

// Three nodes in the page's order; by amount the second is the longest
// and the first the shortest.
Json ThreeNodes() {
  // Out plus in gives 200, 1500 and 800, so by amount the order is second, third, first. By
  // transfers it is 12, 11 and 1, a different order again, which lets a test tell the sorting of
  // each chart from the order of the document.
  return Json::array({Node("1:100/200", 8, 3, 100, 100, 6.67),
                      Node("2:100/200", 12, 0, 1000, 500, 50.0),
                      Node("TANGO", 1, 0, 700, 100, 26.67)});
}

// Counts matches that do not overlap, since each search resumes behind the last match. The needle
// must not be empty: an empty one matches without moving on, and the loop would not end.
std::size_t Count(std::string_view page, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t pos = page.find(needle); pos != std::string_view::npos;
       pos = page.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

// The part of the page from `open` to the next `close` after it.
std::string_view Between(std::string_view page, std::string_view open,
                         std::string_view close) {
  // The result starts with `open` itself and stops before `close`. It is a view into the page, so
  // the page's string has to outlive it; the callers keep the page in a named variable for that
  // reason. If either mark is absent the result is empty, and a later count gives 0.
  const std::size_t start = page.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = page.find(close, start);
  if (end == std::string_view::npos) return {};
  return page.substr(start, end - start);
}

// Whether the page is well-formed UTF-8, as the JSON writer judges it.
bool IsUtf8(const std::string& page) {
  // dump() with its default error handler is strict and throws type_error on a string that is not
  // valid UTF-8. The dumped text itself is of no use here.
  try {
    (void)Json(page).dump();
  } catch (const Json::type_error&) {
    return false;
  }
  return true;
}

TEST(AppendHtmlText, ShowsEveryByteAsText) {
  struct Case {
    std::string_view text;
    std::string_view shown;
    const char* why;
  };
  // Literals are split after some hex escapes because an escape takes every hex digit that
  // follows: "\x9B2J" in one piece would read the 2 as part of the number. NUL needs an explicit
  // length, as a view made from a plain literal ends at the first NUL. A control below 0x20 maps
  // to U+2400 plus its value, so ESC (0x1B) gives U+241B. Malformed input gives one U+FFFD per
  // byte, three for the surrogate, but the well-formed two-byte C1 control gives just one.
  const Case kCases[] = {
      {"FOX", "FOX", "plain text is copied"},
      {"<script>", "&lt;script&gt;", "a tag is text"},
      {"a&b\"c'd", "a&amp;b&quot;c&#39;d", "references and quotes"},
      {"&amp;", "&amp;amp;", "a reference in the text stays text"},
      {std::string_view("\0", 1), "\xE2\x90\x80", "NUL as U+2400"},
      {"\x1B[2J", "\xE2\x90\x9B[2J", "ESC as U+241B"},
      {"\t\r\n", "\xE2\x90\x89\xE2\x90\x8D\xE2\x90\x8A", "line controls"},
      {"\x7F", "\xE2\x90\xA1", "DEL as U+2421"},
      {"M\xC3\xBCnchen", "M\xC3\xBCnchen", "UTF-8 is kept"},
      {"\xE2\x94\x80\xF0\x9F\x93\xA6", "\xE2\x94\x80\xF0\x9F\x93\xA6",
       "three and four bytes"},
      {"\xC2\x9B"
       "2J",
       "\xEF\xBF\xBD"
       "2J",
       "a C1 control (CSI)"},
      {"\x81", "\xEF\xBF\xBD", "a lone byte of the PC set"},
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD", "an overlong '<'"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "a surrogate"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "past U+10FFFF"},
      {"ab\xE2\x94", "ab\xEF\xBF\xBD\xEF\xBF\xBD", "cut at the end"},
  };
  for (const Case& c : kCases) {
    // Starting from "x" shows that the function appends and leaves the text already there alone.
    std::string page = "x";
    AppendHtmlText(page, c.text);
    EXPECT_EQ(page, "x" + std::string(c.shown)) << c.why;
  }
}

TEST(HtmlPage, OneTableRowAndOneBarOfEachChartPerNode) {
  const std::string page =
      HtmlPage(Document(ThreeNodes(), Json::array({Log("WEEK1.LOG", "read")})));
  const std::string_view amounts =
      Between(page, "<figure id=\"amounts\">", "</figure>");
  const std::string_view transfers =
      Between(page, "<figure id=\"transfers\">", "</figure>");
  const std::string_view table =
      Between(page, "<table id=\"nodes\">", "</table>");
  EXPECT_EQ(Count(table, "<tr class=\"node\">"), 3u);
  // The quotes belong to the needles: class="share-bar" in the table and class="bar" in the charts
  // cannot be counted for each other.
  EXPECT_EQ(Count(table, "<svg class=\"share-bar\""), 3u);
  EXPECT_EQ(Count(amounts, "<svg class=\"bar\""), 3u);
  EXPECT_EQ(Count(transfers, "<svg class=\"bar\""), 3u);
  EXPECT_EQ(Count(page, "<th scope=\"col\">Node</th>"), 1u);

  // The table keeps the page's order; the amounts chart puts the longest
  // bar first, on the full width.
  EXPECT_LT(table.find("1:100/200"), table.find("2:100/200"));
  EXPECT_LT(table.find("2:100/200"), table.find("TANGO"));
  EXPECT_LT(amounts.find("2:100/200"), amounts.find("TANGO"));
  EXPECT_LT(amounts.find("TANGO"), amounts.find("1:100/200"));
  // The chart's full width is 1000 units and stands for the longest bar, 1500. Out takes 1000 /
  // 1500 of it, 666.7, and in begins where out ends and takes the remaining 333.3. The nodes'
  // total field is 0 here, so these lengths have to come from out and in.
  EXPECT_NE(amounts.find("class=\"out\" x=\"0\" y=\"0\" height=\"10\" "
                         "width=\"666.7\"/><rect class=\"in\" x=\"666.7\" "
                         "y=\"0\" height=\"10\" width=\"333.3\""),
            std::string_view::npos);
  // The transfers chart: 12 of 12 fill it, 8 + 3 of 12 nearly.
  EXPECT_NE(transfers.find("class=\"done\" x=\"0\" y=\"0\" height=\"10\" "
                           "width=\"1000.0\""),
            std::string_view::npos);
  // Completed and failed count together here: 12 + 0 comes before 8 + 3.
  EXPECT_LT(transfers.find("2:100/200"), transfers.find("1:100/200"));
  // The share bar is on the scale of the largest share.
  EXPECT_NE(table.find("class=\"share\" x=\"0\" y=\"0\" height=\"10\" "
                       "width=\"100.0\"/></svg>50.00"),
            std::string_view::npos);
  // The largest share, 50, fills the bar's 100 units, so 26.67 is drawn as 26.67 / 50 * 100 =
  // 53.3, while the text beside it keeps the true share.
  EXPECT_NE(table.find("width=\"53.3\"/></svg>26.67"), std::string_view::npos);
}

TEST(HtmlPage, ShowsFiguresExactlyWithThousandsSeparators) {
  struct Case {
    Json amount;
    std::string_view shown;
  };
  // The angle brackets in the expected text tie it to a whole cell, so a figure with extra digits
  // or a rounded tail does not match. The limits cover values that break simple formatting: the
  // lowest int64 has no positive counterpart in its type, and the highest uint64 does not fit
  // int64. 1e21 must be written out without an exponent.
  const Case kCases[] = {
      {0, ">0<"},
      {999, ">999<"},
      {16777217, ">16,777,217<"},  // past 2^24: no single would hold it
      {std::uint64_t{4294967296}, ">4,294,967,296<"},
      {std::numeric_limits<std::int64_t>::max(), ">9,223,372,036,854,775,807<"},
      {std::numeric_limits<std::int64_t>::min(),
       ">-9,223,372,036,854,775,808<"},
      {std::numeric_limits<std::uint64_t>::max(),
       ">18,446,744,073,709,551,615<"},
      {1234.5, ">1,234.5<"},
      {0.1, ">0.1<"},
      {-1500.25, ">-1,500.25<"},
      {1e21, ">1,000,000,000,000,000,000,000<"},
  };
  for (const Case& c : kCases) {
    const std::string page = HtmlPage(Document(
        Json::array({Node("FOX", 1, 0, c.amount, 0, 100.0)}), Json::array()));
    const std::string_view table =
        Between(page, "<tr class=\"node\">", "</tr>");
    EXPECT_NE(table.find(c.shown), std::string_view::npos)
        << c.amount.dump() << " in " << table;
  }
}

TEST(HtmlPage, ShowsHostileIdentifiersAsText) {
  // The NUL id needs its length, 8, or the string would end after its first three letters. The
  // fifth id mixes a valid C1 control with two bytes that are not UTF-8; such a document cannot be
  // dumped strictly, so the test does not print it.
  const std::vector<std::string> kIds = {
      "<script>alert(1)</script>",
      "A&B \"quoted\" 'single'",
      "\x1B[31mRED\x1B[0m",
      std::string("NUL\0BEL\x07", 8),
      "\xC2\x9B"
      "2J\x81\xFE",
      "</title></svg><img src=x>",
  };
  Json nodes = Json::array();
  for (const std::string& id : kIds) nodes.push_back(Node(id, 1, 0, 5, 5, 20));
  Json logs = Json::array({Log("<b>WEEK1.LOG", "read")});
  const std::string page = HtmlPage(Document(nodes, logs));

  EXPECT_TRUE(IsUtf8(page));
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // The byte is read as unsigned because a plain char may be signed, and the bytes of a multi-byte
  // character would then be negative and fail the comparison. Newline is the one control below
  // 0x20 that the page may hold. The unary plus prints the byte as a number.
  for (unsigned char byte : page) {
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << +byte;
  }
  const std::string_view table =
      Between(page, "<table id=\"nodes\">", "</table>");
  EXPECT_EQ(Count(table, "<tr class=\"node\">"), kIds.size());
  EXPECT_NE(table.find(">&lt;script&gt;alert(1)&lt;/script&gt;</th>"),
            std::string_view::npos);
  EXPECT_NE(table.find(">A&amp;B &quot;quoted&quot; &#39;single&#39;</th>"),
            std::string_view::npos);
  EXPECT_NE(table.find(">\xE2\x90\x9B[31mRED\xE2\x90\x9B[0m</th>"),
            std::string_view::npos);
  // NUL and BEL come out as U+2400 and U+2407. The literal is split because B and E are hex digits
  // and would join the escape before them.
  EXPECT_NE(table.find(">NUL\xE2\x90\x80"
                       "BEL\xE2\x90\x87</th>"),
            std::string_view::npos);
  EXPECT_NE(table.find(">\xEF\xBF\xBD"
                       "2J\xEF\xBF\xBD\xEF\xBF\xBD</th>"),
            std::string_view::npos);
  // In an attribute a quote cannot end the value.
  EXPECT_NE(page.find("title=\"A&amp;B &quot;quoted&quot;"), std::string::npos);
}

TEST(HtmlPage, CutsALongIdentifierInTheChartsOnlyAtACharacter) {
  // 20 characters, the last ones two bytes each: the chart shows its end.
  const std::string id =
      "2:100/200.1\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::string page =
      HtmlPage(Document(Json::array({Node(id, 1, 0, 5, 5, 100)}), {}));
  // Node cuts its label by bytes, so for this id the label starts with the second byte of an é.
  // The page has to be valid UTF-8 even though the document is not.
  EXPECT_TRUE(IsUtf8(page));
  const std::string_view amounts =
      Between(page, "<figure id=\"amounts\">", "</figure>");
  // The cut drops the first five characters, "2:100", and puts an ellipsis in their place.
  // Counting bytes instead would move the cut, as the id has 20 characters but 29 bytes. The full
  // id stays available in the title attribute and in the table.
  EXPECT_NE(amounts.find("\">&#8230;/200.1\xC3\xA9\xC3\xA9"),
            std::string_view::npos);
  EXPECT_NE(amounts.find("title=\"" + id + "\""), std::string_view::npos);
  const std::string_view table =
      Between(page, "<table id=\"nodes\">", "</table>");
  EXPECT_NE(table.find(">" + id + "</th>"), std::string_view::npos);
}

TEST(HtmlPage, ARunWithNoNodeHasNoRowAndNoBar) {
  Json document = Document(Json::array(), Json::array());
  document["period"] = {
      {"start", nullptr}, {"final", nullptr}, {"startKey", 0}, {"finalKey", 0}};
  document["total"] = {{"nodes", 0}, {"completed", 0}, {"failed", 0},
                       {"out", 0},   {"in", 0},        {"total", 0}};
  const std::string page = HtmlPage(document);
  EXPECT_EQ(Count(page, "<tr class=\"node\">"), 0u);
  EXPECT_EQ(Count(page, "<svg"), 0u);
  EXPECT_EQ(Count(page, "No node was reported."), 3u);
  EXPECT_NE(page.find("Start: <strong><span class=\"muted\">no date"),
            std::string::npos);
  // With no node the largest amount is 0, and scaling a bar by it would print one of these. The
  // search is for bare letters anywhere on the page, so a word such as "info" in its fixed text
  // would fail here too.
  EXPECT_EQ(page.find("nan"), std::string::npos);
  EXPECT_EQ(page.find("inf"), std::string::npos);
}

TEST(HtmlPage, MarksTheLogsThatWereNotRead) {
  const Json logs =
      Json::array({Log("WEEK1.LOG", "read"), Log("WEEK2.LOG", "not found"),
                   Log("WEEK3.LOG", "read error"), Log("WEEK4.LOG", "read")});
  const std::string page = HtmlPage(Document(ThreeNodes(), logs));
  const std::string_view table =
      Between(page, "<table id=\"logs\">", "</table>");
  // The closing quote keeps "log missing" out of the first count. Both "not found" and "read
  // error" lead to the missing mark; the two rows with "read" do not.
  EXPECT_EQ(Count(table, "<tr class=\"log\">"), 2u);
  EXPECT_EQ(Count(table, "<tr class=\"log missing\">"), 2u);
  EXPECT_NE(table.find("WEEK2.LOG</td><td><strong class=\"status-missing\">"
                       "&#10007; not found</strong>"),
            std::string_view::npos);
  EXPECT_NE(table.find("&#10007; read error</strong>"), std::string_view::npos);
  // A log that failed keeps its place in the list and is not moved to either end.
  EXPECT_LT(table.find("WEEK3.LOG"), table.find("WEEK4.LOG"));
  EXPECT_NE(page.find("<dt>Logs read</dt><dd>2 of 4</dd>"), std::string::npos);
}

TEST(HtmlPage, FetchesNothingAndRunsNoScript) {
  const std::string page = HtmlPage(Document(ThreeNodes(), {}));
  // rfind with position 0 can only match at the start, so this tests for a prefix without
  // searching the whole page.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" "
                      "content=\"default-src 'none'; style-src "
                      "'unsafe-inline';"),
            std::string::npos);
  EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
  // These are plain substrings, so an SVG reference such as xlink:href= or a url() in the styles
  // fails as well as a tag.
  for (std::string_view fetch :
       {"<script", "src=", "href=", "url(", "@import", "<link", "<img"}) {
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  }
}

TEST(HtmlPage, TheSameDocumentGivesTheSameBytes) {
  const Json document = Document(ThreeNodes(), Json::array({Log("A", "read")}));
  const std::string page = HtmlPage(document);
  EXPECT_EQ(HtmlPage(document), page);
  // The round trip is not quite neutral: parsing stores non-negative integers as unsigned, where
  // the literals above made them signed. The page must not depend on which of the two it gets.
  EXPECT_EQ(HtmlPage(Json::parse(document.dump())), page);
  // A field the page does not know changes nothing.
  Json later = document;
  later["hubNotes"] = {{"nodes", 3}};
  later["nodes"][0]["colour"] = 5;
  EXPECT_EQ(HtmlPage(later), page);
}

TEST(HtmlPage, GivesAPageForAnyDocument) {
  Json wrongTypes = Document(ThreeNodes(), {});
  // Each change breaks a different level: a figure that is text, an id that is a number, a node
  // that is no object, a list that is text, and a period that is null.
  wrongTypes["nodes"][0]["out"] = "many";
  wrongTypes["nodes"][0]["id"] = 42;
  wrongTypes["nodes"][1] = "not a node";
  wrongTypes["logs"] = "not a list";
  wrongTypes["period"] = nullptr;
  const Json kDocuments[] = {Json(), Json::array(), Json("text"),
                             Json::object(), wrongTypes};
  for (const Json& document : kDocuments) {
    const std::string page = HtmlPage(document);
    EXPECT_TRUE(IsUtf8(page)) << document.dump();
    // "</html>" and its newline are 8 bytes, so the page must end with them. A page cut short part
    // of the way fails here.
    EXPECT_EQ(page.size() - page.rfind("</html>\n"), 8u) << document.dump();
  }
  const std::string page = HtmlPage(wrongTypes);
  // The entry that is no node still gets its row, and a figure that cannot be shown becomes a cell
  // with an em dash.
  EXPECT_EQ(Count(page, "<tr class=\"node\">"), 3u);
  EXPECT_NE(page.find("<td class=\"num\">\xE2\x80\x94</td>"),
            std::string::npos);
}

// The three nodes compared with the month before: the first went up, the
// second down, the third is new; two nodes of the month before are gone.
// Three months are kept, the run the last.
Json ComparedDocument() {
  Json document = Document(ThreeNodes(), Json::array({Log("A", "read")}));
  // This reference is used until the end, after more keys have been added to the document. That
  // works because Json keeps its objects in a std::map, where inserting does not move existing
  // values; with ordered_json it could dangle.
  Json& nodes = document["nodes"];
  // The totals are out plus in, and the changes below fit them: 200 - 20 = 180 and 1500 + 10 =
  // 1510 are the totals of the month before, the same as in the nodes' months further down.
  nodes[0]["total"] = 200;
  nodes[1]["total"] = 1500;
  nodes[2]["total"] = 800;
  nodes[0]["new"] = false;
  nodes[0]["change"] = {{"completed", 2}, {"failed", -1}, {"out", 20},
                        {"in", 0},        {"total", 20},  {"share", 1.25}};
  nodes[1]["new"] = false;
  nodes[1]["change"] = {{"completed", 0}, {"failed", 0},  {"out", -10},
                        {"in", 0},        {"total", -10}, {"share", -0.5}};
  nodes[2]["new"] = true;
  nodes[2]["change"] = nullptr;
  document["total"]["change"] = {{"nodes", 1}, {"completed", 2}, {"failed", -1},
                                 {"out", 10},  {"in", 0},        {"total", 10}};
  document["previous"] = {{"file", "1993-07.json"},
                          {"period",
                           {{"start", "1993-07-01"},
                            {"final", "1993-07-31"},
                            {"startKey", 930701},
                            {"finalKey", 930731}}}};
  Json gone = Node("<b>GONE</b>", 4, 1, 40, 2, 3.5);
  gone.erase("row");
  document["gone"] = Json::array({gone, Node("3:1/1", 1, 0, 1, 1, 0.1)});
  document["gone"][1].erase("row");
  document["months"] = Json::array();
  const char* names[] = {"1993-06", "1993-07", "1993-08"};
  for (int i = 0; i < 3; ++i) {
    document["months"].push_back({{"month", names[i]},
                                  {"file", std::string(names[i]) + ".json"},
                                  {"nodes", 3},
                                  {"completed", 10 + i},
                                  {"failed", i},
                                  {"out", 1000 * (i + 1)},
                                  {"in", 0},
                                  {"total", 1000 * (i + 1)}});
  }
  // A month in which the node was not reported stays null instead of becoming an object with a
  // total of 0, so the page can tell a gap from a zero. Each node's list has one entry per month
  // of the document, in the same order.
  auto month = [](Json total) {
    return total.is_null() ? total : Json{{"total", total}};
  };
  nodes[0]["months"] = {month(150), month(180), month(200)};
  nodes[1]["months"] = {month(nullptr), month(1510), month(1500)};
  nodes[2]["months"] = {month(nullptr), month(nullptr), month(800)};
  return document;
}

TEST(HtmlPage, ComparedPageHasAChangeCellPerRowAndTheGoneTable) {
  const std::string page = HtmlPage(ComparedDocument());
  EXPECT_TRUE(IsUtf8(page));
  const std::string_view table =
      Between(page, "<table id=\"nodes\">", "</table>");
  EXPECT_EQ(Count(table, "<tr class=\"node\">"), 3u);
  const std::string_view body = Between(table, "<tbody>", "</tbody>");
  // The needle has no closing quote, so it matches "change up" and "change new" alike. The count
  // is limited to the body because the totals row has a change cell of its own.
  EXPECT_EQ(Count(body, "<td class=\"change"), 3u);
  EXPECT_NE(body.find("<td class=\"change up\"><span aria-hidden=\"true\">"
                      "&#9650;</span> up +20<span class=\"change-detail\">"
                      "was 180; completed +2, failed \xE2\x88\x92"
                      "1, share +1.25 pp"),
            std::string_view::npos);
  // The earlier total is not in the node's change; it follows from 1500 - (-10) = 1510. The minus
  // sign of a change is U+2212, unlike the plain hyphen of a negative amount.
  EXPECT_NE(body.find("down \xE2\x88\x92"
                      "10<span class=\"change-detail\">was 1,510;"),
            std::string_view::npos);
  EXPECT_EQ(Count(body, "<td class=\"change new\">"), 1u);
  // The totals row has the hub's change.
  EXPECT_NE(Between(table, "<tfoot>", "</tfoot>").find("up +10"),
            std::string_view::npos);

  const std::string_view gone =
      Between(page, "<table id=\"gone\">", "</table>");
  EXPECT_EQ(Count(gone, "<tr class=\"gone\">"), 2u);
  EXPECT_NE(gone.find("The nodes of 1993-07.json"), std::string_view::npos);
  EXPECT_NE(gone.find(">&lt;b&gt;GONE&lt;/b&gt;</th>"), std::string_view::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("Compared with <strong class=\"id\">1993-07.json"),
            std::string::npos);

  // This month against the last: a pair of bars per node, the largest
  // total first; the new node's second bar is empty.
  const std::string_view against =
      Between(page, "<figure id=\"against\">", "</figure>");
  EXPECT_EQ(Count(against, "<svg class=\"pair\""), 3u);
  EXPECT_LT(against.find("2:100/200"), against.find("TANGO"));
  // Both bars of a pair share one scale, set by the largest total of either month. That is 1510,
  // from the month before, so 800 gives 800 / 1510 * 1000 = 529.8; the current month's 1500 would
  // give 533.3.
  EXPECT_NE(against.find("TANGO: this month 800, the month before none (new)"
                         "</title><rect class=\"now\" x=\"0\" y=\"0\" "
                         "height=\"9\" width=\"529.8\"/><rect class=\"then\" "
                         "x=\"0\" y=\"11\" height=\"9\" width=\"0.0\""),
            std::string_view::npos);
}

TEST(HtmlPage, MonthsAsAChartAndASparklinePerNode) {
  const std::string page = HtmlPage(ComparedDocument());
  const std::string_view table =
      Between(page, "<table id=\"nodes\">", "</table>");
  // The points expected below spread the months evenly from x 2 to 98 and scale each node by its
  // own range, with the lowest value at y 18 and the highest at 2. For 150, 180 and 200 the middle
  // one lies at 18 - 16 * 30 / 50 = 8.4.
  EXPECT_EQ(Count(table, "<svg class=\"spark\""), 3u);
  // A gap where the node was not reported, a dot alone for one month.
  EXPECT_NE(table.find("1:100/200: total per month, oldest first: 1993-06 "
                       "150; 1993-07 180; 1993-08 200</title><polyline "
                       "class=\"spark-line\" points=\"2.0,18.0 50.0,8.4 "
                       "98.0,2.0\"/>"),
            std::string_view::npos);
  EXPECT_NE(table.find("2:100/200: total per month, oldest first: 1993-06 "
                       "not reported; 1993-07 1,510;"),
            std::string_view::npos);
  // A single value has no range to scale by, so the dot sits at half height, 10. Its x is still
  // 98, the place of the last month, so dots and lines of different nodes line up.
  EXPECT_NE(table.find("1993-08 800</title><circle class=\"spark-point\" "
                       "r=\"1.5\" cx=\"98.0\" cy=\"10.0\"/>"),
            std::string_view::npos);
  const std::string_view months =
      Between(page, "<figure id=\"months\">", "</figure>");
  // This needle matches every bar, with or without "now"; the next one matches only the run's own
  // month.
  EXPECT_EQ(Count(months, "<rect class=\"month"), 3u);
  EXPECT_EQ(Count(months, "<rect class=\"month now\""), 1u);
  EXPECT_NE(months.find("<title id=\"months-alt\">The hub's total per month: "
                        "1993-06 1,000; 1993-07 2,000; 1993-08 3,000</title>"),
            std::string_view::npos);
  EXPECT_EQ(Count(Between(page, "<table id=\"months-table\">", "</table>"),
                  "<tr class=\"month\">"),
            3u);
  // Checked again here because the comparison and the months add file names and drawings that the
  // plain page does not have.
  for (std::string_view fetch :
       {"<script", "src=", "href=", "url(", "@import", "<link", "<img"}) {
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  }
}

// Without months the page has no sparkline and no months chart; without a
// comparison, no change column, no gone table and no pair of bars.
TEST(HtmlPage, TheAdditionsFollowTheDocument) {
  Json document = ComparedDocument();
  // Only the document's list goes; the nodes keep their own months. The sparklines must therefore
  // depend on the document's list.
  document.erase("months");
  std::string page = HtmlPage(document);
  EXPECT_EQ(Count(page, "<svg class=\"spark\""), 0u);
  EXPECT_EQ(page.find("id=\"months\""), std::string::npos);
  // Three node rows and the totals row.
  EXPECT_EQ(Count(page, "<td class=\"change"), 4u);
  // The nodes still hold their changes and the document its gone list, so the absence of
  // "previous" alone must remove all three additions.
  document.erase("previous");
  page = HtmlPage(document);
  EXPECT_EQ(Count(page, "<td class=\"change"), 0u);
  EXPECT_EQ(page.find("id=\"gone\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"against\""), std::string::npos);
}

}  // namespace
}  // namespace talmero
