// Entity-list operations keep the list, the handle index, the insert lists and the paper-space
// viewport list in step, and leave everything as it was when they fail.
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "tests/core_records/records_test.h"

namespace {

class EntityLists : public RecordsTest {
 protected:
  std::vector<uint64_t> handlesOf(DbList* list) {
    std::vector<uint64_t> out;
    for (DbListLink* n = dbListFirst(list); n;) {
      int16_t kind;
      DbHandle h;
      dbEntityNodeKind(n, &kind, &h);
      out.push_back(U(h));
      DbListLink l;
      std::memcpy(&l, n, sizeof l);
      n = l.next;
    }
    return out;
  }
  std::vector<uint64_t> insertsOf(const DbHandle& block) {
    std::vector<uint64_t> out;
    BlockHeader b;
    EXPECT_EQ(dbSeekBlock(db, &block, &b), 1);
    if (!b.inserts) return out;
    BlobStream* s = blobOpenRead(b.inserts);
    DbHandle h;
    while (blobReadHandle(s, &h)) out.push_back(U(h));
    blobClose(s);
    return out;
  }
  std::vector<uint64_t> viewportRecords() {
    std::vector<uint64_t> out;
    for (DbListLink* n = dbListFirst(db->vpEntHeaders); n;) {
      VpEntRecord v;
      std::memcpy(&v, reinterpret_cast<uint8_t*>(n) + DB_LIST_LINK_SIZE, sizeof v);
      out.push_back(U(v.viewport));
      EXPECT_EQ(dbIndexFind(db, &v.viewport, db->indexRoot), v.node);
      DbListLink l;
      std::memcpy(&l, n, sizeof l);
      n = l.next;
    }
    return out;
  }
  DbHandle addInsert(DbList* list, const DbHandle& block) {
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_INSERT;
    dbInitEntityRecord(db, &h, &r);
    r.insert.block = block;
    return addEntity(list, ENT_INSERT, &h, &r);
  }
  DbHandle addViewport(DbList* list, int16_t id) {
    EntityHeader h{};
    EntityRecord r;
    h.kind = ENT_VIEWPORT;
    dbInitEntityRecord(db, &h, &r);
    r.viewport.id = id;
    return addEntity(list, ENT_VIEWPORT, &h, &r);
  }
};

// Entity nodes come from blocks of the drawing: a freed node is taken again by the next node of
// its size, a node too large for the blocks has a heap block of its own, and both go with the
// drawing (the sanitizer build sees any leak or stray access).
TEST_F(EntityLists, FreedNodesServeTheNextOfTheirSize) {
  makeDrawing();
  DbList* ms = db->modelSpaceEntities;
  DbHandle a = addEntity(ms, ENT_LINE);
  DbHandle b = addEntity(ms, ENT_LINE);
  void* nodeA = dbIndexFind(db, &a, db->indexRoot);
  ASSERT_NE(nodeA, nullptr);
  ASSERT_EQ(dbDeleteEntity(db, ms, &a, 1), 1);
  DbHandle c = addEntity(ms, ENT_LINE);
  EXPECT_EQ(dbIndexFind(db, &c, db->indexRoot), nodeA);

  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_MTEXT;
  dbInitEntityRecord(db, &h, &r);
  std::memset(r.mtext.text, 'x', 1500);
  r.mtext.text[1500] = 0;
  DbHandle big = addEntity(ms, ENT_MTEXT, &h, &r);
  EntityHeader back{};
  EntityRecord backRec;
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &big, &back, &backRec), 1);
  EXPECT_EQ(std::strlen(backRec.mtext.text), 1500u);
  // Replaced by a short text, the large node goes back to the heap.
  r.mtext.text[10] = 0;
  h.handle = big;
  ASSERT_EQ(dbUpdateEntity(db, ms, &big, &h, &r), 1);
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &big, &back, &backRec), 1);
  EXPECT_STREQ(backRec.mtext.text, "xxxxxxxxxx");
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(b), U(c), U(big)}));
}

// With the heap exhausted, appends go on while the current block has room; the one that needs
// a new block (or index node) fails and leaves nothing behind, and the next one with memory works.
TEST_F(EntityLists, AppendThatNeedsMemoryFailsCleanly) {
  makeDrawing();
  DbList* ms = db->modelSpaceEntities;
  addEntity(ms, ENT_LINE);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_LINE;
  dbInitEntityRecord(db, &h, &r);
  hostTestFailAllocAfter(0);
  int appended = 0;
  int16_t ok = 1;
  while (ok && appended < 100000) {
    h.handle = next();
    ok = dbAppendEntity(db, ms, &h, &r);
    appended += ok;
  }
  hostTestFailAllocAfter(-1);
  ASSERT_EQ(ok, 0);
  EXPECT_TRUE(gEngine->errorCode == 223 || gEngine->errorCode == 173) << gEngine->errorCode;
  EXPECT_EQ(dbListCount(ms), 1 + appended);
  EXPECT_EQ(dbIndexFind(db, &h.handle, db->indexRoot), nullptr);
  ASSERT_EQ(dbAppendEntity(db, ms, &h, &r), 1);
  EXPECT_EQ(dbListCount(ms), 2 + appended);
}

TEST_F(EntityLists, InsertPlacesAfterTheGivenEntityOrAtTheFront) {
  makeDrawing();
  DbList* ms = db->modelSpaceEntities;
  DbHandle a = addEntity(ms, ENT_LINE);
  DbHandle b = addEntity(ms, ENT_LINE);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_POINT;
  dbInitEntityRecord(db, &h, &r);

  h.handle = next();
  ASSERT_EQ(dbInsertEntity(db, ms, &h, &r, &b), 1);  // after the last: appended
  DbHandle c = h.handle;
  h.handle = next();
  DbHandle zero{};
  ASSERT_EQ(dbInsertEntity(db, ms, &h, &r, &zero), 1);  // zero handle: front
  DbHandle d = h.handle;
  h.handle = next();
  ASSERT_EQ(dbInsertEntity(db, ms, &h, &r, &a), 1);  // in the middle
  DbHandle e = h.handle;
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(d), U(a), U(e), U(b), U(c)}));

  h.handle = next();
  DbHandle stranger = H(0xFFFFF);
  EXPECT_EQ(dbInsertEntity(db, ms, &h, &r, &stranger), 0);
  EXPECT_EQ(dbListCount(ms), 5);
  EXPECT_EQ(dbIndexFind(db, &h.handle, db->indexRoot), nullptr);
}

TEST_F(EntityLists, DuplicateHandleFailsAndLeavesTheListAlone) {
  makeDrawing();
  DbList* blockList;
  DbHandle block = addBlock("B", &blockList);
  DbList* ms = db->modelSpaceEntities;
  DbHandle a = addEntity(ms, ENT_LINE);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_INSERT;
  dbInitEntityRecord(db, &h, &r);
  r.insert.block = block;
  h.handle = a;  // taken by the line
  EXPECT_EQ(dbAppendEntity(db, ms, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 172);
  EXPECT_EQ(U(gEngine->errorHandle), U(a));
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(a)}));
  // No insert-list entry is left behind for the INSERT that was not stored.
  EXPECT_TRUE(insertsOf(block).empty());
  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &a, &out, &back), 1);
  EXPECT_EQ(out.kind, ENT_LINE);

  h.handle = DbHandle{};
  EXPECT_EQ(dbAppendEntity(db, ms, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 231);
  EXPECT_EQ(dbAppendEntity(db, nullptr, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 151);
}

TEST_F(EntityLists, InsertOfAnUnknownBlockFails) {
  makeDrawing();
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_INSERT;
  dbInitEntityRecord(db, &h, &r);
  r.insert.block = H(0xABCDE);
  h.handle = next();
  EXPECT_EQ(dbAppendEntity(db, db->modelSpaceEntities, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 232);
  EXPECT_EQ(dbListCount(db->modelSpaceEntities), 0);
  EXPECT_EQ(dbIndexFind(db, &h.handle, db->indexRoot), nullptr);
}

TEST_F(EntityLists, InsertListsFollowAppendAndDelete) {
  makeDrawing();
  DbHandle block = addBlock("B");
  DbList* ms = db->modelSpaceEntities;
  DbHandle i1 = addInsert(ms, block);
  DbHandle i2 = addInsert(ms, block);
  DbHandle i3 = addInsert(ms, block);
  EXPECT_EQ(insertsOf(block), (std::vector<uint64_t>{U(i1), U(i2), U(i3)}));
  ASSERT_EQ(dbDeleteEntity(db, ms, &i2, 1), 1);
  EXPECT_EQ(insertsOf(block), (std::vector<uint64_t>{U(i1), U(i3)}));
  EXPECT_EQ(dbIndexFind(db, &i2, db->indexRoot), nullptr);
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(i1), U(i3)}));

  EXPECT_EQ(dbDeleteEntity(db, ms, &i2, 1), 0);
  EXPECT_EQ(gEngine->errorCode, 152);
  EXPECT_EQ(dbDeleteEntity(db, nullptr, &i1, 1), 0);
  EXPECT_EQ(gEngine->errorCode, 151);
}

TEST_F(EntityLists, PaperSpaceViewportsKeepTheirRecords) {
  makeDrawing();
  DbList* ps = db->paperSpaceEntities;
  DbHandle v2 = addViewport(ps, 2);
  DbHandle v1 = addViewport(ps, 1);  // id 1 goes first
  EXPECT_EQ(viewportRecords(), (std::vector<uint64_t>{U(v1), U(v2)}));
  DbList* blockList;
  addBlock("B", &blockList);
  addViewport(blockList, 3);  // not in paper space: no record
  EXPECT_EQ(viewportRecords().size(), 2u);

  ASSERT_EQ(dbDeleteEntity(db, ps, &v1, 1), 1);
  EXPECT_EQ(viewportRecords(), (std::vector<uint64_t>{U(v2)}));
}

TEST_F(EntityLists, FailedViewportRecordRollsTheAppendBack) {
  makeDrawing();
  DbList* ps = db->paperSpaceEntities;
  addViewport(ps, 2);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_VIEWPORT;
  dbInitEntityRecord(db, &h, &r);
  r.viewport.layers = blobWith("layers");
  // Let the stored node be made, then fail the viewport record. The stored node and the index
  // nodes come from the drawing's blocks, which need an allocation only when a block is full,
  // so try from the first allocation on until the failure lands on the record.
  bool rolledBack = false;
  for (int allow = 0; allow < 6 && !rolledBack; ++allow) {
    h.handle = next();
    hostTestFailAllocAfter(allow);
    int16_t ok = dbAppendEntity(db, ps, &h, &r);
    hostTestFailAllocAfter(-1);
    if (ok) {
      ASSERT_EQ(dbDeleteEntity(db, ps, &h.handle, 0), 1);
      continue;
    }
    EXPECT_EQ(dbListCount(ps), 1);
    EXPECT_EQ(dbIndexFind(db, &h.handle, db->indexRoot), nullptr);
    EXPECT_EQ(viewportRecords().size(), 1u);
    rolledBack = true;
  }
  EXPECT_TRUE(rolledBack);
  blobDestroy(r.viewport.layers);  // the caller still owns the blobs of a failed append
}

TEST_F(EntityLists, UpdateKeepsSharedBlobsAndPlace) {
  makeDrawing();
  DbList* ms = db->modelSpaceEntities;
  DbHandle a = addEntity(ms, ENT_LINE);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_CIRCLE;
  dbInitEntityRecord(db, &h, &r);
  h.xdata = blobWith("shared");
  DbHandle c = addEntity(ms, ENT_CIRCLE, &h, &r);
  DbHandle b = addEntity(ms, ENT_LINE);

  r.circle.radius = 9;
  ASSERT_EQ(dbUpdateEntity(db, ms, &c, &h, &r), 1);
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(a), U(c), U(b)}));
  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &c, &out, &back), 1);
  EXPECT_EQ(back.circle.radius, 9.0);
  ASSERT_EQ(out.xdata, h.xdata);
  EXPECT_EQ(blobLength(out.xdata), 6);  // still alive

  // Replacing it by an ARC without xdata destroys the circle's blob (the sanitizer sees a leak otherwise).
  EntityHeader ah{};
  EntityRecord ar;
  ah.kind = ENT_ARC;
  dbInitEntityRecord(db, &ah, &ar);
  ah.handle = c;
  ASSERT_EQ(dbUpdateEntity(db, ms, &c, &ah, &ar), 1);
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &c, &out, &back), 1);
  EXPECT_EQ(out.kind, ENT_ARC);
  EXPECT_EQ(out.xdata, nullptr);
  EXPECT_EQ(handlesOf(ms), (std::vector<uint64_t>{U(a), U(c), U(b)}));
}

TEST_F(EntityLists, FailedUpdateKeepsTheOldEntity) {
  makeDrawing();
  DbList* ms = db->modelSpaceEntities;
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_CIRCLE;
  dbInitEntityRecord(db, &h, &r);
  r.circle.radius = 4;
  h.xdata = blobWith("kept");
  DbHandle c = addEntity(ms, ENT_CIRCLE, &h, &r);

  EntityHeader ih{};
  EntityRecord ir;
  ih.kind = ENT_INSERT;
  dbInitEntityRecord(db, &ih, &ir);
  ir.insert.block = H(0x7777);  // no such block
  ih.handle = c;
  EXPECT_EQ(dbUpdateEntity(db, ms, &c, &ih, &ir), 0);
  EXPECT_EQ(gEngine->errorCode, 232);
  EntityHeader out;
  EntityRecord back;
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &c, &out, &back), 1);
  EXPECT_EQ(out.kind, ENT_CIRCLE);
  EXPECT_EQ(back.circle.radius, 4.0);
  EXPECT_EQ(blobLength(out.xdata), 4);

  DbHandle unknown = H(0x5555);
  EXPECT_EQ(dbUpdateEntity(db, ms, &unknown, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 226);
  EXPECT_EQ(dbUpdateEntity(db, db->paperSpaceEntities, &c, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 227);
  EXPECT_EQ(dbUpdateEntity(db, nullptr, &c, &h, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 151);
}

TEST_F(EntityLists, UpdateMovesInsertListEntries) {
  makeDrawing();
  DbHandle b1 = addBlock("B1");
  DbHandle b2 = addBlock("B2");
  DbList* ms = db->modelSpaceEntities;
  DbHandle i = addInsert(ms, b1);
  EntityHeader h;
  EntityRecord r;
  ASSERT_EQ(dbReadEntityByHandle(db, ms, &i, &h, &r), 1);
  r.insert.block = b2;
  ASSERT_EQ(dbUpdateEntity(db, ms, &i, &h, &r), 1);
  EXPECT_TRUE(insertsOf(b1).empty());
  EXPECT_EQ(insertsOf(b2), (std::vector<uint64_t>{U(i)}));
}

TEST_F(EntityLists, ClassEntitiesMarkTheirClassUsed) {
  makeDrawing();
  ClassRecord cls;
  ASSERT_EQ(dbFindClassByName(db, "hatch", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0x8000);
  addEntity(db->modelSpaceEntities, int16_t(db->classKinds[DB_CLASS_HATCH]));
  ASSERT_EQ(dbFindClassByName(db, "HATCH", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0);
  ASSERT_EQ(dbFindClassByName(db, "ARCALIGNEDTEXT", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0x8000);
  addEntity(db->modelSpaceEntities, int16_t(db->classKinds[DB_CLASS_ARCALIGNEDTEXT]));
  ASSERT_EQ(dbFindClassByName(db, "ARCALIGNEDTEXT", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0);
}

TEST_F(EntityLists, ImageDataGoesThroughTheFreeHook) {
  makeDrawing();
  static int freed = 0;
  static void* seenUser = nullptr;
  freed = 0;
  dbSetImageFreeHook([](void* data, void* user) {
    ++freed;
    seenUser = user;
    blobDestroy(static_cast<MemBlob*>(data));
  });
  db->userValue = reinterpret_cast<void*>(0x1234);
  EntityHeader h{};
  EntityRecord r;
  h.kind = int16_t(db->classKinds[DB_CLASS_IMAGE]);
  dbInitEntityRecord(db, &h, &r);
  r.image.imageData = blobWith("pixels");
  DbHandle img = addEntity(db->modelSpaceEntities, h.kind, &h, &r);
  ASSERT_EQ(dbDeleteEntity(db, db->modelSpaceEntities, &img, 1), 1);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(seenUser, reinterpret_cast<void*>(0x1234));
  dbSetImageFreeHook(nullptr);
}

}  // namespace
