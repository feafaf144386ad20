/*
 * Carries segments from drawing coordinates to device moves and lines. regenDrawLine hands wide or
 * dashed segments to the patterned-line routine and sends the others to drawSegment3D for each
 * drawable viewport, where they are projected and, when the entity has thickness, closed into a
 * four-sided outline. outputSegment then clips the result and keeps the pen position. The stages
 * share the clip buffer and pen in gDevice, the current header in gEngine and the measured extents
 * in the regen state. Clipping stays in doubles, and integers appear only at output.
 */
#include "engine/regen/line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/core/work_budget.h"
#include "engine/regen/clip.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"

// Every segment of every entity passes through the few routines below, most of them once per
// viewport: their small steps are built into each other rather than called.
#define REGEN_INLINE inline __attribute__((always_inline))

// One bit per viewport, lowest bit first: viewport 10 is bit 2 of byte 1.
static bool maskBit(const uint8_t* m, int v) { return (m[v >> 3] >> (v & 7)) & 1; }

// Index 0 stands alone outside paper space, during the paper pass and for paper entities;
// otherwise the range starts at 1. With viewportsInUse at 0 or 1 that second range is empty, so
// callers must loop with a less-than test.
static REGEN_INLINE void viewportRange(DrawingDb* db, int* first, int* end) {
  const RegenState* st = db->regenState;
  const EntityHeader* h = gEngine ? gEngine->currentHeader : nullptr;
  if (!st || !st->paperSpace || st->paperPass || (h && (h->flags & ENT_FLAG_PAPER))) {
    *first = 0;
    *end = 1;
    return;
  }
  *first = 1;
  *end = std::min<int>(st->viewportsInUse, REGEN_MAX_VIEWPORTS);
}

void regenViewportRange(DrawingDb* db, int* first, int* end) { viewportRange(db, first, end); }

// The range test comes first because v indexes both bit arrays.
static REGEN_INLINE int16_t viewportDrawable(const RegenState* st, int v) {
  if (v < 0 || v >= REGEN_MAX_VIEWPORTS) return 0;
  return !maskBit(st->viewportMask, v) && maskBit(st->targetSet, v);
}

int16_t regenViewportDrawable(const RegenState* st, int v) { return viewportDrawable(st, v); }

static void drawSegment3D(DrawingDb* db, const double a[3], const double b[3], Mat4* viewports, int v);

// Rounds up to a multiple of 1024: 1 gives 1024, 1024 stays, 1025 gives 2048.
static uint32_t roundUp1024(uint32_t size) { return (size + 1023u) & ~1023u; }

// The new block is obtained before the old one is freed, so a failure leaves the buffer usable as
// it was. A size of 0 still allocates 1024 bytes, which is how outputSegment gets its first
// buffer.
int16_t regenBufferReserve(WorkBuffer* buffer, uint32_t size) {
  if (buffer->data && buffer->capacity >= size) return 1;
  uint32_t cap = roundUp1024(size ? size : 1);
  void* p = hostMalloc(cap);
  if (!p) return 0;
  if (buffer->data) hostFree(buffer->data);
  buffer->data = p;
  buffer->capacity = cap;
  return 1;
}

int16_t regenBufferGrow(WorkBuffer* buffer, uint32_t size) {
  if (buffer->data && buffer->capacity >= size) return 1;
  uint32_t cap = roundUp1024(size ? size : 1);
  void* p = hostMalloc(cap);
  if (!p) return 0;
  if (buffer->data) {
    // The buffer does not record how much of it is in use, so the whole old capacity is copied. It
    // fits, because this point is reached only when the old capacity is below size.
    std::memcpy(p, buffer->data, buffer->capacity);
    hostFree(buffer->data);
  }
  buffer->data = p;
  buffer->capacity = cap;
  return 1;
}

// The dash decision: 1 when the linetype's pattern is to be laid along the segment.
static int dashWanted(DrawingDb* db, const double start[3], const double end[3], const LinetypeRecord* lt) {
  if (!lt || lt->dashCount <= 0) return 0;
  RegenState* st = db->regenState;
  // The drawing's first linetype is the continuous one.
  if (dbHandleCompare(st->firstLinetypeHandle, lt->handle) == 0) return 0;
  // Written as a negated comparison so that a NaN length is refused together with zero and
  // negative ones.
  if (!(lt->patternLength > 1e-12)) return 0;
  const EntityHeader* h = gEngine->currentHeader;
  double s = (db->headerVars ? db->headerVars->LTSCALE : 1.0) * st->viewports[0].linetypeScale * (h ? h->ltscale : 1.0);
  int n = std::min<int>(lt->dashCount, LTYPE_MAX_ELEMENTS);
  // An element with flag bit 2 asks for the pattern at any segment length and bypasses the repeat
  // limit below.
  for (int i = 0; i < n; ++i)
    if (lt->elements[i].flags & 2) return 1;
  double dx = end[0] - start[0], dy = end[1] - start[1], dz = end[2] - start[2];
  // The number of pattern repeats that fit on the segment. A segment 500 long with a scaled
  // pattern of 0.5 gives 1000 and is drawn solid, which bounds the dashes one segment can produce.
  double ratio = std::sqrt(dx * dx + dy * dy + dz * dz) / (s * lt->patternLength);
  bool dashDot = lt->dashCount == 2 && lt->elements[0].length > 0 && lt->elements[1].length == 0;
  return ratio < 1000.0 && !dashDot;
}

void regenDrawLine(DrawingDb* db, double start[3], double end[3], const Mat4 block, Mat4* viewports,
                   const LinetypeRecord* linetype, DrawingDb* linetypeDb, const void* wide, int32_t serial,
                   double total) {
  RegenState* st = db->regenState;
  if (!st || !viewports) return;
  int dashed = dashWanted(db, start, end, linetype);
  if (!wide && !dashed) {
    int first, last;
    viewportRange(db, &first, &last);
    for (int v = first; v < last; ++v)
      if (viewportDrawable(st, v)) drawSegment3D(db, start, end, viewports, v);
    st->lineSerial = serial;
    return;
  }
  // The patterned routine gets copies, so the caller's end points stay unchanged. Its linetype is
  // null when the segment is only wide, and lineSerial takes this call's serial only after it
  // returns.
  double a[3] = {start[0], start[1], start[2]}, b[3] = {end[0], end[1], end[2]};
  regenDrawPatternedLine(db, a, b, block, viewports, dashed ? linetype : nullptr, linetypeDb, wide, serial, total);
  st->lineSerial = serial;
}

// Decides whether drawSegment3D turns the points by the extrusion. The listed kinds are left
// unturned, as is everything while polyline3d is set; a kind not listed here is turned by default.
static bool extrusionApplies(const EntityHeader* h, const RegenState* st) {
  if (!(h->flags & ENT_FLAG_EXTRUSION) || st->polyline3d) return false;
  switch (h->kind) {
    case ENT_LINE:
    case ENT_3DLINE:
    case ENT_POINT:
    case ENT_TEXT:
    case ENT_SHAPE:
    case ENT_ELLIPSE:
    case ENT_MTEXT:
    case ENT_TOLERANCE:
    case ENT_MLINE:
    case ENT_LEADER:
    case ENT_3DSOLID:
    case ENT_REGION:
    case ENT_BODY:
      return false;
    default:
      return true;
  }
}

// Points are row vectors, so the translation sits in row 3. The device z is not computed, but the
// point's z still contributes to x and y.
static REGEN_INLINE void toDevice(const double p[3], const Mat4 m, double out[2]) {
  out[0] = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
  out[1] = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
}

static void outputSegment(DrawingDb* db, const double a[2], const double b[2], int v);

void regenDrawSegment3D(DrawingDb* db, const double a[3], const double b[3], Mat4* viewports, int v) {
  drawSegment3D(db, a, b, viewports, v);
}

// The extrusion is applied in place, hence the working copies; a and b stay untouched for the
// thickness cases below. The base edge goes out first, then with thickness the other three sides
// in an order where each starts at the previous end. Unclipped, the whole outline therefore needs
// at most one pen move.
static void drawSegment3D(DrawingDb* db, const double a[3], const double b[3], Mat4* viewports, int v) {
  const EntityHeader* h = gEngine->currentHeader;
  const RegenState* st = db->regenState;
  const Mat4& m = viewports[v];
  double wa[3] = {a[0], a[1], a[2]}, wb[3] = {b[0], b[1], b[2]};
  bool ecs = h && extrusionApplies(h, st);
  if (ecs) {
    matApplyExtrusion(wa);
    matApplyExtrusion(wb);
  }
  double da[2], db2[2];
  toDevice(wa, m, da);
  toDevice(wb, m, db2);
  outputSegment(db, da, db2, v);
  if (!h || h->thickness == 0.0) return;
  double t = h->thickness;
  double oa[2], ob[2];
  bool lineKind = h->kind == ENT_LINE || h->kind == ENT_3DLINE;
  bool flat = h->kind == ENT_TEXT || h->kind == ENT_SHAPE || h->kind == ENT_MTEXT || h->kind == ENT_POINT;
  // Thickness runs along the drawing's z axis here, so the far edge is the near one shifted by t
  // times matrix row 2. In a plan view whose row 2 has zero x and y, both edges coincide.
  if (!(h->flags & ENT_FLAG_EXTRUSION) || flat) {
    oa[0] = da[0] + t * m[2][0], oa[1] = da[1] + t * m[2][1];
    ob[0] = db2[0] + t * m[2][0], ob[1] = db2[1] + t * m[2][1];
  } else if (lineKind || !ecs) {
    // These points were not turned, so the offset follows the extrusion vector itself.
    double pa[3], pb[3];
    for (int k = 0; k < 3; ++k) pa[k] = a[k] + t * h->extrusion[k], pb[k] = b[k] + t * h->extrusion[k];
    toDevice(pa, m, oa);
    toDevice(pb, m, ob);
  } else {
    // Thickness is added to z before the turn, so that it ends up along the extruded axis.
    double pa[3] = {a[0], a[1], a[2] + t}, pb[3] = {b[0], b[1], b[2] + t};
    matApplyExtrusion(pa);
    matApplyExtrusion(pb);
    toDevice(pa, m, oa);
    toDevice(pb, m, ob);
  }
  outputSegment(db, db2, ob, v);
  outputSegment(db, ob, oa, v);
  outputSegment(db, oa, da, v);
}

double regenSegmentDeviceLength(DrawingDb*, const double a[3], const double b[3], Mat4* viewports, int v) {
  double da[2], dbb[2];
  toDevice(a, viewports[v], da);
  toDevice(b, viewports[v], dbb);
  return std::hypot(dbb[0] - da[0], dbb[1] - da[1]);
}

// Truncation toward zero, held inside the int32 range (a device coordinate far off the canvas
// must not overflow).
static REGEN_INLINE int32_t toDeviceInt(double x) {
  // Casting a double outside the int32 range is undefined in C++, so the cast happens only
  // strictly inside it; -12.9 becomes -12. A NaN fails both comparisons and is caught on the next
  // line.
  if (x > -2147483648.0 && x < 2147483647.0) return int32_t(x);
  if (!(x == x)) return 0;
  return x >= 2147483647.0 ? 2147483647 : INT32_MIN;
}

static REGEN_INLINE int32_t clipSegment(DrawingDb* db, const double start[2], const double end[2], int16_t v,
                                        WorkBuffer* out, bool measuring);

// Set while a draw only measures what a layout draws: its moves and lines go nowhere.
static int gMeasuring = 0;

// A counter rather than a flag, so nested brackets keep measuring until the outermost one ends. An
// end without a begin is ignored.
void regenOutputMeasureBegin() { ++gMeasuring; }
void regenOutputMeasureEnd() {
  if (gMeasuring > 0) --gMeasuring;
}

void regenOutputSegment(DrawingDb* db, const double a[2], const double b[2], int v) { outputSegment(db, a, b, v); }

static void outputSegment(DrawingDb* db, const double a[2], const double b[2], int v) {
  WorkBuffer* buffer = &gDevice->clipBuffer;
  // The result can be ignored: if this fails, the clipper reserves again before writing and
  // returns no pieces when that fails too.
  if (!buffer->data) regenBufferReserve(buffer, 0);
  int32_t n = clipSegment(db, a, b, int16_t(v), buffer, gMeasuring != 0);
  // Read after clipping, because the clipper may have replaced the block.
  const double* p = static_cast<const double*>(gDevice->clipBuffer.data);
  for (int32_t i = 0; i < n; ++i, p += 4) {
    int32_t sx = toDeviceInt(p[0]), sy = toDeviceInt(p[1]);
    int32_t ex = toDeviceInt(p[2]), ey = toDeviceInt(p[3]);
    // Compared as truncated integers, so segments that meet in the same device unit continue
    // without a move. The pen is tracked even when a callback is null.
    if (sx != gDevice->penX || sy != gDevice->penY)
      if (gDevice->moveTo) gDevice->moveTo(sx, sy, db->userValue);
    gDevice->penX = ex;
    gDevice->penY = ey;
    if (gDevice->lineTo) gDevice->lineTo(ex, ey, db->userValue);
  }
}

// ---- clipping ----

static RegenState* ownerState(DrawingDb* db) {
  RegenState* st = db->regenState;
  // Extents of a drawing with an owner are gathered in the owner's state. Only one level is
  // followed.
  if (st->ownerDrawing && st->ownerDrawing->regenState) return st->ownerDrawing->regenState;
  return st;
}

// Extents are min x, min y, max x, max y. Each side is tested on its own, so one point can set
// both minimum and maximum of an inverted starting box.
static void growExtents(RegenState* o, const double p[2]) {
  if (p[0] < o->extents[0]) o->extents[0] = p[0];
  if (p[1] < o->extents[1]) o->extents[1] = p[1];
  if (p[0] > o->extents[2]) o->extents[2] = p[0];
  if (p[1] > o->extents[3]) o->extents[3] = p[1];
}

// An infinite coordinate would stay in the extents for good, so non-finite points are skipped.
void regenGrowMeasuredExtents(DrawingDb* db, const double p[2]) {
  if (!db->regenState || !std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  RegenState* o = ownerState(db);
  if (!o->extentsKnown) growExtents(o, p);
}

// Bits 1, 2, 4 and 8 mean left, right, below and above; a point on the edge is inside. For the
// rectangle 0, 0, 100, 50 the point (120, -5) gives 6. Two ends sharing a bit lie wholly beyond
// one edge.
static int outcode(const double p[2], const double r[4]) {
  int c = 0;
  if (p[0] < r[0])
    c |= 1;
  else if (p[0] > r[2])
    c |= 2;
  if (p[1] < r[1])
    c |= 4;
  else if (p[1] > r[3])
    c |= 8;
  return c;
}

// Projects p on the segment, limits the foot to the ends and compares squared distances. For (0,0)
// to (10,0) and p at (12,0), k is 1.2, so the distance is taken from (10,0) and is 2. A segment
// shorter than the tolerance counts as its start point, which also avoids dividing by zero.
int16_t regenPointNearSegment(const double p[2], const double s[2], const double e[2], double tolerance) {
  double tol2 = tolerance * tolerance;
  double dx = e[0] - s[0], dy = e[1] - s[1];
  double qx = p[0] - s[0], qy = p[1] - s[1];
  double len2 = dx * dx + dy * dy;
  double tx = s[0], ty = s[1];
  if (len2 >= tol2 && len2 > 0.0) {
    double k = (qx * dx + qy * dy) / len2;
    if (k > 0.0) {
      if (k >= 1.0)
        tx = e[0], ty = e[1];
      else
        tx = s[0] + k * dx, ty = s[1] + k * dy;
    }
  }
  double ddx = p[0] - tx, ddy = p[1] - ty;
  return ddx * ddx + ddy * ddy <= tol2 ? 1 : 0;
}

// The absolute part lets values near zero match, where the relative part vanishes.
static bool nearlyEqual(double a, double b) { return std::fabs(a - b) < (std::fabs(a) + std::fabs(b)) * 1e-9 + 1e-10; }
static bool samePoint(const double a[2], const double b[2]) {
  return nearlyEqual(a[0], b[0]) && nearlyEqual(a[1], b[1]);
}

int32_t regenIntersectSegments(const double a[2], const double b[2], const double c[2], const double d[2],
                               double* out) {
  double ux = b[0] - a[0], uy = b[1] - a[1], wx = d[0] - c[0], wy = d[1] - c[1];
  double f = wx * uy - ux * wy;
  // Parallel or zero-length segments have no single crossing, so the ends lying on the other
  // segment are reported instead. There can be two, so out needs room for four doubles.
  if (std::fabs(ux * wx + uy * wy) * 1e-6 >= std::fabs(f)) {
    int n = 0;
    auto put = [&](const double p[2]) { out[2 * n] = p[0], out[2 * n + 1] = p[1], ++n; };
    if (regenPointNearSegment(a, c, d, 1e-6)) put(a);
    if (regenPointNearSegment(b, c, d, 1e-6)) {
      put(b);
      if (n == 2) return 2;
    }
    if (!samePoint(c, a) && !samePoint(c, b) && regenPointNearSegment(c, a, b, 1e-6)) {
      put(c);
      if (n == 2) return 2;
    }
    if (regenPointNearSegment(d, a, b, 1e-5)) put(d);
    return n;
  }
  // Solves a + t*u = c + s*w. For (0,0)-(10,0) against (4,-2)-(4,2), f is -40, t is 0.4 and s is
  // 0.5, giving (4,0). The slight slack keeps crossings exactly at an end.
  double t = ((c[1] - a[1]) * wx - (c[0] - a[0]) * wy) / f;
  double s = ((c[1] - a[1]) * ux - (c[0] - a[0]) * uy) / f;
  if (t < -1e-12 || t > 1.000000000001 || s < -1e-12 || s > 1.000000000001) return 0;
  out[0] = a[0] + t * ux;
  out[1] = a[1] + t * uy;
  return 1;
}

static int32_t clipToContours(const double start[2], const double end[2], const ContourSet* set, const double rect[4],
                              WorkBuffer* out) {
  if (!set) return 0;
  // A millionth of the viewport width: 0.001 for a width of 1000.
  double tol = (rect[2] - rect[0]) * 1e-6;
  std::vector<double> pts;  // crossings as x, y
  for (int32_t c = 0; c < set->count; ++c) {
    const VertexList& vl = set->contours[c];
    for (int32_t k = 0; k < vl.count; ++k) {
      // Edge 0 joins the last vertex to the first, so contours are treated as closed.
      const PolyPoint& C = vl.vertices[k == 0 ? vl.count - 1 : k - 1];
      const PolyPoint& D = vl.vertices[k];
      double cc[2] = {C.x, C.y}, dd[2] = {D.x, D.y}, o[4];
      int32_t n = regenIntersectSegments(start, end, cc, dd, o);
      for (int32_t i = 0; i < n; ++i) pts.push_back(o[2 * i]), pts.push_back(o[2 * i + 1]);
    }
  }
  size_t count = pts.size() / 2;
  if (count > 1) {
    // Sorting along the longer axis keeps the order reliable for nearly vertical or horizontal
    // segments.
    int axis = std::fabs(end[1] - start[1]) >= std::fabs(end[0] - start[0]) ? 1 : 0;
    bool ascending = end[axis] > start[axis];
    std::vector<std::pair<double, double>> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = {pts[2 * i], pts[2 * i + 1]};
    std::stable_sort(v.begin(), v.end(), [&](const auto& p, const auto& q) {
      double a = axis ? p.second : p.first, b = axis ? q.second : q.first;
      return ascending ? a < b : a > b;
    });
    for (size_t i = 0; i < count; ++i) pts[2 * i] = v[i].first, pts[2 * i + 1] = v[i].second;
  }
  pts.push_back(end[0]);
  pts.push_back(end[1]);
  count = pts.size() / 2;
  // Each piece takes four doubles, and every piece uses up at least one point of the list, so this
  // is enough.
  if (!regenBufferReserve(out, uint32_t((count + 1) * 32))) return 0;
  double* o = static_cast<double*>(out->data);
  int32_t pieces = 0;
  double cur[2] = {start[0], start[1]};
  // While test is set, the side of the next stretch is unknown and its midpoint decides. With
  // crossings at 10 and 20 on a segment from 0 to 30, the midpoint 5 lies outside, so 10 to 20 is
  // emitted untested and the walk jumps to 30.
  bool test = true;
  size_t i = 0;
  while (i < count) {
    double P[2] = {pts[2 * i], pts[2 * i + 1]};
    if (std::fabs(cur[0] - P[0]) <= tol && std::fabs(cur[1] - P[1]) <= tol) {
      ++i;
      test = true;
      continue;
    }
    PolyPoint mid{(cur[0] + P[0]) / 2, (cur[1] + P[1]) / 2};
    if (test && !polyPointInSet(&mid, set, tol)) {
      cur[0] = P[0], cur[1] = P[1];
      ++i;
      test = false;
      continue;
    }
    o[4 * pieces] = cur[0], o[4 * pieces + 1] = cur[1], o[4 * pieces + 2] = P[0], o[4 * pieces + 3] = P[1];
    ++pieces;
    if (i + 1 >= count) break;
    double Q[2] = {pts[2 * i + 2], pts[2 * i + 3]};
    cur[0] = Q[0], cur[1] = Q[1];
    // After a visible piece the stretch up to Q is taken as hidden. If Q coincides with P, as at a
    // shared contour corner, that alternation no longer holds and the midpoint test is needed
    // again.
    test = std::fabs(Q[0] - P[0]) <= tol && std::fabs(Q[1] - P[1]) <= tol;
    i += 2;
  }
  return pieces;
}

int32_t regenClipSegment(DrawingDb* db, const double start[2], const double end[2], int16_t v, WorkBuffer* out) {
  return clipSegment(db, start, end, v, out, false);
}

// measuring: the pieces go nowhere, so they are cut only when the extents are grown by them.
static REGEN_INLINE int32_t clipSegment(DrawingDb* db, const double start[2], const double end[2], int16_t v,
                                        WorkBuffer* out, bool measuring) {
  RegenState* st = db->regenState;
  if (!st || v < 0 || v >= REGEN_MAX_VIEWPORTS) return 0;
  if (gDevice->yield) regenCountPrimitive(db);
  // Spent before the measuring exit, so measured segments use up the budget as well.
  if (!engBudgetSpend()) return 0;
  // A damaged coordinate has no place on the device: the segment is dropped, not drawn to 0.
  if (!std::isfinite(start[0]) || !std::isfinite(start[1]) || !std::isfinite(end[0]) || !std::isfinite(end[1]))
    return 0;
  RegenState* owner = ownerState(db);
  const EntityHeader* h = gEngine->currentHeader;
  bool flag8 = h && (h->flags & ENT_FLAG_PROXY_CLIP);
  bool collect = !owner->extentsKnown && gDevice->clipActive == 0 && v == 0;
  // Grown by the uncut ends before any visibility test, so geometry outside the viewport still
  // counts. Entities with the clip flag wait for their visible pieces at the end.
  if (collect && !flag8) {
    growExtents(owner, start);
    growExtents(owner, end);
  }
  if (measuring && !(collect && flag8)) return 0;
  const ViewportEntry& e = st->viewports[v];
  const double* r = e.clipRect;
  double s[2] = {start[0], start[1]}, t[2] = {end[0], end[1]};
  int c0 = outcode(s, r), c1 = outcode(t, r);
  int32_t n = 0;
  // Each pass moves one outside end onto an edge. The limit stops a loop that rounding might keep
  // alive; n is then still 0.
  for (int guard = 0; guard < 16; ++guard) {
    if (c0 & c1) return 0;
    if (e.clipBoundary || (st->clipStack && st->clipStack->below)) {
      // Contours cut the original segment, not the partly moved s and t. A viewport without a set
      // gets null and shows nothing.
      const ContourSet* set = st->clipStack && v < st->clipStack->count ? &st->clipStack->sets[v] : nullptr;
      n = clipToContours(start, end, set, r, out);
      break;
    }
    if (c0 == 0 && c1 == 0) {
      if ((!out->data || out->capacity < 32) && !regenBufferReserve(out, 32)) return 0;
      double* o = static_cast<double*>(out->data);
      o[0] = s[0], o[1] = s[1], o[2] = t[0], o[3] = t[1];
      n = 1;
      break;
    }
    // Makes s the outside end, so one set of cuts serves both. The swap is not undone, so a piece
    // may run from end to start.
    if (c0 == 0) {
      std::swap(s[0], t[0]);
      std::swap(s[1], t[1]);
      std::swap(c0, c1);
    }
    // From (0,150) to (100,50) with the top at 100, s moves to (50,100). The divisor cannot be
    // zero, because t is not beyond the same edge.
    if (c0 & 8) {
      s[0] += (t[0] - s[0]) / (t[1] - s[1]) * (r[3] - s[1]);
      s[1] = r[3];
    } else if (c0 & 4) {
      s[0] += (t[0] - s[0]) / (t[1] - s[1]) * (r[1] - s[1]);
      s[1] = r[1];
    } else if (c0 & 2) {
      s[1] += (t[1] - s[1]) / (t[0] - s[0]) * (r[2] - s[0]);
      s[0] = r[2];
    } else {
      s[1] += (t[1] - s[1]) / (t[0] - s[0]) * (r[0] - s[0]);
      s[0] = r[0];
    }
    c0 = outcode(s, r);
    c1 = outcode(t, r);
  }
  // Contour pieces are ordered along the segment, so the first start and the last end span them
  // all.
  if (n > 0 && collect && flag8) {
    const double* o = static_cast<const double*>(out->data);
    growExtents(owner, o);
    growExtents(owner, o + 4 * (n - 1) + 2);
  }
  return n;
}
