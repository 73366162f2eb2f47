#include "report/report.h"

#include <string>
#include <string_view>

#include "nodes/nodes.h"
#include "run/output.h"
#include "run/run_state.h"
#include "services/console/console.h"
#include "services/numbers/numbers.h"
#include "services/text/text.h"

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

// Text piece `from` `count` long of `text`, as Substring gives it; the
// arguments are always in range here.
std::string Piece(std::string_view text, int from, int count) {
  std::string piece;
  (void)Substring(text, from, count, piece);
  return piece;
}

std::string LastPart(std::string_view text, int count) {
  std::string piece;
  (void)RightPart(text, count, piece);
  return piece;
}

ErrorCode PrintTextPart(std::string text) {
  GetOutputItem().pendingText = std::move(text);
  return PrintPart();
}

ErrorCode PrintTextLine(std::string text) {
  GetOutputItem().pendingText = std::move(text);
  return PrintLine();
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
  std::string t;
  (void)TrimLeft(NumberText(key).View(), t);
  if (ErrorCode e = PrintTextPart(Piece(t, 3, 2) + "-");
      e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTextPart(LastPart(t, 2) + "-");
      e != ErrorCode::kNone) {
    return e;
  }
  return PrintTextPart(Piece(t, 1, 2));
}

ErrorCode PrintPeriodLine() {
  const RunState& run = GetRunState();
  Single nodeCount = 0;
  (void)Store(GetNodeTable().nodeCount(), nodeCount);
  if (ErrorCode e = PrintTextPart(" Start: "); e != ErrorCode::kNone) return e;
  if (ErrorCode e = PrintDate(run.firstDate); e != ErrorCode::kNone) return e;
  if (ErrorCode e = PrintTextPart("    Final: "); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintDate(run.lastDate); e != ErrorCode::kNone) return e;
  return PrintTextLine("    Nodes Reported:" +
                       std::string(NumberText(nodeCount).View()));
}

// Month and day of a DateKey: 930815 -> "08/15"; 0 -> "/ 0".
std::string LastTransferText(Single key) {
  const NumberBuffer s = NumberText(key);
  return Piece(s.View(), 4, 2) + "/" + LastPart(s.View(), 2);
}

// The share of `grandTotal` in per cent; 0 when there is no grand total.
Extended Percentage(Extended sum, Single grandTotal) {
  Extended quotient = 0;
  if (Divide(sum * 100, grandTotal, quotient) != ErrorCode::kNone) return 0;
  return quotient;
}

ErrorCode PrintNodeRow(const NodeRecord& node, Single grandTotal,
                       ColumnTotals& totals) {
  // "     " + "HUB9" -> " HUB9": right-aligned in five, longer ones cut.
  if (ErrorCode e = PrintTextPart(LastPart("     " + node.nodeId, 5) + "  ");
      e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTextPart(LastTransferText(node.lastTransfer));
      e != ErrorCode::kNone) {
    return e;
  }
  // Each column total is the row's value plus the total, rounded once; the
  // grand column adds in, total and out in that order.
  totals.x = ClampToSingle(Extended(node.transfers) + totals.x);
  totals.f = ClampToSingle(Extended(node.failures) + totals.f);
  totals.out = ClampToSingle(Extended(node.outSum) + totals.out);
  totals.in = ClampToSingle(Extended(node.inSum) + totals.in);
  totals.all = ClampToSingle(Extended(node.inSum) + totals.all + node.outSum);
  const std::pair<std::string_view, Single> fields[] = {
      {kCountPicture, node.transfers},
      {kCountPicture, node.failures},
      {kWidePicture, node.outSum},
      {kInPicture, node.inSum},
      {kWidePicture, ClampToSingle(Extended(node.inSum) + node.outSum)},
  };
  for (const auto& [picture, value] : fields) {
    if (ErrorCode e = PrintValuePart(picture, value); e != ErrorCode::kNone) {
      return e;
    }
  }
  const Extended share =
      Percentage(Extended(node.inSum) + node.outSum, grandTotal);
  OutputItem& item = GetOutputItem();
  item.pendingPicture = kPercentPicture;
  item.pendingValue = ClampToSingle(share);
  if (ErrorCode e = PrintLine(); e != ErrorCode::kNone) return e;
  totals.pct = ClampToSingle(share + totals.pct);
  return ErrorCode::kNone;
}

ErrorCode PrintTotalsRow(const ColumnTotals& totals) {
  if (ErrorCode e = PrintTextPart(" Total        "); e != ErrorCode::kNone) {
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
  if (ErrorCode e = PrintTextLine(std::string(kHeader));
      e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTextLine(std::string(kRule)); e != ErrorCode::kNone) {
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
  if (ErrorCode e = PrintTextLine(std::string(kRule)); e != ErrorCode::kNone) {
    return e;
  }
  if (ErrorCode e = PrintTotalsRow(totals); e != ErrorCode::kNone) return e;
  return PrintLine();
}

}  // namespace talmero
