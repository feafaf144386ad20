/*
 * Breaks polylines into straight lines, arc chords and wide segments. regenDrawPolylineEntity
 * gathers the vertices into one list, from the vertex blob of a lightweight polyline or by reading
 * VERTEX entities up to SEQEND, then sends 3D polylines to drawOutline and the others to drawWide.
 * Reading those entities overwrites the header and record that held the polyline, so whatever is
 * needed later is copied first. Settings for the drawing code below travel in RegenState and in
 * gDevice's closing byte, and have to be cleared again once the outline is done.
 */
#include "engine/regen/polyline.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/regen/curves.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/regen/dash.h"
#include "engine/regen/wide.h"

// Walks the arc as chords that all carry the caller's serial. The bulge must not be 0, since the
// centre offset divides by it; piece sends such pieces straight to the line primitive.
void plineDrawBulge(DrawingDb* db, double a[3], double b[3], double bulge, const Mat4 block, Mat4* viewports,
                    const LinetypeRecord* linetype, DrawingDb* linetypeDb, int32_t serial) {
  RegenState* st = db->regenState;
  double dx = b[0] - a[0], dy = b[1] - a[1];
  double d = std::hypot(dx, dy);
  // Coincident ends give the chord no direction, and a huge or non-finite bulge gives no usable
  // centre, so both become a plain line.
  if (d == 0.0 || !std::isfinite(bulge) || std::fabs(bulge) > 1e6) {
    regenDrawLine(db, a, b, block, viewports, linetype, linetypeDb, nullptr, serial, 0.0);
    return;
  }
  // The centre lies left of the chord for a positive (counter-clockwise) bulge.
  double off = (1.0 - bulge * bulge) / (4.0 * bulge);
  // The offset is a fraction of the chord length, as dx and dy are not normalised. From (0,0) to
  // (2,0) with bulge 0.5 it is 0.75 / 2 = 0.375, which puts the centre at (1, 0.75) and makes the
  // radius 1.25.
  double cx = (a[0] + b[0]) / 2 - dy * off, cy = (a[1] + b[1]) / 2 + dx * off;
  // The sign is kept: a negative bulge gives a negative step and a clockwise walk.
  double sweep = 4.0 * std::atan(bulge);
  double radius = std::hypot(a[0] - cx, a[1] - cy);
  int32_t n = curveArcSegments(st, sweep, radius, curveQuality(gEngine->currentHeader));
  double step = sweep / n, c = std::cos(step), s = std::sin(step);
  double cur[3] = {a[0], a[1], a[2]};
  for (int32_t i = 0; i < n; ++i) {
    double next[3];
    // The last chord ends on b itself, so the rounding of repeated rotations leaves no gap before
    // the next piece.
    if (i == n - 1) {
      next[0] = b[0], next[1] = b[1];
    } else {
      next[0] = cx + (cur[0] - cx) * c - (cur[1] - cy) * s;
      next[1] = cy + (cur[1] - cy) * c + (cur[0] - cx) * s;
    }
    // Height changes evenly along the arc: from 0 to 4 in four chords it is 1, 2, 3, 4.
    next[2] = a[2] + (b[2] - a[2]) * (i + 1) / n;
    regenDrawLine(db, cur, next, block, viewports, linetype, linetypeDb, nullptr, serial, 0.0);
    cur[0] = next[0], cur[1] = next[1], cur[2] = next[2];
  }
}

void plineDrawOutline(DrawingDb* db, const double (*points)[3], int n, const Mat4 block, Mat4* viewports,
                      const LinetypeRecord* linetype, DrawingDb* linetypeDb) {
  RegenState* st = db->regenState;
  ++st->entitySerial;
  for (int i = 0; i < n; ++i) {
    double a[3] = {points[i][0], points[i][1], points[i][2]};
    // The modulo joins the last point back to the first.
    double b[3] = {points[(i + 1) % n][0], points[(i + 1) % n][1], points[(i + 1) % n][2]};
    regenDrawLine(db, a, b, block, viewports, linetype, linetypeDb, nullptr, st->entitySerial, 0.0);
  }
}

namespace {

// The bulge and both widths describe the piece that leaves this vertex; the last vertex's values
// matter only for the closing piece.
struct Vertex {
  double p[3];
  double bulge;
  double startWidth, endWidth;
};

// Draws the piece from a to b (a carries the bulge).
void piece(RegenWalk* w, Vertex& a, Vertex& b) {
  RegenState* st = w->db->regenState;
  // An exact test is enough, because the readers set bulges under PLINE_MIN_BULGE to exactly 0.
  if (a.bulge != 0.0)
    plineDrawBulge(w->db, a.p, b.p, a.bulge, w->block, w->viewports, w->linetype, w->linetypeDb, st->entitySerial);
  else
    regenDrawLine(w->db, a.p, b.p, w->block, w->viewports, w->linetype, w->linetypeDb, nullptr, st->entitySerial, 0.0);
}

void drawOutline(RegenWalk* w, std::vector<Vertex>& v, bool closed) {
  // A lone vertex is drawn as a piece from the point to itself, closed or not.
  if (v.size() == 1) {
    piece(w, v[0], v[0]);
    return;
  }
  for (size_t i = 1; i < v.size(); ++i) piece(w, v[i - 1], v[i]);
  if (closed && v.size() > 1) {
    // The byte is set only around the closing piece, whose shape comes from the last vertex's
    // bulge.
    gDevice->closingByte = 1;
    piece(w, v.back(), v[0]);
    gDevice->closingByte = 0;
  }
}

// A 2D polyline: every vertex through the wide-polyline drawer, which draws thin segments as lines.
void drawWide(RegenWalk* w, const std::vector<Vertex>& v, bool closed) {
  DrawingDb* db = w->db;
  // The order matters: begin, each vertex in turn, the closing segment if there is one, then
  // finish.
  plineWideBegin(db, closed ? 1 : 0);
  for (const Vertex& x : v) {
    WideVertex wv{};
    std::memcpy(wv.p, x.p, sizeof wv.p);
    wv.startWidth = x.startWidth;
    wv.endWidth = x.endWidth;
    wv.bulge = x.bulge;
    wv.startDir = wv.endDir = WIDE_PERPENDICULAR;
    plineDrawWide(db, &wv, w->block, w->viewports, w->linetype, w->linetypeDb);
  }
  if (closed) plineCloseWide(db, w->block, w->viewports, w->linetype, w->linetypeDb);
  plineFinishWide(db, w->block, w->viewports, w->linetype, w->linetypeDb);
  gDevice->closingByte = 0;
}

// Widths that cannot be drawn (negative, not finite) count as none.
double safeWidth(double x) { return std::isfinite(x) && x > 0.0 ? x : 0.0; }

}  // namespace

int16_t regenDrawPolylineEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntityHeader* h = w->header;
  EntityRecord* r = w->record;
  // Any kind other than ENT_POLYLINE is read as a lightweight polyline.
  const bool lw = h->kind != ENT_POLYLINE;
  ++st->entitySerial;
  gDevice->closingByte = 0;
  st->polyline3d = 0;
  if (!lw && w->layer.colour < 0) {
    // The vertices follow as entities of their own, so they must be passed over for the walk to go
    // on after them.
    regenSkipToSeqEnd(db, w->list);
    return 1;
  }
  regenSendWalkColour(w);
  const uint8_t savedFlags = h->flags;
  double savedExtrusion[3];
  std::memcpy(savedExtrusion, h->extrusion, sizeof savedExtrusion);
  st->polylineHeader = w;  // a polyline is being drawn (read by the dash code)

  std::vector<Vertex> v, frame;
  bool closed, splineFrame = false;
  if (lw) {
    const EntLwPolyline& pl = r->lwpolyline;
    closed = (pl.flags & LWPL_CLOSED) != 0;
    st->linetypeRestart = (pl.flags & LWPL_PLINEGEN) ? 0 : 1;
    BlobStream* s = pl.vertices ? blobOpenRead(pl.vertices) : nullptr;
    int32_t count = pl.vertexCount;
    for (int32_t i = 0; s && i < count; ++i) {
      Vertex x{};
      double p2[2], wd[2];
      if (!blobReadPoint2(s, p2)) break;
      // Fields are interleaved as point, bulge, widths, and must be read in that order. A short
      // read drops the unfinished vertex and keeps the ones before it.
      x.p[0] = p2[0], x.p[1] = p2[1], x.p[2] = pl.elevation;
      if ((pl.flags & LWPL_BULGES) && !blobReadDouble(s, &x.bulge)) break;
      if ((pl.flags & LWPL_WIDTHS) && !blobReadPoint2(s, wd)) break;
      // At the limit of 5e-5 the centre already lies about 5000 chord lengths away, so flatter
      // arcs are taken as straight.
      if (std::fabs(x.bulge) < PLINE_MIN_BULGE) x.bulge = 0.0;
      if (pl.flags & LWPL_WIDTHS)
        x.startWidth = safeWidth(wd[0]), x.endWidth = safeWidth(wd[1]);
      else
        x.startWidth = x.endWidth = safeWidth(pl.constantWidth);
      v.push_back(x);
    }
    if (s) blobClose(s);
  } else {
    // A copy, not a reference: the vertices read below land in the same record.
    const EntPolyline pl = r->polyline;
    closed = (pl.flags & 1) != 0;
    st->linetypeRestart = (pl.flags & 0x80) ? 0 : 1;
    // Meshes leave before any vertex is read here, so the list is still at their first one.
    if (pl.flags & (16 | 64)) {
      regenDrawMeshEntity(w);
      st->polylineHeader = nullptr;
      return 1;
    }
    st->polyline3d = (pl.flags & 8) ? 1 : 0;
    const double elevation = pl.elevation;
    while (regenNextEntity(db, w->list, w->depth > 0 ? 1 : 0)) {
      if (h->kind == ENT_SEQEND) break;
      if (h->kind != ENT_VERTEX) continue;
      const EntVertex& vx = r->vertex;
      Vertex x{};
      std::memcpy(x.p, vx.p10, sizeof x.p);
      // Only a zero height takes the polyline's elevation: with elevation 5, a z of 0 becomes 5
      // but a z of 2 stays 2.
      if (!st->polyline3d && x.p[2] == 0.0) x.p[2] = elevation;
      if (vx.flags & 0x10) {  // a control point: only the spline frame shows it, straight
        frame.push_back(x);
        continue;
      }
      x.bulge = std::fabs(vx.bulge) < PLINE_MIN_BULGE ? 0.0 : vx.bulge;
      // The given flag, not the value, decides, so an explicit width of 0 overrides the polyline's
      // default.
      x.startWidth = safeWidth(vx.startWidthGiven ? vx.startWidth : pl.startWidth);
      x.endWidth = safeWidth(vx.endWidthGiven ? vx.endWidth : pl.endWidth);
      v.push_back(x);
    }
    splineFrame = db->headerVars && db->headerVars->SPLFRAME && (pl.flags & 4) && !frame.empty();
    // The vertices were read into the shared header: the polyline's own flags come back.
    h->kind = ENT_POLYLINE;
    h->flags = savedFlags;
    std::memcpy(h->extrusion, savedExtrusion, sizeof savedExtrusion);
  }
  if (st->polyline3d)
    drawOutline(w, v, closed);
  else
    drawWide(w, v, closed);
  if (splineFrame) {
    // The frame of a spline-fit polyline: its control points in the continuous linetype.
    LinetypeRecord* saved = w->linetype;
    auto* plain = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
    // Without memory only the frame is lost; the curve is already drawn.
    if (plain) {
      std::memset(static_cast<void*>(plain), 0, sizeof(LinetypeRecord));
      plain->handle = st->firstLinetypeHandle;
      w->linetype = plain;
      ++st->entitySerial;
      drawOutline(w, frame, closed);
      // Put back before the free, so that the walk never holds a pointer to the released record.
      w->linetype = saved;
      hostFree(plain);
    }
  }
  // The vertex sequence has been consumed, so the header is left as SEQEND rather than as the
  // polyline.
  if (!lw) h->kind = ENT_SEQEND;
  st->polyline3d = 0;
  st->linetypeRestart = 0;
  st->polylineHeader = nullptr;
  return 1;
}
