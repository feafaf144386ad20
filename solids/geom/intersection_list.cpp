/*
 * Collects analytic intersection results in a fixed-size list and routes pairs of old-style
 * records to the solver that fills it. Each append asks full() for room, claims a slot through
 * nextItem() and then writes the fields its kind uses. The itemAs functions turn a stored curve
 * back into a record, so that a result can be used as input again. The two dispatchers pick a
 * solver from the record types and reduce its result to 0 for solved and 1 for not handled.
 */
#include "solids/geom/intersection_list.h"

#include <cstdio>

#include "solids/geom/diagnostics.h"
#include "solids/geom/solvers.h"
#include "solids/geom/vec_solvers.h"

namespace {

// The caller must have checked for room, because the slot is taken without a test. Just kind and
// flag are set here; other fields keep what the slot held before, for instance after a list was
// reset to count 0, so readers must go by kind.
IntersectionItem& nextItem(int kind, int flag, IntersectionList& list) {
  IntersectionItem& it = list.items[list.count++];
  it.kind = kind;
  it.flag = flag;
  return it;
}

// Curve appends are not capacity-tested by their callers (two curves at most), but a full list
// must still not be written past its end.
bool full(IntersectionList& list) {
  // Each refused append is reported and flushed at once. The append functions then return with the
  // list unchanged, so the extra result is dropped and the solver gets no error code.
  if (list.count < kIntersectionCapacity) return false;
  acisDiagnostics() << "*\n*\n*\n***** TOO MANY INTERSECTION POINTS\n*\n*\n*\n\n";
  acisDiagnostics().flush();
  return true;
}

// Shared by the four conic kinds: the frame goes into the same fields whatever the conic, and the
// caller adds the radius or semi-axes afterwards.
void setConic(IntersectionItem& it, const double c[3], const double u[3], const double v[3], const double w[3]) {
  vecCopy(c, it.point);
  vecCopy(u, it.v1);
  vecCopy(v, it.v2);
  vecCopy(w, it.v3);
}

}  // namespace

void addPoint(double x, double y, double z, int flag, IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldPoint, flag, list);
  it.point[0] = x;
  it.point[1] = y;
  it.point[2] = z;
}

void addLine(const double point[3], const double direction[3], int flag, IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldLine, flag, list);
  vecCopy(point, it.point);
  vecCopy(direction, it.v1);
}

void addCircle(const double centre[3], const double u[3], const double v[3], const double w[3], double r, int flag,
               IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldCircle, flag, list);
  setConic(it, centre, u, v, w);
  it.value1 = r;
}

void addEllipse(const double centre[3], const double u[3], const double v[3], const double w[3], double a, double b,
                int flag, IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldEllipse, flag, list);
  setConic(it, centre, u, v, w);
  it.value1 = a;
  it.value2 = b;
}

void addParabola(const double vertex[3], const double u[3], const double v[3], const double w[3], double value,
                 int flag, IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldParabola, flag, list);
  setConic(it, vertex, u, v, w);
  it.value1 = value;
}

void addHyperbola(const double centre[3], const double u[3], const double v[3], const double w[3], double a, double b,
                  int flag, IntersectionList& list) {
  if (full(list)) return;
  IntersectionItem& it = nextItem(kOldHyperbola, flag, list);
  setConic(it, centre, u, v, w);
  it.value1 = a;
  it.value2 = b;
}

void appendIntersectionItems(const IntersectionList& src, IntersectionList& dst) {
  // Stops silently at the capacity, without the message full() prints. With 15 items in dst and 8
  // in src, the first 5 are copied and 3 are lost.
  for (int i = 0; i < src.count && dst.count < kIntersectionCapacity; ++i) dst.items[dst.count++] = src.items[i];
}

void copyIntersectionList(const IntersectionList& src, IntersectionList& dst) {
  // src and dst must be different lists, since resetting the count first would empty the source.
  dst.count = 0;
  appendIntersectionItems(src, dst);
}

// The item's kind is not checked by this or the other two converters; the caller must test it
// first. The record starts zeroed, so fields not copied here are zero.
LineRecord itemAsLine(const IntersectionItem& item) {
  LineRecord r{};
  vecCopy(item.point, r.point);
  vecCopy(item.v1, r.direction);
  return r;
}

CircleRecord itemAsCircle(const IntersectionItem& item) {
  CircleRecord r{};
  vecCopy(item.point, r.centre);
  vecCopy(item.v1, r.u);
  vecCopy(item.v2, r.v);
  vecCopy(item.v3, r.w);
  r.radius = item.value1;
  return r;
}

EllipseRecord itemAsEllipse(const IntersectionItem& item) {
  EllipseRecord r{};
  vecCopy(item.point, r.centre);
  vecCopy(item.v1, r.u);
  vecCopy(item.v2, r.v);
  vecCopy(item.v3, r.w);
  r.a = item.value1;
  r.b = item.value2;
  return r;
}

int intersectCurveRecords(const OldStyleHandle* a, const OldStyleHandle* b, IntersectionList& list) {
  if (!a || !b || !a->record || !b->record) return 1;
  // Ordering the pair by kind means each mixed pair needs one branch below. A circle (101) given
  // with a line (100) is swapped, so the solver receives the line first.
  if (b->kind < a->kind) {
    const OldStyleHandle* t = a;
    a = b;
    b = t;
  }
  // Stays 1 when no branch matches, as for two ellipses, whose lower kind is neither line nor
  // circle.
  int r = 1;
  if (const LineRecord* line = a->line()) {
    if (const LineRecord* other = b->line())
      r = intersectLines(*line, *other, list);
    else if (const CircleRecord* c = b->circle())
      r = intersectLineCircle(*line, *c, list);
    else if (const EllipseRecord* e = b->ellipse())
      r = intersectLineEllipse(*line, *e, list);
    else if (const ParabolaRecord* p = b->parabola())
      r = intersectLineParabola(*line, *p, list);
    else if (const HyperbolaRecord* h = b->hyperbola())
      r = intersectLineHyperbola(*line, *h, list);
  } else if (const CircleRecord* circle = a->circle()) {
    if (const CircleRecord* c = b->circle())
      r = intersectCircles(*circle, *c, list);
    else if (const EllipseRecord* e = b->ellipse())
      r = intersectCircleEllipse(*circle, *e, list);
    else if (const ParabolaRecord* p = b->parabola())
      r = intersectCircleParabola(*circle, *p, list);
    else if (const HyperbolaRecord* h = b->hyperbola())
      r = intersectCircleHyperbola(*circle, *h, list);
  }
  // Any nonzero solver result is folded into 1, so callers cannot tell a failed solver from an
  // unsupported pair.
  return r == 0 ? 0 : 1;
}

int intersectCurveSurfaceRecords(const OldStyleHandle* curve, const OldStyleHandle* surface, IntersectionList& list) {
  if (!curve || !surface || !curve->record || !surface->record) return 1;
  // No swap is needed here because the parameters fix which is the curve. Curves other than lines
  // and circles fall through and report 1.
  int r = 1;
  if (const LineRecord* line = curve->line()) {
    if (const PlaneRecord* p = surface->plane())
      r = intersectLinePlane(*line, *p, list);
    else if (const CylinderRecord* c = surface->cylinder())
      r = intersectLineCylinder(*line, *c, list);
    else if (const SphereRecord* s = surface->sphere())
      r = intersectLineSphere(*line, *s, list);
    else if (const ConeRecord* k = surface->cone())
      r = intersectLineCone(*line, *k, list);
  } else if (const CircleRecord* circle = curve->circle()) {
    if (const PlaneRecord* p = surface->plane())
      r = intersectCirclePlane(*circle, *p, list);
    else if (const CylinderRecord* c = surface->cylinder())
      r = intersectCircleCylinder(*circle, *c, list);
    else if (const SphereRecord* s = surface->sphere())
      r = intersectCircleSphere(*circle, *s, list);
    else if (const ConeRecord* k = surface->cone())
      r = intersectCircleCone(*circle, *k, list);
  }
  return r == 0 ? 0 : 1;
}
