#ifndef TALMERO_NODES_NODES_H_
#define TALMERO_NODES_NODES_H_

// The statistics of the run per remote node, in order of first appearance.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/numbers/exact_sum.h"
#include "services/numbers/number_model.h"

namespace talmero {

/// A node identifier in 16 bytes: up to kInPlace bytes in place, a longer
/// one in a block of its own. It reads as a std::string_view.
class NodeId {
 public:
  static constexpr std::size_t kInPlace = 12;

  NodeId() = default;
  /// A copy of any text, as a string is made of it.
  template <typename Text>
  requires(std::is_convertible_v<const Text&, std::string_view> &&
           !std::is_same_v<Text, NodeId>)
      NodeId(const Text& id) {  // NOLINT: implicit, as a string's is
    *this = std::string_view(id);
  }
  NodeId(const NodeId& other) { *this = std::string_view(other); }
  NodeId& operator=(const NodeId& other) {
    if (this != &other) *this = std::string_view(other);
    return *this;
  }
  NodeId(NodeId&& other) noexcept { Take(other); }
  NodeId& operator=(NodeId&& other) noexcept;
  ~NodeId() { Free(); }

  /// Holds a copy of `id`. Throws std::bad_alloc, as a string does, with
  /// the identifier unchanged.
  NodeId& operator=(std::string_view id);
  template <typename Text>
  requires(std::is_convertible_v<const Text&, std::string_view> &&
           !std::is_same_v<Text, NodeId>) NodeId&
  operator=(const Text& id) {
    return *this = std::string_view(id);
  }

  std::size_t size() const { return size_; }
  const char* data() const { return size_ > kInPlace ? OnHeap() : bytes_; }
  operator std::string_view() const { return {data(), size_}; }
  friend bool operator==(const NodeId& a, std::string_view b) {
    return std::string_view(a) == b;
  }
  friend bool operator==(const NodeId& a, const NodeId& b) {
    return std::string_view(a) == std::string_view(b);
  }

 private:
  char* OnHeap() const {
    char* bytes;
    std::memcpy(&bytes, bytes_, sizeof bytes);
    return bytes;
  }
  void Free() {
    if (size_ > kInPlace) delete[] OnHeap();
  }
  void Take(NodeId& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    size_ = std::exchange(other.size_, 0);
  }

  char bytes_[kInPlace] = {};  // the bytes, or the address of the block
  std::uint32_t size_ = 0;
};

/// A node's statistics: the page's single-precision figures, and beside
/// them the same transfers counted and summed exactly for the exports.
struct NodeRecord {
  NodeId nodeId;
  Single transfers = 0;     // completed transfers
  Single failures = 0;      // failed transfers
  Single outSum = 0;        // first values of the completed transfers
  Single inSum = 0;         // in values of the completed transfers
  Single lastTransfer = 0;  // greatest DateKey of a completed transfer

  // The same transfers counted and summed exactly.
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  ExactSum exactOut{};  // the first values that outSum adds
  ExactSum exactIn{};   // the in values that inSum adds
};

/// An open-addressing index from identifier to slot beside the slots. Each
/// place holds a 32-bit hash of the identifier in its high half and the slot
/// in its low half; 0 is an empty place. The places are a power of two in
/// number and at most half full, so a lookup touches one or two places.
struct NodeIndex {
  std::vector<std::uint64_t> places;
  int used = 0;
};

/// The records of a table in chunks of kChunkRecords that never move: a
/// new record takes the next place of the last chunk, or a new chunk, so a
/// growing table never holds an old and a new copy of its records at once,
/// and only the pages of records made so far are touched.
class NodeSlots {
 public:
  static constexpr std::size_t kChunkShift = 12;
  static constexpr std::size_t kChunkRecords = std::size_t{1} << kChunkShift;

  NodeSlots() = default;
  NodeSlots(const NodeSlots& other);
  NodeSlots& operator=(const NodeSlots& other);
  NodeSlots(NodeSlots&& other) noexcept;
  NodeSlots& operator=(NodeSlots&& other) noexcept;
  ~NodeSlots();

  std::size_t size() const { return size_; }
  NodeRecord& operator[](std::size_t i) {
    return chunks_[i >> kChunkShift][i & (kChunkRecords - 1)];
  }
  const NodeRecord& operator[](std::size_t i) const {
    return chunks_[i >> kChunkShift][i & (kChunkRecords - 1)];
  }
  /// A default record at the end. Throws std::bad_alloc, as a vector's
  /// growth does, with the records unchanged.
  NodeRecord& emplace_back();
  void push_back(const NodeRecord& record) { emplace_back() = record; }

 private:
  void Clear();
  std::vector<NodeRecord*> chunks_;  // raw storage, records made in order
  std::size_t size_ = 0;
};

/// Slots 1 to nodeCount in order of first appearance (slot 0 is never used),
/// with the index beside them.
struct NodeTable {
  NodeTable() { slots.emplace_back(); }
  NodeSlots slots;
  NodeIndex index;
  int nodeCount() const { return static_cast<int>(slots.size()) - 1; }
};

/// The run's node table, owned here.
NodeTable& GetNodeTable();

/// Empties the table.
void ResetNodeTable();

/// The slot whose identifier equals `nodeId` exactly; a new slot at the end
/// when there is none.
int FindOrAddNode(std::string_view nodeId);

/// A completed transfer: one more transfer, `firstValue` added to the node's
/// `outSum`, `inValue` to its `inSum`, and `grandTotal` + `inValue` +
/// `firstValue` stored back. A sum whose result would overflow the single
/// range keeps its value; the other updates are made all the same.
void RecordTransfer(std::string_view nodeId, Single firstValue, Single inValue,
                    Single& grandTotal);

/// Raises the node's `lastTransfer` to `currentDate` when it is less.
void UpdateLastTransfer(std::string_view nodeId, Single currentDate);

/// RecordTransfer on the node in `slot`, one that FindOrAddNode gave: a
/// completed transfer is looked up once for both of its updates.
void RecordTransferAt(int slot, Single firstValue, Single inValue,
                      Single& grandTotal);

/// UpdateLastTransfer on the node in `slot`, one that FindOrAddNode gave.
void UpdateLastTransferAt(int slot, Single currentDate);

/// A failed transfer: one more failure for the node.
void RecordFailure(std::string_view nodeId);

/// RecordFailure on the node in `slot`, one that FindOrAddNode gave.
void RecordFailureAt(int slot);

/// A node identifier with the hash the table's index files it under: found
/// where the identifier is cut, on whichever thread that is, so that the
/// thread that updates the table only looks it up.
struct NodeKey {
  std::string_view id;
  std::uint32_t hash = 0;
};

/// The key of `nodeId`.
NodeKey KeyOfNode(std::string_view nodeId);

/// One record's update of the node table, held back: a completed transfer
/// (RecordTransfer then UpdateLastTransfer) or a failed one (RecordFailure).
struct HeldUpdate {
  static constexpr std::size_t kIdBytes = 16;  // longer ones are not held
  char nodeId[kIdBytes] = {};
  std::uint8_t idSize = 0;
  bool failure = false;
  std::uint32_t hash = 0;  // of the identifier, for its index place
  Single firstValue = 0;
  Single inValue = 0;
  Single currentDate = 0;
};

/// Copies the bytes of `id`, at most HeldUpdate::kIdBytes, to `to` without a
/// call: from eight bytes on two words of eight that may overlap, from four
/// two words of four, below that the first, the middle and the last byte.
/// Each word is read from inside `id`.
inline void CopyShortId(std::string_view id, char* to) {
  const char* p = id.data();
  const std::size_t size = id.size();
  assert(size <= HeldUpdate::kIdBytes && "a short identifier");
  if (size >= 8) {
    std::memcpy(to, p, 8);
    std::memcpy(to + size - 8, p + size - 8, 8);
    return;
  }
  if (size >= 4) {
    std::memcpy(to, p, 4);
    std::memcpy(to + size - 4, p + size - 4, 4);
    return;
  }
  if (size == 0) return;
  to[0] = p[0];
  to[size / 2] = p[size / 2];
  to[size - 1] = p[size - 1];
}

/// The updates of the last few records, held in order so that each record's
/// index place and slot are fetched into the cache while the records after
/// it are scanned, then done in that order as if at once: the same slots in
/// the same order of first appearance, the same sums rounded the same way.
/// While updates are held the node table is not what the records made it:
/// ApplyHeldUpdates before anything reads it.
struct HeldUpdates {
  static constexpr int kHeld = 16;
  std::array<HeldUpdate, kHeld> updates;
  int first = 0;  // the oldest held update
  int count = 0;
  Single* grandTotal = nullptr;  // what the transfers add to
};

/// Holds a completed transfer of the node of `key`, with the run's
/// `currentDate`, doing the oldest held update first when the queue is
/// full. While the table is small enough to stay in the cache nothing is
/// held, and an identifier too long to be held has every held update done
/// and itself at once.
void HoldTransfer(HeldUpdates& held, NodeKey key, Single firstValue,
                  Single inValue, Single currentDate);

/// Holds a failed transfer of the node of `key`, as HoldTransfer holds a
/// completed one.
void HoldFailure(HeldUpdates& held, NodeKey key);

/// Does every held update, oldest first, and empties the queue.
void ApplyHeldUpdates(HeldUpdates& held);

}  // namespace talmero

#endif  // TALMERO_NODES_NODES_H_
