// RAY and XLINE: the unbounded line cut to each viewport's device box and drawn there alone.
#include "engine/regen/rays.h"

#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

constexpr double kFar = 10000000000.0;

int outcode(const double p[2], const double box[4]) {
  int c = 0;
  if (p[0] < box[0])
    c |= 1;
  else if (p[0] > box[2])
    c |= 2;
  if (p[1] < box[1])
    c |= 4;
  else if (p[1] > box[3])
    c |= 8;
  return c;
}

void toDevice(const double p[3], const Mat4 m, double out[2]) {
  out[0] = p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0];
  out[1] = p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1];
}

// Where the device point q lies along the device segment a-b, as a fraction.
double fraction(const double a[2], const double b[2], const double q[2]) {
  double dx = b[0] - a[0], dy = b[1] - a[1];
  if (std::fabs(dx) >= std::fabs(dy)) return dx != 0.0 ? (q[0] - a[0]) / dx : 0.0;
  return (q[1] - a[1]) / dy;
}

}  // namespace

int16_t regenClipToBox(double p1[2], double p2[2], const double box[4]) {
  int c1 = outcode(p1, box), c2 = outcode(p2, box);
  // Each pass puts one end on a border, so four passes per end settle it.
  for (int guard = 0; guard < 16; ++guard) {
    if (c1 & c2) return 0;
    if (c1 == 0 && c2 == 0) return 1;
    if (c1 == 0) {
      std::swap(p1[0], p2[0]);
      std::swap(p1[1], p2[1]);
      std::swap(c1, c2);
    }
    if (c1 & 8) {
      p1[0] += (p2[0] - p1[0]) * (box[3] - p1[1]) / (p2[1] - p1[1]);
      p1[1] = box[3];
    } else if (c1 & 4) {
      p1[0] += (p2[0] - p1[0]) * (box[1] - p1[1]) / (p2[1] - p1[1]);
      p1[1] = box[1];
    } else if (c1 & 2) {
      p1[1] += (p2[1] - p1[1]) * (box[2] - p1[0]) / (p2[0] - p1[0]);
      p1[0] = box[2];
    } else {
      p1[1] += (p2[1] - p1[1]) * (box[0] - p1[0]) / (p2[0] - p1[0]);
      p1[0] = box[0];
    }
    c1 = outcode(p1, box);
  }
  return 0;
}

void regenDrawRayXline(DrawingDb* db, int16_t kind, const double base[3], const double direction[3], const Mat4 block,
                       Mat4* viewports, const LinetypeRecord* linetype, DrawingDb* linetypeDb) {
  RegenState* st = db->regenState;
  if (!st || !viewports) return;
  double p1[3], p2[3];
  for (int k = 0; k < 3; ++k) {
    p1[k] = base[k];
    p2[k] = base[k] + direction[k] * kFar;
    if (kind == ENT_XLINE) p1[k] = base[k] - direction[k] * kFar;
  }
  int first, last;
  regenViewportRange(db, &first, &last);
  // An unbounded line has no extents of its own. As zoom-to-extents does in CAD programs, it
  // counts by its base point and a piece one drawing unit long along it, both ways for an XLINE;
  // a RAY also reaches an eighth of a unit back, so that a drawing of rays alone shows each one
  // starting at its base point inside the page (counted forward only, the base would sit on the
  // page's edge and the ray seem to cross the whole page) while the ray still runs across most
  // of it. In a drawing with other content they never stretch the frame to the far points the
  // line is cut at. Under an insert's clip the clip boundary counts instead.
  if (first == 0 && regenViewportDrawable(st, 0) && !(gDevice->clipActive & ~1)) {
    double along[3], back[3], d[2];
    double n = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    double u = n > 0 && std::isfinite(n) ? 1.0 / n : 0.0;
    for (int k = 0; k < 3; ++k) {
      along[k] = base[k] + direction[k] * u;
      back[k] = base[k] - direction[k] * (kind == ENT_XLINE ? u : u / 8);
    }
    const double* pts[3] = {base, along, back};
    for (const double* p : pts) {
      toDevice(p, viewports[0], d);
      regenGrowMeasuredExtents(db, d);
    }
  }
  for (int v = first; v < last; ++v) {
    if (!regenViewportDrawable(st, v)) continue;
    double d1[2], d2[2];
    toDevice(p1, viewports[v], d1);
    toDevice(p2, viewports[v], d2);
    if (!std::isfinite(d1[0]) || !std::isfinite(d1[1]) || !std::isfinite(d2[0]) || !std::isfinite(d2[1])) continue;
    double c1[2] = {d1[0], d1[1]}, c2[2] = {d2[0], d2[1]};
    if (!regenClipToBox(c1, c2, st->viewports[v].clipRect)) continue;
    // Back into block coordinates: the view maps lines to lines, so the clipped ends keep
    // their fractions along the segment.
    double t1 = fraction(d1, d2, c1), t2 = fraction(d1, d2, c2);
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = p1[k] + (p2[k] - p1[k]) * t1;
      b[k] = p1[k] + (p2[k] - p1[k]) * t2;
    }
    uint8_t saved[8];
    std::memcpy(saved, st->targetSet, sizeof saved);
    std::memset(st->targetSet, 0, sizeof st->targetSet);
    st->targetSet[v >> 3] = uint8_t(1u << (v & 7));
    ++st->entitySerial;
    regenDrawLine(db, a, b, block, viewports, linetype, linetypeDb, nullptr, st->entitySerial, 0.0);
    std::memcpy(st->targetSet, saved, sizeof saved);
  }
}

void regenDrawRayXline(RegenWalk* w) {
  const EntLine& r = w->record->line;
  regenDrawRayXline(w->db, w->header->kind, r.p10, r.p11, w->block, w->viewports, w->linetype, w->linetypeDb);
}
