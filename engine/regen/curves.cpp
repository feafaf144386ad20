/*
 * Turns arcs and ellipses into chains of straight chords and hands each chord to regenDrawLine.
 * Both drawing routines take a quality from curveQuality, let curveArcSegments turn it into a
 * chord count, then step round the curve by repeated rotation. They rely on gEngine->currentHeader
 * already being the entity in hand, and each curve takes a new entitySerial from the drawing's
 * RegenState. The arc routine can also grow an extents box, with or without drawing.
 */
#include "engine/regen/curves.h"

#include <cmath>

#include "engine/core/drawing.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/regen/clip.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/text/text.h"
#include "engine/core/error_codes.h"

int32_t curveQuality(const EntityHeader* header) {
  if (header && (header->flags & ENT_FLAG_CLIP_BOUNDARY)) return gDevice->clipBoundaryQuality;
  return gDevice->arcQuality;
}

// The count grows with the square root of the scaled radius and is cut down to a multiple of 4. A
// scaled radius of 25 gives 5 * 6.28 = 31.4, so 28 chords if the limit allows. A null state or
// zero radius ends at 4.
int32_t curveCircleSegments(const RegenState* st, double radius) {
  double x = radius * (st ? st->curveScale : 0.0);
  double f = x > 0.0 ? std::sqrt(x) * CURVE_TWO_PI : 0.0;
  int32_t limit = curveSegmentLimit > 0 ? curveSegmentLimit : 64;
  // A huge or broken radius would overflow the count: it takes the cap.
  if (!(f < double(limit) + 4.0)) return limit;
  int32_t n = int32_t(f) & ~3;
  if (n < 4) n = 4;
  return n > limit ? limit : n;
}

// A nonzero quality is the number of chords per quarter turn and overrides the radius: quality 8
// over a quarter turn gives 32 * 0.25 + 0.5, cut to 8. Zero falls back to curveCircleSegments.
int32_t curveArcSegments(const RegenState* st, double sweep, double radius, int32_t quality) {
  int32_t perCircle = quality != 0 ? quality * 4 : curveCircleSegments(st, radius);
  double f = std::fabs(sweep) / CURVE_TWO_PI * perCircle + 0.5;
  // Sweeps of many turns are bounded so that a damaged angle cannot ask for billions of chords.
  if (!(f < 1e6)) f = 1e6;
  int32_t n = int32_t(f);
  return n < 2 ? 2 : n;
}

void curveDrawArc(DrawingDb* db, const double centre[3], double start, double end, double radius, const Mat4 block,
                  Mat4* viewports, uint8_t drawFlag, int32_t, const LinetypeRecord* linetype, DrawingDb* linetypeDb,
                  double* box, const Mat4* boxMatrix, double ltscale) {
  RegenState* st = db->regenState;
  if (!st || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(radius)) return;
  EntityHeader* h = gEngine->currentHeader;
  double sweep = end - start;
  // More than a whole turn draws nothing new: a damaged angle is held to one turn.
  if (std::fabs(sweep) > CURVE_TWO_PI) sweep = std::copysign(CURVE_TWO_PI, sweep);
  int32_t n = curveArcSegments(st, sweep, radius, curveQuality(h));
  double step = sweep / n;
  double cur[3] = {centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start), centre[2]};
  double total = radius * std::fabs(sweep);
  ++st->entitySerial;
  if (linetype && h) {
    double ltscaleVar = db->headerVars ? db->headerVars->LTSCALE : 1.0;
    double P = ltscaleVar * ltscale * linetype->patternLength;
    if (P > 1e-5) {
      // Stretches or shrinks the pattern so that a whole number fits. With P = 1 and both scales
      // 1, a length of 10.3 leaves 0.3, at least a quarter, so 11 patterns at scale 0.936; 10.1
      // keeps 10 at 1.01. An arc shorter than one pattern keeps the header's scale. This must
      // precede the loop, as regenDrawLine is passed no scale.
      double kd = std::trunc(total / P);
      double u = std::fabs(kd * P - total);
      if (kd != 0 && u > 1e-4 && kd < 2e9) {
        double count = (u >= P * 0.25 || kd == 1) ? kd + 1 : kd;
        h->ltscale = total / (count * linetype->patternLength * ltscaleVar);
      }
    }
  }
  double c = std::cos(step), s = std::sin(step);
  for (int32_t i = 0; i < n; ++i) {
    // Turns the previous point about the centre by one step, so rounding builds up and the last
    // point meets the end angle only closely.
    double next[3] = {centre[0] + (cur[0] - centre[0]) * c - (cur[1] - centre[1]) * s,
                      centre[1] + (cur[1] - centre[1]) * c + (cur[0] - centre[0]) * s, cur[2]};
    if (box && boxMatrix) textGrowExtents(cur, next, box, boxMatrix);
    if (drawFlag)
      regenDrawLine(db, cur, next, block, viewports, linetype, linetypeDb, nullptr, st->entitySerial, total);
    cur[0] = next[0], cur[1] = next[1], cur[2] = next[2];
  }
}

// Returns 0 only when the matrix array cannot be allocated; a missing state or a sweep that is not
// finite draws nothing and still returns 1.
int16_t curveDrawEllipse(DrawingDb* db, const EntEllipse* e, const Mat4 block, const LinetypeRecord* linetype,
                         DrawingDb* linetypeDb) {
  RegenState* st = db->regenState;
  if (!st) return 1;
  EntityHeader* h = gEngine->currentHeader;
  Mat4 F;
  double major[3] = {e->majorAxis[0], e->majorAxis[1], e->majorAxis[2]};
  Mat4 local, T;
  matSetIdentity(T);
  matTranslate(e->center, T);
  if (h && (h->flags & ENT_FLAG_EXTRUSION)) {
    Mat4 ext;
    matFromExtrusion(h->extrusion, ext);
    matMultiply(ext, T, local);
    Mat4 inv;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) inv[i][j] = local[i][j];
    // The axis end is taken back through the inverse into the ellipse's own plane, because the
    // points below are built there with z = 0.
    double world[3] = {e->center[0] + major[0], e->center[1] + major[1], e->center[2] + major[2]};
    if (regenInvertMatrix(inv)) matTransformPoint3(world, inv, major);
  } else {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) local[i][j] = T[i][j];
  }
  matMultiply(local, block, F);
  int nv = st->viewportsInUse > 0 ? st->viewportsInUse : 1;
  auto* mats = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(nv)));
  if (!mats) {
    engReportNoMemory(ENG_ERR_CURVE_MEMORY);
    return 0;
  }
  for (int v = 0; v < nv; ++v) matMultiply(F, st->viewports[v].matrix, mats[v]);
  // An end at or before the start wraps forward: from 270 to 90 degrees gives -180, then 180.
  // Equal parameters give a whole turn.
  double sweep = e->endParam - e->startParam;
  if (!std::isfinite(sweep)) {
    hostFree(mats);
    return 1;
  }
  // A sweep of many negative turns is taken modulo a turn rather than stepped up one by one.
  if (sweep <= 0) sweep = std::fmod(sweep, CURVE_TWO_PI) + CURVE_TWO_PI;
  if (sweep <= 0) sweep += CURVE_TWO_PI;
  double a = std::sqrt(major[0] * major[0] + major[1] * major[1]);
  double b = a * e->ratio;
  double r;
  // The arctangent covers only half the directions, so a negative x adds half a turn: (-1, 1)
  // gives -45 + 180 = 135 degrees. A zero x is split off to avoid the division.
  if (major[0] == 0.0)
    r = major[1] >= 0 ? CURVE_TWO_PI / 4 : -CURVE_TWO_PI / 4;
  else
    r = std::atan(major[1] / major[0]) + (major[0] < 0 ? CURVE_TWO_PI / 2 : 0.0);
  int32_t n = curveArcSegments(st, sweep, a, curveQuality(h));
  double step = sweep / n;
  double cs = std::cos(step), ss = std::sin(step), cr = std::cos(r), sr = std::sin(r);
  double ct = std::cos(e->startParam), st_ = std::sin(e->startParam);
  auto point = [&](double c, double s, double out[3]) {
    out[0] = a * c * cr - b * s * sr;
    out[1] = a * c * sr + b * s * cr;
    out[2] = 0;
  };
  double cur[3], next[3];
  point(ct, st_, cur);
  double total = a * sweep;
  ++st->entitySerial;
  for (int32_t i = 0; i < n; ++i) {
    // Advances the cosine and sine by the angle-sum formulas; both new values need the old pair,
    // hence the temporaries.
    double c2 = ct * cs - st_ * ss, s2 = st_ * cs + ct * ss;
    ct = c2, st_ = s2;
    point(ct, st_, next);
    regenDrawLine(db, cur, next, F, mats, linetype, linetypeDb, nullptr, st->entitySerial, total);
    cur[0] = next[0], cur[1] = next[1], cur[2] = next[2];
  }
  hostFree(mats);
  return 1;
}
