/*
 * Builds an empty in-memory drawing, copies its header variables in and out, and tears it down
 * again. A drawing starts as a zeroed record with its lists and handle index made, so a part that
 * was never filled is a null pointer that closing can test for. Closing runs in a fixed order:
 * external references, objects, entity lists, tables, index and fonts, then the node store and the
 * record itself. Creating one writes to gEngine, so the engine must be started first.
 */
#include "engine/core/drawing.h"

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/table_free.h"
#include "engine/text/font.h"
#include "engine/core/error_codes.h"

namespace {

// The twelve list heads in the order they are made.
DbList** listSlots(DrawingDb* db, int i) {
  DbList** slots[] = {&db->layers,    &db->linetypes, &db->ucs,          &db->views,   &db->vports, &db->vpEntHeaders,
                      &db->dimStyles, &db->appIds,    &db->blockHeaders, &db->classes, &db->styles, &db->objects};
  return slots[i];
}
// Must equal the number of entries in listSlots, which does not check its index.
constexpr int LIST_HEADS = 12;

void destroyReaderBlob(DrawingDb* db, int i) {
  if (db->readerBlobs[i]) {
    blobDestroy(db->readerBlobs[i]);
    db->readerBlobs[i] = nullptr;
  }
}

// The null test matters: without it a null list would match a space list that is itself null.
bool isSpaceList(const DrawingDb* db, const DbList* list) {
  return list && (list == db->modelSpaceEntities || list == db->paperSpaceEntities);
}

}  // namespace

DrawingDb* dbCreate() {
  // Set before the allocations so that both failure returns leave it standing; only a complete
  // drawing replaces it with ENG_OK.
  gEngine->errorCode = ENG_ERR_DRAWING_RECORD;
  auto* db = static_cast<DrawingDb*>(hostMalloc(sizeof(DrawingDb)));
  if (!db) return nullptr;
  std::memset(static_cast<void*>(db), 0, sizeof(DrawingDb));
  for (int i = 0; i < LIST_HEADS; ++i) {
    DbList* list = dbListCreate();
    if (!list) {
      // The failed list was never stored, so the unwind starts one below it: a failure at i = 3
      // destroys slots 2, 1 and 0.
      for (int k = i - 1; k >= 0; --k) dbListDestroy(*listSlots(db, k));
      hostFree(db);
      return nullptr;
    }
    *listSlots(db, i) = list;
  }
  dbIndexInit(db);
  db->loadOption = 1;
  gEngine->errorCode = ENG_OK;
  return db;
}

int16_t dbClose(DrawingDb* db) {
  if (!db) return 0;
  // Every entity and index node goes with the store's blocks at the end: freeing them one by one
  // first would only write a free list into memory about to be handed back.
  dbNodeStoreBeginRelease(db);

  // Each reference is a whole drawing with its own store, so it is closed by recursion; an empty
  // slot returns at once.
  for (int i = 0; i < db->xrefCount && i < DB_MAX_XREFS; ++i) {
    dbClose(db->xrefs[i]);
    db->xrefs[i] = nullptr;
  }
  db->xrefCount = 0;

  if (db->objects) dbFreeObjects(db);
  db->objects = nullptr;

  // Block entity lists; the two space lists are recognised by identity, not by position.
  if (db->blockHeaders) {
    // Entity lists are reached through the block headers, so this walk must come before
    // tblFreeBlocks.
    for (DbListLink* node = dbListFirst(db->blockHeaders); node;) {
      DbList* entities = dbBlockEntityList(node);
      // The space lists are left for the two steps below, which free them once even when a block
      // header also refers to them.
      if (entities && !isSpaceList(db, entities)) {
        dbFreeEntityList(db, entities);
        dbListDestroy(entities);
      }
      DbListLink link;
      hostMemCopy(&link, node, sizeof link);
      node = link.next;
    }
  }
  if (db->modelSpaceEntities) {
    dbFreeEntityList(db, db->modelSpaceEntities);
    dbListDestroy(db->modelSpaceEntities);
    db->modelSpaceEntities = nullptr;
  }
  if (db->paperSpaceEntities) {
    dbFreeEntityList(db, db->paperSpaceEntities);
    dbListDestroy(db->paperSpaceEntities);
    db->paperSpaceEntities = nullptr;
  }

  destroyReaderBlob(db, 0);
  destroyReaderBlob(db, 1);

  if (db->blockHeaders) tblFreeBlocks(db);
  if (db->vpEntHeaders) tblFreeVpEntHeaders(db);
  if (db->dimStyles) tblFreeDimStyles(db);
  if (db->styles) tblFreeStyles(db);
  if (db->views) tblFreeViews(db);
  if (db->appIds) tblFreeAppIds(db);
  if (db->ucs) tblFreeUcs(db);
  if (db->vports) tblFreeVports(db);
  if (db->classes || db->classData) tblFreeClasses(db);
  if (db->layers) tblFreeLayers(db);
  if (db->linetypes) tblFreeLinetypes(db);

  dbIndexFree(db, db->indexRoot);

  destroyReaderBlob(db, 2);
  destroyReaderBlob(db, 3);
  destroyReaderBlob(db, 4);
  fontFreeAll(db);
  destroyReaderBlob(db, 5);

  if (db->pendingArrowheads) {
    blobDestroy(db->pendingArrowheads);
    db->pendingArrowheads = nullptr;
  }
  hostFree(db->headerVars);
  db->headerVars = nullptr;
  if (db->blockNames) {
    for (uint16_t i = 0; i < db->blockNameCount; ++i) hostFree(db->blockNames[i].name);
    hostFree(db->blockNames);
  }
  // The store is a member of the record, so it has to be released before the record is freed.
  dbNodeStoreRelease(db);
  hostFree(db);
  return 1;
}

// Returns 0 and leaves the buffer untouched while the drawing has no header variables, as is the
// case straight after dbCreate.
int16_t dbGetHeaderVarsCopy(DrawingDb* db, HeaderVars* buffer) {
  if (!db || !db->headerVars || !buffer) return 0;
  hostMemCopy(buffer, db->headerVars, sizeof(HeaderVars));
  return 1;
}

int16_t dbSetHeaderVarsCopy(DrawingDb* db, const HeaderVars* buffer) {
  if (!db || !db->headerVars || !buffer) return 0;
  hostMemCopy(db->headerVars, buffer, sizeof(HeaderVars));
  return 1;
}

// Hands out the live record, not a copy: changes take effect directly, and the pointer is dead
// after dbClose.
HeaderVars* dbGetHeaderVars(DrawingDb* db) { return db ? db->headerVars : nullptr; }
