// The node store of a drawing: nodes carved from blocks, and the blocks of a closed drawing
// given to the next one.
#include "engine/core/node_store.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine_fixture.h"
#include "tests/support/node_pattern.h"

namespace {

using NodeStoreTest = EngineTest;

const NodePattern pattern{7};

// Drawings opened one after another, and two open at once, each with tens of megabytes of
// nodes: every node keeps what was written into it, whichever drawing's blocks it came from.
TEST_F(NodeStoreTest, NodesOfSuccessiveAndConcurrentDrawingsStayApart) {
  const size_t kCount = 150000, kSize = 104;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    DrawingDb* a = dbCreate();
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t*> na = pattern.fill(a, kCount, kSize, 1);
    ASSERT_EQ(na.size(), kCount);
    DrawingDb* b = dbCreate();
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t*> nb = pattern.fill(b, kCount, kSize, 2);
    ASSERT_EQ(nb.size(), kCount);
    EXPECT_EQ(pattern.intact(na, kSize, 1), kCount);
    EXPECT_EQ(pattern.intact(nb, kSize, 2), kCount);
    dbClose(a);
    // The blocks a gave back serve a new drawing while b still holds its own.
    DrawingDb* c = dbCreate();
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t*> nc = pattern.fill(c, kCount, kSize, 3);
    ASSERT_EQ(nc.size(), kCount);
    EXPECT_EQ(pattern.intact(nb, kSize, 2), kCount);
    EXPECT_EQ(pattern.intact(nc, kSize, 3), kCount);
    dbClose(b);
    dbClose(c);
  }
}

// A freed node is reused by the next node of its size, and a node too large for the blocks is
// a heap block of its own; neither disturbs the others.
TEST_F(NodeStoreTest, FreedAndLargeNodes) {
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  std::vector<uint8_t*> small = pattern.fill(db, 1000, 40, 5);
  ASSERT_EQ(small.size(), 1000u);
  uint8_t* gone = small[500];
  dbNodeFree(db, gone);
  auto* again = static_cast<uint8_t*>(dbNodeAlloc(db, 40));
  EXPECT_EQ(again, gone);
  std::memset(again, uint8_t(500 * 7 + 5), 40);
  auto* large = static_cast<uint8_t*>(dbNodeAlloc(db, 5000));
  ASSERT_NE(large, nullptr);
  std::memset(large, 0xAB, 5000);
  EXPECT_EQ(pattern.intact(small, 40, 5), 1000u);
  dbNodeFree(db, large);
  dbClose(db);
}

}  // namespace
