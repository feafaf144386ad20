// The node store of a drawing: nodes carved from blocks, and the blocks of a closed drawing
// given to the next one.
#include "engine/core/node_store.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine_fixture.h"

namespace {

using NodeStoreTest = EngineTest;

// Fills `count` nodes of `size` bytes with a pattern of their number and `seed`.
std::vector<uint8_t*> fill(DrawingDb* db, size_t count, size_t size, uint8_t seed) {
  std::vector<uint8_t*> nodes;
  for (size_t i = 0; i < count; ++i) {
    auto* p = static_cast<uint8_t*>(dbNodeAlloc(db, size));
    if (!p) break;
    std::memset(p, uint8_t(i * 7 + seed), size);
    nodes.push_back(p);
  }
  return nodes;
}

size_t intact(const std::vector<uint8_t*>& nodes, size_t size, uint8_t seed) {
  size_t n = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    bool ok = true;
    for (size_t k = 0; k < size; ++k) ok = ok && nodes[i][k] == uint8_t(i * 7 + seed);
    n += ok;
  }
  return n;
}

// Drawings opened one after another, and two open at once, each with tens of megabytes of
// nodes: every node keeps what was written into it, whichever drawing's blocks it came from.
TEST_F(NodeStoreTest, NodesOfSuccessiveAndConcurrentDrawingsStayApart) {
  const size_t kCount = 150000, kSize = 104;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    DrawingDb* a = dbCreate();
    ASSERT_NE(a, nullptr);
    std::vector<uint8_t*> na = fill(a, kCount, kSize, 1);
    ASSERT_EQ(na.size(), kCount);
    DrawingDb* b = dbCreate();
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t*> nb = fill(b, kCount, kSize, 2);
    ASSERT_EQ(nb.size(), kCount);
    EXPECT_EQ(intact(na, kSize, 1), kCount);
    EXPECT_EQ(intact(nb, kSize, 2), kCount);
    dbClose(a);
    // The blocks a gave back serve a new drawing while b still holds its own.
    DrawingDb* c = dbCreate();
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t*> nc = fill(c, kCount, kSize, 3);
    ASSERT_EQ(nc.size(), kCount);
    EXPECT_EQ(intact(nb, kSize, 2), kCount);
    EXPECT_EQ(intact(nc, kSize, 3), kCount);
    dbClose(b);
    dbClose(c);
  }
}

// A freed node is reused by the next node of its size, and a node too large for the blocks is
// a heap block of its own; neither disturbs the others.
TEST_F(NodeStoreTest, FreedAndLargeNodes) {
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  std::vector<uint8_t*> small = fill(db, 1000, 40, 5);
  ASSERT_EQ(small.size(), 1000u);
  uint8_t* gone = small[500];
  dbNodeFree(db, gone);
  auto* again = static_cast<uint8_t*>(dbNodeAlloc(db, 40));
  EXPECT_EQ(again, gone);
  std::memset(again, uint8_t(500 * 7 + 5), 40);
  auto* large = static_cast<uint8_t*>(dbNodeAlloc(db, 5000));
  ASSERT_NE(large, nullptr);
  std::memset(large, 0xAB, 5000);
  EXPECT_EQ(intact(small, 40, 5), 1000u);
  dbNodeFree(db, large);
  dbClose(db);
}

}  // namespace
