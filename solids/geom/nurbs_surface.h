// Rational B-spline surface: evaluation, derivatives, iso-parameter curves and point inversion.
#pragma once

#include <memory>
#include <vector>

#include "solids/geom/nurbs_curve.h"
#include "solids/geom/surface.h"

class c_NURBSSurface : public c_Surface {
 public:
  // Homogeneous control points (w*x, w*y, w*z, w), point (i, j) at index i + j * uCount.
  c_NURBSSurface(const float* ctlPts, int uCount, int vCount, const float* uKnots, int uKnotCount, const float* vKnots,
                 int vKnotCount);
  c_NURBSSurface(const c_NURBSSurface&) = delete;
  c_NURBSSurface& operator=(const c_NURBSSurface&) = delete;
  ~c_NURBSSurface() override;

  std::ostream& print(std::ostream& os) const override;
  // n curves at fixed u, then n at fixed v; out needs room for 2n entries.
  int isolineCurves(int n, c_Curve** out) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_NURBSSurface"; }
  // Parameters of p; a value beyond its range means the inversion failed.
  virtual void getParameterOf(const aPoint& p, double& u, double& v) const;

  double uMin() const { return mUBasis ? mUBasis->minParam() : 0; }
  double uMax() const { return mUBasis ? mUBasis->maxParam() : 0; }
  double vMin() const { return mVBasis ? mVBasis->minParam() : 0; }
  double vMax() const { return mVBasis ? mVBasis->maxParam() : 0; }
  int uOrder() const { return mUBasis ? mUBasis->order() : 0; }
  int vOrder() const { return mVBasis ? mVBasis->order() : 0; }
  int uCount() const { return mUCount; }
  int vCount() const { return mVCount; }

  aHPoint homogeneousPointAt(double u, double v) const;
  aPoint pointAt(double u, double v) const;
  // d = 1 or 2; entry [k][l] is the (k, l)-th partial derivative, [0][0] the point.
  bool homogeneousDerivatives(double u, double v, int d, aVector vectors[3][3], double weights[3][3]) const;
  bool derivatives(double u, double v, int d, aVector points[3][3]) const;

  c_NURBSCurve* isoCurveU(double u) const;  // along v at fixed u
  c_NURBSCurve* isoCurveV(double v) const;  // along u at fixed v
  bool isClosedU() const;
  bool isClosedV() const;

  void initialGuess(const aPoint& p, int n, double& u, double& v) const;
  // 0 converged, -1 no knots, -2 residual normal to the surface, -3 step too small,
  // -4 singular system, -5 no convergence.
  int try_getParameterOf(const aPoint& p, int n, double& u, double& v) const;
  // As getParameterOf, but tells whether the parameters are usable.
  bool invertPoint(const aPoint& p, double& u, double& v) const;

 private:
  bool validBases() const;
  bool usableControlPoint(int i, int j) const { return i >= 0 && i < mUCount && j >= 0 && j < mVCount; }
  const float* controlPoint(int i, int j) const { return &mCtlPts[4 * (static_cast<size_t>(j) * mUCount + i)]; }

  std::vector<float> mCtlPts;
  int mUCount = 0;
  int mVCount = 0;
  std::unique_ptr<c_BSplineBasisFcns> mUBasis;
  std::unique_ptr<c_BSplineBasisFcns> mVBasis;
  mutable std::vector<double> mUScratch;
  mutable std::vector<double> mVScratch;
  mutable int mClosedU = 0;  // 0 not yet tested, 1 closed, 2 open
  mutable int mClosedV = 0;
};
