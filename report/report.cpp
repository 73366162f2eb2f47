#include "report/report.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "nodes/nodes.h"
#include "run/output.h"
#include "run/run_state.h"
#include "services/console/console.h"
#include "services/numbers/numbers.h"

namespace talmero {
namespace {

constexpr std::string_view kHeader =
    " Node  LstTr    X    F           Out         In         Total        %";
constexpr std::string_view kRule =
    " ---------------------------------------------------------------------";
constexpr std::string_view kCountPicture = "#####";
constexpr std::string_view kTotalCountPicture = "###";
constexpr std::string_view kWidePicture = "#############,";
constexpr std::string_view kInPicture = "##########,";
constexpr std::string_view kPercentPicture = "######.##";

// Column totals of the report.
struct ColumnTotals {
  Single x = 0, f = 0, out = 0, in = 0, all = 0, pct = 0;
};

// The pieces of a text as Substring and RightPart give them, as views into
// it: the report's texts are short and always in range, so the pieces need
// no text of their own. "930815" from 3 for 2 -> "08"; "0" from 3 -> "".
std::string_view Piece(std::string_view text, int from, int count) {
  const std::size_t offset = static_cast<std::size_t>(from) - 1;
  if (offset >= text.size()) return {};
  return text.substr(offset, static_cast<std::size_t>(count));
}

// "930815" last 2 -> "15"; " 0" last 5 -> " 0".
std::string_view LastPart(std::string_view text, int count) {
  const std::size_t keep =
      std::min(text.size(), static_cast<std::size_t>(count));
  return text.substr(text.size() - keep);
}

// Prints the pieces, one after the other, as one text item. The pending
// text was emptied by the last print, so its room is used again.
ErrorCode PrintTextItem(std::initializer_list<std::string_view> pieces,
                        bool endLine) {
  std::string& text = GetOutputItem().pendingText;
  text.clear();
  for (std::string_view piece : pieces) text.append(piece);
  return endLine ? PrintLine() : PrintPart();
}

ErrorCode PrintTextPart(std::initializer_list<std::string_view> pieces) {
  return PrintTextItem(pieces, /*endLine=*/false);
}

ErrorCode PrintTextLine(std::initializer_list<std::string_view> pieces) {
  return PrintTextItem(pieces, /*endLine=*/true);
}

ErrorCode PrintValuePart(std::string_view picture, Single value) {
  OutputItem& item = GetOutputItem();
  item.pendingPicture = picture;
  item.pendingValue = value;
  return PrintPart();
}

// A date as three pieces, MM- DD- YY from YYMMDD: 930815 -> "08-15-93".
// A shorter key takes its digits from shifted places: 0 -> "-0-0".
ErrorCode PrintDate(Single key) {
  const NumberBuffer number = NumberText(key);
  std::string_view t = number.View();
  t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
  if (ErrorCode e = PrintTextPart({Piece(t, 3, 2), "-"});
      e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTextPart({LastPart(t, 2), "-"});
      e != ErrorCode::kNone) {
    return e;
  }
  return PrintTextPart({Piece(t, 1, 2)});
}

ErrorCode PrintPeriodLine() {
  const RunState& run = GetRunState();
  Single nodeCount = 0;
  (void)Store(GetNodeTable().nodeCount(), nodeCount);
  if (ErrorCode e = PrintTextPart({" Start: "}); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintDate(run.firstDate); e != ErrorCode::kNone) return e;
  if (ErrorCode e = PrintTextPart({"    Final: "}); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintDate(run.lastDate); e != ErrorCode::kNone) return e;
  return PrintTextLine({"    Nodes Reported:", NumberText(nodeCount).View()});
}

// The pieces joined in `room`, which has room for them: a text item made
// of views. {" ", "HUB9", "  "} -> " HUB9  ".
template <std::size_t N>
std::string_view Joined(std::array<char, N>& room,
                        std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) {
    assert(piece.size() <= N - size && "the room holds the pieces");
    // An empty piece may have no bytes at all, and memcpy takes none.
    if (piece.empty()) continue;
    std::memcpy(room.data() + size, piece.data(), piece.size());
    size += piece.size();
  }
  return {room.data(), size};
}

// Month and day of a DateKey: 930815 -> "08/15"; 0 -> "/ 0".
std::string_view LastTransferText(Single key, std::array<char, 5>& room) {
  const NumberBuffer s = NumberText(key);
  return Joined(room, {Piece(s.View(), 4, 2), "/", LastPart(s.View(), 2)});
}

// The share of `grandTotal` in per cent; 0 when there is no grand total.
Extended Percentage(Extended sum, Single grandTotal) {
  Extended quotient = 0;
  if (Divide(sum * 100, grandTotal, quotient) != ErrorCode::kNone) return 0;
  return quotient;
}

// A node's row, printed as one line of items: the identifier and the date
// are text items, the figures pictures.
ErrorCode PrintNodeRow(const NodeRecord& node, Single grandTotal,
                       ColumnTotals& totals) {
  // "     " + "HUB9" -> " HUB9": right-aligned in five, longer ones cut.
  constexpr std::string_view kFiveBlanks = "     ";
  const std::string_view id = LastPart(node.nodeId, 5);
  std::array<char, 7> idRoom;
  std::array<char, 5> dateRoom;
  // Each column total is the row's value plus the total, rounded once; the
  // grand column adds in, total and out in that order.
  totals.x = ClampToSingle(Extended(node.transfers) + totals.x);
  totals.f = ClampToSingle(Extended(node.failures) + totals.f);
  totals.out = ClampToSingle(Extended(node.outSum) + totals.out);
  totals.in = ClampToSingle(Extended(node.inSum) + totals.in);
  totals.all = ClampToSingle(Extended(node.inSum) + totals.all + node.outSum);
  const Extended share =
      Percentage(Extended(node.inSum) + node.outSum, grandTotal);
  const OutputPiece pieces[] = {
      {.text = Joined(idRoom, {kFiveBlanks.substr(id.size()), id, "  "})},
      {.text = LastTransferText(node.lastTransfer, dateRoom)},
      {.picture = kCountPicture, .value = node.transfers},
      {.picture = kCountPicture, .value = node.failures},
      {.picture = kWidePicture, .value = node.outSum},
      {.picture = kInPicture, .value = node.inSum},
      {.picture = kWidePicture,
       .value = ClampToSingle(Extended(node.inSum) + node.outSum)},
      {.picture = kPercentPicture, .value = ClampToSingle(share)},
  };
  if (ErrorCode e = PrintPieces(pieces, /*endLine=*/true);
      e != ErrorCode::kNone) {
    return e;
  }
  totals.pct = ClampToSingle(share + totals.pct);
  return ErrorCode::kNone;
}

ErrorCode PrintTotalsRow(const ColumnTotals& totals) {
  if (ErrorCode e = PrintTextPart({" Total        "}); e != ErrorCode::kNone) {
    return e;
  }
  const std::pair<std::string_view, Single> fields[] = {
      {kTotalCountPicture, totals.x}, {kCountPicture, totals.f},
      {kWidePicture, totals.out},     {kInPicture, totals.in},
      {kWidePicture, totals.all},     {kPercentPicture, totals.pct},
  };
  for (const auto& [picture, value] : fields) {
    if (ErrorCode e = PrintValuePart(picture, value); e != ErrorCode::kNone) {
      return e;
    }
  }
  return PrintLine();
}

}  // namespace

ErrorCode PrintReport() {
  WriteConsole("", {.endLine = true, .fitCheck = true});
  WriteConsole("", {.endLine = true, .fitCheck = true});
  if (ErrorCode e = PrintPeriodLine(); e != ErrorCode::kNone) return e;
  if (ErrorCode e = PrintLine(); e != ErrorCode::kNone) return e;
  if (ErrorCode e = PrintTextLine({kHeader}); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTextLine({kRule}); e != ErrorCode::kNone) {
    return e;
  }
  const NodeTable& table = GetNodeTable();
  const Single grandTotal = GetRunState().grandTotal;
  ColumnTotals totals;
  for (int slot = 1; slot <= table.nodeCount(); ++slot) {
    if (ErrorCode e = PrintNodeRow(table.slots[slot], grandTotal, totals);
        e != ErrorCode::kNone) {
      return e;
    }
  }
  if (ErrorCode e = PrintTextLine({kRule}); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTotalsRow(totals); e != ErrorCode::kNone) return e;
  return PrintLine();
}

}  // namespace talmero
