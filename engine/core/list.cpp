/*
 * Keeps doubly linked lists whose nodes carry their own link: each node starts with a DbListLink
 * (next, prev, owner) and its data follows. The head holds a count, both ends and a cursor for
 * reading in sequence. Insertions meet in dbListInsertChain, except dbListAppend, which adds one
 * node without a walk; removals meet in dbListUnlinkRange, except dbListTakeAll, which empties the
 * head at once. The owner field lets calls refuse a node that belongs to another list. Functions
 * that change the head work on a local copy, which counts only once storeHead has written it back.
 */
#include "engine/core/list.h"

#include "engine/core/engine_state.h"
#include "engine/core/handle_index.h"
#include "engine/core/host.h"
#include "engine/core/error_codes.h"

namespace {

// Heads and links are copied in, worked on and copied back: no direct access.
DbList loadHead(DbList* list) {
  DbList h;
  hostMemCopy(&h, list, sizeof h);
  return h;
}
void storeHead(DbList* list, const DbList& h) { hostMemCopy(list, &h, sizeof h); }

DbListLink loadLink(DbListLink* node) {
  DbListLink l;
  hostMemCopy(&l, node, sizeof l);
  return l;
}
void storeLink(DbListLink* node, const DbListLink& l) { hostMemCopy(node, &l, sizeof l); }

void setNext(DbListLink* node, DbListLink* next) {
  DbListLink l = loadLink(node);
  l.next = next;
  storeLink(node, l);
}
void setPrev(DbListLink* node, DbListLink* prev) {
  DbListLink l = loadLink(node);
  l.prev = prev;
  storeLink(node, l);
}

bool ownedBy(DbListLink* node, DbList* list) { return loadLink(node).owner == list; }

// Links a freshly made node by mode; <= 0 when it could not be linked, 1 when it stays unlinked.
int16_t linkByMode(DbList* list, DbListLink* node, int16_t mode, DbListLink* at) {
  switch (mode) {
    case DB_LIST_ADD_FRONT:
      return dbListInsertFront(list, node);
    case DB_LIST_ADD_END:
      return dbListAppendChain(list, node);
    case DB_LIST_ADD_BEFORE:
      return dbListInsertBefore(list, at, node);
    default:
      return 1;
  }
}

// The image covers the whole node, link included, so size must be at least DB_LIST_LINK_SIZE. The
// link bytes copied from it are overwritten with nulls, since they may point into another list.
DbListLink* newNodeFromImage(const void* image, uint16_t size) {
  if (size < DB_LIST_LINK_SIZE || !image) {
    gEngine->errorCode = ENG_ERR_RECORD_NODE_MEMORY;
    return nullptr;
  }
  auto* node = static_cast<DbListLink*>(hostMalloc(size));
  if (!node) {
    engReportNoMemory(ENG_ERR_RECORD_NODE_MEMORY);
    return nullptr;
  }
  hostMemCopy(node, image, size);
  storeLink(node, DbListLink{nullptr, nullptr, nullptr});
  return node;
}

}  // namespace

DbList* dbListCreate() {
  auto* list = static_cast<DbList*>(hostMalloc(sizeof(DbList)));
  if (!list) {
    engReportNoMemory(ENG_ERR_LIST_HEAD_MEMORY);
    return nullptr;
  }
  storeHead(list, DbList{0, nullptr, nullptr, nullptr});
  return list;
}

int32_t dbListCount(DbList* list) { return list ? loadHead(list).count : 0; }
DbListLink* dbListFirst(DbList* list) { return list ? loadHead(list).first : nullptr; }
DbListLink* dbListLast(DbList* list) { return list ? loadHead(list).last : nullptr; }
DbListLink* dbListCurrent(DbList* list) { return list ? loadHead(list).cursor : nullptr; }

// A null node is allowed and parks the cursor past the end, so the next dbListReadNext returns 0.
int16_t dbListSetCursor(DbList* list, DbListLink* node) {
  if (!list) return -1;
  if (node && !ownedBy(node, list)) return -1;
  DbList h = loadHead(list);
  h.cursor = node;
  storeHead(list, h);
  return 0;
}

int16_t dbListRewind(DbList* list) {
  if (!list) return -1;
  return dbListSetCursor(list, loadHead(list).first);
}

// Inserts a chain behind after, or at the front when after is null. The chain must end in a null
// next, because the walk stops only there. Returns the number of nodes linked, 0 for an empty
// chain, -1 without a list and -2 for a bad position.
int16_t dbListInsertChain(DbList* list, DbListLink* after, DbListLink* chain) {
  if (!list) return -1;
  if (after && !ownedBy(after, list)) return -2;
  if (!chain) return 0;
  // Linking a node behind itself would close a ring.
  if (after == chain) return -2;

  int32_t n = 0;
  DbListLink* lastNode = chain;
  for (DbListLink* p = chain; p;) {
    DbListLink l = loadLink(p);
    l.owner = list;
    l.prev = (p == chain) ? nullptr : lastNode;  // a chain may come joined by next links only
    storeLink(p, l);
    ++n;
    lastNode = p;
    p = l.next;
  }
  DbList h = loadHead(list);
  h.count += n;
  // Only an empty list gets its cursor set here; otherwise the cursor stays on its node.
  if (!h.first) {
    setPrev(chain, nullptr);
    setNext(lastNode, nullptr);
    h.first = chain;
    h.cursor = chain;
    h.last = lastNode;
  } else if (!after) {
    setPrev(chain, nullptr);
    setNext(lastNode, h.first);
    setPrev(h.first, lastNode);
    h.first = chain;
  } else {
    // The old successor is read before setNext below overwrites it. With A and C linked, inserting
    // B after A sets B.prev to A, B.next to C, C.prev to B and finally A.next to B.
    DbListLink* afterNext = loadLink(after).next;
    setPrev(chain, after);
    setNext(lastNode, afterNext);
    if (afterNext)
      setPrev(afterNext, lastNode);
    else
      h.last = lastNode;
    setNext(after, chain);
  }
  storeHead(list, h);
  // Only the result is capped: for 40000 nodes it is 32767, while the count grows by 40000. An
  // uncapped cast could turn negative and look like a failure.
  return static_cast<int16_t>(n > 32767 ? 32767 : n);
}

int16_t dbListInsertFront(DbList* list, DbListLink* chain) { return dbListInsertChain(list, nullptr, chain); }

// In an empty list last is null, which dbListInsertChain takes as an insertion at the front, so
// both cases work.
int16_t dbListAppendChain(DbList* list, DbListLink* chain) {
  if (!list) return -1;
  return dbListInsertChain(list, loadHead(list).last, chain);
}

// Inserting before a node means inserting behind its predecessor; the first node has none, and the
// resulting null puts the chain at the front.
int16_t dbListInsertBefore(DbList* list, DbListLink* node, DbListLink* chain) {
  if (!list) return -1;
  if (!node || !ownedBy(node, list)) return -2;
  return dbListInsertChain(list, loadLink(node).prev, chain);
}

// Fails with -1 when the cursor is null, for example after dbListReadNext has passed the last
// node.
int16_t dbListInsertBeforeCursor(DbList* list, DbListLink* chain) {
  if (!list) return -1;
  DbListLink* cursor = loadHead(list).cursor;
  if (!cursor) return -1;
  return dbListInsertBefore(list, cursor, chain);
}

// Takes exactly one node: its link is overwritten, so anything that hung on its next is not linked
// along. Use dbListAppendChain for several.
int16_t dbListAppend(DbList* list, DbListLink* node) {
  if (!list) return -1;
  if (!node) return 0;
  DbList h = loadHead(list);
  h.count += 1;
  storeLink(node, DbListLink{nullptr, h.last, list});
  if (!h.first) {
    h.first = h.cursor = h.last = node;
  } else {
    setNext(h.last, node);
    h.last = node;
  }
  storeHead(list, h);
  return 1;
}

// Cuts out the nodes from p to q and returns p as a closed chain with null at both ends. Nothing
// is freed; the nodes pass to the caller.
DbListLink* dbListUnlinkRange(DbList* list, DbListLink* p, DbListLink* q) {
  if (!list || !p || !q) return nullptr;
  DbList h = loadHead(list);
  if (!h.first) return nullptr;
  if (!ownedBy(p, list) || !ownedBy(q, list)) return nullptr;

  // q must follow p; otherwise nothing is touched.
  int32_t n = 0;
  // The walk both counts the nodes and proves that q is reachable: with A, B, C in the list, p = C
  // and q = A runs off the end and returns null.
  DbListLink* walk = p;
  while (walk) {
    ++n;
    if (walk == q) break;
    walk = loadLink(walk).next;
  }
  if (!walk) return nullptr;

  DbListLink* before = loadLink(p).prev;
  DbListLink* after = loadLink(q).next;
  h.count -= n;
  // No neighbour on either side means the range was the whole list.
  if (!before && !after) {
    h.first = h.cursor = h.last = nullptr;
  } else if (!before) {
    h.first = after;
    setPrev(after, nullptr);
  } else if (!after) {
    h.last = before;
    setNext(before, nullptr);
  } else {
    setNext(before, after);
    setPrev(after, before);
  }
  storeHead(list, h);
  setPrev(p, nullptr);
  setNext(q, nullptr);
  return p;
}

// Hands over the whole chain without visiting the nodes, so the cost does not grow with the
// length; the caller has to free them.
DbListLink* dbListTakeAll(DbList* list) {
  if (!list) return nullptr;
  DbList h = loadHead(list);
  if (!h.first) return nullptr;
  // The first node has no predecessor and the last no successor: the chain is already closed.
  storeHead(list, DbList{0, nullptr, nullptr, nullptr});
  return h.first;
}

DbListLink* dbListUnlink(DbList* list, DbListLink* node) { return dbListUnlinkRange(list, node, node); }

DbListLink* dbListPopLast(DbList* list) {
  if (!list) return nullptr;
  DbListLink* last = loadHead(list).last;
  if (!last) return nullptr;
  return dbListUnlinkRange(list, last, last);
}

// Empties the list but keeps its head usable. An empty list is a success, a null one returns 0.
int16_t dbListFreeNodes(DbList* list) {
  if (!list) return 0;
  DbList h = loadHead(list);
  if (!h.first) return 1;
  DbListLink* run = dbListUnlinkRange(list, h.first, h.last);
  while (run) {
    // Read before the node is freed, as the link lies inside the freed block.
    DbListLink* next = loadLink(run).next;
    hostFreeChecked(run);
    run = next;
  }
  return 1;
}

int16_t dbListDestroy(DbList* list) {
  if (!list) return 0;
  dbListFreeNodes(list);
  hostFree(list);
  return 1;
}

// The node is the link followed by length bytes. The sum is made in size_t, so a length near 65535
// does not wrap. The length is not stored, so readers must know it.
DbListLink* dbListAppendData(const void* data, uint16_t length, DbList* list) {
  if (!list) return nullptr;
  auto* node = static_cast<DbListLink*>(hostMalloc(size_t(DB_LIST_LINK_SIZE) + length));
  if (!node) {
    engReportNoMemory(ENG_ERR_DATA_NODE_MEMORY);
    return nullptr;
  }
  if (length) hostMemCopy(reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE, data, length);
  if (dbListAppend(list, node) != 1) {
    hostFree(node);
    return nullptr;
  }
  return node;
}

// Copies the data at the cursor and moves on one node; 0 means the end. length must not exceed
// what the node was made with. dbListRewind starts over.
int16_t dbListReadNext(DbList* list, void* buffer, uint16_t length) {
  if (!list) return 0;
  DbList h = loadHead(list);
  if (!h.cursor) return 0;
  if (length) hostMemCopy(buffer, reinterpret_cast<uint8_t*>(h.cursor) + DB_LIST_LINK_SIZE, length);
  h.cursor = loadLink(h.cursor).next;
  storeHead(list, h);
  return 1;
}

int16_t dbListLinkByMode(DbList* list, DbListLink* node, int16_t mode, DbListLink* at) {
  if (!node) return 0;
  // One node at the end: linked behind the last without walking it as a chain.
  if (mode == DB_LIST_ADD_END) return dbListAppend(list, node);
  // Cleared so that dbListInsertChain sees a chain of one node and does not follow a stale next.
  storeLink(node, DbListLink{nullptr, nullptr, nullptr});
  return linkByMode(list, node, mode, at);
}

// Returns the new node, or null after freeing it when it could not be linked. With a mode that
// links nowhere the copy is still returned, and the caller has to keep track of it.
DbListLink* dbListAddCopy(const void* image, uint16_t size, DbList* list, int16_t mode, DbListLink* node) {
  DbListLink* made = newNodeFromImage(image, size);
  if (!made) return nullptr;
  if (linkByMode(list, made, mode, node) <= 0) {
    hostFree(made);
    return nullptr;
  }
  return made;
}

DbListLink* dbListAddObject(const DbHandle* handle, DrawingDb* db, const void* image, uint16_t size, DbList* list,
                            int16_t mode, DbListLink* node) {
  if (!handle || dbHandleIsNull(*handle)) {
    gEngine->errorCode = ENG_ERR_NULL_HANDLE;
    return nullptr;
  }
  DbListLink* made = newNodeFromImage(image, size);
  if (!made) return nullptr;
  // The handle is registered before the list is touched, so a duplicate is refused with the list
  // unchanged; the new node is then simply freed.
  int16_t r = dbIndexInsert(db, handle, made);
  if (r != 1) {
    if (r == 2) {
      gEngine->errorCode = ENG_ERR_DUPLICATE_HANDLE;
      gEngine->errorHandle = *handle;
    } else {
      gEngine->errorCode = ENG_ERR_HANDLE_INDEX;
    }
    hostFree(made);
    return nullptr;
  }
  if (linkByMode(list, made, mode, node) <= 0) {
    hostFree(made);
    dbIndexDelete(db, handle);
    return nullptr;
  }
  return made;
}
