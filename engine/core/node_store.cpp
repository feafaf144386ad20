#include "engine/core/node_store.h"

#include <cstring>
#include <mutex>
#include <sys/mman.h>

#include "engine/core/drawing.h"
#include "engine/core/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define RVX_NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVX_NODE_ASAN 1
#endif
#endif
#ifdef RVX_NODE_ASAN
#include <sanitizer/asan_interface.h>
#define NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NODE_POISON(p, n) ((void)(p), (void)(n))
#define NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Every node is preceded by its class: 1..NODE_STORE_CLASSES for block nodes of class x 16
// bytes (header included), 0 for a node of its own heap block.
constexpr size_t HEADER = 8;
constexpr uint32_t MAGIC = 0x5244564Eu;
constexpr size_t GRAIN = 16;
constexpr size_t FIRST_BLOCK = 16 * 1024;
constexpr size_t LARGEST_BLOCK = 8 * 1024 * 1024;
// Blocks from this size on ask for large pages: a drawing of a million entities then costs a few
// hundred page faults instead of tens of thousands.
constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;
// The first words of a block: the next block in the chain and the block's size.
constexpr size_t BLOCK_HEAD = 16;

struct Header {
  uint32_t cls;
  uint32_t magic;
};

void putHeader(uint8_t* at, uint32_t cls) {
  Header h{cls, MAGIC};
  std::memcpy(at, &h, sizeof h);
}

// Blocks of closed drawings kept for the next drawing of the process: a worker converting a
// folder then loads each drawing into memory it has already touched instead of faulting in
// fresh pages and growing the heap again. Only the large blocks are kept, up to a bound.
constexpr size_t SPARE_FROM = 1024 * 1024;
constexpr size_t SPARE_LIMIT = 256 * 1024 * 1024;
struct Spares {
  std::mutex lock;
  void* blocks = nullptr;  // chained like a drawing's blocks
  size_t bytes = 0;
};
Spares& spares() {
  static Spares* s = new Spares;  // never destroyed: a drawing may close during exit
  return *s;
}

size_t blockSize(const uint8_t* b) {
  size_t size;
  std::memcpy(&size, b + sizeof(void*), sizeof size);
  return size;
}

// A kept block of at least `size` bytes, or null.
uint8_t* takeSpare(size_t size) {
  Spares& sp = spares();
  std::lock_guard<std::mutex> g(sp.lock);
  void** link = &sp.blocks;
  for (void* b = sp.blocks; b;) {
    auto* bytes = static_cast<uint8_t*>(b);
    void* next;
    std::memcpy(&next, bytes, sizeof next);
    if (blockSize(bytes) >= size) {
      std::memcpy(link, &next, sizeof next);
      sp.bytes -= blockSize(bytes);
      return bytes;
    }
    link = reinterpret_cast<void**>(bytes);
    b = next;
  }
  return nullptr;
}

// Keeps the block for a later drawing; false when it is too small or the bound is reached.
bool keepSpare(uint8_t* b) {
  size_t size = blockSize(b);
  if (size < SPARE_FROM) return false;
  Spares& sp = spares();
  std::lock_guard<std::mutex> g(sp.lock);
  if (sp.bytes + size > SPARE_LIMIT) return false;
  std::memcpy(b, &sp.blocks, sizeof(void*));
  sp.blocks = b;
  sp.bytes += size;
  return true;
}

bool newBlock(NodeStore& s, size_t want) {
  size_t size = s.size ? s.size * 2 : FIRST_BLOCK;
  if (size > LARGEST_BLOCK) size = LARGEST_BLOCK;
  if (size < want + BLOCK_HEAD) size = want + BLOCK_HEAD;
  uint8_t* b = size >= SPARE_FROM ? takeSpare(size) : nullptr;
  if (b) {
    size = blockSize(b);
  } else {
    b = static_cast<uint8_t*>(hostMalloc(size));
    if (!b) return false;
  }
  if (size >= 2 * HUGE_PAGE) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(b) + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(b) + size) & ~uintptr_t(HUGE_PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  std::memcpy(b, &s.blocks, sizeof(void*));
  std::memcpy(b + sizeof(void*), &size, sizeof(size_t));
  s.blocks = b;
  s.block = b;
  s.size = size;
  s.used = BLOCK_HEAD;
  NODE_POISON(b + BLOCK_HEAD, size - BLOCK_HEAD);
  return true;
}

}  // namespace

void* dbNodeAlloc(DrawingDb* db, size_t size) {
  if (!db) return nullptr;
  NodeStore& s = db->nodeStore;
  size_t cls = (size + HEADER + GRAIN - 1) / GRAIN;
  if (cls > size_t(NODE_STORE_CLASSES)) {
    auto* p = static_cast<uint8_t*>(hostMalloc(size + HEADER));
    if (!p) return nullptr;
    putHeader(p, 0);
    return p + HEADER;
  }
  const size_t bytes = cls * GRAIN;
  uint8_t* at;
  if (void* reused = s.freeNodes[cls]) {
    at = static_cast<uint8_t*>(reused);
    NODE_UNPOISON(at, bytes);
    std::memcpy(&s.freeNodes[cls], at + HEADER, sizeof(void*));
  } else {
    if (!s.block || s.size - s.used < bytes) {
      if (!newBlock(s, bytes)) return nullptr;
    }
    at = s.block + s.used;
    s.used += bytes;
    NODE_UNPOISON(at, bytes);
  }
  putHeader(at, uint32_t(cls));
  return at + HEADER;
}

void dbNodeFree(DrawingDb* db, void* node) {
  if (!node || !db) return;
  uint8_t* at = static_cast<uint8_t*>(node) - HEADER;
  Header h;
  std::memcpy(&h, at, sizeof h);
  if (h.magic != MAGIC || h.cls > uint32_t(NODE_STORE_CLASSES)) return;  // not ours: leave it alone
  if (h.cls == 0) {
    hostFree(at);
    return;
  }
  NodeStore& s = db->nodeStore;
  // The header is spoilt so that a second free of the same node is refused.
  putHeader(at, h.cls);
  std::memset(at + 4, 0, 4);
  std::memcpy(at + HEADER, &s.freeNodes[h.cls], sizeof(void*));
  s.freeNodes[h.cls] = at;
  NODE_POISON(at, size_t(h.cls) * GRAIN);
}

void dbNodeStoreRelease(DrawingDb* db) {
  if (!db) return;
  NodeStore& s = db->nodeStore;
  for (void* b = s.blocks; b;) {
    auto* bytes = static_cast<uint8_t*>(b);
    void* next;
    size_t size;
    std::memcpy(&next, bytes, sizeof next);
    std::memcpy(&size, bytes + sizeof(void*), sizeof size);
    NODE_UNPOISON(bytes, size);
    if (!keepSpare(bytes)) hostFree(bytes);
    b = next;
  }
  std::memset(&s, 0, sizeof s);
}
