// Storage of a drawing's entity and index nodes: carved from large blocks that the drawing owns
// instead of one heap block each (a load makes hundreds of thousands of them). Blocks are cut
// into pages, each page holding nodes of one size class only, so that a node needs no header of
// its own: its page's first bytes say its class. A freed node goes on a list by its class and is
// reused by the next node of that class; dbClose returns the blocks, which the next drawing of the
// process takes over.
#pragma once
#include <cstddef>
#include <cstdint>

struct DrawingDb;

constexpr size_t NODE_STORE_GRAIN = 8;     // nodes are multiples of this (16 at least), aligned to it
constexpr int NODE_STORE_CLASSES = 512;    // nodes up to 512 x 8 bytes come from the pages
constexpr size_t NODE_STORE_PAGE = 16384;  // pages are aligned to their size

struct NodeStore {
  uint8_t* block;                             // the block being cut into pages, or null
  size_t used;                                // bytes of it handed out
  size_t size;                                // its size
  void* blocks;                               // every block, chained through its head
  void* large;                                // nodes of their own heap block, chained
  size_t pages;                               // pages cut from the blocks
  size_t largeBytes;                          // heap bytes of the large nodes
  bool releasing;                             // the drawing is closing: single frees are left to the release
  uint8_t* page[NODE_STORE_CLASSES + 1];      // the page each class carves from, or null
  uint16_t pageUsed[NODE_STORE_CLASSES + 1];  // bytes of that page handed out
  void* freeNodes[NODE_STORE_CLASSES + 1];    // freed nodes by size class, chained through their first word
};

// A node of size bytes (8-byte aligned), or null when no memory is left (nothing reported:
// the caller sets its own error code).
void* dbNodeAlloc(DrawingDb* db, size_t size);
// Gives a node of dbNodeAlloc back; null is ignored, and so is a second free of the same node.
void dbNodeFree(DrawingDb* db, void* node);
// Bytes the drawing's nodes occupy: its pages (used or not, each taken whole) and its large nodes.
size_t dbNodeStoreBytes(const DrawingDb* db);
// From now on single frees do nothing: every node goes with the release that follows.
void dbNodeStoreBeginRelease(DrawingDb* db);
// Returns every block and every large node; nodes still in use become invalid.
void dbNodeStoreRelease(DrawingDb* db);
