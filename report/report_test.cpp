#include "report/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/nodes.h"
#include "run/output.h"
#include "run/run_state.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "services/host/host_seam.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeaderAndRule =
    " Node  LstTr    X    F           Out         In         Total        %\r\n"
    " ---------------------------------------------------------------------"
    "\r\n";
constexpr std::string_view kRule =
    " ---------------------------------------------------------------------"
    "\r\n";

// Prints the report of a node table set up by hand, with the console
// redirected into memory and the report file open in a directory of its own.
class PrintReportTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("talmero-report");
    ASSERT_TRUE(temp_->made());
    hub_ = temp_->path();
    ResetFiles();
    ResetHostCalls();
    ResetRunState();
    ResetNodeTable();
    ResetOutputItem();
    ResetConsoleForTest(/*redirected=*/true, 80, 25, &console_);
  }
  void TearDown() override {
    ResetFiles();
    ResetNodeTable();
    ResetRunState();
    temp_.reset();
  }

  void AddNode(const NodeRecord& node) {
    GetNodeTable().slots[FindOrAddNode(node.nodeId)] = node;
  }

  // The report's text in the report file; the console must hold the same
  // text after its two line ends of its own.
  std::string Report() {
    EXPECT_EQ(ErrorCode::kNone, OpenFile(2, "TALMERO.txt", FileMode::kWriting));
    EXPECT_EQ(ErrorCode::kNone, PrintReport());
    EXPECT_EQ(ErrorCode::kNone, CloseAllFiles());
    FlushConsole();
    std::ifstream in(hub_ / "TALMERO.txt", std::ios::binary);
    std::string file(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ("\r\n\r\n" + file, console_);
    return file;
  }

  fs::path hub_;
  std::optional<TempWorkingDirectory> temp_;
  std::string console_;
};

struct RowCase {
  const char* name;
  NodeRecord node;
  float grandTotal;
  std::string_view row;  // without its line end
};

// Each row is the only node of its report.
const RowCase kRowCases[] = {
    {"an ordinary row",
     {"TANGO", 8, 3, 301710, 510537, 930829},
     16084069,
     "TANGO  08/29    8    3       301,710    510,537       812,247     5.05"},
    {"a short identifier stands right-aligned",
     {"HUB9", 1, 0, 5, 7, 930801},
     12,
     " HUB9  08/01    1    0             5          7            12   100.00"},
    {"a long identifier shows its last five characters",
     {"NORTHPOLE", 1, 0, 1, 1, 930801},
     4,
     "HPOLE  08/01    1    0             1          1             2    50.00"},
    {"an empty identifier leaves five blanks",
     {"", 1, 0, 1, 0, 930801},
     1,
     "       08/01    1    0             1          0             1   100.00"},
    // A node whose transfers all failed has no last transfer: "/ 0" is
    // three characters, so every later field stands two columns further left.
    {"an all-failed node",
     {"GHOST", 0, 4, 0, 0, 0},
     10,
     "GHOST  / 0    0    4             0          0             0     0.00"},
    // Years 01-09 give a five-digit key, taken from shifted places.
    {"a five-digit date key",
     {"OLD", 1, 0, 2, 2, 50815},
     4,
     "  OLD  81/15    1    0             2          2             4   100.00"},
    {"a three-digit date key",
     {"OLD", 1, 0, 2, 2, 815},
     4,
     "  OLD  5/15    1    0             2          2             4   100.00"},
    {"amounts past a million get two separators",
     {"BIG", 2, 0, 1234567, 7654321, 931231},
     8888888,
     "  BIG  12/31    2    0     1,234,567  7,654,321     8,888,888   100.00"},
    // The share is rounded to two decimals: 1/3 -> 33.33, 2/3 -> 66.67.
    {"a share that rounds",
     {"THIRD", 1, 0, 1, 0, 930801},
     3,
     "THIRD  08/01    1    0             1          0             1    33.33"},
    // The grand total is summed record by record and can be 0 while rows
    // are printed; the share is then 0.
    {"a grand total of zero",
     {"P", 1, 0, 100, -100, 930801},
     0,
     "    P  08/01    1    0           100       -100             0     0.00"},
};

TEST_F(PrintReportTest, NodeRow) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    ResetNodeTable();
    ResetFiles();
    console_.clear();
    AddNode(c.node);
    GetRunState().grandTotal = c.grandTotal;
    const std::string report = Report();
    const std::size_t rowAt = report.find(kHeaderAndRule);
    ASSERT_NE(std::string::npos, rowAt);
    const std::size_t from = rowAt + kHeaderAndRule.size();
    EXPECT_EQ(std::string(c.row) + "\r\n",
              report.substr(from, report.find(kRule, from) - from));
  }
}

TEST_F(PrintReportTest, WithoutNodes) {
  // No row, no percentage divided, a totals row of zeros.
  EXPECT_EQ(
      " Start: -0-0    Final: -0-0    Nodes Reported: 0\r\n"
      "\r\n" +
          std::string(kHeaderAndRule) + std::string(kRule) +
          " Total          0    0             0          0             0     "
          "0.00\r\n"
          "\r\n",
      Report());
}

TEST_F(PrintReportTest, TotalsSumTheRowsAsPrinted) {
  GetRunState().firstDate = 930801;
  GetRunState().lastDate = 930831;
  AddNode({"A", 600, 1, 10, 20, 930802});
  AddNode({"B", 400, 2, 30, 40, 930830});
  // Summed record by record, the grand total may differ from the columns'.
  GetRunState().grandTotal = 99;
  EXPECT_EQ(
      " Start: 08-01-93    Final: 08-31-93    Nodes Reported: 2\r\n"
      "\r\n" +
          std::string(kHeaderAndRule) +
          "    A  08/02  600    1            10         20            30    "
          "30.30\r\n"
          "    B  08/30  400    2            30         40            70    "
          "70.71\r\n" +
          std::string(kRule) +
          // The X total has three places: 1000 takes the overflow form and
          // shifts the rest of the row; % adds the rows' rounded shares.
          " Total        %1000    3            40         60           100   "
          "101.01\r\n"
          "\r\n",
      Report());
}

}  // namespace
}  // namespace talmero
