#include "engine/core/handle_index.h"

#include <map>
#include <random>
#include <vector>

#include "engine/core/drawing.h"
#include "engine_fixture.h"

namespace {

class IndexTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = dbCreate();
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override {
    dbClose(db);
    EngineTest::TearDown();
  }
  static void* rec(uint64_t v) { return reinterpret_cast<void*>(uintptr_t(v * 16 + 8)); }
  int16_t insert(uint64_t v) {
    DbHandle h = testHandle(v);
    return dbIndexInsert(db, &h, rec(v));
  }
  int16_t remove(uint64_t v) {
    DbHandle h = testHandle(v);
    return dbIndexDelete(db, &h);
  }
  void* find(uint64_t v) {
    DbHandle h = testHandle(v);
    return dbIndexFind(db, &h, db->indexRoot);
  }
  IndexNode read(IndexNode* n) {
    IndexNode img;
    dbIndexReadNode(db, n, &img);
    return img;
  }
  static uint64_t key(const IndexItem& it) {
    uint64_t v = 0;
    for (uint8_t b : it.handle.b) v = (v << 8) | b;
    return v;
  }
  // Walks the tree through the cache and checks the B-tree rules; returns the number of keys.
  size_t check(IndexNode* n, bool root, uint64_t lo, uint64_t hi, int depth, int* leafDepth) {
    IndexNode img = read(n);
    EXPECT_LE(img.count, INDEX_MAX_KEYS);
    EXPECT_GE(img.count, root ? 1 : INDEX_MIN_KEYS);
    for (int i = 0; i < img.count; ++i) {
      uint64_t k = key(img.items[i]);
      EXPECT_GE(k, lo);
      EXPECT_LE(k, hi);
      if (i) {
        EXPECT_LT(key(img.items[i - 1]), k);
      }
      EXPECT_EQ(img.items[i].record, rec(k));
    }
    size_t total = size_t(img.count);
    if (!img.children[0]) {
      if (*leafDepth < 0) *leafDepth = depth;
      EXPECT_EQ(depth, *leafDepth);
      for (int i = 0; i <= img.count; ++i) EXPECT_EQ(img.children[i], nullptr);
      return total;
    }
    for (int i = 0; i <= img.count; ++i) {
      uint64_t clo = i ? key(img.items[i - 1]) + 1 : lo;
      uint64_t chi = i < img.count ? key(img.items[i]) - 1 : hi;
      EXPECT_NE(img.children[i], nullptr);
      if (img.children[i]) total += check(img.children[i], false, clo, chi, depth + 1, leafDepth);
    }
    return total;
  }
  size_t checkTree() {
    if (!db->indexRoot) return 0;
    int leafDepth = -1;
    return check(db->indexRoot, true, 0, UINT64_MAX, 0, &leafDepth);
  }
  DrawingDb* db = nullptr;
};

TEST_F(IndexTest, FirstInsertMakesALeafRoot) {
  EXPECT_EQ(find(5), nullptr);
  ASSERT_EQ(insert(5), 1);
  IndexNode root = read(db->indexRoot);
  EXPECT_EQ(root.count, 1);
  EXPECT_EQ(root.children[0], nullptr);
  EXPECT_EQ(find(5), rec(5));
  EXPECT_EQ(find(4), nullptr);
}

TEST_F(IndexTest, TwentyThirdInsertSplitsTheRoot) {
  for (uint64_t v = 1; v <= 23; ++v) ASSERT_EQ(insert(v * 10), 1);
  IndexNode root = read(db->indexRoot);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(key(root.items[0]), 120u);  // the 12th smallest
  EXPECT_EQ(read(root.children[0]).count, 11);
  EXPECT_EQ(read(root.children[1]).count, 11);
  EXPECT_EQ(checkTree(), 23u);
}

TEST_F(IndexTest, DuplicateGives292AndTheHandle) {
  ASSERT_EQ(insert(0xABCDEF), 1);
  DbHandle h = testHandle(0xABCDEF);
  EXPECT_EQ(dbIndexInsert(db, &h, rec(1)), 2);
  EXPECT_EQ(gEngine->errorCode, 292);
  EXPECT_EQ(dbHandleCompare(gEngine->errorHandle, h), 0);
  EXPECT_EQ(find(0xABCDEF), rec(0xABCDEF));
  EXPECT_EQ(checkTree(), 1u);
}

TEST_F(IndexTest, KeyPositionScansLinearly) {
  IndexItem items[3] = {{testHandle(10), nullptr}, {testHandle(20), nullptr}, {testHandle(30), nullptr}};
  const struct {
    uint64_t h;
    int16_t pos;
  } cases[] = {{5, 0}, {10, 0}, {11, 1}, {20, 1}, {30, 2}, {31, 3}, {0xFF00000000000000ull, 3}};
  for (const auto& c : cases) {
    DbHandle h = testHandle(c.h);
    EXPECT_EQ(dbIndexKeyPosition(&h, items, 3), c.pos) << c.h;
  }
}

TEST_F(IndexTest, HandlesCompareAsUnsignedBigEndian) {
  // 0x80.. would be negative as a signed byte; it must sort after 0x7F..
  ASSERT_EQ(insert(0x8000000000000001ull), 1);
  ASSERT_EQ(insert(0x7F00000000000000ull), 1);
  ASSERT_EQ(insert(0x00000000000000FFull), 1);
  EXPECT_EQ(checkTree(), 3u);
  EXPECT_EQ(dbHandleCompare(gEngine->highestHandle, testHandle(0x8000000000000001ull)), 0);
}

TEST_F(IndexTest, DeletesBorrowMergeAndCollapse) {
  for (uint64_t v = 1; v <= 200; ++v) ASSERT_EQ(insert(v), 1);
  EXPECT_EQ(checkTree(), 200u);
  EXPECT_EQ(remove(1000), 4);
  // Ascending, descending and middle-out deletions exercise both siblings.
  for (uint64_t v = 1; v <= 60; ++v) ASSERT_EQ(remove(v), 1) << v;
  EXPECT_EQ(checkTree(), 140u);
  for (uint64_t v = 200; v > 150; --v) ASSERT_EQ(remove(v), 1) << v;
  EXPECT_EQ(checkTree(), 90u);
  for (uint64_t v = 61; v <= 150; v += 2) ASSERT_EQ(remove(v), 1) << v;
  EXPECT_EQ(checkTree(), 45u);
  for (uint64_t v = 62; v <= 150; v += 2) ASSERT_EQ(remove(v), 1) << v;
  EXPECT_EQ(db->indexRoot, nullptr);
  for (uint64_t v = 1; v <= 200; ++v) EXPECT_EQ(find(v), nullptr);
  EXPECT_EQ(remove(5), 4);
  ASSERT_EQ(insert(7), 1);  // usable again after emptying
  EXPECT_EQ(find(7), rec(7));
}

TEST_F(IndexTest, RandomisedAgainstStdMap) {
  std::mt19937_64 rng(20261216);
  std::map<uint64_t, void*> model;
  // A key range a little larger than the live set gives plenty of duplicates and hits.
  std::uniform_int_distribution<uint64_t> keyDist(1, 60000);
  std::uniform_int_distribution<int> opDist(0, 9);
  for (int step = 0; step < 100000; ++step) {
    uint64_t k = keyDist(rng);
    if (step % 3 == 0) k = (k << 40) | (k * 7919);  // spread some keys over all bytes
    int op = opDist(rng);
    if (op < 5) {
      int16_t r = insert(k);
      bool fresh = model.emplace(k, rec(k)).second;
      ASSERT_EQ(r, fresh ? 1 : 2) << step;
    } else if (op < 8) {
      auto it = model.find(k);
      ASSERT_EQ(find(k), it == model.end() ? nullptr : it->second) << step;
    } else {
      int16_t r = remove(k);
      ASSERT_EQ(r, model.erase(k) ? 1 : 4) << step;
    }
    if (step % 20000 == 19999) {
      ASSERT_EQ(checkTree(), model.size()) << step;
    }
  }
  EXPECT_GT(model.size(), 1000u);
  for (const auto& [k, v] : model) ASSERT_EQ(find(k), v);
  // Every cached node is one of the tree's; free entries hold nothing.
  for (const auto& e : db->indexCache) {
    if (e.uses < 0) {
      EXPECT_EQ(e.node, nullptr);
    }
  }
  // The tree goes with the drawing (dbClose in TearDown; leaks show in the sanitizer build).
}

// The node's contents as the cache holds them, without counting a use.
IndexNode peek(DrawingDb* d, IndexNode* n) {
  for (const auto& e : d->indexCache)
    if (e.node == n && e.uses >= 0) return e.copy;
  return *n;
}

// Nodes in walk order, so that the nodes of two trees can be paired.
void walkOrder(DrawingDb* d, IndexNode* n, std::map<IndexNode*, int>& order) {
  if (!n) return;
  order.emplace(n, int(order.size()));
  IndexNode img = peek(d, n);
  if (img.children[0])
    for (int i = 0; i <= img.count; ++i) walkOrder(d, img.children[i], order);
}

// Keys arriving in ascending runs (as a file's records do) go straight into the leaf of the
// previous insertion, also right after it was split: the tree, the results and the cache's use
// counts must be those of the full descents, which the second drawing is made to take every
// time (it remembers no path at all).
TEST_F(IndexTest, InsertsInOrderTakeTheShortWayWithTheSameResult) {
  DrawingDb* full = dbCreate();
  ASSERT_NE(full, nullptr);
  full->indexLastPath.off = true;
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<uint64_t> start(1, 1u << 20);
  std::uniform_int_distribution<int> runLength(1, 400), opDist(0, 19);
  std::map<uint64_t, void*> model;
  auto onBoth = [&](auto op) {
    auto a = op(db), b = op(full);
    EXPECT_EQ(a, b);
    return a;
  };
  for (int run = 0; run < 300; ++run) {
    uint64_t k = start(rng);
    for (int n = runLength(rng); n > 0; --n, k += 1 + (rng() % 3)) {
      DbHandle h = testHandle(k);
      int op = opDist(rng);
      if (op < 14) {
        bool fresh = model.emplace(k, rec(k)).second;
        ASSERT_EQ(onBoth([&](DrawingDb* d) { return dbIndexInsert(d, &h, rec(k)); }), fresh ? 1 : 2);
      } else if (op < 18) {
        DbHandle q = testHandle(op == 14 ? k - 1 : k + 1);  // just behind or ahead of the run
        onBoth([&](DrawingDb* d) { return dbIndexFind(d, &q, d->indexRoot); });
      } else {
        DbHandle q = testHandle(k / 2);
        model.erase(k / 2);
        onBoth([&](DrawingDb* d) { return dbIndexDelete(d, &q); });
      }
    }
    // Same shape, same keys, and the cache holds the same nodes with the same counts.
    std::map<IndexNode*, int> a, b;
    walkOrder(db, db->indexRoot, a);
    walkOrder(full, full->indexRoot, b);
    ASSERT_EQ(a.size(), b.size()) << run;
    std::vector<IndexNode*> byOrder(b.size());
    for (auto [node, i] : b) byOrder[size_t(i)] = node;
    for (auto [node, i] : a) {
      IndexNode x = peek(db, node), y = peek(full, byOrder[size_t(i)]);
      ASSERT_EQ(x.count, y.count) << run;
      for (int j = 0; j < x.count; ++j) {
        ASSERT_EQ(key(x.items[j]), key(y.items[j])) << run;
        ASSERT_EQ(x.items[j].record, y.items[j].record) << run;
      }
    }
    for (int e = 0; e < INDEX_CACHE_SIZE; ++e) {
      const IndexCacheEntry& x = db->indexCache[e];
      const IndexCacheEntry& y = full->indexCache[e];
      ASSERT_EQ(x.uses, y.uses) << run << " entry " << e;
      ASSERT_EQ(x.node ? a.at(x.node) : -1, y.node ? b.at(y.node) : -1) << run << " entry " << e;
    }
  }
  EXPECT_EQ(checkTree(), model.size());
  for (const auto& [k, v] : model) ASSERT_EQ(find(k), v);
  dbClose(full);
}

TEST_F(IndexTest, EvictionWritesBackBeforeReuse) {
  // Enough keys for far more than 16 nodes; every node is written at least once.
  for (uint64_t v = 1; v <= 2000; ++v) ASSERT_EQ(insert(v * 3), 1);
  int used = 0;
  for (const auto& e : db->indexCache) used += e.uses >= 0;
  EXPECT_EQ(used, INDEX_CACHE_SIZE);
  // Drop the cache: only the heap nodes remain, so they must be current.
  for (auto& e : db->indexCache)
    if (e.uses >= 0) hostMemCopy(e.node, &e.copy, sizeof(IndexNode));
  dbIndexResetCache(db);
  EXPECT_EQ(checkTree(), 2000u);
  for (uint64_t v = 1; v <= 2000; ++v) ASSERT_EQ(find(v * 3), rec(v * 3));
}

TEST_F(IndexTest, CacheTakesTheLeastUsedLowestIndex) {
  static IndexNode nodes[18];
  IndexNode img{};
  for (int i = 0; i < 16; ++i) {
    img.count = int16_t(i);
    dbIndexWriteNode(db, &nodes[i], &img);
    EXPECT_EQ(db->indexCache[i].node, &nodes[i]);
  }
  IndexNode out;
  for (int i = 0; i < 16; ++i)
    if (i != 3 && i != 9) dbIndexReadNode(db, &nodes[i], &out);  // 3 and 9 stay at 0 uses
  img.count = 16;
  dbIndexWriteNode(db, &nodes[16], &img);
  EXPECT_EQ(db->indexCache[3].node, &nodes[16]);
  EXPECT_EQ(nodes[3].count, 3);  // written back before reuse
  dbIndexReadNode(db, &nodes[16], &out);
  img.count = 17;
  dbIndexWriteNode(db, &nodes[17], &img);
  EXPECT_EQ(db->indexCache[9].node, &nodes[17]);
  // A node already cached keeps its entry; its use count restarts.
  img.count = 5;
  dbIndexWriteNode(db, &nodes[5], &img);
  EXPECT_EQ(db->indexCache[5].uses, 0);
  dbIndexReadNode(db, &nodes[5], &out);
  EXPECT_EQ(out.count, 5);
  dbIndexResetCache(db);
}

TEST_F(IndexTest, AllocationFailures) {
  hostTestFailAllocAfter(0);
  EXPECT_EQ(insert(1), 0);
  EXPECT_EQ(gEngine->errorCode, 214);
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(db->indexRoot, nullptr);
  ASSERT_EQ(insert(1), 1);
  // Deleting takes no memory: the undo of a failed operation goes through with none left.
  for (uint64_t v = 2; v <= 600; ++v) ASSERT_EQ(insert(v), 1);
  hostTestFailAllocAfter(0);
  for (uint64_t v = 600; v >= 1; --v) ASSERT_EQ(remove(v), 1) << v;
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(find(1), nullptr);
  EXPECT_EQ(db->indexRoot, nullptr);
}

}  // namespace
