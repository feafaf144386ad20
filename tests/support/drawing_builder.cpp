/*
 * Builds small drawing databases in memory, so that tests can run engine code without a drawing
 * file. The DrawingBuilder constructor makes an empty drawing with its two space blocks and layer
 * 0, and the add methods fill a record and append it to the matching table or list. New records
 * take their handles from next(), apart from application ids, whose handle the caller supplies.
 * The returned handles are how records refer to each other, so a layer, block or object is added
 * before whatever names it. TestEngine holds the engine session, and selectLayout() runs the
 * layout choice on a finished drawing.
 */
#include "tests/support/drawing_builder.h"

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/xdata.h"
#include "engine/regen/regen_state.h"

TestEngine::TestEngine(Loads loads) : session_(EngineSession::Start::Device) {
  // The session member is built before this body runs, so gEngine can be written here. For other
  // values of loads the session's own settings stay.
  if (loads == Loads::PastDamage) {
    gEngine->loadContinue = 1;
    gEngine->permissiveLoad = 1;
  }
}

TestEngine::~TestEngine() = default;

DrawingBuilder::DrawingBuilder(int16_t version, int16_t tileMode) {
  db_ = dbCreate();
  db_->versionCode = version;
  db_->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
  // Header variables not set below stay zero.
  std::memset(db_->headerVars, 0, sizeof(HeaderVars));
  HeaderVars& hv = *db_->headerVars;
  hv.TILEMODE = tileMode;
  // The minimum lies above the maximum, which marks the extents as empty: the first point compared
  // with them replaces both.
  hv.EXTMIN = {1e20, 1e20, 1e20};
  hv.EXTMAX = {-1e20, -1e20, -1e20};
  hv.LTSCALE = 1.0;
  db_->modelSpaceEntities = dbListCreate();
  db_->paperSpaceEntities = dbListCreate();
  // The handles of both spaces are stored in the database first and then given to the block
  // records, so the two always agree.
  db_->modelSpaceBlock = next();
  db_->paperSpaceBlock = next();
  addSpaceBlock("*MODEL_SPACE", db_->modelSpaceBlock, db_->modelSpaceEntities);
  addSpaceBlock("*PAPER_SPACE", db_->paperSpaceBlock, db_->paperSpaceEntities);
  // Kept because addEntity() puts new entities on this layer by default.
  layerZero_ = addLayer("0");
}

DrawingBuilder::~DrawingBuilder() {
  // The regen state is destroyed through the database, so it has to go before the database is
  // closed.
  if (db_->regenState) regenDestroyState(db_);
  dbClose(db_);
}

void DrawingBuilder::addSpaceBlock(const char* name, const DbHandle& handle, DbList* list) {
  BlockHeader b;
  tblInitBlock(&b);
  std::strncpy(b.name, name, sizeof b.name - 1);
  b.handle = handle;
  b.entities = list;
  // The list takes an object as one image, its link area first and the record right behind it. The
  // link area starts out zeroed.
  uint8_t image[DB_LIST_LINK_SIZE + sizeof(BlockHeader)];
  std::memset(image, 0, DB_LIST_LINK_SIZE);
  std::memcpy(image + DB_LIST_LINK_SIZE, &b, sizeof b);
  dbListAddObject(&b.handle, db_, image, sizeof image, db_->blockHeaders, DB_LIST_ADD_END, nullptr);
}

DbHandle DrawingBuilder::addLayer(const char* name) {
  LayerRecord r;
  tblInitLayer(db_, &r);
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.handle = next();
  tblAddLayer(db_, &r);
  return r.handle;
}

DbHandle DrawingBuilder::addVport(const char* name, uint8_t flags, const double centre[2], double height, double aspect,
                                  const double direction[3], const double target[3]) {
  VportRecord r;
  tblInitVport(&r);
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.flags = flags;
  r.viewCenter[0] = centre[0];
  r.viewCenter[1] = centre[1];
  r.height = height;
  r.aspect = aspect;
  // Null for direction or target keeps the value that tblInitVport() has set.
  if (direction) std::memcpy(r.direction, direction, sizeof r.direction);
  if (target) std::memcpy(r.target, target, sizeof r.target);
  r.handle = next();
  tblAppendRecord(db_, db_->vports, &r.handle, &r, sizeof r);
  return r.handle;
}

// The handle is the caller's choice, so keeping it distinct from those given out by next() is up
// to the caller.
void DrawingBuilder::addAppId(const char* name, const DbHandle& handle) {
  AppIdRecord r;
  tblInitAppId(&r);
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.handle = handle;
  tblAppendRecord(db_, db_->appIds, &r.handle, &r, sizeof r);
}

DbHandle DrawingBuilder::addViewport(int16_t id, const double centre[2], double width, double height,
                                     const double viewCentre[2], double viewHeight, int32_t statusFlags, int16_t status,
                                     const DbHandle* frozen, int n) {
  static EntityHeader h;
  static EntityRecord r;
  h.kind = ENT_VIEWPORT;
  dbInitEntityRecord(db_, &h, &r);
  dbInitViewportRecord(&r.viewport);
  h.handle = next();
  // The paper flag has to match the list the entity is appended to below, the one of paper space.
  h.flags |= ENT_FLAG_PAPER;
  EntViewport& vp = r.viewport;
  vp.id = id;
  vp.status = status;
  vp.statusFlags = statusFlags;
  vp.center[0] = centre[0];
  vp.center[1] = centre[1];
  vp.width = width;
  vp.height = height;
  vp.viewCenter[0] = viewCentre[0];
  vp.viewCenter[1] = viewCentre[1];
  vp.viewHeight = viewHeight;
  vp.direction[2] = 1.0;
  vp.vpEntHeader = next();
  // The frozen layers are stored as a run of handles in a blob, with their number beside it. The
  // stream is closed before the entity is appended. With n = 0 no blob is made and frozen is not
  // touched.
  if (n > 0) {
    vp.layers = blobCreate(64);
    BlobStream* s = blobOpenWrite(vp.layers);
    for (int i = 0; i < n; ++i) blobWriteHandle(s, &frozen[i]);
    blobCloseWrite(s);
    vp.layerCount = n;
  }
  dbAppendEntity(db_, db_->paperSpaceEntities, &h, &r);
  return h.handle;
}

DbHandle DrawingBuilder::addLine(DbList* list, const DbHandle& layer) {
  return addEntity(
      ENT_LINE,
      [&](EntityHeader& h, EntityRecord& r) {
        // Replaces layer 0, which addEntity() has already set by the time this runs.
        h.layer = layer;
        r.line.p11[0] = 1.0;
      },
      list);
}

DbHandle DrawingBuilder::addEntity(int16_t kind, const EntityFill& fill, DbList* list) {
  // One record serves every call: it is large, and the append copies what it keeps.
  static EntityHeader h;
  static EntityRecord r;
  h.kind = kind;
  dbInitEntityRecord(db_, &h, &r);
  h.handle = next();
  h.layer = layerZero_;
  // Runs after the defaults, so it can override the layer, the handle or any field. It must not
  // add another entity itself, because the nested call would overwrite the static records being
  // filled here.
  if (fill) fill(h, r);
  // A null list means model space.
  dbAppendEntity(db_, list ? list : db_->modelSpaceEntities, &h, &r);
  return h.handle;
}

DbHandle DrawingBuilder::addInsert(const DbHandle& block, double x, double y, const EntityFill& more) {
  return addEntity(ENT_INSERT, [&](EntityHeader& h, EntityRecord& r) {
    r.insert.block = block;
    r.insert.p10[0] = x, r.insert.p10[1] = y;
    // Unit scale and a one by one array make this a plain single insert. The caller's function
    // runs last and may change any of it.
    r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 1;
    r.insert.rows = r.insert.columns = 1;
    if (more) more(h, r);
  });
}

DbHandle DrawingBuilder::addXrefBlock(const char* name, const std::string& path, uint8_t flags) {
  BlockHeader bh;
  tblInitBlock(&bh);
  std::strcpy(bh.name, name);
  bh.flags = flags;
  bh.handle = next();
  // The block is added before its entities because they go into its own list. They must be
  // appended in this order, BLOCK first and ENDBLK last.
  dbAddBlock(db_, &bh);
  addEntity(
      ENT_BLOCK,
      [&](EntityHeader&, EntityRecord& r) {
        std::strcpy(r.block.name, name);
        std::strncpy(r.block.xrefPath, path.c_str(), sizeof r.block.xrefPath - 1);
      },
      bh.entities);
  addEntity(ENT_ENDBLK, {}, bh.entities);
  return bh.handle;
}

DbHandle DrawingBuilder::addObject(int classSlot, int16_t kindNumber, const ObjectRecord& record) {
  // Ties the class slot to the kind number used in this drawing, for example 502 for the sort
  // table. A later call with the same slot replaces the number.
  db_->classKinds[classSlot] = uint16_t(kindNumber);
  ObjectHeader h{};
  h.handle = next();
  h.kind = kindNumber;
  dbAddObject(db_, &h, &record);
  return h.handle;
}

// Makes a dictionary with a single entry that points at target. Returns a null handle when the
// database refuses the object, which sortModelSpace() checks for.
DbHandle DrawingBuilder::addDictionary(const char* name, const DbHandle& target) {
  ObjectRecord d;
  std::memset(&d, 0, sizeof d);
  d.dictionary.count = 1;
  d.dictionary.entries = blobCreate(256);
  DictEntry e;
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.name, name);
  e.handle = target;
  BlobStream* s = blobOpenWrite(d.dictionary.entries);
  xdWriteDictEntry(s, &e);
  blobCloseWrite(s);
  ObjectHeader oh{};
  oh.handle = next();
  oh.kind = OBJ_DICTIONARY;
  if (dbAddObject(db_, &oh, &d) != 1) return DbHandle{};
  return oh.handle;
}

// Entities and sort handles are paired by position and only the entities are counted, so both
// vectors need the same length. Returns false when the dictionary or the model space block cannot
// be had.
bool DrawingBuilder::sortModelSpace(const std::vector<DbHandle>& entities, const std::vector<DbHandle>& sortHandles,
                                    const char* name) {
  ObjectRecord sort;
  std::memset(&sort, 0, sizeof sort);
  sort.sortents.block = db_->modelSpaceBlock;
  sort.sortents.count = int32_t(entities.size());
  sort.sortents.entities = blobCreate(64);
  sort.sortents.sortHandles = blobCreate(64);
  auto write = [](MemBlob* blob, const std::vector<DbHandle>& handles) {
    BlobStream* s = blobOpenWrite(blob);
    for (const DbHandle& h : handles) blobWriteHandle(s, &h);
    blobCloseWrite(s);
  };
  write(sort.sortents.entities, entities);
  write(sort.sortents.sortHandles, sortHandles);
  // The inner call runs first: the table must have its handle before the dictionary can name it.
  DbHandle dict = addDictionary(name, addObject(DB_CLASS_SORTENTSTABLE, 502, sort));
  BlockHeader bh;
  if (dbHandleIsNull(dict) || dbSeekBlock(db_, &db_->modelSpaceBlock, &bh) != 1) return false;
  // The header is a copy, so the new dictionary takes effect only once dbReplaceBlock() has put it
  // back.
  bh.xdict = dict;
  return dbReplaceBlock(db_, &bh) == 1;
}

DbHandle DrawingBuilder::addInsertClip(const std::vector<std::pair<double, double>>& points) {
  ObjectRecord f;
  std::memset(&f, 0, sizeof f);
  ObjSpatialFilter& sf = f.spatialFilter;
  sf.pointCount = int32_t(points.size());
  sf.points = blobCreate(256);
  BlobStream* s = blobOpenWrite(sf.points);
  for (const auto& p : points) {
    const double xy[2] = {p.first, p.second};
    blobWritePoint2(s, xy);
  }
  blobCloseWrite(s);
  // Three rows of four numbers, with the last of each row the shift, here 0. Both transforms leave
  // points where they are, so the clip points apply as given.
  const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::memcpy(sf.inverseBlock, identity, sizeof identity);
  std::memcpy(sf.clipTransform, identity, sizeof identity);
  sf.normal[2] = 1;
  sf.displayBoundary = 1;
  DbHandle h = addObject(DB_CLASS_SPATIAL_FILTER, 503, f);
  // Built from the inside out: the filter is entered under SPATIAL, and that dictionary under
  // ACAD_FILTER. The handle returned is that of the outer one.
  return addDictionary("ACAD_FILTER", addDictionary("SPATIAL", h));
}

SelectedLayout selectLayout(DrawingDb* db, const DevRect& rect, const DbHandle* layout) {
  SelectedLayout s{};
  s.rect = rect;
  // One copy of the rectangle serves as input and output, so the caller's own stays unchanged and
  // the result holds the adjusted one.
  s.status = regenSelectLayout(db, &s.view, &s.rect, &s.rect, layout);
  return s;
}
