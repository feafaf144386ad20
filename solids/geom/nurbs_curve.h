// Rational B-spline curves: the knot vector with its basis functions, the curve, and conic arcs
// written as piecewise rational quadratics.
#pragma once

#include <memory>
#include <vector>

#include "solids/geom/curve.h"

class c_RatBezierCurve;

// Highest order whose basis values are evaluated (degree 63); higher orders evaluate nothing.
enum { kMaxBasisOrder = 64 };
class c_Conic;
class c_Circle;
class c_Ellipse;

// Knot vector of one curve: n is the index of the last control point, order = degree + 1.
class c_BSplineBasisFcns {
 public:
  c_BSplineBasisFcns(int n, int order, const float* knots);
  c_BSplineBasisFcns(const c_BSplineBasisFcns& other);
  c_BSplineBasisFcns(const c_BSplineBasisFcns& other, double u);  // other with u inserted
  c_BSplineBasisFcns& operator=(const c_BSplineBasisFcns&) = delete;

  int findSpan(double u) const;
  // Basis values N[0..order) of span i (the result), or a negative result off the range.
  // The float forms work in float arithmetic; curves evaluate through the double forms, since
  // float steps in the parameter are too coarse for point inversion to converge.
  int Evaluate(double u, float* N) const;
  int Evaluate(double u, double* N) const;
  // table is order x order; row j holds the j-th derivatives (j <= k).
  int EvaluateDerivatives(double u, int k, float* table) const;
  int EvaluateDerivatives(double u, int k, double* table) const;

  double knot(int i) const;  // -9999 outside 0..n + order
  int knotCount() const { return mKnots.empty() ? 0 : mN + mOrder + 1; }
  double minParam() const { return mKnots.empty() ? 0 : mKnots[mOrder - 1]; }
  double maxParam() const { return mKnots.empty() ? 0 : mKnots[mN + 1]; }
  bool inRange(double u) const { return minParam() <= u && u <= maxParam(); }
  int multiplicity(double u) const;
  void clear();

  int lastIndex() const { return mN; }
  int order() const { return mOrder; }
  const float* knots() const { return mKnots.empty() ? nullptr : mKnots.data(); }
  float* knots() { return mKnots.empty() ? nullptr : mKnots.data(); }

 private:
  int mN = 0;
  int mOrder = 0;
  std::vector<float> mKnots;
};

// Planarity tolerance of isPlanar; circle intersections set it for the circle at hand.
extern double gPlanarityTol;

class c_NURBSCurve : public c_Curve {
 public:
  c_NURBSCurve();
  c_NURBSCurve(const c_NURBSCurve& other);
  explicit c_NURBSCurve(const c_RatBezierCurve& bezier);
  c_NURBSCurve(const aPoint& a, const aPoint& b);  // straight segment
  // Homogeneous control points (w*x, w*y, w*z, w) and knots; the order is knotCount - count.
  c_NURBSCurve(const float* ctlPts, int count, const float* knots, int knotCount);
  c_NURBSCurve(const c_NURBSCurve& src, double u);  // src with the knot u inserted
  c_NURBSCurve& operator=(const c_NURBSCurve&) = delete;
  ~c_NURBSCurve() override;

  std::ostream& print(std::ostream& os) const override;
  c_Curve* clone() const override;
  bool isClosed() const override;
  bool contains(const aPoint& p) const override;
  double getParameterOf(const aPoint& p) const override;
  void getPointAt(double t, aPoint& p) const override;
  bool paramInInterval(double t, double first, double second, bool forward) const override;
  bool isEqual(const c_Curve& other) const override;
  aVector tangentAt(const aPoint& p) const override;
  void transform(const aMatrix4& m) override;
  const char* className() const override { return "c_NURBSCurve"; }
  bool isValidParameter(double t) const override;

  void allocateArrays();
  void specifyNCtlPtsAndOrder(int count, int order);
  void setControlPoints(const float* pts);

  aHPoint getPointAt(double t) const;
  // k in 1..4: A[0..k] and w[0..k] are the homogeneous derivatives; out[0..k] the Cartesian
  // point and its derivatives.
  bool homogeneousDerivatives(double t, int k, aVector* A, double* w) const;
  bool derivatives(double t, int k, aVector* out) const;
  aVector tangentAt(double t) const;
  bool controlPoint(int i, aPoint& p) const;
  aBox controlBox() const;
  aBox spanBox(int s) const;
  double minParam() const { return mBasis ? mBasis->minParam() : 0; }
  double maxParam() const { return mBasis ? mBasis->maxParam() : 0; }
  int spanCount() const { return mNumberCtlPts - order() + 1; }
  int order() const { return mBasis ? mBasis->order() : 0; }
  // The rational Bezier piece of the span starting at knot index s (caller owns), or null.
  c_RatBezierCurve* bezierSegment(int s) const;

  double initialGuess(const aPoint& p, int samples) const;
  int try_getParameterOf(const aPoint& p, int samples, double& t) const;
  // True when every control point lies within gPlanarityTol of the plane written out.
  bool isPlanar(aPoint& planePoint, aVector& planeNormal) const;

  const float* controlPointData() const { return mCtlPts.empty() ? nullptr : mCtlPts.data(); }
  float* controlPointData() { return mCtlPts.empty() ? nullptr : mCtlPts.data(); }
  const float* knotData() const { return mBasis ? mBasis->knots() : nullptr; }
  int knotCount() const { return mBasis ? mBasis->knotCount() : 0; }
  int numberCtlPts() const { return mNumberCtlPts; }
  const c_BSplineBasisFcns* basis() const { return mBasis.get(); }

 protected:
  void clearControlPoints();

  std::vector<float> mCtlPts;
  int mNumberCtlPts = 0;
  std::unique_ptr<c_BSplineBasisFcns> mBasis;
  mutable std::vector<double> mScratch;
};

// Parameter in [0, 1] of p on the rational quadratic segment of three homogeneous float points
// (12 floats), n the normal of its plane.
double rationalQuadraticParameter(const aPoint& p, const float* pts, const aVector& n);

// A circular or elliptic arc from start to end angle as 1 to 4 rational quadratic segments.
class c_ConicNURBSCurve : public c_NURBSCurve {
 public:
  c_ConicNURBSCurve(const c_Circle& circle, double start, double end);
  c_ConicNURBSCurve(const c_Ellipse& ellipse, double start, double end);
  ~c_ConicNURBSCurve() override;

  double getParameterOf(const aPoint& p) const override;

  int segmentCount() const { return mSegments; }
  double segmentAngle() const { return mSegmentAngle; }

 private:
  void build(const c_Ellipse& shape, double start, double end);

  std::unique_ptr<c_Conic> mConic;
  double mStartAngle = 0;
  double mSegmentAngle = 0;
  int mSegments = 0;
};
