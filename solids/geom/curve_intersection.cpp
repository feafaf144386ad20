/*
 * Finds where curves and surfaces meet, choosing a method from the class names of the two
 * operands. NURBS pairs are cut into Bezier segments, NURBS against a plane or sphere are sampled
 * and bisected, and most analytic pairs are turned into old-style records for the solvers. Each
 * constructor starts from kNothing and raises the status to kFound on success, so an early return
 * means no result. IntersectionCursor then reads single items, and looks at the list only when the
 * status is kFound.
 */
#include "solids/geom/curve_intersection.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "solids/geom/cone_cylinder.h"
#include "solids/geom/diagnostics.h"
#include "solids/geom/plane_sections.h"
#include "solids/geom/plane_sphere_torus.h"
#include "solids/geom/rat_bezier.h"
#include "solids/geom/surface.h"

namespace {

// The constructors take a completely filled array as failure, because it cannot be told from an
// overflow. With 15 slots, at most 14 points are therefore accepted.
const int kNurbsPairCapacity = 15;
const int kNurbsLineCapacity = 20;
const int kSampledCapacity = 20;
const int kSampleSteps = 79;
// Must stay the reciprocal of kSampleSteps, or the last sample no longer lands on the end of the
// parameter range.
const double kSampleStep = 0.012658227848101266;  // 1/79
// Serves two stopping tests in the bisection: the size of f at the midpoint and the width of the
// parameter bracket.
const double kBisectionTol = 1e-10;
const int kBisectionLimit = 100;

// Control-point pre-test, then sign changes over 80 samples refined by bisection.
template <typename F>
int sampledIntersection(const c_NURBSCurve& curve, F f, double tol, aPoint* out, int capacity) {
  int count = 0;
  int positive = 0, negative = 0;
  for (int i = 0; i < curve.numberCtlPts(); ++i) {
    aPoint p;
    if (!curve.controlPoint(i, p)) continue;
    double v = f(p);
    if (std::fabs(v) <= tol)
      addUniquePoint(p, out, count, capacity);
    else if (v > 0)
      ++positive;
    else if (v < 0)
      ++negative;
  }
  // With positive weights a curve stays inside the hull of its control points, so control points
  // that all lie on one side of a plane rule out a crossing. Values 3, 1 and 2 leave negative at 0
  // and the sampling is skipped.
  if (positive == 0 || negative == 0) return count;
  auto at = [&](double t) {
    aPoint p;
    curve.getPointAt(t, p);
    return p;
  };
  const double lo = curve.minParam(), step = (curve.maxParam() - curve.minParam()) * kSampleStep;
  double t0 = lo, f0 = f(at(t0));
  for (int i = 1; i <= kSampleSteps; ++i) {
    // Computed from lo each time instead of adding step to t0, so rounding does not build up over
    // the 79 steps.
    double t1 = lo + i * step, f1 = f(at(t1));
    // Opposite signs at the two samples bracket a root of f between t0 and t1.
    if (f0 * f1 < 0) {
      double a = t0, b = t1, fa = f0;
      aPoint hit;
      bool done = false;
      // Over a parameter range of 0 to 1 the bracket starts 1/79 wide and falls below 1e-10 after
      // 27 halvings, well within the limit of 100.
      for (int k = 0; k < kBisectionLimit && !done; ++k) {
        double mid = (a + b) / 2;
        double fm = f(at(mid));
        if (std::fabs(fm) < kBisectionTol) {
          hit = at(mid);
          done = true;
        } else {
          // Same sign as at a means the root lies in the upper half. fa is not refreshed because a
          // moves only to points of the same sign, and nothing but the sign is used.
          if (fm * fa > 0)
            a = mid;
          else
            b = mid;
          if (b - a <= kBisectionTol) {
            hit = at((a + b) / 2);
            done = true;
          }
        }
      }
      // Reached when a very wide parameter range uses up the halvings; the middle of the last
      // bracket is then the best estimate.
      if (!done) hit = at((a + b) / 2);
      addUniquePoint(hit, out, count, capacity);
    }
    t0 = t1;
    f0 = f1;
  }
  return count;
}

void appendPoints(const aPoint* pts, int n, IntersectionList& list) {
  for (int i = 0; i < n; ++i) addPoint(pts[i].x, pts[i].y, pts[i].z, 0, list);
}

}  // namespace

int intersectNurbsCurves(const c_NURBSCurve& a, const c_NURBSCurve& b, aPoint* out, int capacity) {
  int count = 0;
  if (!out || capacity <= 0) return 0;
  const int oa = a.order(), ob = b.order();
  const int sa = a.spanCount(), sb = b.spanCount();
  if (oa <= 0 || ob <= 0 || sa <= 0 || sb <= 0) return 0;
  std::vector<aBox> boxesB;
  // Spans are numbered from order - 1. Order 4 with 3 spans gives 3, 4 and 5, stored at indices 0
  // to 2, hence the shift by ob - 1 below. The boxes are built once because the inner loop runs
  // again for every span of a.
  for (int j = ob - 1; j <= ob + sb - 2; ++j) boxesB.push_back(b.spanBox(j));
  for (int i = oa - 1; i <= oa + sa - 2; ++i) {
    aBox boxA = a.spanBox(i);
    std::unique_ptr<c_RatBezierCurve> segA;
    // Tells a segment not yet requested from one that came back null. Extraction waits for the
    // first overlapping box, and a null result abandons this span of a without asking again.
    bool made = false;
    for (int j = ob - 1; j <= ob + sb - 2; ++j) {
      if (!boxA.overlaps(boxesB[j - (ob - 1)])) continue;
      if (!made) {
        segA.reset(a.bezierSegment(i));
        made = true;
      }
      if (!segA) break;
      std::unique_ptr<c_RatBezierCurve> segB(b.bezierSegment(j));
      if (!segB) continue;
      aPoint pts[kIntersectionCapacity];
      int n = segA->intersectCurves(*segB, pts, kIntersectionCapacity);
      for (int k = 0; k < n; ++k) {
        aPoint p = pts[k];
        // Pulls the hit onto a before duplicates are weeded out, so that the same crossing found
        // from two neighbouring spans can merge into one point.
        a.projectPoint(p);
        addUniquePoint(p, out, count, capacity);
      }
      // Further points would be dropped anyway. Returning exactly capacity is what tells the
      // caller that the array filled up.
      if (count >= capacity) return count;
    }
  }
  return count;
}

int intersectNurbsLine(const c_NURBSCurve& curve, const c_Line& line, aPoint* out, int capacity) {
  aVector d = line.direction();
  if (d.normalize() < BasicDistanceTol) return 0;
  aBox box = curve.controlBox();
  const double lo[3] = {box.xmin, box.ymin, box.zmin};
  const double hi[3] = {box.xmax, box.ymax, box.zmax};
  const aPoint& p = line.point();
  double params[6];
  int np = 0;
  for (int k = 0; k < 3; ++k) {
    double dk = d.component(k), pk = p.component(k);
    // An axis the line runs along yields no parameters; there the line either stays between the
    // two box faces throughout or misses the box altogether.
    if (std::fabs(dk) > BasicUnitTol) {
      params[np++] = (lo[k] - pk) / dk;
      params[np++] = (hi[k] - pk) / dk;
    } else if (pk < lo[k] || pk > hi[k]) {
      return 0;
    }
  }
  if (np < 2) return 0;
  for (int i = 1; i < np; ++i)  // at most six values
    for (int j = i; j > 0 && params[j] < params[j - 1]; --j) std::swap(params[j], params[j - 1]);
  // For a line that meets the box, every entry comes before every exit, so the middle pair of the
  // sorted values is the last entry and the first exit. Entries 0 and 0.5 with exits 1.75 and 3.33
  // give 0.5 to 1.75.
  double t0 = params[np / 2 - 1], t1 = params[np / 2];
  if (!std::isfinite(t0) || !std::isfinite(t1)) return 0;
  // A flat control box (a curve in a plane across the line) would leave a segment of no length.
  double pad = std::sqrt(box.squaredDiagonal()) * 0.1 + coincTol;
  // Lengthens both ends by a tenth of the box diagonal; coincTol keeps the segment from vanishing
  // when the box is a single point.
  t0 -= pad;
  t1 += pad;
  aPoint a, b;
  line.getPointAt(t0, a);
  line.getPointAt(t1, b);
  c_NURBSCurve segment(a, b);
  return intersectNurbsCurves(curve, segment, out, capacity);
}

c_IntersectionResult::c_IntersectionResult(const c_Curve& a, const c_Curve& b) {
  const bool na = a.isA("c_NURBSCurve"), nb = b.isA("c_NURBSCurve");
  if (na && nb) {
    aPoint pts[kNurbsPairCapacity];
    int n = intersectNurbsCurves(static_cast<const c_NURBSCurve&>(a), static_cast<const c_NURBSCurve&>(b), pts,
                                 kNurbsPairCapacity);
    if (n >= 1 && n < kNurbsPairCapacity) {
      appendPoints(pts, n, mList);
      mStatus = kFound;
    }
    return;
  }
  if (na || nb) {
    const c_NURBSCurve& curve = static_cast<const c_NURBSCurve&>(na ? a : b);
    const c_Curve& other = na ? b : a;
    if (other.isA("c_Line")) {
      aPoint pts[kNurbsLineCapacity];
      int n = intersectNurbsLine(curve, static_cast<const c_Line&>(other), pts, kNurbsLineCapacity);
      if (n >= 1 && n < kNurbsLineCapacity) {
        appendPoints(pts, n, mList);
        mStatus = kFound;
      }
      return;
    }
    if (other.isA("c_Circle")) {
      intersectNurbsCircle(curve, static_cast<const c_Circle&>(other));
      return;
    }
    if (other.isA("c_Ellipse")) {
      // The full turn from 0 to gTwoPi makes a NURBS curve of the whole ellipse, so the pair can
      // take the same path as two NURBS curves.
      c_ConicNURBSCurve conic(static_cast<const c_Ellipse&>(other), 0, gTwoPi);
      aPoint pts[kNurbsPairCapacity];
      int n = intersectNurbsCurves(curve, conic, pts, kNurbsPairCapacity);
      if (n >= 1 && n < kNurbsPairCapacity) {
        appendPoints(pts, n, mList);
        mStatus = kFound;
      }
      return;
    }
    acisDiagnostics() << "**** ERROR: "
                         "Bad type in c_IntersectionResult::(curve,curve)\n";
  }
  // Both operands are analytic here. The solver returns 0 on success, and success with an empty
  // list still sets kFound, which count() reports as 1. The holders are released after the call
  // because it works on their raw handles.
  OldStyleHolder ha, hb;
  a.makeOldStyleEntity(ha);
  b.makeOldStyleEntity(hb);
  if (!ha.isNull() && !hb.isNull() && intersectCurveRecords(ha.handle.get(), hb.handle.get(), mList) == 0)
    mStatus = kFound;
  freeOldStyleEntity(ha);
  freeOldStyleEntity(hb);
}

int intersectNurbsPlane(const c_NURBSCurve& curve, const c_Plane& plane, aPoint* out, int capacity) {
  return sampledIntersection(
      curve, [&](const aPoint& p) { return plane.signedDistance(p); }, BasicDistanceTol, out, capacity);
}

// The power of a point is a squared length, which is why the squared tolerance is passed and not
// the plain distance one.
int intersectNurbsSphere(const c_NURBSCurve& curve, const c_Sphere& sphere, aPoint* out, int capacity) {
  return sampledIntersection(
      curve, [&](const aPoint& p) { return sphere.powerOfPoint(p); }, BasicDistanceSquaredTol, out, capacity);
}

void c_IntersectionResult::appendFound(const aPoint* pts, int n) {
  appendPoints(pts, n, mList);
  if (n > 0) mStatus = kFound;
}

void c_IntersectionResult::intersectNurbsCircle(const c_NURBSCurve& curve, const c_Circle& circle) {
  // The planarity test works to the circle's scale; the previous tolerance comes back afterwards.
  const double savedTol = gPlanarityTol;
  // isPlanar() takes its tolerance from this global, so the value is swapped for one call and put
  // back before anything else runs. A radius of 50 gives 0.005.
  gPlanarityTol = 1e-4 * circle.radius();
  aPoint planePoint;
  aVector planeNormal;
  const bool planar = curve.isPlanar(planePoint, planeNormal);
  gPlanarityTol = savedTol;
  const c_Plane circlePlane(circle.centre(), circle.w());
  aPoint pts[kSampledCapacity];
  // A curve that leaves its plane can meet the circle only where it crosses the circle's plane, so
  // those crossings are found first and then filtered by the circle.
  if (!planar) {
    aPoint found[kSampledCapacity];
    int n = intersectNurbsPlane(curve, circlePlane, found, kSampledCapacity);
    int kept = 0;
    for (int i = 0; i < n; ++i)
      if (circle.contains(found[i])) pts[kept++] = found[i];
    appendFound(pts, kept);
    return;
  }
  const c_Plane curvePlane(planePoint, planeNormal);
  if (curvePlane.normal().isParallel(circle.w())) {
    // Parallel planes further apart than the tolerance share no points, so the status stays
    // kNothing.
    if (std::fabs(curvePlane.signedDistance(circle.centre())) > BasicDistanceTol) return;
    // One plane: through the circle's own NURBS form.
    c_ConicNURBSCurve conic(circle, 0, gTwoPi);
    // pts has 20 slots but the smaller capacity is passed, so that the test for a full array on
    // the next line uses the same number.
    int n = intersectNurbsCurves(curve, conic, pts, kNurbsPairCapacity);
    if (n >= 1 && n < kNurbsPairCapacity) appendFound(pts, n);
    return;
  }
  // Two planes that cross share one line, and any common point of curve and circle must lie on it.
  // The line is cut with the circle, and the hits that the curve also contains are kept.
  c_IntersectionResult section(curvePlane, circlePlane);
  c_Line line;
  if (!IntersectionCursor(section, 0).line(line)) return;
  c_IntersectionResult onCircle(line, circle);
  int kept = 0;
  for (int i = 0; i < onCircle.list().count && kept < kSampledCapacity; ++i) {
    aPoint p;
    if (IntersectionCursor(onCircle, i).point(p) && curve.contains(p)) pts[kept++] = p;
  }
  appendFound(pts, kept);
}

c_IntersectionResult::c_IntersectionResult(const c_Curve& curve, const c_Surface& surface) {
  const bool line = curve.isA("c_Line"), circle = curve.isA("c_Circle");
  const bool ellCyl = surface.isA("c_EllCylinder"), torus = surface.isA("c_Torus");
  // These pairs are solved by the surface itself. The line form is virtual, while the circle forms
  // need a cast to the concrete class first.
  if ((line || circle) && (ellCyl || torus)) {
    int r;
    if (line)
      r = surface.intersect(static_cast<const c_Line&>(curve), mList);
    else if (ellCyl)
      r = static_cast<const c_EllCylinder&>(surface).intersect(static_cast<const c_Circle&>(curve), mList);
    else
      r = static_cast<const c_Torus&>(surface).intersect(static_cast<const c_Circle&>(curve), mList);
    mStatus = r == 2 ? kFound : kNothing;
    return;
  }
  if (curve.isA("c_NURBSCurve")) {
    const c_NURBSCurve& nurbs = static_cast<const c_NURBSCurve&>(curve);
    aPoint pts[kSampledCapacity];
    int n;
    if (surface.isA("c_Plane")) {
      n = intersectNurbsPlane(nurbs, static_cast<const c_Plane&>(surface), pts, kSampledCapacity);
    } else if (surface.isA("c_Sphere")) {
      n = intersectNurbsSphere(nurbs, static_cast<const c_Sphere&>(surface), pts, kSampledCapacity);
    } else {
      acisDiagnostics() << "Cannot intersect a NURBS curve with a " << surface.className() << "\n";
      return;
    }
    appendFound(pts, n);
    return;
  }
  OldStyleHolder hc, hs;
  curve.makeOldStyleEntity(hc);
  surface.makeOldStyleEntity(hs);
  if (!hc.isNull() && !hs.isNull() && intersectCurveSurfaceRecords(hc.handle.get(), hs.handle.get(), mList) == 0)
    mStatus = kFound;
  freeOldStyleEntity(hc);
  freeOldStyleEntity(hs);
}

c_IntersectionResult::c_IntersectionResult(const c_Surface& a, const c_Surface& b) {
  OldStyleHolder ha, hb;
  a.makeOldStyleEntity(ha);
  b.makeOldStyleEntity(hb);
  // Only two plane records lead to a solution; an empty holder or a null plane on either side
  // leaves the status at kNothing.
  const PlaneRecord* pa = ha.isNull() ? nullptr : ha.handle->plane();
  const PlaneRecord* pb = hb.isNull() ? nullptr : hb.handle->plane();
  if (pa && pb && intersectPlanes(*pa, *pb, mList) == 0) mStatus = kFound;
}

// Keeps a pointer into the list of the result, so the result must outlive the cursor. A found
// result with no items is marked whole, and an index out of range leaves the cursor on nothing.
IntersectionCursor::IntersectionCursor(const c_IntersectionResult& result, int index) {
  if (result.status() != c_IntersectionResult::kFound) return;
  const IntersectionList& l = result.list();
  mWhole = l.count == 0;
  if (index >= 0 && index < l.count) mItem = &l.items[index];
}

int IntersectionCursor::kind() const {
  if (mWhole) return kWhole;
  if (!mItem) return kNone;
  if (mItem->kind == kOldPoint) return kPointItem;
  // A range test, so it relies on the curve kinds being numbered together from kOldLine to
  // kOldEllipse.
  if (mItem->kind >= kOldLine && mItem->kind <= kOldEllipse) return kCurveItem;
  return kNone;
}

bool IntersectionCursor::point(aPoint& out) const {
  if (mItem && mItem->kind == kOldPoint) {
    out = aPoint(mItem->point[0], mItem->point[1], mItem->point[2]);
    return true;
  }
  out = aPoint();
  return false;
}

bool IntersectionCursor::line(c_Line& out) const {
  if (mItem && mItem->kind == kOldLine) {
    out = c_Line(aPoint(mItem->point[0], mItem->point[1], mItem->point[2]),
                 aVector(mItem->v1[0], mItem->v1[1], mItem->v1[2]));
    return true;
  }
  // A failed read still overwrites out, here with a line along the x axis, so the caller must go
  // by the return value.
  out = c_Line(aPoint(), aVector(1, 0, 0));
  return false;
}
