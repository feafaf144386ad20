/*
 * Adds, replaces, removes and frees the entities of a drawing's lists, along with the
 * registrations that point at them from outside. A new entity is packed into a list node first and
 * registered afterwards, so a failed registration only has to take that node out again. An update
 * packs the new node beside the old one, moves the handle over to it, and then drops the old node
 * with the blobs the new entity does not share. Freeing a whole list detaches its chain in one go
 * and walks it node by node. Errors are reported through the shared gEngine state.
 */
#include "engine/core/entity_list.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/node_store.h"
#include "engine/core/tables.h"
#include "engine/core/error_codes.h"

namespace {

// One hook serves all drawings; while it is null, image data is destroyed as a MemBlob.
EngImageFreeHook gImageFreeHook = nullptr;

DbListLink* nextOf(DbListLink* node) {
  DbListLink link;
  hostMemCopy(&link, node, sizeof link);
  return link.next;
}

// Takes a node out of its list; the caller frees it.
void unlinkNode(DbList* list, DbListLink* node) {
  // The cursor moves on while the node is still linked, since its next pointer is read from the
  // node itself and the cursor must not stay on a node about to be freed.
  if (dbListCurrent(list) == node) dbListSetCursor(list, nextOf(node));
  dbListUnlink(list, node);
}

// Takes an entity node that was packed but is not (or no longer) registered out of the list.
void discardNode(DrawingDb* db, DbList* list, DbListLink* node) {
  unlinkNode(list, node);
  dbNodeFree(db, node);
}

// The list is compared by address, so a VIEWPORT in any other list, or with a null list, has no
// viewport record to keep.
bool isPaperViewport(const DrawingDb* db, const DbList* list, int16_t kind) {
  return kind == ENT_VIEWPORT && list && list == db->paperSpaceEntities;
}

// Registers a freshly packed node and adds what depends on it; on failure the node is gone
// and nothing of it stays behind.
int16_t registerPacked(DrawingDb* db, DbList* list, DbListLink* node, const EntityHeader* h, const EntityRecord* r) {
  // The index answers 2 when the handle is already registered. That entry belongs to another
  // entity, so only the new node is discarded and the index is left alone.
  int16_t reg = dbIndexInsert(db, &h->handle, node);
  if (reg != 1) {
    gEngine->errorCode = reg == 2 ? 172 : 173;
    if (reg == 2) gEngine->errorHandle = h->handle;
    discardNode(db, list, node);
    return 0;
  }
  // From here on the handle is registered, so each failure must delete it from the index before
  // the node is freed; otherwise a lookup would return a freed node.
  if (isPaperViewport(db, list, h->kind) &&
      !dbAddViewportEntity(db, &h->handle, &r->viewport.vpEntHeader, node, r->viewport.id)) {
    dbIndexDelete(db, &h->handle);
    discardNode(db, list, node);
    return 0;
  }
  // With lenientPacking set, an INSERT whose block does not accept it stays in the list and in the
  // index.
  if (h->kind == ENT_INSERT && !dbBlockAddInsert(db, &r->insert.block, &h->handle) && !gEngine->lenientPacking) {
    if (isPaperViewport(db, list, h->kind)) dbRemoveViewportEntity(db, &h->handle);
    dbIndexDelete(db, &h->handle);
    discardNode(db, list, node);
    // A more exact code that is already set is kept.
    if (!gEngine->errorCode) gEngine->errorCode = ENG_ERR_UNRESOLVED_REFERENCE;
    return 0;
  }
  return 1;
}

// A null blob counts as dropped. On failure the pointer stays as it was, so it is cleared only
// once the blob is really gone.
int16_t dropBlob(MemBlob*& b, int16_t code) {
  if (b && !blobDestroy(b)) {
    gEngine->errorCode = code;
    return 0;
  }
  b = nullptr;
  return 1;
}

// The blob slots an entity of this kind owns, at most six.
int kindBlobs(const DrawingDb* db, int16_t kind, EntityRecord* r, MemBlob** slots[6]) {
  // The slots hold the addresses of the record's fields, not the blobs, so callers can clear a
  // field as well as compare it. A slot may hold a null blob.
  int n = 0;
  switch (kind) {
    case ENT_SPLINE:
      slots[n++] = &r->spline.data;
      break;
    case ENT_REGION:
    case ENT_3DSOLID:
    case ENT_BODY:
      slots[n++] = &r->solid.sat;
      slots[n++] = &r->solid.second;
      break;
    case ENT_VIEWPORT:
      slots[n++] = &r->viewport.layers;
      break;
    case ENT_MTEXT:
      slots[n++] = &r->mtext.continuation;
      break;
    case ENT_LEADER:
      slots[n++] = &r->leader.vertices;
      break;
    case ENT_MLINE:
      slots[n++] = &r->mline.vertices;
      break;
    default:
      // Class kinds are numbered per drawing through classKinds, so they cannot be case labels and
      // are compared at run time.
      if (kind < ENT_FIRST_CLASS_KIND) break;
      {
        auto k = static_cast<uint16_t>(kind);
        const uint16_t* c = db->classKinds;
        if (k == c[DB_CLASS_OLE2FRAME]) {
          slots[n++] = &r->ole.data;
        } else if (k == c[DB_CLASS_LWPOLYLINE]) {
          slots[n++] = &r->lwpolyline.vertices;
        } else if (k == c[DB_CLASS_IMAGE] || k == c[DB_CLASS_WIPEOUT]) {
          slots[n++] = &r->image.clipVertices;
          slots[n++] = &r->image.clip2;
        } else if (k == c[DB_CLASS_ARCALIGNEDTEXT]) {
          slots[n++] = &r->arcText.graphics;
        } else if (k == c[DB_CLASS_RTEXT]) {
          slots[n++] = &r->rtext.contents;
        } else if (k == c[DB_CLASS_HATCH]) {
          slots[n++] = &r->hatch.boundary;
          slots[n++] = &r->hatch.patternLines;
          slots[n++] = &r->hatch.seeds;
          slots[n++] = &r->hatch.extra;
        } else {
          // A class kind that matches no known slot is handled as a proxy. blob2 is listed only
          // when its flag is set; without it the list is blob1, blob3, blob4 and n is 3.
          slots[n++] = &r->proxy.blob1;
          if (r->proxy.blob2Flag) slots[n++] = &r->proxy.blob2;
          slots[n++] = &r->proxy.blob3;
          slots[n++] = &r->proxy.blob4;
        }
      }
      break;
  }
  return n;
}

bool isImageKind(const DrawingDb* db, int16_t kind) {
  return kind >= ENT_FIRST_CLASS_KIND && static_cast<uint16_t>(kind) == db->classKinds[DB_CLASS_IMAGE];
}

// This list has to name the same classes as the chain in kindBlobs, whose last branch takes the
// proxies.
bool isProxyKind(const DrawingDb* db, int16_t kind) {
  if (kind < ENT_FIRST_CLASS_KIND) return false;
  auto k = static_cast<uint16_t>(kind);
  for (int s : {DB_CLASS_OLE2FRAME, DB_CLASS_LWPOLYLINE, DB_CLASS_IMAGE, DB_CLASS_WIPEOUT, DB_CLASS_ARCALIGNEDTEXT,
                DB_CLASS_RTEXT, DB_CLASS_HATCH})
    if (k == db->classKinds[s]) return false;
  return true;
}

// Blobs are compared by address, and the slots follow the new kind, so a blob that moved to a
// different field still counts as kept. Image data is not in a slot and is compared by the caller.
bool pointerKept(MemBlob* old, const EntityHeader* nh, EntityRecord* nr, const DrawingDb* db) {
  if (old == nh->xdata || old == nh->reactors) return true;
  MemBlob** slots[6];
  int n = kindBlobs(db, nh->kind, nr, slots);
  for (int i = 0; i < n; ++i)
    if (*slots[i] == old) return true;
  return false;
}

}  // namespace

void dbSetImageFreeHook(EngImageFreeHook hook) { gImageFreeHook = hook; }

// Stops at the first blob that cannot be destroyed. Those already dropped are null by then, so a
// repeated call passes over them.
int16_t dbFreeEntityBlobs(DrawingDb* db, EntityHeader* h, EntityRecord* r) {
  if (!dropBlob(h->xdata, 98) || !dropBlob(h->reactors, 98)) return 0;
  MemBlob** slots[6];
  int n = kindBlobs(db, h->kind, r, slots);
  bool proxy = isProxyKind(db, h->kind);
  for (int i = 0; i < n; ++i) {
    int16_t code = 98;
    // The first two slots of a proxy report codes of their own; the rest share the general one.
    if (proxy && i < 2) code = i == 0 ? 159 : 160;
    if (!dropBlob(*slots[i], code)) return 0;
  }
  // Image data is not among the blob slots because a hook may own its release. WIPEOUT shares the
  // clip blobs with IMAGE but does not come through here.
  if (isImageKind(db, h->kind) && r->image.imageData) {
    if (gImageFreeHook)
      gImageFreeHook(r->image.imageData, db->userValue);
    else
      blobDestroy(static_cast<MemBlob*>(r->image.imageData));
    r->image.imageData = nullptr;
  }
  return 1;
}

// Returns 1 on each path: a kind without a class, or a class that is not found, does not stop the
// caller.
int16_t dbClassMarkUsed(DrawingDb* db, const EntityHeader* h) {
  if (h->kind < ENT_FIRST_CLASS_KIND) return 1;
  auto k = static_cast<uint16_t>(h->kind);
  for (int s : {DB_CLASS_OLE2FRAME, DB_CLASS_LWPOLYLINE, DB_CLASS_HATCH, DB_CLASS_IMAGE, DB_CLASS_WIPEOUT,
                DB_CLASS_ARCALIGNEDTEXT, DB_CLASS_RTEXT}) {
    if (k != db->classKinds[s]) continue;
    // Marking is the same every time: the CLASS list is walked only until it is done.
    if (db->classMarkedUsed[s] == k) return 1;
    ClassRecord cls;
    // The kind is remembered only after the class was found and updated, so a missing CLASS record
    // is looked for again with the next entity of that kind.
    if (dbFindClassByName(db, dbClassSlotName(s), &cls)) {
      // Clears the top bit and keeps the other fifteen: 0x8001 becomes 0x0001.
      cls.proxyFlags &= 0x7FFF;
      dbUpdateClassRecord(db, &cls);
      db->classMarkedUsed[s] = k;
    }
    return 1;
  }
  return 1;
}

int16_t dbAddViewportEntity(DrawingDb* db, const DbHandle* handle, const DbHandle* headerHandle, DbListLink* node,
                            int16_t id) {
  // The record holds the node's address, so it must be removed or replaced whenever that node is
  // freed.
  VpEntRecord rec{node, *handle, *headerHandle};
  uint8_t image[DB_LIST_LINK_SIZE + sizeof rec];
  // The list link comes first, zeroed, and the record follows it; dbRemoveViewportEntity reads it
  // back at the same offset.
  std::memset(image, 0, DB_LIST_LINK_SIZE);
  std::memcpy(image + DB_LIST_LINK_SIZE, &rec, sizeof rec);
  // Id 1 goes to the front and the others to the end: adding ids 2, 1, 3 gives the order 1, 2, 3.
  int16_t mode = id == 1 ? DB_LIST_ADD_FRONT : DB_LIST_ADD_END;
  return dbListAddCopy(image, sizeof image, db->vpEntHeaders, mode, nullptr) ? 1 : 0;
}

int16_t dbRemoveViewportEntity(DrawingDb* db, const DbHandle* handle) {
  for (DbListLink* node = dbListFirst(db->vpEntHeaders); node; node = nextOf(node)) {
    VpEntRecord rec;
    hostMemCopy(&rec, reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE, sizeof rec);
    if (dbHandleCompare(rec.viewport, *handle) == 0) {
      unlinkNode(db->vpEntHeaders, node);
      // These nodes are made by dbListAddCopy and go back through hostFree, unlike entity nodes,
      // which go through dbNodeFree.
      hostFree(node);
      return 1;
    }
  }
  return 0;
}

int16_t dbAppendEntity(DrawingDb* db, DbList* list, const EntityHeader* h, const EntityRecord* r) {
  if (!list) {
    gEngine->errorCode = ENG_ERR_NO_ENTITY_LIST;
    return 0;
  }
  // The handle is the entity's key in the index, so a null one is refused before anything is
  // packed.
  if (dbHandleIsNull(h->handle)) {
    gEngine->errorCode = ENG_ERR_NULL_HANDLE;
    return 0;
  }
  dbClassMarkUsed(db, h);
  DbListLink* node = dbPackEntity(db, list, h, r, DB_LIST_ADD_END, nullptr);
  if (!node) return 0;
  return registerPacked(db, list, node, h, r);
}

int16_t dbInsertEntity(DrawingDb* db, DbList* list, const EntityHeader* h, const EntityRecord* r,
                       const DbHandle* after) {
  if (!list) {
    gEngine->errorCode = ENG_ERR_NO_ENTITY_LIST;
    return 0;
  }
  if (dbHandleIsNull(h->handle)) {
    gEngine->errorCode = ENG_ERR_NULL_HANDLE;
    return 0;
  }
  dbClassMarkUsed(db, h);
  int16_t mode = DB_LIST_ADD_FRONT;
  DbListLink* at = nullptr;
  // Without a usable `after` handle the entity goes to the front of the list.
  if (after && !dbHandleIsNull(*after)) {
    auto* found = static_cast<DbListLink*>(dbIndexFind(db, after, db->indexRoot));
    DbListLink link{};
    if (found) hostMemCopy(&link, found, sizeof link);
    // An entity of another list is refused, because its next pointer would place the new node in
    // the wrong chain.
    if (!found || link.owner != list) {
      gEngine->errorCode = ENG_ERR_ENTITY_NOT_FOUND;
      return 0;
    }
    // "After" is turned into "before the successor". In a list A, B, inserting after A packs
    // before B; after B there is no successor, so the node goes to the end.
    at = link.next;
    mode = at ? DB_LIST_ADD_BEFORE : DB_LIST_ADD_END;
  }
  DbListLink* node = dbPackEntity(db, list, h, r, mode, at);
  if (!node) return 0;
  return registerPacked(db, list, node, h, r);
}

// Removes the node alone; the index, insert and viewport entries are left to the caller, as
// dbDeleteEntity does. h and r must be the unpacked form of this node, since the blobs are freed
// through them.
int16_t dbRemoveEntityNode(DrawingDb* db, DbList* list, DbListLink* node, EntityHeader* h, EntityRecord* r,
                           int16_t freeBlobs) {
  if (freeBlobs && !dbFreeEntityBlobs(db, h, r)) return 0;
  // Read now, because the link is no use once the node is unlinked; the cursor itself moves only
  // after the unlink has succeeded.
  DbListLink* next = nextOf(node);
  bool atCursor = dbListCurrent(list) == node;
  if (!dbListUnlink(list, node)) {
    gEngine->errorCode = ENG_ERR_ENTITY_UNLINK;
    return 0;
  }
  if (atCursor) dbListSetCursor(list, next);
  dbNodeFree(db, node);
  return 1;
}

int16_t dbDeleteEntity(DrawingDb* db, DbList* list, const DbHandle* handle, int16_t freeBlobs) {
  if (!list) {
    gEngine->errorCode = ENG_ERR_NO_ENTITY_LIST;
    return 0;
  }
  EntityHeader h;
  EntityRecord r;
  auto* node = static_cast<DbListLink*>(dbIndexFind(db, handle, db->indexRoot));
  if (!node || !dbReadEntityByHandle(db, list, handle, &h, &r)) {
    gEngine->errorCode = ENG_ERR_ENTITY_NOT_FOUND;
    return 0;
  }
  // The block and kind are taken out first because the removal below gets h and r to modify.
  DbHandle block = h.kind == ENT_INSERT ? r.insert.block : DbHandle{};
  int16_t kind = h.kind;
  if (!dbRemoveEntityNode(db, list, node, &h, &r, freeBlobs)) return 0;
  // The registrations go only after the node was removed. The handle is still read here, so it
  // must not point into the freed node.
  if (isPaperViewport(db, list, kind)) dbRemoveViewportEntity(db, handle);
  if (kind == ENT_INSERT) dbBlockRemoveInsert(db, &block, handle);
  dbIndexDelete(db, handle);
  return 1;
}

int16_t dbUpdateEntity(DrawingDb* db, DbList* list, const DbHandle* handle, const EntityHeader* nh,
                       const EntityRecord* nr) {
  if (!list) {
    gEngine->errorCode = ENG_ERR_NO_ENTITY_LIST;
    return 0;
  }
  auto* oldNode = static_cast<DbListLink*>(dbIndexFind(db, handle, db->indexRoot));
  if (!oldNode) {
    gEngine->errorCode = ENG_ERR_HANDLE_NOT_REGISTERED;
    return 0;
  }
  // The copy supplies the owner now and the successor later, when the old node has been freed.
  DbListLink oldLink;
  hostMemCopy(&oldLink, oldNode, sizeof oldLink);
  if (oldLink.owner != list) {
    gEngine->errorCode = ENG_ERR_HANDLE_OTHER_LIST;
    return 0;
  }
  // The old entity is unpacked before any change: its block, kind and blob pointers are needed
  // after its node is gone.
  EntityHeader oh;
  EntityRecord orec;
  if (!dbUnpackEntity(oldNode, &oh, &orec, nullptr, nullptr)) {
    gEngine->errorCode = ENG_ERR_ENTITY_NOT_FOUND;
    return 0;
  }
  bool sameHandle = dbHandleCompare(nh->handle, *handle) == 0;
  if (dbHandleIsNull(nh->handle)) {
    gEngine->errorCode = ENG_ERR_NULL_HANDLE;
    return 0;
  }
  // An entity may change its handle, but only to one that is not registered yet.
  if (!sameHandle && dbIndexFind(db, &nh->handle, db->indexRoot)) {
    gEngine->errorCode = ENG_ERR_DUPLICATE_HANDLE;
    gEngine->errorHandle = nh->handle;
    return 0;
  }
  dbClassMarkUsed(db, nh);
  // Build the new node right before the old one; nothing is changed if this fails.
  DbListLink* node = dbPackEntity(db, list, nh, nr, DB_LIST_ADD_BEFORE, oldNode);
  if (!node) {
    // An unresolved reference is passed on to the caller; other causes become the general packing
    // error.
    if (gEngine->errorCode != ENG_ERR_UNRESOLVED_REFERENCE) gEngine->errorCode = ENG_ERR_PACKING;
    return 0;
  }
  // Done before the index is touched, so on failure discarding the new node is enough.
  if (nh->kind == ENT_INSERT && !dbBlockAddInsert(db, &nr->insert.block, &nh->handle)) {
    discardNode(db, list, node);
    gEngine->errorCode = ENG_ERR_PACKING;
    return 0;
  }
  // Swap the registration over to the new node.
  if (sameHandle) {
    // The index refuses a handle it already holds, so with an unchanged handle the old entry has
    // to go before the new one can be added.
    dbIndexDelete(db, handle);
  }
  if (dbIndexInsert(db, &nh->handle, node) != 1) {
    // With an unchanged handle the old entry is put back; with a changed one it was never removed,
    // so only the new parts are undone.
    if (sameHandle) dbIndexInsert(db, handle, oldNode);
    if (nh->kind == ENT_INSERT) dbBlockRemoveInsert(db, &nr->insert.block, &nh->handle);
    discardNode(db, list, node);
    gEngine->errorCode = ENG_ERR_HANDLE_INDEX;
    return 0;
  }
  if (!sameHandle) dbIndexDelete(db, handle);
  dbListUnlink(list, oldNode);
  dbNodeFree(db, oldNode);
  // The new node was placed before the old one, so the old successor is still the right one to go
  // on with.
  dbListSetCursor(list, oldLink.next);

  if (oh.kind == ENT_INSERT) dbBlockRemoveInsert(db, &orec.insert.block, handle);
  // Old blobs that the new entity does not carry over go.
  EntityRecord* newRec = const_cast<EntityRecord*>(nr);
  // Each old blob survives only if the new entity holds the same pointer; destroying a shared one
  // would leave the new node with a dangling address. The new record is only compared, not
  // changed.
  auto release = [&](MemBlob*& b) {
    if (b && !pointerKept(b, nh, newRec, db)) blobDestroy(b);
    b = nullptr;
  };
  release(oh.xdata);
  release(oh.reactors);
  MemBlob** slots[6];
  int n = kindBlobs(db, oh.kind, &orec, slots);
  for (int i = 0; i < n; ++i) release(*slots[i]);
  // Image data is kept only when both entities are images and share the same pointer.
  if (isImageKind(db, oh.kind) && orec.image.imageData &&
      !(isImageKind(db, nh->kind) && nr->image.imageData == orec.image.imageData)) {
    if (gImageFreeHook)
      gImageFreeHook(orec.image.imageData, db->userValue);
    else
      blobDestroy(static_cast<MemBlob*>(orec.image.imageData));
  }

  // The old record goes first: removal takes the first match by handle, and a new record with id 1
  // would stand at the front and be taken instead. It is replaced even under the same handle,
  // since it holds the old node's address.
  if (isPaperViewport(db, list, oh.kind)) dbRemoveViewportEntity(db, handle);
  if (isPaperViewport(db, list, nh->kind) &&
      !dbAddViewportEntity(db, &nh->handle, &nr->viewport.vpEntHeader, node, nr->viewport.id)) {
    gEngine->errorCode = ENG_ERR_VIEWPORT_RECORD;
    return 0;
  }
  return 1;
}

namespace {
// Whether a stored entity may own memory blobs: its extended data, its reactors, or the blobs
// of its kind (the kinds of fixed layout own none).
bool mayOwnBlobs(DbListLink* node) {
  // Looks only at the fixed prefix of the stored form, which spares freeList the unpacking of
  // simple entities.
  uint8_t prefix[DB_LIST_LINK_SIZE + ENT_NODE_PREFIX];
  std::memcpy(prefix, node, sizeof prefix);
  const uint8_t* pre = prefix + DB_LIST_LINK_SIZE;
  if (pre[ENT_NODE_PRESENCE_A] & (ENT_HAS_XDATA | ENT_HAS_REACTORS)) return true;
  int16_t kind;
  std::memcpy(&kind, pre + ENT_NODE_KIND, 2);
  // Kinds not named here count as owners, which costs no more than an unpack. A kind that gains a
  // slot in kindBlobs must not be listed, or its blobs would leak.
  switch (kind) {
    case ENT_LINE:
    case ENT_3DLINE:
    case ENT_RAY:
    case ENT_XLINE:
    case ENT_POINT:
    case ENT_CIRCLE:
    case ENT_ARC:
    case ENT_ELLIPSE:
    case ENT_TRACE:
    case ENT_SOLID:
    case ENT_INSERT:
    case ENT_POLYLINE:
    case ENT_VERTEX:
    case ENT_3DFACE:
    case ENT_SEQEND:
    case ENT_ENDBLK:
    case ENT_TEXT:
    case ENT_ATTDEF:
    case ENT_ATTRIB:
    case ENT_DIMENSION:
    case ENT_BLOCK:
      return false;
    default:
      return true;
  }
}

int16_t freeList(DrawingDb* db, DbList* list, bool unregister) {
  if (!list) return 0;
  // Detaches all nodes at once, so they need no unlinking one by one; an empty list is a success.
  DbListLink* chain = dbListTakeAll(list);
  if (!chain) return 1;
  EntityHeader h;
  EntityRecord r;
  while (chain) {
    DbListLink* next = nextOf(chain);
    // Unregistering needs the handle from the unpacked header, so the shortcut applies only
    // without it.
    if (!unregister && !mayOwnBlobs(chain)) {
      // Nothing hangs off the stored form: the node alone goes.
    } else if (dbUnpackEntity(chain, &h, &r, nullptr, nullptr)) {
      dbFreeEntityBlobs(db, &h, &r);
      if (unregister) dbIndexDelete(db, &h.handle);
    }
    // The node goes even when it could not be unpacked.
    dbNodeFree(db, chain);
    chain = next;
  }
  return 1;
}
}  // namespace

// The index entries stay and then refer to freed nodes, so the caller must drop the index as well
// or not look these handles up again.
int16_t dbFreeEntityList(DrawingDb* db, DbList* list) { return freeList(db, list, false); }
int16_t dbFreeEntityListUnregister(DrawingDb* db, DbList* list) { return freeList(db, list, true); }
