// PrintReport of a node table of 40 and of 100,000 nodes, with the console
// redirected into memory and the report file written in a directory of its
// own: the cost of a report row, from the number model through the digit
// pictures to the console and the report file's block.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>

#include "nodes/nodes.h"
#include "report/report.h"
#include "run/output.h"
#include "run/run_state.h"
#include "services/console/console.h"
#include "services/console/console_testing.h"
#include "services/files/files.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

// Nodes as a month of logs gives them: a few transfers and failures, whole
// amounts of up to seven digits, dates of the last transfer.
void FillNodeTable(int nodes) {
  ResetNodeTable();
  ResetRunState();
  std::mt19937 random(1);
  Single grandTotal = 0;
  for (int i = 1; i <= nodes; ++i) {
    NodeRecord node;
    node.nodeId = "N" + std::to_string(i);
    node.transfers = static_cast<Single>(random() % 20);
    node.failures = static_cast<Single>(random() % 4);
    node.outSum = static_cast<Single>(random() % 2000000);
    node.inSum = static_cast<Single>(random() % 2000000);
    node.lastTransfer = static_cast<Single>(950101 + random() % 28);
    grandTotal += node.outSum + node.inSum;
    GetNodeTable().slots[FindOrAddNode(node.nodeId)] = node;
  }
  GetRunState().grandTotal = grandTotal;
  GetRunState().firstDate = 950101;
  GetRunState().lastDate = 950128;
}

void BM_PrintReport(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  TempWorkingDirectory hub("talmero-report-bench");
  if (!hub.made()) {
    state.SkipWithError("no hub directory");
    return;
  }
  FillNodeTable(nodes);
  // Room for the whole console output, so that the sink's growth is not
  // measured with the report.
  std::string console;
  console.reserve(std::size_t{80} * static_cast<std::size_t>(nodes) + 4096);
  ResetFiles();
  ResetOutputItem();
  ResetConsoleForTest(/*redirected=*/true, 80, 25, &console);
  for (auto _ : state) {
    if (OpenFile(kReportFileNumber, "TALMERO.txt", FileMode::kWriting) !=
            ErrorCode::kNone ||
        PrintReport() != ErrorCode::kNone ||
        CloseAllFiles() != ErrorCode::kNone) {
      state.SkipWithError("the report failed");
      break;
    }
    FlushConsole();
    state.PauseTiming();
    console.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * nodes);
  (void)EndRun();
  ResetFiles();
  ResetNodeTable();
  ResetRunState();
}
BENCHMARK(BM_PrintReport)->Arg(40)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talmero
