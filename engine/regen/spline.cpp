#include "engine/regen/spline.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/regen/curves.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

// Where the pieces go: the line primitive, a write stream, or a caller's function.
struct SplineOut {
  DrawingDb* db;
  const double (*block)[4];
  Mat4* viewports;
  const LinetypeRecord* linetype;
  DrawingDb* linetypeDb;
  BlobStream* stream;
  int32_t* counter;
  SplinePieceFn fn;
  void* user;
  int16_t failed;
};

void splineFail(int32_t code) {
  if (gEngine) gEngine->errorCode = code;
}

void splineOutOfMemory(int32_t code) {
  splineFail(code);
  if (gEngine && gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
}

bool finite3(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

void splineEmit(SplineOut* o, double a[3], double b[3]) {
  // A zero weight or a broken knot gives no point: that piece is left out.
  if (o->failed || !finite3(a) || !finite3(b)) return;
  if (o->fn) {
    if (!o->fn(a, b, o->user)) o->failed = 1;
    return;
  }
  if (o->stream) {
    if (!blobWritePoint2(o->stream, a) || !blobWritePoint2(o->stream, b)) {
      o->failed = 1;
      return;
    }
    if (o->counter) ++*o->counter;
    return;
  }
  RegenState* st = o->db->regenState;
  if (!st) return;
  regenDrawLine(o->db, a, b, o->block, o->viewports, o->linetype, o->linetypeDb, nullptr, st->entitySerial, 0.0);
}

// One coordinate at t in span a, for knot vectors without their outer knots (control point k of
// the usual layout sits at index k + 1 of c).
double splineDeBoor(int p, const double* c, const double* u, double t, int a) {
  double d[SPLINE_MAX_DEGREE + 1];
  int base = a - p + 1;
  for (int m = 0; m <= p; ++m) d[m] = c[base + m];
  for (int r = 1; r <= p; ++r)
    for (int J = a + 1; J >= a - p + r + 1; --J) {
      double den = u[J + p - r] - u[J - 1];
      double w = den != 0.0 ? (u[J + p - r] - t) / den : 0.0;
      d[J - base] = w * d[J - 1 - base] + (1.0 - w) * d[J - base];
    }
  return d[p];
}

// The same on weighted points: x, y and z together so the weights are combined once.
void splineDeBoorRational(int p, const double* const c[3], const double* wt, const double* u, double t, int a,
                          double out[3]) {
  double d[3][SPLINE_MAX_DEGREE + 1], e[SPLINE_MAX_DEGREE + 1];
  int base = a - p + 1;
  for (int m = 0; m <= p; ++m) {
    e[m] = wt[base + m];
    for (int k = 0; k < 3; ++k) d[k][m] = c[k][base + m];
  }
  for (int r = 1; r <= p; ++r)
    for (int J = a + 1; J >= a - p + r + 1; --J) {
      double den = u[J + p - r] - u[J - 1];
      double w = den != 0.0 ? (u[J + p - r] - t) / den : 0.0;
      int L = J - 1 - base, R = J - base;
      double eNew = w * e[L] + (1.0 - w) * e[R];
      for (int k = 0; k < 3; ++k) d[k][R] = (w * e[L] * d[k][L] + (1.0 - w) * e[R] * d[k][R]) / eNew;
      e[R] = eNew;
    }
  for (int k = 0; k < 3; ++k) out[k] = d[k][p];
}

void splineDrawControlPolygon(SplineOut* o, const double* const c[3], int first, int n) {
  for (int k = first; k < first + n; ++k) {
    double a[3] = {c[0][k], c[1][k], c[2][k]}, b[3] = {c[0][k + 1], c[1][k + 1], c[2][k + 1]};
    splineEmit(o, a, b);
  }
}

// The span loop; weights null for the non-rational curve.
void splineDrawSpans(SplineOut* o, int p, int n, const double* const c[3], const double* wt, const double* u,
                     int32_t perSpan) {
  RegenState* st = o->db ? o->db->regenState : nullptr;
  if (st) {
    ++st->entitySerial;
    st->linetypeRestart = 0;
  }
  for (int i = p - 1; i <= n + p - 2 && !o->failed; ++i) {
    if (!(u[i + 1] > u[i])) continue;
    double step = (u[i + 1] - u[i]) / perSpan, t = u[i];
    double prev[3], pt[3];
    for (int32_t j = 0; j <= perSpan; ++j) {
      if (wt)
        splineDeBoorRational(p, c, wt, u, t, i, pt);
      else
        for (int k = 0; k < 3; ++k) pt[k] = splineDeBoor(p, c[k], u, t, i);
      if (j > 0) splineEmit(o, prev, pt);
      std::memcpy(prev, pt, sizeof pt);
      t += step;
    }
  }
  if (st) st->linetypeRestart = 1;
}

// Heap arrays of one call, released together.
struct SplineArrays {
  double* p[12] = {};
  int n = 0;
  double* take(size_t count) {
    double* a = static_cast<double*>(hostMalloc(count * sizeof(double)));
    if (a) {
      std::memset(a, 0, count * sizeof(double));
      p[n++] = a;
    }
    return a;
  }
  ~SplineArrays() {
    for (int i = 0; i < n; ++i) hostFree(p[i]);
  }
};

// Counts as int32 so that callers without a SPLINE record (hatch edges) are not held to its
// 16-bit fields.
int16_t splineControlPath(SplineOut* o, int p, int16_t flags, int32_t nk, int32_t nc, MemBlob* data, int32_t perSpan) {
  bool rational = (flags & 4) != 0;
  if (p < 1 || p > SPLINE_MAX_DEGREE || nc < p + 1 || nk < 0 || !data) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  int per = 3 + (rational ? 1 : 0);
  int64_t need = int64_t(nk) * 8 + int64_t(nc) * per * 8;
  if (blobLength(data) < need) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  int n = nc - 1;
  // Room for every index the span loop can reach, also for knot vectors that are not clamped:
  // indexes past the last control point repeat it, knots past the last repeat that knot.
  size_t coordSize = size_t(nc) + size_t(p) + 6, knotSize = size_t(nc) + 2 * size_t(p) + 4;
  SplineArrays mem;
  double* u = mem.take(knotSize);
  double* x = u ? mem.take(coordSize) : nullptr;
  double* y = x ? mem.take(coordSize) : nullptr;
  double* z = y ? mem.take(coordSize) : nullptr;
  double* wt = z && rational ? mem.take(coordSize) : nullptr;
  BlobStream* s = z && (wt || !rational) ? blobOpenRead(data) : nullptr;
  if (!s) {
    splineOutOfMemory(SPLINE_ERR_MEMORY);
    return 0;
  }
  // Stored knots are kept only when they fit the control points; otherwise a clamped uniform
  // vector takes their place.
  bool useStored = int64_t(nk) == int64_t(nc) + p + 1;
  bool ok = true;
  for (int32_t k = 0; k < nk && ok; ++k) {
    double v;
    ok = blobReadDouble(s, &v) && std::isfinite(v);
    if (useStored) u[k] = v;
  }
  for (int k = 0; k < nc && ok; ++k) {
    double pt[3];
    ok = blobReadDoubles(s, pt, 3) && finite3(pt);
    x[k + 1] = pt[0], y[k + 1] = pt[1], z[k + 1] = pt[2];
    if (ok && rational) ok = blobReadDouble(s, &wt[k + 1]) && std::isfinite(wt[k + 1]);
  }
  blobClose(s);
  if (!ok) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  int total = nc + p + 1;
  if (!useStored) {
    int k = 0;
    for (; k <= p; ++k) u[k] = 0.0;
    int m = nc - p - 1;
    for (int j = 0; j < m; ++j, ++k) u[k] = u[k - 1] + 1.0 / (m + 1);
    for (int j = 0; j <= p; ++j, ++k) u[k] = 1.0;
  }
  for (size_t k = size_t(total); k < knotSize; ++k) u[k] = u[total - 1];
  double* c[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    c[a][0] = c[a][1];
    for (size_t k = size_t(nc) + 1; k < coordSize; ++k) c[a][k] = c[a][nc];
  }
  if (wt) {
    wt[0] = wt[1];
    for (size_t k = size_t(nc) + 1; k < coordSize; ++k) wt[k] = wt[nc];
  }
  if (p == 1) {
    RegenState* st = o->db ? o->db->regenState : nullptr;
    if (st) ++st->entitySerial, st->linetypeRestart = 0;
    splineDrawControlPolygon(o, c, 1, n);
    if (st) st->linetypeRestart = 1;
  } else {
    splineDrawSpans(o, p, n, c, wt, u, perSpan);
  }
  return o->failed ? 0 : 1;
}

}  // namespace

// Parameters by the square root of the chord length.
static void splineChordParams(int n, const double* X, const double* Y, const double* Z, double* t) {
  t[0] = 0.0;
  for (int k = 1; k <= n; ++k) {
    double dx = X[k + 1] - X[k], dy = Y[k + 1] - Y[k], dz = Z[k + 1] - Z[k];
    t[k] = t[k - 1] + std::sqrt(std::sqrt(dx * dx + dy * dy + dz * dz));
  }
}

static void splineInterpSystem(int n, const double* t, double* a, double* b, double* c) {
  auto h = [&](int k) { return k < 0 || k >= n ? 0.0 : t[k + 1] - t[k]; };
  a[0] = c[0] = 0.0, b[0] = 1.0;
  a[n] = c[n] = 0.0, b[n] = 1.0;
  for (int i = 1; i <= n - 1; ++i) {
    double S = h(i - 1) + h(i);
    double left = h(i - 2) + h(i - 1) + h(i), right = h(i - 1) + h(i) + h(i + 1);
    a[i] = h(i) * h(i) / left / S;
    b[i] = (h(i) * (h(i - 2) + h(i - 1)) / left + h(i - 1) * (h(i) + h(i + 1)) / right) / S;
    c[i] = h(i - 1) * h(i - 1) / right / S;
  }
}

static void splineTridiagFactor(int n, const double* a, const double* b, const double* c, double* l, double* u) {
  u[0] = b[0];
  for (int i = 1; i <= n; ++i) {
    l[i] = a[i] / u[i - 1];
    u[i] = b[i] - l[i] * c[i - 1];
  }
}

static void splineBesselStart(int n, const double* t, double* X) {
  if (n == 1) {
    X[1] = (2 * X[0] + X[3]) / 3;
    return;
  }
  double s = (t[2] - t[1]) / (t[2] - t[0]);
  double q = (X[2] - s * s * X[0] - (1 - s) * (1 - s) * X[3]) / (2 * s * (1 - s));
  X[1] = 2 * (s * X[0] + (1 - s) * q) / 3 + X[0] / 3;
}

static void splineBesselEnd(int n, const double* t, double* X) {
  if (n == 1) {
    X[2] = (2 * X[3] + X[0]) / 3;
    return;
  }
  double s = (t[n] - t[n - 1]) / (t[n] - t[n - 2]);
  int k = n == 2 ? 0 : n - 1;
  double q = (X[n] - s * s * X[k] - (1 - s) * (1 - s) * X[n + 2]) / (2 * s * (1 - s));
  X[n + 1] = 2 * (s * q + (1 - s) * X[n + 2]) / 3 + X[n + 2] / 3;
}

static void splineTridiagSolve(int n, const double* c, const double* l, const double* u, const double* X, double* y,
                               double* ctrl) {
  y[0] = X[1];
  for (int i = 1; i <= n; ++i) y[i] = X[i + 1] - l[i] * y[i - 1];
  double* x = ctrl + 1;  // x[i] lands at control index i + 1
  x[n] = y[n] / u[n];
  for (int i = n - 1; i >= 1; --i) x[i] = (y[i] - c[i] * x[i + 1]) / u[i];
  x[0] = y[0];
  ctrl[0] = X[0];
  ctrl[n + 2] = X[n + 2];
}

// Fit arrays laid out for degree 3 (X[0] = X[1] = F[0], X[k + 1] = F[k], X[n + 2] = X[n + 3] =
// F[n]); writes t[0..n] and the n + 3 control points. An end tangent (null, or a vector that is
// not zero) replaces the Bessel condition at its end: the second control point lies along it at a
// third of the end chord, so the curve leaves in that direction at the speed of the chord.
static int16_t splineInterpolateFit(int n, double* const fit[3], double* t, double* const ctrl[3],
                                    const double* startTangent, const double* endTangent) {
  SplineArrays work;
  double* a = work.take(size_t(n) + 3);
  double* b = a ? work.take(size_t(n) + 3) : nullptr;
  double* c = b ? work.take(size_t(n) + 3) : nullptr;
  double* l = c ? work.take(size_t(n) + 3) : nullptr;
  double* u = l ? work.take(size_t(n) + 3) : nullptr;
  double* y = u ? work.take(size_t(n) + 3) : nullptr;
  if (!y) {
    splineOutOfMemory(SPLINE_ERR_FIT_MEMORY);
    return 0;
  }
  splineChordParams(n, fit[0], fit[1], fit[2], t);
  splineInterpSystem(n, t, a, b, c);
  splineTridiagFactor(n, a, b, c, l, u);
  auto chord = [&](int i) {  // |F[i + 1] - F[i]|, before the end conditions overwrite the arrays
    double s2 = 0;
    for (int k = 0; k < 3; ++k) s2 += (fit[k][i + 2] - fit[k][i + 1]) * (fit[k][i + 2] - fit[k][i + 1]);
    return std::sqrt(s2);
  };
  double firstChord = chord(0), lastChord = chord(n - 1);
  for (int k = 0; k < 3; ++k) splineBesselStart(n, t, fit[k]);
  for (int k = 0; k < 3; ++k) splineBesselEnd(n, t, fit[k]);
  auto length = [](const double* v) { return v ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : 0.0; };
  double ls = length(startTangent), le = length(endTangent);
  if (ls > 0 && std::isfinite(ls))
    for (int k = 0; k < 3; ++k) fit[k][1] = fit[k][0] + startTangent[k] / ls * firstChord / 3;
  if (le > 0 && std::isfinite(le))
    for (int k = 0; k < 3; ++k) fit[k][n + 1] = fit[k][n + 2] - endTangent[k] / le * lastChord / 3;
  for (int k = 0; k < 3; ++k) splineTridiagSolve(n, c, l, u, fit[k], y, ctrl[k]);
  return 1;
}

namespace {

// Releases a caller's fit arrays on every way out.
struct CallerArrays {
  double* a[3];
  ~CallerArrays() {
    for (double* p : a)
      if (p) hostFree(p);
  }
};

// count: the fit points of the record's blob or of the caller's arrays; tangents null or given.
int16_t splineFitPath(SplineOut* o, EntSpline* sp, int32_t count, double* fitX, double* fitY, double* fitZ,
                      int32_t perSpan, const double* startTangent, const double* endTangent) {
  CallerArrays given{{fitX, fitY, fitZ}};
  bool caller = fitX || fitY || fitZ;
  if (count < 2 || (caller && !(fitX && fitY && fitZ)) || (!caller && !sp->data) ||
      (!caller && blobLength(sp->data) < int64_t(count) * 24)) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  // The interpolation is cubic whatever degree is stored: other degrees would index outside the
  // arrays it lays out.
  const int p = 3;
  int n = count - 1;
  size_t size = size_t(n) + 2 * p;
  SplineArrays mem;
  double* fit[3] = {fitX, fitY, fitZ};
  if (!caller)
    for (double*& f : fit) f = mem.take(size);
  double* u = fit[2] ? mem.take(size) : nullptr;
  double* cx = u ? mem.take(size_t(n) + 3) : nullptr;
  double* cy = cx ? mem.take(size_t(n) + 3) : nullptr;
  double* cz = cy ? mem.take(size_t(n) + 3) : nullptr;
  if (!cz) {
    splineOutOfMemory(SPLINE_ERR_MEMORY);
    return 0;
  }
  if (!caller) {
    BlobStream* s = blobOpenRead(sp->data);
    if (!s) {
      splineOutOfMemory(SPLINE_ERR_MEMORY);
      return 0;
    }
    int kept = 0;
    bool ok = true;
    for (int k = 0; k < count && ok; ++k) {
      double pt[3];
      ok = blobReadDoubles(s, pt, 3) && finite3(pt);
      if (!ok) break;
      if (kept > 0 && pt[0] == fit[0][kept] && pt[1] == fit[1][kept] && pt[2] == fit[2][kept]) continue;
      ++kept;
      for (int a = 0; a < 3; ++a) fit[a][kept] = pt[a];
    }
    blobClose(s);
    if (!ok) {
      splineFail(SPLINE_ERR_BAD_DATA);
      return 0;
    }
    sp->fitCount = int16_t(kept);
    n = kept - 1;
  } else {
    for (int k = 1; k <= count; ++k)
      if (!std::isfinite(fit[0][k]) || !std::isfinite(fit[1][k]) || !std::isfinite(fit[2][k])) {
        splineFail(SPLINE_ERR_BAD_DATA);
        return 0;
      }
  }
  if (n < 1) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  for (int a = 0; a < 3; ++a) {
    fit[a][0] = fit[a][1];
    fit[a][n + 2] = fit[a][n + 3] = fit[a][n + 1];
  }
  double* ctrl[3] = {cx, cy, cz};
  if (!splineInterpolateFit(n, fit, u + 2, ctrl, startTangent, endTangent)) {
    splineFail(SPLINE_ERR_MEMORY);
    return 0;
  }
  u[0] = u[1] = u[2];
  u[n + 3] = u[n + 4] = u[n + 2];
  sp->knotCount = int16_t(n + 4);
  // Fit points carry no weights: the curve is drawn non-rational.
  splineDrawSpans(o, p, n, ctrl, nullptr, u, perSpan);
  return o->failed ? 0 : 1;
}

int16_t splineRun(SplineOut* o, EntSpline* sp, double* fitX, double* fitY, double* fitZ, int32_t perSpan) {
  if (perSpan <= 0) perSpan = 10;
  if (uint16_t(sp->fitCount) == 0 || sp->controlCount != 0 || sp->knotCount != 0) {
    for (double* f : {fitX, fitY, fitZ})
      if (f) hostFree(f);
    return splineControlPath(o, sp->degree, sp->flags, uint16_t(sp->knotCount), uint16_t(sp->controlCount), sp->data,
                             perSpan);
  }
  return splineFitPath(o, sp, uint16_t(sp->fitCount), fitX, fitY, fitZ, perSpan, nullptr, nullptr);
}

}  // namespace

int16_t curveDrawSpline(DrawingDb* db, EntSpline* spline, const Mat4 block, Mat4* viewports, double* fitX, double* fitY,
                        double* fitZ, const LinetypeRecord* linetype, DrawingDb* linetypeDb, int32_t segmentsPerSpan,
                        BlobStream* stream, int32_t* counter) {
  SplineOut o{db, block, viewports, linetype, linetypeDb, stream, counter, nullptr, nullptr, 0};
  if (!spline || (!stream && (!db || !viewports))) {
    for (double* f : {fitX, fitY, fitZ})
      if (f) hostFree(f);
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  return splineRun(&o, spline, fitX, fitY, fitZ, segmentsPerSpan);
}

int16_t curveCollectSpline(DrawingDb* db, EntSpline* spline, int32_t segmentsPerSpan, SplinePieceFn fn, void* user) {
  SplineOut o{db, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fn, user, 0};
  if (!spline || !fn) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  return splineRun(&o, spline, nullptr, nullptr, nullptr, segmentsPerSpan);
}

void regenDrawSplineEntity(RegenWalk* w) {
  curveDrawSpline(w->db, &w->record->spline, w->block, w->viewports, nullptr, nullptr, nullptr, w->linetype,
                  w->linetypeDb, curveQuality(w->header), nullptr, nullptr);
}

int16_t curveCollectSplineData(DrawingDb* db, int16_t degree, int16_t flags, int32_t knotCount, int32_t controlCount,
                               MemBlob* data, int32_t segmentsPerSpan, SplinePieceFn fn, void* user) {
  SplineOut o{db, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fn, user, 0};
  if (!fn) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  return splineControlPath(&o, degree, flags, knotCount, controlCount, data,
                           segmentsPerSpan > 0 ? segmentsPerSpan : 10);
}

int16_t curveCollectFitSpline(DrawingDb* db, const double* xy, int32_t count, const double* startTangent,
                              const double* endTangent, int32_t segmentsPerSpan, SplinePieceFn fn, void* user) {
  if (!fn || !xy || count < 2) {
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  // The caller layout: point k at index k + 1, room for count + 6; repeats in a row are left out
  // (a zero chord has no parameter step).
  size_t room = size_t(count) + 6;
  double* a[3];
  for (double*& p : a) p = static_cast<double*>(hostMalloc(room * sizeof(double)));
  if (!a[0] || !a[1] || !a[2]) {
    for (double* p : a)
      if (p) hostFree(p);
    splineOutOfMemory(SPLINE_ERR_MEMORY);
    return 0;
  }
  for (double* p : a) std::memset(p, 0, room * sizeof(double));
  int32_t kept = 0;
  for (int32_t k = 0; k < count; ++k) {
    double x = xy[2 * size_t(k)], y = xy[2 * size_t(k) + 1];
    if (kept > 0 && x == a[0][kept] && y == a[1][kept]) continue;
    ++kept;
    a[0][kept] = x, a[1][kept] = y;
  }
  EntSpline sp;
  std::memset(&sp, 0, sizeof sp);
  sp.degree = 3;
  SplineOut o{db, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fn, user, 0};
  if (kept < 2) {
    for (double* p : a) hostFree(p);
    splineFail(SPLINE_ERR_BAD_DATA);
    return 0;
  }
  return splineFitPath(&o, &sp, kept, a[0], a[1], a[2], segmentsPerSpan > 0 ? segmentsPerSpan : 10, startTangent,
                       endTangent);
}
