#include "nodes/nodes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talmero {
namespace {

class NodeTableTest : public testing::Test {
 protected:
  void SetUp() override { ResetNodeTable(); }
  const NodeRecord& Slot(int slot) { return GetNodeTable().slots[slot]; }
};

TEST_F(NodeTableTest, SlotsInOrderOfFirstAppearance) {
  EXPECT_EQ(0, GetNodeTable().nodeCount());
  RecordFailure("B");  // met first in a failed record: takes its slot then
  Single grandTotal = 0;
  RecordTransfer("A", 10, 5, grandTotal);
  RecordTransfer("B", 3, 4, grandTotal);
  RecordFailure("");    // the empty identifier is a node of its own
  RecordFailure("A ");  // a trailing blank makes another node
  EXPECT_EQ(4, GetNodeTable().nodeCount());
  EXPECT_EQ("B", Slot(1).nodeId);
  EXPECT_EQ("A", Slot(2).nodeId);
  EXPECT_EQ("", Slot(3).nodeId);
  EXPECT_EQ("A ", Slot(4).nodeId);
  EXPECT_EQ(1, FindOrAddNode("B"));
  EXPECT_EQ(3, FindOrAddNode(""));

  EXPECT_EQ(1.0f, Slot(1).transfers);
  EXPECT_EQ(1.0f, Slot(1).failures);
  EXPECT_EQ(3.0f, Slot(1).outSum);
  EXPECT_EQ(4.0f, Slot(1).inSum);
  EXPECT_EQ(22.0f, grandTotal);
  // A node whose records all failed keeps its numbers at zero.
  EXPECT_EQ(0.0f, Slot(4).transfers);
  EXPECT_EQ(0.0f, Slot(4).outSum);
  EXPECT_EQ(0.0f, Slot(4).lastTransfer);
}

bool SameExact(const ExactSum& a, const ExactSum& b) {
  const ExactValue x = ValueOfExactSum(a);
  const ExactValue y = ValueOfExactSum(b);
  return x.whole == y.whole && x.integer == y.integer &&
         std::bit_cast<std::uint64_t>(x.value) ==
             std::bit_cast<std::uint64_t>(y.value);
}

// Beside the page's singles, which stop at 2^24, the same transfers are
// counted and summed exactly.
TEST_F(NodeTableTest, ExactFiguresBesideTheSingles) {
  Single grandTotal = 0;
  std::int64_t out = 0;
  std::int64_t in = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto first = static_cast<Single>(4000 + i);
    const auto inValue = static_cast<Single>(16777216 + 3 * i);
    RecordTransfer("N", first, inValue, grandTotal);
    out += 4000 + i;
    in += 16777216 + 3 * i;
    if (i % 4 == 0) RecordFailure("N");
  }
  RecordTransfer("N", 0.5f, -0.25f, grandTotal);
  const NodeRecord& node = Slot(1);
  EXPECT_EQ(20001u, node.completed);
  EXPECT_EQ(5000u, node.failed);
  EXPECT_EQ(static_cast<double>(out) + 0.5,
            ValueOfExactSum(node.exactOut).value);
  EXPECT_EQ(static_cast<double>(in) - 0.25,
            ValueOfExactSum(node.exactIn).value);
  EXPECT_FALSE(ValueOfExactSum(node.exactIn).whole);
  // The page's single sum lost units on the way.
  EXPECT_NE(static_cast<double>(in) - 0.25, static_cast<double>(node.inSum));
}

TEST_F(NodeTableTest, LastTransferNeverDecreases) {
  Single grandTotal = 0;
  RecordTransfer("N", 1, 1, grandTotal);
  for (Single date : {930815.0f, 930701.0f, 0.0f, 930816.0f, 930816.0f}) {
    UpdateLastTransfer("N", date);
  }
  EXPECT_EQ(930816.0f, Slot(1).lastTransfer);
}

TEST_F(NodeTableTest, SumsRoundOnceAndGrandTotalIsSummedRecordByRecord) {
  Single grandTotal = 16777216;  // 2^24: a single no longer holds every unit
  RecordTransfer("N", 1, 1, grandTotal);
  // In + first is one statement: 2^24 + 1 + 1 keeps both units.
  EXPECT_EQ(16777218.0f, grandTotal);
  // A count stops growing at 2^24.
  GetNodeTable().slots[1].transfers = 16777216;
  RecordTransfer("N", 1, -3, grandTotal);
  EXPECT_EQ(16777216.0f, Slot(1).transfers);
  // An in value of 0 or below is added all the same.
  EXPECT_EQ(-2.0f, Slot(1).inSum);
  EXPECT_EQ(16777216.0f, grandTotal);
  // The in value is added first: -2^100 + 1 rounds back to -2^100, which
  // the first value then takes to 0; first value first would keep the 1.
  Single farOff = -0x1p100f;
  RecordTransfer("M", 0x1p100f, 1, farOff);
  EXPECT_EQ(0.0f, farOff);
}

TEST_F(NodeTableTest, AnOverflowingSumKeepsItsValue) {
  const Single big = 3e38f;
  Single grandTotal = 0;
  RecordTransfer("N", big, 1, grandTotal);
  RecordTransfer("N", big, 1, grandTotal);  // outSum would pass the range
  EXPECT_EQ(big, Slot(1).outSum);
  EXPECT_EQ(2.0f, Slot(1).transfers);
  EXPECT_EQ(2.0f, Slot(1).inSum);
  EXPECT_EQ(big, grandTotal);  // 1 + big rounds to big; the second overflows
}

// Each sum of a transfer is the statement it stands for, evaluated in the
// number model and stored: the same bits for whole amounts at every size
// (where a single holds every unit, near 2^24, 2^53, 2^63, 2^64 and the top
// of the range), for fractions, negatives, zeros of both signs and tiny
// values, and for random singles of every exponent.
TEST_F(NodeTableTest, SumsAreTheNumberModelsStatements) {
  const Single largest = std::numeric_limits<Single>::max();
  const Single smallest = std::numeric_limits<Single>::min();
  const Single tiniest = std::numeric_limits<Single>::denorm_min();
  std::vector<Single> values = {
      0.0f,           -0.0f,       1.0f,    -1.0f,          0.1f,
      0.5f,           1.5f,        -2.5f,   104559.0f,      16777215.0f,
      16777216.0f,    16777218.0f, 0x1p53f, 0x1.fffffep52f, 0x1p63f,
      0x1.fffffep63f, 0x1p64f,     0x1p65f, 3e38f,          largest,
      -largest,       smallest,    tiniest};
  std::mt19937 random(20261224);
  while (values.size() < 400) {
    const Single value =
        std::bit_cast<Single>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) values.push_back(value);
    // Whole amounts of every size up to 2^64.
    const Single whole = static_cast<Single>(random() >> (random() % 32)) *
                         std::ldexp(1.0f, static_cast<int>(random() % 34));
    values.push_back(random() % 2 == 0 ? whole : -whole);
  }
  const int slot = FindOrAddNode("N");
  int differing = 0;
  for (std::size_t i = 0; i < values.size() * 8; ++i) {
    const Single sum = values[random() % values.size()];
    const Single first = values[random() % values.size()];
    const Single in = values[random() % values.size()];
    Single outSum = sum;
    Single inSum = sum;
    Single transfers = sum;
    Single grandTotal = sum;
    (void)Store(Extended(sum) + first, outSum);
    (void)Store(Extended(sum) + in, inSum);
    (void)Store(Extended(sum) + 1, transfers);
    (void)Store(Extended(sum) + in + first, grandTotal);

    NodeRecord& node = GetNodeTable().slots[slot];
    node.outSum = node.inSum = node.transfers = sum;
    Single total = sum;
    RecordTransferAt(slot, first, in, total);
    auto bits = [](Single x) { return std::bit_cast<std::uint32_t>(x); };
    const bool same = bits(node.outSum) == bits(outSum) &&
                      bits(node.inSum) == bits(inSum) &&
                      bits(node.transfers) == bits(transfers) &&
                      bits(total) == bits(grandTotal);
    if (!same && ++differing <= 5) {
      ADD_FAILURE() << std::hexfloat << sum << " + " << in << " + " << first;
    }
  }
  EXPECT_EQ(0, differing);
}

// The slot-taking forms leave the same table as the name-taking ones.
TEST_F(NodeTableTest, SlotFormsMatchTheNameForms) {
  struct Transfer {
    const char* nodeId;
    Single firstValue, inValue, currentDate;
  } transfers[] = {{"A", 10, 5, 930815},
                   {"B", 3e38f, -4, 0},
                   {"A", 7, 1, 930701},
                   {"B", 3e38f, 2, 940101},
                   {"", 1, 16777216, 930816}};
  Single byNameTotal = 0;
  for (const Transfer& t : transfers) {
    RecordTransfer(t.nodeId, t.firstValue, t.inValue, byNameTotal);
    UpdateLastTransfer(t.nodeId, t.currentDate);
  }
  const NodeSlots byName = GetNodeTable().slots;
  ResetNodeTable();
  Single bySlotTotal = 0;
  for (const Transfer& t : transfers) {
    const int slot = FindOrAddNode(t.nodeId);
    RecordTransferAt(slot, t.firstValue, t.inValue, bySlotTotal);
    UpdateLastTransferAt(slot, t.currentDate);
  }
  EXPECT_EQ(byNameTotal, bySlotTotal);
  ASSERT_EQ(byName.size(), GetNodeTable().slots.size());
  for (std::size_t i = 1; i < byName.size(); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(byName[i].nodeId, Slot(static_cast<int>(i)).nodeId);
    EXPECT_EQ(byName[i].transfers, Slot(static_cast<int>(i)).transfers);
    EXPECT_EQ(byName[i].outSum, Slot(static_cast<int>(i)).outSum);
    EXPECT_EQ(byName[i].inSum, Slot(static_cast<int>(i)).inSum);
    EXPECT_EQ(byName[i].lastTransfer, Slot(static_cast<int>(i)).lastTransfer);
  }
}

// An identifier is held in place up to 12 bytes and in a block of its own
// past that: each size on both sides keeps its bytes through a copy, a
// move, an assignment of its own bytes and one of another size.
TEST(NodeId, KeepsItsBytesInPlaceAndInABlock) {
  const std::string_view kIds[] = {"", "N1", "ABCDEFGHIJKL", "ABCDEFGHIJKLM",
                                   "A LONG IDENTIFIER OF A REMOTE HUB, 41 B"};
  for (std::string_view id : kIds) {
    for (std::string_view other : kIds) {
      SCOPED_TRACE(std::string(id) + " / " + std::string(other));
      NodeId held = id;
      NodeId copy = held;
      EXPECT_EQ(id, copy);
      copy = other;
      EXPECT_EQ(other, copy);
      EXPECT_EQ(id, held);
      held = std::string_view(held).substr(held.size() / 2);  // its own bytes
      EXPECT_EQ(id.substr(id.size() / 2), held);
      NodeId moved = std::move(copy);
      EXPECT_EQ(other, moved);
      held = std::move(moved);
      EXPECT_EQ(other, held);
      copy = held;
      const NodeId& same = copy;
      copy = same;
      EXPECT_EQ(other, copy);
    }
  }
}

// Records in more than one chunk keep their slots, and a copy of the slots
// holds the same records.
TEST_F(NodeTableTest, SlotsSpanChunks) {
  const int kNodes = static_cast<int>(2 * NodeSlots::kChunkRecords) + 3;
  for (int i = 0; i < kNodes; ++i) {
    RecordFailure("A NODE OF A LONG NAME " + std::to_string(i));
  }
  const NodeSlots copy = GetNodeTable().slots;
  ASSERT_EQ(static_cast<std::size_t>(kNodes) + 1, copy.size());
  for (int i : {1, 4096, 4097, 8192, kNodes}) {
    SCOPED_TRACE(i);
    EXPECT_EQ("A NODE OF A LONG NAME " + std::to_string(i - 1),
              std::string_view(copy[i].nodeId));
    EXPECT_EQ(i, FindOrAddNode(copy[i].nodeId));
  }
}

TEST_F(NodeTableTest, ManyNodesKeepTheirSlots) {
  for (int i = 0; i < 100000; ++i) RecordFailure("N" + std::to_string(i));
  EXPECT_EQ(100000, GetNodeTable().nodeCount());
  EXPECT_EQ(54322, FindOrAddNode("N54321"));
  EXPECT_EQ("N99999", Slot(100000).nodeId);
  // Every identifier is found in its own slot again, through the index's
  // growth, its probe runs and the hashes its 100,000 entries share.
  int misplaced = 0;
  for (int i = 0; i < 100000; ++i) {
    if (FindOrAddNode("N" + std::to_string(i)) != i + 1) ++misplaced;
  }
  EXPECT_EQ(0, misplaced);
  EXPECT_EQ(100000, GetNodeTable().nodeCount());
}

// Identifiers that differ in one byte, or only by a trailing blank, are
// told apart; an emptied table forgets the slots it kept.
TEST_F(NodeTableTest, LookupsTellCloseIdentifiersApart) {
  const std::string_view ids[] = {"AXXB", "AYXB", "", "AXXB ", "AYXB"};
  const int slots[] = {1, 2, 3, 4, 2};
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(ids); ++i) {
      SCOPED_TRACE(std::string(ids[i]) + "|");
      EXPECT_EQ(slots[i], FindOrAddNode(ids[i]));
    }
  }
  EXPECT_EQ(4, GetNodeTable().nodeCount());
  ResetNodeTable();
  EXPECT_EQ(1, FindOrAddNode("AYXB"));
  EXPECT_EQ("AYXB", Slot(1).nodeId);
}

// Identifiers of every size up to 17 bytes, each beside the ones that
// differ from it in one byte at each place: all are told apart, and each is
// found again in its slot.
TEST_F(NodeTableTest, LookupsTellApartOneByteAtEveryPlace) {
  std::vector<std::string> ids;
  for (std::size_t size = 0; size <= 17; ++size) {
    const std::string id(size, 'K');
    ids.push_back(id);
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = id;
      other[at] = 'L';
      ids.push_back(other);
    }
  }
  for (const std::string& id : ids) (void)FindOrAddNode(id);
  ASSERT_EQ(static_cast<int>(ids.size()), GetNodeTable().nodeCount());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(static_cast<int>(i) + 1, FindOrAddNode(ids[i])) << ids[i] << "|";
  }
}

// Identifiers whose keys have the same hash, found by trying ones that
// differ in their last three bytes, are still told apart by their bytes:
// at each size the comparison takes another way (a tail word, one word, two
// words that overlap, the general comparison).
TEST_F(NodeTableTest, LookupsTellApartIdentifiersOfTheSameHash) {
  for (std::size_t size : {3, 7, 8, 9, 12, 16, 17, 20}) {
    SCOPED_TRACE(size);
    std::unordered_map<std::uint32_t, std::string> seen;
    std::string first;
    std::string second;
    std::string id(size, 'N');
    for (std::uint32_t n = 0; n < (1u << 22) && second.empty(); ++n) {
      for (std::size_t k = 0; k < 3; ++k) {
        id[size - 1 - k] = static_cast<char>(n >> (8 * k));
      }
      const auto [at, added] = seen.emplace(KeyOfNode(id).hash, id);
      if (!added) {
        first = at->second;
        second = id;
      }
    }
    ASSERT_FALSE(second.empty()) << "no two identifiers of one hash";
    ASSERT_NE(first, second);
    ResetNodeTable();
    EXPECT_EQ(1, FindOrAddNode(first));
    EXPECT_EQ(2, FindOrAddNode(second));
    EXPECT_EQ(1, FindOrAddNode(first));
    EXPECT_EQ(2, FindOrAddNode(second));
    EXPECT_EQ(second, Slot(2).nodeId);
  }
}

// Updates held a few records at a time and done later (once the table has
// thousands of nodes) leave the table that updates done at once leave: the
// slots in the order the nodes were first met (also by a node met again, or
// first in a failed record, while it is held), every sum with the same bits
// (amounts whose sums round otherwise in another order), each date as its
// record had it; through the index's growth, with identifiers too long to be
// held among them, and the queue emptied at any point.
TEST_F(NodeTableTest, HeldUpdatesMatchUpdatesDoneAtOnce) {
  struct Update {
    std::string nodeId;
    bool failure;
    Single firstValue, inValue, currentDate;
  };
  constexpr Single kAmounts[] = {1,     0.1f, 3e38f,  16777216, 16777218.0f,
                                 1e-3f, -7,   104559, 0x1p30f,  0x1p-30f};
  std::mt19937 random(20261224);
  auto amount = [&random, &kAmounts] {
    return kAmounts[random() % std::size(kAmounts)];
  };
  std::vector<Update> updates;
  for (int i = 0; i < 40000; ++i) {
    // Most records name one of a few nodes, some one of thousands: new
    // nodes keep coming, close together and far apart, until the table is
    // larger than the size from which updates are held.
    const unsigned node = random() % 4 == 0 ? random() % 12000 : random() % 8;
    std::string nodeId = "N" + std::to_string(node);
    // 16 bytes are held; 17 and 18 are not.
    if (node % 5 == 4) nodeId.resize(16 + node % 3, '-');
    updates.push_back({nodeId, random() % 3 == 0, amount(), amount(),
                       static_cast<Single>(930000 + random() % 1300)});
  }

  Single atOnceTotal = 0;
  for (const Update& u : updates) {
    if (u.failure) {
      RecordFailure(u.nodeId);
      continue;
    }
    RecordTransfer(u.nodeId, u.firstValue, u.inValue, atOnceTotal);
    UpdateLastTransfer(u.nodeId, u.currentDate);
  }
  const NodeSlots atOnce = GetNodeTable().slots;

  ResetNodeTable();
  Single heldTotal = 0;
  HeldUpdates held;
  held.grandTotal = &heldTotal;
  for (const Update& u : updates) {
    if (u.failure) {
      HoldFailure(held, KeyOfNode(u.nodeId));
    } else {
      HoldTransfer(held, KeyOfNode(u.nodeId), u.firstValue, u.inValue,
                   u.currentDate);
    }
    if (random() % 50 == 0) ApplyHeldUpdates(held);
  }
  ApplyHeldUpdates(held);
  EXPECT_LT(6000, GetNodeTable().nodeCount());

  auto bits = [](Single x) { return std::bit_cast<std::uint32_t>(x); };
  EXPECT_EQ(bits(atOnceTotal), bits(heldTotal));
  ASSERT_EQ(atOnce.size(), GetNodeTable().slots.size());
  int differing = 0;
  for (std::size_t i = 1; i < atOnce.size(); ++i) {
    const NodeRecord& a = atOnce[i];
    const NodeRecord& h = Slot(static_cast<int>(i));
    const bool same =
        a.nodeId == h.nodeId && bits(a.transfers) == bits(h.transfers) &&
        bits(a.failures) == bits(h.failures) &&
        bits(a.outSum) == bits(h.outSum) && bits(a.inSum) == bits(h.inSum) &&
        bits(a.lastTransfer) == bits(h.lastTransfer) &&
        a.completed == h.completed && a.failed == h.failed &&
        SameExact(a.exactOut, h.exactOut) && SameExact(a.exactIn, h.exactIn);
    if (!same && ++differing <= 5) {
      ADD_FAILURE() << "slot " << i << ": " << std::string_view(a.nodeId)
                    << " against " << std::string_view(h.nodeId);
    }
  }
  EXPECT_EQ(0, differing);
}

}  // namespace
}  // namespace talmero
