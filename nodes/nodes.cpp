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

std::uint64_t Load8Bytes(const char* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// The `size` bytes (fewer than 8) at `p` as one word, without a loop or a
// call: from four bytes on two words of four that may overlap, below that
// the first, the middle and the last byte. For one size the word holds every
// byte, so two runs of bytes are equal exactly when their words are.
std::uint64_t TailWord(const char* p, std::size_t size) {
  if (size >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, p + size - 4, sizeof high);
    return low | std::uint64_t{high} << 32;
  }
  if (size == 0) return 0;
  auto byte = [p](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(p[i])};
  };
  return byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
}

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
    h = mix(h, Load8Bytes(nodeId.data() + at));
  }
  h = mix(mix(h, TailWord(nodeId.data() + at, nodeId.size() - at)), 0);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Whether `a` and `b`, of the same size, hold the same bytes: up to eight
// bytes are compared in the words the hash reads, which hold all of them,
// in place of a call.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() > 8) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  if (a.size() == 8) return Load8Bytes(a.data()) == Load8Bytes(b.data());
  return TailWord(a.data(), a.size()) == TailWord(b.data(), b.size());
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
      const std::string& slotId = nodeTable.slots[slot].nodeId;
      if ((entry >> 32) == hash && slotId.size() == nodeId.size() &&
          SameBytes(slotId, nodeId)) {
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
