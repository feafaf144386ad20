// Symbol tables, block headers and objects: walked, found, added, replaced and deleted by their
// rules, with their error codes.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "engine/core/xdata.h"
#include "tests/core_records/records_test.h"

namespace {

// Both helpers rewind the cursor that the drawing keeps for the table and walk it to the end, so a
// test in the middle of its own walk loses its place when it calls one of them. The returned order
// is the order of the list, which the tests below compare as a whole.
class Tables : public RecordsTest {
 protected:
  std::vector<std::string> linetypeNames() {
    std::vector<std::string> out;
    // The same record is filled again at each step, so the name has to be copied into a string
    // before the next call overwrites it.
    static LinetypeRecord r;
    tblRewindLinetypes(db);
    while (tblNextLinetype(db, &r)) out.push_back(r.name);
    return out;
  }
  std::vector<std::string> blockNames() {
    std::vector<std::string> out;
    static BlockHeader b;
    dbRewindBlocks(db);
    while (dbNextBlock(db, &b)) out.push_back(b.name);
    return out;
  }
};

// Two finds are placed in the middle of a walk, one that succeeds and one that fails. Both have to
// put the cursor back, or the next step would not return "Walls".
TEST_F(Tables, LayerZeroFirstAndFoundByNameInAnyCase) {
  makeDrawing();
  DbHandle walls = addLayer("Walls", 1);
  LayerRecord r;
  tblRewindLayers(db);
  ASSERT_EQ(tblNextLayer(db, &r), 1);
  EXPECT_STREQ(r.name, "0");
  EXPECT_EQ(U(r.plotStyle), U(plotStyleNormal));  // from ACAD_PLOTSTYLENAME "Normal"
  EXPECT_EQ(U(r.linetype), U(continuous));
  // A linetype is named by a handle together with the drawing it belongs to, here the layer's own
  // drawing.
  EXPECT_EQ(r.linetypeDb, db);

  // The name lookup restores the cursor: the walk goes on with "Walls".
  DbHandle h;
  EXPECT_EQ(tblFindLayerByName(db, "wALLS", &h), 1);
  EXPECT_EQ(U(h), U(walls));
  // A failed search clears the output handle, so the value for "Walls" from the search before does
  // not survive in h.
  EXPECT_EQ(tblFindLayerByName(db, "Roof", &h), 0);
  EXPECT_TRUE(dbHandleIsNull(h));
  ASSERT_EQ(tblNextLayer(db, &r), 1);
  EXPECT_STREQ(r.name, "Walls");
  EXPECT_EQ(tblNextLayer(db, &r), 0);
  EXPECT_EQ(tblCountLayers(db), 2);
}

// The codes tell two failures apart: 303 means that the handle is not registered at all, 304 that
// it is registered but belongs to a record of another type. The two deletes answer with codes of
// their own, 77 for linetypes and 93 for blocks.
TEST_F(Tables, FindAndReplaceErrorCodes) {
  makeDrawing();
  struct Case {
    const char* what;
    std::function<int16_t()> op;
    int32_t error;
  };
  // The cases share these records and run in table order, so a case that replaces something first
  // initialises its record again and then sets the handle.
  static LayerRecord layer;
  static StyleRecord style;
  static DimStyleRecord dim;
  static BlockHeader block;
  // The "never registered" and "not there" cases depend on no record of the drawing having this
  // handle.
  DbHandle unknown = H(0xBEEF);
  DbHandle lt = continuous;
  const Case cases[] = {
      {"layer by a linetype handle", [&] { return tblFindLayer(db, &lt, &layer); }, 304},
      {"layer never registered", [&] { return tblFindLayer(db, &unknown, &layer); }, 303},
      {"style by a layer handle", [&] { return tblFindStyle(db, &layer0, &style); }, 304},
      {"dimstyle never registered", [&] { return tblFindDimStyle(db, &unknown, &dim); }, 303},
      {"block by a layer handle", [&] { return dbSeekBlock(db, &layer0, &block); }, 304},
      {"replace style not registered",
       [&] {
         tblInitStyle(&style);
         style.handle = unknown;
         return tblReplaceStyle(db, &style);
       },
       303},
      {"replace layer with a linetype handle",
       [&] {
         tblInitLayer(db, &layer);
         layer.handle = lt;
         return tblReplaceLayer(db, &layer);
       },
       304},
      {"replace block with a style handle",
       [&] {
         tblInitBlock(&block);
         block.handle = standardStyle;
         return dbReplaceBlock(db, &block);
       },
       304},
      {"delete linetype not there", [&] { return tblDeleteLinetype(db, &unknown); }, 77},
      {"delete block not there", [&] { return dbDeleteBlock(db, &unknown); }, 93},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before each case, so that a code left by the case before cannot pass for this one's.
    gEngine->errorCode = 0;
    EXPECT_EQ(c.op(), 0);
    EXPECT_EQ(gEngine->errorCode, c.error);
  }
  // Nothing was overwritten by the refused replacements.
  LinetypeRecord ltr;
  // The refused layer and block replacements used the handles of these two records, so a write
  // made before the type check would show up here as a changed name.
  ASSERT_EQ(tblFindLinetype(db, &lt, &ltr), 1);
  EXPECT_STREQ(ltr.name, "Continuous");
  ASSERT_EQ(tblFindStyle(db, &standardStyle, &style), 1);
  EXPECT_STREQ(style.name, "Standard");
}

// The record to overwrite is picked by the handle inside the record itself, so the usual way is to
// find it, change a field and pass the same record back.
TEST_F(Tables, ReplaceRewritesTheRecord) {
  makeDrawing();
  StyleRecord s;
  ASSERT_EQ(tblFindStyle(db, &standardStyle, &s), 1);
  s.height = 2.5;
  ASSERT_EQ(tblReplaceStyle(db, &s), 1);
  StyleRecord back;
  ASSERT_EQ(tblFindStyle(db, &standardStyle, &back), 1);
  // 2.5 has an exact binary form, and the value is stored and not computed, so an exact comparison
  // is right.
  EXPECT_EQ(back.height, 2.5);
}

// A new linetype goes in front of ByBlock, so DASHED lands second of four. A record that is itself
// named like ByBlock, in whatever case, is the exception and goes to the end.
TEST_F(Tables, LinetypesKeepByBlockAndByLayerLast) {
  makeDrawing();
  EXPECT_EQ(linetypeNames(), (std::vector<std::string>{"Continuous", "ByBlock", "ByLayer"}));
  DbHandle x = addLinetype("DASHED");
  addLinetype("byblock");  // a BYBLOCK record itself is appended
  EXPECT_EQ(linetypeNames(), (std::vector<std::string>{"Continuous", "DASHED", "ByBlock", "ByLayer", "byblock"}));

  ASSERT_EQ(tblDeleteLinetype(db, &x), 1);
  // Deleting has to take the handle out of the index as well as the node out of the list, or a
  // later lookup would reach a node that is gone.
  EXPECT_EQ(dbIndexFind(db, &x, db->indexRoot), nullptr);
  EXPECT_EQ(linetypeNames(), (std::vector<std::string>{"Continuous", "ByBlock", "ByLayer", "byblock"}));

  // A duplicate handle is refused and leaves no node.
  LinetypeRecord r;
  tblInitLinetype(&r);
  std::strcpy(r.name, "AGAIN");
  // This handle already belongs to "Continuous", so the add fails with 172. The count stays at the
  // four names listed above.
  r.handle = continuous;
  EXPECT_EQ(tblAddLinetype(db, &r), 0);
  EXPECT_EQ(gEngine->errorCode, 172);
  EXPECT_EQ(tblCountLinetypes(db), 4);
}

// With no ByBlock in the table there is nothing to insert in front of, so the records keep the
// order in which they were added.
TEST_F(Tables, LinetypeWithoutByRecordsIsAppended) {
  makeBareDrawing();
  addLinetype("Continuous");
  addLinetype("DASHED");
  EXPECT_EQ(linetypeNames(), (std::vector<std::string>{"Continuous", "DASHED"}));
  DbHandle unknown = H(0x42);
  // A new bare drawing has an empty linetype table. Deleting from it gives 76, where a table that
  // has records but not this one gives 77.
  dbClose(db);
  makeBareDrawing();
  EXPECT_EQ(tblDeleteLinetype(db, &unknown), 0);
  EXPECT_EQ(gEngine->errorCode, 76);
}

// Searches by name go through an index that is rebuilt when it is marked dirty. The test follows
// that mark through adding, searching and renaming, and checks that the list order stays
// independent of it.
TEST_F(Tables, BlocksLandBeforeModelSpaceAndAreFoundByName) {
  makeDrawing();
  DbHandle a = addBlock("DOOR");
  EXPECT_EQ(blockNames(), (std::vector<std::string>{"DOOR", "*MODEL_SPACE", "*PAPER_SPACE"}));
  DbHandle h;
  ASSERT_EQ(dbFindBlockByName(db, "*model_space", &h), 1);
  EXPECT_EQ(U(h), U(db->modelSpaceBlock));
  ASSERT_EQ(dbFindBlockByName(db, "door", &h), 1);
  EXPECT_EQ(U(h), U(a));
  // The searches have brought the index up to date, which gives the next add a clean state to
  // change.
  EXPECT_EQ(db->blockNamesDirty, 0);

  DbHandle b = addBlock("WINDOW");  // marks the index dirty; the next search rebuilds it
  EXPECT_EQ(db->blockNamesDirty, 1);
  ASSERT_EQ(dbFindBlockByName(db, "Window", &h), 1);
  EXPECT_EQ(U(h), U(b));
  EXPECT_EQ(dbFindBlockByName(db, "NONE", &h), 0);
  EXPECT_EQ(blockNames(), (std::vector<std::string>{"DOOR", "WINDOW", "*MODEL_SPACE", "*PAPER_SPACE"}));

  // Renaming marks the index dirty, rewriting the same name does not.
  BlockHeader rec;
  ASSERT_EQ(dbSeekBlock(db, &a, &rec), 1);
  // The record goes back with its name unchanged, so the index stays valid and no rebuild is due.
  ASSERT_EQ(dbReplaceBlock(db, &rec), 1);
  EXPECT_EQ(db->blockNamesDirty, 0);
  std::strcpy(rec.name, "DOOR2");
  ASSERT_EQ(dbReplaceBlock(db, &rec), 1);
  EXPECT_EQ(db->blockNamesDirty, 1);
  ASSERT_EQ(dbFindBlockByName(db, "door2", &h), 1);

  EXPECT_EQ(dbBlockEntityCount(db, &a), 2);  // BLOCK and ENDBLK
  // For a handle that is no block the count is simply 0, while the entry lookup below returns null
  // and sets 73.
  EXPECT_EQ(dbBlockEntityCount(db, &layer0), 0);
  EXPECT_EQ(dbFindBlockEntry(db, &layer0), nullptr);
  EXPECT_EQ(gEngine->errorCode, 73);
  EXPECT_NE(dbFindBlockEntry(db, &a), nullptr);
  // Nothing in the test resets the code, so the 0 shows that a successful lookup clears the 73
  // left by the failed one.
  EXPECT_EQ(gEngine->errorCode, 0);
}

// The header has a name and a handle, but no entity was added for it. The add must fail without
// leaving the handle in the index, which would then point to no block.
TEST_F(Tables, AddBlockRefusesAnEmptyList) {
  makeBareDrawing();
  BlockHeader b;
  tblInitBlock(&b);
  std::strcpy(b.name, "LONELY");
  b.handle = next();
  EXPECT_EQ(dbAddBlock(db, &b), 0);
  EXPECT_EQ(dbIndexFind(db, &b.handle, db->indexRoot), nullptr);
  EXPECT_EQ(dbDeleteBlock(db, &b.handle), 0);
  // No block was taken into this drawing, and deleting answers 92, where a drawing that has other
  // blocks answers 93.
  EXPECT_EQ(gEngine->errorCode, 92);
}

TEST_F(Tables, DeleteBlockTakesItsEntitiesAlong) {
  makeDrawing();
  DbList* list;
  DbHandle b = addBlock("GONE", &list);
  DbHandle line = addEntity(list, ENT_LINE);
  // Proves that the line was registered before the delete, so the null result afterwards is the
  // work of dbDeleteBlock.
  EXPECT_NE(dbIndexFind(db, &line, db->indexRoot), nullptr);
  ASSERT_EQ(dbDeleteBlock(db, &b), 1);
  EXPECT_EQ(dbIndexFind(db, &b, db->indexRoot), nullptr);
  EXPECT_EQ(dbIndexFind(db, &line, db->indexRoot), nullptr);
  EXPECT_EQ(blockNames(), (std::vector<std::string>{"*MODEL_SPACE", "*PAPER_SPACE"}));
}

// The 0x8000 bit of a class is set while the drawing has no object of it, and adding the first
// DICTIONARYVAR clears it. The class record is fetched a second time to see the change.
TEST_F(Tables, ObjectsAddSeekReplaceAndMarkClasses) {
  makeDrawing();
  ClassRecord cls;
  ASSERT_EQ(dbFindClassByName(db, "DICTIONARYVAR", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0x8000);
  ObjectRecord r{};
  std::strcpy(r.dictionaryVar.value, "1");
  // The kind number of such a class is looked up in the drawing's classKinds, not taken from a
  // constant as for OBJ_GROUP.
  DbHandle v = addObject(int16_t(db->classKinds[DB_CLASS_DICTIONARYVAR]), &r);
  ASSERT_EQ(dbFindClassByName(db, "DICTIONARYVAR", &cls), 1);
  EXPECT_EQ(cls.proxyFlags & 0x8000, 0);

  ObjectHeader h;
  ObjectRecord back;
  ASSERT_EQ(dbSeekObject(db, &v, &h, &back), 1);
  EXPECT_STREQ(back.dictionaryVar.value, "1");
  std::strcpy(back.dictionaryVar.value, "22");
  // The header from the seek has to go along with the record, as it holds the handle and the kind
  // that the replacement is checked against.
  ASSERT_EQ(dbReplaceObject(db, &h, &back), 1);
  ASSERT_EQ(dbSeekObject(db, &v, &h, &back), 1);
  EXPECT_STREQ(back.dictionaryVar.value, "22");

  // An object cannot change its kind through a replacement: the handle is right, but the kind
  // differs from the stored one, so 205 is set.
  h.kind = OBJ_GROUP;
  EXPECT_EQ(dbReplaceObject(db, &h, &back), 0);
  EXPECT_EQ(gEngine->errorCode, 205);
  EXPECT_EQ(dbSeekObject(db, &layer0, &h, &back), 0);  // not an object

  // Here the handle is registered to a layer, so the answer is 304, the same code the table
  // functions give for a handle of the wrong type.
  ObjectHeader lh;
  lh.kind = 0;
  lh.handle = layer0;
  EXPECT_EQ(dbReplaceObject(db, &lh, &back), 0);
  EXPECT_EQ(gEngine->errorCode, 304);
}

TEST_F(Tables, ObjectBlobsAreFreedByKind) {
  makeDrawing();
  // The sanitizer build reports any blob left behind when the drawing closes.
  ObjectRecord r{};
  r.sortents.entities = blobCreate(64);
  r.sortents.sortHandles = blobCreate(64);
  addObject(int16_t(db->classKinds[DB_CLASS_SORTENTSTABLE]), &r);
  // The stored object now answers for the blobs. Clearing r keeps their pointers out of the next
  // object, which would otherwise lead to a second release.
  r = ObjectRecord{};
  r.group.members = blobCreate(64);
  addObject(OBJ_GROUP, &r);
  r = ObjectRecord{};
  r.other.blob1 = blobCreate(64);
  r.other.blob2 = blobCreate(64);
  addObject(777, &r);  // a class this drawing does not name
  r = ObjectRecord{};
  r.xrecord.data = blobCreate(64);
  addObject(int16_t(db->classKinds[DB_CLASS_XRECORD]), &r);
  // A kind that the drawing's classes do not name falls into the general class, whose two blobs
  // were filled above. OBJ_MLINESTYLE has a class of its own.
  EXPECT_EQ(dbObjectClass(db, 777), OBJC_OTHER);
  EXPECT_EQ(dbObjectClass(db, OBJ_MLINESTYLE), OBJC_MLINESTYLE);
}

}  // namespace
