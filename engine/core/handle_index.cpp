#include "engine/core/handle_index.h"

#include <bit>
#include <climits>
#include <cstring>
#include <cstddef>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/node_store.h"
#include "engine/core/error_codes.h"

namespace {

constexpr int32_t CACHE_USE_BOUND = 2000000000;

// Handles compare as unsigned big-endian byte strings: as 64-bit numbers.
inline uint64_t handleKey(const DbHandle& h) {
  uint64_t v;
  std::memcpy(&v, h.b, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline bool isLeaf(const IndexNode& n) { return n.children[0] == nullptr; }

int16_t positionOfKey(uint64_t key, const IndexItem* items, int16_t count) {
  if (count <= 0 || handleKey(items[count - 1].handle) < key) return count < 0 ? 0 : count;
  int16_t i = 0;
  while (i < count && handleKey(items[i].handle) < key) ++i;
  return i;
}

void clearNode(IndexNode& n) {
  n.count = 0;
  for (auto& it : n.items) it = IndexItem{};
  for (auto& c : n.children) c = nullptr;
}

IndexCacheEntry* cacheLookup(DrawingDb* db, IndexNode* node) {
  for (auto& e : db->indexCache)
    if (e.node == node && e.uses >= 0) return &e;
  return nullptr;
}

// The cache entry of a node of the last path: the remembered entry when it still holds the node,
// else the search above (whose find is remembered for the next time).
IndexCacheEntry* pathEntrySearched(DrawingDb* db, int d) {
  IndexLastPath& lp = db->indexLastPath;
  IndexCacheEntry* e = cacheLookup(db, lp.path[d]);
  lp.slot[d] = e ? int8_t(e - db->indexCache) : int8_t(-1);
  return e;
}

inline __attribute__((always_inline)) IndexCacheEntry* pathEntry(DrawingDb* db, int d) {
  const IndexLastPath& lp = db->indexLastPath;
  auto s = static_cast<uint8_t>(lp.slot[d]);  // -1 (not known) is past the cache
  if (s < INDEX_CACHE_SIZE) {
    IndexCacheEntry& e = db->indexCache[s];
    if (e.node == lp.path[d] && e.uses >= 0) return &e;
  }
  return pathEntrySearched(db, d);
}

// Index nodes come from the drawing's node store, as its records do: a load of a million
// entities makes tens of thousands of them, and one heap block each was a fifth of the load.
IndexNode* allocNode(DrawingDb* db, int32_t code) {
  auto* node = static_cast<IndexNode*>(dbNodeAlloc(db, sizeof(IndexNode)));
  if (!node) engReportNoMemory(code);
  return node;
}

// One step of a descent: where the key falls in the node, without copying more of an uncached
// node than the keys and the one child pointer needed.
struct Step {
  int16_t count;
  int16_t pos;
  bool found;
  uint64_t right;  // the key at pos, when pos < count
  void* record;
  IndexNode* child;
};

// countUse false: the node is only looked at, as no read through the cache.
template <bool countUse = true>
Step stepNode(DrawingDb* db, IndexNode* nodePtr, uint64_t key) {
  Step st{};
  const IndexNode* n;
  IndexNode local;
  IndexCacheEntry* e = cacheLookup(db, nodePtr);
  if (e) {
    if (countUse && e->uses < INT32_MAX) e->uses++;
    n = &e->copy;
  } else {
    hostMemCopy(&local, nodePtr, uint16_t(offsetof(IndexNode, children)));
    n = &local;
  }
  st.count = n->count < 0 ? 0 : n->count > INDEX_MAX_KEYS ? INDEX_MAX_KEYS : n->count;
  st.pos = positionOfKey(key, n->items, st.count);
  st.right = st.pos < st.count ? handleKey(n->items[st.pos].handle) : 0;
  st.found = st.pos < st.count && st.right == key;
  if (st.found) {
    st.record = n->items[st.pos].record;
  } else if (e) {
    st.child = n->children[st.pos];
  } else {
    hostMemCopy(&st.child, &nodePtr->children[st.pos], uint16_t(sizeof(IndexNode*)));
  }
  return st;
}

constexpr int INDEX_MAX_DEPTH = INDEX_PATH_DEPTH;  // far beyond any tree of 22-key nodes

void forgetPath(DrawingDb* db) { db->indexLastPath.depth = 0; }

bool leafAsItStands(DrawingDb* db, IndexNode* nodePtr) {
  if (const IndexCacheEntry* e = cacheLookup(db, nodePtr)) return isLeaf(e->copy);
  IndexNode* first = nullptr;
  hostMemCopy(&first, &nodePtr->children[0], uint16_t(sizeof(IndexNode*)));
  return first == nullptr;
}

// Remembers the way a descent for `key` takes now to the leaf that holds it, found without
// counting uses (the insertion that changed the tree has counted its own reads): the keys that
// follow a split then go the short way as they do after an insertion without one. A key that
// ended up in an inner node leaves no way remembered.
void rememberPathTo(DrawingDb* db, uint64_t key) {
  IndexLastPath& lp = db->indexLastPath;
  lp.depth = 0;
  int depth = 0;
  bool bounded = false;
  uint64_t bound = 0;
  for (IndexNode* p = db->indexRoot; p;) {
    if (depth == INDEX_PATH_DEPTH) return;
    Step st = stepNode<false>(db, p, key);
    lp.path[depth] = p;
    lp.slot[depth] = -1;
    ++depth;
    if (st.found) {
      if (!leafAsItStands(db, p)) return;
      lp.depth = int16_t(depth);
      lp.bounded = bounded;
      lp.bound = bound;
      return;
    }
    if (st.child && st.pos < st.count) {
      bounded = true;
      bound = st.right;
    }
    p = st.child;
  }
}

// The cached leaf of the last insertion when the key falls inside it: after one of its keys and
// before the path's bound, so that the descent for that key would take the same path. pos is
// where the key goes in the leaf. Null otherwise.
IndexCacheEntry* lastLeafFor(DrawingDb* db, uint64_t key, int16_t* pos) {
  IndexLastPath& lp = db->indexLastPath;
  if (lp.depth <= 0 || (lp.bounded && key >= lp.bound)) return nullptr;
  IndexCacheEntry* leaf = pathEntry(db, lp.depth - 1);
  if (!leaf) return nullptr;
  const IndexNode& n = leaf->copy;
  if (n.count <= 0 || n.count > INDEX_MAX_KEYS || handleKey(n.items[0].handle) >= key) return nullptr;
  // Keys in order mostly go at the end, or just before the few higher keys the leaf holds: the
  // place (the first key not below this one) is sought from the end.
  int16_t at = n.count;
  while (at > 0 && handleKey(n.items[at - 1].handle) >= key) --at;
  *pos = at;
  return leaf;
}

// The first `levels` nodes of the last path read once through the cache, as a descent along it
// reads them.
void countPathReads(DrawingDb* db, int levels) {
  for (int d = 0; d < levels; ++d)
    if (IndexCacheEntry* e = pathEntry(db, d))
      if (e->uses < INT32_MAX) e->uses++;
}

void writeNode(DrawingDb* db, IndexNode* node, const IndexNode* buffer);

struct PathStep {
  IndexNode* node;
  int16_t pos;
  int16_t count;
};

// ---- deletion ----

enum : int16_t { DEL_DONE = 1, DEL_SHORT = 3, DEL_ABSENT = 4 };

struct DeleteWork {
  IndexNode child, sibling, leaf;
};

void removeItem(IndexNode& n, int pos) {
  for (int i = pos; i < n.count - 1; ++i) n.items[i] = n.items[i + 1];
  n.items[n.count - 1] = IndexItem{};
  n.count--;
}

// Child i of n has one key too few: borrow through n or merge with a sibling. n is written.
void rebalance(DrawingDb* db, IndexNode* nPtr, IndexNode& n, int i, DeleteWork& w) {
  IndexNode* childPtr = n.children[i];
  IndexNode* rightPtr = (i + 1 <= n.count) ? n.children[i + 1] : nullptr;
  IndexNode* leftPtr = (i > 0) ? n.children[i - 1] : nullptr;
  IndexNode& child = w.child;
  IndexNode& sib = w.sibling;
  dbIndexReadNode(db, childPtr, &child);

  int16_t rightCount = 0;
  if (rightPtr) {
    dbIndexReadNode(db, rightPtr, &sib);
    rightCount = sib.count;
  }
  if (rightPtr && rightCount > INDEX_MIN_KEYS) {
    // Borrow from the right sibling (its image is in sib).
    child.items[child.count] = n.items[i];
    child.children[child.count + 1] = sib.children[0];
    child.count++;
    n.items[i] = sib.items[0];
    for (int k = 0; k < sib.count - 1; ++k) sib.items[k] = sib.items[k + 1];
    for (int k = 0; k < sib.count; ++k) sib.children[k] = sib.children[k + 1];
    sib.items[sib.count - 1] = IndexItem{};
    sib.children[sib.count] = nullptr;
    sib.count--;
    dbIndexWriteNode(db, nPtr, &n);
    dbIndexWriteNode(db, childPtr, &child);
    dbIndexWriteNode(db, rightPtr, &sib);
    return;
  }
  bool useLeft = false;
  if (leftPtr) {
    IndexNode leftImage;
    dbIndexReadNode(db, leftPtr, &leftImage);
    if (leftImage.count > INDEX_MIN_KEYS || !rightPtr) {
      useLeft = true;
      sib = leftImage;
    }
  }
  if (useLeft && sib.count > INDEX_MIN_KEYS) {
    // Borrow from the left sibling.
    for (int k = child.count; k > 0; --k) child.items[k] = child.items[k - 1];
    for (int k = child.count + 1; k > 0; --k) child.children[k] = child.children[k - 1];
    child.items[0] = n.items[i - 1];
    child.children[0] = sib.children[sib.count];
    child.count++;
    n.items[i - 1] = sib.items[sib.count - 1];
    sib.items[sib.count - 1] = IndexItem{};
    sib.children[sib.count] = nullptr;
    sib.count--;
    dbIndexWriteNode(db, nPtr, &n);
    dbIndexWriteNode(db, childPtr, &child);
    dbIndexWriteNode(db, leftPtr, &sib);
    return;
  }

  // Merge the pair (left, right) around separator j into the left node.
  int j;
  IndexNode* lPtr;
  IndexNode* rPtr;
  IndexNode* L;
  IndexNode* R;
  if (useLeft) {
    j = i - 1;
    lPtr = leftPtr;
    rPtr = childPtr;
    L = &sib;
    R = &child;
  } else {
    j = i;
    lPtr = childPtr;
    rPtr = rightPtr;
    L = &child;
    R = &sib;  // read above when rightPtr exists
  }
  if (!rPtr) return;  // a lone child without siblings cannot occur in a valid tree
  int lc = L->count;
  if (lc + 1 + R->count > INDEX_MAX_KEYS) return;  // guarded: never happens for a valid tree
  L->items[lc] = n.items[j];
  for (int k = 0; k < R->count; ++k) L->items[lc + 1 + k] = R->items[k];
  for (int k = 0; k <= R->count; ++k) L->children[lc + 1 + k] = R->children[k];
  L->count = static_cast<int16_t>(lc + 1 + R->count);
  for (int k = j; k < n.count - 1; ++k) n.items[k] = n.items[k + 1];
  for (int k = j + 1; k < n.count; ++k) n.children[k] = n.children[k + 1];
  n.items[n.count - 1] = IndexItem{};
  n.children[n.count] = nullptr;
  n.count--;
  dbIndexFreeNode(db, rPtr);
  dbIndexWriteNode(db, lPtr, L);
  dbIndexWriteNode(db, nPtr, &n);
}

int16_t deleteAt(DrawingDb* db, IndexNode* nPtr, uint64_t key, bool isRoot, DeleteWork& w) {
  IndexNode n;
  dbIndexReadNode(db, nPtr, &n);
  const int16_t minimum = isRoot ? 1 : INDEX_MIN_KEYS;
  int16_t pos = positionOfKey(key, n.items, n.count);
  bool found = pos < n.count && handleKey(n.items[pos].handle) == key;

  if (isLeaf(n)) {
    if (!found) return DEL_ABSENT;
    removeItem(n, pos);
    dbIndexWriteNode(db, nPtr, &n);
    return n.count < minimum ? DEL_SHORT : DEL_DONE;
  }

  if (found) {
    // Swap with the predecessor: the last item of the rightmost leaf under child pos.
    IndexNode* leafPtr = n.children[pos];
    dbIndexReadNode(db, leafPtr, &w.leaf);
    while (!isLeaf(w.leaf)) {
      leafPtr = w.leaf.children[w.leaf.count];
      dbIndexReadNode(db, leafPtr, &w.leaf);
    }
    IndexItem tmp = n.items[pos];
    n.items[pos] = w.leaf.items[w.leaf.count - 1];
    w.leaf.items[w.leaf.count - 1] = tmp;
    dbIndexWriteNode(db, nPtr, &n);
    dbIndexWriteNode(db, leafPtr, &w.leaf);
  }

  int16_t r = deleteAt(db, n.children[pos], key, false, w);
  if (r != DEL_SHORT) return r;
  rebalance(db, nPtr, n, pos, w);
  return n.count < minimum ? DEL_SHORT : DEL_DONE;
}

void freeTree(DrawingDb* db, IndexNode* nodePtr, int depth) {
  if (!nodePtr || depth > 64) return;
  IndexNode n;
  dbIndexReadNode(db, nodePtr, &n);
  if (n.count < 0 || n.count > INDEX_MAX_KEYS) n.count = 0;
  if (!isLeaf(n))
    for (int i = 0; i <= n.count; ++i) freeTree(db, n.children[i], depth + 1);
  dbIndexFreeNode(db, nodePtr);
}

}  // namespace

void dbIndexResetCache(DrawingDb* db) {
  for (auto& e : db->indexCache) {
    e.uses = -1;
    e.node = nullptr;
  }
}

void dbIndexInit(DrawingDb* db) {
  forgetPath(db);
  db->indexRoot = nullptr;
  clearNode(db->indexRootImage);
  dbIndexResetCache(db);
}

void dbIndexReadNode(DrawingDb* db, IndexNode* node, IndexNode* buffer) {
  if (IndexCacheEntry* e = cacheLookup(db, node)) {
    hostMemCopy(buffer, &e->copy, sizeof(IndexNode));
    if (e->uses < INT32_MAX) e->uses++;
    return;
  }
  hostMemCopy(buffer, node, sizeof(IndexNode));
}

void dbIndexWriteNode(DrawingDb* db, IndexNode* node, const IndexNode* buffer) {
  // A node changed from outside may no longer be where the last path says.
  forgetPath(db);
  writeNode(db, node, buffer);
}

namespace {
void writeNode(DrawingDb* db, IndexNode* node, const IndexNode* buffer) {
  IndexCacheEntry* taken = cacheLookup(db, node);
  if (!taken) {
    int32_t best = CACHE_USE_BOUND;
    for (auto& e : db->indexCache) {
      if (e.uses < best) {
        best = e.uses;
        taken = &e;
      }
    }
    if (!taken) {
      // Every entry is in heavy use: write straight through.
      hostMemCopy(node, buffer, sizeof(IndexNode));
      return;
    }
    if (taken->node && taken->uses >= 0) hostMemCopy(taken->node, &taken->copy, sizeof(IndexNode));
  }
  taken->uses = 0;
  taken->node = node;
  hostMemCopy(&taken->copy, buffer, sizeof(IndexNode));
}
}  // namespace

void dbIndexFreeNode(DrawingDb* db, IndexNode* node) {
  if (!node) return;
  forgetPath(db);
  for (auto& e : db->indexCache) {
    if (e.node == node) {
      e.uses = -1;
      e.node = nullptr;
    }
  }
  dbNodeFree(db, node);
}

int16_t dbIndexKeyPosition(const DbHandle* handle, const IndexItem* items, int16_t count) {
  return positionOfKey(handleKey(*handle), items, count);
}

int16_t dbIndexInsert(DrawingDb* db, const DbHandle* handle, void* record) {
  if (!db || !handle) return 0;
  const uint64_t key = handleKey(*handle);

  // Inside the leaf of the last insertion, with room there: the item goes straight into that
  // (cached) leaf. The nodes are read and written through the cache as the full insertion
  // below would.
  int16_t at = 0;
  if (IndexCacheEntry* leaf = lastLeafFor(db, key, &at)) {
    IndexNode& n = leaf->copy;
    if (n.count < INDEX_MAX_KEYS && (at == n.count || handleKey(n.items[at].handle) != key)) {
      // The leaf's own read needs no count: writing it starts its count again.
      countPathReads(db, db->indexLastPath.depth - 1);
      for (int i = n.count; i > at; --i) {
        n.items[i] = n.items[i - 1];
        n.children[i + 1] = n.children[i];
      }
      n.items[at] = IndexItem{*handle, record};
      n.children[at + 1] = nullptr;
      n.count++;
      leaf->uses = 0;
      db->indexLastPath.lastShort = true;
      if (handleKey(gEngine->highestHandle) < key) gEngine->highestHandle = *handle;
      return 1;
    }
  }

  // Find the leaf, remembering the path.
  PathStep path[INDEX_MAX_DEPTH];
  int depth = 0;
  bool bounded = false;
  uint64_t bound = 0;
  for (IndexNode* p = db->indexRoot; p;) {
    if (depth == INDEX_MAX_DEPTH) {
      gEngine->errorCode = ENG_ERR_INDEX_MEMORY;
      return 0;
    }
    Step st = stepNode(db, p, key);
    if (st.found) {
      gEngine->errorCode = ENG_ERR_HANDLE_REGISTERED;
      gEngine->errorHandle = *handle;
      return 2;
    }
    path[depth++] = PathStep{p, st.pos, st.count};
    if (st.child && st.pos < st.count) {
      // The separator right of the way down; deeper levels only narrow it.
      bounded = true;
      bound = st.right;
    }
    p = st.child;
  }

  // Every full node from the leaf up splits, and a new root is needed when all are full. The
  // nodes are taken before anything changes, so a failure leaves the tree as it was.
  int splits = 0;
  while (splits < depth && path[depth - 1 - splits].count >= INDEX_MAX_KEYS) ++splits;
  const int needed = splits + (splits == depth ? 1 : 0);
  IndexNode* fresh[INDEX_MAX_DEPTH + 1];
  for (int i = 0; i < needed; ++i) {
    fresh[i] = allocNode(db, 214);
    if (!fresh[i]) {
      while (i > 0) dbNodeFree(db, fresh[--i]);
      return 0;
    }
  }

  // Without a split the path stays as it is, and the next key may follow the same way.
  forgetPath(db);

  IndexItem carried{*handle, record};
  IndexNode* carriedRight = nullptr;
  int used = 0;
  bool done = false;
  for (int d = depth - 1; d >= 0 && !done; --d) {
    IndexNode n;
    dbIndexReadNode(db, path[d].node, &n);
    const int pos = path[d].pos;
    if (n.count < INDEX_MAX_KEYS) {
      for (int i = n.count; i > pos; --i) {
        n.items[i] = n.items[i - 1];
        n.children[i + 1] = n.children[i];
      }
      n.items[pos] = carried;
      n.children[pos + 1] = carriedRight;
      n.count++;
      writeNode(db, path[d].node, &n);
      done = true;
      break;
    }
    // Full node: 23 keys and 24 children split 11 | 1 | 11.
    IndexItem items[INDEX_MAX_KEYS + 1];
    IndexNode* children[INDEX_MAX_KEYS + 2];
    for (int i = 0, j = 0; i <= INDEX_MAX_KEYS; ++i) items[i] = (i == pos) ? carried : n.items[j++];
    children[0] = n.children[0];
    for (int i = 1, j = 1; i <= INDEX_MAX_KEYS + 1; ++i) children[i] = (i == pos + 1) ? carriedRight : n.children[j++];
    IndexNode left, right;
    clearNode(left);
    clearNode(right);
    left.count = right.count = INDEX_MIN_KEYS;
    for (int i = 0; i < INDEX_MIN_KEYS; ++i) {
      left.items[i] = items[i];
      right.items[i] = items[INDEX_MIN_KEYS + 1 + i];
    }
    for (int i = 0; i <= INDEX_MIN_KEYS; ++i) {
      left.children[i] = children[i];
      right.children[i] = children[INDEX_MIN_KEYS + 1 + i];
    }
    IndexNode* rightPtr = fresh[used++];
    writeNode(db, path[d].node, &left);
    writeNode(db, rightPtr, &right);
    carried = items[INDEX_MIN_KEYS];
    carriedRight = rightPtr;
  }
  if (!done) {
    // The root handed an item up (or the index was empty): a new root with one key.
    IndexNode* rootPtr = fresh[used++];
    IndexNode& img = db->indexRootImage;
    clearNode(img);
    img.count = 1;
    img.items[0] = carried;
    img.children[0] = db->indexRoot;
    img.children[1] = carriedRight;
    writeNode(db, rootPtr, &img);
    db->indexRoot = rootPtr;
  }
  // After a split the way is sought again only while keys come in order: scattered keys
  // would not take it.
  const bool inOrder = db->indexLastPath.lastShort;
  db->indexLastPath.lastShort = false;
  if (!db->indexLastPath.off && splits > 0) {
    if (inOrder) rememberPathTo(db, key);
  } else if (!db->indexLastPath.off && depth > 0) {
    IndexLastPath& lp = db->indexLastPath;
    lp.depth = int16_t(depth);
    lp.bounded = bounded;
    lp.bound = bound;
    for (int d = 0; d < depth; ++d) {
      lp.path[d] = path[d].node;
      lp.slot[d] = -1;
    }
  }
  if (handleKey(gEngine->highestHandle) < key) gEngine->highestHandle = *handle;
  return 1;
}

int16_t dbIndexDelete(DrawingDb* db, const DbHandle* handle) {
  if (!db || !handle) return 4;
  forgetPath(db);
  if (!db->indexRoot) return 4;
  // The work images live here, not on the heap: a deletion undoes a registration (often on
  // the way out of a failed operation, when memory is short) and must not fail for memory, or
  // the handle would stay registered under a freed record.
  DeleteWork work;
  int16_t r = deleteAt(db, db->indexRoot, handleKey(*handle), true, work);
  if (r == DEL_ABSENT) return 4;
  if (r == DEL_SHORT) {
    IndexNode* oldRoot = db->indexRoot;
    IndexNode img;
    dbIndexReadNode(db, oldRoot, &img);
    IndexNode* newRoot = img.children[0];
    dbIndexFreeNode(db, oldRoot);
    db->indexRoot = newRoot;
    if (newRoot)
      dbIndexReadNode(db, newRoot, &db->indexRootImage);
    else
      clearNode(db->indexRootImage);
  }
  return 1;
}

void* dbIndexFind(DrawingDb* db, const DbHandle* handle, IndexNode* start) {
  if (!db || !handle) return nullptr;
  const uint64_t key = handleKey(*handle);
  // A key inside the leaf of the last insertion is there or nowhere.
  int16_t at = 0;
  if (start == db->indexRoot && db->indexLastPath.depth > 0 && start == db->indexLastPath.path[0]) {
    if (IndexCacheEntry* leaf = lastLeafFor(db, key, &at)) {
      countPathReads(db, db->indexLastPath.depth);
      const IndexNode& n = leaf->copy;
      return (at < n.count && handleKey(n.items[at].handle) == key) ? n.items[at].record : nullptr;
    }
  }
  int depth = 0;
  for (IndexNode* p = start; p && depth < INDEX_MAX_DEPTH; ++depth) {
    Step st = stepNode(db, p, key);
    if (st.found) return st.record;
    p = st.child;
  }
  return nullptr;
}

int16_t dbIndexFree(DrawingDb* db, IndexNode* root) {
  if (!db) return 0;
  forgetPath(db);
  // A closing drawing's nodes go with its node store: the tree need not be walked (for a large
  // drawing that read every node once more).
  if (!(db->nodeStore.releasing && root == db->indexRoot)) freeTree(db, root, 0);
  if (root == db->indexRoot) {
    db->indexRoot = nullptr;
    clearNode(db->indexRootImage);
    dbIndexResetCache(db);
  }
  return 1;
}
