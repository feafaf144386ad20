/*
 * Turns the events of a clipping sweep into triangle strips. polyTriStripClip gives clipSweep a
 * StripOutput as context and three callbacks; stripBoundary and stripIntersection start strips,
 * add points to them and pass them between edges through each edge's aboveOut and belowOut. Every
 * strip collects a left and a right chain of points, and stripResult interleaves these into
 * host-allocated arrays. Strips and their points live in the sweep's arena, so that copy must be
 * made before the arena is freed. A failed arena allocation sets the sweep's failed flag.
 */
#include "engine/regen/tristrip.h"

#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/clipper.h"

namespace {

struct StripVertex {
  double x, y;
  StripVertex* next;
};

// The tail makes appending a constant-time step that keeps the points in the order they were met.
// Head and tail are both null while the chain is empty.
struct Chain {
  StripVertex* head;
  StripVertex* tail;
};

// count covers both chains together, and stripResult sizes its arrays from it, so points may only
// be added through append. next links the strips in the order they were started.
struct Strip {
  int32_t count;
  Chain left, right;
  Strip* next;
};

enum Side { LEFT, RIGHT };
enum Which { BELOW, ABOVE };

// cf is the edge carried from one boundary call to the next. Its aboveOut is the strip that the
// following edge joins on the right.
struct StripOutput {
  ClipSweepOutput* sweep;
  Strip* first;
  Strip* last;
  ClipEdge* cf;
  int32_t cft;  // class of the latest edge of class 10, 11 or 14; -1 until one is met
};

Strip* stripOf(ClipEdge* e, Which w) { return static_cast<Strip*>(w == ABOVE ? e->aboveOut : e->belowOut); }

void append(StripOutput* o, Strip* s, Side side, double x, double y) {
  // An edge without a strip is an ordinary case here: the point is dropped and nothing fails, so
  // callers need not test first.
  if (!s) return;
  auto* v = static_cast<StripVertex*>(clipArenaAlloc(o->sweep->arena, sizeof(StripVertex)));
  if (!v) {
    o->sweep->failed = 1;
    return;
  }
  *v = {x, y, nullptr};
  Chain& c = side == LEFT ? s->left : s->right;
  if (c.tail)
    c.tail->next = v;
  else
    c.head = v;
  c.tail = v;
  ++s->count;
}

void write(StripOutput* o, ClipEdge* e, Which w, Side side, double x, double y) {
  if (e) append(o, stripOf(e, w), side, x, y);
}

void start(StripOutput* o, ClipEdge* e, double x, double y) {
  if (!e) return;
  auto* s = static_cast<Strip*>(clipArenaAlloc(o->sweep->arena, sizeof(Strip)));
  if (!s) {
    o->sweep->failed = 1;
    // Clearing the pointer keeps later points meant for the new strip from landing in whichever
    // strip the edge held before.
    e->aboveOut = nullptr;
    return;
  }
  *s = {0, {nullptr, nullptr}, {nullptr, nullptr}, nullptr};
  if (o->last)
    o->last->next = s;
  else
    o->first = s;
  o->last = s;
  e->aboveOut = s;
  // The first point goes to the left chain, which matches stripResult taking a left point first.
  append(o, s, LEFT, x, y);
}

void* aboveOf(ClipEdge* e) { return e ? e->aboveOut : nullptr; }

// Only the carried edge is dropped; cft keeps its value across calls.
void stripBegin(void* ctx) { static_cast<StripOutput*>(ctx)->cf = nullptr; }

// Restarts the carried edge's strip at the boundary after a left edge (class 10).
void restartCarried(StripOutput* o, double yb) {
  ClipEdge* cf = o->cf;
  if (o->cft != 10 || !cf) return;
  // A class 10 edge that starts at yb already had this point written by stripBoundary. Otherwise
  // the old strip is closed on its left here, before start replaces the edge's aboveOut.
  if (cf->bottom.y != yb) write(o, cf, BELOW, LEFT, cf->xb, yb);
  start(o, cf, cf->xb, yb);
}

void stripBoundary(void* ctx, int32_t cls, ClipEdge* e, double yb) {
  auto* o = static_cast<StripOutput*>(ctx);
  double xb = e->xb;
  ClipEdge* cf = o->cf;
  switch (cls) {
    case 1:
      // The closing point is already in the strip only when the carried edge closed this
      // same strip there; a carried edge of another strip does not count.
      if (!cf || cf->belowOut != e->belowOut || xb != cf->xb) write(o, e, BELOW, RIGHT, xb, yb);
      e->aboveOut = nullptr;
      o->cf = nullptr;
      break;
    case 2:
      write(o, e, BELOW, LEFT, xb, yb);
      e->aboveOut = nullptr;
      o->cf = e;
      break;
    case 4:
      e->aboveOut = aboveOf(cf);
      // The strip began or continued on the carried edge, so a right point at the same x would
      // only repeat its left point.
      if (cf && xb != cf->xb) write(o, e, ABOVE, RIGHT, xb, yb);
      o->cf = nullptr;
      break;
    case 5:
      e->aboveOut = aboveOf(cf);
      if (o->cft == 10 && cf) {
        // After a class 10 edge the strip simply continues through yb, so points are needed only
        // where an edge begins. If the carried edge starts here, its left point is already in and
        // just the right one is added; if only e starts here, both are added; if neither does,
        // both sides run straight on and nothing is written.
        if (cf->bottom.y == yb) {
          write(o, e, BELOW, RIGHT, xb, yb);
        } else if (e->bottom.y == yb) {
          write(o, cf, BELOW, LEFT, cf->xb, yb);
          write(o, e, BELOW, RIGHT, xb, yb);
        }
      } else {
        write(o, e, BELOW, RIGHT, xb, yb);
        write(o, e, ABOVE, RIGHT, xb, yb);
      }
      o->cf = nullptr;
      break;
    case 6:
      write(o, e, BELOW, LEFT, xb, yb);
      // The strip above cf ends on its right at e, while e stays the carried edge for the strip on
      // its other side.
      e->aboveOut = aboveOf(cf);
      if (cf && xb != cf->xb) write(o, cf, ABOVE, RIGHT, xb, yb);
      o->cf = e;
      break;
    case 7:
      // Must come before the next line: it may give the carried edge a new strip, and e has to
      // join that one.
      restartCarried(o, yb);
      e->aboveOut = aboveOf(o->cf);
      write(o, e, ABOVE, RIGHT, xb, yb);
      break;
    case 8:
      start(o, e, xb, yb);
      o->cf = e;
      break;
    case 9:
      write(o, e, BELOW, RIGHT, xb, yb);
      e->aboveOut = nullptr;
      start(o, e, xb, yb);
      o->cf = e;
      break;
    case 10:
      // An edge that merely continues through yb adds no point, since its strip goes on unchanged
      // above.
      if (e->bottom.y == yb) write(o, e, BELOW, LEFT, xb, yb);
      e->aboveOut = e->belowOut;
      o->cf = e;
      o->cft = 10;
      break;
    case 11:
      start(o, e, xb, yb);
      o->cf = e;
      o->cft = 11;
      break;
    case 13:
      restartCarried(o, yb);
      write(o, e, BELOW, RIGHT, xb, yb);
      e->aboveOut = nullptr;
      break;
    case 14:
      write(o, e, BELOW, LEFT, xb, yb);
      e->aboveOut = nullptr;
      o->cft = 14;
      break;
    default:
      break;
  }
}

// The nearest edge before e0 (after e1) that holds an above strip, and its x at y.
ClipEdge* findPrevious(ClipEdge* e0, double y, double* x) {
  // Returns null and leaves x alone when no such edge exists; write and start both ignore a null
  // edge. With bottom (2, 0), dx 0.5 and y 4, x becomes 2 + 0.5 * 4 = 4.
  ClipEdge* d = e0->previous;
  while (d && !d->aboveOut) d = d->previous;
  if (d) *x = d->bottom.x + d->dx * (y - d->bottom.y);
  return d;
}

ClipEdge* findNext(ClipEdge* e1, double y, double* x) {
  ClipEdge* d = e1->next;
  while (d && !d->aboveOut) d = d->next;
  if (d) *x = d->bottom.x + d->dx * (y - d->bottom.y);
  return d;
}

void stripIntersection(void* ctx, int32_t cls, ClipEdge* e0, ClipEdge* e1, double ix, double iy) {
  auto* o = static_cast<StripOutput*>(ctx);
  void* p = e0->aboveOut;
  void* q = e1->aboveOut;
  double px = 0, nx = 0;
  ClipEdge* P = nullptr;
  ClipEdge* N = nullptr;
  // The end of classes 6 and 7 once P and N are known.
  auto finishMinimum = [&]() {
    // The edges change places above the crossing: the strip just started on P gets e1 as its right
    // side, and a new strip started on e0 gets N. The caller must therefore have closed the old
    // strips and started P's new one first.
    e1->aboveOut = aboveOf(P);
    write(o, e1, ABOVE, RIGHT, ix, iy);
    start(o, e0, ix, iy);
    if (N) {
      N->aboveOut = e0->aboveOut;
      write(o, N, ABOVE, RIGHT, nx, iy);
    }
  };
  switch (cls) {
    case 1:
      if (p && q) {
        write(o, e0, ABOVE, LEFT, ix, iy);
        e0->aboveOut = e1->aboveOut = nullptr;
      }
      break;
    case 2:
      if (q) {
        // The strip passes from e1 to e0. N gets a point at the same height first, so that both
        // sides of the strip are level at the crossing.
        N = findNext(e1, iy, &nx);
        write(o, e1, ABOVE, LEFT, ix, iy);
        write(o, N, ABOVE, RIGHT, nx, iy);
        e0->aboveOut = e1->aboveOut;
        e1->aboveOut = nullptr;
      }
      break;
    case 4:
      if (p) {
        P = findPrevious(e0, iy, &px);
        write(o, P, ABOVE, LEFT, px, iy);
        write(o, e0, ABOVE, RIGHT, ix, iy);
        e1->aboveOut = e0->aboveOut;
        e0->aboveOut = nullptr;
      }
      break;
    case 6:
      if (p && q) {
        write(o, e0, ABOVE, RIGHT, ix, iy);
        write(o, e1, ABOVE, LEFT, ix, iy);
        P = findPrevious(e0, iy, &px);
        write(o, P, ABOVE, LEFT, px, iy);
        // P's old strip has received its last left point, so start may now replace it.
        start(o, P, px, iy);
        N = findNext(e1, iy, &nx);
        write(o, N, ABOVE, RIGHT, nx, iy);
        finishMinimum();
      }
      break;
    case 7:
      P = findPrevious(e0, iy, &px);
      write(o, P, ABOVE, LEFT, px, iy);
      N = findNext(e1, iy, &nx);
      write(o, N, ABOVE, RIGHT, nx, iy);
      start(o, P, px, iy);
      finishMinimum();
      break;
    case 9:
      if (!(p && q)) break;
      write(o, e0, ABOVE, LEFT, ix, iy);
      [[fallthrough]];
    case 8:
      start(o, e1, ix, iy);
      // Both edges share the new strip: e1 started it on the left and e0 adds the right points.
      e0->aboveOut = e1->aboveOut;
      break;
    case 11:
      if (p) {
        write(o, e0, ABOVE, LEFT, ix, iy);
        N = findNext(e1, iy, &nx);
        write(o, N, ABOVE, RIGHT, nx, iy);
        e1->aboveOut = e0->aboveOut;
        e0->aboveOut = nullptr;
      }
      break;
    case 13:
      if (q) {
        write(o, e1, ABOVE, RIGHT, ix, iy);
        P = findPrevious(e0, iy, &px);
        write(o, P, ABOVE, LEFT, px, iy);
        e0->aboveOut = e1->aboveOut;
        e1->aboveOut = nullptr;
      }
      break;
    case 14:
      if (p && q) {
        write(o, e0, ABOVE, RIGHT, ix, iy);
        write(o, e1, ABOVE, LEFT, ix, iy);
        e0->aboveOut = e1->aboveOut = nullptr;
        P = findPrevious(e0, iy, &px);
        write(o, P, ABOVE, LEFT, px, iy);
        start(o, P, px, iy);
        N = findNext(e1, iy, &nx);
        write(o, N, ABOVE, RIGHT, nx, iy);
        if (N) {
          N->aboveOut = aboveOf(P);
          write(o, N, ABOVE, RIGHT, nx, iy);
        }
      }
      break;
    default:
      break;
  }
}

// Strips of more than 2 vertices, left and right chains interleaved, left first.
bool stripResult(StripOutput* o, TriStripSet* result) {
  int32_t n = 0;
  // Counted with the same test as the copying loop below, so the array has exactly one slot per
  // strip written.
  for (Strip* s = o->first; s; s = s->next)
    if (s->count > 2) ++n;
  if (n == 0) return true;
  auto* lists = static_cast<VertexList*>(hostMalloc(sizeof(VertexList) * size_t(n)));
  if (!lists) return false;
  int32_t i = 0;
  for (Strip* s = o->first; s; s = s->next) {
    if (s->count <= 2) continue;
    auto* pts = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(s->count)));
    if (!pts) {
      // Only the first i entries own an array at this point.
      for (int32_t k = 0; k < i; ++k) hostFree(lists[k].vertices);
      hostFree(lists);
      return false;
    }
    int32_t k = 0;
    StripVertex* l = s->left.head;
    StripVertex* r = s->right.head;
    // When one chain runs out, the rest of the other follows on its own: left a, b, c and right d
    // give a, d, b, c.
    while ((l || r) && k < s->count) {
      if (l) {
        pts[k++] = {l->x, l->y};
        l = l->next;
      }
      if (r && k < s->count) {
        pts[k++] = {r->x, r->y};
        r = r->next;
      }
    }
    lists[i++] = {k, pts};
  }
  result->count = n;
  result->strips = lists;
  return true;
}

}  // namespace

void polyTriStripClip(int32_t operation, const ContourSet* subject, const ContourSet* clip, TriStripSet* result) {
  ClipArena arena{nullptr};
  ClipSweepOutput sweep{};
  StripOutput o{&sweep, nullptr, nullptr, nullptr, -1};
  sweep.context = &o;
  sweep.arena = &arena;
  sweep.beginBoundary = stripBegin;
  sweep.boundary = stripBoundary;
  sweep.intersection = stripIntersection;
  sweep.stripReorder = 1;
  int16_t ok = clipSweep(operation, subject, clip, nullptr, &sweep);
  TriStripSet r{0, nullptr};
  // r is filled only when every allocation succeeded, so a failure on either route still hands the
  // caller the empty set.
  if (ok && !stripResult(&o, &r)) ok = 0;
  clipArenaFree(&arena);
  *result = r;
  if (!ok) engReportNoMemory(POLY_ERROR_NO_MEMORY);
}

void polyToTriStrips(const ContourSet* set, TriStripSet* result) {
  const ContourSet empty{0, nullptr, nullptr};
  polyTriStripClip(POLY_DIFFERENCE, set, &empty, result);
}

void polyFreeTriStrips(TriStripSet* set) {
  if (!set) return;
  for (int32_t i = 0; i < set->count; ++i) {
    hostFree(set->strips[i].vertices);
    set->strips[i].vertices = nullptr;
  }
  // Resetting the pointer and count means that a second call has no strips to walk.
  hostFree(set->strips);
  set->strips = nullptr;
  set->count = 0;
}
