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

// Every page starts with its class: 1..NODE_STORE_CLASSES for pages of nodes of class x 8 bytes,
// 0 for the page that a large node's own heap block lines up for it. A node finds its page by
// rounding its address down, so no node carries a header: a LINE is its stored form and nothing
// more.
constexpr uint32_t MAGIC = 0x5244564Eu;
constexpr size_t GRAIN = NODE_STORE_GRAIN;
constexpr size_t PAGE = NODE_STORE_PAGE;
constexpr size_t PAGE_HEAD = 16;
constexpr size_t FIRST_BLOCK = 4 * PAGE;
constexpr size_t LARGEST_BLOCK = 8 * 1024 * 1024;
// Blocks from this size on ask for large pages: a drawing of a million entities then costs a few
// hundred page faults instead of tens of thousands.
constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;
// A block's head lies just before its first page, in the slack that aligning it leaves: the next
// block in the chain, the block's size and the heap block it was cut from.
struct BlockHead {
  void* next;
  size_t size;
  void* raw;
  size_t pad;
};
// A large node's page: its class (0), the heap block, the neighbours in the store's chain.
struct LargeHead {
  uint32_t cls;
  uint32_t magic;
  void* raw;
  void* prev;
  void* next;
  size_t bytes;  // of the heap block
};
constexpr size_t LARGE_HEAD = 48;
static_assert(sizeof(LargeHead) <= LARGE_HEAD && LARGE_HEAD % GRAIN == 0);
// A freed node says so in its second word, so that a second free of it is refused. No stored
// entity or index node has this there (an entity node holds a pointer, and this is no address a
// process can have).
constexpr uint64_t FREED = 0xF4EEF4EE0DDF4EE5ull;

struct PageHead {
  uint32_t cls;
  uint32_t magic;
};

uint8_t* pageOf(const void* node) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(node) & ~uintptr_t(PAGE - 1));
}

PageHead readPage(const uint8_t* page) {
  PageHead h;
  std::memcpy(&h, page, sizeof h);
  return h;
}

BlockHead* headOf(uint8_t* block) { return reinterpret_cast<BlockHead*>(block - sizeof(BlockHead)); }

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

// A kept block of at least `size` bytes, or null.
uint8_t* takeSpare(size_t size) {
  Spares& sp = spares();
  std::lock_guard<std::mutex> g(sp.lock);
  void** link = &sp.blocks;
  for (auto* b = static_cast<uint8_t*>(sp.blocks); b;) {
    BlockHead* head = headOf(b);
    auto* next = static_cast<uint8_t*>(head->next);
    if (head->size >= size) {
      *link = next;
      sp.bytes -= head->size;
      return b;
    }
    link = &head->next;
    b = next;
  }
  return nullptr;
}

// Keeps the block for a later drawing; false when it is too small or the bound is reached.
bool keepSpare(uint8_t* b) {
  BlockHead* head = headOf(b);
  if (head->size < SPARE_FROM) return false;
  Spares& sp = spares();
  std::lock_guard<std::mutex> g(sp.lock);
  if (sp.bytes + head->size > SPARE_LIMIT) return false;
  head->next = sp.blocks;
  sp.blocks = b;
  sp.bytes += head->size;
  return true;
}

bool newBlock(NodeStore& s) {
  size_t size = s.size ? s.size * 2 : FIRST_BLOCK;
  if (size > LARGEST_BLOCK) size = LARGEST_BLOCK;
  uint8_t* b = size >= SPARE_FROM ? takeSpare(size) : nullptr;
  if (b) {
    size = headOf(b)->size;
  } else {
    // Room for the head before the first page and for aligning the pages: to their size, or for
    // a block of large pages to a large page, so that the whole block lies on large pages. Left
    // at the page size, the block's ends (a quarter of a block) fell on small pages and a million
    // entities cost some nine thousand page faults more. The slack is address space only: the
    // heap maps blocks of this size on their own, and nothing touches it but the head.
    const bool huge = size >= 2 * HUGE_PAGE;
    const size_t align = huge ? HUGE_PAGE : PAGE;
    void* raw = hostMalloc(size + align + sizeof(BlockHead));
    if (!raw) return false;
    uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHead) + align - 1) & ~uintptr_t(align - 1);
    b = reinterpret_cast<uint8_t*>(at);
    headOf(b)->raw = raw;
    headOf(b)->size = size;
    if (huge) {
      uintptr_t to = (at + size) & ~uintptr_t(HUGE_PAGE - 1);
      if (to > at) madvise(reinterpret_cast<void*>(at), to - at, MADV_HUGEPAGE);
    }
  }
  headOf(b)->next = s.blocks;
  s.blocks = b;
  s.block = b;
  s.size = size;
  s.used = 0;
  NODE_POISON(b, size);
  return true;
}

// A fresh page of class cls, its head written; false when no memory is left.
bool newPage(NodeStore& s, size_t cls) {
  if (!s.block || s.size - s.used < PAGE) {
    if (!newBlock(s)) return false;
  }
  uint8_t* page = s.block + s.used;
  s.used += PAGE;
  NODE_UNPOISON(page, PAGE_HEAD);
  PageHead h{uint32_t(cls), MAGIC};
  std::memcpy(page, &h, sizeof h);
  s.page[cls] = page;
  s.pages++;
  s.pageUsed[cls] = uint16_t(PAGE_HEAD);
  return true;
}

void* allocLarge(NodeStore& s, size_t size) {
  // The heap block is made big enough to hold a page boundary with the node behind it, so that
  // rounding the node's address down finds the head that says it is large.
  const size_t bytes = size + LARGE_HEAD + PAGE;
  void* raw = hostMalloc(bytes);
  if (!raw) return nullptr;
  s.largeBytes += bytes;
  uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + PAGE - 1) & ~uintptr_t(PAGE - 1);
  auto* page = reinterpret_cast<uint8_t*>(at);
  LargeHead h{0, MAGIC, raw, nullptr, s.large, bytes};
  if (s.large) {
    LargeHead next;
    std::memcpy(&next, s.large, sizeof next);
    next.prev = page;
    std::memcpy(s.large, &next, sizeof next);
  }
  std::memcpy(page, &h, sizeof h);
  s.large = page;
  return page + LARGE_HEAD;
}

void freeLarge(NodeStore& s, uint8_t* page) {
  LargeHead h;
  std::memcpy(&h, page, sizeof h);
  auto relink = [](void* at, void* LargeHead::*field, void* to) {
    LargeHead n;
    std::memcpy(&n, at, sizeof n);
    n.*field = to;
    std::memcpy(at, &n, sizeof n);
  };
  if (h.prev)
    relink(h.prev, &LargeHead::next, h.next);
  else
    s.large = h.next;
  if (h.next) relink(h.next, &LargeHead::prev, h.prev);
  s.largeBytes -= h.bytes;
  hostFree(h.raw);
}

}  // namespace

void* dbNodeAlloc(DrawingDb* db, size_t size) {
  if (!db) return nullptr;
  NodeStore& s = db->nodeStore;
  size_t cls = (size + GRAIN - 1) / GRAIN;
  // The smallest node holds the two words of a freed one: the free chain and the mark.
  if (cls < 2) cls = 2;
  if (cls > size_t(NODE_STORE_CLASSES)) return allocLarge(s, size);
  const size_t bytes = cls * GRAIN;
  uint8_t* at;
  if (void* reused = s.freeNodes[cls]) {
    at = static_cast<uint8_t*>(reused);
    NODE_UNPOISON(at, bytes);
    std::memcpy(&s.freeNodes[cls], at, sizeof(void*));
    std::memset(at + sizeof(void*), 0, sizeof FREED);
  } else {
    if (!s.page[cls] || PAGE - s.pageUsed[cls] < bytes) {
      if (!newPage(s, cls)) return nullptr;
    }
    at = s.page[cls] + s.pageUsed[cls];
    s.pageUsed[cls] = uint16_t(s.pageUsed[cls] + bytes);
    NODE_UNPOISON(at, bytes);
  }
  return at;
}

void dbNodeFree(DrawingDb* db, void* node) {
  if (!node || !db) return;
  NodeStore& s = db->nodeStore;
  if (s.releasing) return;
  uint8_t* page = pageOf(node);
  PageHead h = readPage(page);
  if (h.magic != MAGIC || h.cls > uint32_t(NODE_STORE_CLASSES)) return;  // not ours: leave it alone
  auto* at = static_cast<uint8_t*>(node);
  if (h.cls == 0) {
    if (at != page + LARGE_HEAD) return;
    freeLarge(s, page);
    return;
  }
  const size_t bytes = size_t(h.cls) * GRAIN;
  if (size_t(at - page) < PAGE_HEAD || (size_t(at - page) - PAGE_HEAD) % bytes != 0) return;  // not a node's start
  uint64_t mark;
  std::memcpy(&mark, at + sizeof(void*), sizeof mark);
  if (mark == FREED) return;  // freed already
  std::memcpy(at, &s.freeNodes[h.cls], sizeof(void*));
  std::memcpy(at + sizeof(void*), &FREED, sizeof FREED);
  s.freeNodes[h.cls] = at;
  // The chain word and the mark stay readable: a second free looks at the mark.
  NODE_POISON(at + 2 * sizeof(void*), bytes - 2 * sizeof(void*));
}

size_t dbNodeStoreBytes(const DrawingDb* db) {
  if (!db) return 0;
  return db->nodeStore.pages * PAGE + db->nodeStore.largeBytes;
}

void dbNodeStoreBeginRelease(DrawingDb* db) {
  if (db) db->nodeStore.releasing = true;
}

void dbNodeStoreRelease(DrawingDb* db) {
  if (!db) return;
  NodeStore& s = db->nodeStore;
  for (void* p = s.large; p;) {
    LargeHead h;
    std::memcpy(&h, p, sizeof h);
    hostFree(h.raw);
    p = h.next;
  }
  for (auto* b = static_cast<uint8_t*>(s.blocks); b;) {
    BlockHead* head = headOf(b);
    auto* next = static_cast<uint8_t*>(head->next);
    NODE_UNPOISON(b, head->size);
    if (!keepSpare(b)) hostFree(head->raw);
    b = next;
  }
  std::memset(&s, 0, sizeof s);
}
