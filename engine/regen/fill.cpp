#include "engine/regen/fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/work_budget.h"
#include "engine/regen/clip.h"
#include "engine/regen/clipper.h"
#include "engine/regen/contour_ops.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"

int16_t regenFillWanted(DrawingDb* db, Mat4* viewports, int v) {
  if (!db->headerVars || !db->headerVars->FILLMODE) return 0;
  const EntityHeader* h = gEngine->currentHeader;
  if (h && h->kind == ENT_LEADER) return 1;  // its arrowheads
  if (!viewports) return 1;
  // Filled only where the area's plane is seen face on: two directions in the plane (its object
  // coordinate axes) taken through the viewport's matrix span a normal along the device's z.
  double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0};
  if (h && (h->flags & ENT_FLAG_EXTRUSION) && h->kind != ENT_MLINE) {
    matApplyExtrusion(ax);
    matApplyExtrusion(ay);
  }
  const Mat4& m = viewports[v];
  double ix[3], iy[3];
  for (int k = 0; k < 3; ++k) {
    ix[k] = ax[0] * m[0][k] + ax[1] * m[1][k] + ax[2] * m[2][k];
    iy[k] = ay[0] * m[0][k] + ay[1] * m[1][k] + ay[2] * m[2][k];
  }
  double n[3] = {ix[1] * iy[2] - ix[2] * iy[1], ix[2] * iy[0] - ix[0] * iy[2], ix[0] * iy[1] - ix[1] * iy[0]};
  double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (!(len2 > 0.0)) return 0;  // the plane is seen edge on
  return (n[0] * n[0] + n[1] * n[1]) / len2 < 2e-12 ? 1 : 0;
}

void regenFillQuad(DrawingDb* db, const double p0[3], const double p1[3], const double p2[3], const double p3[3],
                   Mat4* viewports) {
  RegenState* st = db->regenState;
  if (!st) return;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v)
    if (regenViewportDrawable(st, v)) regenFillQuadInViewport(db, p0, p1, p2, p3, viewports, v);
}

// The contours of viewport v when they clip more than its rectangle (a clip boundary of its own or
// a pushed level), else null: the rectangle clipper serves.
static const ContourSet* viewportContours(const RegenState* st, int v) {
  const ClipLevel* top = st->clipStack;
  if (!top || v >= top->count) return nullptr;
  if (!st->viewports[v].clipBoundary && !top->below) return nullptr;
  return &top->sets[v];
}

static int32_t toInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  return int32_t(x);
}

static void outputPoints(DrawingDb* db, const PolyPoint* p, int32_t n, RegenState* owner);

void regenFillQuadInViewport(DrawingDb* db, const double p0[3], const double p1[3], const double p2[3],
                             const double p3[3], Mat4* viewports, int v) {
  const EntityHeader* h = gEngine->currentHeader;
  const Mat4& m = viewports[v];
  // Corners go out as p0, p1, p3, p2: the stored order of a TRACE or SOLID zigzags.
  const double* corners[4] = {p0, p1, p3, p2};
  bool ecs = h && (h->flags & ENT_FLAG_EXTRUSION) && h->kind != ENT_MLINE && h->kind != ENT_LEADER;
  double pts[8];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    double w[3] = {corners[i][0], corners[i][1], corners[i][2]};
    if (ecs) matApplyExtrusion(w);
    double x = w[0] * m[0][0] + w[1] * m[1][0] + w[2] * m[2][0] + m[3][0];
    double y = w[0] * m[0][1] + w[1] * m[1][1] + w[2] * m[2][1] + m[3][1];
    if (n > 0 && std::fabs(x - pts[2 * n - 2]) < 1e-10 && std::fabs(y - pts[2 * n - 1]) < 1e-10) continue;
    pts[2 * n] = x, pts[2 * n + 1] = y;
    ++n;
  }
  if (n > 2 && std::fabs(pts[0] - pts[2 * n - 2]) < 1e-10 && std::fabs(pts[1] - pts[2 * n - 1]) < 1e-10) --n;
  // Glyphs and multiline fills are always filled; so are the areas of class-based kinds that
  // decide for themselves (a solid hatch chooses per viewport before it fills, images and proxy
  // graphics follow their own rules). LWPOLYLINE widths follow FILLMODE and the view like the
  // other areas.
  const uint16_t kind = h ? uint16_t(h->kind) : 0;
  bool ownRule = h && h->kind >= ENT_FIRST_CLASS_KIND && kind != dbClassTypeLwPolyline(db);
  bool fill = h && (h->kind == ENT_MLINE || h->kind == ENT_TEXT || ownRule || regenFillWanted(db, viewports, v));
  if (n == 1) {
    regenOutputSegment(db, pts, pts, v);
    return;
  }
  if (n == 2) {
    regenOutputSegment(db, pts, pts + 2, v);
    return;
  }
  if (!fill) {
    for (int i = 0; i < n; ++i) regenOutputSegment(db, &pts[2 * i], &pts[2 * ((i + 1) % n)], v);
    return;
  }
  RegenState* st = db->regenState;
  RegenState* owner = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  if (v == 0 && !owner->extentsKnown && gDevice->clipActive == 0) {
    for (int i = 0; i < n; ++i) {
      owner->extents[0] = std::min(owner->extents[0], pts[2 * i]);
      owner->extents[1] = std::min(owner->extents[1], pts[2 * i + 1]);
      owner->extents[2] = std::max(owner->extents[2], pts[2 * i]);
      owner->extents[3] = std::max(owner->extents[3], pts[2 * i + 1]);
    }
  }
  if (const ContourSet* clip = viewportContours(st, v)) {
    PolyPoint poly[4];
    for (int i = 0; i < n; ++i) poly[i] = {pts[2 * i], pts[2 * i + 1]};
    double box[4];
    PolyPoint direct[4];
    int32_t got = polySetIsRect(clip, box) ? polyLoopInsideRect(poly, n, box, direct) : -1;
    if (got >= 0) {
      if (got >= 3) outputPoints(db, direct, got, v == 0 ? nullptr : owner);
      return;
    }
    ContourSet area{0, nullptr, nullptr}, result{0, nullptr, nullptr}, none{0, nullptr, nullptr};
    polySetFromPoints(&area, n, poly);
    if (got == -2)
      polyClip(POLY_UNION, &area, &none, &result);  // inside the rectangle: no need to sweep it
    else
      polyIntersect(&area, clip, &result);
    if (result.count > 0) regenOutputContourSet(db, &result, v == 0 ? nullptr : owner);
    polyFreeContourSet(&area);
    polyFreeContourSet(&result);
    return;
  }
  double out[2 * 16];
  int32_t k = regenClipPolygonToRect(pts, n, st->viewports[v].clipRect, out);
  DevPoint dp[16];
  for (int32_t i = 0; i < k && i < 16; ++i) dp[i] = {toInt(out[2 * i] + 0.1), toInt(out[2 * i + 1] + 0.1)};
  regenOutputPolygon(db, dp, k < 16 ? k : 16);
}

int32_t regenClipPolygonToRect(const double* in, int32_t n, const double rect[4], double* out) {
  const double win[4] = {rect[0], rect[1], rect[2] - 0.5, rect[3] - 0.5};
  std::vector<double> cur(in, in + 2 * n), next;
  for (int edge = 0; edge < 4 && !cur.empty(); ++edge) {
    next.clear();
    size_t m = cur.size() / 2;
    auto inside = [&](double x, double y) {
      switch (edge) {
        case 0:
          return x >= win[0];
        case 1:
          return y >= win[1];
        case 2:
          return x <= win[2];
        default:
          return y <= win[3];
      }
    };
    auto cross = [&](double ax, double ay, double bx, double by) {
      double t;
      if (edge == 0 || edge == 2) {
        double xe = edge == 0 ? win[0] : win[2];
        t = (xe - ax) / (bx - ax);
        next.push_back(xe), next.push_back(ay + t * (by - ay));
      } else {
        double ye = edge == 1 ? win[1] : win[3];
        t = (ye - ay) / (by - ay);
        next.push_back(ax + t * (bx - ax)), next.push_back(ye);
      }
    };
    for (size_t i = 0; i < m; ++i) {
      double ax = cur[2 * ((i + m - 1) % m)], ay = cur[2 * ((i + m - 1) % m) + 1];
      double bx = cur[2 * i], by = cur[2 * i + 1];
      bool ain = inside(ax, ay), bin = inside(bx, by);
      if (bin) {
        if (!ain) cross(ax, ay, bx, by);
        next.push_back(bx), next.push_back(by);
      } else if (ain) {
        cross(ax, ay, bx, by);
      }
    }
    cur.swap(next);
  }
  int32_t k = int32_t(cur.size() / 2);
  for (int32_t i = 0; i < 2 * k; ++i) out[i] = cur[size_t(i)];
  return k;
}

void regenOutputPolygon(DrawingDb* db, const DevPoint* points, int32_t n) {
  if (n < 3 || !gDevice->polygon) return;
  bool sameX = true, sameY = true;
  for (int32_t i = 1; i < n; ++i) {
    sameX = sameX && points[i].x == points[0].x;
    sameY = sameY && points[i].y == points[0].y;
  }
  if (sameX || sameY) return;
  DevIndexRange range{0, int16_t(n - 1)};
  gDevice->polygon(&range, points, db->userValue);
}

static void growExtents(RegenState* owner, const PolyPoint* p, int32_t n) {
  if (!owner || owner->extentsKnown) return;
  for (int32_t i = 0; i < n; ++i) {
    owner->extents[0] = std::min(owner->extents[0], p[i].x);
    owner->extents[1] = std::min(owner->extents[1], p[i].y);
    owner->extents[2] = std::max(owner->extents[2], p[i].x);
    owner->extents[3] = std::max(owner->extents[3], p[i].y);
  }
}

static void outputPoints(DrawingDb* db, const PolyPoint* p, int32_t n, RegenState* owner) {
  std::vector<DevPoint> dp(size_t(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) dp[size_t(i)] = {toInt(p[i].x), toInt(p[i].y)};
  growExtents(owner, p, n);
  regenOutputPolygon(db, dp.data(), n);
}

void regenOutputContourSet(DrawingDb* db, const ContourSet* set, RegenState* owner) {
  bool strips = false;
  for (int32_t i = 0; i < set->count; ++i) strips = strips || set->contours[i].count > 9;
  if (!strips) {
    for (int32_t i = set->count - 1; i >= 0; --i)
      outputPoints(db, set->contours[i].vertices, set->contours[i].count, owner);
    return;
  }
  // Devices without complex polygons still fill a set of triangles right.
  TriStripSet t{0, nullptr};
  polySetToStrips(set, &t);
  for (int32_t i = t.count - 1; i >= 0; --i) {
    const VertexList& strip = t.strips[i];
    for (int32_t k = 0; k + 2 < strip.count; ++k) outputPoints(db, strip.vertices + k, 3, owner);
  }
  polyStripsFree(&t);
}

int16_t regenFillPolyPolygon(DrawingDb* db, const double (*points)[3], const uint16_t* counts, int32_t n,
                             Mat4* viewports) {
  RegenState* st = db->regenState;
  int32_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += counts[i];
  if (!st || total == 0 || !viewports) return 0;
  regenCountPrimitive(db);
  if (!engBudgetSpend()) return 0;
  RegenState* owner = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  std::vector<PolyPoint> dev(static_cast<size_t>(total));
  const EntityHeader* h = gEngine->currentHeader;
  // Glyph outlines of TrueType text come through the text's own matrices, which hold its object
  // coordinate system already, as its stroke glyphs' lines do.
  const bool text =
      h && (h->kind == ENT_TEXT || h->kind == ENT_MTEXT || h->kind == ENT_SHAPE || h->kind == ENT_TOLERANCE);
  bool ecs = h && (h->flags & ENT_FLAG_EXTRUSION) && h->kind != ENT_MLINE && h->kind != ENT_LEADER && !text;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) {
    if (!regenViewportDrawable(st, v)) continue;
    const Mat4& m = viewports[v];
    // The box of every loop together, and whether every coordinate is finite.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    bool finite = true;
    for (int32_t k = 0; k < total; ++k) {
      double w[3] = {points[k][0], points[k][1], points[k][2]};
      if (ecs) matApplyExtrusion(w);
      PolyPoint d{w[0] * m[0][0] + w[1] * m[1][0] + w[2] * m[2][0] + m[3][0],
                  w[0] * m[0][1] + w[1] * m[1][1] + w[2] * m[2][1] + m[3][1]};
      dev[size_t(k)] = d;
      finite = finite && std::isfinite(d.x) && std::isfinite(d.y);
      lo[0] = d.x < lo[0] ? d.x : lo[0];
      lo[1] = d.y < lo[1] ? d.y : lo[1];
      hi[0] = d.x > hi[0] ? d.x : hi[0];
      hi[1] = d.y > hi[1] ? d.y : hi[1];
    }
    if (first == 0 && last == 1 && gDevice->clipActive == 0 && owner && !owner->extentsKnown) {
      // The box of the points grows the extents as the points one by one would.
      owner->extents[0] = std::min(owner->extents[0], lo[0]);
      owner->extents[1] = std::min(owner->extents[1], lo[1]);
      owner->extents[2] = std::max(owner->extents[2], hi[0]);
      owner->extents[3] = std::max(owner->extents[3], hi[1]);
    }
    ContourSet rect{0, nullptr, nullptr};
    const ClipLevel* top = st->clipStack;
    const ContourSet* clip = top && v < top->count ? &top->sets[v] : nullptr;
    const double* r = st->viewports[v].clipRect;
    const PolyPoint corners[4] = {{r[0], r[1]}, {r[2] - 0.5, r[1]}, {r[2] - 0.5, r[3] - 0.5}, {r[0], r[3] - 0.5}};
    // The viewport's rectangle is made a contour set only when the clipper needs it.
    auto clipSet = [&]() -> const ContourSet* {
      if (clip) return clip;
      if (rect.count == 0) polySetFromPoints(&rect, 4, corners);
      return &rect;
    };
    if (gDevice->hostPolyPolygon && gDevice->polyPolygon) {
      // Each loop by itself, so that an island stays a contour of its own and the even-odd fill
      // of the device leaves it open. A loop wholly outside a rectangular clip, or well inside
      // it where its contour can be written directly (the same vertices), needs no clipper;
      // other loops well inside it are swept without it.
      double box[4];
      bool rectClip = (clip ? polySetIsRect(clip, box) : polyPointsAreRect(corners, 4, box)) != 0;
      // Loops that all miss a rectangular clip give nothing, each of them being dropped whole
      // (as the layout is measured, most glyphs lie beyond the page).
      if (rectClip && finite && (hi[0] < box[0] || lo[0] > box[2] || hi[1] < box[1] || lo[1] > box[3])) {
        polyFreeContourSet(&rect);
        continue;
      }
      std::vector<DevPoint> out;
      std::vector<uint16_t> outCounts;
      std::vector<PolyPoint> direct;
      int32_t at = 0;
      for (int32_t i = 0; i < n; ++i) {
        const PolyPoint* points = dev.data() + at;
        at += counts[i];
        int32_t got = -1;
        if (rectClip) {
          direct.resize(counts[i]);
          got = polyLoopInsideRect(points, counts[i], box, direct.data());
        }
        if (got >= 0) {
          if (got < 3) continue;
          for (int32_t k = 0; k < got; ++k) out.push_back({toInt(direct[size_t(k)].x), toInt(direct[size_t(k)].y)});
          outCounts.push_back(uint16_t(got));
          continue;
        }
        ContourSet loop{0, nullptr, nullptr}, res{0, nullptr, nullptr};
        polySetFromPoints(&loop, counts[i], points);
        if (got == -2) {
          // Inside the rectangle: the same contours from a sweep without it.
          ContourSet none{0, nullptr, nullptr};
          polyClip(POLY_UNION, &loop, &none, &res);
        } else {
          polyIntersect(&loop, clipSet(), &res);
        }
        for (int32_t c = 0; c < res.count; ++c) {
          const VertexList& vl = res.contours[c];
          if (vl.count < 3 || vl.count > 65535) continue;
          for (int32_t k = 0; k < vl.count; ++k) out.push_back({toInt(vl.vertices[k].x), toInt(vl.vertices[k].y)});
          outCounts.push_back(uint16_t(vl.count));
        }
        polyFreeContourSet(&loop);
        polyFreeContourSet(&res);
      }
      if (!outCounts.empty())
        gDevice->polyPolygon(out.data(), outCounts.data(), int32_t(outCounts.size()), db->userValue);
    } else {
      // Without a poly-polygon slot the loops go out as triangles of their even-odd union.
      ContourSet all{0, nullptr, nullptr};
      int32_t at = 0;
      for (int32_t i = 0; i < n; ++i) {
        polyAddContour(&all, counts[i], dev.data() + at, 0);
        at += counts[i];
      }
      TriStripSet t{0, nullptr};
      polyIntersectToStrips(&all, clipSet(), &t);
      for (int32_t i = 0; i < t.count; ++i) {
        const VertexList& strip = t.strips[i];
        for (int32_t k = 0; k + 2 < strip.count; ++k) outputPoints(db, strip.vertices + k, 3, nullptr);
      }
      polyStripsFree(&t);
      polyFreeContourSet(&all);
    }
    polyFreeContourSet(&rect);
  }
  return 1;
}
