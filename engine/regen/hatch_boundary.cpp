// HATCH boundary loops: the boundary stream read into straight segments per loop (polylines with
// bulges; lines, arcs, elliptic arcs and splines), then the solid fill or the pattern lines.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/work_budget.h"
#include "engine/regen/curves.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/hatch.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/spline.h"
#include "engine/regen/walk.h"

namespace {

constexpr double PI = 3.14159265358979323846;

void hatchOutOfMemory() {
  gEngine->errorCode = HATCH_ERR_MEMORY;
  if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
}

bool finite2(const double p[2]) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The parameter of the point an ellipse of minor/major ratio has at an angle measured from its
// major axis: the same quadrant, tan t = tan a / ratio, whole turns kept.
double ellipseParameter(double angle, double ratio) {
  if (!(ratio > 0) || ratio == 1.0 || !std::isfinite(angle)) return angle;
  const double turns = std::floor(angle / (2 * PI)) * (2 * PI), a = angle - turns;
  double t = std::atan2(std::sin(a) / ratio, std::cos(a));
  if (t < 0) t += 2 * PI;
  // An angle just below a whole turn may come back as a parameter of 0.
  if (a > PI && t < PI / 2) t += 2 * PI;
  return turns + t;
}

}  // namespace

int16_t hatchLoopAddSegment(HatchLoop* loop, const double a[2], const double b[2]) {
  if (!finite2(a) || !finite2(b)) {
    gEngine->errorCode = HATCH_ERR_BAD_DATA;
    return 0;
  }
  // No count cuts a loop short: the drawing's work budget is what bounds a hostile one (the walk
  // stops and the drawing is reported once it is spent).
  if (!engBudgetSpend()) return 0;
  if (loop->count == loop->capacity) {
    if (loop->capacity >= UINT32_MAX / 2 || size_t(loop->capacity) * 2 > SIZE_MAX / (4 * sizeof(double))) {
      hatchOutOfMemory();
      return 0;
    }
    uint32_t cap = loop->capacity ? loop->capacity * 2 : 64;
    double* seg = static_cast<double*>(hostMalloc(size_t(cap) * 4 * sizeof(double)));
    if (!seg) {
      hatchOutOfMemory();
      return 0;
    }
    if (loop->count) std::memcpy(seg, loop->seg, size_t(loop->count) * 4 * sizeof(double));
    if (loop->seg) hostFree(loop->seg);
    loop->seg = seg;
    loop->capacity = cap;
  }
  double* s = loop->seg + size_t(loop->count) * 4;
  s[0] = a[0], s[1] = a[1], s[2] = b[0], s[3] = b[1];
  ++loop->count;
  return 1;
}

void hatchFreeLoops(HatchLoop* loops, uint32_t count) {
  if (!loops) return;
  for (uint32_t i = 0; i < count; ++i)
    if (loops[i].seg) hostFree(loops[i].seg);
  hostFree(loops);
}

int16_t hatchArcEdge(DrawingDb* db, const double centre[2], double radius, double start, double end, int32_t quality,
                     HatchLoop* loop) {
  if (!finite2(centre) || !std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end)) {
    gEngine->errorCode = HATCH_ERR_BAD_DATA;
    return 0;
  }
  RegenState* st = db->regenState;
  double sweep = end - start;
  int32_t n = curveArcSegments(st, sweep, radius, quality);
  double step = sweep / n;
  if (st) ++st->entitySerial;
  double cs = std::cos(step), sn = std::sin(step);
  double p[2] = {centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start)};
  for (int32_t i = 0; i < n; ++i) {
    double dx = p[0] - centre[0], dy = p[1] - centre[1];
    double q[2] = {centre[0] + dx * cs - dy * sn, centre[1] + dx * sn + dy * cs};
    if (!hatchLoopAddSegment(loop, p, q)) return 0;
    p[0] = q[0], p[1] = q[1];
  }
  return 1;
}

int16_t hatchEllipseEdge(DrawingDb* db, const double centre[2], const double major[2], double ratio, double start,
                         double end, int32_t quality, HatchLoop* loop) {
  if (!finite2(centre) || !finite2(major) || !std::isfinite(ratio) || !std::isfinite(start) || !std::isfinite(end)) {
    gEngine->errorCode = HATCH_ERR_BAD_DATA;
    return 0;
  }
  RegenState* st = db->regenState;
  double sweep = end - start;
  double A = std::sqrt(major[0] * major[0] + major[1] * major[1]), B = A * ratio;
  double rot;
  if (std::fabs(major[0]) >= 1e-8)
    rot = std::atan(major[1] / major[0]) + (major[0] < 0 ? PI : 0.0);
  else
    rot = major[1] >= 0 ? PI / 2 : -PI / 2;
  int32_t n = curveArcSegments(st, sweep, A, quality);
  double step = sweep / n;
  if (st) ++st->entitySerial;
  double cr = std::cos(rot), sr = std::sin(rot), cs = std::cos(step), sn = std::sin(step);
  double c = std::cos(start), s = std::sin(start);
  auto point = [&](double out[2]) {
    out[0] = centre[0] + A * c * cr - B * s * sr;
    out[1] = centre[1] + A * c * sr + B * s * cr;
  };
  double p[2], q[2];
  point(p);
  for (int32_t i = 0; i < n; ++i) {
    double c2 = c * cs - s * sn, s2 = s * cs + c * sn;
    c = c2, s = s2;
    point(q);
    if (!hatchLoopAddSegment(loop, p, q)) return 0;
    p[0] = q[0], p[1] = q[1];
  }
  return 1;
}

int16_t hatchBulgeSegment(DrawingDb* db, const double p0[2], const double p1[2], double bulge, int32_t quality,
                          HatchLoop* loop) {
  if (!std::isfinite(bulge)) {
    gEngine->errorCode = HATCH_ERR_BAD_DATA;
    return 0;
  }
  if (bulge == 0.0) return hatchLoopAddSegment(loop, p0, p1);
  double included = 4.0 * std::atan(bulge);
  double cx, cy, r;
  engArcFromChord(p0, p1, included, &cx, &cy, &r);
  // Coinciding ends give no arc: the chord stands for it.
  if (!(r > 0.0) || !std::isfinite(r)) return hatchLoopAddSegment(loop, p0, p1);
  double dx = p0[0] - cx, dy = p0[1] - cy, start;
  if (dx == 0.0)
    start = dy >= 0 ? PI / 2 : -PI / 2;
  else
    start = std::atan(dy / dx) + (dx < 0 ? PI : 0.0);
  double centre[2] = {cx, cy};
  return hatchArcEdge(db, centre, r, start, start + included, quality, loop);
}

namespace {

// Reading state of the boundary stream: every count is checked against the bytes left, so a
// damaged count cannot make the reader loop or allocate without end.
struct BoundaryReader {
  BlobStream* s;
  int32_t left;
  bool ok = true;
  bool take(int32_t n) {
    if (!ok || n < 0 || n > left) return ok = false;
    left -= n;
    return true;
  }
  double d() {
    double v = 0;
    if (take(8) && !blobReadDouble(s, &v)) ok = false;
    return v;
  }
  int32_t i32() {
    int32_t v = 0;
    if (take(4) && !blobReadInt(s, &v)) ok = false;
    return v;
  }
  int16_t i16() {
    int16_t v = 0;
    if (take(2) && !blobReadShort(s, &v)) ok = false;
    return v;
  }
  uint8_t byte() {
    uint8_t v = 0;
    if (take(1) && !blobReadByte(s, &v)) ok = false;
    return v;
  }
  void pt(double p[2]) {
    p[0] = d();
    p[1] = d();
  }
};

int16_t collectPiece(const double a[3], const double b[3], void* user) {
  return hatchLoopAddSegment(static_cast<HatchLoop*>(user), a, b);
}

// A spline edge: its knots and control points, collected as segments; the longer form (withFit)
// also carries fit points and end tangents, which draw the edge when it has too few control
// points (writers that keep only fit points leave none). 0 when the stream broke or storage ran
// out; a spline that cannot be drawn adds nothing.
int16_t splineEdge(DrawingDb* db, BoundaryReader& r, int32_t quality, HatchLoop* loop, bool keep, bool withFit,
                   bool* memory) {
  int32_t degree = r.i32();
  int16_t rational = r.i16(), periodic = r.i16();
  int32_t knots = r.i32(), controls = r.i32();
  if (!r.ok || knots < 0 || controls < 0) return r.ok = false, 0;
  int32_t per = rational ? 24 : 16;
  if (int64_t(knots) * 8 + int64_t(controls) * per > r.left) return r.ok = false, 0;
  bool degreeOk = degree >= 1 && degree <= SPLINE_MAX_DEGREE;
  bool usable = keep && degreeOk && controls >= degree + 1;
  MemBlob* data = usable ? blobCreate(4096) : nullptr;
  BlobStream* w = data ? blobOpenWrite(data) : nullptr;
  if (usable && !w) {
    if (data) blobDestroy(data);
    *memory = true;
    return 0;
  }
  bool written = true;
  for (int32_t k = 0; k < knots; ++k) {
    double v = r.d();
    if (w) written = written && blobWriteDouble(w, v);
  }
  for (int32_t k = 0; k < controls; ++k) {
    double p[3] = {0, 0, 0};
    r.pt(p);
    double weight = rational ? r.d() : 1.0;
    if (w) {
      written = written && blobWritePoint3(w, p);
      if (rational) written = written && blobWriteDouble(w, weight);
    }
  }
  if (w) blobCloseWrite(w);
  // Fit data of the longer form.
  int32_t fits = 0;
  double* fit = nullptr;
  double tangents[2][3] = {{0, 0, 0}, {0, 0, 0}};
  int16_t tangentFlags = 0;
  if (withFit && r.ok) {
    fits = r.i32();
    if (!r.ok || fits < 0 || int64_t(fits) * 16 + 34 > r.left) {
      if (data) blobDestroy(data);
      return r.ok = false, 0;
    }
    bool wanted = keep && !usable && fits >= 2;
    if (wanted) {
      fit = static_cast<double*>(hostMalloc(size_t(fits) * 2 * sizeof(double)));
      if (!fit) {
        *memory = true;
        return 0;
      }
    }
    for (int32_t k = 0; k < fits; ++k) {
      double p[2];
      r.pt(p);
      if (fit) fit[2 * size_t(k)] = p[0], fit[2 * size_t(k) + 1] = p[1];
    }
    tangentFlags = r.i16();
    r.pt(tangents[0]);
    r.pt(tangents[1]);
  }
  int16_t result = r.ok ? 1 : 0;
  auto run = [&](bool viaFit) {
    int32_t before = gEngine->errorCode;
    int16_t done = viaFit
                       ? curveCollectFitSpline(db, fit, fits, (tangentFlags & 1) ? tangents[0] : nullptr,
                                               (tangentFlags & 2) ? tangents[1] : nullptr, quality, collectPiece, loop)
                       : curveCollectSplineData(db, int16_t(degree), int16_t((rational ? 4 : 0) | (periodic ? 2 : 0)),
                                                knots, controls, data, quality, collectPiece, loop);
    if (done) return;
    if (gEngine->errorCode == HATCH_ERR_MEMORY || gEngine->errorCode == SPLINE_ERR_MEMORY ||
        gEngine->errorCode == SPLINE_ERR_FIT_MEMORY) {
      *memory = true;
      result = 0;
    } else {
      gEngine->errorCode = before;  // an undrawable edge leaves a gap, not a failure
    }
  };
  if (r.ok && data && !written) {
    *memory = true;
    result = 0;
  } else if (r.ok && data) {
    run(false);
  } else if (r.ok && fit) {
    run(true);
  }
  if (data) blobDestroy(data);
  if (fit) hostFree(fit);
  return result;
}

// Reads one loop into its segments; keep 0 reads it without keeping anything. 0 when the stream
// is broken or storage ran out (*memory then set).
int16_t readLoop(DrawingDb* db, BoundaryReader& r, int32_t flags, int32_t q, HatchLoop* loop, bool keep, bool* memory) {
  bool good = true;  // segments still accepted; a non-finite point ends that
  auto add = [&](int16_t ok) {
    if (!ok && gEngine->errorCode == HATCH_ERR_MEMORY) *memory = true;
    if (!ok) good = false;
  };
  if (flags & HATCH_LOOP_POLYLINE) {
    int16_t hasBulges = r.i16(), closed = r.i16();
    int32_t n = r.i32();
    if (!r.ok || n < 0 || int64_t(n) * (hasBulges ? 24 : 16) > r.left) return r.ok = false, 0;
    double first[2] = {0, 0}, prev[2] = {0, 0}, prevBulge = 0, firstBulge = 0;
    for (int32_t k = 0; k < n && r.ok; ++k) {
      double p[2];
      r.pt(p);
      double bulge = hasBulges ? r.d() : 0.0;
      if (k == 0) {
        first[0] = p[0], first[1] = p[1], firstBulge = bulge;
      } else if (keep && good) {
        add(hatchBulgeSegment(db, prev, p, prevBulge, q, loop));
      }
      if (*memory) return 0;
      prev[0] = p[0], prev[1] = p[1], prevBulge = bulge;
    }
    (void)firstBulge;
    if (r.ok && keep && good && closed && n > 0) add(hatchBulgeSegment(db, prev, first, prevBulge, q, loop));
  } else {
    int32_t edges = r.i32();
    if (!r.ok || edges < 0 || edges > r.left) return r.ok = false, 0;
    for (int32_t e = 0; e < edges && r.ok && !*memory; ++e) {
      uint8_t type = r.byte();
      if (type == 1) {
        double a[2], b[2];
        r.pt(a);
        r.pt(b);
        if (r.ok && keep && good) add(hatchLoopAddSegment(loop, a, b));
      } else if (type == 2) {
        double c[2];
        r.pt(c);
        double radius = r.d(), start = r.d(), end = r.d();
        int16_t ccw = r.i16();
        if (!r.ok || !keep || !good) continue;
        if (!std::isfinite(start) || !std::isfinite(end) || std::fabs(end - start) > 1e6) {
          good = false;
          gEngine->errorCode = HATCH_ERR_BAD_DATA;
          continue;
        }
        while (end < start) end += 2 * PI;
        // More than a whole turn draws nothing new.
        if (end - start > 2 * PI) end = start + 2 * PI;
        if (!ccw) start = 4 * PI - start, end = 4 * PI - end;
        add(hatchArcEdge(db, c, radius, start, end, q, loop));
      } else if (type == 3) {
        double c[2], m[2];
        r.pt(c);
        r.pt(m);
        double ratio = r.d(), start = r.d(), end = r.d();
        int16_t ccw = r.i16();
        if (!r.ok || !keep || !good) continue;
        if (std::fabs(end - start) > 2 * PI) end = start + std::copysign(2 * PI, end - start);
        // The edge keeps the angles of its ends as seen from the centre in the ellipse's own
        // frame; the curve is walked by its parameter.
        start = ellipseParameter(start, ratio), end = ellipseParameter(end, ratio);
        if (!ccw) start = 4 * PI - start, end = 4 * PI - end;
        add(hatchEllipseEdge(db, c, m, ratio, start, end, q, loop));
      } else if (type == 4 || type == 5) {
        if (!splineEdge(db, r, q, loop, keep && good, type == 5, memory)) {
          if (*memory) return 0;
          if (!r.ok) break;
        }
      }
      // Other types carry no data.
    }
  }
  if (!r.ok) return 0;
  r.i32();                     // source objects
  if (!good) loop->count = 0;  // a loop with a broken point takes no part
  return r.ok ? 1 : 0;
}

}  // namespace

namespace {

// A solid fill is filled only in the viewports that see it face on; in the others (a view from
// the side, a 3D viewport) its loops are drawn as outlines. Each part runs with the other
// viewports masked off.
int16_t fillOrOutline(DrawingDb* db, Mat4* viewports, uint32_t n, HatchLoop* loops, int16_t style, double elevation) {
  RegenState* st = db->regenState;
  if (!st || !viewports) return hatchFill(db, viewports, n, loops, style, elevation);
  uint8_t saved[8], fillMask[8], outlineMask[8];
  std::memcpy(saved, st->viewportMask, 8);
  std::memcpy(fillMask, saved, 8);
  std::memcpy(outlineMask, saved, 8);
  bool anyFill = false, anyOutline = false;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) {
    if (!regenViewportDrawable(st, v)) continue;
    uint8_t bit = uint8_t(1 << (v & 7));
    if (regenFillWanted(db, viewports, v)) {
      outlineMask[v >> 3] |= bit;
      anyFill = true;
    } else {
      fillMask[v >> 3] |= bit;
      anyOutline = true;
    }
  }
  if (anyOutline) {
    std::memcpy(st->viewportMask, outlineMask, 8);
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t k = 0; k < loops[i].count; ++k) {
        const double* sg = loops[i].seg + size_t(k) * 4;
        double a[3] = {sg[0], sg[1], elevation}, b[3] = {sg[2], sg[3], elevation};
        for (int v = first; v < last; ++v)
          if (regenViewportDrawable(st, v)) regenDrawSegment3D(db, a, b, viewports, v);
      }
  }
  int16_t ok = 1;
  if (anyFill) {
    std::memcpy(st->viewportMask, fillMask, 8);
    ok = hatchFill(db, viewports, n, loops, style, elevation);
  }
  std::memcpy(st->viewportMask, saved, 8);
  return ok;
}

}  // namespace

int16_t hatchDraw(DrawingDb* db, EntityHeader* header, EntHatch* hatch, const Mat4 block, Mat4* viewports,
                  const LinetypeRecord* linetype, DrawingDb* linetypeDb) {
  uint32_t n = hatch->loopCount;
  if (n == 0 || !hatch->boundary) return 1;
  HatchLoop* loops = static_cast<HatchLoop*>(hostMalloc(size_t(n) * sizeof(HatchLoop)));
  if (!loops) {
    hatchOutOfMemory();
    return 0;
  }
  std::memset(loops, 0, size_t(n) * sizeof(HatchLoop));
  int32_t q = curveQuality(header);
  BlobStream* s = blobOpenRead(hatch->boundary);
  if (!s) {
    hostFree(loops);
    hatchOutOfMemory();
    return 0;
  }
  BoundaryReader r{s, blobLength(hatch->boundary)};
  bool memory = false;
  uint32_t read = 0;
  int32_t lastFlags = 0;
  for (uint32_t i = 0; i < n && r.ok; ++i) {
    int32_t flags = r.i32();
    if (!r.ok) break;
    // A text-box loop is kept for solid fills and patterns alike: it is a hole around the text.
    loops[i].flags = uint8_t(flags & 0xff);
    lastFlags = flags;
    if (!readLoop(db, r, flags, q, &loops[i], true, &memory)) {
      if (memory) break;
      loops[i].count = 0;
      if (!r.ok) gEngine->errorCode = HATCH_ERR_BAD_DATA;
    }
    read = i + 1;
  }
  blobClose(s);
  if (memory) {
    hatchFreeLoops(loops, n);
    return 0;
  }
  // Loops after a broken stream are not there: the ones read are drawn.
  int16_t ok = 1;
  if (!hatch->solidFill || (lastFlags & HATCH_LOOP_FORCE_PATTERN)) {
    HatchPatternSet set{};
    // The pattern crosses the loops the hatch style keeps, as the solid fill fills them.
    int16_t style = hatch->style >= 0 && hatch->style <= 2 ? hatch->style : int16_t(0);
    if (read > 1) hatchSelectLoops(read, loops, style);
    if (hatchReadPatternLines(hatch, &set)) {
      hatchDrawPatternLines(db, viewports, read, loops, &set, hatch->elevation, block, linetype, linetypeDb);
      hatchFreePatternLines(&set);
    }
  } else {
    ok = fillOrOutline(db, viewports, read, loops, hatch->style, hatch->elevation);
  }
  hatchFreeLoops(loops, n);
  return ok;
}

void regenDrawHatchEntity(RegenWalk* w) {
  hatchDraw(w->db, w->header, &w->record->hatch, w->block, w->viewports, w->linetype, w->linetypeDb);
}
