#include "solids/geom/curve_intersection.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "solids/geom/rat_bezier.h"

namespace {

const int kNurbsPairCapacity = 15;
const int kNurbsLineCapacity = 20;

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
  for (int j = ob - 1; j <= ob + sb - 2; ++j) boxesB.push_back(b.spanBox(j));
  for (int i = oa - 1; i <= oa + sa - 2; ++i) {
    aBox boxA = a.spanBox(i);
    std::unique_ptr<c_RatBezierCurve> segA;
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
        a.projectPoint(p);
        addUniquePoint(p, out, count, capacity);
      }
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
  double t0 = params[np / 2 - 1], t1 = params[np / 2];
  if (!std::isfinite(t0) || !std::isfinite(t1)) return 0;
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
    if (other.isA("c_Circle")) return;  // needs the plane sections of the surfaces
    if (other.isA("c_Ellipse")) {
      c_ConicNURBSCurve conic(static_cast<const c_Ellipse&>(other), 0, gTwoPi);
      aPoint pts[kNurbsPairCapacity];
      int n = intersectNurbsCurves(curve, conic, pts, kNurbsPairCapacity);
      if (n >= 1 && n < kNurbsPairCapacity) {
        appendPoints(pts, n, mList);
        mStatus = kFound;
      }
      return;
    }
    std::cerr << "**** ERROR: " "Bad type in c_IntersectionResult::(curve,curve)\n";
  }
  OldStyleHolder ha, hb;
  a.makeOldStyleEntity(ha);
  b.makeOldStyleEntity(hb);
  if (!ha.isNull() && !hb.isNull() && intersectCurveRecords(ha.handle.get(), hb.handle.get(), mList) == 0)
    mStatus = kFound;
  freeOldStyleEntity(ha);
  freeOldStyleEntity(hb);
}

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
  out = c_Line(aPoint(), aVector(1, 0, 0));
  return false;
}
