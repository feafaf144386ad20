/*
 * Combines polygon sets by sweeping a horizontal line upwards over their edges. The operands are
 * cut into bounds, chains of edges that rise from a local minimum, and an active table keeps the
 * edges under the line in order of x. Between two scanlines the sweep works out the crossings, and
 * at both scanlines and crossings it classifies the regions around the point and reports them
 * through callbacks. The contour callbacks grow and join vertex chains in an arena, which are
 * copied to host memory only at the end. A failed allocation in a callback sets a shared flag that
 * stops the sweep. A single simple loop can take a shorter path, which gives up whenever the full
 * sweep is needed.
 */
#include "engine/regen/clipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"

// ---- Arena ----

struct ClipArenaBlock {
  ClipArenaBlock* next;
  // Usable bytes after the header; the header itself is not counted.
  size_t size;
  // Offset of the next free byte, kept a multiple of 16 by the rounding in clipArenaAlloc.
  size_t used;
};

namespace {

// Rounded up to a multiple of 16, so that the data after it is aligned like the block: a header of
// 24 bytes takes 32.
constexpr size_t ARENA_HEADER = (sizeof(ClipArenaBlock) + 15) & ~size_t(15);
constexpr size_t ARENA_BLOCK = 64 * 1024;
// The spacing of doubles just above 1, used as an absolute tolerance for equal x and equal slope.
constexpr double EPS = 2.220446049250313e-16;
// The largest finite double, a starting value beyond which no finite coordinate lies.
constexpr double HUGE_VALUE = 1.7976931348623157e+308;

}  // namespace

// Hands out uninitialised memory that lives until the arena is reset or freed; single pieces
// cannot be given back. Requests are rounded up to 16 bytes, so 20 takes 32. Null means that the
// host heap is exhausted.
void* clipArenaAlloc(ClipArena* arena, size_t bytes) {
  bytes = (bytes + 15) & ~size_t(15);
  ClipArenaBlock* b = arena->head;
  // Only the newest block is tried. What is left in an older one stays unused, and a request above
  // 64 KB gets a block of its own size.
  if (!b || b->size - b->used < bytes) {
    size_t size = bytes > ARENA_BLOCK ? bytes : ARENA_BLOCK;
    auto* nb = static_cast<ClipArenaBlock*>(hostMalloc(ARENA_HEADER + size));
    if (!nb) return nullptr;
    nb->next = b;
    nb->size = size;
    nb->used = 0;
    arena->head = b = nb;
  }
  void* p = reinterpret_cast<char*>(b) + ARENA_HEADER + b->used;
  b->used += bytes;
  return p;
}

// Frees all but the newest block and empties that one, so the per-scanbeam use in clipSweep seldom
// has to go back to the host heap. Pointers handed out before are dead.
void clipArenaReset(ClipArena* arena) {
  ClipArenaBlock* b = arena->head;
  if (!b) return;
  ClipArenaBlock* rest = b->next;
  while (rest) {
    ClipArenaBlock* n = rest->next;
    hostFree(rest);
    rest = n;
  }
  b->next = nullptr;
  b->used = 0;
}

void clipArenaFree(ClipArena* arena) {
  ClipArenaBlock* b = arena->head;
  while (b) {
    ClipArenaBlock* n = b->next;
    hostFree(b);
    b = n;
  }
  // With a null head the arena is empty again and can be used anew.
  arena->head = nullptr;
}

// ---- Sweep ----

namespace {

// A crossing within a scanbeam: e0 is on the left at the bottom, e1 on the right. The y is
// measured from the bottom of the beam, so clipSweep adds yb when it reports the point.
struct IntersectionNode {
  ClipEdge* e0;
  ClipEdge* e1;
  double x, y;
};

// An edge in the list used to find crossings, which is ordered by x at the top of the beam;
// previous leads to the next smaller xt.
struct SortedEdgeNode {
  ClipEdge* edge;
  double xb, xt, dx;
  SortedEdgeNode* previous;
};

// Stable merge sort through a host-heap buffer; returns false when out of memory.
template <typename T, typename Less>
bool stableSort(T* a, size_t n, Less less) {
  // Fewer than two items need no buffer, so this case cannot fail.
  if (n < 2) return true;
  T* tmp = static_cast<T*>(hostMalloc(sizeof(T) * n));
  if (!tmp) return false;
  // Sorted runs double in width: 1, 2, 4 and so on. The bounds are clamped to n, so with 5 items
  // and width 2 the last run is just item 4 and is copied as it is. Items are copied bytewise, so
  // T must be trivially copyable.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    std::memcpy(a, tmp, sizeof(T) * n);
  }
  hostFree(tmp);
  return true;
}

struct Box {
  double minX, minY, maxX, maxY;
};

// An empty contour yields a box turned inside out, which boxesOverlap finds to meet nothing.
Box contourBox(const VertexList& c) {
  Box b{HUGE_VALUE, HUGE_VALUE, -HUGE_VALUE, -HUGE_VALUE};
  for (int32_t i = 0; i < c.count; ++i) {
    const PolyPoint& p = c.vertices[i];
    if (p.x < b.minX) b.minX = p.x;
    if (p.y < b.minY) b.minY = p.y;
    if (p.x > b.maxX) b.maxX = p.x;
    if (p.y > b.maxY) b.maxY = p.y;
  }
  return b;
}

// Boxes that merely touch count as overlapping, so contours sharing an edge still reach the sweep.
bool boxesOverlap(const Box& s, const Box& c) {
  return !(s.maxX < c.minX || s.minX > c.maxX || s.maxY < c.minY || s.minY > c.maxY);
}

// A contour the sweep can take: vertices present and every coordinate finite.
bool contourUsable(const VertexList& c) {
  if (c.count <= 0 || !c.vertices) return false;
  // A NaN would equal no scanline and an infinity would spoil the slopes, so one such coordinate
  // rules out the whole contour.
  for (int32_t i = 0; i < c.count; ++i)
    if (!std::isfinite(c.vertices[i].x) || !std::isfinite(c.vertices[i].y)) return false;
  return true;
}

// Counts the vertices with a neighbour at another height, which leaves out the inner ones of
// horizontal runs. Heights 0, 0, 0, 5 give 3. buildOperand sizes its edge array with this count
// and repeats the same test, so the two must stay alike.
int32_t usefulCount(const VertexList& c) {
  int32_t n = 0, count = c.count;
  for (int32_t i = 0; i < count; ++i) {
    double y = c.vertices[i].y;
    if (c.vertices[(i + count - 1) % count].y != y || c.vertices[(i + 1) % count].y != y) ++n;
  }
  return n;
}

// An untyped array whose item size is given with each push and must be the same for the array's
// whole life. Zeroed means empty.
struct Growable {
  void* data;
  size_t count, capacity;
};

// Doubles the room when full: 64, 128, 256 items. On failure the old array is untouched and still
// owned by g. Growth moves the data, so pointers into it do not survive a push.
bool growPush(Growable* g, const void* item, size_t size) {
  if (g->count == g->capacity) {
    size_t cap = g->capacity ? g->capacity * 2 : 64;
    void* d = hostMalloc(cap * size);
    if (!d) return false;
    if (g->count) std::memcpy(d, g->data, g->count * size);
    hostFree(g->data);
    g->data = d;
    g->capacity = cap;
  }
  std::memcpy(static_cast<char*>(g->data) + g->count * size, item, size);
  ++g->count;
  return true;
}

// Every field but the scratch vertex, which may still be read for later edges of the contour.
void initEdge(ClipEdge* e, const PolyPoint& bottom, const PolyPoint& top, int32_t kind, int32_t op) {
  e->bottom = bottom;
  e->top = top;
  e->xb = bottom.x;
  e->xt = bottom.x;
  // The change of x per unit of y: (0,0) to (4,2) gives 2. The top must lie strictly above the
  // bottom, which the strict height comparisons in fileLoopBounds ensure.
  e->dx = (top.x - bottom.x) / (top.y - bottom.y);
  e->kind = kind;
  e->above[0] = e->above[1] = 0;
  e->below[0] = e->below[1] = 0;
  // For a difference the clip operand starts as if inside, which turns it into its complement:
  // subject minus clip becomes subject and not clip.
  e->side[POLY_KIND_CLIP] = op == POLY_DIFFERENCE ? 1 : 0;
  e->side[POLY_KIND_SUBJECT] = 0;
  e->aboveState = e->belowState = 0;
  e->aboveOut = e->belowOut = nullptr;
  e->previous = e->next = nullptr;
  e->predecessor = e->successor = nullptr;
  e->nextBound = nullptr;
}

// What the sweep needs of both operands. The edge arrays are separate per kind, while bounds and
// heights are shared; bounds only points into the edge arrays.
struct Tables {
  ClipEdge* edges[2];
  Growable bounds;  // first edges of the bounds, in filing order
  // The height of each kept vertex, repeats included; clipSweep sorts the heights and thins them
  // out to scanlines.
  Growable ys;
};

// Builds the bounds of one loop whose kept vertices lie in the scratch vertices of edges[0, n):
// the bounds rising from its forward minima first, then those from its reverse minima, each
// bound's edges taken from edges[*eIndex] on and linked in order. `file` keeps a bound's first
// edge and returns false when it cannot.
template <class File>
bool fileLoopBounds(ClipEdge* edges, int32_t n, size_t* eIndex, int32_t kind, int32_t op, File&& file) {
  // A strictly rising or falling run never wraps the whole loop, so indices stay within [-n, 2n).
  auto V = [&](int32_t i) -> const PolyPoint& { return edges[size_t(i < 0 ? i + n : i >= n ? i - n : i)].vertex; };
  for (int32_t i = 0; i < n; ++i) {
    // The mixed comparisons split a flat bottom between the two passes. For the square (0,0),
    // (4,0), (4,3), (0,3) this pass finds (4,0) and files the right side; the reverse pass finds
    // (0,0) and files the left side.
    if (V(i - 1).y >= V(i).y && V(i + 1).y > V(i).y) {
      int32_t len = 1;
      // The bound goes on while the next vertex is strictly higher, so it ends at a peak or at the
      // start of a flat top.
      for (int32_t v = i + 1; V(v + 1).y > V(v).y; ++v) ++len;
      ClipEdge* e = &edges[*eIndex];
      *eIndex += size_t(len);
      for (int32_t k = 0; k < len; ++k) {
        initEdge(&e[k], V(i + k), V(i + k + 1), kind, op);
        // The links follow the bound upwards. The last edge has no successor, which tells the
        // sweep that a local maximum is reached.
        e[k].successor = k + 1 < len ? &e[k + 1] : nullptr;
        e[k].predecessor = k > 0 ? &e[k - 1] : nullptr;
      }
      if (!file(e)) return false;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // The mirror image of the test above: the bound climbs against the direction of the loop, so
    // the higher neighbour is the one before.
    if (V(i - 1).y > V(i).y && V(i + 1).y >= V(i).y) {
      int32_t len = 1;
      for (int32_t v = i - 1; V(v - 1).y > V(v).y; --v) ++len;
      ClipEdge* e = &edges[*eIndex];
      *eIndex += size_t(len);
      for (int32_t k = 0; k < len; ++k) {
        initEdge(&e[k], V(i - k), V(i - k - 1), kind, op);
        e[k].successor = k + 1 < len ? &e[k + 1] : nullptr;
        e[k].predecessor = k > 0 ? &e[k - 1] : nullptr;
      }
      if (!file(e)) return false;
    }
  }
  return true;
}

// Builds the edges and bounds of one operand. Returns false when out of memory.
bool buildOperand(Tables* t, const ContourSet* set, int32_t contours, const uint8_t* marks, int32_t kind, int32_t op) {
  // Counted over all contours first, because bounds and links point into the edge array and it
  // must not move once built.
  size_t total = 0;
  for (int32_t c = 0; c < contours; ++c)
    if (!marks[c]) total += size_t(usefulCount(set->contours[c]));
  if (total == 0) return true;
  auto* edges = static_cast<ClipEdge*>(hostMalloc(sizeof(ClipEdge) * total));
  if (!edges) return false;
  // Stored at once, so that clipSweep frees the array even if a later step here fails.
  t->edges[kind] = edges;
  size_t eIndex = 0;
  for (int32_t c = 0; c < contours; ++c) {
    if (marks[c]) continue;
    const VertexList& vl = set->contours[c];
    int32_t count = vl.count, n = 0;
    for (int32_t i = 0; i < count; ++i) {
      double y = vl.vertices[i].y;
      if (vl.vertices[(i + count - 1) % count].y != y || vl.vertices[(i + 1) % count].y != y) {
        // The scratch vertices begin at edges[0] for each contour, although finished edges may
        // already lie there. This works because initEdge leaves the vertex field alone and this
        // line touches nothing else.
        edges[n].vertex = vl.vertices[i];
        if (!growPush(&t->ys, &y, sizeof y)) return false;
        ++n;
      }
    }
    if (n == 0) continue;
    if (!fileLoopBounds(edges, n, &eIndex, kind, op, [t](ClipEdge* e) { return growPush(&t->bounds, &e, sizeof e); }))
      return false;
  }
  return true;
}

// Puts succ where e stands in the active table.
inline void takePlace(ClipEdge** aet, ClipEdge* e, ClipEdge* succ) {
  // The order stays right without a search, since succ begins at the point where e ends. The links
  // of e itself are not changed.
  ClipEdge *prev = e->previous, *next = e->next;
  if (prev)
    prev->next = succ;
  else
    *aet = succ;
  if (next) next->previous = succ;
  succ->previous = prev;
  succ->next = next;
}

// False for an edge that ends at the scanline, for one whose bits moved to the edge after it, and
// for coincident edges that cancel out.
bool hasAbove(const ClipEdge* e) { return e->above[0] || e->above[1]; }

// Inserts e into the active table: by xb, then dx; after equal ones.
void activeInsert(ClipEdge** aet, ClipEdge* e) {
  // For edges that start in one point the slope decides, as it gives their order just above it:
  // from (2,0), slope -1 goes before slope 1.
  ClipEdge* prev = nullptr;
  ClipEdge* cur = *aet;
  while (cur && !(e->xb < cur->xb || (e->xb == cur->xb && e->dx < cur->dx))) {
    prev = cur;
    cur = cur->next;
  }
  e->previous = prev;
  e->next = cur;
  if (cur) cur->previous = e;
  if (prev)
    prev->next = e;
  else
    *aet = e;
}

// Next state of a horizontal edge along the scanline. The row is the present state, 0 meaning
// none; column pairs stand for an edge above only, below only, or both, and the parity after the
// edge picks within the pair. At a square's bottom the left corner goes from 0 by column 1 to 2,
// the right corner from 2 by column 0 back to 0.
const int32_t kHorizNext[3][6] = {{1, 2, 2, 1, 0, 0}, {0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 1, 1}};

// The two kinds' expressions joined per operation: and, xor, or.
inline int32_t joinKinds(int32_t op, int32_t c, int32_t s) {
  // Intersection and difference share the default, because the inverted start of the clip parity
  // already makes a difference an and.
  switch (op) {
    case POLY_XOR:
      return (c ^ s) & 1;
    case POLY_UNION:
      return (c | s) & 1;
    default:
      return c & s & 1;
  }
}

// e1's bundle must follow e0 directly (its tails, then e1): swapping anything else would
// break the active table.
bool bundlesAdjacent(const ClipEdge* e0, const ClipEdge* e1) {
  // Edges in state 2 have given their bits to the edge after them and travel with it, so they may
  // stand in between; any other edge means that the two are not neighbours.
  for (const ClipEdge* e = e0->next; e; e = e->next) {
    if (e == e1) return true;
    if (e->aboveState != 2) return false;
  }
  return false;
}

}  // namespace

// Runs the sweep and reports through out; returns 1 on success and 0 when memory ran out or a
// callback failed. Index 0 stands for the clip operand and 1 for the subject throughout.
// freeAfterBuild is freed only if it is one of the operands.
int16_t clipSweep(int32_t op, const ContourSet* subject, const ContourSet* clip, ContourSet* freeAfterBuild,
                  ClipSweepOutput* out) {
  const ContourSet* operand[2] = {clip, subject};
  bool aliasFreed = false;
  // When the result is also an operand, its contours are needed until the edges have been built,
  // so they are freed only then. The flag keeps the second call from freeing them again.
  auto freeAlias = [&]() {
    if (!aliasFreed && freeAfterBuild && (freeAfterBuild == subject || freeAfterBuild == clip))
      polyFreeContourSet(freeAfterBuild);
    aliasFreed = true;
  };
  bool subjectEmpty = subject->count <= 0 || !subject->contours, clipEmpty = clip->count <= 0 || !clip->contours;
  // These cases have an empty result whatever the other operand holds. A union or xor with one
  // empty operand still goes through the sweep.
  if ((subjectEmpty && clipEmpty) || (subjectEmpty && (op == POLY_INTERSECTION || op == POLY_DIFFERENCE)) ||
      (clipEmpty && op == POLY_INTERSECTION)) {
    freeAlias();
    return 1;
  }

  bool ok = true;
  uint8_t* marks[2] = {nullptr, nullptr};
  Tables t{};
  double* sbt = nullptr;
  size_t sbtCount = 0;
  ClipArena beam{nullptr};
  Growable inter{};

  // Marks: contours that cannot contribute or that the sweep cannot take.
  const int32_t counts[2] = {clipEmpty ? 0 : clip->count, subjectEmpty ? 0 : subject->count};
  for (int k = 0; k < 2 && ok; ++k) {
    int32_t n = counts[k];
    // The extra byte keeps the request above zero for an operand without contours.
    marks[k] = static_cast<uint8_t*>(hostMalloc(size_t(n) + 1));
    if (!marks[k]) {
      ok = false;
      break;
    }
    for (int32_t c = 0; c < n; ++c) marks[k][c] = contourUsable(operand[k]->contours[c]) ? 0 : 1;
  }
  // Contours out of each other's reach can be dropped for these two operations. Union and xor keep
  // them, as they appear in the result anyway.
  if (ok && (op == POLY_INTERSECTION || op == POLY_DIFFERENCE)) {
    int32_t ns = counts[1], nc = counts[0];
    Box* boxes = static_cast<Box*>(hostMalloc(sizeof(Box) * (size_t(ns) + size_t(nc))));
    if (!boxes) {
      ok = false;
    } else {
      Box* sb = boxes;
      Box* cb = boxes + ns;
      // Marked contours get the inside-out box, so they neither hit anything nor keep another
      // contour in.
      const Box none{HUGE_VALUE, HUGE_VALUE, -HUGE_VALUE, -HUGE_VALUE};
      for (int32_t i = 0; i < ns; ++i) sb[i] = marks[1][i] ? none : contourBox(subject->contours[i]);
      for (int32_t i = 0; i < nc; ++i) cb[i] = marks[0][i] ? none : contourBox(clip->contours[i]);
      uint8_t* subjectHit = marks[1];
      // Temporarily 2 = overlaps something; turned into the mark afterwards.
      for (int32_t c = 0; c < nc; ++c) {
        bool any = false;
        for (int32_t s = 0; s < ns; ++s)
          if (boxesOverlap(sb[s], cb[c])) {
            any = true;
            if (!(subjectHit[s] & 1)) subjectHit[s] |= 2;
          }
        // A clip contour that meets no subject contour can change neither an intersection nor a
        // difference.
        if (!any) marks[0][c] = 1;
      }
      for (int32_t s = 0; s < ns; ++s) {
        // An unmet subject contour is dropped for an intersection only; a difference has to keep
        // it whole.
        if (op == POLY_INTERSECTION && !(subjectHit[s] & 2)) subjectHit[s] |= 1;
        subjectHit[s] &= 1;
      }
      hostFree(boxes);
    }
  }

  // The subject is built first, so its bounds are filed before those of the clip, and the stable
  // sort keeps that order among equal ones.
  if (ok) ok = buildOperand(&t, subject, counts[1], marks[1], POLY_KIND_SUBJECT, op);
  if (ok) ok = buildOperand(&t, clip, counts[0], marks[0], POLY_KIND_CLIP, op);
  // Read only now, since each push while building could have moved the array.
  ClipEdge** bounds = static_cast<ClipEdge**>(t.bounds.data);
  size_t boundCount = t.bounds.count;
  if (ok && boundCount) {
    // The order in which the sweep takes bounds up: by the height of the minimum, then by x, then
    // by slope.
    ok = stableSort(bounds, boundCount, [](ClipEdge* a, ClipEdge* b) {
      if (a->bottom.y != b->bottom.y) return a->bottom.y < b->bottom.y;
      if (a->bottom.x != b->bottom.x) return a->bottom.x < b->bottom.x;
      return a->dx < b->dx;
    });
    if (ok) {
      sbt = static_cast<double*>(t.ys.data);
      ok = stableSort(sbt, t.ys.count, [](double a, double b) { return a < b; });
      if (ok) {
        // Removes repeated heights in place. sbt is the same memory as t.ys.data and is freed
        // through it.
        for (size_t i = 0; i < t.ys.count; ++i)
          if (sbtCount == 0 || sbt[sbtCount - 1] != sbt[i]) sbt[sbtCount++] = sbt[i];
      }
    }
  }
  // The edges hold copies of the coordinates, so the operands are not read from here on.
  freeAlias();

  if (ok && boundCount) {
    ClipEdge* aet = nullptr;
    size_t nextBound = 0;
    // Tells for each kind whether the place just left of the current edge, above the scanline, is
    // inside; the clip begins inside for a difference.
    int32_t parity[2] = {op == POLY_DIFFERENCE ? 1 : 0, 0};
    for (size_t sb = 0; sb < sbtCount && ok; ++sb) {
      double yb = sbt[sb];
      bool hasNext = sb + 1 < sbtCount;
      // The last scanline has no beam above it; it only closes contours.
      double yt = hasNext ? sbt[sb + 1] : yb;
      double dy = yt - yb;

      // New edges of the local minima at yb.
      while (nextBound < boundCount && bounds[nextBound]->bottom.y == yb) activeInsert(&aet, bounds[nextBound++]);

      // Bundles of coincident edges.
      ClipEdge* e0 = aet;
      for (ClipEdge* e = aet; e; e = e->next) {
        // An edge that ends at this scanline has nothing above it; the other kind's bit is set
        // only by bundling.
        e->above[e->kind] = e->top.y != yb;
        e->above[!e->kind] = 0;
        e->aboveState = 0;
        if (e == aet) continue;
        if (e->above[e->kind]) {
          // Edges with the same x and slope are merged so that they act as one. Their bits are
          // combined on the later edge, where two of the same kind cancel (1 ^ 1 = 0) and two of
          // different kinds both stay set. The earlier one is emptied and put in state 2, the
          // later one in state 1.
          if (std::fabs(e0->xb - e->xb) <= EPS && std::fabs(e0->dx - e->dx) <= EPS && e0->top.y != yb) {
            e->above[e->kind] ^= e0->above[e->kind];
            e->above[!e->kind] = e0->above[!e->kind];
            e->aboveState = 1;
            e0->above[0] = e0->above[1] = 0;
            e0->aboveState = 2;
          }
          e0 = e;
        }
      }

      // Boundary pass.
      int32_t horiz[2] = {0, 0};
      out->beginBoundary(out->context);
      for (ClipEdge* e = aet; e && !out->failed; e = e->next) {
        // 1 for an edge above the scanline, 2 for one below, 3 for both; 0 means that this kind
        // has nothing at this point.
        int32_t exists[2] = {e->above[0] + 2 * e->below[0], e->above[1] + 2 * e->below[1]};
        if (!exists[0] && !exists[1]) continue;
        // Keeps what lies to the left of the edge for the crossing step, which reads it from the
        // edge.
        e->side[0] = parity[0];
        e->side[1] = parity[1];
        int32_t pC = parity[0], pS = parity[1];
        int32_t hC = horiz[0] != 0, hS = horiz[1] != 0;
        int32_t aC = e->above[0], aS = e->above[1], bC = e->below[0], bS = e->below[1];
        bool contributes;
        // Decides whether the edge lies on the border of the result. For an intersection it must
        // be inside the other kind or on its open horizontal edge, for a union outside it or on
        // that edge; coincident edges of both kinds count when their parities agree.
        switch (op) {
          case POLY_XOR:
            contributes = exists[0] || exists[1];
            break;
          case POLY_UNION:
            contributes =
                (exists[0] && (!pS || hS)) || (exists[1] && (!pC || hC)) || (exists[0] && exists[1] && pC == pS);
            break;
          default:
            contributes =
                (exists[0] && (pS || hS)) || (exists[1] && (pC || hC)) || (exists[0] && exists[1] && pC == pS);
            break;
        }
        // The four bits tell which regions around the point belong to the result: 1 below left, 2
        // below right, 4 above left, 8 above right. An open horizontal edge flips the left side
        // between above and below. A square gives 8 and 4 at its bottom corners, 2 and 1 at its
        // top corners.
        int32_t f1 = joinKinds(op, pC ^ hC, pS ^ hS);
        int32_t f2 = joinKinds(op, pC ^ hC ^ bC, pS ^ hS ^ bS);
        int32_t f4 = joinKinds(op, pC, pS);
        int32_t f8 = joinKinds(op, pC ^ aC, pS ^ aS);
        // The parities move past the edge only after the bits above were taken from its left side.
        parity[0] ^= e->above[0];
        parity[1] ^= e->above[1];
        for (int k = 0; k < 2; ++k)
          if (exists[k]) horiz[k] = kHorizNext[horiz[k]][((exists[k] - 1) << 1) + parity[k]];
        if (contributes) out->boundary(out->context, f1 + 2 * f2 + 4 * f4 + 8 * f8, e, yb);
      }
      if (out->failed) {
        ok = false;
        break;
      }

      // Edges ending at yb leave; the others get their x at yt.
      for (ClipEdge* e = aet; e; e = e->next) {
        // Edges with a successor were already replaced at the end of the previous beam, so what
        // ends here is a local maximum.
        if (e->top.y == yb) {
          ClipEdge* prev = e->previous;
          ClipEdge* next = e->next;
          if (prev)
            prev->next = next;
          else
            aet = next;
          if (next) next->previous = prev;
          // When the last edge of a bundle leaves, the contour it carried passes to the emptied
          // edge before it, which takes over as the head of what remains.
          if (e->belowState == 1 && prev && prev->belowState == 2) {
            prev->belowOut = e->belowOut;
            prev->belowState = 0;
            if (prev->previous && prev->previous->belowState == 2) prev->belowState = 1;
          }
        } else {
          // An edge that ends at yt takes its exact top x, so that it meets its successor without
          // rounding error.
          e->xt = e->top.y == yt ? e->top.x : e->bottom.x + e->dx * (yt - e->bottom.y);
        }
      }
      if (!hasNext) break;

      // Intersections within the scanbeam, in ascending y.
      clipArenaReset(&beam);
      inter.count = 0;
      SortedEdgeNode* st = nullptr;
      for (ClipEdge* e = aet; e && ok; e = e->next) {
        // Emptied members of a bundle are skipped, as the head stands for them. A head whose bits
        // cancelled still takes part, because its bundle must change places too.
        if (!(e->aboveState == 1 || hasAbove(e))) continue;
        SortedEdgeNode** slot = &st;
        // The list runs from the largest xt down. The new edge was to the right of all listed ones
        // at the bottom, so it crosses each one that ends further right, and it is put in where
        // that stops.
        while (*slot) {
          SortedEdgeNode* s = *slot;
          double den = (s->xt - s->xb) - (e->xt - e->xb);
          if (e->xt >= s->xt || e->dx == s->dx || std::fabs(den) <= EPS) break;
          // The fraction of the beam at which the two edges have the same x. With s going from 0
          // to 6 and e from 2 to 0, r is 2 / 8 = 0.25 and x is 1.5; in a beam 4 high the crossing
          // lies 1 above its bottom.
          double r = (e->xb - s->xb) / den;
          IntersectionNode in{s->edge, e, s->xb + r * (s->xt - s->xb), r * dy};
          if (!growPush(&inter, &in, sizeof in)) {
            ok = false;
            break;
          }
          slot = &s->previous;
        }
        if (!ok) break;
        auto* node = static_cast<SortedEdgeNode*>(clipArenaAlloc(&beam, sizeof(SortedEdgeNode)));
        if (!node) {
          ok = false;
          break;
        }
        *node = {e, e->xb, e->xt, e->dx, *slot};
        *slot = node;
      }
      auto* its = static_cast<IntersectionNode*>(inter.data);
      if (ok)
        ok = stableSort(its, inter.count,
                        [](const IntersectionNode& a, const IntersectionNode& b) { return a.y < b.y; });
      if (!ok) break;

      for (size_t i = 0; i < inter.count && !out->failed; ++i) {
        // Crossings in one point may come out of order by rounding of their y; take the next
        // one whose bundles are neighbours now, so the table is only ever swapped locally.
        if (!bundlesAdjacent(its[i].e0, its[i].e1)) {
          size_t j = i + 1;
          while (j < inter.count && !bundlesAdjacent(its[j].e0, its[j].e1)) ++j;
          // No remaining pair stands side by side, so this crossing is passed over and the table
          // stays intact.
          if (j == inter.count) continue;
          IntersectionNode keep = its[j];
          // Shifts the skipped crossings up by one, so they keep their order and are tried next.
          std::memmove(&its[i + 1], &its[i], sizeof(IntersectionNode) * (j - i));
          its[i] = keep;
        }
        ClipEdge* a = its[i].e0;
        ClipEdge* b = its[i].e1;
        // An edge without bits is no border, so nothing is reported, but the sides and the table
        // order are still updated below.
        if (hasAbove(a) && hasAbove(b)) {
          int32_t in[2];
          // Whether the region under the crossing, between a and b, is inside this kind. It is
          // read from whichever edge has a bit, since side describes the region to the left of an
          // edge.
          for (int k = 0; k < 2; ++k)
            in[k] = (a->above[k] && !a->side[k]) || (b->above[k] && b->side[k]) ||
                    (!a->above[k] && !b->above[k] && a->side[k] && b->side[k]);
          // The regions at a crossing: 1 below, 2 right, 4 left, 8 above. Passing over an edge
          // flips the kinds it carries, so each bit follows from the region below.
          int32_t f1 = joinKinds(op, in[0], in[1]);
          int32_t f2 = joinKinds(op, in[0] ^ b->above[0], in[1] ^ b->above[1]);
          int32_t f4 = joinKinds(op, in[0] ^ a->above[0], in[1] ^ a->above[1]);
          int32_t f8 = joinKinds(op, in[0] ^ b->above[0] ^ a->above[0], in[1] ^ b->above[1] ^ a->above[1]);
          out->intersection(out->context, f1 + 2 * f2 + 4 * f4 + 8 * f8, a, b, its[i].x, yb + its[i].y);
        }
        for (int k = 0; k < 2; ++k) {
          // After the crossing b is on the left and a on the right, so each edge has now passed
          // over the other.
          if (a->above[k]) b->side[k] = !b->side[k];
          if (b->above[k]) a->side[k] = !a->side[k];
        }
        // Swap the two bundles in the active table.
        ClipEdge* prev = a->previous;
        ClipEdge* next = b->next;
        if (next) next->previous = a;
        // When a heads a bundle, its emptied members stand before it, so this walks back to the
        // edge in front of them. stripReorder selects a different stopping rule.
        if (a->aboveState == 1) {
          do {
            prev = prev ? prev->previous : nullptr;
          } while (prev && (out->stripReorder ? !(hasAbove(prev) || prev->aboveState == 1) : prev->aboveState == 2));
        }
        // Turns the order T a U b n into U b T a n, where T and U are the emptied members that
        // belong to a and b. Without an edge before T, the table's head moves as well.
        if (!prev) {
          aet->previous = b;
          b->next = aet;
          aet = a->next;
        } else {
          prev->next->previous = b;
          b->next = prev->next;
          prev->next = a->next;
        }
        a->next->previous = prev;
        b->next->previous = b;
        a->next = next;
      }
      if (out->failed) {
        ok = false;
        break;
      }

      // Next scanbeam: edges ending at yt hand over to their successors.
      ClipEdge* nextEdge;
      for (ClipEdge* e = aet; e; e = nextEdge) {
        nextEdge = e->next;
        ClipEdge* succ = e->successor;
        if (e->top.y == yt && succ) {
          // What was above this scanline is what the next one finds below it, so bits, state and
          // contour move down.
          succ->belowOut = e->aboveOut;
          succ->belowState = e->aboveState;
          succ->below[0] = e->above[0];
          succ->below[1] = e->above[1];
          takePlace(&aet, e, succ);
        } else {
          e->belowOut = e->aboveOut;
          e->belowState = e->aboveState;
          e->below[0] = e->above[0];
          e->below[1] = e->above[1];
          e->xb = e->xt;
        }
        // The next boundary pass sets this anew; an old contour left here could be extended by
        // mistake.
        e->aboveOut = nullptr;
      }
    }
  }

  clipArenaFree(&beam);
  hostFree(inter.data);
  hostFree(t.bounds.data);
  hostFree(t.ys.data);
  hostFree(t.edges[0]);
  hostFree(t.edges[1]);
  hostFree(marks[0]);
  hostFree(marks[1]);
  // A callback may have failed without the loop having noticed it yet.
  if (out->failed) ok = false;
  return ok ? 1 : 0;
}

// ---- Contour output ----

namespace {

struct OutVertex {
  double x, y;
  OutVertex* next;
};

// A contour in the making: a chain of vertices that is extended at either end, its closing edge
// implied.
struct OutContour {
  // 1 while the contour stands for itself, 0 once it is merged or dropped; contourResult later
  // stores the vertex count here.
  int32_t live;
  int32_t hole;
  OutVertex* left;
  OutVertex* right;
  OutContour* next;
  // Points to itself, or to the contour that took its vertices over. Edges may still refer to the
  // old one.
  OutContour* proxy;
};

// State shared by the contour callbacks. cf is the contour whose horizontal edge is open on the
// current scanline, px the x of the last point handled there.
struct ContourOutput {
  ClipSweepOutput* sweep;
  OutContour* list;
  OutContour* cf;
  double px;
};

OutVertex* newVertex(ContourOutput* o, double x, double y) {
  auto* v = static_cast<OutVertex*>(clipArenaAlloc(o->sweep->arena, sizeof(OutVertex)));
  if (!v) {
    o->sweep->failed = 1;
    return nullptr;
  }
  v->x = x;
  v->y = y;
  v->next = nullptr;
  return v;
}

// Begins a contour with a single vertex that is both its left and its right end, and hangs it on
// the edge above. On failure the edge gets null, which the later steps tolerate.
void start(ContourOutput* o, ClipEdge* e, double x, double y) {
  OutVertex* v = newVertex(o, x, y);
  auto* c = static_cast<OutContour*>(clipArenaAlloc(o->sweep->arena, sizeof(OutContour)));
  if (!v || !c) {
    o->sweep->failed = 1;
    e->aboveOut = nullptr;
    return;
  }
  *c = {1, 0, v, v, o->list, nullptr};
  c->proxy = c;
  o->list = c;
  e->aboveOut = c;
}

// The contour that now holds c's vertices. Merges link one holder under another; the links
// are shortened as they are followed, so no merge has to walk the whole output list.
OutContour* proxyOf(OutContour* c) {
  // With A held by B and B by C, the first loop finds C and the second points A straight at it.
  OutContour* root = c;
  while (root->proxy != root) root = root->proxy;
  while (c->proxy != root) {
    OutContour* n = c->proxy;
    c->proxy = root;
    c = n;
  }
  return root;
}

// Puts a vertex before the chain. The vertex goes to the current holder, since c may have been
// merged since the edge got it.
void addLeft(ContourOutput* o, OutContour* c, double x, double y) {
  if (!c) return;
  OutVertex* v = newVertex(o, x, y);
  if (!v) return;
  OutContour* h = proxyOf(c);
  v->next = h->left;
  h->left = v;
}

// The counterpart of addLeft, appending after the right end.
void addRight(ContourOutput* o, OutContour* c, double x, double y) {
  if (!c) return;
  OutVertex* v = newVertex(o, x, y);
  if (!v) return;
  OutContour* h = proxyOf(c);
  h->right->next = v;
  h->right = v;
}

// Every contour held by from is now held by to and stops being live.
void redirect(OutContour* from, OutContour* to) {
  from->live = 0;
  from->proxy = to;
}

// Puts the chain of p before that of q: 1 2 and 3 4 become 1 2 3 4, held by q. When both are the
// same contour it is closed already and just becomes a hole.
void mergeLeft(ContourOutput*, OutContour* p, OutContour* q) {
  if (!p || !q) return;
  OutContour* hp = proxyOf(p);
  OutContour* hq = proxyOf(q);
  hq->hole = 1;
  if (hp != hq) {
    hp->right->next = hq->left;
    hq->left = hp->left;
    redirect(hp, hq);
  }
}

// Puts the chain of p after that of q, so 1 2 and 3 4 become 3 4 1 2, and marks the result as an
// outer contour.
void mergeRight(ContourOutput*, OutContour* p, OutContour* q) {
  if (!p || !q) return;
  OutContour* hp = proxyOf(p);
  OutContour* hq = proxyOf(q);
  hq->hole = 0;
  if (hp != hq) {
    hq->right->next = hp->left;
    hq->right = hp->right;
    redirect(hp, hq);
  }
}

// A new scanline starts with no point written, so the first x differs from px.
void contourBegin(void* ctx) { static_cast<ContourOutput*>(ctx)->px = -HUGE_VALUE; }

void contourBoundary(void* ctx, int32_t cls, ClipEdge* e, double yb) {
  auto* o = static_cast<ContourOutput*>(ctx);
  double xb = e->xb;
  auto* below = static_cast<OutContour*>(e->belowOut);
  // Keeps one corner from being written twice when several edges meet at the same x on a scanline.
  auto newX = [&]() {
    if (xb == o->px) return false;
    o->px = xb;
    return true;
  };
  // A square 4 wide and 3 high runs through 8 at (0,0), 4 at (4,0), 2 at (0,3) and 1 at (4,3). The
  // chain becomes (4,3), (0,3), (0,0), (4,0) and closes on itself.
  switch (cls) {
    case 1:
      if (newX()) addLeft(o, o->cf, xb, yb);
      mergeRight(o, o->cf, below);
      o->cf = nullptr;
      break;
    case 2:
      addLeft(o, below, xb, yb);
      o->px = xb;
      o->cf = below;
      break;
    case 4:
      if (newX()) addRight(o, o->cf, xb, yb);
      e->aboveOut = o->cf;
      o->cf = nullptr;
      break;
    // The right border runs on through the scanline. A vertex is needed only where a new edge
    // begins, as otherwise the line just goes straight on.
    case 5:
      if (e->bottom.y == yb) addRight(o, below, xb, yb);
      e->aboveOut = below;
      o->px = xb;
      break;
    // The result touches itself diagonally here: one contour ends below and another begins above
    // from the same point.
    case 6:
      if (newX()) addRight(o, o->cf, xb, yb);
      mergeLeft(o, o->cf, below);
      e->belowOut = nullptr;
      start(o, e, xb, yb);
      o->cf = static_cast<OutContour*>(e->aboveOut);
      break;
    // Both cases open a contour above: 8 where the result begins, 7 where a gap opens inside it.
    case 7:
    case 8:
      start(o, e, xb, yb);
      o->px = xb;
      o->cf = static_cast<OutContour*>(e->aboveOut);
      break;
    case 9:
      if (newX()) addLeft(o, o->cf, xb, yb);
      mergeRight(o, o->cf, below);
      e->belowOut = nullptr;
      start(o, e, xb, yb);
      o->cf = static_cast<OutContour*>(e->aboveOut);
      break;
    case 10:
      if (e->bottom.y == yb) addLeft(o, below, xb, yb);
      e->aboveOut = below;
      o->px = xb;
      break;
    case 11:
      if (newX()) addLeft(o, o->cf, xb, yb);
      e->aboveOut = o->cf;
      o->cf = nullptr;
      break;
    case 13:
      addRight(o, below, xb, yb);
      o->px = xb;
      o->cf = below;
      e->belowOut = nullptr;
      break;
    // Only the region below left is outside, so a gap ends here; mergeLeft closes its contour as a
    // hole.
    case 14:
      if (newX()) addRight(o, o->cf, xb, yb);
      mergeLeft(o, o->cf, below);
      o->cf = nullptr;
      e->belowOut = nullptr;
      break;
    default:
      break;
  }
}

void contourIntersection(void* ctx, int32_t cls, ClipEdge* e0, ClipEdge* e1, double ix, double iy) {
  auto* o = static_cast<ContourOutput*>(ctx);
  auto* p = static_cast<OutContour*>(e0->aboveOut);
  auto* q = static_cast<OutContour*>(e1->aboveOut);
  // p and q are the contours on the left and right edge before they cross. They are checked for
  // null because an edge need not carry one. Classes such as 5 and 10 add no vertex, since the
  // border goes straight on along one edge.
  switch (cls) {
    case 1:
      if (p && q) {
        addLeft(o, p, ix, iy);
        mergeRight(o, p, q);
        e0->aboveOut = e1->aboveOut = nullptr;
      }
      break;
    case 2:
      if (q) {
        addLeft(o, q, ix, iy);
        e0->aboveOut = q;
        e1->aboveOut = nullptr;
      }
      break;
    case 4:
      if (p) {
        addRight(o, p, ix, iy);
        e1->aboveOut = p;
        e0->aboveOut = nullptr;
      }
      break;
    case 6:
      if (p && q) {
        addRight(o, p, ix, iy);
        mergeLeft(o, p, q);
        start(o, e0, ix, iy);
        e1->aboveOut = e0->aboveOut;
      }
      break;
    case 7:
    case 8:
      start(o, e0, ix, iy);
      e1->aboveOut = e0->aboveOut;
      break;
    case 9:
      if (p && q) {
        addLeft(o, p, ix, iy);
        mergeRight(o, p, q);
        start(o, e0, ix, iy);
        e1->aboveOut = e0->aboveOut;
      }
      break;
    case 11:
      if (p) {
        addLeft(o, p, ix, iy);
        e1->aboveOut = p;
        e0->aboveOut = nullptr;
      }
      break;
    case 13:
      if (q) {
        addRight(o, q, ix, iy);
        e0->aboveOut = q;
        e1->aboveOut = nullptr;
      }
      break;
    case 14:
      if (p && q) {
        addRight(o, p, ix, iy);
        mergeLeft(o, p, q);
        e0->aboveOut = e1->aboveOut = nullptr;
      }
      break;
    default:
      break;
  }
}

// The live contours of 3 vertices or more, newest first, each chain written in reverse.
bool contourResult(ContourOutput* o, ContourSet* result) {
  // The first pass counts and weeds out, so the arrays can be allocated at their exact size before
  // the second one copies.
  int32_t n = 0;
  for (OutContour* c = o->list; c; c = c->next) {
    if (!c->live) continue;
    int64_t count = 0;
    for (OutVertex* v = c->left; v; v = v->next) ++count;
    // Fewer than three vertices enclose no area, so the contour is dropped.
    if (count < 3 || count > INT32_MAX) {
      c->live = 0;
      continue;
    }
    c->live = int32_t(count);
    ++n;
  }
  if (n == 0) return true;
  auto* lists = static_cast<VertexList*>(hostMalloc(sizeof(VertexList) * size_t(n)));
  auto* holes = static_cast<int32_t*>(hostMalloc(sizeof(int32_t) * size_t(n)));
  if (!lists || !holes) {
    hostFree(lists);
    hostFree(holes);
    return false;
  }
  int32_t i = 0;
  for (OutContour* c = o->list; c; c = c->next) {
    if (!c->live) continue;
    auto* pts = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(c->live)));
    if (!pts) {
      for (int32_t k = 0; k < i; ++k) hostFree(lists[k].vertices);
      hostFree(lists);
      hostFree(holes);
      return false;
    }
    // Filled from the back, so the square's chain comes out as (4,0), (0,0), (0,3), (4,3).
    int32_t k = c->live - 1;
    for (OutVertex* v = c->left; v; v = v->next, --k) pts[k] = {v->x, v->y};
    lists[i] = {c->live, pts};
    holes[i] = c->hole;
    ++i;
  }
  result->count = n;
  result->contours = lists;
  result->holes = holes;
  return true;
}

}  // namespace

// The result may be the same set as an operand. Otherwise its old contents are overwritten without
// being freed, so it must own nothing. On failure it is left empty and the error is reported.
void polyClip(int32_t operation, ContourSet* subject, ContourSet* clip, ContourSet* result) {
  ClipArena arena{nullptr};
  ClipSweepOutput sweep{};
  ContourOutput o{&sweep, nullptr, nullptr, -HUGE_VALUE};
  sweep.context = &o;
  sweep.arena = &arena;
  sweep.beginBoundary = contourBegin;
  sweep.boundary = contourBoundary;
  sweep.intersection = contourIntersection;
  int16_t ok = clipSweep(operation, subject, clip, result, &sweep);
  ContourSet r{0, nullptr, nullptr};
  if (ok && !contourResult(&o, &r)) ok = 0;
  clipArenaFree(&arena);
  *result = r;
  if (!ok) engReportNoMemory(POLY_ERROR_NO_MEMORY);
}

// Appends a copy of contour, which stays with the caller. The set is changed only after all
// allocations have succeeded. Returns the whole array of lists, not the new entry, or null.
VertexList* polyAddVertexList(ContourSet* set, const VertexList* contour, int32_t hole) {
  int32_t n = set->count > 0 ? set->count : 0;
  int32_t count = contour->count > 0 ? contour->count : 0;
  auto* lists = static_cast<VertexList*>(hostMalloc(sizeof(VertexList) * (size_t(n) + 1)));
  auto* holes = static_cast<int32_t*>(hostMalloc(sizeof(int32_t) * (size_t(n) + 1)));
  PolyPoint* pts = count ? static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(count))) : nullptr;
  if (!lists || !holes || (count && !pts)) {
    hostFree(lists);
    hostFree(holes);
    hostFree(pts);
    engReportNoMemory(POLY_ERROR_NO_MEMORY);
    return nullptr;
  }
  if (n) {
    // Only the list headers are copied; the vertex arrays of the old contours simply move to the
    // new array.
    std::memcpy(lists, set->contours, sizeof(VertexList) * size_t(n));
    std::memcpy(holes, set->holes, sizeof(int32_t) * size_t(n));
  }
  if (count) std::memcpy(pts, contour->vertices, sizeof(PolyPoint) * size_t(count));
  lists[n] = {count, pts};
  holes[n] = hole;
  hostFree(set->contours);
  hostFree(set->holes);
  set->contours = lists;
  set->holes = holes;
  set->count = n + 1;
  return lists;
}

// Writes the number of contours, then for each its vertex count, optionally its hole flag, and its
// points with 15 decimals. The file does not say whether flags are present, so polyReadContourSet
// must be told the same.
int16_t polyWriteContourSet(FILE* file, int32_t writeHoles, const ContourSet* set) {
  if (std::fprintf(file, "%d\n", set->count) < 0) return 0;
  for (int32_t c = 0; c < set->count; ++c) {
    const VertexList& vl = set->contours[c];
    if (std::fprintf(file, "%d\n", vl.count) < 0) return 0;
    if (writeHoles && std::fprintf(file, "%d\n", set->holes[c]) < 0) return 0;
    for (int32_t i = 0; i < vl.count; ++i)
      if (std::fprintf(file, "% .*lf % .*lf\n", 15, vl.vertices[i].x, 15, vl.vertices[i].y) < 0) return 0;
  }
  return 1;
}

int16_t polyReadContourSet(FILE* file, int32_t readHoles, ContourSet* set) {
  // Old contents are not freed, so the set passed in must own nothing.
  set->count = 0;
  set->contours = nullptr;
  set->holes = nullptr;
  int n = 0;
  if (std::fscanf(file, "%d", &n) != 1 || n < 0) return 0;
  for (int c = 0; c < n; ++c) {
    int count = 0, hole = 0;
    bool good = std::fscanf(file, "%d", &count) == 1 && count >= 0;
    if (good && readHoles) good = std::fscanf(file, "%d", &hole) == 1;
    // Grow with what is read, so a false count cannot ask for a huge array.
    Growable pts{};
    for (int i = 0; good && i < count; ++i) {
      PolyPoint p;
      good = std::fscanf(file, "%lf %lf", &p.x, &p.y) == 2 && growPush(&pts, &p, sizeof p);
    }
    VertexList vl{count, static_cast<PolyPoint*>(pts.data)};
    // polyAddVertexList copies the points, so the buffer is freed on both paths. An error also
    // throws away the contours read so far and leaves no partial set.
    if (!good || !polyAddVertexList(set, &vl, hole)) {
      hostFree(pts.data);
      polyFreeContourSet(set);
      return 0;
    }
    hostFree(pts.data);
  }
  return 1;
}

// ---- One loop by itself ----

// The union of one loop with nothing, for a loop whose edges the sweep never bundles and never
// finds crossing: the same steps as clipSweep takes for it, with the same contour output, but
// without the operand tables, the intersection table and the second kind's bookkeeping. What
// makes the sweep do more than that is found where the sweep would find it, and left to it.
int32_t polyLoopSweptAlone(const PolyPoint* p, int32_t n, PolyPoint* out) {
  // Returns the number of vertices written to out, 0 when nothing is enclosed, or -1 when the
  // caller must use the full sweep. out needs room for n points and is written only on success.
  if (!p || n <= 0) return -1;
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return -1;
  // The scratch vectors stay with the thread, so repeated calls seldom allocate. Each call clears
  // or overwrites what it uses.
  thread_local std::vector<ClipEdge> edges;
  thread_local std::vector<ClipEdge*> bounds;
  thread_local std::vector<double> ys;
  // Every field of an edge but its scratch vertex is written when its bound is built.
  if (edges.size() < size_t(n)) edges.resize(size_t(n));
  bounds.clear();
  ys.clear();
  // The vertices the sweep keeps: all but the inner ones of horizontal runs.
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    double y = p[i].y;
    if (p[i == 0 ? n - 1 : i - 1].y != y || p[i + 1 == n ? 0 : i + 1].y != y) {
      edges[size_t(m++)].vertex = p[i];
      ys.push_back(y);
    }
  }
  // With all vertices at one height there are no rising edges and so no area.
  if (m == 0) return 0;
  // The bounds as buildOperand files them: forward minima first, then reverse ones.
  size_t eIndex = 0;
  fileLoopBounds(edges.data(), m, &eIndex, POLY_KIND_SUBJECT, POLY_UNION, [](ClipEdge* e) {
    bounds.push_back(e);
    return true;
  });
  if (bounds.empty()) return 0;
  // Same keys and same stability as in clipSweep, so ties are taken up in the same order and the
  // output matches.
  std::stable_sort(bounds.begin(), bounds.end(), [](ClipEdge* a, ClipEdge* b) {
    if (a->bottom.y != b->bottom.y) return a->bottom.y < b->bottom.y;
    if (a->bottom.x != b->bottom.x) return a->bottom.x < b->bottom.x;
    return a->dx < b->dx;
  });
  // The scanlines, each y once. Equal values are the same but for the sign of a zero: the sweep
  // keeps the zero met first along the loop, so that one is put back after the sort.
  double zero = 1;
  // Positive and negative zero compare equal, so the sort may put either first; the one first met
  // on the loop is remembered.
  for (double y : ys)
    if (y == 0) {
      zero = y;
      break;
    }
  std::sort(ys.begin(), ys.end());
  size_t sbtCount = 0;
  for (size_t i = 0; i < ys.size(); ++i)
    if (sbtCount == 0 || ys[sbtCount - 1] != ys[i]) ys[sbtCount++] = ys[i] == 0 ? zero : ys[i];

  ClipArena arena{nullptr};
  ClipSweepOutput sweep{};
  ContourOutput o{&sweep, nullptr, nullptr, -HUGE_VALUE};
  sweep.context = &o;
  sweep.arena = &arena;
  int32_t answer = -1;
  bool sure = true;
  ClipEdge* aet = nullptr;
  size_t nextBound = 0;
  for (size_t sb = 0; sb < sbtCount && sure; ++sb) {
    double yb = ys[sb];
    bool hasNext = sb + 1 < sbtCount;
    double yt = hasNext ? ys[sb + 1] : yb;
    while (nextBound < bounds.size() && bounds[nextBound]->bottom.y == yb) activeInsert(&aet, bounds[nextBound++]);

    // One pass for the bundle test and the boundary pass: edges the sweep would bundle are left
    // to it; otherwise the subject's parity alone decides (the other operand is empty).
    ClipEdge* e0 = aet;
    int32_t horiz = 0, parity = 0;
    contourBegin(&o);
    for (ClipEdge* e = aet; e; e = e->next) {
      int32_t a = e->top.y != yb, b = e->below[POLY_KIND_SUBJECT];
      e->above[POLY_KIND_SUBJECT] = a;
      if (e != aet && a) {
        // The same test as in clipSweep. Coincident edges need bundling, which this path does not
        // do.
        if (std::fabs(e0->xb - e->xb) <= EPS && std::fabs(e0->dx - e->dx) <= EPS && e0->top.y != yb) {
          sure = false;
          break;
        }
        e0 = e;
      }
      int32_t exists = a + 2 * b;
      if (!exists) continue;
      int32_t pS = parity, hS = horiz != 0;
      // The class bits of clipSweep with the clip operand always outside: a union is then inside
      // just where the subject is.
      int32_t cls = (pS ^ hS) + 2 * (pS ^ hS ^ b) + 4 * pS + 8 * (pS ^ a);
      parity ^= a;
      horiz = kHorizNext[horiz][((exists - 1) << 1) + parity];
      // Does what contourBoundary would do for these classes without a vertex, and saves the call
      // for the long runs of plain edges.
      if ((cls == 5 || cls == 10) && e->bottom.y != yb) {
        // An edge running on through the scanline: the contour it bounds goes on above.
        e->aboveOut = e->belowOut;
        o.px = e->xb;
        continue;
      }
      contourBoundary(&o, cls, e, yb);
      if (sweep.failed) {
        sure = false;
        break;
      }
    }
    if (!sure) break;

    // One pass for the rest of the scanbeam: edges ending at yb leave; the others get their x
    // at yt, must keep their order there (edges that change places cross: left to the sweep),
    // and hand over to their successors when they end at yt.
    double lastXt = -HUGE_VALUE;
    ClipEdge* nextEdge;
    for (ClipEdge* e = aet; e; e = nextEdge) {
      nextEdge = e->next;
      ClipEdge* prev = e->previous;
      if (e->top.y == yb) {
        if (prev)
          prev->next = nextEdge;
        else
          aet = nextEdge;
        if (nextEdge) nextEdge->previous = prev;
        continue;
      }
      if (!hasNext) continue;
      double xt = e->top.y == yt ? e->top.x : e->bottom.x + e->dx * (yt - e->bottom.y);
      // Equal x is accepted, since edges may meet at the top of the beam; a smaller one means that
      // two edges changed places on the way.
      if (xt < lastXt) {
        sure = false;
        break;
      }
      lastXt = xt;
      ClipEdge* succ = e->successor;
      if (e->top.y == yt && succ) {
        succ->belowOut = e->aboveOut;
        // There are no bundles here, so unlike in clipSweep no state has to be handed on.
        succ->below[POLY_KIND_SUBJECT] = e->above[POLY_KIND_SUBJECT];
        takePlace(&aet, e, succ);
      } else {
        e->belowOut = e->aboveOut;
        e->below[POLY_KIND_SUBJECT] = e->above[POLY_KIND_SUBJECT];
        e->xb = xt;
      }
      e->xt = xt;
      e->aboveOut = nullptr;
    }
    if (!hasNext) break;
  }

  if (sure) {
    // One contour of three vertices or more is the answer; none is an empty one; several are
    // left to the sweep, as is a contour longer than the room in out.
    OutContour* only = nullptr;
    int32_t contours = 0, count = 0;
    for (OutContour* c = o.list; c && contours < 2; c = c->next) {
      if (!c->live) continue;
      int32_t k = 0;
      // Stops one past n, which is enough to tell that the contour does not fit in out.
      for (OutVertex* v = c->left; v && k <= n; v = v->next) ++k;
      if (k < 3) continue;
      only = c, count = k, ++contours;
    }
    if (contours == 0) {
      answer = 0;
    } else if (contours == 1 && count <= n) {
      int32_t k = count - 1;
      for (OutVertex* v = only->left; v; v = v->next, --k) out[k] = {v->x, v->y};
      answer = count;
    }
  }
  // Reached by the paths that gave up as well, so the arena's blocks are released in each case.
  clipArenaFree(&arena);
  // The scratch of a very long loop is not kept for the rest of the thread's life.
  if (edges.size() > 4096) {
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<ClipEdge>().swap(edges);
    std::vector<ClipEdge*>().swap(bounds);
    std::vector<double>().swap(ys);
  }
  return answer;
}
