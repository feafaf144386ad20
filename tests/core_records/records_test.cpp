/*
 * Builds drawings in memory for the record tests, going through the engine's own init and add
 * functions. makeBareDrawing creates the database with zeroed header variables and a handle seed;
 * makeDrawing puts classes, dictionaries, table records, space blocks and layouts on top of it.
 * The helpers work on the shared member db, so one of the two builders has to run before them, and
 * new handles come from next(), which moves the drawing's seed on. Failed engine calls are
 * reported through EXPECT, so a helper carries on and still returns a handle.
 */
#include "tests/core_records/records_test.h"

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/list.h"
#include "engine/core/xdata.h"

// Tests such as ItemsRoundTrip build no drawing, so dbClose is also called with a null db here.
void RecordsTest::TearDown() {
  hostTestFailAllocAfter(-1);
  dbClose(db);
  db = nullptr;
}

DrawingDb* RecordsTest::makeBareDrawing() {
  db = dbCreate();
  EXPECT_NE(db, nullptr);
  // The header variables must exist before dbSetHandleSeed, because that call also writes the seed
  // into HANDSEED.
  db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  std::memset(db->headerVars, 0, sizeof(HeaderVars));
  // Handle 0 is the null handle, so numbering starts at 1: the first next() returns 1 and leaves
  // the seed at 2.
  DbHandle one = H(1);
  dbSetHandleSeed(db, &one);
  return db;
}

DbHandle RecordsTest::next() {
  DbHandle h;
  EXPECT_EQ(dbNextHandle(db, &h), 1);
  return h;
}

DbHandle RecordsTest::addLayer(const char* name, int16_t colour) {
  LayerRecord r;
  // The template takes its linetype and plot style from the drawing and leaves them null when
  // these do not exist, so makeDrawing adds both before the first layer.
  tblInitLayer(db, &r);
  std::strcpy(r.name, name);
  r.colour = colour;
  r.handle = next();
  EXPECT_EQ(tblAddLayer(db, &r), 1);
  return r.handle;
}

DbHandle RecordsTest::addLinetype(const char* name) {
  static LinetypeRecord r;
  tblInitLinetype(&r);
  std::strcpy(r.name, name);
  r.handle = next();
  EXPECT_EQ(tblAddLinetype(db, &r), 1);
  return r.handle;
}

DbHandle RecordsTest::addStyle(const char* name) {
  static StyleRecord r;
  tblInitStyle(&r);
  std::strcpy(r.name, name);
  std::strcpy(r.fontFile, "txt");
  r.handle = next();
  EXPECT_EQ(tblAppendRecord(db, db->styles, &r.handle, &r, sizeof r), 1);
  return r.handle;
}

DbHandle RecordsTest::addAppId(const char* name) {
  AppIdRecord r;
  tblInitAppId(&r);
  std::strcpy(r.name, name);
  r.handle = next();
  EXPECT_EQ(tblAppendRecord(db, db->appIds, &r.handle, &r, sizeof r), 1);
  return r.handle;
}

DbHandle RecordsTest::addDimStyle(const char* name) {
  static DimStyleRecord r;
  tblInitDimStyle(db, &r);
  std::strcpy(r.name, name);
  r.handle = next();
  EXPECT_EQ(tblAppendRecord(db, db->dimStyles, &r.handle, &r, sizeof r), 1);
  return r.handle;
}

DbHandle RecordsTest::addVport(const char* name) {
  static VportRecord r;
  tblInitVport(&r);
  std::strcpy(r.name, name);
  r.handle = next();
  EXPECT_EQ(tblAppendRecord(db, db->vports, &r.handle, &r, sizeof r), 1);
  return r.handle;
}

DbHandle RecordsTest::addClass(const char* dxfName, int slot) {
  ClassRecord c{};
  // The class number doubles as the kind code of its objects: slot 3 gets 503, and classKinds[3]
  // is how the tests find it again.
  c.number = int16_t(500 + slot);
  c.proxyFlags = 0x8000;
  std::strcpy(c.dxfName, dxfName);
  // This relies on the slot order: slots up to DB_CLASS_WIPEOUT are entity classes, those after it
  // object classes.
  c.isEntity = slot <= DB_CLASS_WIPEOUT;
  // The list copies a whole node image, so room for the link comes first and the record starts at
  // DB_LIST_LINK_SIZE.
  uint8_t image[DB_LIST_LINK_SIZE + sizeof c] = {};
  std::memcpy(image + DB_LIST_LINK_SIZE, &c, sizeof c);
  EXPECT_NE(dbListAddCopy(image, sizeof image, db->classes, DB_LIST_ADD_END, nullptr), nullptr);
  db->classKinds[slot] = uint16_t(c.number);
  return DbHandle{};
}

DbHandle RecordsTest::addObject(int16_t kind, ObjectRecord* record) {
  static ObjectHeader h;
  static ObjectRecord r;
  h.kind = kind;
  if (record) {
    // The record is copied before the initialiser because some kinds (IMAGEDEF) are left as
    // passed, and again after it because other kinds are overwritten with defaults. A caller's
    // record therefore replaces the defaults completely, zero fields included.
    r = *record;
    dbInitObjectRecord(db, &h, &r);
    r = *record;
  } else {
    dbInitObjectRecord(db, &h, &r);
  }
  // The handle is assigned after dbInitObjectRecord, which clears the one in the header.
  h.handle = next();
  EXPECT_EQ(dbAddObject(db, &h, &r), 1);
  return h.handle;
}

DbHandle RecordsTest::addDictionary(const DbHandle& owner) {
  static ObjectHeader h;
  static ObjectRecord r;
  h.kind = OBJ_DICTIONARY;
  dbInitObjectRecord(db, &h, &r);
  h.handle = next();
  // Setting the owner does not enter the new dictionary in the owner's entries; that takes a
  // separate dictAdd.
  h.owner = owner;
  EXPECT_EQ(dbAddObject(db, &h, &r), 1);
  return h.handle;
}

void RecordsTest::dictAdd(const DbHandle& dict, const char* name, const DbHandle& target) {
  static ObjectHeader h;
  static ObjectRecord r;
  // The dictionary is edited as a copy, so nothing changes in the drawing until dbReplaceObject
  // writes it back. A name already present makes xdDictAdd return 0 and ends the helper early.
  ASSERT_EQ(dbSeekObject(db, &dict, &h, &r), 1);
  ASSERT_EQ(xdDictAdd(db, &r.dictionary, name, &target), 1);
  ASSERT_EQ(dbReplaceObject(db, &h, &r), 1);
}

DbHandle RecordsTest::addBlock(const char* name, DbList** list) {
  static BlockHeader b;
  tblInitBlock(&b);
  std::strcpy(b.name, name);
  b.handle = next();
  EXPECT_EQ(dbAddBlock(db, &b), 1);
  EntityHeader h{};
  EntityRecord r;
  h.kind = ENT_BLOCK;
  dbInitEntityRecord(db, &h, &r);
  std::strcpy(r.block.name, name);
  h.handle = next();
  EXPECT_EQ(dbAppendEntity(db, b.entities, &h, &r), 1);
  h.kind = ENT_ENDBLK;
  dbInitEntityRecord(db, &h, &r);
  h.handle = next();
  EXPECT_EQ(dbAppendEntity(db, b.entities, &h, &r), 1);
  // The list already ends with ENDBLK, so entities a test appends through it land behind that one.
  if (list) *list = b.entities;
  return b.handle;
}

DbHandle RecordsTest::addEntity(DbList* list, int16_t kind, EntityHeader* header, EntityRecord* record) {
  static EntityHeader h;
  static EntityRecord r;
  EntityHeader* ph = header ? header : &h;
  EntityRecord* pr = record ? record : &r;
  if (!header) {
    h.kind = kind;
    dbInitEntityRecord(db, &h, record ? nullptr : &r);
  }
  // With a header but no record, the defaults are built through a temporary header, so that the
  // values the caller set in its own header are not reset.
  if (!record && header) {
    r = EntityRecord{};
    EntityHeader tmp{};
    tmp.kind = kind;
    dbInitEntityRecord(db, &tmp, &r);
  }
  ph->kind = kind;
  // A handle set by the caller is kept; a null one is replaced by a fresh one.
  if (dbHandleIsNull(ph->handle)) ph->handle = next();
  EXPECT_EQ(dbAppendEntity(db, list, ph, pr), 1) << "kind " << kind << " error " << gEngine->errorCode;
  return ph->handle;
}

DrawingDb* RecordsTest::makeDrawing() {
  makeBareDrawing();
  // Classes come first, because the placeholder and layout objects below read their kind codes
  // from classKinds.
  for (int i = 0; i < DB_CLASS_KIND_COUNT; ++i) addClass(kClassSlotNames[i], i);

  // Objects first, so that the layer default finds its plot style.
  rootDict = addDictionary(DbHandle{});
  const char* names[] = {"ACAD_GROUP",        "ACAD_MLINESTYLE",    "ACAD_LAYOUT",
                         "ACAD_PLOTSETTINGS", "ACAD_PLOTSTYLENAME", "ACAD_WIPEOUT_VARS"};
  DbHandle sub[6];
  for (int i = 0; i < 6; ++i) {
    sub[i] = addDictionary(rootDict);
    dictAdd(rootDict, names[i], sub[i]);
  }
  plotStyleNormal = addObject(int16_t(db->classKinds[DB_CLASS_ACDBPLACEHOLDER]));
  dictAdd(sub[4], "Normal", plotStyleNormal);
  ObjectRecord ms{};
  std::strcpy(ms.mlineStyle.name, "Standard");
  DbHandle mlStyle = addObject(OBJ_MLINESTYLE, &ms);
  dictAdd(sub[1], "Standard", mlStyle);

  continuous = addLinetype("Continuous");
  db->byBlockLinetype = addLinetype("ByBlock");
  db->byLayerLinetype = addLinetype("ByLayer");
  layer0 = addLayer("0");
  standardStyle = addStyle("Standard");
  acad = addAppId("ACAD");
  standardDim = addDimStyle("Standard");
  addVport("*ACTIVE");

  db->modelSpaceEntities = dbListCreate();
  db->paperSpaceEntities = dbListCreate();
  for (int space = 0; space < 2; ++space) {
    static BlockHeader b;
    tblInitBlock(&b);
    std::strcpy(b.name, space ? "*PAPER_SPACE" : "*MODEL_SPACE");
    b.handle = next();
    // The header stores the list pointer, so both lists are created before this loop. No BLOCK or
    // ENDBLK is added, and the two spaces start empty.
    b.entities = space ? db->paperSpaceEntities : db->modelSpaceEntities;
    EXPECT_EQ(tblAppendRecord(db, db->blockHeaders, &b.handle, &b, sizeof b), 1);
    (space ? db->paperSpaceBlock : db->modelSpaceBlock) = b.handle;
  }
  // Layouts for the two spaces.
  for (int space = 0; space < 2; ++space) {
    ObjectRecord lr{};
    static ObjectHeader h;
    h.kind = int16_t(db->classKinds[DB_CLASS_LAYOUT]);
    dbInitObjectRecord(db, &h, &lr);
    std::strcpy(lr.layout.name, space ? "Layout1" : "Model");
    lr.layout.blockRecord = space ? db->paperSpaceBlock : db->modelSpaceBlock;
    h.handle = next();
    EXPECT_EQ(dbAddObject(db, &h, &lr), 1);
    dictAdd(sub[2], lr.layout.name, h.handle);
  }
  return db;
}

MemBlob* blobWith(const char* text) {
  MemBlob* b = blobCreate(64);
  BlobStream* s = blobOpenWrite(b);
  blobWrite(s, text, int32_t(std::strlen(text)));
  blobCloseWrite(s);
  return b;
}
