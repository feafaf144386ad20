/*
 * Exercises an intrusive doubly linked list, first on its own and then with nodes registered by
 * handle in a drawing's index. Test nodes embed the list link, so the helpers build them as plain
 * images, have the list code copy them, and cast the link back to read the value. The walk in
 * values() ties the tests together: it compares next links, prev links, owner, last node and count
 * in one pass. A node belongs either to a list or to the test, and that decides who frees it. The
 * later tests add injected allocation failures and expect the lists and the index to be left as
 * they were.
 */
#include "engine/core/list.h"

#include <vector>

#include "engine/core/drawing.h"
#include "engine_fixture.h"

namespace {

// The link must stay the first member: value() casts a DbListLink pointer straight to IntNode, and
// the image is copied whole, link included.
struct IntNode {
  DbListLink link;
  int32_t value;
};

// The second list supplies nodes foreign to the first. Nodes linked in a list are left to
// dbListDestroy, so a node still linked at TearDown must not be in loose as well, or it would be
// freed twice.
class ListTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    list = dbListCreate();
    other = dbListCreate();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    dbListDestroy(list);
    dbListDestroy(other);
    for (DbListLink* n : loose) hostFree(n);
    EngineTest::TearDown();
  }
  // An unlinked node carrying v.
  DbListLink* node(int32_t v) {
    IntNode image{};
    image.value = v;
    // Mode 0 makes the copy without linking it, so the list's count and order do not change.
    return dbListAddCopy(&image, sizeof image, list, 0, nullptr);
  }
  // A chain of unlinked nodes.
  DbListLink* chain(std::initializer_list<int32_t> values) {
    // Only the next links are set here. The insertion has to fill in prev and owner, which
    // values() then checks.
    DbListLink* head = nullptr;
    DbListLink* tail = nullptr;
    for (int32_t v : values) {
      DbListLink* n = node(v);
      if (tail)
        tail->next = n;
      else
        head = n;
      tail = n;
    }
    return head;
  }
  static int32_t value(DbListLink* n) { return reinterpret_cast<IntNode*>(n)->value; }
  // Values by next links, checked against the prev links and the count.
  std::vector<int32_t> values(DbList* l) {
    std::vector<int32_t> out;
    DbListLink* prev = nullptr;
    // When the walk ends, prev is the last node, or null for an empty list, so one comparison with
    // dbListLast covers both cases.
    for (DbListLink* n = dbListFirst(l); n; n = n->next) {
      EXPECT_EQ(n->prev, prev);
      EXPECT_EQ(n->owner, l);
      out.push_back(value(n));
      prev = n;
    }
    EXPECT_EQ(dbListLast(l), prev);
    EXPECT_EQ(dbListCount(l), int32_t(out.size()));
    return out;
  }
  DbList* list = nullptr;
  DbList* other = nullptr;
  std::vector<DbListLink*> loose;  // unlinked nodes the test must free
};

using V = std::vector<int32_t>;

TEST_F(ListTest, NewHeadIsEmpty) {
  EXPECT_EQ(dbListCount(list), 0);
  EXPECT_EQ(dbListFirst(list), nullptr);
  EXPECT_EQ(dbListCurrent(list), nullptr);
  EXPECT_EQ(dbListLast(list), nullptr);
  int32_t buf = 0;
  EXPECT_EQ(dbListReadNext(list, &buf, 4), 0);
  EXPECT_EQ(dbListCount(nullptr), 0);
  EXPECT_EQ(dbListFirst(nullptr), nullptr);
}

TEST_F(ListTest, ChainIntoEmptyListSetsFirstCursorLast) {
  DbListLink* c = chain({1, 2, 3});
  // Only the head of the chain is passed; the result is the number of nodes linked, found by
  // following next. A null position is accepted here because the list is empty.
  EXPECT_EQ(dbListInsertChain(list, nullptr, c), 3);
  EXPECT_EQ(dbListFirst(list), c);
  EXPECT_EQ(dbListCurrent(list), c);
  EXPECT_EQ(value(dbListLast(list)), 3);
  EXPECT_EQ(values(list), (V{1, 2, 3}));
}

TEST_F(ListTest, InsertPositionsAndCursor) {
  dbListAppendChain(list, chain({1, 2, 3}));
  DbListLink* second = dbListFirst(list)->next;
  // The cursor is parked on value 2, and the insertions that follow on either side of it must not
  // move it.
  ASSERT_EQ(dbListSetCursor(list, second), 0);

  EXPECT_EQ(dbListInsertBefore(list, dbListFirst(list), chain({10, 11})), 2);  // before first: the front
  EXPECT_EQ(values(list), (V{10, 11, 1, 2, 3}));
  EXPECT_EQ(dbListCurrent(list), second);

  // dbListInsertChain puts the chain after the given node, so 20 lands behind 2. With 30 at the
  // end, 0 in front and 15 just before the cursor, 10 11 1 2 3 becomes 0 10 11 1 15 2 20 3 30.
  EXPECT_EQ(dbListInsertChain(list, second, chain({20})), 1);
  EXPECT_EQ(dbListAppendChain(list, chain({30})), 1);
  EXPECT_EQ(dbListInsertFront(list, chain({0})), 1);
  EXPECT_EQ(dbListInsertBeforeCursor(list, chain({15})), 1);
  EXPECT_EQ(values(list), (V{0, 10, 11, 1, 15, 2, 20, 3, 30}));
  EXPECT_EQ(dbListCurrent(list), second);

  DbListLink* n = node(99);
  EXPECT_EQ(dbListAppend(list, n), 1);
  EXPECT_EQ(dbListLast(list), n);
  // Nothing to append counts as zero nodes linked, while a missing list is an error, -1.
  EXPECT_EQ(dbListAppend(list, nullptr), 0);
  EXPECT_EQ(dbListAppend(nullptr, n), -1);
}

TEST_F(ListTest, RefusalsChangeNothing) {
  dbListAppendChain(list, chain({1, 2}));
  dbListAppendChain(other, chain({7}));
  DbListLink* foreign = dbListFirst(other);
  // Refused insertions leave the chain with the caller, so this node can sit in loose from the
  // start.
  DbListLink* extra = chain({5});
  loose.push_back(extra);

  EXPECT_EQ(dbListInsertChain(nullptr, nullptr, extra), -1);
  // -2 is for a position that belongs to another list, as distinct from -1 for no list at all.
  EXPECT_EQ(dbListInsertChain(list, foreign, extra), -2);
  EXPECT_EQ(dbListInsertChain(list, nullptr, nullptr), 0);
  EXPECT_EQ(dbListSetCursor(list, foreign), -1);
  EXPECT_EQ(dbListCurrent(list), dbListFirst(list));
  EXPECT_EQ(dbListUnlink(list, foreign), nullptr);
  EXPECT_EQ(dbListAppendChain(nullptr, extra), -1);
  EXPECT_EQ(dbListInsertBefore(nullptr, foreign, extra), -1);

  // A null cursor is a valid state, but it gives no node to insert before, so the next call
  // refuses rather than appending.
  ASSERT_EQ(dbListSetCursor(list, nullptr), 0);  // cursor at the end
  EXPECT_EQ(dbListInsertBeforeCursor(list, extra), -1);
  EXPECT_EQ(values(list), (V{1, 2}));
}

TEST_F(ListTest, UnlinkOnlyNodeEmptiesList) {
  DbListLink* n = node(4);
  dbListAppend(list, n);
  EXPECT_EQ(dbListUnlink(list, n), n);
  // Unlinking hands the node back to the caller, so from here the test has to free it.
  loose.push_back(n);
  EXPECT_EQ(dbListCount(list), 0);
  EXPECT_EQ(dbListFirst(list), nullptr);
  EXPECT_EQ(dbListCurrent(list), nullptr);
  EXPECT_EQ(dbListLast(list), nullptr);
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(n->prev, nullptr);
  EXPECT_EQ(dbListPopLast(list), nullptr);
}

TEST_F(ListTest, UnlinkRangesFromEveryPlace) {
  dbListAppendChain(list, chain({1, 2, 3, 4, 5, 6}));
  // Counts from zero and walks afresh on each call, so positions stay right after removals. There
  // is no end check: i must be below the current count.
  auto at = [&](int i) {
    DbListLink* n = dbListFirst(list);
    while (i--) n = n->next;
    return n;
  };
  // Positions 2 and 3 hold the values 3 and 4. The run comes back cut off at both ends, which lets
  // it go straight into the other list as a chain.
  DbListLink* run = dbListUnlinkRange(list, at(2), at(3));  // middle
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(value(run), 3);
  EXPECT_EQ(value(run->next), 4);
  EXPECT_EQ(run->next->next, nullptr);
  EXPECT_EQ(run->prev, nullptr);
  EXPECT_EQ(values(list), (V{1, 2, 5, 6}));
  dbListAppendChain(other, run);

  // A range may start and end on the same node. This takes 1 from 1 2 5 6, and the pop takes 6,
  // leaving 2 5.
  DbListLink* front = dbListUnlinkRange(list, at(0), at(0));
  loose.push_back(front);
  DbListLink* back = dbListPopLast(list);
  loose.push_back(back);
  EXPECT_EQ(value(front), 1);
  EXPECT_EQ(value(back), 6);
  EXPECT_EQ(values(list), (V{2, 5}));
  EXPECT_EQ(values(other), (V{3, 4}));
}

TEST_F(ListTest, UnlinkRangeRefusesQBeforeP) {
  dbListAppendChain(list, chain({1, 2, 3, 4}));
  DbListLink* second = dbListFirst(list)->next;
  DbListLink* fourth = dbListLast(list);
  // Following next from the fourth node never reaches the second, so the range is refused with the
  // list still whole.
  EXPECT_EQ(dbListUnlinkRange(list, fourth, second), nullptr);
  EXPECT_EQ(values(list), (V{1, 2, 3, 4}));
}

TEST_F(ListTest, DataNodesRoundTrip) {
  const char* words[] = {"alpha", "beta", "gamma"};
  // The size includes the terminating zero, so what is read back is a complete string. The longest
  // takes 6 bytes and fits buf.
  for (const char* w : words) ASSERT_NE(dbListAppendData(w, uint16_t(strlen(w) + 1), list), nullptr);
  EXPECT_EQ(dbListCount(list), 3);
  // Reading starts at the cursor and moves it on by one node, so after three reads the fourth
  // finds the end and gives 0.
  dbListRewind(list);
  char buf[8];
  for (const char* w : words) {
    ASSERT_EQ(dbListReadNext(list, buf, uint16_t(strlen(w) + 1)), 1);
    EXPECT_STREQ(buf, w);
  }
  EXPECT_EQ(dbListReadNext(list, buf, 1), 0);
  EXPECT_EQ(dbListAppendData("x", 1, nullptr), nullptr);
}

TEST_F(ListTest, AddCopyByMode) {
  IntNode image{};
  image.value = 1;
  // The same image is changed and reused for the later adds, so the final order 2 3 1 also shows
  // that nodes hold their own bytes. Node a is kept as the anchor for the insertion before it.
  DbListLink* a = dbListAddCopy(&image, sizeof image, list, DB_LIST_ADD_END, nullptr);
  image.value = 2;
  dbListAddCopy(&image, sizeof image, list, DB_LIST_ADD_FRONT, nullptr);
  image.value = 3;
  dbListAddCopy(&image, sizeof image, list, DB_LIST_ADD_BEFORE, a);
  image.value = 4;
  DbListLink* loner = dbListAddCopy(&image, sizeof image, list, 0, nullptr);
  loose.push_back(loner);
  EXPECT_EQ(values(list), (V{2, 3, 1}));
  EXPECT_EQ(loner->next, nullptr);
  EXPECT_EQ(value(loner), 4);
  // Linking before a node of another list fails and keeps nothing.
  dbListAppend(other, node(9));
  EXPECT_EQ(dbListAddCopy(&image, sizeof image, list, DB_LIST_ADD_BEFORE, dbListFirst(other)), nullptr);
  EXPECT_EQ(dbListCount(list), 3);
}

TEST_F(ListTest, AllocationFailuresSetTheirCodes) {
  // 0 makes the very next allocation fail and -1 turns the failures off again. The codes tell the
  // callers apart: 218 for a list head, 222 for a data node, 223 for a copied node.
  hostTestFailAllocAfter(0);
  EXPECT_EQ(dbListCreate(), nullptr);
  EXPECT_EQ(gEngine->errorCode, 218);
  EXPECT_EQ(dbListAppendData("ab", 2, list), nullptr);
  EXPECT_EQ(gEngine->errorCode, 222);
  IntNode image{};
  EXPECT_EQ(dbListAddCopy(&image, sizeof image, list, DB_LIST_ADD_END, nullptr), nullptr);
  EXPECT_EQ(gEngine->errorCode, 223);
  hostTestFailAllocAfter(-1);
  EXPECT_EQ(dbListCount(list), 0);
}

// The hook is a plain function and can carry no state, so the count lives outside the test, which
// must zero it first. Codes other than 2 are not counted.
int outOfMemoryCalls = 0;
void countOutOfMemory(int code) {
  if (code == 2) ++outOfMemoryCalls;
}

TEST_F(ListTest, AllocationFailureTellsTheHook) {
  gEngine->outOfMemoryHook = countOutOfMemory;
  outOfMemoryCalls = 0;
  hostTestFailAllocAfter(0);
  EXPECT_EQ(dbListCreate(), nullptr);
  EXPECT_EQ(outOfMemoryCalls, 1);
}

class ListObjectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = dbCreate();
    ASSERT_NE(db, nullptr);
    layers = dbListCreate();
    styles = dbListCreate();
  }
  void TearDown() override {
    // Lists of our own: the drawing's tables expect real table records.
    dbListDestroy(layers);
    dbListDestroy(styles);
    dbClose(db);
    EngineTest::TearDown();
  }
  DrawingDb* db = nullptr;
  DbList* layers = nullptr;
  DbList* styles = nullptr;
};

TEST_F(ListObjectTest, RegistersUnderItsHandle) {
  IntNode image{};
  image.value = 5;
  DbHandle h = testHandle(0x2A);
  DbListLink* n = dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr);
  ASSERT_NE(n, nullptr);
  // The index records the node itself, so the lookup must return the same pointer as the add.
  EXPECT_EQ(dbIndexFind(db, &h, db->indexRoot), n);
  EXPECT_EQ(dbListCount(layers), 1);
}

TEST_F(ListObjectTest, RefusesNullAndDuplicateHandles) {
  IntNode image{};
  DbHandle zero = testHandle(0);
  EXPECT_EQ(dbListAddObject(&zero, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr), nullptr);
  EXPECT_EQ(gEngine->errorCode, 231);

  DbHandle h = testHandle(0x1234);
  DbListLink* first = dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr), nullptr);
  // The caller sees 172 here, whereas dbIndexInsert called directly reports a duplicate as 292.
  // The handle at fault is still left in errorHandle.
  EXPECT_EQ(gEngine->errorCode, 172);
  EXPECT_EQ(dbHandleCompare(gEngine->errorHandle, h), 0);
  EXPECT_EQ(dbListCount(layers), 1);
  // The earlier node keeps its registration; a refused duplicate must not replace it.
  EXPECT_EQ(dbIndexFind(db, &h, db->indexRoot), first);
}

TEST_F(ListObjectTest, FailedLinkLeavesNoIndexEntry) {
  IntNode image{};
  DbHandle h = testHandle(0x77);
  DbHandle other = testHandle(0x78);
  dbListAddObject(&other, db, &image, sizeof image, styles, DB_LIST_ADD_END, nullptr);
  // This node is in styles, so adding before it in layers has to fail at the linking step, and the
  // handle must not stay in the index without a linked node.
  DbListLink* foreign = dbListFirst(styles);
  EXPECT_EQ(dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_BEFORE, foreign), nullptr);
  EXPECT_EQ(dbIndexFind(db, &h, db->indexRoot), nullptr);
  EXPECT_EQ(dbListCount(layers), 0);
  // The handle is free for a later add.
  EXPECT_NE(dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr), nullptr);
}

TEST_F(ListObjectTest, IndexFailureGives173) {
  IntNode image{};
  DbHandle h = testHandle(0x99);
  hostTestFailAllocAfter(1);  // the node, but not the index root
  EXPECT_EQ(dbListAddObject(&h, db, &image, sizeof image, layers, DB_LIST_ADD_END, nullptr), nullptr);
  hostTestFailAllocAfter(-1);
  // The index is empty, so registering the first handle needs memory for a root. When that fails
  // the node is dropped too, and the code left behind is 173 rather than the 223 of a failed node
  // copy.
  EXPECT_EQ(gEngine->errorCode, 173);
  EXPECT_EQ(dbListCount(layers), 0);
  EXPECT_EQ(db->indexRoot, nullptr);
}

}  // namespace
