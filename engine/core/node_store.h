// Storage of a drawing's entity nodes: carved from large blocks that the drawing owns instead
// of one heap block each (a load makes hundreds of thousands of them). A freed node goes on a
// list by its size and is reused by the next node of that size; dbClose returns the blocks.
#pragma once
#include <cstddef>
#include <cstdint>

struct DrawingDb;

constexpr int NODE_STORE_CLASSES = 64;  // nodes up to 64 x 16 bytes come from the blocks

struct NodeStore {
  uint8_t* block;                           // the block being carved, or null
  size_t used;                              // bytes of it handed out
  size_t size;                              // its size
  void* blocks;                             // every block, chained through its first word
  void* freeNodes[NODE_STORE_CLASSES + 1];  // freed nodes by size class, chained through their first word
};

// A node of size bytes (8-byte aligned), or null when no memory is left (nothing reported:
// the caller sets its own error code).
void* dbNodeAlloc(DrawingDb* db, size_t size);
// Gives a node of dbNodeAlloc back; null is ignored.
void dbNodeFree(DrawingDb* db, void* node);
// Returns every block; nodes still in use become invalid.
void dbNodeStoreRelease(DrawingDb* db);
