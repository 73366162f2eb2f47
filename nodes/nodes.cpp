#include "nodes/nodes.h"

namespace talmero {
namespace {

NodeTable nodeTable;

// One statement `sum + addend`, stored back; an overflowing result leaves the
// sum as it was, so one huge amount cannot wipe out what was gathered.
void AddTo(Single& sum, Single addend) {
  (void)Store(Extended(sum) + addend, sum);
}

// Where `nodeId` is kept in `recent`: from its length and three of its bytes,
// far cheaper than the index's hash of every byte.
std::size_t RecentPlace(std::string_view nodeId) {
  std::size_t hash = nodeId.size();
  if (!nodeId.empty()) {
    const auto byte = [nodeId](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(nodeId[at]));
    };
    hash ^=
        byte(0) * 3 ^ byte(nodeId.size() / 2) * 5 ^ byte(nodeId.size() - 1) * 7;
  }
  return hash % std::tuple_size_v<decltype(NodeTable::recent)>;
}

}  // namespace

NodeTable& GetNodeTable() { return nodeTable; }

void ResetNodeTable() { nodeTable = NodeTable{}; }

int FindOrAddNode(std::string_view nodeId) {
  int& recent = nodeTable.recent[RecentPlace(nodeId)];
  if (recent != 0 && nodeTable.slots[recent].nodeId == nodeId) return recent;
  if (auto found = nodeTable.index.find(nodeId);
      found != nodeTable.index.end()) {
    recent = found->second;
    return recent;
  }
  const int slot = static_cast<int>(nodeTable.slots.size());
  nodeTable.slots.push_back(NodeRecord{std::string(nodeId)});
  nodeTable.index.emplace(std::string(nodeId), slot);
  recent = slot;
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
