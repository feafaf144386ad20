/*
 * Keeps the symbol tables of a drawing as linked lists whose nodes hold a link followed by the
 * bytes of one record. The functions for each table are thin calls into shared templates: walks
 * use the list's cursor, lookups go by handle or scan for a name, and replacing overwrites a
 * record in place. Records are copied bytewise, so a copy handed out shares the blobs that the
 * list owns. Linetypes have their own add and delete, which look after the table's order and the
 * handle index. Releasing a table frees the blobs first, then the nodes.
 */
#include "engine/core/tables.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/record_sizes.h"
#include "engine/core/error_codes.h"

// Has to name the largest table record. If another record type outgrows LinetypeRecord, change it
// here, or the scratch record allocated by this size is too small for that type.
const size_t engTableRecordSize = sizeof(LinetypeRecord);

namespace {

constexpr size_t LINK = DB_LIST_LINK_SIZE;

// The record starts right behind the link, so this is valid only for nodes laid out as link plus
// record.
uint8_t* payload(DbListLink* node) { return reinterpret_cast<uint8_t*>(node) + LINK; }

// Shared by the tables of all drawings. It goes up on entry to a change, so it also moves when the
// change then fails: a new value means that something may have changed.
uint64_t gTableChanges = 0;

int16_t tblRewind(DbList* list) {
  dbListRewind(list);
  return 1;
}

// Copies the record at the cursor and moves the cursor on. The blobs in the copy still belong to
// the list and must not be freed through it.
template <class R>
int16_t tblNext(DbList* list, R* r) {
  return dbListReadNext(list, r, sizeof(R));
}

template <class R>
int16_t tblFind(DrawingDb* db, DbList* list, const DbHandle* h, R* r) {
  DbListLink* node;
  int16_t err = dbLocateRecord(db, list, h, &node);
  if (err) {
    gEngine->errorCode = err;
    return 0;
  }
  // The lookup moves the table's cursor, so a find in the middle of a rewind and next walk changes
  // where the walk goes on. tblFindByName restores the cursor instead.
  dbListSetCursor(list, node);
  if (!tblNext(list, r)) {
    gEngine->errorCode = ENG_ERR_RECORD_UNREADABLE;
    return 0;
  }
  return 1;
}

template <class R>
int16_t tblFindByName(DbList* list, const char* name, DbHandle* h) {
  // The handle is null when no record has the name.
  std::memset(h->b, 0, 8);
  DbListLink* saved = dbListCurrent(list);
  dbListRewind(list);
  R r;
  int16_t found = 0;
  // The count bounds the loop in addition to the end of the list.
  for (int32_t n = dbListCount(list); n > 0 && tblNext(list, &r); --n) {
    // Closes a name that fills its whole array, so that the comparison stops inside it.
    r.name[sizeof r.name - 1] = 0;
    if (engCompareNoCase(r.name, name) == 0) {
      *h = r.handle;
      found = 1;
      break;
    }
  }
  dbListSetCursor(list, saved);
  return found;
}

// Overwrites the whole record, blob pointers included, and frees nothing. Begin with a copy from a
// find or a walk, so that the stored pointers survive, and leave the handle alone, as the record
// is located by it.
template <class R>
int16_t tblReplace(DrawingDb* db, DbList* list, const R* r) {
  ++gTableChanges;
  DbListLink* node;
  int16_t err = dbLocateRecord(db, list, &r->handle, &node);
  if (err) {
    gEngine->errorCode = err;
    return 0;
  }
  hostMemCopy(payload(node), r, sizeof(R));
  return 1;
}

// Walks a table's records, releasing the blobs they own; stops at the first failed copy.
template <class R, class F>
int16_t tblFreeList(DbList*& list, F releaseBlobs) {
  ++gTableChanges;
  if (!list) return 1;
  dbListRewind(list);
  R r;
  // The cursor carries the walk. Nodes are not freed here, so reading a node's link after its
  // blobs are gone is fine; dbListDestroy takes the nodes afterwards, also when the walk broke off
  // early.
  for (DbListLink* node = dbListCurrent(list); node; node = dbListCurrent(list)) {
    if (!hostMemCopy(&r, payload(node), sizeof r)) break;
    releaseBlobs(r);
    DbListLink link;
    if (!hostMemCopy(&link, node, sizeof link)) break;
    if (dbListSetCursor(list, link.next) != 0) break;
  }
  dbListDestroy(list);
  // list refers to the drawing's own field, so a second call finds null and returns at once.
  list = nullptr;
  return 1;
}

void drop(MemBlob* b) {
  if (b) blobDestroy(b);
}

// For record types whose only blobs are xdata and reactors; tblFreeBlocks has its own release
// because a block header owns two more.
template <class R>
int16_t freeCommon(DbList*& list) {
  return tblFreeList<R>(list, [](R& r) {
    drop(r.xdata);
    drop(r.reactors);
  });
}

bool isByName(const char* name) {
  return engCompareNoCase(name, "BYBLOCK") == 0 || engCompareNoCase(name, "BYLAYER") == 0;
}

}  // namespace

// Stores a bytewise copy, so after success the list owns the blobs the record points to, and after
// failure the caller still does. The node size is passed in 16 bits, so LINK + size must not
// exceed 65535.
int16_t tblAppendRecord(DrawingDb* db, DbList* list, const DbHandle* handle, const void* record, uint16_t size) {
  ++gTableChanges;
  auto* image = static_cast<uint8_t*>(hostMalloc(LINK + size));
  if (!image) {
    engReportNoMemory(ENG_ERR_RECORD_NODE_MEMORY);
    return 0;
  }
  // The link part starts as zeros, so no stray pointers enter the list.
  std::memset(image, 0, LINK);
  std::memcpy(image + LINK, record, size);
  DbListLink* node = dbListAddObject(handle, db, image, uint16_t(LINK + size), list, DB_LIST_ADD_END, nullptr);
  // The image is freed on both outcomes; it only serves to pass link and record as one block.
  hostFree(image);
  return node ? 1 : 0;
}

uint64_t tblChangeCount() { return gTableChanges; }

// LAYER
int16_t tblRewindLayers(DrawingDb* db) { return tblRewind(db->layers); }
int16_t tblNextLayer(DrawingDb* db, LayerRecord* r) { return tblNext(db->layers, r); }
int16_t tblFindLayer(DrawingDb* db, const DbHandle* h, LayerRecord* r) { return tblFind(db, db->layers, h, r); }
int16_t tblFindLayerByName(DrawingDb* db, const char* name, DbHandle* h) {
  return tblFindByName<LayerRecord>(db->layers, name, h);
}
int16_t tblReplaceLayer(DrawingDb* db, const LayerRecord* r) { return tblReplace(db, db->layers, r); }
int32_t tblCountLayers(DrawingDb* db) { return dbListCount(db->layers); }
// Adds at the end, so the caller decides the order: layer "0" leads because it is added first.
int16_t tblAddLayer(DrawingDb* db, const LayerRecord* r) {
  return tblAppendRecord(db, db->layers, &r->handle, r, sizeof *r);
}

// LTYPE
int16_t tblRewindLinetypes(DrawingDb* db) { return tblRewind(db->linetypes); }
int16_t tblNextLinetype(DrawingDb* db, LinetypeRecord* r) { return tblNext(db->linetypes, r); }
int16_t tblFindLinetype(DrawingDb* db, const DbHandle* h, LinetypeRecord* r) {
  return tblFind(db, db->linetypes, h, r);
}
int16_t tblFindLinetypeByName(DrawingDb* db, const char* name, DbHandle* h) {
  return tblFindByName<LinetypeRecord>(db->linetypes, name, h);
}
int16_t tblReplaceLinetype(DrawingDb* db, const LinetypeRecord* r) { return tblReplace(db, db->linetypes, r); }
int32_t tblCountLinetypes(DrawingDb* db) { return dbListCount(db->linetypes); }

// Puts an ordinary linetype in front of the ByBlock and ByLayer records that end the table. With
// Continuous, ByBlock, ByLayer in the list, adding Dashed steps back over two records and inserts
// before ByBlock.
int16_t tblAddLinetype(DrawingDb* db, const LinetypeRecord* r) {
  ++gTableChanges;
  DbList* list = db->linetypes;
  auto* node = static_cast<DbListLink*>(hostMalloc(LINK + sizeof *r));
  if (!node) {
    engReportNoMemory(ENG_ERR_TABLE_NODE_MEMORY);
    return 0;
  }
  std::memset(node, 0, LINK);
  hostMemCopy(payload(node), r, sizeof *r);
  // The handle is indexed before the node is linked, so a refused handle leaves the list untouched
  // and just the node has to be freed.
  int16_t reg = dbIndexInsert(db, &r->handle, node);
  if (reg != 1) {
    gEngine->errorCode = reg == 2 ? 172 : 173;
    if (reg == 2) gEngine->errorHandle = r->handle;
    hostFree(node);
    return 0;
  }
  char name[512];
  std::memcpy(name, r->name, sizeof name);
  name[sizeof name - 1] = 0;
  int16_t linked;
  DbListLink* before = nullptr;
  if (!isByName(name)) {
    // Step back over at most three BYBLOCK/BYLAYER records at the end.
    DbListLink* at = dbListLast(list);
    for (int step = 0; at && step < 3; ++step) {
      char other[512];
      // Copies the name alone, as the rest of the record is not needed for the test.
      hostMemCopy(other, payload(at) + offsetof(LinetypeRecord, name), sizeof other);
      other[sizeof other - 1] = 0;
      if (!isByName(other)) break;
      before = at;
      DbListLink link;
      hostMemCopy(&link, at, sizeof link);
      at = link.prev;
    }
  }
  // before is null when the list is empty, when it ends in an ordinary linetype, or when the new
  // record is itself ByBlock or ByLayer; the node then goes to the end. The insert moves the
  // table's cursor.
  if (before) {
    dbListSetCursor(list, before);
    linked = dbListInsertBeforeCursor(list, node);
  } else {
    linked = dbListAppendChain(list, node);
  }
  if (linked <= 0) {
    // Undoes the index entry first, or the index would point to a freed node.
    dbIndexDelete(db, &r->handle);
    hostFree(node);
    return 0;
  }
  return 1;
}

// Does not check whether anything still uses the linetype; that is up to the caller. h is read
// again after the node is freed, so it must not point into the stored record.
int16_t tblDeleteLinetype(DrawingDb* db, const DbHandle* h) {
  ++gTableChanges;
  gEngine->errorCode = ENG_OK;
  DbList* list = db->linetypes;
  if (dbListCount(list) == 0) {
    gEngine->errorCode = ENG_ERR_LINETYPE_TABLE_EMPTY;
    return 0;
  }
  LinetypeRecord r;
  DbListLink* node = dbListFirst(list);
  while (node) {
    hostMemCopy(&r, payload(node), sizeof r);
    if (dbHandleCompare(r.handle, *h) == 0) break;
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    node = link.next;
  }
  if (!node) {
    gEngine->errorCode = ENG_ERR_LINETYPE_NOT_FOUND;
    return 0;
  }
  if (r.xdata && !blobDestroy(r.xdata)) {
    // The node is still linked and indexed at this point, so the linetype stays in the table.
    gEngine->errorCode = ENG_ERR_LINETYPE_XDATA_RELEASE;
    return 0;
  }
  drop(r.reactors);
  r.xdata = r.reactors = nullptr;
  // Writes the null pointers back, so that a node which stays in the list when the unlink fails
  // does not hold released blobs.
  hostMemCopy(payload(node), &r, sizeof r);
  // Both the cursor test and the copy of the link have to come before the unlink and the free,
  // which make the node unusable.
  bool atCursor = dbListCurrent(list) == node;
  DbListLink link;
  hostMemCopy(&link, node, sizeof link);
  if (!dbListUnlink(list, node)) {
    gEngine->errorCode = ENG_ERR_LINETYPE_UNLINK;
    return 0;
  }
  // Moves the cursor to the following record, so a walk that stood on the deleted one can go on.
  if (atCursor) dbListSetCursor(list, link.next);
  if (!hostFreeChecked(node)) {
    gEngine->errorCode = ENG_ERR_LINETYPE_FREE;
    return 0;
  }
  dbIndexDelete(db, h);
  return 1;
}

// STYLE
int16_t tblRewindStyles(DrawingDb* db) { return tblRewind(db->styles); }
int16_t tblNextStyle(DrawingDb* db, StyleRecord* r) { return tblNext(db->styles, r); }
int16_t tblFindStyle(DrawingDb* db, const DbHandle* h, StyleRecord* r) { return tblFind(db, db->styles, h, r); }
int16_t tblFindStyleByName(DrawingDb* db, const char* name, DbHandle* h) {
  return tblFindByName<StyleRecord>(db->styles, name, h);
}
int16_t tblReplaceStyle(DrawingDb* db, const StyleRecord* r) { return tblReplace(db, db->styles, r); }
int32_t tblCountStyles(DrawingDb* db) { return dbListCount(db->styles); }

// DIMSTYLE
int16_t tblRewindDimStyles(DrawingDb* db) { return tblRewind(db->dimStyles); }
int16_t tblNextDimStyle(DrawingDb* db, DimStyleRecord* r) { return tblNext(db->dimStyles, r); }
int16_t tblFindDimStyle(DrawingDb* db, const DbHandle* h, DimStyleRecord* r) {
  return tblFind(db, db->dimStyles, h, r);
}
int16_t tblReplaceDimStyle(DrawingDb* db, const DimStyleRecord* r) { return tblReplace(db, db->dimStyles, r); }
int32_t tblCountDimStyles(DrawingDb* db) { return dbListCount(db->dimStyles); }

// APPID
int16_t tblRewindAppIds(DrawingDb* db) { return tblRewind(db->appIds); }
int16_t tblNextAppId(DrawingDb* db, AppIdRecord* r) { return tblNext(db->appIds, r); }
int16_t tblFindAppId(DrawingDb* db, const DbHandle* h, AppIdRecord* r) { return tblFind(db, db->appIds, h, r); }
int16_t tblFindAppIdByName(DrawingDb* db, const char* name, DbHandle* h) {
  return tblFindByName<AppIdRecord>(db->appIds, name, h);
}
int32_t tblCountAppIds(DrawingDb* db) { return dbListCount(db->appIds); }

// VPORT, UCS
int16_t tblRewindVports(DrawingDb* db) { return tblRewind(db->vports); }
int16_t tblNextVport(DrawingDb* db, VportRecord* r) { return tblNext(db->vports, r); }
int32_t tblCountVports(DrawingDb* db) { return dbListCount(db->vports); }
int16_t tblRewindUcs(DrawingDb* db) { return tblRewind(db->ucs); }
int16_t tblNextUcs(DrawingDb* db, UcsRecord* r) { return tblNext(db->ucs, r); }

// Frees
int16_t tblFreeLayers(DrawingDb* db) { return freeCommon<LayerRecord>(db->layers); }
int16_t tblFreeLinetypes(DrawingDb* db) { return freeCommon<LinetypeRecord>(db->linetypes); }
int16_t tblFreeStyles(DrawingDb* db) { return freeCommon<StyleRecord>(db->styles); }
int16_t tblFreeViews(DrawingDb* db) { return freeCommon<ViewTableRecord>(db->views); }
int16_t tblFreeVports(DrawingDb* db) { return freeCommon<VportRecord>(db->vports); }
int16_t tblFreeUcs(DrawingDb* db) { return freeCommon<UcsRecord>(db->ucs); }
int16_t tblFreeAppIds(DrawingDb* db) { return freeCommon<AppIdRecord>(db->appIds); }
int16_t tblFreeDimStyles(DrawingDb* db) { return freeCommon<DimStyleRecord>(db->dimStyles); }
int16_t tblFreeVpEntHeaders(DrawingDb* db) {
  if (db->vpEntHeaders) dbListDestroy(db->vpEntHeaders);
  db->vpEntHeaders = nullptr;
  return 1;
}
int16_t tblFreeClasses(DrawingDb* db) {
  hostFree(db->classData);
  db->classData = nullptr;
  // The length goes to zero with the data, so the two keep agreeing.
  db->classDataLength = 0;
  if (db->classes) dbListDestroy(db->classes);
  db->classes = nullptr;
  std::memset(db->classMarkedUsed, 0, sizeof db->classMarkedUsed);
  return 1;
}
int16_t tblFreeBlocks(DrawingDb* db) {
  return tblFreeList<BlockHeader>(db->blockHeaders, [](BlockHeader& r) {
    drop(r.xdata);
    drop(r.reactors);
    drop(r.owned);
    drop(r.inserts);
  });
}

int16_t dbFreeObjects(DrawingDb* db) {
  if (!db->objects) return 1;
  dbRewindObjects(db);
  ObjectHeader h;
  ObjectRecord r;
  while (dbNextObject(db, &h, &r)) dbFreeObjectBlobs(db, &h, &r);
  dbListDestroy(db->objects);
  db->objects = nullptr;
  return 1;
}

// Frees the list heads alone. Nodes and blobs are not visited, so the records have to be released
// before this, while their heads still exist.
int16_t dbFreeTableHeads(DrawingDb* db) {
  DbList** heads[] = {&db->layers,    &db->linetypes, &db->ucs,          &db->views,   &db->vports, &db->vpEntHeaders,
                      &db->dimStyles, &db->appIds,    &db->blockHeaders, &db->classes, &db->styles, &db->objects};
  for (DbList** h : heads) {
    hostFree(*h);
    *h = nullptr;
  }
  return 1;
}
