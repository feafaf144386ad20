/*
 * Tests the life of a drawing database and the lookup of its header variables. Drawings are
 * created, filled by hand with what they can own, and passed to dbClose, which frees them together
 * with their xrefs. Freeing itself is mostly not asserted: a leak or a double free shows only in a
 * build that checks memory. The header variable table gives each variable's type and place in the
 * HeaderVars record, and its tests use plain TEST because they need no engine state.
 */
#include "engine/core/drawing.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/handles_defaults.h"
#include "engine_fixture.h"

namespace {

using DrawingTest = EngineTest;

// Fetches an index node through dbIndexReadNode, which fills a local image, so tests need not look
// through the node pointer themselves.
IndexNode read(DrawingDb* db, IndexNode* n) {
  IndexNode img;
  dbIndexReadNode(db, n, &img);
  return img;
}

// Pointers to members let one loop check every list that dbCreate makes. A list added there
// belongs here too, and the counts of 12 in the tests below change with it.
DbList* const DrawingDb::*const LIST_FIELDS[] = {&DrawingDb::layers,    &DrawingDb::linetypes, &DrawingDb::ucs,
                                                 &DrawingDb::views,     &DrawingDb::vports,    &DrawingDb::vpEntHeaders,
                                                 &DrawingDb::dimStyles, &DrawingDb::appIds,    &DrawingDb::blockHeaders,
                                                 &DrawingDb::styles,    &DrawingDb::classes,   &DrawingDb::objects};

TEST_F(DrawingTest, NewDrawingIsEmpty) {
  // A stale code is set first, to show that a successful dbCreate clears it.
  gEngine->errorCode = 55;
  DrawingDb* db = dbCreate();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(gEngine->errorCode, 0);
  // Collects the addresses, so that two fields sharing one list would give fewer than twelve.
  std::set<DbList*> seen;
  for (auto field : LIST_FIELDS) {
    DbList* l = db->*field;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(dbListCount(l), 0);
    seen.insert(l);
  }
  EXPECT_EQ(seen.size(), 12u);
  EXPECT_EQ(db->indexRoot, nullptr);
  for (const auto& e : db->indexCache) {
    // An unused cache slot is marked by -1, not 0.
    EXPECT_EQ(e.uses, -1);
    EXPECT_EQ(e.node, nullptr);
  }
  EXPECT_EQ(db->fileName[0], 0);
  EXPECT_EQ(db->versionCode, 0);
  EXPECT_EQ(db->fileKind, 0);
  EXPECT_EQ(db->userValue, nullptr);
  EXPECT_EQ(db->loadOption, 1);
  EXPECT_EQ(db->headerVars, nullptr);
  EXPECT_EQ(db->fontList, nullptr);
  EXPECT_EQ(db->regenState, nullptr);
  EXPECT_EQ(db->modelSpaceEntities, nullptr);
  EXPECT_TRUE(dbHandleIsNull(db->handleSeed));
  for (uint16_t k : db->classKinds) EXPECT_EQ(k, 0);
  EXPECT_EQ(dbClose(db), 1);
}

TEST_F(DrawingTest, CreateFailuresFreeThePartialRecord) {
  // The first allocation is the drawing record, and its failure leaves code 1.
  hostTestFailAllocAfter(0);
  EXPECT_EQ(dbCreate(), nullptr);
  EXPECT_EQ(gEngine->errorCode, 1);
  for (int heads = 0; heads < 12; ++heads) {
    // The record and some of the lists succeed before the failure: with heads = 3, three lists
    // exist and the fourth fails. All of them have to be freed again, and the code is 218 for each
    // list.
    hostTestFailAllocAfter(1 + heads);
    EXPECT_EQ(dbCreate(), nullptr) << heads;
    EXPECT_EQ(gEngine->errorCode, 218) << heads;
  }
  hostTestFailAllocAfter(-1);
}

// The caller takes over the blob. Four integers fill a chunk of 16 bytes, so n = 10 needs three
// chunks.
MemBlob* filledBlob(int n) {
  MemBlob* b = blobCreate(16);
  BlobStream* s = blobOpenWrite(b);
  for (int i = 0; i < n; ++i) blobWriteInt(s, i);
  blobCloseWrite(s);
  return b;
}

// A drawing holding what the database itself owns: a deep index, empty space lists, header
// variables, reader blobs, the arrowhead blob, class data and the block-name index.
DrawingDb* populatedDrawing(uint64_t base) {
  DrawingDb* db = dbCreate();
  if (!db) return nullptr;
  // The index gets only an address, so all handles can share this static object, which closing
  // must not free.
  static int anchor;
  // Handles run from base to base + 14995 in steps of 5. The number matters: the close test
  // expects an index of more than one level.
  for (uint64_t i = 0; i < 3000; ++i) {
    DbHandle h = testHandle(base + i * 5);
    EXPECT_EQ(dbIndexInsert(db, &h, &anchor), 1);
  }
  // dbCreate leaves the model space list and the header variables null, so they are attached here,
  // and from then on the drawing owns them.
  db->modelSpaceEntities = dbListCreate();
  db->paperSpaceEntities = dbListCreate();
  db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  std::memset(db->headerVars, 0, sizeof(HeaderVars));
  for (int i = 0; i < DB_READER_BLOB_COUNT; ++i) db->readerBlobs[i] = filledBlob(10 + i);
  db->pendingArrowheads = filledBlob(3);
  db->classData = hostMalloc(64);
  db->classDataLength = 64;
  db->blockNameCount = 2;
  // The array and each name are separate allocations, so closing has to free the names,
  // blockNameCount of them, before the array.
  db->blockNames = static_cast<BlockNameEntry*>(hostMalloc(2 * sizeof(BlockNameEntry)));
  for (int i = 0; i < 2; ++i) {
    db->blockNames[i].handle = testHandle(base + 5000 + uint64_t(i));
    db->blockNames[i].name = static_cast<char*>(hostMalloc(8));
    std::strcpy(db->blockNames[i].name, i ? "B" : "A");
  }
  return db;
}

// Everything the drawing owns goes with it; the sanitizer build finds what would be left.
TEST_F(DrawingTest, CloseFreesEverythingWithXrefs) {
  DrawingDb* db = populatedDrawing(0x100);
  ASSERT_NE(db, nullptr);
  // This xref repeats the handles of its host, which is allowed because each drawing has its own
  // index. Both xrefs now belong to the host, and closing them separately would free them twice.
  db->xrefs[0] = populatedDrawing(0x100);
  db->xrefs[1] = populatedDrawing(0x9000);
  db->xrefCount = 2;
  ASSERT_NE(db->indexRoot, nullptr);
  EXPECT_NE(read(db, db->indexRoot).children[0], nullptr);  // more than one level
  EXPECT_EQ(dbClose(db), 1);
  EXPECT_EQ(dbClose(nullptr), 0);
}

// Block headers in any order: the two space blocks are known by their lists, so each entity
// list is freed once, wherever the space blocks stand (the sanitizer build checks both ways).
void addBlockHeader(DrawingDb* db, const char* name, uint64_t handle, DbList* entities) {
  BlockHeader rec;
  tblInitBlock(&rec);
  std::strcpy(rec.name, name);
  rec.handle = testHandle(handle);
  rec.entities = entities;
  // The list takes an image that begins with its link, so the record goes in behind it. It is
  // copied with memcpy because a byte array need not be aligned for a BlockHeader.
  uint8_t image[sizeof(DbListLink) + sizeof(BlockHeader)] = {};
  std::memcpy(image + sizeof(DbListLink), &rec, sizeof rec);
  ASSERT_NE(dbListAddObject(&rec.handle, db, image, sizeof image, db->blockHeaders, DB_LIST_ADD_END, nullptr), nullptr);
}

TEST_F(DrawingTest, CloseKnowsTheSpaceBlocksByTheirLists) {
  const char* orders[][4] = {
      {"B1", "B2", "*Model_Space", "*Paper_Space"},  // as a load leaves them
      {"*Model_Space", "*Paper_Space", "B1", "B2"},  // space blocks not last
      {"B1", "*Paper_Space", "B2", "*Model_Space"},
  };
  for (const auto& order : orders) {
    DrawingDb* db = dbCreate();
    ASSERT_NE(db, nullptr);
    db->modelSpaceEntities = dbListCreate();
    db->paperSpaceEntities = dbListCreate();
    uint64_t h = 0x40;
    for (const char* name : order) {
      // The space lists can be reached both from the drawing and from their block header, while B1
      // and B2 hold the only pointer to theirs. Closing has to free the first kind once and must
      // not skip the second.
      DbList* entities = std::strcmp(name, "*Model_Space") == 0   ? db->modelSpaceEntities
                         : std::strcmp(name, "*Paper_Space") == 0 ? db->paperSpaceEntities
                                                                  : dbListCreate();
      addBlockHeader(db, name, h++, entities);
    }
    EXPECT_EQ(dbListCount(db->blockHeaders), 4);
    EXPECT_EQ(dbClose(db), 1);
  }
}

TEST_F(DrawingTest, HeaderVarsCopyRoundTrip) {
  DrawingDb* db = dbCreate();
  HeaderVars copy{};
  // Without a header record the copy is refused; it is not filled with defaults.
  EXPECT_EQ(dbGetHeaderVarsCopy(db, &copy), 0);  // none yet
  db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  std::memset(db->headerVars, 0, sizeof(HeaderVars));
  // This points at the drawing's own record, not at a copy. It still shows the new values after
  // dbSetHeaderVarsCopy, so that call has to overwrite the record in place.
  HeaderVars* hv = dbGetHeaderVars(db);
  ASSERT_EQ(hv, db->headerVars);
  hv->LTSCALE = 2.5;
  hv->TILEMODE = 0;
  std::strcpy(hv->ACADVER, "AC1015");
  hv->EXTMAX = HvPoint3{10, 20, 30};

  ASSERT_EQ(dbGetHeaderVarsCopy(db, &copy), 1);
  EXPECT_EQ(copy.LTSCALE, 2.5);
  EXPECT_STREQ(copy.ACADVER, "AC1015");
  copy.TILEMODE = 1;
  copy.LWDISPLAY = 1;
  ASSERT_EQ(dbSetHeaderVarsCopy(db, &copy), 1);
  EXPECT_EQ(hv->TILEMODE, 1);
  EXPECT_EQ(hv->LWDISPLAY, 1);
  EXPECT_EQ(hv->EXTMAX.z, 30.0);
  // Compares the whole record, so fields this test never sets are covered as well.
  EXPECT_EQ(std::memcmp(hv, &copy, sizeof copy), 0);

  EXPECT_EQ(dbGetHeaderVarsCopy(nullptr, &copy), 0);
  EXPECT_EQ(dbSetHeaderVarsCopy(nullptr, &copy), 0);
  EXPECT_EQ(dbGetHeaderVars(nullptr), nullptr);
  dbClose(db);
}

TEST(HeaderVarTable, FindsVariablesByDxfName) {
  // Besides lower case and a missing '$', the rows cover names that lead to a field of another
  // name: $DIMFIT shares DIMATFIT, $DIMUNIT is kept in DIMLUNIT and $SAVEIMAGES in PROXYGRAPHICS.
  const struct {
    const char* name;
    HeaderVarType type;
    size_t offset;
  } cases[] = {
      {"$LTSCALE", HeaderVarType::F64, offsetof(HeaderVars, LTSCALE)},
      {"ltscale", HeaderVarType::F64, offsetof(HeaderVars, LTSCALE)},
      {"ACADVER", HeaderVarType::TEXT, offsetof(HeaderVars, ACADVER)},
      {"$DIMFIT", HeaderVarType::BYTE, offsetof(HeaderVars, DIMATFIT)},
      {"$DIMATFIT", HeaderVarType::BYTE, offsetof(HeaderVars, DIMATFIT)},
      {"$DIMUNIT", HeaderVarType::I16, offsetof(HeaderVars, DIMLUNIT)},
      {"$SAVEIMAGES", HeaderVarType::BYTE, offsetof(HeaderVars, PROXYGRAPHICS)},
      {"$EXTMIN", HeaderVarType::PT3, offsetof(HeaderVars, EXTMIN)},
      {"$LIMMAX", HeaderVarType::PT2, offsetof(HeaderVars, LIMMAX)},
      {"$HANDSEED", HeaderVarType::HANDLE, offsetof(HeaderVars, HANDSEED)},
      {"$TDCREATE", HeaderVarType::DATE, offsetof(HeaderVars, TDCREATE)},
      {"$DWGCODEPAGE", HeaderVarType::CODEPAGE, offsetof(HeaderVars, DWGCODEPAGE)},
      {"$DIMBLK1", HeaderVarType::BLOCK, offsetof(HeaderVars, DIMBLK1)},
      {"$CLAYER", HeaderVarType::NAME, offsetof(HeaderVars, CLAYER)},
      {"$XEDIT", HeaderVarType::BYTE, offsetof(HeaderVars, XEDIT)},
  };
  for (const auto& c : cases) {
    const HeaderVarInfo* info = headerVarFind(c.name);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->offset, c.offset) << c.name;
  }
  EXPECT_EQ(headerVarFind("$NOSUCHVAR"), nullptr);
  EXPECT_EQ(headerVarFind(nullptr), nullptr);
  // A block variable has a second offset, for the handle kept beside its name.
  EXPECT_EQ(headerVarFind("$DIMBLK")->handleOffset, offsetof(HeaderVars, DIMBLK_handle));
  EXPECT_EQ(headerVarFind("$DIMBLK")->capacity, 31);
}

TEST(HeaderVarTable, EntriesAreUniqueAndInsideTheRecord) {
  int count = 0;
  const HeaderVarInfo* t = headerVarTable(&count);
  EXPECT_GT(count, 220);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    // insert gives false for a name already seen, so a duplicate, which would make the lookup
    // ambiguous, fails here.
    EXPECT_TRUE(names.insert(t[i].name).second) << t[i].name;
    EXPECT_LT(t[i].offset, sizeof(HeaderVars)) << t[i].name;
    // The strict comparison keeps the byte just past the capacity inside the record too.
    EXPECT_LT(t[i].offset + t[i].capacity, sizeof(HeaderVars)) << t[i].name;
  }
}

// Every entry is found by its own name, with or without the leading '$', in any case; names one
// letter short, one letter long or very long are not variables.
TEST(HeaderVarTable, EveryEntryIsFoundByItsNameInAnyCase) {
  int count = 0;
  const HeaderVarInfo* t = headerVarTable(&count);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const std::string name = t[i].name;
    std::string lower = name, mixed = name;
    for (size_t k = 0; k < name.size(); ++k) {
      // tolower is undefined for negative values, hence the cast from char.
      lower[k] = char(std::tolower(static_cast<unsigned char>(name[k])));
      // Only odd positions are lowered, so LTSCALE becomes LtScAlE.
      if (k % 2) mixed[k] = lower[k];
    }
    for (const std::string& asked : {name, "$" + name, "$" + lower, mixed}) {
      SCOPED_TRACE(asked);
      // Comparing addresses demands this very entry, not another one that leads to the same field.
      EXPECT_EQ(headerVarFind(asked.c_str()), &t[i]);
    }
    // Unlike the shortened name below, this one is not looked for in the table first, so adding a
    // variable that is another's name plus Q would fail here.
    EXPECT_EQ(headerVarFind(("$" + name + "Q").c_str()), nullptr) << name;
    if (name.size() > 1) {
      std::string shorter = name.substr(0, name.size() - 1);
      bool another = false;  // the shorter name may be a variable of its own
      // DIMBLK1 without its last letter is DIMBLK, a variable too, and expecting null for it would
      // be wrong.
      for (int j = 0; j < count; ++j) another = another || shorter == t[j].name;
      if (!another) {
        EXPECT_EQ(headerVarFind(shorter.c_str()), nullptr) << name;
      }
    }
  }
  EXPECT_EQ(headerVarFind(""), nullptr);
  EXPECT_EQ(headerVarFind("$"), nullptr);
  EXPECT_EQ(headerVarFind(("$" + std::string(200, 'X')).c_str()), nullptr);
  // A real name followed by blanks must fail as well, so the lookup may neither trim the name nor
  // match only its beginning.
  EXPECT_EQ(headerVarFind((std::string(t[0].name) + std::string(100, ' ')).c_str()), nullptr);
}

TEST(HeaderVarTable, TextIsCutToTheFieldCapacity) {
  HeaderVars hv{};
  // hv{} has zeroed the field; the '#' fill makes sure that the terminating zero comes from
  // headerVarSetText.
  std::memset(hv.ACADVER, '#', sizeof hv.ACADVER);
  ASSERT_EQ(headerVarSetText(&hv, headerVarFind("$ACADVER"), "AC1015EXTRA"), 1);
  EXPECT_STREQ(hv.ACADVER, "AC1015");
  ASSERT_EQ(headerVarSetText(&hv, headerVarFind("$MENU"), "acad"), 1);
  EXPECT_STREQ(hv.MENU, "acad");
  // LTSCALE is a floating-point variable, so text is refused instead of being converted.
  EXPECT_EQ(headerVarSetText(&hv, headerVarFind("$LTSCALE"), "1.0"), 0);
}

}  // namespace
