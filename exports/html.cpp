/*
 * Turns the JSON document of one run into a single HTML page, returned as a string, with its
 * styles inline and its charts drawn as SVG. HtmlPage first reads the document into plain views of
 * nodes and months, then has the Put functions append their parts, in page order, to one shared
 * string. Fixed markup enters that string through Put, while text from the document goes through
 * PutText, which escapes it. The views borrow their strings from the document, so it has to stay
 * alive and unchanged until the page is built. The order of the parts matters: some close an
 * element that an earlier part opened, and the charts refer by id to the node table that follows
 * them.
 */
#include "exports/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "exports/figures.h"

namespace talmero {

namespace {

using Json = nlohmann::json;

// Markup that the program itself fixes. Its constructor runs at compile
// time, so only a literal can become markup: every other text reaches the
// page through AppendHtmlText.
struct Markup {
  // Left implicit so that Put(page, "...") reads naturally. Passing a std::string or a string_view
  // built at run time does not compile, which is what keeps document text out of Put.
  consteval Markup(const char* literal) : text(literal) {}
  std::string_view text;
};

// Appends without escaping, so tags and entities such as "&#183;" arrive in the page as written.
void Put(std::string& page, Markup markup) { page.append(markup.text); }

void PutText(std::string& page, std::string_view text) {
  AppendHtmlText(page, text);
}

// ---------------------------------------------------------------------------
// Text

// What a byte asks of the writer: nothing (copied in a run), a reference, a
// control picture, or a look at the UTF-8 sequence it begins.
enum class ByteClass : std::uint8_t { kPlain, kMarkup, kControl, kHigh };

// Fills one entry for each byte value so that AppendHtmlText classifies a byte with a single
// lookup. The tests do not overlap: 0x41 stays kPlain, 0x3C becomes kMarkup, 0x0A becomes kControl
// and 0xC3 becomes kHigh. Tab and newline count as controls too, so a line break inside document
// text does not break a line of the page.
constexpr std::array<ByteClass, 256> MakeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int byte = 0; byte < 256; ++byte) {
    ByteClass kind = ByteClass::kPlain;
    if (byte < 0x20 || byte == 0x7F) kind = ByteClass::kControl;
    if (byte == '&' || byte == '<' || byte == '>' || byte == '"' ||
        byte == '\'') {
      kind = ByteClass::kMarkup;
    }
    if (byte >= 0x80) kind = ByteClass::kHigh;
    classes[byte] = kind;
  }
  return classes;
}

// Index it with an unsigned char. Where char is signed, a byte such as 0xC3 would be a negative
// index.
constexpr std::array<ByteClass, 256> kByteClasses = MakeByteClasses();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `pos` (2 to 4), or 0 when
// the bytes there are none: "\xC3\xA9" -> 2, "\xC0\xAF" (overlong) -> 0,
// "\xED\xA0\x80" (a surrogate) -> 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  // Reading beyond the end gives 0, which lies in none of the ranges tested below. A sequence cut
  // off by the end of the text therefore yields 0 without a separate length check.
  auto byte = [&](std::size_t at) -> unsigned {
    return pos + at < text.size() ? static_cast<unsigned char>(text[pos + at])
                                  : 0u;
  };
  auto in = [](unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high;
  };
  const unsigned lead = byte(0);
  // C0 and C1 are left out of the lead range because they could only begin overlong forms of ASCII
  // characters.
  if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    // The second byte carries the extra limits: after E0 a value below A0 would be overlong, and
    // after ED a value above 9F would be a surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    // The same idea for four bytes: after F0 a value below 90 would be overlong, and after F4 a
    // value above 8F would pass U+10FFFF, the last code point.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) &&
                   in(byte(3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// The last `count` characters of `text` (all of it when shorter), cut
// before a byte that can begin a UTF-8 sequence so that no character is
// split: the chart's label of a long identifier.
std::string_view TextTail(std::string_view text, std::size_t count) {
  // Walks backwards and counts a character when it meets a byte that is not a continuation byte
  // (10xxxxxx). For "a\xC3\xA9" "b" and a count of 2, 'b' is the first, A9 is passed over, C3 is
  // the second, and the result is "\xC3\xA9" "b".
  std::size_t pos = text.size();
  std::size_t characters = 0;
  while (pos > 0 && characters < count) {
    --pos;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++characters;
  }
  return text.substr(pos);
}

// Counts by the same rule as TextTail, every byte but the continuation bytes, so that a length
// tested here and a tail cut there agree.
std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(),
      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---------------------------------------------------------------------------
// The document, read without throwing: a field that is missing or of
// another type reads as absent.

const Json* Field(const Json& object, const char* name) {
  // The pointer returned leads into the document and holds only as long as the document does. The
  // readers below build on this function, so a value that is not an object simply has no fields.
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// An absent field and an empty string both come back as an empty view. Callers that must tell them
// apart ask HasString.
std::string_view StringField(const Json& object, const char* name) {
  const Json* value = Field(object, name);
  if (value == nullptr || !value->is_string()) return {};
  // get_ref hands out the stored string itself, so the view points into the document and not into
  // a temporary. The type test above is needed because get_ref throws on a mismatch.
  return value->get_ref<const std::string&>();
}

bool HasString(const Json& object, const char* name) {
  const Json* value = Field(object, name);
  return value != nullptr && value->is_string();
}

// Falls back to a shared empty object instead of a null pointer, so that callers can chain
// lookups: a missing "period" leads to a missing "start" and in the end to an empty string.
const Json& ObjectField(const Json& object, const char* name) {
  static const Json kEmptyObject = Json::object();
  const Json* value = Field(object, name);
  return value != nullptr && value->is_object() ? *value : kEmptyObject;
}

const Json& ListField(const Json& object, const char* name) {
  // Static because a reference to it is returned. Loops over an absent list then run zero times.
  static const Json kEmptyList = Json::array();
  const Json* value = Field(object, name);
  return value != nullptr && value->is_array() ? *value : kEmptyList;
}

// A figure of the document: its text as the page shows it (exact, with
// thousands separators) and its value for the charts.
struct Figure {
  // The defaults describe an unknown figure. Code may print the text and use the value without
  // testing `known` first: the page shows a dash and the charts count 0.
  std::string text = "\xE2\x80\x94";  // an em dash: no figure
  double value = 0;
  bool known = false;
};

// "-1234567.25" -> "-1,234,567.25": separators in the whole part.
std::string GroupThousands(std::string_view digits) {
  // Skips a leading minus sign so that it is not counted as a digit, which would turn "-123" into
  // "-,123".
  std::size_t start = digits.empty() || digits[0] != '-' ? 0 : 1;
  std::size_t end = digits.find('.');
  if (end == std::string_view::npos) end = digits.size();
  std::string grouped(digits.substr(0, start));
  for (std::size_t pos = start; pos < end; ++pos) {
    // A comma goes before a digit when the whole digits left, itself included, are a multiple of
    // three. In "-1234567.25" the whole part ends at 8, so the commas fall at positions 2 and 5;
    // the first digit is exempt, or "123" would begin with one.
    if (pos > start && (end - pos) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[pos]);
  }
  grouped.append(digits.substr(end));
  return grouped;
}

template <typename Number>
std::string ShortestText(Number number) {
  // Large enough for a double in fixed notation: the largest has 309 digits before the point, and
  // the tiniest need well over 300 characters after it.
  char digits[400];
  std::to_chars_result result{};
  if constexpr (std::is_floating_point_v<Number>) {
    // Without a precision, to_chars writes the fewest digits that read back as the same number.
    // The fixed format rules out an exponent, which GroupThousands could not group.
    result = std::to_chars(digits, digits + sizeof digits, number,
                           std::chars_format::fixed);
  } else {
    result = std::to_chars(digits, digits + sizeof digits, number);
  }
  if (result.ec != std::errc()) return "\xE2\x80\x94";
  return std::string(digits, result.ptr);
}

// 1234567 -> "1,234,567"; 0.5 -> "0.5"; 1e21 ->
// "1,000,000,000,000,000,000,000".
Figure FigureOf(const Json* value) {
  Figure figure;
  if (value == nullptr || !value->is_number()) return figure;
  // Unsigned has to be asked first, because is_number_integer is true for unsigned values as well
  // and a value above the signed 64-bit range would not survive the conversion to int64_t.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    figure.text = GroupThousands(ShortestText(number));
    // Beyond 2^53 the double may be rounded. That affects the charts only, since the text was made
    // from the integer itself.
    figure.value = static_cast<double>(number);
  } else if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    figure.text = GroupThousands(ShortestText(number));
    figure.value = static_cast<double>(number);
  } else {
    const auto number = value->get<double>();
    // Infinity and NaN stay unknown, so the sums, scales and comparisons of the charts start from
    // finite values.
    if (!std::isfinite(number)) return figure;
    figure.text = GroupThousands(ShortestText(number));
    figure.value = number;
  }
  figure.known = true;
  return figure;
}

Figure FigureField(const Json& object, const char* name) {
  return FigureOf(Field(object, name));
}

// 5.05 -> "5.05"; 100 -> "100.00".
Figure ShareField(const Json& object) {
  // Differs from FigureOf in fixing two decimals and adding no separators, so that shares line up
  // in their column. `value` keeps the unrounded number for the bar.
  Figure figure;
  const Json* value = Field(object, "share");
  if (value == nullptr || !value->is_number()) return figure;
  const double share = value->get<double>();
  if (!std::isfinite(share)) return figure;
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, share,
                              std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return figure;
  figure.text = std::string(digits, result.ptr);
  figure.value = share;
  figure.known = true;
  return figure;
}

// A bar's length in the chart's 1000 units, one decimal: 0.5 of 1000 ->
// "500.0". Negative and unknown values draw nothing.
std::string BarLength(double value, double scale, double units) {
  // A value equal to the scale fills the units: 30 on a scale of 40 with 1000 units gives 750.0.
  // The test of the scale avoids dividing by zero when every figure is zero or unknown.
  double length = scale > 0 && value > 0 ? value / scale * units : 0;
  // Written as a negated comparison so that NaN enters the branch too and ends as 0, while a
  // length that is too great is cut to the units.
  if (!(length <= units)) length = length > units ? units : 0;
  // 32 characters are enough without a check of the result, because the length now lies between 0
  // and the units, and the callers pass 100 or 1000.
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, length,
                              std::chars_format::fixed, 1);
  return std::string(digits, result.ptr);
}

// A figure less its change, exactly when both are integers:
// 5000000000 less 4999999999 -> "1".
Figure PreviousFigure(const Json* now, const Json* change) {
  // Without both numbers there is no earlier figure, and an unknown one is returned rather than
  // today's figure passed off as the earlier one.
  if (now == nullptr || change == nullptr || !now->is_number() ||
      !change->is_number()) {
    return FigureOf(nullptr);
  }
  // The exact path is tried first because a subtraction of doubles can lose the last digits of
  // large integers.
  if (Json exact; ExactDifference(*now, *change, exact)) {
    return FigureOf(&exact);
  }
  // If the difference overflows to infinity, FigureOf turns it into an unknown figure.
  const Json then(now->get<double>() - change->get<double>());
  return FigureOf(&then);
}

// A node's change against the compared month, as the document gives it.
struct ChangeView {
  // A new node has no earlier figures, so this flag is tested ahead of the figures wherever a
  // change is shown.
  bool isNew = false;
  bool known = false;  // a change object, or "new"
  Figure completed, failed, total, share;
  // Derived in ReadNode and in the table's footer; the document supplies only the total and its
  // change.
  Figure previousTotal;  // the total then: this total less its change
};

struct NodeView {
  // The string views point into the JSON document, while the figures own their text. A NodeView
  // must not outlive the document it was read from.
  std::string_view id;
  std::string_view label;
  std::string_view lastTransfer;
  std::string_view row;
  Figure completed, failed, out, in, total, share;
  ChangeView change;
  // Index i here belongs to index i of the months read by ReadMonths. PutSparkCell relies on that
  // to name each figure's month.
  std::vector<Figure> months;  // the total of each month drawn
};

// Does not fail on a malformed node: fields that are absent or of another type become empty
// strings and unknown figures, and the row is still drawn. PutGone uses it as well, for nodes of
// the month before.
NodeView ReadNode(const Json& node) {
  NodeView view;
  view.id = StringField(node, "id");
  view.label = StringField(node, "label");
  view.lastTransfer = StringField(node, "lastTransfer");
  view.row = StringField(node, "row");
  view.completed = FigureField(node, "completed");
  view.failed = FigureField(node, "failed");
  view.out = FigureField(node, "out");
  view.in = FigureField(node, "in");
  view.total = FigureField(node, "total");
  view.share = ShareField(node);
  const Json* isNew = Field(node, "new");
  // The type is checked before get<bool>, which would throw on a value that is not a boolean.
  view.change.isNew =
      isNew != nullptr && isNew->is_boolean() && isNew->get<bool>();
  const Json& change = ObjectField(node, "change");
  view.change.known = view.change.isNew || Field(node, "change") != nullptr;
  view.change.completed = FigureField(change, "completed");
  view.change.failed = FigureField(change, "failed");
  view.change.total = FigureField(change, "total");
  view.change.share = ShareField(change);
  // For a new node the earlier total is left unknown even when the document carries a change, so
  // no "then" bar is drawn for it.
  view.change.previousTotal =
      view.change.isNew
          ? FigureOf(nullptr)
          : PreviousFigure(Field(node, "total"), Field(change, "total"));
  // A month without a total is still pushed, as an unknown figure. Skipping it would shift the
  // later months against their names and close the gap in the small line chart.
  for (const Json& month : ListField(node, "months")) {
    view.months.push_back(FigureField(month, "total"));
  }
  return view;
}

// Clamps a figure for use as a length, so that a negative one does not shorten the sum of a
// stacked bar or lower a scale. BarLength draws negative values as nothing in the same way.
double Positive(const Figure& figure) {
  return figure.value > 0 ? figure.value : 0;
}

// The nodes' places in the page's order, the longest bar first; nodes of
// equal length keep the page's order.
std::vector<std::size_t> LongestFirst(const std::vector<NodeView>& nodes,
                                      double (*length)(const NodeView&)) {
  std::vector<std::size_t> order(nodes.size());
  // Sorts places instead of the nodes themselves: the table needs the vector in the page's order,
  // and each chart wants an order of its own. Lengths of 5, 9 and 5 give the order 1, 0, 2.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return length(nodes[a]) > length(nodes[b]);
                   });
  return order;
}

// Adds the two parts as they are drawn rather than using the "total" field, so the order and scale
// of the chart fit its bars even if that field is absent.
double AmountLength(const NodeView& node) {
  return Positive(node.out) + Positive(node.in);
}

// The counterpart of AmountLength for the chart of transfers.
double TransferLength(const NodeView& node) {
  return Positive(node.completed) + Positive(node.failed);
}

// ---------------------------------------------------------------------------
// The page's parts

constexpr Markup kStyle =
    "<style>\n"
    ":root{color-scheme:light dark;--bg:#fbfbfa;--fg:#1c2026;--muted:#5d6672;"
    "--line:#d9dde3;--panel:#f1f3f5;--out:#2f6fb6;--in:#e0891f;"
    "--done:#2a8a6a;--failed:#c6433a;--share:#7657b8;--missing:#b3261e;"
    // The symbol fonts after the monospace ones hold the pictures that an
    // identifier's control characters are shown as.
    "--mono:ui-monospace,Menlo,Consolas,\"DejaVu Sans Mono\",monospace,"
    "\"Segoe UI Symbol\",\"Apple Symbols\",\"Noto Sans Symbols 2\","
    "Symbola}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#14171b;--fg:#e4e7eb;"
    "--muted:#9aa4b1;--line:#343a42;--panel:#1e2228;--out:#6aa6ef;"
    "--in:#f3a457;--done:#4fc39a;--failed:#f0766c;--share:#a68cf0;"
    "--missing:#ff8a80}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0 auto;max-width:72rem;padding:1rem 1.25rem 2rem;"
    "background:var(--bg);color:var(--fg);line-height:1.4;"
    "font:15px/1.4 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}\n"
    "h1{font-size:1.5rem;margin:.5rem 0 .25rem}\n"
    "h2{font-size:1.15rem;margin:1.75rem 0 .6rem;padding-bottom:.25rem;"
    "border-bottom:1px solid var(--line)}\n"
    "p{margin:.25rem 0}\n"
    ".muted,.note{color:var(--muted)}\n"
    ".period{font-size:1.05rem;margin-top:.6rem}\n"
    ".glance{display:grid;grid-template-columns:repeat(auto-fill,"
    "minmax(8.5rem,1fr));gap:.6rem;margin:0}\n"
    ".glance div{background:var(--panel);border-radius:.4rem;"
    "padding:.55rem .75rem}\n"
    ".glance dt{font-size:.8rem;color:var(--muted)}\n"
    ".glance dd{margin:0;font-size:1.2rem;font-weight:600;"
    "font-variant-numeric:tabular-nums}\n"
    ".charts{display:grid;grid-template-columns:repeat(auto-fit,"
    "minmax(22rem,1fr));gap:1.25rem}\n"
    "figure{margin:0}\n"
    "figcaption{font-weight:600;margin-bottom:.4rem}\n"
    ".legend{font-weight:400;font-size:.85rem;color:var(--muted);"
    "margin-left:.5rem}\n"
    ".legend>span{white-space:nowrap}\n"
    ".key{display:inline-block;width:.8em;height:.8em;border-radius:.15em;"
    "vertical-align:-.05em;margin:0 .25em 0 .6em}\n"
    ".key.out,.bar .out{background:var(--out);fill:var(--out)}\n"
    ".key.in,.bar .in{background:var(--in);fill:var(--in)}\n"
    ".key.done,.bar .done{background:var(--done);fill:var(--done)}\n"
    ".key.failed,.bar .failed{background:var(--failed);fill:var(--failed)}\n"
    ".share-bar .share{fill:var(--share)}\n"
    ".share-bar .track{fill:var(--panel)}\n"
    ".bars{display:grid;grid-template-columns:max-content 1fr max-content;"
    "gap:.22rem .5rem;align-items:center;font-size:.85rem}\n"
    ".bar-row{display:contents}\n"
    ".bars .note{grid-column:1/-1}\n"
    ".bar-label{font-family:var(--mono);"
    "white-space:nowrap;overflow:hidden;text-overflow:ellipsis;"
    "max-width:14rem}\n"
    ".bar-value{text-align:right;font-variant-numeric:tabular-nums;"
    "color:var(--muted)}\n"
    "svg.bar{display:block;width:100%;height:.85rem}\n"
    ".scroll{overflow-x:auto}\n"
    "table{border-collapse:collapse;width:100%;font-size:.9rem}\n"
    "caption{text-align:left;color:var(--muted);padding-bottom:.4rem}\n"
    "th,td{padding:.3rem .5rem;border-bottom:1px solid var(--line);"
    "text-align:left;vertical-align:middle}\n"
    "thead th{font-size:.8rem;color:var(--muted);font-weight:600;"
    "white-space:nowrap}\n"
    "tfoot th,tfoot td{font-weight:600;border-top:2px solid var(--fg)}\n"
    ".num{text-align:right;font-variant-numeric:tabular-nums;"
    "white-space:nowrap}\n"
    ".id{font-family:var(--mono);font-weight:400;"
    "word-break:break-all}\n"
    ".label{white-space:pre}\n"
    ".share-cell{display:flex;align-items:center;gap:.4rem;"
    "justify-content:flex-end}\n"
    "svg.share-bar{width:4.5rem;height:.7rem;flex:none}\n"
    "tr.missing td{color:var(--missing)}\n"
    ".status-missing{font-weight:600}\n"
    "pre{overflow-x:auto;background:var(--panel);padding:.75rem;"
    "border-radius:.4rem;font-size:.8rem}\n"
    "details summary{cursor:pointer;color:var(--muted)}\n"
    ".compared{color:var(--muted);margin:.25rem 0 .5rem}\n"
    ".change{min-width:8.5rem;font-variant-numeric:tabular-nums}\n"
    "#nodes th.id,#gone th.id{min-width:9ch}\n"
    ".change.up{color:var(--done)}\n.change.down{color:var(--failed)}\n"
    ".change.new{color:var(--share)}\n"
    ".change-detail{display:block;font-size:.75rem;color:var(--muted)}\n"
    ".key.now,.pair .now{background:var(--out);fill:var(--out)}\n"
    ".key.then,.pair .then{background:var(--muted);fill:var(--muted)}\n"
    "svg.pair{display:block;width:100%;height:1.1rem}\n"
    "svg.spark{width:6.5rem;height:1.3rem;display:block}\n"
    ".spark-line{fill:none;stroke:var(--out);stroke-width:1.2;"
    "vector-effect:non-scaling-stroke}\n"
    ".spark-point{fill:var(--out)}\n.spark-now{fill:var(--share)}\n"
    "svg.months-chart{display:block;width:100%;max-height:16rem}\n"
    ".months-chart .month{fill:var(--out)}\n"
    ".months-chart .month.now{fill:var(--share)}\n"
    ".month-label{font-size:9px;fill:var(--muted)}\n"
    "@media (max-width:40rem){body{padding:.75rem;font-size:14px}"
    ".charts{grid-template-columns:1fr}.bar-label{max-width:8rem}"
    "th,td{padding:.25rem .35rem}}\n"
    "@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--line:#bbb;"
    "--panel:#eee}body{max-width:none;padding:0;font-size:10pt}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    ".scroll{overflow:visible}figure,tr,.glance div{break-inside:avoid}"
    "h2{break-after:avoid}details{display:none}}\n"
    "</style>\n";

// Leaves <body> open; HtmlPage closes it at the end. The content policy lets the page use its
// inline style and load nothing else, so a script, an external font or an image added to the page
// later would be blocked unless the policy changes too.
void PutHead(std::string& page, std::string_view start,
             std::string_view final) {
  Put(page,
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action "
      "'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<title>TALMERO node transfer statistics");
  // The period joins the title if either date is present. With both missing the title ends after
  // its fixed words, without a dangling " to ".
  if (!start.empty() || !final.empty()) {
    Put(page, ", ");
    PutText(page, start);
    Put(page, " to ");
    PutText(page, final);
  }
  Put(page, "</title>\n");
  Put(page, kStyle);
  Put(page, "</head>\n<body>\n");
}

// An absent date gets a visible note, so a sentence such as "Start: ... Final: ..." does not end
// up with a hole in it.
void PutDate(std::string& page, std::string_view date) {
  if (date.empty()) {
    Put(page, "<span class=\"muted\">no date</span>");
    return;
  }
  Put(page, "<time>");
  PutText(page, date);
  Put(page, "</time>");
}

// `nodeCount` is the number of entries read from the "nodes" list, whereas the "Nodes" item in
// PutGlance shows the figure stored under "total".
void PutBanner(std::string& page, const Json& run, std::size_t nodeCount) {
  const Json& dates = ObjectField(run, "period");
  Put(page,
      "<header>\n<h1>TALMERO &#8211; Vesk Node Transfer Statistics</h1>\n"
      "<p class=\"muted\">Version ");
  PutText(page, StringField(run, "talmero"));
  Put(page,
      " &#183; Transfer statistics for the hub operator, from the hub's "
      "own logs</p>\n<p class=\"period\">Start: <strong>");
  PutDate(page, StringField(dates, "start"));
  Put(page, "</strong> &#183; Final: <strong>");
  PutDate(page, StringField(dates, "final"));
  Put(page, "</strong> &#183; Nodes reported: <strong>");
  PutText(page, ShortestText(nodeCount));
  Put(page, "</strong></p>\n</header>\n");
}

// The title is Markup because it is fixed by the program; the value may come from the document and
// is escaped.
void PutGlanceItem(std::string& page, Markup title, std::string_view value) {
  Put(page, "<div><dt>");
  Put(page, title);
  Put(page, "</dt><dd>");
  PutText(page, value);
  Put(page, "</dd></div>\n");
}

// Anything but "read" counts as missing, including the empty view that StringField gives for an
// absent status. A kind of status that is new to this code is therefore marked rather than passed
// over.
bool IsMissing(std::string_view status) { return status != "read"; }

void PutGlance(std::string& page, const Json& run) {
  const Json& total = ObjectField(run, "total");
  const Json& logs = ListField(run, "logs");
  std::size_t missing = 0;
  for (const Json& log : logs) {
    if (IsMissing(StringField(log, "status"))) ++missing;
  }
  Put(page,
      "<section aria-labelledby=\"glance\">\n<h2 id=\"glance\">At a "
      "glance</h2>\n<dl class=\"glance\">\n");
  // The temporary Figure lives until the end of the full statement, so the view of its text stays
  // valid during the call.
  PutGlanceItem(page, "Nodes", FigureField(total, "nodes").text);
  PutGlanceItem(page, "Completed", FigureField(total, "completed").text);
  PutGlanceItem(page, "Failed", FigureField(total, "failed").text);
  PutGlanceItem(page, "Out", FigureField(total, "out").text);
  PutGlanceItem(page, "In", FigureField(total, "in").text);
  PutGlanceItem(page, "Total", FigureField(total, "total").text);
  // `missing` cannot exceed the number of logs, so the unsigned subtraction does not wrap. Four
  // logs with one missing give "3 of 4".
  std::string logsRead =
      ShortestText(logs.size() - missing) + " of " + ShortestText(logs.size());
  PutGlanceItem(page, "Logs read", logsRead);
  Put(page, "</dl>\n</section>\n");
}

// The node's name in a chart: its identifier, or the end of a long one.
void PutChartLabel(std::string& page, const NodeView& node) {
  // The limit counts characters and not bytes. The full identifier is kept in the title attribute
  // whatever is shown.
  constexpr std::size_t kLabelCharacters = 16;
  Put(page, "<span class=\"bar-label id\" title=\"");
  PutText(page, node.id);
  Put(page, "\">");
  if (node.id.empty()) {
    Put(page, "<span class=\"muted\">(empty)</span>");
  } else if (CharacterCount(node.id) > kLabelCharacters) {
    Put(page, "&#8230;");
    // One character fewer than the limit, since the ellipsis takes a place: an identifier of 20
    // characters shows "…" and its last 15. The end is kept because TextTail cuts from the front.
    PutText(page, TextTail(node.id, kLabelCharacters - 1));
  } else {
    PutText(page, node.id);
  }
  Put(page, "</span>");
}

// One stacked bar of two parts, `first` then `second`, on the scale of the
// longest bar, with `value` beside it and `title` as its text.
struct BarParts {
  // These become class names in the SVG and have to match the colour rules in kStyle, such as
  // ".bar .out". The legend keys use the same names, which is why those rules set both background
  // and fill.
  Markup firstKind, secondKind;
  // References to figures of the node being drawn; the struct is meant to live for one call and
  // copies nothing.
  const Figure& first;
  const Figure& second;
};

void PutStackedBar(std::string& page, const NodeView& node,
                   const BarParts& parts, double scale, std::string_view title,
                   std::string_view value) {
  // The row is laid out with "display:contents" in a grid of three columns, so it must hold
  // exactly a label, a drawing and a value. A further element here would push the following rows
  // out of line.
  Put(page, "<div class=\"bar-row\">");
  PutChartLabel(page, node);
  // The viewBox is stretched to the width available, so lengths are written in 1000 units whatever
  // the size of the screen.
  Put(page,
      "<svg class=\"bar\" viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" "
      "aria-hidden=\"true\"><title>");
  PutText(page, node.id);
  PutText(page, title);
  Put(page, "</title>");
  // Used twice, as the width of the first part and as the start of the second, so the two meet
  // without a gap. On a scale of 40, 30 and 10 give widths of 750.0 and 250.0, the second starting
  // at 750.0.
  const std::string firstLength = BarLength(parts.first.value, scale, 1000);
  Put(page, "<rect class=\"");
  Put(page, parts.firstKind);
  Put(page, "\" x=\"0\" y=\"0\" height=\"10\" width=\"");
  PutText(page, firstLength);
  Put(page, "\"/><rect class=\"");
  Put(page, parts.secondKind);
  Put(page, "\" x=\"");
  PutText(page, firstLength);
  Put(page, "\" y=\"0\" height=\"10\" width=\"");
  PutText(page, BarLength(parts.second.value, scale, 1000));
  Put(page, "\"/></svg><span class=\"bar-value\">");
  PutText(page, value);
  Put(page, "</span></div>\n");
}

void PutNoNodes(std::string& page) {
  Put(page, "<p class=\"note\">No node was reported.</p>\n");
}

// The drawings are hidden from screen readers; the label and the reference to the table with the
// id "nodes" take their place. Renaming that id in PutNodeTable would break the reference.
void PutAmountChart(std::string& page, const std::vector<NodeView>& nodes) {
  Put(page,
      "<figure id=\"amounts\">\n<figcaption>Amounts per node, largest "
      "first<span class=\"legend\"><span><span class=\"key "
      "out\"></span>Out</span>"
      "<span><span class=\"key in\"></span>In</span></span></figcaption>\n"
      "<div class=\"bars\" role=\"img\" aria-label=\"Bar chart of the amounts "
      "out and in "
      "of each node, largest total first; the table of nodes below gives "
      "every figure\" aria-describedby=\"nodes\">\n");
  if (nodes.empty()) PutNoNodes(page);
  // The scale is the largest sum of both parts, so the first bar fills the width and the others
  // are in proportion. If it stays 0, BarLength draws empty bars.
  double scale = 0;
  for (const NodeView& node : nodes)
    scale = std::max(scale, AmountLength(node));
  for (std::size_t i : LongestFirst(nodes, AmountLength)) {
    const NodeView& node = nodes[i];
    // Starts with a colon because PutStackedBar writes the identifier in front of it.
    const std::string title = ": out " + node.out.text + ", in " + node.in.text;
    PutStackedBar(page, node, {"out", "in", node.out, node.in}, scale, title,
                  node.total.text);
  }
  Put(page, "</div>\n</figure>\n");
}

void PutTransferChart(std::string& page, const std::vector<NodeView>& nodes) {
  Put(page,
      "<figure id=\"transfers\">\n<figcaption>Transfers per node, most "
      "first<span class=\"legend\"><span><span class=\"key "
      "done\"></span>Completed</span>"
      "<span><span class=\"key "
      "failed\"></span>Failed</span></span></figcaption>\n"
      "<div class=\"bars\" role=\"img\" aria-label=\"Bar chart of the "
      "completed and "
      "failed transfers of each node, most first; the table of nodes below "
      "gives every figure\" aria-describedby=\"nodes\">\n");
  if (nodes.empty()) PutNoNodes(page);
  // A scale of its own: transfers are counts and are not comparable with the amounts of the other
  // chart.
  double scale = 0;
  for (const NodeView& node : nodes) {
    scale = std::max(scale, TransferLength(node));
  }
  for (std::size_t i : LongestFirst(nodes, TransferLength)) {
    const NodeView& node = nodes[i];
    const std::string title = ": " + node.completed.text + " completed, " +
                              node.failed.text + " failed";
    // Shows both counts, completed then failed, where the chart of amounts shows the node's total.
    const std::string value = node.completed.text + " / " + node.failed.text;
    PutStackedBar(page, node, {"done", "failed", node.completed, node.failed},
                  scale, title, value);
  }
  Put(page, "</div>\n</figure>\n");
}

void PutCell(std::string& page, std::string_view text) {
  Put(page, "<td class=\"num\">");
  PutText(page, text);
  Put(page, "</td>");
}

void PutShareCell(std::string& page, const Figure& share, double scale) {
  Put(page, "<td class=\"num\"><span class=\"share-cell\">");
  // An unknown share shows the dash alone, without an empty track that could be taken for a share
  // of zero.
  if (share.known) {
    Put(page,
        "<svg class=\"share-bar\" viewBox=\"0 0 100 10\" "
        "preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect "
        "class=\"track\" x=\"0\" y=\"0\" width=\"100\" height=\"10\"/><rect "
        "class=\"share\" x=\"0\" y=\"0\" height=\"10\" width=\"");
    // The bar is relative to the largest share and not to 100 per cent: with a largest share of
    // 20, a share of 5 fills 25.0 of the 100 units.
    PutText(page, BarLength(share.value, scale, 100));
    Put(page, "\"/></svg>");
  }
  PutText(page, share.text);
  Put(page, "</span></td>");
}

// What the document holds beyond the run: a comparison, the months kept.
struct PageExtras {
  // These flags decide on sections, table headings and cells alike. Heading, rows and footer of
  // the node table must test the same flag, or the columns no longer line up.
  bool compared = false;  // "previous" is there
  bool months = false;    // "months" is there
};

PageExtras ReadExtras(const Json& run) {
  PageExtras extras;
  extras.compared =
      Field(run, "previous") != nullptr && Field(run, "previous")->is_object();
  // An empty list counts as present: the section and the column appear, with nothing drawn in
  // them.
  extras.months =
      Field(run, "months") != nullptr && Field(run, "months")->is_array();
  return extras;
}

struct MonthView {
  // Borrowed from the document, like the strings of a NodeView.
  std::string_view month;  // "2026-12", empty for an undated run
  Figure nodes, completed, failed, total;
};

// Keeps an entry for each element of the list, even one without usable fields, so that its index
// still matches NodeView::months.
std::vector<MonthView> ReadMonths(const Json& run) {
  std::vector<MonthView> months;
  for (const Json& month : ListField(run, "months")) {
    months.push_back({StringField(month, "month"), FigureField(month, "nodes"),
                      FigureField(month, "completed"),
                      FigureField(month, "failed"),
                      FigureField(month, "total")});
  }
  return months;
}

// The cells of a node's row from its identifier to its total: the
// identifier as the row's header, its label, its last transfer and its
// exact figures.
void PutNodeFigures(std::string& page, const NodeView& node) {
  // Writes eight cells, from the node to its total. PutNodeTable and PutGone each add a share as
  // the ninth, and their headings and the colspan of their empty rows count on this.
  Put(page, "<th scope=\"row\" class=\"id\">");
  // Needs no else branch, because PutText adds nothing for an empty identifier.
  if (node.id.empty()) Put(page, "<span class=\"muted\">(empty)</span>");
  PutText(page, node.id);
  Put(page, "</th><td class=\"id label\">");
  PutText(page, node.label);
  Put(page, "</td><td>");
  if (node.lastTransfer.empty()) {
    Put(page, "<span class=\"muted\">none</span>");
  } else {
    PutDate(page, node.lastTransfer);
  }
  Put(page, "</td>");
  PutCell(page, node.completed.text);
  PutCell(page, node.failed.text);
  PutCell(page, node.out.text);
  PutCell(page, node.in.text);
  PutCell(page, node.total.text);
}

// Declared ahead because the rows use these two cells, while their definitions stand with the rest
// of the comparison further down.
void PutChangeCell(std::string& page, const ChangeView& change);
void PutSparkCell(std::string& page, const NodeView& node,
                  const std::vector<MonthView>& months);

// The optional cells come last and in the same order as the headings, change before months.
void PutNodeRow(std::string& page, const NodeView& node, double shareScale,
                const PageExtras& extras,
                const std::vector<MonthView>& months) {
  Put(page, "<tr class=\"node\">");
  PutNodeFigures(page, node);
  PutShareCell(page, node.share, shareScale);
  if (extras.compared) PutChangeCell(page, node.change);
  if (extras.months) PutSparkCell(page, node, months);
  Put(page, "</tr>\n");
}

// Opens a section and does not close it: PutReportRows ends it, so that function has to be called
// directly afterwards.
void PutNodeTable(std::string& page, const Json& run,
                  const std::vector<NodeView>& nodes, const PageExtras& extras,
                  const std::vector<MonthView>& months) {
  const Json& total = ObjectField(run, "total");
  Put(page,
      "<section aria-labelledby=\"nodes-title\">\n<h2 id=\"nodes-title\">"
      "Nodes</h2>\n<div class=\"scroll\">\n<table id=\"nodes\">\n<caption>"
      "Every node in the report's order, with its full identifier and "
      "exact figures; the share is of all amounts, in per cent, its bar "
      "on the scale of the largest share</caption>\n<thead><tr>"
      "<th scope=\"col\">Node</th><th scope=\"col\">Label</th>"
      "<th scope=\"col\">Last transfer</th>"
      "<th scope=\"col\" class=\"num\">Completed</th>"
      "<th scope=\"col\" class=\"num\">Failed</th>"
      "<th scope=\"col\" class=\"num\">Out</th>"
      "<th scope=\"col\" class=\"num\">In</th>"
      "<th scope=\"col\" class=\"num\">Total</th>"
      "<th scope=\"col\" class=\"num\">Share %</th>");
  if (extras.compared) {
    Put(page, "<th scope=\"col\">Change of the total</th>");
  }
  if (extras.months) Put(page, "<th scope=\"col\">Months</th>");
  Put(page, "</tr></thead>\n<tbody>\n");
  // Found before the first row is written, since each bar depends on the largest share of them
  // all. Unknown shares count as 0.
  double shareScale = 0;
  for (const NodeView& node : nodes) {
    shareScale = std::max(shareScale, node.share.value);
  }
  for (const NodeView& node : nodes) {
    PutNodeRow(page, node, shareScale, extras, months);
  }
  if (nodes.empty()) {
    Put(page, "<tr><td colspan=\"");
    // Each flag adds 0 or 1 to the nine fixed columns, so the note spans 11 columns when both
    // extras are present.
    PutText(page, ShortestText(9 + extras.compared + extras.months));
    Put(page, "\" class=\"note\">No node was reported.</td></tr>\n");
  }
  // The footer shows the totals stored in the document and does not add up the rows. Its empty
  // cells stand under the last transfer, the share and the months, to keep the columns aligned.
  Put(page, "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th><td>");
  PutText(page, FigureField(total, "nodes").text);
  Put(page, " nodes</td><td></td>");
  PutCell(page, FigureField(total, "completed").text);
  PutCell(page, FigureField(total, "failed").text);
  PutCell(page, FigureField(total, "out").text);
  PutCell(page, FigureField(total, "in").text);
  PutCell(page, FigureField(total, "total").text);
  Put(page, "<td></td>");
  if (extras.compared) {
    // Assembled by hand because the run's total is not a node. `isNew` stays false, so
    // PutChangeCell shows a change, or a dash when none is known.
    ChangeView change;
    const Json& totalChange = ObjectField(total, "change");
    change.total = FigureField(totalChange, "total");
    change.completed = FigureField(totalChange, "completed");
    change.failed = FigureField(totalChange, "failed");
    change.previousTotal =
        PreviousFigure(Field(total, "total"), Field(totalChange, "total"));
    PutChangeCell(page, change);
  }
  if (extras.months) Put(page, "<td></td>");
  Put(page, "</tr></tfoot>\n</table>\n</div>\n");
}

// The rows as the report prints them, so that the page and this export can
// be matched line by line.
void PutReportRows(std::string& page, const Json& run,
                   const std::vector<NodeView>& nodes) {
  const Json& total = ObjectField(run, "total");
  Put(page,
      "<details>\n<summary>The rows as the report prints them</summary>\n"
      "<pre>"
      " Node  LstTr    X    F           Out         In         Total        %\n"
      " ---------------------------------------------------------------------"
      "\n");
  // The text goes through PutText, which shows a newline inside a row as a control picture. Each
  // node thus keeps to a single line of the <pre> block.
  for (const NodeView& node : nodes) {
    PutText(page, node.row);
    Put(page, "\n");
  }
  Put(page,
      " ---------------------------------------------------------------------"
      "\n");
  PutText(page, StringField(total, "row"));
  // Closes the section that PutNodeTable opened. The style sheet leaves <details> out when the
  // page is printed.
  Put(page, "</pre>\n</details>\n</section>\n");
}

void PutLogRow(std::string& page, const Json& log) {
  const std::string_view status = StringField(log, "status");
  const bool missing = IsMissing(status);
  // Both branches spell out Markup because the constructor needs a literal at compile time, and a
  // choice made at run time between two bare literals is not one.
  Put(page, missing ? Markup("<tr class=\"log missing\">")
                    : Markup("<tr class=\"log\">"));
  Put(page, "<th scope=\"row\" class=\"id\">");
  PutText(page, StringField(log, "name"));
  Put(page, "</th><td class=\"id\">");
  PutText(page, StringField(log, "file"));
  Put(page, "</td><td>");
  if (missing) {
    Put(page, "<strong class=\"status-missing\">&#10007; ");
    // A status that is present but empty is shown as it is, and "unknown" is kept for a log whose
    // status is absent or not a string. IsMissing cannot tell the two apart.
    PutText(page, HasString(log, "status") ? status : "unknown");
    Put(page, "</strong>");
  } else {
    PutText(page, status);
  }
  Put(page, "</td><td>");
  const Json* compressed = Field(log, "compressed");
  // Three outcomes: yes, no, or an empty cell when the document does not say.
  if (compressed != nullptr && compressed->is_boolean()) {
    Put(page, compressed->get<bool>() ? Markup("yes") : Markup("no"));
  }
  Put(page, "</td>");
  PutCell(page, FigureField(log, "lines").text);
  PutCell(page, FigureField(log, "bytes").text);
  Put(page, "</tr>\n");
}

void PutLogs(std::string& page, const Json& run) {
  const Json& logs = ListField(run, "logs");
  Put(page,
      "<section aria-labelledby=\"logs-title\">\n<h2 id=\"logs-title\">Logs"
      "</h2>\n<div class=\"scroll\">\n<table id=\"logs\">\n<caption>Every "
      "log the run looked at, in order; a log that was not read is marked "
      "&#10007;</caption>\n<thead><tr><th scope=\"col\">Log</th>"
      "<th scope=\"col\">File</th><th scope=\"col\">Status</th>"
      "<th scope=\"col\">Compressed</th>"
      "<th scope=\"col\" class=\"num\">Lines</th>"
      "<th scope=\"col\" class=\"num\">Bytes</th></tr></thead>\n<tbody>\n");
  for (const Json& log : logs) PutLogRow(page, log);
  if (logs.empty()) {
    Put(page,
        "<tr><td colspan=\"6\" class=\"note\">No log was listed.</td></tr>\n");
  }
  Put(page, "</tbody>\n</table>\n</div>\n</section>\n");
}

// ---------------------------------------------------------------------------
// The comparison with the month before, and the months kept

// "+1,234", "\u22121,234" (a minus sign), "0": a change as the page shows it.
std::string SignedText(const Figure& figure) {
  // An unknown change keeps its dash and gets no sign.
  if (!figure.known) return figure.text;
  if (figure.value > 0) return "+" + figure.text;
  // Replaces the one-byte hyphen with the three-byte minus sign; substr(1) drops the hyphen, so
  // "-1,234" does not end up with both.
  if (!figure.text.empty() && figure.text[0] == '-') {
    return "\xE2\x88\x92" + figure.text.substr(1);
  }
  return figure.text;
}

// A coordinate of a chart, one decimal: 12.25 -> "12.3" (rounded once).
std::string Coordinate(double value) {
  char digits[32];
  // A number that is not finite would make the SVG attribute invalid, so it is drawn at 0.
  if (!std::isfinite(value)) value = 0;
  auto result = std::to_chars(digits, digits + sizeof digits, value,
                              std::chars_format::fixed, 1);
  if (result.ec != std::errc()) return "0.0";
  return std::string(digits, result.ptr);
}

void PutChangeCell(std::string& page, const ChangeView& change) {
  // Asked before the total is looked at, because a new node may have no known change and would
  // otherwise show only a dash.
  if (change.isNew) {
    Put(page,
        "<td class=\"change new\"><strong>&#9733; new</strong>"
        "<span class=\"change-detail\">not in the month before</span></td>");
    return;
  }
  // Without a change of the total the whole cell is a dash; the smaller changes of transfers and
  // share are not shown alone.
  if (!change.total.known) {
    Put(page, "<td class=\"change\">&#8212;</td>");
    return;
  }
  // The direction is given by a word as well as by colour and arrow, and the arrow is hidden from
  // screen readers. A node that went from 1,000 to 1,500 reads "up +500" with "was 1,000" beneath
  // it.
  if (change.total.value > 0) {
    Put(page,
        "<td class=\"change up\"><span aria-hidden=\"true\">&#9650;</span> "
        "up ");
  } else if (change.total.value < 0) {
    Put(page,
        "<td class=\"change down\"><span aria-hidden=\"true\">&#9660;</span> "
        "down ");
  } else {
    Put(page, "<td class=\"change same\">= same ");
  }
  PutText(page, SignedText(change.total));
  Put(page, "<span class=\"change-detail\">was ");
  PutText(page, change.previousTotal.text);
  Put(page, "; completed ");
  PutText(page, SignedText(change.completed));
  Put(page, ", failed ");
  PutText(page, SignedText(change.failed));
  Put(page, ", share ");
  PutText(page, SignedText(change.share));
  Put(page, " pp</span></td>");
}

// A small line of the node's total over the months drawn, from its lowest
// to its highest: a gap where it was not reported, a dot on this month.
void PutSparkCell(std::string& page, const NodeView& node,
                  const std::vector<MonthView>& months) {
  Put(page,
      "<td class=\"spark-cell\"><svg class=\"spark\" viewBox=\"0 0 100 "
      "20\" role=\"img\"><title>");
  PutText(page, node.id);
  Put(page, ": total per month, oldest first:");
  // Starting from the infinities lets the first known month set both limits. If no month is known
  // they stay crossed, and the loop below finds nothing to draw.
  double highest = -std::numeric_limits<double>::infinity();
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < node.months.size(); ++i) {
    const Figure& figure = node.months[i];
    Put(page, i == 0 ? Markup(" ") : Markup("; "));
    // The node's list may be longer than the run's list of months; figures beyond its end are
    // written without a name.
    if (i < months.size() && !months[i].month.empty()) {
      PutText(page, months[i].month);
      Put(page, " ");
    }
    PutText(page, figure.known ? std::string_view(figure.text)
                               : std::string_view("not reported"));
    // An unknown month appears in the title as "not reported" but must not pull the lowest value
    // down to 0.
    if (!figure.known) continue;
    highest = std::max(highest, figure.value);
    lowest = std::min(lowest, figure.value);
  }
  Put(page, "</title>");
  const std::size_t count = node.months.size();
  // Spreads the months from 2 to 98 so that dots at the ends are not cut off: three months stand
  // at 2, 50 and 98. A single month goes in the middle, which also avoids dividing by zero.
  auto x = [&](std::size_t i) {
    return count < 2 ? 50.0
                     : 2 + 96.0 * static_cast<double>(i) /
                               static_cast<double>(count - 1);
  };
  // From the lowest month (at the foot) to the highest (at the top); a
  // line of equal months runs through the middle.
  auto y = [&](const Figure& figure) {
    // SVG counts downwards, so the highest month gets 2 and the lowest 18. With limits of 100 and
    // 300, a month of 200 lies at 18 - 16 * 100 / 200 = 10.
    if (!(highest > lowest)) return 10.0;
    return 18 - 16 * (figure.value - lowest) / (highest - lowest);
  };
  std::size_t i = 0;
  // Each pass handles one unbroken run of known months, from `i` up to but not including `end`.
  // Months known, known, unknown, known give a line through the first two and a dot for the last.
  while (i < count) {
    if (!node.months[i].known) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < count && node.months[end].known) ++end;
    // A polyline of one point draws nothing, so a month standing alone gets a dot instead.
    if (end - i == 1) {
      Put(page, "<circle class=\"spark-point\" r=\"1.5\" cx=\"");
      PutText(page, Coordinate(x(i)));
      Put(page, "\" cy=\"");
      PutText(page, Coordinate(y(node.months[i])));
      Put(page, "\"/>");
    } else {
      Put(page, "<polyline class=\"spark-line\" points=\"");
      for (std::size_t j = i; j < end; ++j) {
        if (j > i) Put(page, " ");
        PutText(page, Coordinate(x(j)));
        Put(page, ",");
        PutText(page, Coordinate(y(node.months[j])));
      }
      Put(page, "\"/>");
    }
    i = end;
  }
  // The last month is taken as the current one. Its dot is drawn after the lines so that it lies
  // on top of them, and is left out when the node has no figure for that month.
  if (count > 0 && node.months.back().known) {
    Put(page, "<circle class=\"spark-now\" r=\"2\" cx=\"");
    PutText(page, Coordinate(x(count - 1)));
    Put(page, "\" cy=\"");
    PutText(page, Coordinate(y(node.months.back())));
    Put(page, "\"/>");
  }
  Put(page, "</svg></td>");
}

// Sorts by this month alone, so a node that shrank moves down however large it was before.
double CurrentTotal(const NodeView& node) { return Positive(node.total); }

// Each node's total this month against the month before, this month's
// largest first.
void PutAgainstChart(std::string& page, const std::vector<NodeView>& nodes) {
  Put(page,
      "<figure id=\"against\">\n<figcaption>Total per node, this month "
      "against the month before<span class=\"legend\"><span><span "
      "class=\"key now\"></span>This month</span><span><span class=\"key "
      "then\"></span>Month before</span></span></figcaption>\n"
      "<div class=\"bars\" role=\"img\" aria-label=\"Bar chart of each "
      "node's total this month and in the month before; the change column "
      "of the table of nodes gives every change\" "
      "aria-describedby=\"nodes\">\n");
  if (nodes.empty()) PutNoNodes(page);
  double scale = 0;
  for (const NodeView& node : nodes) {
    // Both months share one scale, so the two bars of a node can be compared with each other and
    // with those of other nodes. An unknown earlier total counts as 0.
    scale = std::max(
        {scale, Positive(node.total), Positive(node.change.previousTotal)});
  }
  for (std::size_t i : LongestFirst(nodes, CurrentTotal)) {
    const NodeView& node = nodes[i];
    Put(page, "<div class=\"bar-row\">");
    PutChartLabel(page, node);
    // Two bars of height 9 at 0 and 11 in a box of 20 leave a gap of 2 between them.
    Put(page,
        "<svg class=\"pair\" viewBox=\"0 0 1000 20\" "
        "preserveAspectRatio=\"none\" aria-hidden=\"true\"><title>");
    PutText(page, node.id);
    Put(page, ": this month ");
    PutText(page, node.total.text);
    Put(page, ", the month before ");
    PutText(page, node.change.isNew
                      ? std::string_view("none (new)")
                      : std::string_view(node.change.previousTotal.text));
    Put(page,
        "</title><rect class=\"now\" x=\"0\" y=\"0\" height=\"9\" "
        "width=\"");
    PutText(page, BarLength(node.total.value, scale, 1000));
    Put(page,
        "\"/><rect class=\"then\" x=\"0\" y=\"11\" height=\"9\" "
        "width=\"");
    // For a new node this value is 0, so the rectangle has no width while the title and the value
    // beside it say that the node is new.
    PutText(page, BarLength(node.change.previousTotal.value, scale, 1000));
    Put(page, "\"/></svg><span class=\"bar-value\">");
    if (node.change.isNew) {
      Put(page, "new");
    } else {
      PutText(page, SignedText(node.change.total));
    }
    Put(page, "</span></div>\n");
  }
  Put(page, "</div>\n</figure>\n");
}

// The hub's total of each month drawn, as columns, with the same figures
// as a table beside it.
void PutMonths(std::string& page, const std::vector<MonthView>& months) {
  Put(page,
      "<section aria-labelledby=\"months-title\">\n<h2 id=\"months-title\">"
      "Months</h2>\n<figure id=\"months\">\n<figcaption>The hub's total per "
      "month, oldest first, this month last</figcaption>\n");
  // Columns start from zero, unlike the small lines in the node table, which start from the node's
  // lowest month.
  double highest = 0;
  for (const MonthView& month : months) {
    highest = std::max(highest, Positive(month.total));
  }
  // A year fills the width; fewer months keep their columns' width.
  const std::size_t width = std::max<std::size_t>(months.size(), 12) * 40;
  Put(page, "<svg class=\"months-chart\" viewBox=\"0 0 ");
  PutText(page, ShortestText(width));
  Put(page,
      " 130\" role=\"img\" aria-labelledby=\"months-alt\"><title "
      "id=\"months-alt\">The hub's total per month:");
  for (std::size_t i = 0; i < months.size(); ++i) {
    Put(page, i == 0 ? Markup(" ") : Markup("; "));
    PutText(page, months[i].month.empty() ? std::string_view("undated")
                                          : months[i].month);
    Put(page, " ");
    PutText(page, months[i].total.text);
  }
  Put(page, "</title>");
  for (std::size_t i = 0; i < months.size(); ++i) {
    const MonthView& month = months[i];
    // The largest month gets 100 units and the others their proportion of that: 50 against a
    // highest of 200 gives 25. With no positive total all columns are flat.
    const double height =
        highest > 0 ? 100 * Positive(month.total) / highest : 0;
    // Marks the last month as the current one, which relies on the document listing the oldest
    // first; nothing here sorts the months.
    Put(page, i + 1 == months.size() ? Markup("<rect class=\"month now\"")
                                     : Markup("<rect class=\"month\""));
    Put(page, " x=\"");
    PutText(page, ShortestText(i * 40 + 6));
    Put(page, "\" width=\"28\" y=\"");
    // The foot of the columns is at 108, so the top is 108 less the height: 83.0 for a column of
    // 25.0, and 8.0 for the highest.
    PutText(page, Coordinate(108 - height));
    Put(page, "\" height=\"");
    PutText(page, Coordinate(height));
    Put(page, "\"><title>");
    PutText(page,
            month.month.empty() ? std::string_view("undated") : month.month);
    Put(page, ": total ");
    PutText(page, month.total.text);
    Put(page, ", ");
    PutText(page, month.nodes.text);
    Put(page, " nodes</title></rect><text class=\"month-label\" x=\"");
    // The middle of the column, which starts at 6 in its slot and is 28 wide: 6 + 14 = 20.
    PutText(page, ShortestText(i * 40 + 20));
    Put(page, "\" y=\"124\" text-anchor=\"middle\">");
    // "2026-12" -> "26-12"
    PutText(page, month.month.size() == 7 ? month.month.substr(2)
                                          : std::string_view("\xE2\x80\x94"));
    Put(page, "</text>");
  }
  Put(page,
      "</svg>\n</figure>\n<details>\n<summary>The months as a table</summary>"
      "\n<div class=\"scroll\">\n<table id=\"months-table\">\n<thead><tr>"
      "<th scope=\"col\">Month</th><th scope=\"col\" class=\"num\">Nodes</th>"
      "<th scope=\"col\" class=\"num\">Completed</th>"
      "<th scope=\"col\" class=\"num\">Failed</th>"
      "<th scope=\"col\" class=\"num\">Total</th></tr></thead>\n<tbody>\n");
  for (const MonthView& month : months) {
    Put(page, "<tr class=\"month\"><th scope=\"row\">");
    PutText(page,
            month.month.empty() ? std::string_view("undated") : month.month);
    Put(page, "</th>");
    PutCell(page, month.nodes.text);
    PutCell(page, month.completed.text);
    PutCell(page, month.failed.text);
    PutCell(page, month.total.text);
    Put(page, "</tr>\n");
  }
  Put(page, "</tbody>\n</table>\n</div>\n</details>\n</section>\n");
}

// The nodes of the month before that this run did not report, with their
// figures then.
void PutGone(std::string& page, const Json& run) {
  const Json& previous = ObjectField(run, "previous");
  const Json& gone = ListField(run, "gone");
  Put(page,
      "<section aria-labelledby=\"gone-title\">\n<h2 id=\"gone-title\">"
      "Gone since the month before</h2>\n<div class=\"scroll\">\n"
      "<table id=\"gone\">\n<caption>The nodes of ");
  PutText(page, StringField(previous, "file"));
  Put(page,
      " that this run did not report, with their figures then</caption>\n"
      "<thead><tr><th scope=\"col\">Node</th><th scope=\"col\">Label</th>"
      "<th scope=\"col\">Last transfer</th>"
      "<th scope=\"col\" class=\"num\">Completed</th>"
      "<th scope=\"col\" class=\"num\">Failed</th>"
      "<th scope=\"col\" class=\"num\">Out</th>"
      "<th scope=\"col\" class=\"num\">In</th>"
      "<th scope=\"col\" class=\"num\">Total</th>"
      "<th scope=\"col\" class=\"num\">Share %</th></tr></thead>\n<tbody>\n");
  for (const Json& item : gone) {
    // Entries of "gone" are read with the same field names as current nodes. The view is used up
    // within this pass and borrows from the document, not from the loop.
    const NodeView node = ReadNode(item);
    Put(page, "<tr class=\"gone\">");
    PutNodeFigures(page, node);
    // A plain cell without a bar, since these shares belong to another month and have no common
    // scale with the node table.
    PutCell(page, node.share.text);
    Put(page, "</tr>\n");
  }
  if (gone.empty()) {
    Put(page,
        "<tr><td colspan=\"9\" class=\"note\">Every node of the month "
        "before was reported again.</td></tr>\n");
  }
  Put(page, "</tbody>\n</table>\n</div>\n</section>\n");
}

// Called only when "previous" is an object; a missing file name or date inside it still leaves a
// readable line.
void PutComparedWith(std::string& page, const Json& run) {
  const Json& previous = ObjectField(run, "previous");
  const Json& dates = ObjectField(previous, "period");
  Put(page, "<p class=\"compared\">Compared with <strong class=\"id\">");
  PutText(page, StringField(previous, "file"));
  Put(page, "</strong>: ");
  PutDate(page, StringField(dates, "start"));
  Put(page, " to ");
  PutDate(page, StringField(dates, "final"));
  Put(page, "</p>\n");
}

}  // namespace

// Both kinds of quote are replaced along with '&', '<' and '>', so the result fits element text as
// well as quoted attribute values. Each branch moves `pos` forward by at least one byte, which is
// what ends the loop.
void AppendHtmlText(std::string& page, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t plain = pos;
    while (plain < text.size() &&
           kByteClasses[static_cast<unsigned char>(text[plain])] ==
               ByteClass::kPlain) {
      ++plain;
    }
    // Plain bytes are copied as one run: "a<b" becomes "a", then "&lt;", then "b". The run may be
    // empty when two special bytes follow each other.
    page.append(text.data() + pos, plain - pos);
    pos = plain;
    if (pos == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[pos]);
    switch (kByteClasses[byte]) {
      case ByteClass::kMarkup:
        // '<' -> "&lt;", '\'' -> "&#39;"
        page.append(byte == '&'   ? "&amp;"
                    : byte == '<' ? "&lt;"
                    : byte == '>' ? "&gt;"
                    : byte == '"' ? "&quot;"
                                  : "&#39;");
        ++pos;
        break;
      case ByteClass::kControl: {
        // ESC (1Bh) -> U+241B, DEL -> U+2421: shown, never obeyed.
        const unsigned picture = byte == 0x7F ? 0x21 : byte;
        page.append("\xE2\x90");
        page.push_back(static_cast<char>(0x80 + picture));
        ++pos;
        break;
      }
      default: {
        const std::size_t length = Utf8SequenceLength(text, pos);
        // U+0080 to U+009F are the C1 controls ("\xC2\x9B" is CSI).
        const bool c1Control = length == 2 && byte == 0xC2 &&
                               static_cast<unsigned char>(text[pos + 1]) < 0xA0;
        // A malformed byte is replaced on its own and reading resumes at the next one, so
        // "\xC0\xAF" gives two replacement characters and a valid character after a bad byte is
        // kept. A C1 control is well formed and is replaced once, as a whole.
        if (length == 0 || c1Control) {
          page.append(kReplacement);
          pos += length == 0 ? 1 : length;
          break;
        }
        page.append(text.data() + pos, length);
        pos += length;
        break;
      }
    }
  }
}

// Borrows from `run` while it works and returns a string that owns all its text, so the document
// may go once the call is over.
std::string HtmlPage(const nlohmann::json& run) {
  std::vector<NodeView> nodes;
  // Read once up front, because the charts, the table and the report rows all go through the same
  // nodes.
  for (const Json& node : ListField(run, "nodes")) {
    nodes.push_back(ReadNode(node));
  }
  const Json& dates = ObjectField(run, "period");
  const PageExtras extras = ReadExtras(run);
  const std::vector<MonthView> months = ReadMonths(run);
  std::string page;
  // Only an estimate to save repeated growth of the string. A page that needs more still grows as
  // usual.
  page.reserve(16384 + nodes.size() * (2048 + 64 * months.size()));
  PutHead(page, StringField(dates, "start"), StringField(dates, "final"));
  PutBanner(page, run, nodes.size());
  Put(page, "<main>\n");
  // Comparison and months are left out entirely when the document does not hold them, rather than
  // shown empty.
  if (extras.compared) PutComparedWith(page, run);
  PutGlance(page, run);
  if (extras.months) PutMonths(page, months);
  Put(page,
      "<section aria-labelledby=\"charts-title\">\n<h2 id=\"charts-title\">"
      "Charts</h2>\n<div class=\"charts\">\n");
  PutAmountChart(page, nodes);
  PutTransferChart(page, nodes);
  if (extras.compared) PutAgainstChart(page, nodes);
  Put(page, "</div>\n</section>\n");
  // This call and the next belong together: the first opens a section that the second closes, so
  // no part may be put between them.
  PutNodeTable(page, run, nodes, extras, months);
  PutReportRows(page, run, nodes);
  if (extras.compared) PutGone(page, run);
  PutLogs(page, run);
  Put(page, "</main>\n</body>\n</html>\n");
  return page;
}

}  // namespace talmero
