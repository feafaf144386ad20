/*
 * Manages a drawing's block headers, CLASS records and objects, each stored in a list node as a
 * link followed by the record's bytes. Callers work on copies, and a change takes effect once the
 * copy is written back to its node. Lookups by handle mostly go through the drawing's handle index
 * and then check that the node belongs to the expected list. Block names have a sorted side table,
 * which edits mark dirty and the next name lookup rebuilds. Object records vary in size with their
 * kind, so adding, reading and replacing must agree on the class that dbObjectClass gives.
 */
#include "engine/core/blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/table_free.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace {

constexpr size_t LINK = DB_LIST_LINK_SIZE;
// Set by dbNextBlock and shared by all drawings, so it should be used right after a successful
// read and before that block is deleted.
DbListLink* gLastBlockNode = nullptr;

uint8_t* payload(DbListLink* node) { return reinterpret_cast<uint8_t*>(node) + LINK; }

// The copy is shallow: its blob and entity list pointers are the same ones the stored record
// holds.
int16_t readBlockNode(DbListLink* node, BlockHeader* out) {
  return hostMemCopy(out, payload(node), sizeof(BlockHeader));
}
int16_t writeBlockNode(DbListLink* node, const BlockHeader* in) {
  return hostMemCopy(payload(node), in, sizeof(BlockHeader));
}

// Reads all 8-byte handles of a blob (bounded by its length).
bool readHandles(MemBlob* blob, DbHandle** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  // A tail shorter than a handle is ignored: 20 bytes give 2 handles. An empty or null blob counts
  // as success with a null list, so callers can tell it from a failed allocation. A list that is
  // returned belongs to the caller.
  int32_t n = blobLength(blob) / 8;
  if (n <= 0) return true;
  auto* list = static_cast<DbHandle*>(hostMalloc(sizeof(DbHandle) * size_t(n)));
  if (!list) return false;
  BlobStream* s = blobOpenRead(blob);
  if (!s) {
    hostFree(list);
    return false;
  }
  int32_t got = 0;
  while (got < n && blobReadHandle(s, &list[got])) ++got;
  blobClose(s);
  *out = list;
  *count = got;
  return true;
}


// These kinds are numbered per drawing in classKinds, where 0 marks a slot without a kind. Kinds
// of 0 or less are turned away first, so a negative one cannot match a large unsigned entry after
// the cast.
int classSlotOfKind(const DrawingDb* db, int16_t kind) {
  if (kind <= 0) return -1;
  for (int i = 0; i < DB_CLASS_KIND_COUNT; ++i)
    if (db->classKinds[i] != 0 && db->classKinds[i] == static_cast<uint16_t>(kind)) return i;
  return -1;
}

}  // namespace

// The order must follow the DB_CLASS_ constants: the index found in classKinds is both compared
// with them in dbObjectClass and used to pick the name in dbAddObject.
const char* const kClassSlotNames[DB_CLASS_KIND_COUNT] = {"OLE2FRAME",
                                                          "HATCH",
                                                          "LWPOLYLINE",
                                                          "IMAGE",
                                                          "RTEXT",
                                                          "ARCALIGNEDTEXT",
                                                          "WIPEOUT",
                                                          "XRECORD",
                                                          "IDBUFFER",
                                                          "DICTIONARYVAR",
                                                          "IMAGEDEF",
                                                          "IMAGEDEF_REACTOR",
                                                          "RASTERVARIABLES",
                                                          "SPATIAL_FILTER",
                                                          "SORTENTSTABLE",
                                                          "LAYER_INDEX",
                                                          "SPATIAL_INDEX",
                                                          "OBJECT_PTR",
                                                          "ACDBDICTIONARYWDFLT",
                                                          "ACDBPLACEHOLDER",
                                                          "LAYOUT",
                                                          "VBA_PROJECT",
                                                          "WIPEOUTVARIABLES",
                                                          "PLOTSETTINGS",
                                                          "DIMASSOC"};

const char* dbClassSlotName(int slot) { return slot >= 0 && slot < DB_CLASS_KIND_COUNT ? kClassSlotNames[slot] : ""; }

DbListLink* dbLastBlockNodeRead() { return gLastBlockNode; }

// Returns 0 for success and an error code otherwise, the reverse of most functions here.
int16_t dbLocateRecord(DrawingDb* db, DbList* list, const DbHandle* handle, DbListLink** node) {
  *node = nullptr;
  auto* found = static_cast<DbListLink*>(dbIndexFind(db, handle, db->indexRoot));
  if (!found) return 303;
  DbListLink link;
  hostMemCopy(&link, found, sizeof link);
  // The index covers handles from more than one list, so a handle can exist and still name another
  // type of record. Without this check its bytes would be read as the wrong struct.
  if (link.owner != list) return 304;
  *node = found;
  return 0;
}

// ---- block headers ----

int16_t dbRewindBlocks(DrawingDb* db) {
  dbListRewind(db->blockHeaders);
  return 1;
}

int16_t dbNextBlock(DrawingDb* db, BlockHeader* record) {
  // Taken before the read, which moves the cursor on to the following block.
  DbListLink* node = dbListCurrent(db->blockHeaders);
  if (!node) return 0;
  if (!dbListReadNext(db->blockHeaders, record, sizeof(BlockHeader))) return 0;
  gLastBlockNode = node;
  return 1;
}

int32_t dbCountBlocks(DrawingDb* db) { return dbListCount(db->blockHeaders); }

// Reads through dbNextBlock, so the cursor ends up after the found block, a walk can go on from
// there, and dbLastBlockNodeRead gives its node.
int16_t dbSeekBlock(DrawingDb* db, const DbHandle* handle, BlockHeader* record) {
  DbListLink* node;
  int16_t err = dbLocateRecord(db, db->blockHeaders, handle, &node);
  if (err) {
    gEngine->errorCode = err;
    return 0;
  }
  dbListSetCursor(db->blockHeaders, node);
  if (!dbNextBlock(db, record)) {
    gEngine->errorCode = ENG_ERR_RECORD_UNREADABLE;
    return 0;
  }
  return 1;
}

void dbMarkBlockIndexDirty(DrawingDb* db) { db->blockNamesDirty = 1; }

// Clears the fields without freeing them. An index that is still held must go through
// dbFreeBlockIndex instead, or its memory is lost.
void dbResetBlockIndex(DrawingDb* db) {
  db->blockNames = nullptr;
  db->blockNameCount = 0;
  db->blockNamesDirty = 0;
}

void dbFreeBlockIndex(DrawingDb* db) {
  if (db->blockNames) {
    for (uint16_t i = 0; i < db->blockNameCount; ++i) hostFree(db->blockNames[i].name);
    hostFree(db->blockNames);
  }
  db->blockNames = nullptr;
  db->blockNameCount = 0;
}

int16_t dbBuildBlockIndex(DrawingDb* db, int32_t count) {
  dbFreeBlockIndex(db);
  if (count < 0) count = 0;
  // blockNameCount has 16 bits, so the table holds at most 65535 names.
  if (count > 65535) count = 65535;
  // The cursor is put back on both later exits, so a name lookup does not disturb a caller walking
  // the blocks.
  DbListLink* saved = dbListCurrent(db->blockHeaders);
  // One entry is allocated even for no blocks, which keeps blockNames non-null and lets an empty
  // table count as built.
  auto* entries = static_cast<BlockNameEntry*>(hostMalloc(sizeof(BlockNameEntry) * size_t(count ? count : 1)));
  if (!entries) {
    engReportNoMemory(ENG_ERR_BLOCK_NODE_MEMORY);
    return 0;
  }
  dbListRewind(db->blockHeaders);
  int32_t n = 0;
  BlockHeader rec;
  while (n < count && dbListReadNext(db->blockHeaders, &rec, sizeof rec)) {
    rec.name[sizeof rec.name - 1] = 0;
    size_t len = std::strlen(rec.name);
    char* copy = static_cast<char*>(hostMalloc(len + 1));
    if (!copy) {
      // Releases the names copied so far. The drawing's fields were already cleared by
      // dbFreeBlockIndex, so it is left without a table and the next lookup tries again.
      for (int32_t k = 0; k < n; ++k) hostFree(entries[k].name);
      hostFree(entries);
      dbListSetCursor(db->blockHeaders, saved);
      engReportNoMemory(ENG_ERR_BLOCK_NODE_MEMORY);
      return 0;
    }
    std::memcpy(copy, rec.name, len + 1);
    entries[n].handle = rec.handle;
    entries[n].name = copy;
    ++n;
  }
  // Must use the same comparison as the binary search in dbFindBlockByName, or names could be
  // missed. Names that differ only in case keep their list order.
  std::stable_sort(entries, entries + n, [](const BlockNameEntry& a, const BlockNameEntry& b) {
    return engCompareNoCase(a.name, b.name) < 0;
  });
  dbListSetCursor(db->blockHeaders, saved);
  db->blockNames = entries;
  db->blockNameCount = static_cast<uint16_t>(n);
  db->blockNamesDirty = 0;
  return 1;
}

int16_t dbFindBlockByName(DrawingDb* db, const char* name, DbHandle* handle) {
  std::memset(handle->b, 0, 8);
  int32_t blocks = dbCountBlocks(db);
  // The count comparison also catches blocks added or removed without setting the dirty flag.
  if (!db->blockNames || db->blockNamesDirty || db->blockNameCount != blocks) {
    if (!dbBuildBlockIndex(db, blocks)) return 0;
  }
  // Signed, so an empty table gives hi = -1 and the loop is skipped. For D among A, B, D the
  // search tries index 1, moves lo to 2 and finds it there.
  int32_t lo = 0, hi = int32_t(db->blockNameCount) - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int16_t c = engCompareNoCase(name, db->blockNames[mid].name);
    if (c == 0) {
      *handle = db->blockNames[mid].handle;
      return 1;
    }
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

// Walks the nodes directly and so leaves the cursor alone. The result can be null for a block that
// exists but has no list; errorCode tells the two cases apart.
DbList* dbFindBlockEntry(DrawingDb* db, const DbHandle* handle) {
  gEngine->errorCode = ENG_OK;
  for (DbListLink* node = dbListFirst(db->blockHeaders); node;) {
    BlockHeader rec;
    readBlockNode(node, &rec);
    if (dbHandleCompare(rec.handle, *handle) == 0) return rec.entities;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  gEngine->errorCode = ENG_ERR_BLOCK_NOT_FOUND;
  return nullptr;
}

int32_t dbBlockEntityCount(DrawingDb* db, const DbHandle* handle) {
  // dbFindBlockEntry overwrites errorCode, so an earlier error is kept across the call. An unknown
  // block and an empty one both count 0.
  int32_t saved = gEngine->errorCode;
  DbList* list = dbFindBlockEntry(db, handle);
  gEngine->errorCode = saved;
  return list ? dbListCount(list) : 0;
}

int16_t dbReplaceBlock(DrawingDb* db, const BlockHeader* record) {
  DbListLink* node;
  int16_t err = dbLocateRecord(db, db->blockHeaders, &record->handle, &node);
  if (err) {
    gEngine->errorCode = err;
    return 0;
  }
  BlockHeader old;
  readBlockNode(node, &old);
  // The compared length includes the old terminator, so "A" changed to "AB" is noticed: the zero
  // differs from B. A change of case alone also marks the table dirty.
  if (std::memcmp(old.name, record->name, strnlen(old.name, sizeof old.name) + 1) != 0) dbMarkBlockIndexDirty(db);
  // Replaces the whole record, pointers included. Blobs that only the old record held are not
  // freed here, so the caller must have dealt with them.
  writeBlockNode(node, record);
  return 1;
}

int16_t dbAddBlock(DrawingDb* db, BlockHeader* record) {
  DbList* entities = dbListCreate();
  if (!entities) return 0;
  // Set before the record is copied into the image, so that the stored node gets the pointer too.
  record->entities = entities;
  uint8_t image[LINK + sizeof(BlockHeader)];
  std::memset(image, 0, LINK);
  std::memcpy(image + LINK, record, sizeof(BlockHeader));
  DbListLink* node = dbListAddObject(&record->handle, db, image, sizeof image, db->blockHeaders, 0, nullptr);
  if (!node) {
    if (gEngine->errorCode == ENG_ERR_RECORD_NODE_MEMORY) gEngine->errorCode = ENG_ERR_BLOCK_NODE_MEMORY;
    dbListDestroy(entities);
    record->entities = nullptr;
    return 0;
  }
  // Takes back everything done so far, in a state where the node is indexed but not yet linked
  // into the list.
  auto undo = [&]() {
    dbIndexDelete(db, &record->handle);
    hostFree(node);
    dbListDestroy(entities);
    record->entities = nullptr;
    return int16_t(0);
  };
  DbList* list = db->blockHeaders;
  if (dbListCount(list) == 0) {
    // The space blocks are always there once a drawing has blocks; refuse to start a list here.
    return undo();
  }
  DbListLink* stop = dbListLast(list);
  // Looks for *MODEL_SPACE in the last two nodes so that new blocks go in front of it. For A,
  // *MODEL_SPACE, *PAPER_SPACE the first step moves back from the paper space, the second stops at
  // the model space, and the list becomes A, new, *MODEL_SPACE, *PAPER_SPACE.
  for (int step = 0; step < 2; ++step) {
    BlockHeader rec;
    readBlockNode(stop, &rec);
    rec.name[sizeof rec.name - 1] = 0;
    if (engCompareNoCase(rec.name, "*MODEL_SPACE") == 0) break;
    DbListLink link;
    hostMemCopy(&link, stop, sizeof link);
    // At the front of the list there is nothing further back, so stop stays on a real node for the
    // cursor.
    if (!link.prev) break;
    stop = link.prev;
  }
  dbListSetCursor(list, stop);
  if (dbListInsertBeforeCursor(list, node) <= 0) return undo();
  dbMarkBlockIndexDirty(db);
  return 1;
}

int16_t dbDeleteBlock(DrawingDb* db, const DbHandle* handle) {
  gEngine->errorCode = ENG_OK;
  DbList* list = db->blockHeaders;
  if (dbListCount(list) == 0) {
    gEngine->errorCode = ENG_ERR_BLOCK_LIST_EMPTY;
    return 0;
  }
  DbListLink* node = dbListFirst(list);
  BlockHeader rec;
  while (node) {
    readBlockNode(node, &rec);
    if (dbHandleCompare(rec.handle, *handle) == 0) break;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  if (!node) {
    gEngine->errorCode = ENG_ERR_BLOCK_NOT_IN_LIST;
    return 0;
  }
  for (MemBlob* b : {rec.owned, rec.xdata, rec.reactors, rec.inserts}) {
    if (b && !blobDestroy(b)) {
      gEngine->errorCode = ENG_ERR_BLOCK_BLOB_RELEASE;
      return 0;
    }
  }
  // Written back before the unlink, so that if unlinking fails the block still in the list holds
  // no pointers to freed blobs.
  rec.owned = rec.xdata = rec.reactors = rec.inserts = nullptr;
  writeBlockNode(node, &rec);
  if (!dbListUnlink(list, node)) {
    gEngine->errorCode = ENG_ERR_BLOCK_UNLINK;
    return 0;
  }
  // The node is about to be freed, and a cursor left on it would make the next read use freed
  // memory.
  if (dbListCurrent(list) == node) dbListSetCursor(list, nullptr);
  // The block's entities go with it, and their handles with them.
  if (rec.entities && rec.entities != db->modelSpaceEntities && rec.entities != db->paperSpaceEntities) {
    // The model and paper space lists are passed over because the drawing holds them in its own
    // fields as well.
    dbFreeEntityListUnregister(db, rec.entities);
    dbListDestroy(rec.entities);
  }
  if (!hostFreeChecked(node)) {
    gEngine->errorCode = ENG_ERR_BLOCK_FREE;
    return 0;
  }
  // Without this the index would still lead dbLocateRecord to the freed node.
  dbIndexDelete(db, handle);
  dbMarkBlockIndexDirty(db);
  return 1;
}

DbList* dbBlockEntityList(DbListLink* blockNode) {
  if (!blockNode) return nullptr;
  BlockHeader rec;
  readBlockNode(blockNode, &rec);
  return rec.entities;
}

int16_t dbBlockAddInsert(DrawingDb* db, const DbHandle* block, const DbHandle* insert) {
  DbListLink* node;
  if (dbLocateRecord(db, db->blockHeaders, block, &node)) return 0;
  BlockHeader rec;
  readBlockNode(node, &rec);
  bool created = false;
  if (!rec.inserts) {
    // Handles take 8 bytes, so a chunk of 128 holds 16 of them. The blob is created with the first
    // insert.
    rec.inserts = blobCreate(128);
    if (!rec.inserts) return 0;
    created = true;
  }
  BlobStream* s = blobOpenAppend(rec.inserts);
  int16_t ok = s && blobWriteHandle(s, insert);
  // The close stands on the left of && so that it runs even after a failed write; otherwise the
  // stream would leak. It also stores the buffered handle, so its result counts.
  if (s) ok = blobCloseAppend(s) && ok;
  if (!ok) {
    // Only a blob made in this call is destroyed. One that was there before still belongs to the
    // stored record.
    if (created) blobDestroy(rec.inserts);
    return 0;
  }
  writeBlockNode(node, &rec);
  return 1;
}

// Copies the handles to keep into a new blob and swaps it in once it is complete, so a failed
// write or close leaves the stored list as it was. A handle that is not recorded still returns 1.
int16_t dbBlockRemoveInsert(DrawingDb* db, const DbHandle* block, const DbHandle* insert) {
  DbListLink* node;
  if (dbLocateRecord(db, db->blockHeaders, block, &node)) return 0;
  BlockHeader rec;
  readBlockNode(node, &rec);
  if (!rec.inserts) return 1;
  DbHandle* handles;
  int32_t n;
  if (!readHandles(rec.inserts, &handles, &n)) return 0;
  MemBlob* rebuilt = blobCreate(128);
  if (!rebuilt) {
    hostFree(handles);
    return 0;
  }
  BlobStream* s = blobOpenWrite(rebuilt);
  bool ok = s != nullptr;
  bool removed = false;
  for (int32_t i = 0; ok && i < n; ++i) {
    // Drops one occurrence per call: removing X from X, Y, X leaves Y, X. This matches
    // dbBlockAddInsert, which records a handle again without looking for duplicates.
    if (!removed && dbHandleCompare(handles[i], *insert) == 0) {
      removed = true;
      continue;
    }
    ok = blobWriteHandle(s, &handles[i]);
  }
  if (s) ok = blobCloseWrite(s) && ok;
  hostFree(handles);
  if (!ok) {
    blobDestroy(rebuilt);
    return 0;
  }
  // The old blob goes only now, and the record must be written at once because its node still
  // points at it.
  blobDestroy(rec.inserts);
  rec.inserts = rebuilt;
  writeBlockNode(node, &rec);
  return 1;
}

// ---- CLASS records ----

int16_t dbFindClassByName(DrawingDb* db, const char* name, ClassRecord* record) {
  // The caller's record serves as the work buffer, so after a miss it holds the last class
  // visited, not its former content.
  for (DbListLink* node = dbListFirst(db->classes); node;) {
    hostMemCopy(record, payload(node), sizeof(ClassRecord));
    // The stored name may fill its field, and the comparison needs a terminator.
    record->dxfName[sizeof record->dxfName - 1] = 0;
    if (engCompareNoCase(record->dxfName, name) == 0) return 1;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return 0;
}

int16_t dbFindClassByNumber(DrawingDb* db, int16_t number, ClassRecord* record) {
  for (DbListLink* node = dbListFirst(db->classes); node;) {
    hostMemCopy(record, payload(node), sizeof(ClassRecord));
    record->dxfName[sizeof record->dxfName - 1] = 0;
    if (record->number == number) return 1;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return 0;
}

int16_t dbUpdateClassRecord(DrawingDb* db, const ClassRecord* record) {
  // Clearing the marks makes dbAddObject look at the CLASS records again for each kind, since the
  // flag it relies on may have changed.
  std::memset(db->classMarkedUsed, 0, sizeof db->classMarkedUsed);
  for (DbListLink* node = dbListFirst(db->classes); node;) {
    ClassRecord rec;
    hostMemCopy(&rec, payload(node), sizeof rec);
    if (rec.number == record->number) {
      hostMemCopy(payload(node), record, sizeof rec);
      return 1;
    }
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  return 0;
}

// ---- objects ----

ObjectClass dbObjectClass(const DrawingDb* db, int16_t kind) {
  // Three kinds are fixed; the rest are resolved through the drawing's classKinds. Several slots
  // can share one class when their records have the same layout, and a kind without a match
  // becomes OBJC_OTHER.
  switch (kind) {
    case OBJ_DICTIONARY:
      return OBJC_DICTIONARY;
    case OBJ_GROUP:
      return OBJC_GROUP;
    case OBJ_MLINESTYLE:
      return OBJC_MLINESTYLE;
    default:
      break;
  }
  switch (classSlotOfKind(db, kind)) {
    case DB_CLASS_XRECORD:
      return OBJC_XRECORD;
    case DB_CLASS_DICTIONARYVAR:
      return OBJC_DICTIONARYVAR;
    case DB_CLASS_IDBUFFER:
    case DB_CLASS_OBJECT_PTR:
    case DB_CLASS_VBA_PROJECT:
      return OBJC_WORDS;
    case DB_CLASS_SORTENTSTABLE:
      return OBJC_SORTENTS;
    case DB_CLASS_LAYER_INDEX:
    case DB_CLASS_SPATIAL_INDEX:
      return OBJC_INDEX;
    case DB_CLASS_ACDBDICTIONARYWDFLT:
      return OBJC_DICTWDFLT;
    case DB_CLASS_SPATIAL_FILTER:
      return OBJC_SPATIAL_FILTER;
    case DB_CLASS_IMAGEDEF:
      return OBJC_IMAGEDEF;
    case DB_CLASS_IMAGEDEF_REACTOR:
      return OBJC_IMAGEDEF_REACTOR;
    case DB_CLASS_RASTERVARIABLES:
      return OBJC_RASTERVARIABLES;
    case DB_CLASS_ACDBPLACEHOLDER:
      return OBJC_PLACEHOLDER;
    case DB_CLASS_WIPEOUTVARIABLES:
      return OBJC_WIPEOUTVARIABLES;
    case DB_CLASS_DIMASSOC:
      return OBJC_DIMASSOC;
    case DB_CLASS_LAYOUT:
      return OBJC_LAYOUT;
    case DB_CLASS_PLOTSETTINGS:
      return OBJC_PLOTSETTINGS;
    default:
      return OBJC_OTHER;
  }
}

// A node holds just this many record bytes. classKinds must therefore be settled before objects
// are added: a kind mapped differently later would be read with another size than it was stored
// with.
uint16_t dbObjectRecordSize(const DrawingDb* db, int16_t kind) {
  switch (dbObjectClass(db, kind)) {
    case OBJC_DICTIONARY:
    case OBJC_DICTWDFLT:
      return sizeof(ObjDictionary);
    case OBJC_GROUP:
      return sizeof(ObjGroup);
    case OBJC_MLINESTYLE:
      return sizeof(ObjMlineStyle);
    case OBJC_XRECORD:
      return sizeof(ObjXrecord);
    case OBJC_DICTIONARYVAR:
      return sizeof(ObjDictionaryVar);
    case OBJC_WORDS:
      return sizeof(ObjWords);
    case OBJC_SORTENTS:
      return sizeof(ObjSortents);
    case OBJC_INDEX:
      return sizeof(ObjIndex);
    case OBJC_SPATIAL_FILTER:
      return sizeof(ObjSpatialFilter);
    case OBJC_IMAGEDEF:
      return sizeof(ObjImageDef);
    case OBJC_IMAGEDEF_REACTOR:
      return sizeof(ObjImageDefReactor);
    case OBJC_RASTERVARIABLES:
      return sizeof(ObjRasterVariables);
    case OBJC_PLACEHOLDER:
    case OBJC_WIPEOUTVARIABLES:
      return sizeof(ObjSmall);
    case OBJC_DIMASSOC:
      return sizeof(ObjDimAssoc);
    case OBJC_LAYOUT:
      return sizeof(ObjLayout);
    case OBJC_PLOTSETTINGS:
      return sizeof(ObjPlotSettings);
    case OBJC_OTHER:
      return sizeof(ObjOther);
  }
  return sizeof(ObjOther);
}

int16_t dbRewindObjects(DrawingDb* db) {
  dbListRewind(db->objects);
  return 1;
}

int16_t dbNextObject(DrawingDb* db, ObjectHeader* header, ObjectRecord* record) {
  DbListLink* node = dbListCurrent(db->objects);
  if (!node) return 0;
  // The header comes first because its kind decides how many bytes follow.
  hostMemCopy(header, payload(node), sizeof(ObjectHeader));
  uint16_t size = dbObjectRecordSize(db, header->kind);
  // Most records are smaller than ObjectRecord, so the bytes beyond the stored size are cleared
  // rather than left from an earlier object.
  std::memset(record, 0, sizeof(ObjectRecord));
  hostMemCopy(record, payload(node) + sizeof(ObjectHeader), size);
  DbListLink link;
  hostMemCopy(&link, node, sizeof link);
  dbListSetCursor(db->objects, link.next);
  return 1;
}

// Unlike dbSeekBlock, it sets no error code when the handle is missing. The cursor ends up after
// the object found.
int16_t dbSeekObject(DrawingDb* db, const DbHandle* handle, ObjectHeader* header, ObjectRecord* record) {
  DbListLink* node;
  if (dbLocateRecord(db, db->objects, handle, &node)) return 0;
  dbListSetCursor(db->objects, node);
  return dbNextObject(db, header, record);
}

int16_t dbAddObject(DrawingDb* db, const ObjectHeader* header, const ObjectRecord* record) {
  int slot = classSlotOfKind(db, header->kind);
  // Marking is the same every time: the CLASS list is walked again only once a class record has
  // changed since the last object of this kind.
  if (slot >= 0 && db->classMarkedUsed[slot] != static_cast<uint16_t>(header->kind)) {
    ClassRecord cls;
    // The class record is written back only when its flag still has to be cleared.
    if (dbFindClassByName(db, kClassSlotNames[slot], &cls)) {
      if (cls.proxyFlags & 0x8000) {
        // Clears the top bit and keeps the others: 0x8001 becomes 0x0001.
        cls.proxyFlags &= 0x7FFF;
        dbUpdateClassRecord(db, &cls);
      }
      // Must follow dbUpdateClassRecord, which clears all marks, this one included.
      db->classMarkedUsed[slot] = static_cast<uint16_t>(header->kind);
    }
  }
  uint16_t size = dbObjectRecordSize(db, header->kind);
  size_t total = LINK + sizeof(ObjectHeader) + size;
  auto* image = static_cast<uint8_t*>(hostMalloc(total));
  if (!image) {
    engReportNoMemory(ENG_ERR_RECORD_NODE_MEMORY);
    return 0;
  }
  std::memset(image, 0, LINK);
  std::memcpy(image + LINK, header, sizeof(ObjectHeader));
  std::memcpy(image + LINK + sizeof(ObjectHeader), record, size);
  DbListLink* node =
      dbListAddObject(&header->handle, db, image, uint16_t(total), db->objects, DB_LIST_ADD_END, nullptr);
  // The list keeps its own node, so the image is released whether the add worked or not.
  hostFree(image);
  return node ? 1 : 0;
}

int16_t dbReplaceObject(DrawingDb* db, const ObjectHeader* header, const ObjectRecord* record) {
  DbListLink* node;
  int16_t err = dbLocateRecord(db, db->objects, &header->handle, &node);
  if (err) {
    gEngine->errorCode = err;
    return 0;
  }
  ObjectHeader old;
  hostMemCopy(&old, payload(node), sizeof old);
  // The node was allocated for the old kind's size, so a different kind could write past its end
  // or be read with the wrong layout.
  if (old.kind != header->kind) {
    gEngine->errorCode = ENG_ERR_RECORD_KIND;
    return 0;
  }
  hostMemCopy(payload(node), header, sizeof(ObjectHeader));
  hostMemCopy(payload(node) + sizeof(ObjectHeader), record, dbObjectRecordSize(db, header->kind));
  return 1;
}

// Frees the blobs and clears the pointers in the caller's copies only. The stored node keeps its
// old pointers, so the object must then be replaced or removed before it is read again.
int16_t dbFreeObjectBlobs(DrawingDb* db, ObjectHeader* header, ObjectRecord* record) {
  auto drop = [](MemBlob*& b) {
    if (b) blobDestroy(b);
    b = nullptr;
  };
  drop(header->xdata);
  drop(header->reactors);
  // The record's members share the same bytes, so the class must choose which pointers to free; a
  // wrong member would take other data for a pointer.
  switch (dbObjectClass(db, header->kind)) {
    case OBJC_DICTIONARY:
    case OBJC_DICTWDFLT:
      drop(record->dictionary.entries);
      break;
    case OBJC_GROUP:
      drop(record->group.members);
      break;
    case OBJC_MLINESTYLE:
      drop(record->mlineStyle.elements);
      break;
    case OBJC_XRECORD:
      drop(record->xrecord.data);
      break;
    case OBJC_WORDS:
      drop(record->words.blob);
      break;
    case OBJC_IMAGEDEF_REACTOR:
      drop(record->imageDefReactor.reactors);
      break;
    case OBJC_SPATIAL_FILTER:
      drop(record->spatialFilter.points);
      break;
    case OBJC_SORTENTS:
      drop(record->sortents.entities);
      drop(record->sortents.sortHandles);
      break;
    case OBJC_INDEX:
      drop(record->index.blob1);
      drop(record->index.blob2);
      break;
    case OBJC_OTHER:
      drop(record->other.blob1);
      drop(record->other.blob2);
      break;
    default:
      break;
  }
  return 1;
}
