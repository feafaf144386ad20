// Handle index: a B-tree from 8-byte handles to the list nodes that hold the records, with a
// 16-entry write-back node cache kept in the drawing. Every node access goes through the cache.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;

constexpr int INDEX_MAX_KEYS = 22;
constexpr int INDEX_MIN_KEYS = 11;
constexpr int INDEX_CACHE_SIZE = 16;

struct IndexItem {
  DbHandle handle;
  void* record;  // the registered list node
};

struct IndexNode {
  int16_t count;
  IndexItem items[INDEX_MAX_KEYS];
  IndexNode* children[INDEX_MAX_KEYS + 1];  // all null in a leaf
};

// The path from the root to the leaf of the last insertion, kept while nothing but insertions
// at the end of that leaf changes the tree: records read from a file mostly arrive in handle
// order, and a key above the leaf's keys and below `bound` then goes straight to that leaf.
// depth 0 when not known.
constexpr int INDEX_PATH_DEPTH = 40;
struct IndexLastPath {
  int16_t depth;
  bool off;        // true: no path is ever remembered, every access descends in full
  bool lastShort;  // the last insertion went the short way (keys are coming in order)

  bool bounded;    // false: the leaf is the rightmost one
  uint64_t bound;  // the lowest key of the tree right of the leaf (handles as big-endian numbers)
  IndexNode* path[INDEX_PATH_DEPTH];
  // Where each node of the path was last seen in the node cache: checked before the cache is
  // searched, since a node is held by one entry at most.
  int8_t slot[INDEX_PATH_DEPTH];
};

struct IndexCacheEntry {
  int32_t uses;  // -1 for a free entry
  IndexNode* node;
  IndexNode copy;
};

void dbIndexInit(DrawingDb* db);
void dbIndexResetCache(DrawingDb* db);
void dbIndexReadNode(DrawingDb* db, IndexNode* node, IndexNode* buffer);
void dbIndexWriteNode(DrawingDb* db, IndexNode* node, const IndexNode* buffer);
void dbIndexFreeNode(DrawingDb* db, IndexNode* node);
int16_t dbIndexKeyPosition(const DbHandle* handle, const IndexItem* items, int16_t count);
// 1 registered; 2 already registered (error 292, errorHandle); 0 no memory (error 214).
int16_t dbIndexInsert(DrawingDb* db, const DbHandle* handle, void* record);
// 1 removed; 4 not registered. It needs no memory, so it cannot fail once a record is registered.
int16_t dbIndexDelete(DrawingDb* db, const DbHandle* handle);
void* dbIndexFind(DrawingDb* db, const DbHandle* handle, IndexNode* start);
// Frees every node under root, reading them through the cache; the drawing's root becomes null.
int16_t dbIndexFree(DrawingDb* db, IndexNode* root);
