// Rational Bezier curves: the unit of curve/curve intersection by recursive subdivision.
#pragma once

#include <vector>

#include "solids/geom/curve.h"

class c_RatBezierCurve : public c_Curve {
 public:
  c_RatBezierCurve() = default;
  c_RatBezierCurve(const aHPoint* pts, int degree);
  c_RatBezierCurve(const c_RatBezierCurve&) = default;

  std::ostream& print(std::ostream& os) const override;
  bool contains(const aPoint& p) const override;
  double getParameterOf(const aPoint& p) const override;
  void getPointAt(double t, aPoint& p) const override;
  aVector tangentAt(const aPoint& p) const override;
  const char* className() const override { return "c_RatBezierCurve"; }

  int degree() const { return mDegree; }
  aHPoint controlPoint(int i) const;
  aBox box() const;
  // De Casteljau at t; left and right (degree + 1 points each) receive the two halves.
  aHPoint evaluateAt(double t, aHPoint* left, aHPoint* right) const;
  void splitAt(double t, c_RatBezierCurve*& first, c_RatBezierCurve*& second) const;

  int intersectCurves(const c_RatBezierCurve& other, aPoint* out, int capacity) const;
  void endGame(const c_RatBezierCurve& other, aPoint* out, int& count, int capacity) const;

 private:
  std::vector<aHPoint> mPts;
  int mDegree = 0;
};

// Scales BasicDistanceTol, BasicDistanceSquaredTol and coincTol for the lifetime of the object;
// nested widening is ignored.
class ToleranceWidening {
 public:
  explicit ToleranceWidening(double factor);
  ~ToleranceWidening();
  ToleranceWidening(const ToleranceWidening&) = delete;
  ToleranceWidening& operator=(const ToleranceWidening&) = delete;

 private:
  bool mActive = false;
};
