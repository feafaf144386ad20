// The dashed and wide paths of the line primitive: a segment is cut into the pieces of its
// linetype, measured in device units, centred on the entity, and (for wide polylines) turned into
// filled quadrilaterals.
#include "engine/regen/dash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/record_sizes.h"
#include "engine/core/tables.h"
#include "engine/regen/fill.h"
#include "engine/regen/line.h"
#include "engine/regen/linetype_element.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/wide.h"

extern const size_t regenWorkAreaSize = sizeof(WideWork);
extern const size_t regenDashStateSize = sizeof(DashState);

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// A segment is cut into at most this many pieces; the rest is drawn solid so that a view zoomed
// far into one viewport cannot turn a line into an unbounded stream of dashes.
constexpr int32_t kMaxPieces = 1000000;

// Machinery kept between calls of one serial, and per call.
struct DashGlobals {
  double scale;  // s: pattern units to device units
  double remaining;
  double direction[3];
  uint8_t patternStale = 1;
  double patternDevice;  // P'
  double sideAngle;      // A
};
DashGlobals g;

WideWork* work() { return static_cast<WideWork*>(regenWorkArea); }

int elementCount(const LinetypeRecord* lt) {
  if (!lt) return 0;
  return std::clamp<int>(lt->dashCount, 0, LTYPE_MAX_ELEMENTS);
}

double normalise(double a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0) a += kTwoPi;
  return a;
}

bool dashableKind(const RegenState* st, const EntityHeader* h) {
  if (!h) return false;
  switch (h->kind) {
    case ENT_LINE:
    case ENT_CIRCLE:
    case ENT_ARC:
    case ENT_RAY:
    case ENT_XLINE:
    case ENT_ELLIPSE:
    case ENT_MLINE:
    case ENT_TOLERANCE:
    case ENT_LEADER:
    case ENT_SPLINE:
      return true;
    default:
      break;
  }
  if (h->kind >= ENT_FIRST_CLASS_KIND) return true;  // HATCH and every class-based kind
  return st->polylineHeader && !st->polyline3d;
}

void resetState(DashState& d) {
  // widePending is left alone, because a quadrilateral held back from the previous line still has
  // to be flushed. firstOverride and repetitions need no reset: needsInit makes centre write them.
  d.needsInit = d.firstPending = d.joinFirst = 1;
  d.index = 0;
  d.consumed = 0.0;
  d.allGaps = 0;
  std::memset(d.drawn, 0, sizeof d.drawn);
}

// Shares what whole patterns leave over between both ends of the line. With elements 6 and -2,
// scale 1 and a length of 28, three repetitions fit and 4 is left over, so the first dash becomes
// (6 + 4) / 2 = 5. The pieces then run 5, -2, 6, -2, 6, -2, which makes 23, and the closing piece
// takes the last 5.
void centre(DashState& d, const LinetypeRecord* lt, double length, double total, double viewportScale,
            const RegenState* st) {
  const EntityHeader* h = gEngine->currentHeader;
  int n = elementCount(lt);
  // A nonzero total replaces this segment's own length, so that a serial of several segments is
  // centred as one line.
  double tot = total == 0.0 ? length : total * viewportScale;
  double P = g.patternDevice;
  double reps = P <= 1e-7 ? 0.0 : std::trunc(tot / P + 1e-12);
  d.repetitions = reps >= double(DASH_UNLIMITED) ? DASH_UNLIMITED : int32_t(reps);
  if (d.repetitions == 0 && n > 0) {
    bool anyDash = false;
    for (int i = 0; i < n; ++i) anyDash = anyDash || lt->elements[i].length > 0;
    d.allGaps = anyDash ? 0 : 1;
  }
  bool generated = h && (h->kind == ENT_SPLINE || h->kind == ENT_LEADER);
  // Without an end to the repetitions there is no closing piece, so the pattern carries on over
  // the joints between segments instead of finishing at each one.
  if ((generated || st->polylineHeader) && st->linetypeRestart == 0) d.repetitions = DASH_UNLIMITED;
  if (n == 0) {
    d.firstOverride = -1.0;
    d.repetitions = 0;
  } else {
    double r = std::fmod(tot, P);
    // The test is negated so that it also catches the NaN that fmod gives for P = 0. A remainder
    // within 1e-12 of P counts as a whole pattern, to match the allowance in reps.
    if (!(P >= r + 1e-12)) r = 0.0;
    double e0 = lt->elements[0].length, w = st->linetypeWidth;
    if (e0 != 0.0 && e0 <= w) e0 = w;
    d.firstOverride = e0 == 0.0 ? 0.0 : ((e0 * g.scale + r) / 2.0) / g.scale;
  }
  d.needsInit = 0;
}

// Wide pieces: interpolation of widths and side angles over the segment (device distances).
struct WideInterp {
  const WideSegment* seg;
  double L0;
  double widthAt(double pos) const {
    if (L0 == 0.0) return seg->startWidth;
    return seg->startWidth + (seg->endWidth - seg->startWidth) * pos / L0;
  }
  // Turns the shorter way round: from 0.1 to 6.2, s is raised by 2π and the half-way angle is
  // about 0.008 rather than 3.15. When both angles are WIDE_PERPENDICULAR their difference is 0,
  // so the marker comes through unchanged and widePiece can still recognise it.
  double angleAt(double pos) const {
    if (L0 == 0.0) return seg->startAngle;
    double s = seg->startAngle, e = seg->endAngle;
    if (s < 0) s += kTwoPi;
    if (e < 0) e += kTwoPi;
    if (std::fabs(s - e) > kPi) {
      if (s < e)
        s += kTwoPi;
      else
        e += kTwoPi;
    }
    return seg->startAngle + (e - s) * pos / L0;
  }
};

bool inBox(const double p[3], const double a[3], const double b[3]) {
  return p[0] >= std::min(a[0], b[0]) && p[0] <= std::max(a[0], b[0]) && p[1] >= std::min(a[1], b[1]) &&
         p[1] <= std::max(a[1], b[1]);
}

void copyPoint(double d[3], const double s[3]) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; }

void fillOne(DrawingDb* db, const double p1[3], const double p2[3], const double p3[3], const double p4[3],
             Mat4* viewports, int v) {
  if (regenViewportDrawable(db->regenState, v)) regenFillQuadInViewport(db, p1, p2, p3, p4, viewports, v);
}

// Sends a ready quadrilateral to the slot's viewport (per-viewport mode) or every drawable one.
void emitQuad(DrawingDb* db, Mat4* viewports, int slot, bool perViewport, const double a[3], const double b[3],
              const double c[3], const double d[3]) {
  if (perViewport) {
    fillOne(db, a, b, c, d, viewports, slot);
    return;
  }
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) fillOne(db, a, b, c, d, viewports, v);
}

void flushSlot(DrawingDb* db, Mat4* viewports, int slot, bool perViewport) {
  WideWork* w = work();
  DashState& d = regenDashState[slot];
  WidePair& s = w->pendStart[slot];
  WidePair& e = w->pendEnd[slot];
  double x[3];
  // If the two long sides cross, the start corners are exchanged; otherwise the four corners would
  // fill as a bow tie.
  if (plineSegmentsCross(s.p[0], e.p[0], s.p[1], e.p[1], x)) {
    double t[3];
    copyPoint(t, s.p[0]);
    copyPoint(s.p[0], s.p[1]);
    copyPoint(s.p[1], t);
  }
  if (perViewport)
    fillOne(db, s.p[0], s.p[1], e.p[0], e.p[1], viewports, slot);
  else
    regenFillQuad(db, s.p[0], s.p[1], e.p[0], e.p[1], viewports);
  d.widePending = 0;
}

// One pen-down piece of a wide segment: joined to the pending quadrilateral or made pending.
void widePiece(DrawingDb* db, Mat4* viewports, int slot, bool perViewport, const WideInterp& wi, const double p[3],
               const double q[3], double pos1, double pos2, bool dashed, double total) {
  // The new corners are held back until the next piece arrives, because only then is it known
  // where the sides of both meet. A call therefore emits the piece before its own, and the last
  // one stays pending until a flush.
  WideWork* w = work();
  DashState& d = regenDashState[slot];
  WideSegment rec = *wi.seg;
  rec.startAngle = wi.angleAt(pos1);
  rec.endAngle = wi.angleAt(pos2);
  // A piece of no length has no direction from which regenWideCorners could take a perpendicular,
  // so the dot borrows the side angle of the whole segment.
  if (rec.startAngle == WIDE_PERPENDICULAR && p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
    rec.startAngle = rec.endAngle = g.sideAngle;
  double w1 = wi.widthAt(pos1), w2 = wi.widthAt(pos2);
  regenWideCorners(&rec, p, q, w1, w2, &w->curStart, &w->curEnd);
  WidePair& ps = w->pendStart[slot];
  WidePair& pe = w->pendEnd[slot];
  if (!d.widePending) {
    ps = w->curStart;
    pe = w->curEnd;
    d.widePending = 1;
    w->prevEndWidth[slot] = w2;
    return;
  }
  for (int k = 0; k < 2; ++k)
    if (inBox(ps.p[k], w->curStart.p[k], w->curEnd.p[k])) copyPoint(ps.p[k], w->curStart.p[k]);
  bool joined;
  // From the second joint of a serial on, or when a total is given, pieces are joined whatever the
  // angle. The tests below concern the first joint only.
  if (!d.joinFirst || total != 0.0) {
    joined = true;
  } else {
    double prev = w->prevEndWidth[slot];
    double angle = engAngleAtVertex(w->prevStart, p, q);
    // The first joint is mitred only on a solid line whose angle there is at least 0.5 radian.
    // Above about 3.014 radians the widths on both sides must also be equal, and a start of zero
    // width is not joined to an end that had width.
    joined = !dashed && (prev == 0.0 || w1 != 0.0) && angle >= 0.5 && (angle <= 3.014240230182893 || prev == w1);
  }
  if (joined) {
    for (int k = 0; k < 2 && joined; ++k)
      joined =
          plineLineIntersect(ps.p[k], pe.p[k], w->curStart.p[k], w->curEnd.p[k], w->join.p[k], nullptr, nullptr) != 0;
    // Parallel sides without a shared end: the pending piece goes out square rather than being lost.
  }
  if (joined) {
    double x[3];
    for (int k = 0; k < 2; ++k) w->join.p[k][2] = pe.p[k][2];
    // Both tests untangle the corner order, first where the long sides cross, then where the two
    // end edges cross. Without them the fill would fold over itself.
    if (plineSegmentsCross(ps.p[0], w->join.p[0], ps.p[1], w->join.p[1], x)) std::swap(ps.p[0], ps.p[1]);
    if (plineSegmentsCross(ps.p[0], ps.p[1], w->join.p[0], w->join.p[1], x)) std::swap(ps.p[0], w->join.p[0]);
  } else {
    w->join = pe;
  }
  d.joinFirst = 0;
  w->prevEndWidth[slot] = w2;
  emitQuad(db, viewports, slot, perViewport, ps.p[0], ps.p[1], w->join.p[0], w->join.p[1]);
  ps = joined ? w->join : w->curStart;
  pe = w->curEnd;
}

void drawPiece(DrawingDb* db, const double p[3], const double q[3], Mat4* viewports, int slot, bool perViewport,
               bool dots) {
  RegenState* st = db->regenState;
  auto one = [&](int v) {
    if (!regenViewportDrawable(st, v)) return;
    if (dots) {
      regenDrawSegment3D(db, p, p, viewports, v);
      regenDrawSegment3D(db, q, q, viewports, v);
    } else {
      regenDrawSegment3D(db, p, q, viewports, v);
    }
  };
  if (perViewport) {
    one(slot);
    return;
  }
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) one(v);
}

// The shape or text of element k completed at q, in every viewport the slot stands for.
void drawElement(DrawingDb* db, const double q[3], const Mat4 block, int slot, bool perViewport,
                 const LinetypeRecord* lt, DrawingDb* linetypeDb, int k) {
  RegenState* st = db->regenState;
  const LinetypeElement& el = lt->elements[k];
  bool text = (el.flags & 2) != 0;
  if (!text && el.shapeNumber == 0) return;
  DashState& d = regenDashState[slot];
  if (d.drawn[k]) return;
  const EntityHeader* h = gEngine->currentHeader;
  double lineScale = (db->headerVars ? db->headerVars->LTSCALE : 1.0) * (h ? h->ltscale : 1.0);
  const char* string = nullptr;
  if (text) {
    int off = std::clamp<int>(el.textOffset, 0, int(sizeof lt->textArea) - 1);
    string = lt->textArea + off;
  }
  int first, last;
  regenViewportRange(db, &first, &last);
  if (perViewport) first = slot, last = slot + 1;
  for (int v = first; v < last; ++v) {
    if (!regenViewportDrawable(st, v)) continue;
    double scale = lineScale;
    uint8_t savedMask[8];
    std::memcpy(savedMask, st->viewportMask, sizeof savedMask);
    if (perViewport) {
      double own = st->viewports[v].linetypeScale;
      // The dashes are sized with viewport 0's scale, so the element is brought to the same
      // measure: with 2 in viewport 0 and 8 here, the factor is 0.25.
      if (own != 0.0) scale *= st->viewports[0].linetypeScale / own;
      // The element's strokes pass the viewport loop again: only this viewport may take them.
      std::memset(st->viewportMask, 0xFF, sizeof st->viewportMask);
      // A set bit shuts a viewport out. For v = 10 this clears bit 2 of byte 1, which leaves 0xFB
      // there and 0xFF elsewhere.
      st->viewportMask[v >> 3] = uint8_t(~(1u << (v & 7)));
    }
    // Drawing the strokes may change both serials. Were they not put back, the next segment of
    // this line would not match lineSerial and its pattern would start afresh.
    int32_t es = st->entitySerial, ls = st->lineSerial;
    regenDrawLinetypeElement(db, int16_t(v), q, block, scale, g.sideAngle, &el, string, linetypeDb);
    st->entitySerial = es;
    st->lineSerial = ls;
    std::memcpy(st->viewportMask, savedMask, sizeof savedMask);
  }
  d.drawn[k] = 1;
}

}  // namespace

void regenClearWidePending() {
  if (!regenDashState) return;
  for (int i = 0; i < ENG_DASH_STATES; ++i) regenDashState[i].widePending = 0;
}

void regenDashFlushWide(DrawingDb* db, Mat4* viewports) {
  if (regenDashState && regenDashState[0].widePending) flushSlot(db, viewports, 0, false);
}

void regenDashFlushWideViewport(DrawingDb* db, Mat4* viewports, int16_t v) {
  if (!regenDashState || v < 0 || v >= ENG_DASH_STATES || !regenDashState[v].widePending) return;
  flushSlot(db, viewports, v, true);
}

int16_t regenWideCorners(const WideSegment* seg, const double start[3], const double end[3], double startWidth,
                         double endWidth, WidePair* startPair, WidePair* endPair) {
  double dir;
  if (end[0] == start[0])
    dir = end[1] - start[1] >= 0 ? kPi / 2 : -kPi / 2;
  else
    dir = std::atan2(end[1] - start[1], end[0] - start[0]);
  double h = normalise(dir + kPi / 2);
  auto side = [&](double a) {
    a = normalise(a == WIDE_PERPENDICULAR ? h : a);
    double diff = std::fabs(a - h);
    // A side angle more than a quarter turn from the left normal is turned round, so that point 0
    // stays on the left. For travel along +x, h is π/2; an angle of 3π/2 differs by π and becomes
    // π/2. A difference above 3π/2 is really less than a quarter turn, measured across zero.
    if (diff >= kPi / 2 && diff <= 4.71238898038469) a = normalise(a + kPi);
    return a;
  };
  auto pair = [&](const double p[3], double a, double width, WidePair* out) {
    double dx = width / 2 * std::cos(a), dy = width / 2 * std::sin(a);
    if (width == 0.0) dx = dy = 0.0;
    out->p[0][0] = p[0] + dx, out->p[0][1] = p[1] + dy, out->p[0][2] = p[2];
    out->p[1][0] = p[0] - dx, out->p[1][1] = p[1] - dy, out->p[1][2] = p[2];
  };
  pair(start, side(seg->startAngle), startWidth, startPair);
  pair(end, side(seg->endAngle), endWidth, endPair);
  return 2;
}

// Picks the closing piece, the centred first element, or an ordinary element less what earlier
// segments used. It advances the slot's state but not g.remaining, which the caller must reduce
// before the next call.
double regenDashNextPiece(DrawingDb* db, const double start[3], double end[3], double current[3], int16_t v,
                          uint8_t* firstPending, const LinetypeRecord* lt) {
  const RegenState* st = db->regenState;
  DashState& d = regenDashState[v];
  int n = elementCount(lt);
  // The wrap waits for the next call, so the count drops only when a new pass begins. Once it
  // reaches 0, the first element of that pass is the closing piece.
  if (d.index >= n) {
    if (d.repetitions != DASH_UNLIMITED) --d.repetitions;
    d.index = 0;
    std::memset(d.drawn, 0, sizeof d.drawn);
  }
  double e = lt->elements[d.index].length;
  const bool wz = st->linetypeWidthZero != 0;
  const double w = st->linetypeWidth, s = g.scale;
  if (!wz && std::fabs(e) > 0.0 && std::fabs(e) < w) e = std::copysign(w, e);
  double piece;
  bool split = false, usedUp = false;
  if (d.index == 0 && d.repetitions == 0) {
    // The closing piece takes all that is left of the segment, so the line ends in ink and not in
    // a gap.
    piece = e == 0.0 ? 0.0 : g.remaining;
  } else if (*firstPending && d.firstOverride > 0.0 && !(e == 0.0 && wz)) {
    double val;
    if (d.firstOverride * s <= g.remaining) {
      val = d.firstOverride;
      if (e < 0 && wz) val -= e;
      *firstPending = 0;
      d.firstOverride = -1.0;
      usedUp = true;
    } else {
      // The segment ends inside the first element, so the rest of the override is kept for the
      // next segment: an override of 5 with 3 left at scale 1 draws 3 and keeps 2.
      val = g.remaining / s;
      d.firstOverride -= val;
      split = true;
    }
    if (e < 0 && wz) val = -val;
    piece = val * s;
  } else {
    piece = e > 0 ? std::max(e, w) * s : e == 0.0 ? 0.0 : std::min(e, -w) * s;
    // Takes off what earlier segments covered of this element: a dash of 6 with 4 consumed has 2
    // to go.
    if (d.consumed != 0.0) piece = piece >= 0 ? piece - d.consumed : piece + d.consumed;
  }
  double a = std::fabs(piece);
  // An element that does not fit stays current: index is unchanged and consumed grows, so the next
  // segment of the serial resumes it.
  if (split || (a > g.remaining && !usedUp)) {
    a = g.remaining;
    d.consumed += a;
  } else {
    d.consumed = 0.0;
    if (!(wz && d.index == 0 && e == 0.0)) *firstPending = 0;
    ++d.index;
  }
  for (int k = 0; k < 3; ++k) end[k] = current[k] = start[k] + a * g.direction[k];
  // The value is not clipped to the segment, although end is. The caller must expect a length
  // greater than what remained.
  return piece;
}

// Draws one segment of a serial. A serial other than st->lineSerial begins the pattern anew and
// centres it; with the same serial the slots carry it on from the previous segment.
void regenDrawPatternedLine(DrawingDb* db, double start[3], double end[3], const Mat4 block, Mat4* viewports,
                            const LinetypeRecord* lt, DrawingDb* linetypeDb, const void* wideRecord, int32_t serial,
                            double total) {
  RegenState* st = db->regenState;
  if (!st || !viewports || !regenDashState || !regenWorkArea) return;
  const EntityHeader* h = gEngine->currentHeader;
  const HeaderVars* hv = db->headerVars;
  const auto* wide = static_cast<const WideSegment*>(wideRecord);
  WideWork* ww = work();
  const int n = elementCount(lt);
  g.scale = (hv ? hv->LTSCALE : 1.0) * st->viewports[0].linetypeScale * (h ? h->ltscale : 1.0);
  if (start[0] == end[0])
    g.sideAngle = start[1] <= end[1] ? -kPi / 2 : kPi / 2;
  else
    g.sideAngle = std::atan2(start[1] - end[1], start[0] - end[0]);
  g.sideAngle = normalise(g.sideAngle + kPi / 2);

  const bool t = lt != nullptr;
  if (t && serial != st->lineSerial) {
    for (int i = 0; i < ENG_DASH_STATES; ++i) resetState(regenDashState[i]);
    g.patternStale = 1;
  }
  const double threshold = (n == 2 && lt->elements[0].length == 0.0) ? 0.0 : 2.0;
  const bool dashing = st->dashAdjust == 1 && regenLineSwitch != 0 && t && dashableKind(st, h);
  const double w = st->linetypeWidth;
  if (g.patternStale) {
    double P = 0.0;
    if (wide) {
      // A wide line stretches short elements to its width, so its pattern length is summed afresh:
      // 6 and -2 at width 3 make 9, not 8. Dots add nothing.
      for (int i = 0; i < n; ++i)
        if (lt->elements[i].length != 0.0) P += std::max(std::fabs(lt->elements[i].length), w);
    } else if (lt) {
      P = lt->patternLength;
    }
    g.patternDevice = P * g.scale;
    g.patternStale = 0;
  }
  double avg = n < 1 ? 2 * w : std::max((lt ? lt->patternLength : 0.0) / n, 2 * w);
  // The average element is judged in device units: a pattern of 0.75 in 3 elements at scale 6
  // gives 1.5, below 2, and is drawn solid.
  const bool tooDense = n != 0 && g.scale * avg < threshold;

  int first, last;
  regenViewportRange(db, &first, &last);
  // With PSLTSCALE on and the range starting at viewport 1, each viewport measures the line itself
  // and keeps the pattern in its own slot. Otherwise slot 0 decides the pieces and the drawable
  // viewports share them.
  const bool perViewport = hv && hv->PSLTSCALE != 0 && first == 1;
  const double a[3] = {start[0], start[1], start[2]}, b[3] = {end[0], end[1], end[2]};
  for (int slot = perViewport ? first : 0; slot < (perViewport ? last : 1); ++slot) {
    if (perViewport && !regenViewportDrawable(st, slot)) continue;
    DashState& d = regenDashState[slot];
    double len = regenSegmentDeviceLength(db, a, b, viewports, slot);
    if (!std::isfinite(len)) len = 0.0;
    if (d.needsInit) {
      centre(d, lt, len, total, st->viewports[slot].linetypeScale, st);
      if (!perViewport && n == 0)
        for (int i = 1; i < ENG_DASH_STATES; ++i)
          regenDashState[i].firstOverride = -1.0, regenDashState[i].repetitions = 0;
    }
    const bool continuous = !dashing || tooDense || d.repetitions == 0;
    const bool dots = continuous && d.allGaps;
    // Holds drawing units per device unit, so a piece's device length multiplies straight onto it.
    // A segment 3 units long that covers 30 device units gives 0.1, and a piece of 5 advances 0.5.
    for (int k = 0; k < 3; ++k) g.direction[k] = len > 0.0 ? (b[k] - a[k]) / len : 0.0;
    g.remaining = len;
    WideInterp wi{wide, len};
    double cur[3] = {a[0], a[1], a[2]};
    for (int32_t pieces = 0;; ++pieces) {
      if (d.firstPending && d.widePending) flushSlot(db, viewports, slot, perViewport);
      double p[3] = {cur[0], cur[1], cur[2]}, q[3];
      double piece;
      bool done = false;
      if (continuous || pieces >= kMaxPieces) {
        copyPoint(q, b);
        piece = g.remaining;
        done = true;
      } else if (g.remaining > 1e-10) {
        // The element this piece belongs to, after the same wrap that regenDashNextPiece makes. If
        // index differs afterwards, the element was completed and its shape or text is due at q.
        const int k = d.index < n ? d.index : 0;
        const double before = g.remaining;
        if (n == 0) {
          copyPoint(q, b);
          piece = g.remaining;
        } else {
          piece = regenDashNextPiece(db, p, q, cur, int16_t(slot), &d.firstPending, lt);
        }
        // A gap ends the run of ink, so the held piece goes out now and is not joined across the
        // gap.
        if (piece < 0 && d.widePending) flushSlot(db, viewports, slot, perViewport);
        g.remaining -= std::fabs(piece);
        if (g.remaining == 0.0 && piece >= 0) done = true;
        if (piece >= 0) {
          double pos1 = len - before, pos2 = pos1 + std::min(piece, before);
          if (wide)
            widePiece(db, viewports, slot, perViewport, wi, p, q, pos1, pos2, !continuous, total);
          else
            drawPiece(db, p, q, viewports, slot, perViewport, dots);
        }
        if (!done && n > 0 && d.index != k) drawElement(db, q, block, slot, perViewport, lt, linetypeDb, k);
        if (done) break;
        continue;
      } else {
        break;
      }
      if (wide)
        widePiece(db, viewports, slot, perViewport, wi, p, q, 0.0, len, !continuous, total);
      else
        drawPiece(db, p, q, viewports, slot, perViewport, dots);
      if (done) break;
    }
  }
  // Stored last, because widePiece above reads the previous segment's start from here for the join
  // angle.
  copyPoint(ww->prevStart, a);
}
