#include "nodes/nodes.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace talmero {
namespace {

NodeTable nodeTable;

// The statement `sum + addend` in the general arithmetic, for sums the
// doubles cannot take exactly: out of the way of the short path, which is
// then small enough to be inlined at each sum of a record.
[[gnu::noinline]] void AddByStatement(Single& sum, Single addend) {
  (void)Store(Extended(sum) + addend, sum);
}

[[gnu::noinline]] void AddToGrandTotalByStatement(Single& grandTotal,
                                                  Single firstValue,
                                                  Single inValue) {
  (void)Store(Extended(grandTotal) + inValue + firstValue, grandTotal);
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
  if (DoubleSumIsExact(a, b, s)) [[likely]] {
    (void)Store(s, sum);
    return;
  }
  AddByStatement(sum, addend);
}

// The statement `grandTotal + inValue + firstValue`, stored back, taken the
// same way when both of its double sums are exact. The amounts come as
// everywhere else, the first (out) value before the in value; the
// statement adds the in value first.
void AddToGrandTotal(Single& grandTotal, Single firstValue, Single inValue) {
  const double a = grandTotal;
  const double b = inValue;
  const double c = firstValue;
  const double s = a + b;
  const double t = s + c;
  if (DoubleSumIsExact(a, b, s) && DoubleSumIsExact(s, c, t)) [[likely]] {
    (void)Store(t, grandTotal);
    return;
  }
  AddToGrandTotalByStatement(grandTotal, firstValue, inValue);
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
// and up to sixteen in two words of eight that may overlap, in place of a
// call.
bool SameBytes(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
  if (size > 8) {
    return Load8Bytes(a.data()) == Load8Bytes(b.data()) &&
           Load8Bytes(a.data() + size - 8) == Load8Bytes(b.data() + size - 8);
  }
  if (size == 8) return Load8Bytes(a.data()) == Load8Bytes(b.data());
  return TailWord(a.data(), size) == TailWord(b.data(), size);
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

// The slot of the identifier whose hash is `hash`, or 0 when it has none.
int FindHashed(std::string_view nodeId, std::uint32_t hash) {
  const NodeIndex& index = nodeTable.index;
  if (index.places.empty()) return 0;
  const std::size_t mask = index.places.size() - 1;
  for (std::size_t at = hash & mask; index.places[at] != 0;
       at = (at + 1) & mask) {
    const std::uint64_t entry = index.places[at];
    const int slot = static_cast<int>(entry & 0xFFFFFFFFu);
    const std::string_view slotId = nodeTable.slots[slot].nodeId;
    if ((entry >> 32) == hash && slotId.size() == nodeId.size() &&
        SameBytes(slotId, nodeId)) {
      return slot;
    }
  }
  return 0;
}

// A new slot for the identifier whose hash is `hash`, at the end. Out of
// the way of the lookup, which is then small enough to be inlined.
[[gnu::noinline]] int AddHashed(std::string_view nodeId, std::uint32_t hash) {
  NodeIndex& index = nodeTable.index;
  const int slot = static_cast<int>(nodeTable.slots.size());
  nodeTable.slots.emplace_back().nodeId = nodeId;
  GrowIfNeeded(index);
  Insert(index.places, PlaceOf(hash, slot));
  ++index.used;
  return slot;
}

// FindOrAddNode of an identifier whose hash is `hash`.
int FindOrAddHashed(std::string_view nodeId, std::uint32_t hash) {
  const int slot = FindHashed(nodeId, hash);
  return slot != 0 ? slot : AddHashed(nodeId, hash);
}

// Where a lookup of `hash` begins: its first index place, or slot 0 when
// the index is empty, an address that is always there to be fetched.
// The fetches are written where they are made: a procedure that does no
// more than fetch has no effect that the compiler keeps, and it drops the
// call, fetch and all.
const void* FirstPlaceOf(std::uint32_t hash) {
  const std::vector<std::uint64_t>& places = nodeTable.index.places;
  if (places.empty()) return &nodeTable.slots[0];
  return &places[hash & (places.size() - 1)];
}

// The slot that the index entry of `hash` at the first or second place of
// its probe run names, where most lookups end, else slot 0. Only reads the
// table.
const NodeRecord* LikelySlotOf(std::uint32_t hash) {
  const std::vector<std::uint64_t>& places = nodeTable.index.places;
  if (places.empty()) return &nodeTable.slots[0];
  const std::size_t mask = places.size() - 1;
  std::uint64_t entry = places[hash & mask];
  if ((entry >> 32) != hash) entry = places[(hash + 1) & mask];
  if ((entry >> 32) != hash) return &nodeTable.slots[0];
  return &nodeTable.slots[entry & 0xFFFFFFFFu];
}

// Does the update of one record to the node in `slot`: a failed transfer,
// or a completed one of `firstValue` and `inValue` on `currentDate`.
void ApplyAt(int slot, bool failure, Single firstValue, Single inValue,
             Single currentDate, Single& grandTotal) {
  if (failure) {
    RecordFailureAt(slot);
    return;
  }
  RecordTransferAt(slot, firstValue, inValue, grandTotal);
  UpdateLastTransferAt(slot, currentDate);
}

constexpr int kHeldMask = HeldUpdates::kHeld - 1;
// How many records after its index place a held update's slot is fetched,
// and as many again before the update is done. The thread that replays a
// read-ahead worker's journal takes each record in a few tens of
// nanoseconds, far less than one fetch from memory: eight records give the
// fetch its time there too.
constexpr int kSlotLag = 8;
// Updates are held from this many slots on. A table of 4,096 nodes (about
// 290 KiB with its index) stays in a processor's second-level cache beside
// the blocks of the log; below that the queue costs more than it saves.
constexpr std::size_t kHeldFromSlots = 4096;
static_assert((HeldUpdates::kHeld & kHeldMask) == 0,
              "the queue is a ring of a power of two");
static_assert(kSlotLag > 0 && kSlotLag < HeldUpdates::kHeld,
              "a slot is fetched after its place, before its update is done");

// Does the oldest held update.
void ApplyOldest(HeldUpdates& held) {
  const HeldUpdate& update = held.updates[held.first];
  const int slot = FindOrAddHashed(
      std::string_view(update.nodeId, update.idSize), update.hash);
  ApplyAt(slot, update.failure, update.firstValue, update.inValue,
          update.currentDate, *held.grandTotal);
  held.first = (held.first + 1) & kHeldMask;
  --held.count;
}

// Holds the update of `nodeId`: a failed transfer, or a completed one of
// `firstValue` and `inValue` on `currentDate`. Its index place is fetched
// now; kSlotLag records later, when the place has come, the slot it names;
// when the queue is full again the update is done, on lines that have come
// by then.
// The key comes as its two parts: a key of 24 bytes would be handed over on
// the stack, and its hash stored in four bytes there read back as eight,
// which the processor cannot forward from the store.
void Hold(HeldUpdates& held, std::string_view nodeId, std::uint32_t hash,
          bool failure, Single firstValue, Single inValue, Single currentDate) {
  assert(held.grandTotal != nullptr && "the queue sums into a grand total");
  assert(hash == HashOf(nodeId) && "the key was made by KeyOfNode");
  // A small table stays in the cache, and a long identifier is not held:
  // the update is done at once, after those held before it.
  if (nodeId.size() > HeldUpdate::kIdBytes ||
      (held.count == 0 && nodeTable.slots.size() < kHeldFromSlots)) {
    ApplyHeldUpdates(held);
    ApplyAt(FindOrAddHashed(nodeId, hash), failure, firstValue, inValue,
            currentDate, *held.grandTotal);
    return;
  }
  __builtin_prefetch(FirstPlaceOf(hash));
  if (held.count == HeldUpdates::kHeld) ApplyOldest(held);
  HeldUpdate& last = held.updates[(held.first + held.count) & kHeldMask];
  CopyShortId(nodeId, last.nodeId);
  last.idSize = static_cast<std::uint8_t>(nodeId.size());
  last.failure = failure;
  last.hash = hash;
  last.firstValue = firstValue;
  last.inValue = inValue;
  last.currentDate = currentDate;
  ++held.count;
  if (held.count >= kSlotLag + 1) {
    const int lagging = (held.first + held.count - 1 - kSlotLag) & kHeldMask;
    // The bytes of the slot that the update reads and writes, from the
    // identifier to the whole-amount words of exactIn, span two or three
    // cache lines as the slot falls: each one is fetched, as a miss on the
    // last costs as much as one on the first.
    const NodeRecord* slot = LikelySlotOf(held.updates[lagging].hash);
    __builtin_prefetch(slot, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(slot) + 64, 1);
    __builtin_prefetch(&slot->exactIn.high, 1);
  }
}

}  // namespace

NodeId& NodeId::operator=(NodeId&& other) noexcept {
  if (this == &other) return *this;
  Free();
  Take(other);
  return *this;
}

NodeId& NodeId::operator=(std::string_view id) {
  static_assert(sizeof(char*) <= kInPlace, "a block's address fits");
  if (id.size() <= kInPlace) {
    char copy[kInPlace] = {};  // `id` may be this identifier's own bytes
    if (!id.empty()) std::memcpy(copy, id.data(), id.size());
    Free();
    std::memcpy(bytes_, copy, sizeof copy);
  } else {
    char* block = new char[id.size()];
    std::memcpy(block, id.data(), id.size());
    Free();
    std::memcpy(bytes_, &block, sizeof block);
  }
  size_ = static_cast<std::uint32_t>(id.size());
  return *this;
}

NodeSlots::NodeSlots(const NodeSlots& other) {
  for (std::size_t i = 0; i < other.size(); ++i) push_back(other[i]);
}

NodeSlots& NodeSlots::operator=(const NodeSlots& other) {
  if (this != &other) *this = NodeSlots(other);
  return *this;
}

NodeSlots::NodeSlots(NodeSlots&& other) noexcept
    : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {
  other.chunks_.clear();
}

NodeSlots& NodeSlots::operator=(NodeSlots&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  chunks_.swap(other.chunks_);
  std::swap(size_, other.size_);
  return *this;
}

NodeSlots::~NodeSlots() { Clear(); }

void NodeSlots::Clear() {
  for (std::size_t i = size_; i > 0; --i) (*this)[i - 1].~NodeRecord();
  for (NodeRecord* chunk : chunks_) {
    ::operator delete(chunk);
  }
  chunks_.clear();
  size_ = 0;
}

NodeRecord& NodeSlots::emplace_back() {
  const std::size_t place = size_ & (kChunkRecords - 1);
  if (place == 0) {
    // The chunk's pages are touched only as records are made in them.
    if (chunks_.size() == chunks_.capacity()) {
      chunks_.reserve(std::max<std::size_t>(8, 2 * chunks_.capacity()));
    }
    chunks_.push_back(static_cast<NodeRecord*>(
        ::operator new(kChunkRecords * sizeof(NodeRecord))));
  }
  NodeRecord* record = ::new (chunks_.back() + place) NodeRecord();
  ++size_;
  return *record;
}

NodeTable& GetNodeTable() { return nodeTable; }

void ResetNodeTable() { nodeTable = NodeTable{}; }

int FindOrAddNode(std::string_view nodeId) {
  return FindOrAddHashed(nodeId, HashOf(nodeId));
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
  AddToGrandTotal(grandTotal, firstValue, inValue);
  ++node.completed;
  AddExact(node.exactOut, firstValue);
  AddExact(node.exactIn, inValue);
}

void UpdateLastTransfer(std::string_view nodeId, Single currentDate) {
  UpdateLastTransferAt(FindOrAddNode(nodeId), currentDate);
}

void UpdateLastTransferAt(int slot, Single currentDate) {
  NodeRecord& node = nodeTable.slots[slot];
  if (node.lastTransfer < currentDate) node.lastTransfer = currentDate;
}

void RecordFailure(std::string_view nodeId) {
  RecordFailureAt(FindOrAddNode(nodeId));
}

void RecordFailureAt(int slot) {
  NodeRecord& node = nodeTable.slots[slot];
  AddTo(node.failures, 1);
  ++node.failed;
}

NodeKey KeyOfNode(std::string_view nodeId) { return {nodeId, HashOf(nodeId)}; }

void HoldTransfer(HeldUpdates& held, NodeKey key, Single firstValue,
                  Single inValue, Single currentDate) {
  Hold(held, key.id, key.hash, false, firstValue, inValue, currentDate);
}

void HoldFailure(HeldUpdates& held, NodeKey key) {
  Hold(held, key.id, key.hash, true, 0, 0, 0);
}

void ApplyHeldUpdates(HeldUpdates& held) {
  while (held.count > 0) ApplyOldest(held);
  held.first = 0;
}

}  // namespace talmero
