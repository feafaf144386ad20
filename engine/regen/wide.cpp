/*
 * Turns the vertices of a polyline into wide pieces: dashed lines, filled quads or outlines, with
 * mitred or square joints between them. The order of calls is plineWideBegin, plineDrawWide for
 * each vertex, plineCloseWide for a closed polyline, then plineFinishWide. Vertices pass through a
 * three-place window, so a segment A-B is drawn only when the vertex after it is known, and arcs
 * are first cut into straight pieces that go through the same window. The corners where one piece
 * ends are carried on as the start of the next. All of this lives in the single static gp, so one
 * polyline must be finished before another begins.
 */
#include "engine/regen/wide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/curves.h"
#include "engine/regen/dash.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinRatio = 0.50536052;

// One polyline's drawing state, from plineWideBegin to plineFinishWide.
struct PlineState {
  // 0 before the first vertex, 1 while vertices go straight into the window, 2 while an arc's
  // start waits in held for the vertex that ends it.
  int16_t state;
  // Counts vertices taken by plineDrawWide, including the copies fed in by plineCloseWide. Arc
  // pieces and merged duplicates are not counted.
  int16_t vertexCount;
  int16_t firstSegment;
  // Set when a closed polyline's first wide segment was put off; plineFinishWide then draws it
  // from deferredEnd.
  int16_t deferred;
  int16_t closed;
  WideVertex held;      // arc start vertex of state 2
  WideVertex slots[3];  // the window's storage
  WideVertex* win[3];   // A, B, C (oldest first); null when empty
  int filled;
  WideVertex firstCopy;
  // The end of the first drawn segment. When the polyline starts with an arc, this is the end of
  // the arc's first piece, not the second vertex given.
  WideVertex secondCopy;
  int16_t haveFirst, haveSecond;
  WidePair carried;      // start corners of the next piece
  WidePair deferredEnd;  // end corners of the deferred first segment
  // Set by a zero-width segment, which leaves only a point in carried, so the next wide segment
  // must start from its own corners.
  uint8_t thin;
  uint8_t squareNext;  // the next piece starts square from this pair
  WidePair squarePair;
  double savedLtscale;
  uint8_t savedGeneration;
  double startOffsetDir;
};
// Shared by every function below; plineWideBegin clears it whole.
PlineState gp;

// The tolerance grows with the coordinates: two values near 1000 match when they differ by less
// than about 0.000002, while near zero the fixed 1e-10 decides.
bool coincide(double a, double b) { return std::fabs(a - b) < (std::fabs(a) + std::fabs(b)) * 1e-9 + 1e-10; }
bool samePoint(const double a[3], const double b[3]) { return coincide(a[0], b[0]) && coincide(a[1], b[1]); }
void copyPoint(double d[3], const double s[3]) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }

// fmod keeps the sign of its argument, so a negative angle needs one more turn: -pi/2 becomes
// 3pi/2.
double normalise(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a;
}

// Once three vertices are in, the pointers rotate and the oldest slot is overwritten in place. A
// pointer taken from win therefore shows another vertex after three more pushes, and must not be
// kept across them.
void pushVertex(const WideVertex* v) {
  if (gp.filled < 3) {
    WideVertex* slot = &gp.slots[gp.filled];
    *slot = *v;
    gp.win[gp.filled++] = slot;
    // Keep the newest in C once the window is full; before that the newest is the last filled.
    return;
  }
  WideVertex* oldest = gp.win[0];
  gp.win[0] = gp.win[1];
  gp.win[1] = gp.win[2];
  *oldest = *v;
  gp.win[2] = oldest;
}

WideVertex* newest() { return gp.filled ? gp.win[gp.filled - 1] : nullptr; }

// Gives the two corners at each end of a-b, with p[0] on the left of the direction of travel. A
// segment from (0,0) to (5,0) of width 2 with perpendicular ends starts at (0,1) and (0,-1). Both
// widths and both directions come from a; b supplies only its position.
void segmentCorners(const WideVertex* a, const WideVertex* b, WidePair* ap, WidePair* bp) {
  double d;
  if (b->p[0] == a->p[0])
    d = b->p[1] > a->p[1] ? kPi / 2 : -kPi / 2;
  else
    d = std::atan2(b->p[1] - a->p[1], b->p[0] - a->p[0]);
  double perp = normalise(d + kPi / 2);
  auto dir = [&](double given) {
    double x = normalise(given == WIDE_PERPENDICULAR ? perp : given);
    double diff = std::fabs(x - perp);
    // Turns a direction by half a turn when it points to the right side, so that p[0] stays left
    // on clockwise arcs too. With perp at pi/2, a radius at 3pi/2 differs by pi and becomes pi/2.
    // Differences above 3pi/2 are only the wrap at zero and are left alone.
    if (diff >= kPi / 2 && diff <= 3 * kPi / 2) x = normalise(x + kPi);
    return x;
  };
  double s = dir(a->startDir), e = dir(a->endDir);
  auto put = [](const double p[3], double a, double width, WidePair* out) {
    double dx = width == 0.0 ? 0.0 : width / 2 * std::cos(a), dy = width == 0.0 ? 0.0 : width / 2 * std::sin(a);
    out->p[0][0] = p[0] + dx, out->p[0][1] = p[1] + dy, out->p[0][2] = p[2];
    out->p[1][0] = p[0] - dx, out->p[1][1] = p[1] - dy, out->p[1][2] = p[2];
  };
  put(a->p, s, a->startWidth, ap);
  put(b->p, e, a->endWidth, bp);
}

void swapXY(double a[3], double b[3]) {
  std::swap(a[0], b[0]);
  std::swap(a[1], b[1]);
}

// Temporarily changes LTSCALE and dashAdjust for one wide segment. It has to run before
// dashedLinetype, which reads dashAdjust, and be paired with ltscaleEnd, as the header variable
// would otherwise keep the changed scale. With PSLTSCALE at 1 both functions do nothing.
void ltscaleBegin(DrawingDb* db, const WideVertex* a) {
  HeaderVars* hv = db->headerVars;
  RegenState* st = db->regenState;
  if (!hv || hv->PSLTSCALE == 1) return;
  gp.savedLtscale = hv->LTSCALE;
  gp.savedGeneration = st->dashAdjust;
  double w = st->linetypeWidth;
  if (a->startWidth != 0.0 && a->endWidth != 0.0) {
    w = hv->LTSCALE != 0.0 ? a->minWidth / hv->LTSCALE : 0.0;
    st->linetypeWidth = w;
    st->linetypeWidthZero = w == 0.0 ? 1 : 0;
    // On an arc piece the scale shrinks with the width. With r = 10 and w = 4 the factor is (10 -
    // (2 - 16/80)) / 10 = 0.82.
    if (a->arcLength != 0.0 && a->arcRadius != 0.0) {
      double r = a->arcRadius;
      hv->LTSCALE = (r - (w / 2 - w * w / (8 * r))) / r * hv->LTSCALE;
    }
  }
  // With both scales 1, a width of 3 gives s = 6 and dashes stay on; a width of 1 gives 2, and
  // outside paper space the segment is drawn solid.
  double s = st->viewports[0].linetypeScale * hv->LTSCALE;
  if (w != 0.0) s = 2 * s * w;
  // Dashes too small to show are not generated.
  st->dashAdjust = (st->paperSpace || s > 4.0) ? 1 : 0;
}

void ltscaleEnd(DrawingDb* db) {
  HeaderVars* hv = db->headerVars;
  RegenState* st = db->regenState;
  if (!hv || hv->PSLTSCALE == 1) return;
  hv->LTSCALE = gp.savedLtscale;
  st->dashAdjust = gp.savedGeneration;
  st->linetypeWidth = 0.0;
  st->linetypeWidthZero = 1;
}

bool dashedLinetype(DrawingDb* db, const LinetypeRecord* lt) {
  const RegenState* st = db->regenState;
  return st->dashAdjust && regenLineSwitch && lt && dbHandleCompare(lt->handle, st->firstLinetypeHandle) != 0;
}

// Draws the four sides as separate lines. The serial advances by linetypeRestart before each side,
// so a non-zero restart gives each side its own serial.
void outline(DrawingDb* db, const double a[3], const double b[3], const double c[3], const double d[3], Mat4* viewports,
             const LinetypeRecord* lt, DrawingDb* ltDb) {
  RegenState* st = db->regenState;
  const double* pts[5] = {a, b, c, d, a};
  Mat4 identity;
  matSetIdentity(identity);
  for (int i = 0; i < 4; ++i) {
    double p[3], q[3];
    copyPoint(p, pts[i]);
    copyPoint(q, pts[i + 1]);
    st->entitySerial += st->linetypeRestart;
    regenDrawLine(db, p, q, identity, viewports, lt, ltDb, nullptr, st->entitySerial, 0.0);
  }
}

// The segment A-B of the window, C the vertex after B or none.
int16_t drawSegment(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt, DrawingDb* ltDb,
                    WideVertex* A, WideVertex* B, WideVertex* C) {
  // Zero width at both ends is drawn as a plain line at once, even as the first segment of a
  // closed polyline, because it has no corners that depend on the closing joint.
  if (A->startWidth == 0.0 && A->endWidth == 0.0) {
    double a[3], b[3];
    copyPoint(a, A->p);
    copyPoint(b, B->p);
    regenDrawLine(db, a, b, block, viewports, lt, ltDb, nullptr, A->serial, A->arcTotal);
    WideWork* ww = static_cast<WideWork*>(regenWorkArea);
    copyPoint(ww->pendStart[0].p[0], B->p);
    copyPoint(ww->pendStart[0].p[1], B->p);
    gp.thin = 1;
    if (gp.firstSegment) {
      gp.secondCopy = *B;
      gp.secondCopy.bulge = 0.0;
      gp.haveSecond = 1;
      gp.firstSegment = 0;
    }
    copyPoint(gp.carried.p[0], B->p);
    copyPoint(gp.carried.p[1], B->p);
    gp.squareNext = 0;
    return 1;
  }
  // A segment without length has no direction. Leaving here keeps carried and firstSegment as they
  // were for the next one.
  if (A->p[0] == B->p[0] && A->p[1] == B->p[1]) return 1;
  // Keeps the directions actually used at the first vertex for the closing pass. The added 20000
  // is a tag that plineDrawWide looks for, and takes off, when this vertex returns as the end of
  // an arc.
  if (gp.firstSegment && gp.haveFirst) {
    gp.firstCopy.startDir = A->startDir + 20000.0;
    gp.firstCopy.endDir = A->endDir;
  }
  WidePair as, bs;
  segmentCorners(A, B, &as, &bs);
  if (gp.firstSegment || gp.thin)
    gp.carried = as;
  else if (gp.squareNext)
    gp.carried = gp.squarePair;
  gp.squareNext = 0;
  gp.thin = 0;
  WidePair E = bs;
  bool square = false;
  // Chooses the end corners E at B. On a horizontal or vertical run of unchanged width the next
  // segment's start corners serve directly. Otherwise the sides are mitred or, where the tests
  // below rule that out, the joint is square.
  if (C) {
    WidePair cb, cc;
    segmentCorners(B, C, &cb, &cc);
    bool sameX = A->p[0] == B->p[0] && B->p[0] == C->p[0];
    bool sameY = A->p[1] == B->p[1] && B->p[1] == C->p[1];
    if ((sameX || sameY) && A->endWidth == B->startWidth) {
      E = cb;
    } else {
      double angle = engAngleAtVertex(A->p, B->p, C->p);
      double ratio = plineJoinRatio(A, B, C);
      // Arc pieces keep the bulge of their start vertex, so this is true exactly where an arc
      // meets a straight segment, not between pieces of arcs.
      bool oneBulge = (A->bulge != 0.0) != (B->bulge != 0.0);
      bool noMiter = angle < ratio || (A->endWidth != 0.0 && B->startWidth == 0.0) || oneBulge ||
                     (angle > 3.014240230182893 && A->endWidth != B->startWidth);
      if (!noMiter) {
        // Each side is extended to meet the same side of the next segment. A side shrunk to a
        // point has no direction, so that point is used instead.
        for (int k = 0; k < 2; ++k) {
          const double *a = as.p[k], *b = bs.p[k], *c = cb.p[k], *d = cc.p[k];
          if (samePoint(a, b))
            copyPoint(E.p[k], a);
          else if (samePoint(c, d))
            copyPoint(E.p[k], d);
          // Parallel sides without a shared end: the square joint's corner.
          else if (!plineLinesMeet(a, b, c, d, E.p[k]))
            copyPoint(E.p[k], b);
        }
      } else {
        E = bs;
        // Outside the closing pass, a square joint makes the next segment start from its own
        // corners. During the closing pass the next segment starts from this one's end corners.
        if (gDevice->closingByte == 0) {
          square = true;
          gp.squarePair = cb;
        }
      }
    }
  }
  double x[3];
  // If the two long sides cross, the quad would be a bow tie; exchanging the end corners untwists
  // it.
  if (plineSegmentsCross(E.p[0], gp.carried.p[0], E.p[1], gp.carried.p[1], x)) swapXY(E.p[0], E.p[1]);
  // The start corners of a closed polyline's first segment depend on the joint with the closing
  // segment, which is not known yet. Only its end corners are stored, and the second segment goes
  // on from them.
  if (gp.firstSegment && gp.closed) {
    gp.secondCopy = *B;
    gp.secondCopy.bulge = 0.0;
    gp.haveSecond = 1;
    gp.deferred = 1;
    gp.deferredEnd = E;
    if (square)
      gp.carried = gp.squarePair;
    else
      gp.carried = E;
    gp.firstSegment = 0;
    return 1;
  }
  for (int k = 0; k < 2; ++k) gp.carried.p[k][2] = A->p[2], E.p[k][2] = B->p[2];
  ltscaleBegin(db, A);
  if (dashedLinetype(db, lt)) {
    WideSegment seg{A->startWidth, A->endWidth, 0.0, A->startDir, A->endDir};
    double a[3], b[3];
    copyPoint(a, A->p);
    copyPoint(b, B->p);
    regenDrawLine(db, a, b, block, viewports, lt, ltDb, &seg, A->serial, A->arcTotal);
  } else if (db->headerVars && db->headerVars->FILLMODE != 0) {
    regenFillQuad(db, E.p[0], E.p[1], gp.carried.p[0], gp.carried.p[1], viewports);
  } else {
    // The corners go round the edge here, whereas regenFillQuad above takes them as two end pairs.
    // The two orders are not interchangeable.
    outline(db, gp.carried.p[1], gp.carried.p[0], E.p[0], E.p[1], viewports, lt, ltDb);
  }
  ltscaleEnd(db);
  if (square)
    gp.carried = gp.squarePair;
  else
    gp.carried = E;
  gp.firstSegment = 0;
  return 1;
}

// With fewer than three vertices nothing is drawn; plineFinishWide handles what is left.
void drawWindow(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt, DrawingDb* ltDb) {
  if (gp.filled == 3) drawSegment(db, block, viewports, lt, ltDb, gp.win[0], gp.win[1], gp.win[2]);
}

void serialStep(DrawingDb* db, WideVertex* v) {
  RegenState* st = db->regenState;
  st->entitySerial += st->linetypeRestart;
  v->serial = st->entitySerial;
}

void straightVertex(DrawingDb* db, WideVertex* v, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt,
                    DrawingDb* ltDb) {
  v->arcLength = 0.0;
  v->arcTotal = 0.0;
  serialStep(db, v);
  v->minWidth = std::min(v->startWidth, v->endWidth);
  pushVertex(v);
  drawWindow(db, block, viewports, lt, ltDb);
}

// The arc from H to V as straight wide pieces along its radii.
int16_t drawBulge(DrawingDb* db, const WideVertex* H, const WideVertex* V, const Mat4 block, Mat4* viewports,
                  const LinetypeRecord* lt, DrawingDb* ltDb) {
  // Only the start points of the pieces are pushed. The end vertex V is left to the caller, which
  // pushes it or holds it as the start of the next arc.
  RegenState* st = db->regenState;
  if (H->bulge == 0.0) return 1;
  if (std::fabs(H->p[0] - V->p[0]) < 1e-6 && std::fabs(H->p[1] - V->p[1]) < 1e-6) return 1;
  // The bulge is the tangent of a quarter of the sweep, so a bulge of 1 is a half circle and a
  // negative one runs clockwise.
  double sweep = 4.0 * std::atan(H->bulge);
  if (sweep == 0.0 || !std::isfinite(sweep)) return 1;
  double cx, cy, r;
  engArcFromChord(H->p, V->p, sweep, &cx, &cy, &r);
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return 1;
  double dx = H->p[0] - cx, dy = H->p[1] - cy;
  double angle;
  if (dx == 0.0)
    angle = dy >= 0 ? kPi / 2 : -kPi / 2;
  else
    angle = std::atan(dy / dx) + (dx < 0 ? kPi : 0.0);
  // The sweep and the width change are shared evenly. Widths 1 to 3 over n = 4 pieces give 1 to
  // 1.5, 1.5 to 2, 2 to 2.5 and 2.5 to 3.
  int32_t n = curveArcSegments(st, sweep, r, curveQuality(gEngine->currentHeader));
  double step = sweep / n, widthStep = (H->endWidth - H->startWidth) / n;
  WideVertex P = *H;
  // One serial is taken for the whole arc and copied into each piece.
  serialStep(db, &P);
  P.arcRadius = r;
  P.arcLength = r * st->viewports[0].linetypeScale * std::fabs(sweep);
  P.arcTotal = r * std::fabs(sweep);
  P.minWidth = std::min(H->startWidth, H->endWidth);
  // Primes the loop, where each piece takes its start width from the end width of the piece
  // before.
  P.endWidth = H->startWidth;
  gp.startOffsetDir = angle;
  // A count of 1 means H is the polyline's first vertex. Its saved copy gets the same width limit
  // as the pieces, so the closing pass meets matching widths.
  if (gp.vertexCount == 1 && gp.haveFirst) {
    gp.firstCopy.startWidth = std::min(gp.firstCopy.startWidth, 2 * r);
    gp.firstCopy.endWidth = std::min(gp.firstCopy.endWidth, 2 * r);
  }
  for (int32_t i = 0; i < n; ++i) {
    // Both ends are cut along radii, so neighbouring pieces share their corners. Limiting the
    // width to 2r keeps the inner edge from passing the centre.
    P.startDir = angle;
    P.endDir = angle + step;
    P.startWidth = std::min(P.endWidth, 2 * r);
    P.endWidth = std::min(P.endWidth + widthStep, 2 * r);
    P.p[0] = cx + r * std::cos(angle);
    P.p[1] = cy + r * std::sin(angle);
    pushVertex(&P);
    drawWindow(db, block, viewports, lt, ltDb);
    angle += step;
  }
  return 1;
}

}  // namespace

// Solves p1 + t*d1 = p3 + u*d2 in x and y; z is taken from p1. For (0,0)-(2,0) and (1,-1)-(1,1),
// den is -4, t and u are both 0.5, and the point is (1,0). On failure the outputs are left alone.
int16_t plineLineIntersect(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                           double out[3], double* t, double* u) {
  double d1[2] = {p2[0] - p1[0], p2[1] - p1[1]}, d2[2] = {p4[0] - p3[0], p4[1] - p3[1]};
  double w[2] = {p3[0] - p1[0], p3[1] - p1[1]};
  double den = d2[0] * d1[1] - d2[1] * d1[0];
  double tt, uu;
  // The cross product is measured against the dot product, so the test does not depend on length.
  // It also catches a line of zero length. Parallel lines count as meeting only if they share an
  // end point.
  if (std::fabs(den) <= 1e-9 * std::fabs(d1[0] * d2[0] + d1[1] * d2[1])) {
    const double* ends[4][2] = {{p1, p3}, {p1, p4}, {p2, p3}, {p2, p4}};
    const double tu[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    int k = 0;
    while (k < 4 && !samePoint(ends[k][0], ends[k][1])) ++k;
    if (k == 4) return 0;
    tt = tu[k][0], uu = tu[k][1];
  } else {
    tt = (d2[0] * w[1] - d2[1] * w[0]) / den;
    uu = (d1[0] * w[1] - d1[1] * w[0]) / den;
  }
  if (!std::isfinite(tt) || !std::isfinite(uu)) return 0;
  if (out) out[0] = p1[0] + tt * d1[0], out[1] = p1[1] + tt * d1[1], out[2] = p1[2];
  if (t) *t = tt;
  if (u) *u = uu;
  return 1;
}

// Touching at an end counts as crossing, with a small tolerance on t and u.
int16_t plineSegmentsCross(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                           double out[3]) {
  double t, u, x[3];
  if (!plineLineIntersect(p1, p2, p3, p4, x, &t, &u)) return 0;
  if (t < -1e-12 || t > 1.000000000001 || u < -1e-12 || u > 1.000000000001) return 0;
  if (out) copyPoint(out, x);
  return 1;
}

int16_t plineLinesMeet(const double p1[3], const double p2[3], const double p3[3], const double p4[3], double out[3]) {
  return plineLineIntersect(p1, p2, p3, p4, out, nullptr, nullptr);
}

// The smallest angle at b that still allows a mitre; it rises with taper and with unequal lengths.
// Widths 2 to 4 then 4 to 4, over lengths 4 and 1, give m = 1 and 1/4 * sqrt(4) = 0.5 on top of
// kMinRatio.
double plineJoinRatio(const WideVertex* a, const WideVertex* b, const WideVertex* c) {
  double m = (std::fabs(a->startWidth - a->endWidth) + std::fabs(b->startWidth - b->endWidth)) / 2;
  double ab = vecDistance(a->p, b->p), bc = vecDistance(b->p, c->p);
  if (m == 0.0 || ab < 1e-13 || bc < 1e-13) return kMinRatio;
  double longer = std::max(ab, bc), shorter = std::min(ab, bc);
  return m / longer * std::sqrt(longer / shorter) + kMinRatio;
}

void plineWideBegin(DrawingDb*, int16_t closed) {
  gp = PlineState{};
  gp.closed = closed;
}

void plineDrawWide(DrawingDb* db, const WideVertex* vertex, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt,
                   DrawingDb* ltDb) {
  WideVertex V = *vertex;
  if (gp.state == 0) {
    gp.filled = 0;
    gp.deferred = 0;
    gp.firstSegment = 1;
    gp.state = 1;
    if (!gp.haveFirst) {
      gp.firstCopy = V;
      gp.haveFirst = 1;
    }
  }
  if (gp.state == 1) {
    if (V.bulge != 0.0) {
      gp.held = V;
      gp.state = 2;
    } else {
      WideVertex* c = newest();
      // A repeated point would make a segment without length, so the newest vertex just takes over
      // the new widths. Returning here leaves vertexCount unchanged.
      if (c && c->p[0] == V.p[0] && c->p[1] == V.p[1] && c->p[2] == V.p[2]) {
        c->startWidth = V.startWidth;
        c->endWidth = V.endWidth;
        return;
      }
      V.startDir = V.endDir = WIDE_PERPENDICULAR;
      straightVertex(db, &V, block, viewports, lt, ltDb);
    }
  } else {
    // The held vertex's arc can be drawn now that its end is known. If V starts another arc it is
    // held in turn, otherwise it enters the window as a straight vertex.
    drawBulge(db, &gp.held, &V, block, viewports, lt, ltDb);
    if (V.bulge != 0.0) {
      gp.held = V;
    } else {
      gp.state = 1;
      if (V.startDir > 20000.0)
        V.startDir -= 20000.0;
      else
        V.startDir = V.endDir = WIDE_PERPENDICULAR;
      straightVertex(db, &V, block, viewports, lt, ltDb);
    }
    // The arc's end vertex takes the pieces' last radial direction at its start side.
  }
  ++gp.vertexCount;
}

// Feeds the first and second vertices in again. For a triangle 1-2-3, the first copy draws 2-3 and
// the second draws 3-1 with its joint at 1; the deferred 1-2 is left to plineFinishWide.
void plineCloseWide(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt, DrawingDb* ltDb) {
  if (!gp.haveFirst || gp.vertexCount < 2) return;
  gDevice->closingByte = 1;
  // The closing pass ends straight on the first vertex; its own arc was the first segment.
  WideVertex first = gp.firstCopy;
  first.bulge = 0.0;
  plineDrawWide(db, &first, block, viewports, lt, ltDb);
  // Tested only after the first vertex went in: with just two vertices, that push is what
  // processes the first segment and saves the second copy.
  if (gp.haveSecond) {
    WideVertex second = gp.secondCopy;
    plineDrawWide(db, &second, block, viewports, lt, ltDb);
  }
}

int16_t plineFinishWide(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* lt, DrawingDb* ltDb) {
  RegenState* st = db->regenState;
  if (gp.vertexCount <= 1) {
    regenClearWidePending();
    gp.state = 0;
    return 1;
  }
  if (!gp.closed) {
    // An open polyline ended on a vertex with a bulge. No vertex follows to end an arc, so it
    // becomes a straight end point.
    if (gp.state == 2) {
      WideVertex H = gp.held;
      H.startDir = H.endDir = WIDE_PERPENDICULAR;
      H.bulge = 0.0;
      straightVertex(db, &H, block, viewports, lt, ltDb);
    }
    // Shift with an empty newest slot: the last segment has no vertex after it.
    if (gp.filled == 3)
      drawSegment(db, block, viewports, lt, ltDb, gp.win[1], gp.win[2], nullptr);
    else if (gp.filled == 2)
      drawSegment(db, block, viewports, lt, ltDb, gp.win[0], gp.win[1], nullptr);
  } else if (gp.deferred && gp.filled == 3) {
    // The window holds the last vertex, the first and the copy of the second: the first segment
    // runs from B to the copy, with B's widths.
    WideVertex* B = gp.win[1];
    // Repeats the drawing steps of drawSegment for the deferred segment, whose start corners are
    // now those carried from the closing segment.
    ltscaleBegin(db, B);
    WidePair E = gp.deferredEnd;
    // After a thin closing segment the first one starts square with its own corners, as any
    // wide segment after a thin one does; the thin segment left only a point to start from.
    if (gp.thin) {
      WidePair start, unused;
      segmentCorners(B, &gp.secondCopy, &start, &unused);
      gp.carried = start;
    }
    double x[3];
    if (plineSegmentsCross(E.p[0], gp.carried.p[0], E.p[1], gp.carried.p[1], x)) swapXY(E.p[0], E.p[1]);
    for (int k = 0; k < 2; ++k) E.p[k][2] = gp.secondCopy.p[2], gp.carried.p[k][2] = B->p[2];
    if (dashedLinetype(db, lt)) {
      if (B->startWidth != 0.0 || gp.secondCopy.startWidth != 0.0) {
        WideSegment seg{B->startWidth, gp.secondCopy.startWidth, 0.0, B->startDir, B->endDir};
        double a[3], b[3];
        copyPoint(a, B->p);
        copyPoint(b, gp.secondCopy.p);
        regenDrawLine(db, a, b, block, viewports, lt, ltDb, &seg, B->serial, B->arcTotal);
      }
    } else if (db->headerVars && db->headerVars->FILLMODE != 0) {
      regenFillQuad(db, E.p[0], E.p[1], gp.carried.p[0], gp.carried.p[1], viewports);
    } else {
      outline(db, gp.carried.p[1], gp.carried.p[0], E.p[0], E.p[1], viewports, lt, ltDb);
    }
    ltscaleEnd(db);
  }
  // Dashes of wide segments are gathered while drawing and sent out here, before
  // regenClearWidePending drops what is pending. With PSLTSCALE non-zero they are flushed per
  // viewport, starting from index 1.
  if (regenLineSwitch && lt && dbHandleCompare(lt->handle, st->firstLinetypeHandle) != 0) {
    const HeaderVars* hv = db->headerVars;
    if (!hv || hv->PSLTSCALE == 0) {
      regenDashFlushWide(db, viewports);
    } else {
      for (int v = 1; v < ENG_DASH_STATES; ++v) regenDashFlushWideViewport(db, viewports, int16_t(v));
    }
  }
  regenClearWidePending();
  gp.state = 0;
  return 1;
}
