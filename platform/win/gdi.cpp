// Object table, device contexts and drawing calls. Handles are table slots with a generation
// number, so a deleted or foreign handle is refused instead of followed. The calls come from one
// thread at a time (the one converting a drawing), so the table takes no lock.
#include "platform/win/gdi.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/emf_writer.h"
#include "platform/win/raster.h"
#include "platform/win/sysfiles.h"

namespace {

// Free marks an unused table slot; passed to lookup it means that a live object of whatever kind
// will do.
enum class Kind : uint8_t { Free, Pen, Brush, Bitmap, Region, Palette, Font, Dc, EnhMeta, Meta };
// Memory contexts draw into a bitmap and EnhMeta contexts append records. The screen context has
// no surface and serves for queries and as a reference.
enum class DcKind : uint8_t { Screen, Memory, EnhMeta };

// Pixel memory above this is refused rather than attempted.
constexpr size_t kMaxPixelBytes = (size_t)1 << 30;

// Pixel memory of a large bitmap is a mapping of its own, aligned to and advised into huge
// pages: a page of tens of megabytes in 4 kB pages costs a fault for each page when it is first
// cleared or drawn, and those faults were most of a large page's time. The mapping of the last
// bitmap deleted is kept for the next one that fits it (a folder run makes page after page of
// one size): its pages are in memory already, and clearing them costs less than new ones.
// Smaller bitmaps come from the heap. Either way the pixels start zeroed.
constexpr size_t kHugePage = (size_t)2 << 20;

// Owns at most one unused mapping; null bits means there is none. pixelFree fills it and
// pixelAlloc empties it.
struct SpareMapping {
  uint8_t* bits = nullptr;
  size_t size = 0;
};
SpareMapping gSpareMapping;

// Returns zeroed memory or null. The value left in mapped must go back to pixelFree with the
// pointer, since it tells a heap block (0) from a mapping and gives the length to unmap.
uint8_t* pixelAlloc(size_t bytes, size_t* mapped) {
  *mapped = 0;
  if (bytes < kHugePage) return (uint8_t*)calloc(1, bytes);
  // Rounds up to whole huge pages: 3 MiB becomes 4 MiB.
  size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  // The spare serves a bitmap that takes at least half of it.
  if (gSpareMapping.bits && gSpareMapping.size >= size && gSpareMapping.size / 2 <= size) {
    // The bitmap takes over the entire spare and its full size, so that all of it is unmapped one
    // day. Clearing just the requested bytes is enough, as the bitmap does not reach past them.
    uint8_t* bits = gSpareMapping.bits;
    *mapped = gSpareMapping.size;
    gSpareMapping = SpareMapping();
    memset(bits, 0, bytes);
    return bits;
  }
  // mmap promises only small-page alignment. One extra huge page guarantees an aligned start
  // inside the range; the ends around it are given back below.
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = (uintptr_t)p, aligned = (start + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  // If the mapping began 4 KiB past a boundary, 2 MiB less 4 KiB was cut at the front and 4 KiB is
  // left here. An aligned start leaves the full extra 2 MiB.
  size_t tail = (start + size + kHugePage) - (aligned + size);
  if (tail) munmap((void*)(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  madvise((void*)aligned, size, MADV_HUGEPAGE);
#endif
  *mapped = size;
  return (uint8_t*)aligned;
}

// Takes ownership of the pixels. A mapping becomes the new spare and pushes out the one before, so
// at most one idle mapping stays in memory.
void pixelFree(uint8_t* bits, size_t mapped) {
  if (!mapped) {
    free(bits);
    return;
  }
  if (gSpareMapping.bits) munmap(gSpareMapping.bits, gSpareMapping.size);
  gSpareMapping.bits = bits;
  gSpareMapping.size = mapped;
}

// A bitmap's pixels and colour table. It owns the pixels and frees them in its destructor, so a
// copy would free them twice; it is held through a unique_ptr instead.
struct Bitmap {
  uint8_t* bits = nullptr;
  size_t mapped = 0;  // bytes of the mapping that holds bits, 0 when they are a heap block
  int width = 0, height = 0, bpp = 1;
  // Bytes from one row to the next, a positive multiple of 4. bottomUp gives the row order; the
  // sign of the stride does not.
  ptrdiff_t stride = 0;
  bool bottomUp = true;
  // No pixel has been set since it was made, and no one has been given its pixels: they are
  // all zero, so filling it with index 0 changes nothing.
  bool blank = false;
  RGBQUAD colors[256] = {};
  int colorCount = 0;
  // Goes up with each change of the table, so that colour indices cached against the old table no
  // longer match.
  uint32_t tableVersion = 0;
  uint64_t selectedIn = 0;  // the memory context holding it, 0 when none
  ~Bitmap() { pixelFree(bits, mapped); }
};

// What a context draws with, worked out from its pen and mapping.
struct PenInfo {
  // False for a null pen or a handle that is no longer a pen; the width and colour then mean
  // nothing.
  bool draws;
  // True for a device width of 1 or less, which goes to the thin-line routine.
  bool thin;
  double width;
  COLORREF color;
};

// One remembered colour match. It holds for the same colour, bitmap handle and table version
// together; a change in one of them is a miss.
struct ColorCacheEntry {
  COLORREF color;
  uint64_t bitmap;
  uint32_t version;
  uint8_t index;
  bool valid;
};

// The drawing state of one context. Selected objects are kept as handles and looked up at use,
// while surfaceBitmap is a raw pointer. That pointer holds because a selected bitmap outlives its
// selection: DeleteObject just marks it until unselect runs.
struct Dc {
  DcKind kind = DcKind::Memory;
  uint64_t pen = 0, brush = 0, bitmap = 0, font = 0;
  int mapMode = MM_TEXT;
  POINT windowOrg = {0, 0}, viewportOrg = {0, 0};
  // Window extents are divisors in mapX, mapY and deviceWidth, so they must not be 0; setExtent
  // refuses zeros to keep this.
  SIZE windowExt = {1, 1}, viewportExt = {1, 1};
  int fillMode = ALTERNATE;
  // In logical units, so a mapping change between a move and a line also moves the line's start on
  // the device.
  POINT position = {0, 0};
  bool hasClip = false;
  RECT clip = {0, 0, 0, 0};  // device, right and bottom exclusive
  std::unique_ptr<EmfRecorder> emf;
  ColorCacheEntry cache[4] = {};
  // The entry overwritten next, going round the four in turn.
  int cacheNext = 0;
  // Kept from one drawing call to the next and dropped when what they come from changes: the
  // surface and clip (a bitmap or clip selected), and the last two pens at the mapping (the
  // mapping mode or an extent set; the device switches between two pens around each line).
  bool surfaceKnown = false;
  bool hasSurface = false;
  RasterSurface surface = {};
  Bitmap* surfaceBitmap = nullptr;
  uint64_t penKnown[2] = {0, 0};
  PenInfo penInfo[2] = {};
  int penNext = 0;
  // Clearing the handles is enough: stale pen data cannot be reached without a matching handle,
  // and 0 is never matched.
  void forgetPens() { penKnown[0] = penKnown[1] = 0; }
};

// One table entry for every kind of object; the fields that do not belong to its kind keep their
// defaults. It owns what it holds, so overwriting it with an empty Object frees everything.
struct Object {
  Kind kind = Kind::Free;
  uint32_t generation = 0;
  bool stock = false;
  bool deletePending = false;
  // Number of current selections in contexts. Stock objects are not counted, as they are never
  // released.
  int selectCount = 0;
  UINT style = 0;  // pen or brush style
  int width = 0;   // pen width
  COLORREF color = 0;
  RECT rect = {0, 0, 0, 0};
  std::vector<PALETTEENTRY> palette;
  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Dc> dc;
  std::vector<uint8_t> bytes;  // metafile contents
  std::vector<uint8_t> wmf;    // Windows-metafile form, made on the first request
  bool wmfTried = false;
  void* fontPayload = nullptr;
  void (*fontDestroy)(void*) = nullptr;
  ~Object() {
    if (fontDestroy) fontDestroy(fontPayload);
  }
  Object() = default;
  // Written by hand because of the font payload: the target's payload is destroyed before it is
  // overwritten, and the source loses its destroy function so that the payload is not destroyed
  // twice. A new field must be added here too, or resetting a slot would leave the old value in
  // it.
  Object& operator=(Object&& o) noexcept {
    if (fontDestroy) fontDestroy(fontPayload);
    kind = o.kind;
    generation = o.generation;
    stock = o.stock;
    deletePending = o.deletePending;
    selectCount = o.selectCount;
    style = o.style;
    width = o.width;
    color = o.color;
    rect = o.rect;
    palette = std::move(o.palette);
    bitmap = std::move(o.bitmap);
    dc = std::move(o.dc);
    bytes = std::move(o.bytes);
    wmf = std::move(o.wmf);
    wmfTried = o.wmfTried;
    fontPayload = o.fontPayload;
    fontDestroy = o.fontDestroy;
    o.fontDestroy = nullptr;
    return *this;
  }
};

struct State {
  // Held by pointer so that an Object keeps its address while the table grows; callers hold such
  // pointers across allocate.
  std::vector<std::unique_ptr<Object>> objects;
  // Slot numbers, counted from 1, ready for reuse; the last one freed is taken first.
  std::vector<uint32_t> freeSlots;
  // Indexed by the stock constants; an entry that startTable does not fill stays 0, the null
  // handle.
  uint64_t stock[16] = {};
  uint64_t stockBitmap = 0;
  uint64_t screen = 0;
  std::vector<uint64_t> metaDcs;  // open metafile contexts
  bool started = false;
  // The context of the last call: drawing calls come in long runs on one context.
  uint64_t lastDcHandle = 0;
  // Belongs to lastDcHandle and points into the table's object; release clears both before that
  // context goes.
  Dc* lastDc = nullptr;
};

State* gState = nullptr;

inline State& state() {
  // Made on first use and kept to the process end: handles may be used from static
  // constructors and destructors.
  if (__builtin_expect(!gState, 0)) gState = new State;
  return *gState;
}

uint64_t handleValue(const void* h) { return (uint64_t)(uintptr_t)h; }
template <class H>
H toHandle(uint64_t v) {
  return (H)(uintptr_t)v;
}

// The low 32 bits of a handle are the slot, counted from 1, and the high 32 bits the generation.
// Handle 0x200000005 means objects[4] at generation 2. A null handle has slot 0 and fails, and a
// handle to a released object fails on Kind::Free or on the generation.
inline Object* lookup(uint64_t h, Kind kind) {
  State& s = state();
  uint32_t slot = (uint32_t)(h & 0xFFFFFFFFu);
  uint32_t gen = (uint32_t)(h >> 32);
  if (slot == 0 || slot > s.objects.size()) return nullptr;
  Object* o = s.objects[slot - 1].get();
  if (o->kind == Kind::Free || o->generation != gen) return nullptr;
  if (kind != Kind::Free && o->kind != kind) return nullptr;
  return o;
}

// Gives a free slot the next generation, so handles from its earlier use stop matching. The caller
// gets a default object and fills in the fields of its kind.
uint64_t allocate(Kind kind, Object** out) {
  State& s = state();
  uint32_t slot;
  if (!s.freeSlots.empty()) {
    slot = s.freeSlots.back();
    s.freeSlots.pop_back();
  } else {
    s.objects.push_back(std::make_unique<Object>());
    slot = (uint32_t)s.objects.size();
  }
  Object* o = s.objects[slot - 1].get();
  // Read before the reset below wipes it. Generation 0 is skipped when the counter wraps.
  uint32_t gen = o->generation + 1;
  if (gen == 0) gen = 1;
  *o = Object();
  o->generation = gen;
  o->kind = kind;
  *out = o;
  return ((uint64_t)gen << 32) | slot;
}

void ensureStarted();

// Writes a delete record into each open metafile that holds the object and frees its slot there.
// Without this a later object could not reuse the slot and the handle table would keep growing.
void notifyMetafilesOfDeletion(uint64_t h) {
  State& s = state();
  for (uint64_t dh : s.metaDcs) {
    Object* d = lookup(dh, Kind::Dc);
    if (!d || !d->dc->emf) continue;
    EmfRecorder& rec = *d->dc->emf;
    for (size_t i = 1; i < rec.slots.size(); ++i) {
      if (rec.slots[i] == h) {
        emfRecord(rec, EMR_DELETEOBJECT, {(int32_t)i});
        rec.slots[i] = 0;
      }
    }
  }
}

// Frees what the object owns and returns the slot. A dead handle is ignored. Selections are not
// checked here; DeleteObject and unselect do that first.
void release(uint64_t h) {
  State& s = state();
  Object* o = lookup(h, Kind::Free);
  if (!o) return;
  if (o->kind == Kind::Pen || o->kind == Kind::Brush) notifyMetafilesOfDeletion(h);
  if (h == s.lastDcHandle) {
    s.lastDcHandle = 0;
    s.lastDc = nullptr;
  }
  // The generation survives the reset, so the next allocate goes one higher: a slot released at 3
  // comes back as 4 and the old handle is refused.
  uint32_t gen = o->generation;
  *o = Object();
  o->generation = gen;
  s.freeSlots.push_back((uint32_t)(h & 0xFFFFFFFFu));
}

// A selection ends: the object goes when it was deleted while selected.
void unselect(uint64_t h) {
  // A bitmap whose last selection ends may be selected into another context again, hence the
  // cleared selectedIn. It must happen before release, after which the object is empty.
  Object* o = lookup(h, Kind::Free);
  if (!o || o->stock) return;
  if (o->selectCount > 0) --o->selectCount;
  if (o->kind == Kind::Bitmap && o->selectCount == 0) o->bitmap->selectedIn = 0;
  if (o->selectCount == 0 && o->deletePending) release(h);
}

// Counterpart of unselect; each counted selection must be ended exactly once, or a pending
// deletion would come too early or not at all.
void select(uint64_t h) {
  Object* o = lookup(h, Kind::Free);
  if (o && !o->stock) ++o->selectCount;
}

uint64_t makeStock(Kind kind, UINT style, COLORREF color) {
  Object* o;
  uint64_t h = allocate(kind, &o);
  o->stock = true;
  o->style = style;
  o->color = color;
  return h;
}

void startTable(State& s);

inline void ensureStarted() {
  State& s = state();
  if (__builtin_expect(!s.started, 0)) startTable(s);
}

// Fills the table on the first call into this module. Stock objects carry the stock flag, which
// keeps them from being counted, deleted or released.
void startTable(State& s) {
  s.started = true;
  s.stock[WHITE_BRUSH] = makeStock(Kind::Brush, BS_SOLID, RGB(255, 255, 255));
  s.stock[BLACK_BRUSH] = makeStock(Kind::Brush, BS_SOLID, RGB(0, 0, 0));
  s.stock[NULL_BRUSH] = makeStock(Kind::Brush, BS_NULL, 0);
  s.stock[WHITE_PEN] = makeStock(Kind::Pen, PS_SOLID, RGB(255, 255, 255));
  s.stock[BLACK_PEN] = makeStock(Kind::Pen, PS_SOLID, RGB(0, 0, 0));
  s.stock[NULL_PEN] = makeStock(Kind::Pen, PS_NULL, 0);
  s.stock[SYSTEM_FONT] = makeStock(Kind::Font, 0, 0);
  // The one-pixel monochrome bitmap of a fresh memory context.
  Object* b;
  s.stockBitmap = allocate(Kind::Bitmap, &b);
  b->stock = true;
  b->bitmap = std::make_unique<Bitmap>();
  // One pixel at one bit, with the row rounded up to 32 bits, takes 4 bytes.
  b->bitmap->bits = (uint8_t*)calloc(1, 4);
  b->bitmap->width = b->bitmap->height = 1;
  b->bitmap->bpp = 1;
  b->bitmap->stride = 4;
  b->bitmap->colorCount = 2;
  // Entry 0 stays black from the zeroed table; entry 1 is white.
  b->bitmap->colors[1] = {255, 255, 255, 0};
  Object* d;
  s.screen = allocate(Kind::Dc, &d);
  // The flag makes DeleteDC refuse the screen context, which every GetDC caller shares.
  d->stock = true;
  d->dc = std::make_unique<Dc>();
  d->dc->kind = DcKind::Screen;
  d->dc->pen = s.stock[BLACK_PEN];
  d->dc->brush = s.stock[WHITE_BRUSH];
  d->dc->font = s.stock[SYSTEM_FONT];
}

// Placed first in the public calls so that the stock objects exist before a handle is looked up.
// Nested calls cost one test.
struct Guard {
  Guard() { ensureStarted(); }
};

// Resolves a context handle, with a shortcut for the one used last. Null is tested first because 0
// in lastDcHandle means that nothing is cached.
Dc* dcOf(HDC h) {
  State& s = state();
  uint64_t v = handleValue(h);
  if (v && v == s.lastDcHandle) return s.lastDc;
  Object* o = lookup(v, Kind::Dc);
  if (!o) return nullptr;
  s.lastDcHandle = v;
  s.lastDc = o->dc.get();
  return s.lastDc;
}

// ---- mapping

int64_t roundToInt(double v) {
  // Converting a double outside the integer's range is undefined, so the value is limited first.
  v = std::clamp(v, -4.0e15, 4.0e15);
  // Halves go upward for both signs: 2.5 gives 3 and -2.5 gives -2.
  return (int64_t)std::floor(v + 0.5);
}

// Logical to device x. With window origin 100, window extent 1000, viewport extent 500 and
// viewport origin 10, x = 300 gives 200 * 500 / 1000 + 10 = 110. Equal extents reduce to a shift
// and skip the floating-point work.
inline __attribute__((always_inline)) int64_t mapX(const Dc& d, int64_t x) {
  if (d.mapMode == MM_TEXT) return x - d.windowOrg.x + d.viewportOrg.x;
  if (d.viewportExt.cx == d.windowExt.cx) return x - d.windowOrg.x + d.viewportOrg.x;
  return roundToInt((double)(x - d.windowOrg.x) * d.viewportExt.cx / d.windowExt.cx) + d.viewportOrg.x;
}

// As mapX, with one more shortcut for a flipped axis of equal scale: window extent 1000, viewport
// extent -1000 and viewport origin 1000 put y = 300 at 700.
inline __attribute__((always_inline)) int64_t mapY(const Dc& d, int64_t y) {
  if (d.mapMode == MM_TEXT) return y - d.windowOrg.y + d.viewportOrg.y;
  if (d.viewportExt.cy == d.windowExt.cy) return y - d.windowOrg.y + d.viewportOrg.y;
  if (d.viewportExt.cy == -d.windowExt.cy) return d.windowOrg.y - y + d.viewportOrg.y;
  return roundToInt((double)(y - d.windowOrg.y) * d.viewportExt.cy / d.windowExt.cy) + d.viewportOrg.y;
}

// Device width of a pen: geometric widths scale with the x mapping, as GDI does.
double deviceWidth(const Dc& d, int width) {
  // Widths 0 and 1 stay one pixel at any scale. Otherwise width 20 at extents 500 over 1000 gives
  // 10, and fabs keeps a mirrored axis from giving a negative width. A result of 0 is possible and
  // counts as thin.
  if (width <= 1) return 1;
  if (d.mapMode == MM_TEXT) return width;
  double w = std::fabs((double)width * d.viewportExt.cx / d.windowExt.cx);
  return std::min(std::floor(w + 0.5), 1.0e15);  // wider than any page; keeps integer casts defined
}

// ---- colours

uint8_t nearestIndex(const Bitmap& b, COLORREF c) {
  // Compares squared RGB distances. The first of equally near entries wins, an exact match ends
  // the search, and an empty table gives 0.
  int r = GetRValue(c), g = GetGValue(c), bl = GetBValue(c);
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < b.colorCount; ++i) {
    const RGBQUAD& q = b.colors[i];
    long dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - bl;
    long dist = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || dist < bestDist) {
      bestDist = dist;
      best = i;
      if (dist == 0) break;
    }
  }
  return (uint8_t)best;
}

// Colours are realised against the selected bitmap's table when used, since the table may be
// replaced after the pen or brush was made.
inline __attribute__((always_inline)) uint8_t realise(Dc& d, const Bitmap& b, uint64_t bitmapHandle, COLORREF c) {
  // The top byte is no part of the colour; with it, equal colours could miss each other in the
  // cache.
  c &= 0x00FFFFFFu;
  for (ColorCacheEntry& e : d.cache)
    if (e.valid && e.color == c && e.bitmap == bitmapHandle && e.version == b.tableVersion) return e.index;
  uint8_t idx = nearestIndex(b, c);
  d.cache[d.cacheNext] = {c, bitmapHandle, b.tableVersion, idx, true};
  d.cacheNext = (d.cacheNext + 1) % 4;
  return idx;
}

// The raster target of a memory context; false when there is nothing to draw on.
bool findSurface(Dc& d, RasterSurface& s, Bitmap** bitmapOut) {
  // Copies the bitmap's layout into the surface, so the result goes stale when another bitmap or
  // clip is selected; those calls clear surfaceKnown.
  if (d.kind != DcKind::Memory) return false;
  Object* bo = lookup(d.bitmap, Kind::Bitmap);
  if (!bo) return false;
  Bitmap& b = *bo->bitmap;
  s.bits = b.bits;
  s.width = b.width;
  s.height = b.height;
  s.bpp = b.bpp;
  s.stride = b.stride;
  s.bottomUp = b.bottomUp;
  s.clipLeft = 0;
  s.clipTop = 0;
  s.clipRight = b.width;
  s.clipBottom = b.height;
  // The clip is cut to the bitmap. A clip from 200 to 300 on a bitmap 100 wide gives left 200 and
  // right 100, an empty range.
  if (d.hasClip) {
    s.clipLeft = std::max<int>(s.clipLeft, d.clip.left);
    s.clipTop = std::max<int>(s.clipTop, d.clip.top);
    s.clipRight = std::min<int>(s.clipRight, d.clip.right);
    s.clipBottom = std::min<int>(s.clipBottom, d.clip.bottom);
  }
  *bitmapOut = &b;
  return true;
}

// The surface to draw on; the bitmap is no longer blank after this. wasBlank, when given, tells
// whether it was before.
bool surfaceOf(Dc& d, RasterSurface& s, Bitmap** bitmapOut, bool* wasBlank = nullptr) {
  // A failed search is remembered as well, through hasSurface, and is not repeated until the
  // bitmap or clip changes.
  if (!d.surfaceKnown) {
    d.hasSurface = findSurface(d, d.surface, &d.surfaceBitmap);
    d.surfaceKnown = true;
  }
  if (!d.hasSurface) return false;
  s = d.surface;
  *bitmapOut = d.surfaceBitmap;
  if (wasBlank) *wasBlank = d.surfaceBitmap->blank;
  // Cleared on the assumption that the caller will draw. The old state goes out through wasBlank,
  // and FillRect puts it back when it leaves the pixels alone.
  d.surfaceBitmap->blank = false;
  return true;
}

// Adds a device rectangle (inclusive) to a metafile's bounds, cut to its clip.
void addBounds(Dc& d, int64_t l, int64_t t, int64_t r, int64_t b) {
  if (d.hasClip) {
    // The clip's right and bottom are exclusive but bounds are inclusive, hence the -1 there: a
    // clip of 0 to 100 ends at 99. A shape outside the clip comes out inverted, and emfAddBounds
    // drops it.
    l = std::max<int64_t>(l, d.clip.left);
    t = std::max<int64_t>(t, d.clip.top);
    r = std::min<int64_t>(r, (int64_t)d.clip.right - 1);
    b = std::min<int64_t>(b, (int64_t)d.clip.bottom - 1);
  }
  emfAddBounds(*d.emf, l, t, r, b);
}

// Mapped coordinates are 64-bit and may exceed a LONG; clamping keeps a far edge on its own side,
// where a plain cast could flip its sign.
RECT rect32(int64_t l, int64_t t, int64_t r, int64_t b) {
  auto c = [](int64_t v) { return (LONG)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
  return {c(l), c(t), c(r), c(b)};
}

// Works out the pen afresh; callers go through penInfoOf, which remembers the result.
PenInfo findPen(const Dc& d, uint64_t pen) {
  Object* p = lookup(pen, Kind::Pen);
  if (!p || p->style == PS_NULL) return {false, true, 0, 0};
  double w = deviceWidth(d, p->width);
  return {true, w <= 1, w, p->color};
}

// Remembers two pens and replaces them in turn. A pen cannot change after it is made, so an entry
// goes stale only through the mapping mode or extents, whose setters call forgetPens.
PenInfo penInfoOf(Dc& d, uint64_t pen) {
  if (pen && pen == d.penKnown[0]) return d.penInfo[0];
  if (pen && pen == d.penKnown[1]) return d.penInfo[1];
  int i = d.penNext;
  d.penNext ^= 1;
  d.penInfo[i] = findPen(d, pen);
  d.penKnown[i] = pen;
  return d.penInfo[i];
}

PenInfo penOf(Dc& d) { return penInfoOf(d, d.pen); }

// Metafile handle of an object selected into a metafile context, made on first selection.
int32_t metaSelect(Dc& d, uint64_t h) {
  // A stock object is named by its index with the high bit set and needs no create record. Other
  // objects get a slot and a create record on first use, so the create always stands before the
  // select that names it. h must be a live pen or brush.
  State& s = state();
  for (int i = 0; i < 16; ++i)
    if (s.stock[i] == h) return (int32_t)(kEmfStockObject | (uint32_t)i);
  EmfRecorder& rec = *d.emf;
  for (size_t i = 1; i < rec.slots.size(); ++i)
    if (rec.slots[i] == h) return (int32_t)i;
  Object* o = lookup(h, Kind::Free);
  uint32_t slot = emfTakeSlot(rec, h);
  if (o->kind == Kind::Pen)
    emfRecordCreatePen(rec, slot, o->style, o->width, o->color);
  else
    emfRecordCreateBrush(rec, slot, o->style, o->color);
  return (int32_t)slot;
}

void strokeSegments(Dc& d, const RasterSurface& s, const PenInfo& pen, uint8_t index, const int64_t* xy, int n,
                    bool closed) {
  // A closed ring of n points has n segments, the last running back to point 0 through the modulo;
  // an open line has n - 1. xy holds x and y in turn.
  int segments = closed ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    int j = (i + 1) % n;
    if (pen.thin)
      rasterThinLine(s, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], index);
    else
      rasterWideLine(s, (double)xy[2 * i], (double)xy[2 * i + 1], (double)xy[2 * j], (double)xy[2 * j + 1], pen.width,
                     index);
  }
  (void)d;
}

// Working buffers kept between calls to save allocations. Their contents count only within one
// drawPolygons call.
thread_local std::vector<int64_t> tDevice;
thread_local std::vector<RasterPoint> tRaster;

// Fills and outlines polygons (in logical points) on a raster or metafile context.
BOOL drawPolygons(HDC h, const POINT* points, const INT* counts, int polygons, bool poly) {
  Dc* d = dcOf(h);
  if (!d || !points || !counts || polygons <= 0) return FALSE;
  size_t total = 0;
  // The counts are checked before a point is read. At least two points per ring also means that
  // dev[0] and dev[1] exist below.
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return FALSE;
    total += (size_t)counts[i];
    // Tested inside the loop, so the sum stops at the first ring that passes 67,108,864 points.
    if (total > (size_t)1 << 26) return FALSE;
  }
  std::vector<int64_t>& dev = tDevice;
  dev.resize(total * 2);
  for (size_t i = 0; i < total; ++i) {
    dev[2 * i] = mapX(*d, points[i].x);
    dev[2 * i + 1] = mapY(*d, points[i].y);
  }
  PenInfo pen = penOf(*d);
  Object* brush = lookup(d->brush, Kind::Brush);
  bool fills = brush && brush->style != BS_NULL;
  // The record keeps the logical points, since the mapping is recorded too; the device points
  // serve for the bounds alone.
  if (d->kind == DcKind::EnhMeta) {
    int64_t l = dev[0], t = dev[1], r = dev[0], b = dev[1];
    for (size_t i = 1; i < total; ++i) {
      l = std::min(l, dev[2 * i]);
      r = std::max(r, dev[2 * i]);
      t = std::min(t, dev[2 * i + 1]);
      b = std::max(b, dev[2 * i + 1]);
    }
    // Half the pen lies outside the path. Rounded up, width 5 grows the bounds by 3 and width 1 by
    // 1.
    int64_t grow = pen.draws ? (int64_t)std::ceil(pen.width / 2) : 0;
    RECT bounds = rect32(l - grow, t - grow, r + grow, b + grow);
    if (poly)
      emfRecordPolyPolygon(*d->emf, bounds, points, counts, polygons);
    else
      emfRecordPolygon(*d->emf, bounds, points, (int)total);
    addBounds(*d, l - grow, t - grow, r + grow, b + grow);
    return TRUE;
  }
  RasterSurface s;
  Bitmap* bm;
  // Having nothing to draw on is not an error for the caller.
  if (!surfaceOf(*d, s, &bm)) return TRUE;
  if (fills) {
    std::vector<RasterPoint>& rp = tRaster;
    rp.resize(total);
    for (size_t i = 0; i < total; ++i) rp[i] = {(double)dev[2 * i], (double)dev[2 * i + 1]};
    rasterFillRings(s, rp.data(), counts, polygons, d->fillMode == WINDING, realise(*d, *bm, d->bitmap, brush->color));
  }
  // The outline comes after the fill so that it lies on top of the filled edge.
  if (pen.draws) {
    uint8_t idx = realise(*d, *bm, d->bitmap, pen.color);
    size_t at = 0;
    for (int i = 0; i < polygons; ++i) {
      // The offset is doubled because dev holds two numbers for each point.
      strokeSegments(*d, s, pen, idx, dev.data() + 2 * at, counts[i], true);
      at += (size_t)counts[i];
    }
  }
  return TRUE;
}

// Shared by the window and viewport origins, chosen through the member pointer. The remembered
// pens stay valid, since pen widths depend on extents and not on origins.
BOOL setPoint(HDC h, POINT Dc::*field, int x, int y, POINT* old, bool relative, uint32_t emfType) {
  Dc* d = dcOf(h);
  if (!d) return FALSE;
  POINT& p = d->*field;
  if (old) *old = p;
  if (relative) {  // wraps like the 32-bit original instead of overflowing
    p.x = (LONG)((uint32_t)p.x + (uint32_t)x);
    p.y = (LONG)((uint32_t)p.y + (uint32_t)y);
  } else {
    p = {x, y};
  }
  // The resulting point is recorded, so an offset call appears in the metafile as an absolute
  // origin.
  if (d->emf) emfRecord(*d->emf, emfType, {p.x, p.y});
  return TRUE;
}

// Shared by both extents. The old value is handed out even when the call is then ignored or
// refused.
BOOL setExtent(HDC h, SIZE Dc::*field, int x, int y, SIZE* old, uint32_t emfType) {
  Dc* d = dcOf(h);
  if (!d) return FALSE;
  SIZE& e = d->*field;
  if (old) *old = e;
  if (d->mapMode == MM_TEXT) return TRUE;  // fixed extents: the call is ignored
  // Zero would end up as a divisor in the mapping.
  if (x == 0 || y == 0) return FALSE;
  e = {x, y};
  // Pen widths scale with the extents.
  d->forgetPens();
  if (d->emf) emfRecord(*d->emf, emfType, {x, y});
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- device contexts

HDC GetDC(void* window) {
  Guard g;
  // There are no windows here; the one screen context is shared and ReleaseDC frees nothing.
  if (window) return nullptr;
  return toHandle<HDC>(state().screen);
}

int ReleaseDC(void* window, HDC dc) {
  Guard g;
  return (!window && handleValue(dc) == state().screen) ? 1 : 0;
}

// The reference is checked but nothing is taken from it. The new context starts on the shared
// one-pixel bitmap, so a real bitmap must be selected before drawing shows. Its first objects are
// stock and need no select call.
HDC CreateCompatibleDC(HDC dc) {
  Guard g;
  if (dc && !dcOf(dc)) return nullptr;
  Object* o;
  uint64_t h = allocate(Kind::Dc, &o);
  o->dc = std::make_unique<Dc>();
  o->dc->kind = DcKind::Memory;
  o->dc->pen = state().stock[BLACK_PEN];
  o->dc->brush = state().stock[WHITE_BRUSH];
  o->dc->bitmap = state().stockBitmap;
  o->dc->font = state().stock[SYSTEM_FONT];
  return toHandle<HDC>(h);
}

// Ends a context and its selections. The screen context is refused. A metafile context that was
// not finished loses its file.
BOOL DeleteDC(HDC dc) {
  Guard g;
  uint64_t h = handleValue(dc);
  Object* o = lookup(h, Kind::Dc);
  if (!o || o->stock) return FALSE;
  Dc& d = *o->dc;
  if (d.emf) {
    emfAbandon(*d.emf);
    // Taken off the list before the pens and brushes are let go, whose release walks that list.
    auto& m = state().metaDcs;
    m.erase(std::remove(m.begin(), m.end(), h), m.end());
  }
  // Copied out because release destroys the context. The unselect calls may then free objects that
  // were deleted while selected here.
  uint64_t pen = d.pen, brush = d.brush, bitmap = d.bitmap, font = d.font;
  release(h);
  unselect(pen);
  unselect(brush);
  unselect(bitmap);
  unselect(font);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return 0;
  Bitmap* b = nullptr;
  if (d->kind == DcKind::Memory) {
    Object* bo = lookup(d->bitmap, Kind::Bitmap);
    if (bo) b = bo->bitmap.get();
  }
  switch (index) {
    case HORZSIZE:
      return kRefMillimetresX;
    case VERTSIZE:
      return kRefMillimetresY;
    case HORZRES:
      return kRefPixelsX;
    case VERTRES:
      return kRefPixelsY;
    case BITSPIXEL:
      // The depth of the selected bitmap for a memory context; other contexts report 8.
      return b ? b->bpp : 8;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kRefDpi;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- objects

HPEN CreatePen(int style, int width, COLORREF color) {
  Guard g;
  // Dashed and other styles are refused, so the drawing code can treat each visible pen as solid.
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  Object* o;
  uint64_t h = allocate(Kind::Pen, &o);
  o->style = (UINT)style;
  // Negative widths become 0, which is drawn as one pixel.
  o->width = std::max(width, 0);
  o->color = color & 0x00FFFFFFu;
  return toHandle<HPEN>(h);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Guard g;
  Object* o;
  uint64_t h = allocate(Kind::Brush, &o);
  o->style = BS_SOLID;
  o->color = color & 0x00FFFFFFu;
  return toHandle<HBRUSH>(h);
}

HGDIOBJ GetStockObject(int index) {
  Guard g;
  // The limit is the length of the stock array. An index inside it without an object returns null
  // as well.
  if (index < 0 || index >= 16) return nullptr;
  return toHandle<HGDIOBJ>(state().stock[index]);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  Guard g;
  Object* o;
  uint64_t h = allocate(Kind::Region, &o);
  // The edges are sorted, so left <= right and top <= bottom hold wherever a region is used as a
  // clip.
  o->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return toHandle<HRGN>(h);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Guard g;
  if (!palette || palette->palNumEntries == 0) return nullptr;
  Object* o;
  uint64_t h = allocate(Kind::Palette, &o);
  o->palette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return toHandle<HPALETTE>(h);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  Guard g;
  Object* o = lookup(handleValue(palette), Kind::Palette);
  if (!o) return 0;
  UINT n = (UINT)o->palette.size();
  // Without a buffer the call answers with the palette's size, whatever start and count say.
  if (!entries) return n;
  if (start >= n) return 0;
  // Cut to the end of the palette: from 250 in a palette of 256, a count of 10 gives 6.
  count = std::min(count, n - start);
  std::copy(o->palette.begin() + start, o->palette.begin() + start + count, entries);
  return count;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  Guard g;
  // Set first, so that every refusal below leaves the caller with null.
  if (bits) *bits = nullptr;
  (void)offset;
  if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
  if (dc && !dcOf(dc)) return nullptr;
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  // INT32_MIN is refused because its negation does not fit 32 bits, and GetObjectA negates the
  // height.
  if (hd.biSize < 40 || hd.biWidth <= 0 || hd.biHeight == 0 || hd.biHeight == INT32_MIN || hd.biPlanes != 1 ||
      (hd.biBitCount != 1 && hd.biBitCount != 8) || hd.biCompression != BI_RGB)
    return nullptr;
  int64_t width = hd.biWidth, height = hd.biHeight < 0 ? -(int64_t)hd.biHeight : hd.biHeight;
  // Rows are rounded up to 32 bits: 100 pixels take 16 bytes at 1 bit and 100 bytes at 8 bits,
  // while 101 pixels at 8 bits take 104.
  int64_t stride = ((width * hd.biBitCount + 31) / 32) * 4;
  // Dividing the limit avoids a product of stride and height that could overflow.
  if (stride <= 0 || height > (int64_t)(kMaxPixelBytes / (size_t)stride)) return nullptr;
  size_t bytes = (size_t)(stride * height);
  size_t mapped = 0;
  // Allocated before the table slot, so a failure leaves no half-made object behind.
  uint8_t* mem = pixelAlloc(bytes, &mapped);
  if (!mem) return nullptr;
  Object* o;
  uint64_t h = allocate(Kind::Bitmap, &o);
  o->bitmap = std::make_unique<Bitmap>();
  Bitmap& b = *o->bitmap;
  b.bits = mem;
  b.mapped = mapped;
  // A caller that receives the pixel pointer can write at any time without telling us, so such a
  // bitmap cannot count as blank.
  b.blank = !bits;
  b.width = (int)width;
  b.height = (int)height;
  b.bpp = hd.biBitCount;
  b.stride = (ptrdiff_t)stride;
  b.bottomUp = hd.biHeight > 0;
  int maxColors = 1 << hd.biBitCount;
  // A count of 0 or one too large means the full table, 2 or 256 entries. The caller's memory must
  // hold that many after the header.
  b.colorCount = (hd.biClrUsed == 0 || hd.biClrUsed > (DWORD)maxColors) ? maxColors : (int)hd.biClrUsed;
  const RGBQUAD* table = (const RGBQUAD*)((const uint8_t*)info + hd.biSize);
  std::copy(table, table + b.colorCount, b.colors);
  if (bits) *bits = mem;
  return toHandle<HBITMAP>(h);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Guard g;
  uint64_t dh = handleValue(dc), h = handleValue(object);
  Dc* dp = dcOf(dc);
  Object* o = lookup(h, Kind::Free);
  if (!dp || !o) return nullptr;  // a null or dead handle changes nothing
  Dc& d = *dp;
  // An object whose deletion is pending cannot gain a new selection.
  if (o->deletePending) return nullptr;
  uint64_t* field = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      field = &d.pen;
      break;
    case Kind::Brush:
      field = &d.brush;
      break;
    case Kind::Font:
      field = &d.font;
      break;
    case Kind::Bitmap:
      if (d.kind != DcKind::Memory) return nullptr;
      if (o->bitmap->selectedIn && o->bitmap->selectedIn != dh) return nullptr;  // one context at a time
      field = &d.bitmap;
      break;
    case Kind::Region:
      // A region is copied into the clip and not held, so the return value is SelectClipRgn's
      // result code instead of an earlier object.
      return toHandle<HGDIOBJ>((uint64_t)SelectClipRgn(dc, toHandle<HRGN>(h)));
    default:
      return nullptr;
  }
  uint64_t old = *field;
  // Selecting the current object again changes no count and writes no record.
  if (old == h) return toHandle<HGDIOBJ>(old);
  if (d.emf && (o->kind == Kind::Pen || o->kind == Kind::Brush)) {
    // metaSelect may append a create record, which has to come before the select record.
    int32_t ref = metaSelect(d, h);
    emfRecord(*d.emf, EMR_SELECTOBJECT, {ref});
    d.emf->restatePosition = true;
  }
  *field = h;
  // The remembered surface points at the old bitmap, which unselect may free below.
  if (o->kind == Kind::Bitmap) d.surfaceKnown = false;
  select(h);
  if (o->kind == Kind::Bitmap && !o->stock) o->bitmap->selectedIn = dh;
  // Comes last, since it may release the old object when that was deleted while selected. The
  // handle returned is then already dead.
  unselect(old);
  return toHandle<HGDIOBJ>(old);
}

BOOL DeleteObject(HGDIOBJ object) {
  Guard g;
  uint64_t h = handleValue(object);
  Object* o = lookup(h, Kind::Free);
  // Contexts and metafiles have delete calls of their own. Stock objects report success and stay.
  if (!o || o->kind == Kind::Dc || o->kind == Kind::EnhMeta || o->kind == Kind::Meta) return FALSE;
  if (o->stock) return TRUE;
  if (o->selectCount > 0) {
    // Still selected somewhere: it goes when that selection ends.
    o->deletePending = true;
    return TRUE;
  }
  release(h);
  return TRUE;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return toHandle<HGDIOBJ>(d->pen);
    case OBJ_BRUSH:
      return toHandle<HGDIOBJ>(d->brush);
    case OBJ_FONT:
      return toHandle<HGDIOBJ>(d->font);
    case OBJ_BITMAP:
      // A metafile or screen context has no bitmap to name.
      return d->kind == DcKind::Memory ? toHandle<HGDIOBJ>(d->bitmap) : nullptr;
    default:
      return nullptr;
  }
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  Guard g;
  Object* o = lookup(handleValue(object), Kind::Free);
  if (!o || size < 0) return 0;
  switch (o->kind) {
    case Kind::Pen: {
      // Without a buffer each case answers with the size it needs; a buffer that is too small gets
      // 0 and is left untouched.
      if (!out) return (int)sizeof(LOGPEN);
      if (size < (int)sizeof(LOGPEN)) return 0;
      LOGPEN p = {o->style, {o->width, 0}, o->color};
      memcpy(out, &p, sizeof p);
      return (int)sizeof p;
    }
    case Kind::Brush: {
      if (!out) return (int)sizeof(LOGBRUSH);
      if (size < (int)sizeof(LOGBRUSH)) return 0;
      LOGBRUSH b = {o->style, o->color, 0};
      memcpy(out, &b, sizeof b);
      return (int)sizeof b;
    }
    case Kind::Bitmap: {
      // The caller may write through the pixels it is given.
      if (out) o->bitmap->blank = false;
      const Bitmap& b = *o->bitmap;
      DIBSECTION ds = {};
      ds.dsBm = {0, b.width, b.height, (LONG)b.stride, 1, (WORD)b.bpp, b.bits};
      ds.dsBmih = {
          40, b.width, b.bottomUp ? b.height : -b.height,    1, (WORD)b.bpp, BI_RGB, (DWORD)(b.stride * b.height),
          0,  0,       (DWORD)(o->stock ? 0 : b.colorCount), 0};
      if (!out) return (int)sizeof(DIBSECTION);
      // The full DIBSECTION goes out if it fits and the bitmap is not the stock one; otherwise the
      // shorter BITMAP part is tried.
      if (size >= (int)sizeof(DIBSECTION) && !o->stock) {
        memcpy(out, &ds, sizeof ds);
        return (int)sizeof ds;
      }
      if (size >= (int)sizeof(BITMAP)) {
        memcpy(out, &ds.dsBm, sizeof ds.dsBm);
        return (int)sizeof ds.dsBm;
      }
      return 0;
    }
    case Kind::Palette: {
      if (!out || size < 2) return out ? 0 : 2;
      WORD n = (WORD)o->palette.size();
      memcpy(out, &n, 2);
      return 2;
    }
    default:
      return 0;
  }
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !colors || d->kind != DcKind::Memory) return 0;
  Object* bo = lookup(d->bitmap, Kind::Bitmap);
  // The stock bitmap is shared by all fresh memory contexts, so its table must stay as it is.
  if (!bo || bo->stock) return 0;
  Bitmap& b = *bo->bitmap;
  if (start >= (UINT)b.colorCount) return 0;
  count = std::min(count, (UINT)b.colorCount - start);
  std::copy(colors, colors + count, b.colors + start);
  // Pixels already drawn keep their indices and so change colour with the table; pens and brushes
  // are matched against it afresh from the next drawing call on.
  ++b.tableVersion;
  return count;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !colors || d->kind != DcKind::Memory) return 0;
  Object* bo = lookup(d->bitmap, Kind::Bitmap);
  if (!bo || bo->stock) return 0;
  Bitmap& b = *bo->bitmap;
  if (start >= (UINT)b.colorCount) return 0;
  // Cut to the table's end as in SetDIBColorTable, so the result may be less than asked for.
  count = std::min(count, (UINT)b.colorCount - start);
  std::copy(b.colors + start, b.colors + start + count, colors);
  return count;
}

int SelectClipRgn(HDC dc, HRGN region) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return RGN_ERROR;
  // Dropped even if the region then proves dead: the clip stays as it was and the surface is
  // merely worked out again.
  d->surfaceKnown = false;
  if (!region) {
    d->hasClip = false;
    if (d->emf) emfRecordClip(*d->emf, nullptr);
    return SIMPLEREGION;
  }
  Object* r = lookup(handleValue(region), Kind::Region);
  if (!r) return RGN_ERROR;
  d->hasClip = true;
  d->clip = r->rect;  // a copy: the region may be deleted at once
  if (d->emf) emfRecordClip(*d->emf, &d->clip);
  // An empty region is a legal clip that lets nothing through, and the caller learns of it here.
  return (r->rect.left < r->rect.right && r->rect.top < r->rect.bottom) ? SIMPLEREGION : NULLREGION;
}

// ---------------------------------------------------------------- mapping

int GetMapMode(HDC dc) {
  Guard g;
  Dc* d = dcOf(dc);
  return d ? d->mapMode : 0;
}

// Returns the old mode, or 0 for a mode other than the two supported. Pen widths depend on the
// mode, so the remembered pens are dropped.
int SetMapMode(HDC dc, int mode) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || (mode != MM_TEXT && mode != MM_ANISOTROPIC)) return 0;
  int old = d->mapMode;
  d->mapMode = mode;
  d->forgetPens();
  // The text mode fixes both extents at 1 while the origins stay. A later change to the
  // anisotropic mode therefore starts at a scale of 1 until extents are set.
  if (mode == MM_TEXT) {
    d->windowExt = {1, 1};
    d->viewportExt = {1, 1};
  }
  if (d->emf) emfRecord(*d->emf, EMR_SETMAPMODE, {mode});
  return old;
}

BOOL GetWindowExtEx(HDC dc, SIZE* size) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !size) return FALSE;
  *size = d->windowExt;
  return TRUE;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old) {
  Guard g;
  return setExtent(dc, &Dc::windowExt, x, y, old, EMR_SETWINDOWEXTEX);
}

BOOL GetWindowOrgEx(HDC dc, POINT* point) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !point) return FALSE;
  *point = d->windowOrg;
  return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  Guard g;
  return setPoint(dc, &Dc::windowOrg, x, y, old, false, EMR_SETWINDOWORGEX);
}

BOOL GetViewportExtEx(HDC dc, SIZE* size) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !size) return FALSE;
  *size = d->viewportExt;
  return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old) {
  Guard g;
  return setExtent(dc, &Dc::viewportExt, x, y, old, EMR_SETVIEWPORTEXTEX);
}

BOOL GetViewportOrgEx(HDC dc, POINT* point) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !point) return FALSE;
  *point = d->viewportOrg;
  return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  Guard g;
  return setPoint(dc, &Dc::viewportOrg, x, y, old, false, EMR_SETVIEWPORTORGEX);
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) {
  Guard g;
  // The true flag adds dx and dy to the present origin instead of replacing it.
  return setPoint(dc, &Dc::viewportOrg, dx, dy, old, true, EMR_SETVIEWPORTORGEX);
}

int SetPolyFillMode(HDC dc, int mode) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = d->fillMode;
  d->fillMode = mode;
  if (d->emf) emfRecord(*d->emf, EMR_SETPOLYFILLMODE, {mode});
  return old;
}

int GetPolyFillMode(HDC dc) {
  Guard g;
  Dc* d = dcOf(dc);
  return d ? d->fillMode : 0;
}

// ---------------------------------------------------------------- drawing

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return FALSE;
  if (old) *old = d->position;
  d->position = {x, y};
  if (d->emf) {
    emfRecord(*d->emf, EMR_MOVETOEX, {x, y});
    // This move already states the start of the next line, so LineTo need not repeat it.
    d->emf->restatePosition = false;
  }
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* at) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !at) return FALSE;
  *at = d->position;
  return TRUE;
}

// The line from the position to (x, y) on a raster context, drawn with pen; the position moves.
void rasterLineTo(Dc& d, const PenInfo& pen, int x, int y) {
  // The position moves before the early returns, so a null pen or a missing surface still advances
  // it as a drawn line would.
  POINT from = d.position;
  d.position = {x, y};
  if (!pen.draws) return;
  if (!d.surfaceKnown) {
    d.hasSurface = findSurface(d, d.surface, &d.surfaceBitmap);
    d.surfaceKnown = true;
  }
  if (!d.hasSurface) return;
  // Uses the kept surface by reference, which saves the copy that surfaceOf makes for each call.
  const RasterSurface& s = d.surface;
  Bitmap* bm = d.surfaceBitmap;
  bm->blank = false;
  int64_t x0 = mapX(d, from.x), y0 = mapY(d, from.y), x1 = mapX(d, x), y1 = mapY(d, y);
  uint8_t idx = realise(d, *bm, d.bitmap, pen.color);
  if (pen.thin)
    rasterThinLine(s, x0, y0, x1, y1, idx);
  else
    rasterWideLine(s, (double)x0, (double)y0, (double)x1, (double)y1, pen.width, idx);
}

BOOL LineTo(HDC dc, int x, int y) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return FALSE;
  PenInfo pen = penOf(*d);
  if (!d->emf) {
    rasterLineTo(*d, pen, x, y);
    return TRUE;
  }
  // From here on the context is a metafile. The record carries logical coordinates and the mapped
  // ones feed the bounds.
  POINT from = d->position;
  d->position = {x, y};
  int64_t x0 = mapX(*d, from.x), y0 = mapY(*d, from.y), x1 = mapX(*d, x), y1 = mapY(*d, y);
  // The position stands; saying it again keeps a line that follows a pen change whole for
  // readers that end their path there.
  if (d->emf->restatePosition) emfRecord(*d->emf, EMR_MOVETOEX, {from.x, from.y});
  d->emf->restatePosition = false;
  emfRecord(*d->emf, EMR_LINETO, {x, y});
  // A null pen still leaves its line record, which moves the reader's position, but it covers
  // nothing and adds no bounds.
  if (pen.draws) {
    int64_t grow = pen.thin ? 0 : (int64_t)std::ceil(pen.width / 2);
    addBounds(*d, std::min(x0, x1) - grow, std::min(y0, y1) - grow, std::max(x0, x1) + grow, std::max(y0, y1) + grow);
  }
  return TRUE;
}

BOOL LineToWithPen(HDC dc, HPEN pen, int x, int y) {
  Guard g;
  Dc* d = dcOf(dc);
  uint64_t h = handleValue(pen);
  if (d && !d->emf) {
    // Selecting a live pen and then the live pen before it again leaves the selection and
    // every object's use count as they were: only the line remains.
    Object* p = lookup(h, Kind::Pen);
    // Both pens must be live and not marked for deletion, since otherwise the real selections
    // could be refused or could release an object. Such cases take the long way below.
    Object* before = d->pen == h ? p : lookup(d->pen, Kind::Free);
    if (p && !p->deletePending && before && !before->deletePending) {
      rasterLineTo(*d, penInfoOf(*d, h), x, y);
      return TRUE;
    }
  }
  // A null result means that the pen was refused; the line is then drawn with the current pen and
  // there is nothing to select back.
  HGDIOBJ old = SelectObject(dc, toHandle<HGDIOBJ>(h));
  BOOL ok = LineTo(dc, x, y);
  if (old) SelectObject(dc, old);
  return ok;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  Guard g;
  INT c = count;
  // One ring, whose count sits in a local. The flag picks the single-polygon record on a metafile.
  return drawPolygons(dc, points, &c, 1, false);
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) {
  Guard g;
  return drawPolygons(dc, points, counts, polygons, true);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Guard g;
  Dc* d = dcOf(dc);
  Object* b = lookup(handleValue(brush), Kind::Brush);
  if (!d || !rect || !b) return 0;
  // Mapping can mirror an axis, so the device edges are put in order before use. Right and bottom
  // remain exclusive.
  int64_t l = mapX(*d, rect->left), r = mapX(*d, rect->right);
  int64_t t = mapY(*d, rect->top), bo = mapY(*d, rect->bottom);
  if (l > r) std::swap(l, r);
  if (t > bo) std::swap(t, bo);
  if (d->emf) {
    // Recorded as a pattern copy with the brush selected for it, as the metafile context does.
    EmfRecorder& rec = *d->emf;
    uint64_t old = d->brush;
    uint64_t bh = handleValue(brush);
    bool swap = old != bh;
    // metaSelect runs while the argument list is built, so a create record it needs is complete
    // before the select record begins.
    if (swap) emfRecord(rec, EMR_SELECTOBJECT, {metaSelect(*d, bh)});
    // Bounds are inclusive device units, hence the -1. The record itself takes the logical corner
    // with a signed width and height, computed in 64 bits and wrapped to 32.
    emfRecordPatBlt(rec, rect32(l, t, r - 1, bo - 1), rect->left, rect->top,
                    (int32_t)(uint32_t)((int64_t)rect->right - rect->left),
                    (int32_t)(uint32_t)((int64_t)rect->bottom - rect->top));
    // d->brush was never changed, so the metafile has to be brought back to the same brush.
    if (swap) emfRecord(rec, EMR_SELECTOBJECT, {metaSelect(*d, old)});
    if (b->style != BS_NULL) addBounds(*d, l, t, r - 1, bo - 1);
    return 1;
  }
  RasterSurface s;
  Bitmap* bm;
  bool blank = false;
  if (b->style == BS_NULL || !surfaceOf(*d, s, &bm, &blank)) return 1;
  uint8_t index = realise(*d, *bm, d->bitmap, b->color);
  // Index 0 on a blank bitmap (a new page on a background of the table's first colour) leaves
  // every pixel as it is: its untouched pages stay unwritten.
  if (blank && index == 0) {
    // surfaceOf has just cleared the flag, but nothing was written, so the bitmap is still blank.
    bm->blank = true;
    return 1;
  }
  rasterFillRect(s, l, t, r, bo, index);
  return 1;
}

// ---------------------------------------------------------------- metafiles

HDC CreateEnhMetaFileA(HDC reference, const char* path, const RECT* frame, const char* description) {
  Guard g;
  (void)description;
  if (reference && !dcOf(reference)) return nullptr;
  auto rec = std::make_unique<EmfRecorder>();
  // The file is opened before the slot is taken, so a failure leaves no context behind.
  if (!emfOpen(*rec, path, frame)) return nullptr;
  Object* o;
  uint64_t h = allocate(Kind::Dc, &o);
  o->dc = std::make_unique<Dc>();
  o->dc->kind = DcKind::EnhMeta;
  o->dc->pen = state().stock[BLACK_PEN];
  o->dc->brush = state().stock[WHITE_BRUSH];
  o->dc->font = state().stock[SYSTEM_FONT];
  o->dc->emf = std::move(rec);
  // From here on the context is told when a pen or brush is deleted.
  state().metaDcs.push_back(h);
  return toHandle<HDC>(h);
}

BOOL SetEnhMetaFileResolution(HDC dc, int dotsPerInch) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d || !d->emf) return FALSE;
  // Changes just the reference sizes that emfFinish puts in the header, so it may come before or
  // after the drawing. GetDeviceCaps keeps reporting the fixed screen values.
  return emfSetResolution(*d->emf, dotsPerInch) ? TRUE : FALSE;
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  Guard g;
  uint64_t h = handleValue(dc);
  Object* o = lookup(h, Kind::Dc);
  if (!o || !o->dc->emf) return nullptr;
  std::vector<uint8_t> bytes;
  // Must come before DeleteDC, which discards an unfinished recording. The context is gone
  // afterwards even when this fails, and the caller then gets null.
  bool ok = emfFinish(*o->dc->emf, bytes);
  DeleteDC(dc);
  if (!ok) return nullptr;
  Object* m;
  uint64_t mh = allocate(Kind::EnhMeta, &m);
  m->bytes = std::move(bytes);
  return toHandle<HENHMETAFILE>(mh);
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
  Guard g;
  uint64_t h = handleValue(metafile);
  if (!lookup(h, Kind::EnhMeta)) return FALSE;
  release(h);
  return TRUE;
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits) {
  Guard g;
  Object* m = lookup(handleValue(metafile), Kind::EnhMeta);
  if (!m || m->bytes.size() > UINT32_MAX) return 0;
  if (!bits) return (UINT)m->bytes.size();
  // A buffer that is too small gets nothing, not a part.
  if (size < m->bytes.size()) return 0;
  memcpy(bits, m->bytes.data(), m->bytes.size());
  return (UINT)m->bytes.size();
}

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits, INT mapMode, HDC reference) {
  Guard g;
  (void)mapMode;  // the result always maps to page pixels
  (void)reference;
  Object* m = lookup(handleValue(metafile), Kind::EnhMeta);
  if (!m) return 0;
  // Callers ask for the size first and then for the bits: convert once.
  if (!m->wmfTried) {
    // Set before converting, so a metafile that cannot be converted is not tried again; its empty
    // result makes this and later calls return 0.
    m->wmfTried = true;
    if (!emfConvertToWmf(m->bytes.data(), m->bytes.size(), m->wmf) || m->wmf.size() > UINT32_MAX) m->wmf.clear();
  }
  const std::vector<uint8_t>& wmf = m->wmf;
  if (wmf.empty()) return 0;
  if (!bits) return (UINT)wmf.size();
  if (size < wmf.size()) return 0;
  memcpy(bits, wmf.data(), wmf.size());
  return (UINT)wmf.size();
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
  Guard g;
  // A Windows metafile: 18-byte header of type 1 or 2, header size 9 words, size in words.
  if (!bits || size < 18) return nullptr;
  uint16_t type = (uint16_t)(bits[0] | bits[1] << 8), words = (uint16_t)(bits[2] | bits[3] << 8);
  uint32_t total = (uint32_t)bits[6] | (uint32_t)bits[7] << 8 | (uint32_t)bits[8] << 16 | (uint32_t)bits[9] << 24;
  // The stated size is doubled in 64 bits, since a large word count would wrap in 32 and slip past
  // the test.
  if ((type != 1 && type != 2) || words != 9 || (uint64_t)total * 2 > size) return nullptr;
  Object* m;
  uint64_t h = allocate(Kind::Meta, &m);
  // Keeps the stated length and drops what follows: 40 words in a buffer of 100 bytes keep 80.
  m->bytes.assign(bits, bits + (size_t)total * 2);
  return toHandle<HMETAFILE>(h);
}

HMETAFILE CopyMetaFileA(HMETAFILE metafile, const char* path) {
  Guard g;
  Object* m = lookup(handleValue(metafile), Kind::Meta);
  if (!m) return nullptr;
  std::vector<uint8_t> bytes = m->bytes;
  if (path) {
    // A new exclusive file beside the target, moved into place: a link planted at any name
    // we write is never followed.
    std::string tmp;
    int fd = SysCreateTempBeside(path, &tmp);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    // fdopen did not take the descriptor over, so it is closed here before the temporary file is
    // dropped.
    if (!f) {
      close(fd);
      SysDiscardTempBeside(tmp);
      return nullptr;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and an error at closing counts as a failed
    // write.
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
      SysDiscardTempBeside(tmp);
      return nullptr;
    }
    // The new handle is made only after the file is in place, so a handle for a given path means
    // that the copy was written.
    if (!SysCommitTempBeside(tmp, path)) return nullptr;
  }
  Object* c;
  uint64_t h = allocate(Kind::Meta, &c);
  c->bytes = std::move(bytes);
  return toHandle<HMETAFILE>(h);
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
  Guard g;
  uint64_t h = handleValue(metafile);
  if (!lookup(h, Kind::Meta)) return FALSE;
  release(h);
  return TRUE;
}

// ---------------------------------------------------------------- fonts

HFONT gdiCreateFontObject(void* payload, void (*destroy)(void*)) {
  Guard g;
  Object* o;
  uint64_t h = allocate(Kind::Font, &o);
  // The font object takes the payload over and calls destroy on it when released, which waits
  // until the font is no longer selected.
  o->fontPayload = payload;
  o->fontDestroy = destroy;
  return toHandle<HFONT>(h);
}

void* gdiFontPayload(HFONT font) {
  Guard g;
  Object* o = lookup(handleValue(font), Kind::Font);
  // The payload stays owned by the font object, so the pointer must not be used after the font is
  // released. The stock font has no payload and gives null, as a dead handle does.
  return o ? o->fontPayload : nullptr;
}

void* gdiSelectedFontPayload(HDC dc) {
  Guard g;
  Dc* d = dcOf(dc);
  if (!d) return nullptr;
  Object* o = lookup(d->font, Kind::Font);
  return o ? o->fontPayload : nullptr;
}
