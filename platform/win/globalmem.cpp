/*
 * Hands out heap blocks with a size header just in front of the caller's pointer; locking, freeing
 * and sizing step back to that header and go on only when its mark matches.
 */
#include "platform/win/globalmem.h"

#include <cstdlib>
#include <cstring>

namespace {
// Each block carries its size in front, so GlobalSize can answer and GlobalFree can check.
constexpr uint64_t kMagic = 0x4D454D4C424C4724ull;
struct BlockHead {
  uint64_t magic;
  size_t bytes;
};
constexpr size_t kMaxBlock = (size_t)1 << 31;

BlockHead* headOf(HGLOBAL block) {
  if (!block) return nullptr;
  BlockHead* h = (BlockHead*)block - 1;
  return h->magic == kMagic ? h : nullptr;
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  // Bounding the request first keeps the sum with the header size from wrapping around to a tiny
  // allocation, even where size_t has 32 bits.
  if (bytes > kMaxBlock) return nullptr;
  BlockHead* h =
      (BlockHead*)((flags & GMEM_ZEROINIT) ? calloc(1, sizeof(BlockHead) + bytes) : malloc(sizeof(BlockHead) + bytes));
  if (!h) return nullptr;
  h->magic = kMagic;
  h->bytes = bytes;
  return h + 1;
}

void* GlobalLock(HGLOBAL block) { return headOf(block) ? block : nullptr; }

BOOL GlobalUnlock(HGLOBAL block) {
  (void)block;
  return FALSE;  // no lock count remains
}

HGLOBAL GlobalFree(HGLOBAL block) {
  BlockHead* h = headOf(block);
  if (!h) return block;
  h->magic = 0;
  free(h);
  return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
  BlockHead* h = headOf(block);
  return h ? h->bytes : 0;
}
