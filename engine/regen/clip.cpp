/*
 * Keeps the stack of clip levels that a regen draws under, each level holding device-space
 * contours per viewport. A plain clip pushes one level and takes one pop. An insert clip also
 * pushes a record, and that record decides on the way out whether a level must come off with it,
 * so pushes and pops have to nest. Boundaries travel as blobs of points, written from viewport
 * boundary entities or spatial filters with their arcs flattened to chords; they are then
 * transformed by matrices and intersected with what lies beneath.
 */
#include "engine/regen/clip.h"

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/host.h"
#include "engine/regen/curves.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/polyline.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/regen_work.h"
#include "engine/regen/solid_bridge.h"
#include "engine/core/error_codes.h"

namespace {

// Takes r as low x, low y, high x, high y and walks round the corners: {0, 0, 4, 3} gives (0,0),
// (4,0), (4,3), (0,3). The caller owns the returned set and must free it or hand it on.
ContourSet rectContour(const double r[4]) {
  const PolyPoint pts[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
  ContourSet set{0, nullptr, nullptr};
  polySetFromPoints(&set, 4, pts);
  return set;
}

// Reads every point of a blob of n-double points; null when it is empty or memory runs out.
double* readDoubles(MemBlob* blob, int per, int32_t* count) {
  *count = 0;
  // The integer division drops an incomplete point at the end: 50 bytes of 2D points count as 3
  // points of 16 bytes.
  int32_t n = blobLength(blob) / int32_t(sizeof(double) * per);
  if (n <= 0) return nullptr;
  auto* v = static_cast<double*>(hostMalloc(sizeof(double) * size_t(n) * size_t(per)));
  if (!v) return nullptr;
  BlobStream* s = blobOpenRead(blob);
  if (!s) {
    hostFree(v);
    return nullptr;
  }
  // A short read ends the loop early, so count tells how many points were really filled, which can
  // be fewer than the length promised.
  int32_t k = 0;
  while (k < n && blobReadDoubles(s, v + size_t(k) * per, per)) ++k;
  blobClose(s);
  *count = k;
  return v;
}

// A filter's matrices are kept as three groups of four values, one group per output
// coordinate: its x, y and z factors, then its offset (an insert at (5,5) keeps 1 0 0 -5,
// 0 1 0 -5, 0 0 1 0 as its inverse).
void mat4From12(const double v[12], Mat4 m) {
  // The groups are stored per output coordinate, but points are multiplied as row vectors, so each
  // group becomes a column. The insert at (5,5) ends up with -5, -5, 0 in the bottom row m[3].
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      double x = v[c * 4 + r];
      // Rounding noise such as 1e-17 is cleared to an exact zero before the matrix is inverted or
      // multiplied.
      m[r][c] = std::fabs(x) <= 1e-12 ? 0.0 : x;
    }
    m[r][3] = r == 3 ? 1.0 : 0.0;
  }
}

// Without a current header the answer is false, so the entity counts as not being in paper space.
bool isPaperEntity() { return gEngine->currentHeader && (gEngine->currentHeader->flags & ENT_FLAG_PAPER); }

}  // namespace

// Inverts a copy and looks for infinities or NaN in the result, which is how a singular matrix
// shows itself. The copy goes back only when all its values are finite, so a caller can go on
// using m after a 0.
int16_t regenInvertMatrix(Mat4 m) {
  Mat4 t;
  std::memcpy(t, m, sizeof t);
  matInvert(t);
  for (auto& row : t)
    for (double v : row)
      if (!std::isfinite(v)) return 0;
  std::memcpy(m, t, sizeof t);
  return 1;
}

// Fills set i of the top level from the viewport's own rectangle and optional boundary. It does
// not intersect with the level below, so it suits a base level. Without a level, or with i out of
// range, nothing happens.
void viewBuildClipContours(RegenState* st, int i) {
  ClipLevel* top = st->clipStack;
  if (!top || i < 0 || i >= top->count) return;
  // The old contours go first, because the returns below either leave the slot empty or overwrite
  // it.
  polyFreeContourSet(&top->sets[i]);
  const ViewportEntry& e = st->viewports[i];
  // A viewport wholly off the device keeps an empty set, not the sliver between its edges.
  if (!(e.clipRect[0] < e.clipRect[2] && e.clipRect[1] < e.clipRect[3])) return;
  ContourSet r = rectContour(e.clipRect);
  if (!e.clipBoundary) {
    // The level takes over the rectangle's memory here, so r must not be freed on this path.
    top->sets[i] = r;
    return;
  }
  int32_t n = 0;
  double* pts = readDoubles(e.clipBoundary, 2, &n);
  auto* dev = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(n > 0 ? n : 1)));
  // An unreadable boundary or a lack of memory falls back to the plain rectangle, so the viewport
  // is still clipped to its edges.
  if (!pts || !dev) {
    hostFree(pts);
    hostFree(dev);
    top->sets[i] = r;
    return;
  }
  for (int32_t k = 0; k < n; ++k) {
    // The boundary lies in the paper plane, so its points go through the matrix of viewport 0 and
    // not through that of viewport i. The blob holds only x and y; z comes from the viewport's
    // paper centre.
    const double p[3] = {pts[2 * k], pts[2 * k + 1], e.paperCentre[2]};
    double q[3];
    matTransformPoint3(p, st->viewports[0].matrix, q);
    dev[k] = {q[0], q[1]};
  }
  ContourSet p{0, nullptr, nullptr};
  polySetFromPoints(&p, n, dev);
  // The intersection gets storage of its own, so both inputs are still owned here and are freed
  // afterwards.
  polyIntersect(&p, &r, &top->sets[i]);
  polyFreeContourSet(&p);
  polyFreeContourSet(&r);
  hostFree(pts);
  hostFree(dev);
}

// Pushes one level. Without a boundary the sets come from the viewports themselves; with one, they
// are the boundary intersected with the level below. A null matrices means that the 3D points are
// already in device coordinates.
void regenPushClip(RegenState* st, MemBlob* boundary, const Mat4* matrices) {
  int32_t n = st->viewportsInUse > 0 ? st->viewportsInUse : 1;
  auto* level = static_cast<ClipLevel*>(hostMalloc(sizeof(ClipLevel)));
  auto* sets = static_cast<ContourSet*>(hostMalloc(sizeof(ContourSet) * size_t(n)));
  if (!level || !sets) {
    hostFree(level);
    hostFree(sets);
    engReportNoMemory(ENG_ERR_VIEW_MEMORY);
    return;
  }
  // Zeroed sets count as empty, so viewBuildClipContours and regenPopClip can free a slot that was
  // never filled.
  std::memset(sets, 0, sizeof(ContourSet) * size_t(n));
  level->below = st->clipStack;
  level->count = n;
  level->sets = sets;
  // The level must be on the stack before the loop, since viewBuildClipContours writes into
  // whatever level is on top.
  st->clipStack = level;

  int32_t count = 0;
  double* pts = boundary ? readDoubles(boundary, 3, &count) : nullptr;
  auto* dev = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(count > 0 ? count : 1)));
  for (int32_t i = 0; i < n; ++i) {
    if (!boundary) {
      viewBuildClipContours(st, i);
      continue;
    }
    if (!pts || !dev) continue;
    for (int32_t k = 0; k < count; ++k) {
      double q[3] = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
      if (matrices) {
        const double p[3] = {q[0], q[1], q[2]};
        matTransformPoint3(p, matrices[i], q);
      }
      dev[k] = {q[0], q[1]};
    }
    ContourSet p{0, nullptr, nullptr};
    polySetFromPoints(&p, count, dev);
    ContourSet under{0, nullptr, nullptr};
    // This is a shallow copy: the contours still belong to the level below and must not be freed
    // here.
    if (level->below && i < level->below->count) under = level->below->sets[i];
    polyIntersect(&under, &p, &sets[i]);
    polyFreeContourSet(&p);
  }
  hostFree(pts);
  hostFree(dev);
}

// Frees the top level with its contours and uncovers the one below. An empty stack is left alone.
void regenPopClip(RegenState* st) {
  ClipLevel* top = st->clipStack;
  if (!top) return;
  for (int32_t i = 0; i < top->count; ++i) polyFreeContourSet(&top->sets[i]);
  st->clipStack = top->below;
  hostFree(top->sets);
  hostFree(top);
}

// Takes the points from the filter's boundary coordinates to block coordinates: first through the
// inverse of clipTransform, then through inverseBlock. The caller owns the blob.
MemBlob* xclipBoundaryBlob(const ObjSpatialFilter* f) {
  Mat4 a, s, p;
  mat4From12(f->inverseBlock, a);
  mat4From12(f->clipTransform, s);
  // A boundary transform that cannot be inverted (all zero, or missing) leaves the insert unclipped.
  if (!regenInvertMatrix(s)) return nullptr;
  // The first factor acts first on a row vector, so s has to stand before a.
  matMultiply(s, a, p);
  if (!f->points) return nullptr;
  int32_t n = 0;
  double* pts = readDoubles(f->points, 2, &n);
  if (!pts) return nullptr;
  MemBlob* out = blobCreate(4096);
  BlobStream* w = out ? blobOpenWrite(out) : nullptr;
  if (!w) {
    if (out) blobDestroy(out);
    hostFree(pts);
    return nullptr;
  }
  auto put = [&](double x, double y) {
    const double in[3] = {x, y, 0};
    double q[3];
    matTransformPoint3(in, p, q);
    return blobWritePoint3(w, q);
  };
  bool ok = true;
  // Two points are opposite corners of a rectangle: (1,2) and (5,7) are written as (1,2), (5,2),
  // (5,7), (1,7). The corners are expanded before the transform, so a rotated rectangle stays a
  // rectangle.
  if (n == 2) {
    const double* c0 = pts;
    const double* c1 = pts + 2;
    ok = put(c0[0], c0[1]) && put(c1[0], c0[1]) && put(c1[0], c1[1]) && put(c0[0], c1[1]);
  } else {
    for (int32_t k = 0; k < n && ok; ++k) ok = put(pts[2 * k], pts[2 * k + 1]);
  }
  blobCloseWrite(w);
  hostFree(pts);
  if (!ok) {
    blobDestroy(out);
    return nullptr;
  }
  return out;
}

// Returns 1 when a record was pushed, which calls for one regenPopXclip, and 0 when both stacks
// are as they were.
int16_t regenPushXclip(DrawingDb* db, RegenState* st, DrawingDb* fdb, const DbHandle* filter, const DbHandle* reference,
                       const Mat4 insertMatrix) {
  ObjectHeader& oh = st->work->xclipHeader;
  ObjectRecord& obj = st->work->xclipObject;
  if (!dbSeekObject(fdb, filter, &oh, &obj) || dbObjectClass(fdb, oh.kind) != OBJC_SPATIAL_FILTER) return 0;
  // Group 71 of the filter switches the clip on.
  if (obj.spatialFilter.displayBoundary == 0) return 0;
  auto* rec = static_cast<XclipRecord*>(hostMalloc(sizeof(XclipRecord)));
  if (!rec) {
    engReportNoMemory(ENG_ERR_VIEW_MEMORY);
    return 0;
  }
  rec->next = st->xclipStack;
  rec->filterDb = fdb;
  rec->filter = *filter;
  rec->reference = reference ? *reference : DbHandle{};
  std::memcpy(rec->insertMatrix, insertMatrix, sizeof(Mat4));
  st->xclipStack = rec;
  // A record with a reference has no clip level of its own. regenPopXclip makes the same test, and
  // the two must agree or the level stack goes out of step.
  if (!dbHandleIsNull(rec->reference)) return 1;

  MemBlob* b = xclipBoundaryBlob(&obj.spatialFilter);
  int32_t n = st->viewportsInUse > 0 ? st->viewportsInUse : 1;
  auto* mats = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(n)));
  if (b && mats) {
    // One matrix per viewport takes block points through the insert straight to device
    // coordinates.
    for (int32_t i = 0; i < n; ++i) matMultiply(insertMatrix, st->viewports[i].matrix, mats[i]);
    if (st->xclipFrame) {
      // The boundary is already in block coordinates: the insert's own extrusion must not apply.
      EntityHeader* h = gEngine->currentHeader;
      uint8_t savedFlags = h ? h->flags : 0;
      double savedExtrusion[3] = {0, 0, 1};
      if (h) {
        std::memcpy(savedExtrusion, h->extrusion, sizeof savedExtrusion);
        h->flags &= uint8_t(~ENT_FLAG_EXTRUSION);
        h->extrusion[0] = h->extrusion[1] = 0, h->extrusion[2] = 1;
      }
      xclipDrawFrame(db, b, mats);
      // The current header belongs to the entity being drawn, so its flags and extrusion are put
      // back as they were.
      if (h) {
        h->flags = savedFlags;
        std::memcpy(h->extrusion, savedExtrusion, sizeof savedExtrusion);
      }
    }
  }

  // Push a level that copies the one below, then narrow the viewports that the filter faces.
  RegenState* owner = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  // Decided before the loop below, because that loop sets clipActive, which would otherwise turn
  // growing off after the first push.
  bool grow = !(owner->extentsKnown || (gDevice && gDevice->clipActive) || owner->xclipFrame ||
                (st->paperSpace && !isPaperEntity() && !st->paperPass));
  auto* level = static_cast<ClipLevel*>(hostMalloc(sizeof(ClipLevel)));
  auto* sets = static_cast<ContourSet*>(hostMalloc(sizeof(ContourSet) * size_t(n)));
  if (!level || !sets) {
    hostFree(level);
    hostFree(sets);
    hostFree(mats);
    if (b) blobDestroy(b);
    // No level can be pushed: the insert is drawn unclipped and nothing stays on the stacks.
    st->xclipStack = rec->next;
    hostFree(rec);
    engReportNoMemory(ENG_ERR_VIEW_MEMORY);
    return 0;
  }
  std::memset(sets, 0, sizeof(ContourSet) * size_t(n));
  level->below = st->clipStack;
  level->count = n;
  level->sets = sets;
  st->clipStack = level;

  int32_t count = 0;
  double* pts = b ? readDoubles(b, 3, &count) : nullptr;
  auto* dev = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(count > 0 ? count : 1)));
  for (int32_t i = 0; i < n; ++i) {
    ContourSet under{0, nullptr, nullptr};
    if (level->below && i < level->below->count) under = level->below->sets[i];
    bool facing = false;
    if (b && mats && pts && dev) {
      double cr[4];
      engCrossNormalised(st->viewports[i].viewDir, obj.spatialFilter.normal, cr);
      // The cross product vanishes when the view direction and the filter's normal are parallel,
      // whether they point the same way or opposite ways. A viewport looking from the side keeps
      // the clip it had.
      facing = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) <= 1e-6;
    }
    if (!facing) {
      // A real copy is needed, since each level frees its own sets when it is popped.
      polySetCopy(&sets[i], &under);
      continue;
    }
    for (int32_t k = 0; k < count; ++k) {
      const double p[3] = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
      double q[3];
      matTransformPoint3(p, mats[i], q);
      dev[k] = {q[0], q[1]};
      // Only viewport 0 feeds the drawing extents, which are kept as low x, low y, high x, high y.
      if (i == 0 && grow) {
        double* ext = owner->extents;
        if (q[0] < ext[0]) ext[0] = q[0];
        if (q[1] < ext[1]) ext[1] = q[1];
        if (q[0] > ext[2]) ext[2] = q[0];
        if (q[1] > ext[3]) ext[3] = q[1];
      }
    }
    ContourSet pc{0, nullptr, nullptr};
    polySetFromPoints(&pc, count, dev);
    polyIntersect(&under, &pc, &sets[i]);
    polyFreeContourSet(&pc);
    if (gDevice) gDevice->clipActive |= CLIP_ACTIVE_INSERT;
  }
  hostFree(pts);
  hostFree(dev);
  hostFree(mats);
  if (b) blobDestroy(b);
  return 1;
}

// Undoes one successful regenPushXclip. The clip level comes off only for a record without a
// reference, the case in which one was pushed.
void regenPopXclip(RegenState* st) {
  XclipRecord* rec = st->xclipStack;
  if (!rec) return;
  st->xclipStack = rec->next;
  if (dbHandleIsNull(rec->reference)) regenPopClip(st);
  // An outer insert clip may still be in force, so the flag is cleared only with the last record;
  // the other bits of clipActive stay.
  if (!st->xclipStack && gDevice) gDevice->clipActive &= uint8_t(~CLIP_ACTIVE_INSERT);
  hostFree(rec);
}

void xclipDrawFrame(DrawingDb* db, MemBlob* boundary, Mat4* matrices) {
  int32_t n = 0;
  double* pts = readDoubles(boundary, 3, &n);
  if (!pts) return;
  regenSetColor(db, engColorMap[7]);
  Mat4 id;
  matSetIdentity(id);
  // The modulo joins the last point to the first: with 4 points the final line runs from point 3
  // to point 0. A single point draws nothing.
  for (int32_t k = 0; k < n && n > 1; ++k) {
    double a[3] = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
    const double* q = pts + 3 * ((k + 1) % n);
    double e[3] = {q[0], q[1], q[2]};
    regenDrawLine(db, a, e, id, matrices, nullptr, db, nullptr, 0, 0);
  }
  hostFree(pts);
}

// Finds sine and cosine of one step and turns the point round the centre n times, instead of
// calling them per point. Radius 1 from 0 to a quarter turn with n = 2 gives (1,0), (0.707,0.707),
// (0,1). An end below start runs clockwise.
void curveArcPoints(DrawingDb* db, const double centre[2], double start, double end, double radius, BlobStream* s,
                    int32_t quality) {
  double sweep = end - start;
  int32_t n = curveArcSegments(db->regenState, sweep, radius, quality);
  double step = sweep / n, cs = std::cos(step), sn = std::sin(step);
  double p[2] = {centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start)};
  blobWritePoint2(s, p);
  for (int32_t k = 0; k < n; ++k) {
    // Both offsets are taken before p changes, because each new coordinate needs the old x and the
    // old y.
    double dx = p[0] - centre[0], dy = p[1] - centre[1];
    p[0] = centre[0] + dx * cs - dy * sn;
    p[1] = centre[1] + dx * sn + dy * cs;
    blobWritePoint2(s, p);
  }
}

// Steps the parameter angle, not the point: (c, si) runs round a unit circle and is then scaled by
// the half axes a and b and turned by the major axis angle. The segment count is based on the
// larger radius a when the ratio is at most 1.
void curveEllipsePoints(DrawingDb* db, const EntEllipse* e, BlobStream* s, int32_t quality) {
  double ax = e->majorAxis[0], ay = e->majorAxis[1];
  double a = std::hypot(ax, ay), b = a * e->ratio;
  double theta = std::atan2(ay, ax);
  double ct = std::cos(theta), st = std::sin(theta);
  double sweep = e->endParam - e->startParam;
  int32_t n = curveArcSegments(db->regenState, sweep, a, quality);
  double step = sweep / n, cs = std::cos(step), sn = std::sin(step);
  double c = std::cos(e->startParam), si = std::sin(e->startParam);
  for (int32_t k = 0; k <= n; ++k) {
    const double p[2] = {e->center[0] + a * c * ct - b * si * st, e->center[1] + a * c * st + b * si * ct};
    blobWritePoint2(s, p);
    // The new cosine waits in c2, since the next line still needs the old one.
    double c2 = c * cs - si * sn;
    si = c * sn + si * cs;
    c = c2;
  }
}

namespace {

// One edge of a boundary: an arc when the bulge of its start vertex counts, else its end point.
void boundaryEdge(DrawingDb* db, const double a[2], double bulge, const double b[2], BlobStream* s, int32_t q,
                  bool writeEnd) {
  // A bulge is the tangent of a quarter of the sweep, so 1 gives 4 * atan(1), a half circle, and a
  // negative bulge turns clockwise. An arc writes its start point again, so that vertex can stand
  // twice in a row.
  if (std::fabs(bulge) >= PLINE_MIN_BULGE) {
    double sweep = 4 * std::atan(bulge), c[2], r;
    engArcFromChord(a, b, sweep, &c[0], &c[1], &r);
    if (r > 0) {
      double start = std::atan2(a[1] - c[1], a[0] - c[0]);
      curveArcPoints(db, c, start, start + sweep, r, s, q);
      return;
    }
  }
  if (writeEnd) blobWritePoint2(s, b);
}

}  // namespace

void plineBoundaryPoints(DrawingDb* db, DbList* list, EntityHeader* h, EntityRecord* r, BlobStream* s,
                         int32_t quality) {
  // An edge can be written only once its end is known, so the previous vertex and its bulge are
  // held until the next one arrives, and the first vertex is kept for the closing edge.
  double first[2] = {0, 0}, prev[2] = {0, 0}, prevBulge = 0;
  bool any = false;
  auto vertex = [&](const double p[2], double bulge) {
    if (!any) {
      first[0] = p[0], first[1] = p[1];
      blobWritePoint2(s, p);
      any = true;
    } else {
      // A vertex that repeats the previous position is dropped with its bulge; the earlier bulge
      // still shapes the next edge.
      if (p[0] == prev[0] && p[1] == prev[1]) return;
      boundaryEdge(db, prev, prevBulge, p, s, quality, true);
    }
    prev[0] = p[0], prev[1] = p[1];
    prevBulge = bulge;
  };
  if (h->kind == ENT_POLYLINE) {
    // The loop overwrites h and r with each entity read and stops at the first one that is not a
    // VERTEX.
    while (dbNextEntity(list, h, r) && h->kind == ENT_VERTEX) {
      if (r->vertex.flags & 16) continue;  // a spline frame point
      vertex(r->vertex.p10, r->vertex.bulge);
    }
  } else {
    const EntLwPolyline pl = r->lwpolyline;
    BlobStream* in = pl.vertices ? blobOpenRead(pl.vertices) : nullptr;
    // Each packed vertex is a point, then a bulge and then two widths, the last two only when
    // their flags are set. The widths are read merely to reach the next vertex; a short blob ends
    // the outline there.
    for (int32_t i = 0; in && i < pl.vertexCount; ++i) {
      double p[2], bulge = 0, wd[2];
      if (!blobReadPoint2(in, p)) break;
      if ((pl.flags & LWPL_BULGES) && !blobReadDouble(in, &bulge)) break;
      if ((pl.flags & LWPL_WIDTHS) && !blobReadPoint2(in, wd)) break;
      vertex(p, bulge);
    }
    if (in) blobClose(in);
  }
  // A straight closing edge is implied; an arc back to the first vertex is written out.
  if (any) boundaryEdge(db, prev, prevBulge, first, s, quality, false);
}

MemBlob* regenClipBoundaryFromEntity(DrawingDb* db, const DbHandle* handle) {
  RegenState* st = db->regenState;
  if (!st || !handle) return nullptr;
  int32_t q = engGetClipBoundaryQuality();
  DbHandle block = dbHandleIsNull(st->layoutBlock) ? db->paperSpaceBlock : st->layoutBlock;
  DbList* list = dbFindBlockEntry(db, &block);
  if (!list) return nullptr;
  auto* h = static_cast<EntityHeader*>(hostMalloc(sizeof(EntityHeader)));
  auto* r = static_cast<EntityRecord*>(hostMalloc(sizeof(EntityRecord)));
  MemBlob* out = nullptr;
  bool empty = false;
  if (h && r && dbReadEntityByHandle(db, list, handle, h, r)) {
    // The kind is kept apart because reading the vertices of a POLYLINE overwrites h.
    int16_t kind = h->kind;
    // This kind has no fixed number: the drawing assigns one to the class, so it is looked up for
    // each drawing.
    bool lw = kind >= ENT_FIRST_CLASS_KIND && uint16_t(kind) == dbClassTypeLwPolyline(db);
    if (kind == ENT_CIRCLE || kind == ENT_ELLIPSE || kind == ENT_REGION || kind == ENT_POLYLINE || lw) {
      // From now on the boundary entity itself is drawn at the boundary's quality.
      h->flags |= ENT_FLAG_CLIP_BOUNDARY;
      dbUpdateEntity(db, list, handle, h, r);
      out = blobCreate(4096);
      BlobStream* s = out ? blobOpenWrite(out) : nullptr;
      if (s) {
        if (kind == ENT_CIRCLE)
          curveArcPoints(db, r->circle.center, 0, CURVE_TWO_PI, r->circle.radius, s, q);
        else if (kind == ENT_ELLIPSE)
          curveEllipsePoints(db, &r->ellipse, s, q);
        else if (kind == ENT_REGION) {
          // A region without readable outlines gives no boundary: the viewport stays unclipped.
          if (!regionBoundaryFromSat(db, r, s, q)) empty = true;
        } else {
          // The vertices follow the POLYLINE in the list.
          if (kind == ENT_POLYLINE) dbReadEntityByHandle(db, list, handle, h, r);
          plineBoundaryPoints(db, list, h, r, s, q);
        }
        blobCloseWrite(s);
        // Less than one 2D point, 16 bytes, counts as no boundary, and the caller gets null
        // instead of an empty blob.
        if (empty || blobLength(out) < 2 * int32_t(sizeof(double))) {
          blobDestroy(out);
          out = nullptr;
        }
      } else if (out) {
        blobDestroy(out);
        out = nullptr;
      }
    }
  }
  hostFree(h);
  hostFree(r);
  return out;
}
