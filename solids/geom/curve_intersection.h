// Where two curves of the library meet: analytic pairs through the old-style solvers, NURBS
// curves numerically through their Bezier pieces.
#pragma once

#include "solids/geom/intersection_list.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"

class c_Surface;
class c_Plane;
class c_Sphere;

class c_IntersectionResult {
 public:
  enum { kNothing = 1, kFound = 2 };

  c_IntersectionResult(const c_Curve& a, const c_Curve& b);
  c_IntersectionResult(const c_Curve& curve, const c_Surface& surface);
  c_IntersectionResult(const c_Surface& a, const c_Surface& b);

  int status() const { return mStatus; }
  // Items in the list; a found result with an empty list (the curves coincide) counts as 1.
  int count() const { return (mStatus == kFound && mList.count == 0) ? 1 : mList.count; }
  const IntersectionList& list() const { return mList; }

 private:
  void appendFound(const aPoint* pts, int n);
  void intersectNurbsCircle(const c_NURBSCurve& curve, const c_Circle& circle);

  int mStatus = kNothing;
  IntersectionList mList;
};

class IntersectionCursor {
 public:
  enum { kNone = 0, kWhole = 1, kPointItem = 2, kCurveItem = 3 };

  IntersectionCursor(const c_IntersectionResult& result, int index);

  int kind() const;
  bool point(aPoint& out) const;
  bool line(c_Line& out) const;

 private:
  bool mWhole = false;
  const IntersectionItem* mItem = nullptr;
};

// NURBS/NURBS over overlapping spans; returns the points found (capacity points = the caller's
// failure signal).
int intersectNurbsCurves(const c_NURBSCurve& a, const c_NURBSCurve& b, aPoint* out, int capacity);
// The line clipped to the curve's control box, then as NURBS/NURBS.
int intersectNurbsLine(const c_NURBSCurve& curve, const c_Line& line, aPoint* out, int capacity);
// Points where the curve crosses the plane or the sphere, found by sampling and bisection.
int intersectNurbsPlane(const c_NURBSCurve& curve, const c_Plane& plane, aPoint* out, int capacity);
int intersectNurbsSphere(const c_NURBSCurve& curve, const c_Sphere& sphere, aPoint* out, int capacity);
