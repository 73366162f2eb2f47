#include "nodes/nodes.h"

namespace talmero {
namespace {

NodeTable nodeTable;

// One statement `sum + addend`, stored back; an overflowing result leaves the
// sum as it was, so one huge amount cannot wipe out what was gathered.
void AddTo(Single& sum, Single addend) {
  (void)Store(Extended(sum) + addend, sum);
}

}  // namespace

NodeTable& GetNodeTable() { return nodeTable; }

void ResetNodeTable() { nodeTable = NodeTable{}; }

int FindOrAddNode(std::string_view nodeId) {
  if (auto found = nodeTable.index.find(nodeId);
      found != nodeTable.index.end()) {
    return found->second;
  }
  const int slot = static_cast<int>(nodeTable.slots.size());
  nodeTable.slots.push_back(NodeRecord{std::string(nodeId)});
  nodeTable.index.emplace(std::string(nodeId), slot);
  return slot;
}

void RecordTransfer(std::string_view nodeId, Single firstValue, Single inValue,
                    Single& grandTotal) {
  RecordTransferAt(FindOrAddNode(nodeId), firstValue, inValue, grandTotal);
}

void RecordTransferAt(int slot, Single firstValue, Single inValue,
                      Single& grandTotal) {
  NodeRecord& node = nodeTable.slots[slot];
  AddTo(node.transfers, 1);
  AddTo(node.outSum, firstValue);
  AddTo(node.inSum, inValue);
  (void)Store(Extended(grandTotal) + inValue + firstValue, grandTotal);
}

void UpdateLastTransfer(std::string_view nodeId, Single currentDate) {
  UpdateLastTransferAt(FindOrAddNode(nodeId), currentDate);
}

void UpdateLastTransferAt(int slot, Single currentDate) {
  NodeRecord& node = nodeTable.slots[slot];
  if (node.lastTransfer < currentDate) node.lastTransfer = currentDate;
}

void RecordFailure(std::string_view nodeId) {
  AddTo(nodeTable.slots[FindOrAddNode(nodeId)].failures, 1);
}

}  // namespace talmero
