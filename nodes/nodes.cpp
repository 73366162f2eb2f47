#include "nodes/nodes.h"

#include <algorithm>
#include <cstring>

namespace talmero {
namespace {

NodeTable nodeTable;

// Whether the double sum `s` of `a` and `b` is their exact sum: its error,
// found without rounding, is zero. A NaN or an infinity among them fails.
bool ExactSum(double a, double b, double s) {
  const double bPart = s - a;
  return (a - (s - bPart)) + (b - bPart) == 0;
}

// One statement `sum + addend`, stored back; an overflowing result leaves the
// sum as it was, so one huge amount cannot wipe out what was gathered. Where
// the double sum of the two is exact it is what the statement computes (the
// exact sum, rounded once when stored), and it is taken without the general
// arithmetic: the sums of whole amounts.
void AddTo(Single& sum, Single addend) {
  const double a = sum;
  const double b = addend;
  const double s = a + b;
  if (ExactSum(a, b, s)) {
    (void)Store(s, sum);
    return;
  }
  (void)Store(Extended(sum) + addend, sum);
}

// The statement `grandTotal + inValue + firstValue`, stored back, taken the
// same way when both of its double sums are exact.
void AddToGrandTotal(Single& grandTotal, Single inValue, Single firstValue) {
  const double a = grandTotal;
  const double b = inValue;
  const double c = firstValue;
  const double s = a + b;
  const double t = s + c;
  if (ExactSum(a, b, s) && ExactSum(s, c, t)) {
    (void)Store(t, grandTotal);
    return;
  }
  (void)Store(Extended(grandTotal) + inValue + firstValue, grandTotal);
}

constexpr std::size_t kFirstIndexSize = 64;

// A 32-bit hash of an identifier, eight bytes at a time: identifiers are
// short, and a general-purpose string hash cost more than the lookup.
std::uint32_t HashOf(std::string_view nodeId) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  auto mix = [](std::uint64_t h, std::uint64_t bytes) {
    h = (h ^ bytes) * kMultiplier;
    return h ^ (h >> 29);
  };
  std::uint64_t h = nodeId.size();
  std::size_t at = 0;
  for (; nodeId.size() - at >= 8; at += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, nodeId.data() + at, sizeof bytes);
    h = mix(h, bytes);
  }
  std::uint64_t tail = 0;
  for (std::size_t i = at; i < nodeId.size(); ++i) {
    tail |= std::uint64_t{static_cast<unsigned char>(nodeId[i])}
            << (8 * (i - at));
  }
  h = mix(mix(h, tail), 0);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint64_t PlaceOf(std::uint32_t hash, int slot) {
  return (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(slot);
}

// Puts an entry at the first free place of its probe sequence.
void Insert(std::vector<std::uint64_t>& places, std::uint64_t entry) {
  const std::size_t mask = places.size() - 1;
  std::size_t at = (entry >> 32) & mask;
  while (places[at] != 0) at = (at + 1) & mask;
  places[at] = entry;
}

// Doubles the places when the next entry would fill more than half of them.
void GrowIfNeeded(NodeIndex& index) {
  if (2 * (static_cast<std::size_t>(index.used) + 1) <= index.places.size()) {
    return;
  }
  std::vector<std::uint64_t> grown(
      std::max(kFirstIndexSize, 2 * index.places.size()), 0);
  for (std::uint64_t entry : index.places) {
    if (entry != 0) Insert(grown, entry);
  }
  index.places.swap(grown);
}

}  // namespace

NodeTable& GetNodeTable() { return nodeTable; }

void ResetNodeTable() { nodeTable = NodeTable{}; }

int FindOrAddNode(std::string_view nodeId) {
  NodeIndex& index = nodeTable.index;
  const std::uint32_t hash = HashOf(nodeId);
  if (!index.places.empty()) {
    const std::size_t mask = index.places.size() - 1;
    for (std::size_t at = hash & mask; index.places[at] != 0;
         at = (at + 1) & mask) {
      const std::uint64_t entry = index.places[at];
      const int slot = static_cast<int>(entry & 0xFFFFFFFFu);
      if ((entry >> 32) == hash && nodeTable.slots[slot].nodeId == nodeId) {
        return slot;
      }
    }
  }
  const int slot = static_cast<int>(nodeTable.slots.size());
  nodeTable.slots.push_back(NodeRecord{std::string(nodeId)});
  GrowIfNeeded(index);
  Insert(index.places, PlaceOf(hash, slot));
  ++index.used;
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
  AddToGrandTotal(grandTotal, inValue, firstValue);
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
