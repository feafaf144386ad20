// The node store's pages: a node costs its size rounded up to the grain and nothing more, a freed
// node is handed out once, and the blocks of a closed drawing carry the next drawing without new
// memory from the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/host.h"
#include "engine/core/node_store.h"
#include "tests/support/engine_session.h"
#include "tests/support/node_pattern.h"

namespace {

class NodePages : public ::testing::Test {
 private:
  EngineSession session_;
};

uintptr_t pageOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(NODE_STORE_PAGE - 1); }

const NodePattern pattern{13};

// Nodes of one size follow each other in their page at the size rounded up to the grain: no
// header, no gap. A stored LINE takes 94 bytes with one-byte layer and linetype handles (96 in
// the page), 100 with four-byte ones (104).
TEST_F(NodePages, NodesOfOneSizeLieBackToBack) {
  const size_t sizes[] = {1, 8, 9, 15, 16, 17, 48, 94, 96, 100, 544, 1000, 3335, NODE_STORE_CLASSES * NODE_STORE_GRAIN};
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    // The smallest node is two words: a freed one holds its chain and its mark.
    const size_t rounded = (size + NODE_STORE_GRAIN - 1) / NODE_STORE_GRAIN * NODE_STORE_GRAIN;
    const size_t stride = rounded < 2 * sizeof(void*) ? 2 * sizeof(void*) : rounded;
    std::vector<uint8_t*> nodes = pattern.fill(db, 40, size, uint8_t(size));
    ASSERT_EQ(nodes.size(), 40u);
    size_t samePage = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes[i]) % NODE_STORE_GRAIN, 0u);
      if (i == 0 || pageOf(nodes[i]) != pageOf(nodes[i - 1])) continue;
      ++samePage;
      EXPECT_EQ(size_t(nodes[i] - nodes[i - 1]), stride) << "node " << i;
    }
    // Pages are at least half full of nodes of one class (a partly used page may start the run),
    // so most nodes have a neighbour on their page.
    const size_t pagesAtMost = 40 * stride / (NODE_STORE_PAGE / 2) + 2;
    EXPECT_GE(samePage + pagesAtMost, size_t(40));
    EXPECT_EQ(pattern.intact(nodes, size, uint8_t(size)), nodes.size());
  }
  dbClose(db);
}

// The bytes a drawing's nodes occupy: every page they were cut from, whole, and the heap blocks of
// the large ones; a large node freed takes its block's bytes with it.
TEST_F(NodePages, StoreBytesCountPagesAndLargeNodes) {
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(dbNodeStoreBytes(db), 0u);
  struct Case {
    size_t size, count;
  };
  const Case cases[] = {{96, 5000}, {544, 700}, {40, 1}};
  size_t payload = 0, classes = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(pattern.fill(db, c.count, c.size, 7).size(), c.count);
    payload += c.count * c.size;
    ++classes;
  }
  const size_t small = dbNodeStoreBytes(db);
  EXPECT_EQ(small % NODE_STORE_PAGE, 0u);
  EXPECT_GE(small, payload);
  // Pages hold nodes of one class each: at most one partly used page per class, and the rest of a
  // page is less than one node (of at most 544 bytes) and its head.
  const size_t pagesAtMost = payload / (NODE_STORE_PAGE - 544 - 16) + classes;
  EXPECT_LE(small, pagesAtMost * NODE_STORE_PAGE);

  const size_t bigSize = NODE_STORE_CLASSES * NODE_STORE_GRAIN + 100;
  std::vector<uint8_t*> big = pattern.fill(db, 2, bigSize, 8);
  ASSERT_EQ(big.size(), 2u);
  const size_t withBig = dbNodeStoreBytes(db);
  EXPECT_GE(withBig, small + 2 * bigSize);
  dbNodeFree(db, big[0]);
  const size_t oneBig = dbNodeStoreBytes(db);
  EXPECT_GE(oneBig, small + bigSize);
  EXPECT_EQ(withBig - oneBig, oneBig - small);
  dbClose(db);
}

// A freed node comes back once: a second free of it, and a pointer into the middle of a node,
// change nothing. Nodes too large for the pages come and go beside them.
TEST_F(NodePages, FreedNodesComeBackOnce) {
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  std::vector<uint8_t*> nodes = pattern.fill(db, 64, 40, 3);
  ASSERT_EQ(nodes.size(), 64u);
  uint8_t* gone = nodes[10];
  dbNodeFree(db, gone);
  dbNodeFree(db, gone);
  dbNodeFree(db, nodes[20] + 16);  // not a node's start
  auto* first = static_cast<uint8_t*>(dbNodeAlloc(db, 40));
  auto* second = static_cast<uint8_t*>(dbNodeAlloc(db, 40));
  EXPECT_EQ(first, gone);
  EXPECT_NE(second, gone);
  EXPECT_NE(second, nodes[20] + 16);
  ASSERT_NE(second, nullptr);
  std::memset(first, uint8_t(10 * 13 + 3), 40);
  std::memset(second, 0xEE, 40);
  EXPECT_EQ(pattern.intact(nodes, 40, 3), nodes.size());

  const size_t bigSize = NODE_STORE_CLASSES * NODE_STORE_GRAIN + 1;
  std::vector<uint8_t*> big = pattern.fill(db, 3, bigSize, 9);
  ASSERT_EQ(big.size(), 3u);
  dbNodeFree(db, big[1]);
  EXPECT_EQ(pattern.intact({big[0]}, bigSize, 9), 1u);
  EXPECT_EQ(pattern.intact(nodes, 40, 3), nodes.size());
  // big[0] and big[2] are still held: closing the drawing returns them with the pages.
  dbClose(db);
}

// Blocks of four megabytes and more ask for large pages (2 MB) and start on a large page, so that
// none of their bytes falls on small pages. A block is seen as a run of pages handed out one right
// after the other: nodes of one class, three to a page, take every page of a block in turn.
TEST_F(NodePages, LargeBlocksStartOnALargePage) {
  const uintptr_t kLargePage = uintptr_t(2) << 20;
  const size_t kNode = NODE_STORE_CLASSES * NODE_STORE_GRAIN;
  const size_t kPages = (size_t(40) << 20) / NODE_STORE_PAGE;
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  std::vector<uint8_t*> nodes = pattern.fill(db, kPages * 3, kNode, 5);
  ASSERT_EQ(nodes.size(), kPages * 3);
  struct Run {
    uintptr_t first;
    size_t pages;
  };
  std::vector<Run> runs;
  for (uint8_t* node : nodes) {
    const uintptr_t page = pageOf(node);
    if (!runs.empty() && page == runs.back().first + (runs.back().pages - 1) * NODE_STORE_PAGE) continue;
    if (!runs.empty() && page == runs.back().first + runs.back().pages * NODE_STORE_PAGE) {
      ++runs.back().pages;
      continue;
    }
    runs.push_back({page, 1});
  }
  size_t large = 0;
  for (const Run& run : runs) {
    if (run.pages * NODE_STORE_PAGE < (size_t(4) << 20)) continue;
    ++large;
    EXPECT_EQ(run.first % kLargePage, 0u) << "a block of " << run.pages << " pages";
  }
  // Forty megabytes take the 4 MB block and several of 8 MB.
  EXPECT_GE(large, 4u);
  EXPECT_EQ(pattern.intact(nodes, kNode, 5), nodes.size());
  dbClose(db);
}

// A drawing closed and a drawing of the same size loaded after it: the second finds the blocks it
// needs among those the first gave back. Only the few small blocks a drawing starts with come
// from the heap again; without the blocks kept, thirty megabytes of nodes take ten blocks or more
// (they grow from 64 KB by doubling up to 8 MB).
TEST_F(NodePages, AClosedDrawingsBlocksCarryTheNextOne) {
  const size_t kLines = 200000, kLineSize = 94, kIndexNodes = 20000, kIndexSize = 544;
  DrawingDb* first = dbCreate();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(pattern.fill(first, kLines, kLineSize, 1).size(), kLines);
  ASSERT_EQ(pattern.fill(first, kIndexNodes, kIndexSize, 2).size(), kIndexNodes);
  dbClose(first);

  DrawingDb* second = dbCreate();
  ASSERT_NE(second, nullptr);
  hostTestFailAllocAfter(5);
  std::vector<uint8_t*> lines = pattern.fill(second, kLines, kLineSize, 3);
  std::vector<uint8_t*> index = pattern.fill(second, kIndexNodes, kIndexSize, 4);
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(lines.size(), kLines);
  EXPECT_EQ(index.size(), kIndexNodes);
  EXPECT_EQ(pattern.intact(lines, kLineSize, 3), lines.size());
  EXPECT_EQ(pattern.intact(index, kIndexSize, 4), index.size());
  dbClose(second);
}

}  // namespace
