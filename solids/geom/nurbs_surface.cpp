/*
 * Evaluates rational B-spline surfaces, extracts their isoparametric curves, and inverts space
 * points back to (u, v). The constructor turns the knots into two bases and copies the homogeneous
 * control net; evaluation, inversion and isocurve extraction then depend on validBases. Points and
 * derivatives are summed in homogeneous form and divided by the weight afterwards. Inversion
 * chains a grid search, Newton iteration on those derivatives, and retries on denser grids;
 * normals and curves through a point build on its result. Evaluation writes basis values into
 * scratch buffers held by the surface, so even const calls on one surface must not overlap.
 */
#include "solids/geom/nurbs_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "solids/geom/diagnostics.h"

namespace {

const int kInversionLimit = 500;
// Bounds the cosine between the residual and each unit tangent, so it does not depend on model
// size.
const double kPerpendicularTol = 1e-10;
const double kDeterminantTol = 1e-7;
const double kStepTol = 1e-8;

// Row n, column k holds n over k, the factors of the product rule in derivatives.
const float kBinomial[5][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

// The order follows from the counts: 4 control points with 8 knots give order 4, a cubic. The
// result is null for unusable counts, or when the basis ends up without knots.
std::unique_ptr<c_BSplineBasisFcns> makeBasis(int count, const float* knots, int knotCount) {
  if (count <= 0 || !knots || knotCount <= count) return nullptr;
  std::unique_ptr<c_BSplineBasisFcns> b(new (std::nothrow) c_BSplineBasisFcns(count - 1, knotCount - count, knots));
  if (b && b->knotCount() == 0) b.reset();
  return b;
}

// Failure parameters are multiples of this: one past the range's end.
double failureUnit(double maxParam) { return maxParam >= 1 ? std::trunc(maxParam + 1) : 1; }

// One wrap across the ends of a closed range, else (and after it) a clamp.
double bringIntoRange(double t, double lo, double hi, bool closed) {
  // On a closed range [0, 1], 1.2 becomes 0.2 and -0.3 becomes 0.7.
  if (closed) {
    if (t < lo)
      t = hi - (lo - t);
    else if (t > hi)
      t = lo + (t - hi);
  }
  // Catches steps longer than one period: 2.5 on [0, 1] wraps to 1.5 and ends at 1.
  return std::clamp(t, lo, hi);
}

}  // namespace

// Bad input does not stop construction; it leaves a basis null or the net empty, which validBases
// reports later.
c_NURBSSurface::c_NURBSSurface(const float* ctlPts, int uCount, int vCount, const float* uKnots, int uKnotCount,
                               const float* vKnots, int vKnotCount) {
  mUBasis = makeBasis(uCount, uKnots, uKnotCount);
  mVBasis = makeBasis(vCount, vKnots, vKnotCount);
  if (uCount > 0 && vCount > 0 && ctlPts) {
    mUCount = uCount;
    mVCount = vCount;
    mCtlPts.assign(ctlPts, ctlPts + 4 * static_cast<size_t>(uCount) * vCount);
  }
  // A derivative table needs order x order entries; plain evaluation fills just the first row.
  if (uOrder() > 0) mUScratch.assign(static_cast<size_t>(uOrder()) * uOrder(), 0.0);
  if (vOrder() > 0) mVScratch.assign(static_cast<size_t>(vOrder()) * vOrder(), 0.0);
}

c_NURBSSurface::~c_NURBSSurface() = default;

// Also compares the net's dimensions with the bases, because span indices are used unchecked to
// address control points.
bool c_NURBSSurface::validBases() const {
  return mUBasis && mVBasis && !mCtlPts.empty() && mUBasis->lastIndex() == mUCount - 1 &&
         mVBasis->lastIndex() == mVCount - 1;
}

std::ostream& c_NURBSSurface::print(std::ostream& os) const {
  os << "c_NURBSSurface " << (mUCount - 1) << ' ' << (mVCount - 1) << ' ' << uOrder() << ' ' << vOrder();
  for (int i = 0; i < mUCount; ++i) {
    os << "\n\t";
    for (int j = 0; j < mVCount; ++j) {
      const float* P = controlPoint(i, j);
      for (int c = 0; c < 4; ++c) os << P[c] << ' ';
    }
  }
  os << "\n\t";
  for (int k = 0; k < (mUBasis ? mUBasis->knotCount() : 0); ++k) os << mUBasis->knots()[k] << ' ';
  os << '\n';
  for (int k = 0; k < (mVBasis ? mVBasis->knotCount() : 0); ++k) os << mVBasis->knots()[k] << ' ';
  return os << '\n';
}

// Contracts the net in u for each of the q columns, then combines those sums in v. Span i draws on
// control points i - p + 1 to i, so order 4 and span 5 use 2 to 5.
aHPoint c_NURBSSurface::homogeneousPointAt(double u, double v) const {
  if (!validBases()) return aHPoint();
  int i = mUBasis->Evaluate(u, mUScratch.data());
  int j = mVBasis->Evaluate(v, mVScratch.data());
  if (i < 0 || j < 0) return aHPoint();
  const int p = uOrder(), q = vOrder();
  double s[4] = {0, 0, 0, 0};
  for (int l = 0; l < q; ++l) {
    double temp[4] = {0, 0, 0, 0};
    for (int k = 0; k < p; ++k) {
      const float* P = controlPoint(i - p + 1 + k, j - q + 1 + l);
      for (int c = 0; c < 4; ++c) temp[c] += mUScratch[k] * P[c];
    }
    for (int c = 0; c < 4; ++c) s[c] += mVScratch[l] * temp[c];
  }
  return aHPoint(s[0], s[1], s[2], s[3]);
}

aPoint c_NURBSSurface::pointAt(double u, double v) const { return homogeneousPointAt(u, v).toPoint(); }

// A[k][l] and w[k][l] receive the derivative taken k times in u and l times in v, for k + l <= d;
// other entries stay zero.
bool c_NURBSSurface::homogeneousDerivatives(double u, double v, int d, aVector A[3][3], double w[3][3]) const {
  if (!validBases() || d < 1 || d > 2) return false;
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) {
      A[k][l] = aVector();
      w[k][l] = 0;
    }
  const int p = uOrder(), q = vOrder();
  // Derivatives above the degree vanish, so they are left at the zeros set above: with order 2 and
  // d = 2, du is 1 and A[2][0] stays zero.
  const int du = std::min(d, p - 1), dv = std::min(d, q - 1);
  int i = mUBasis->EvaluateDerivatives(u, du, mUScratch.data());
  int j = mVBasis->EvaluateDerivatives(v, dv, mVScratch.data());
  if (i < 0 || j < 0) return false;
  std::vector<aVector> tempA(q);
  std::vector<double> tempW(q);
  for (int k = 0; k <= du; ++k) {
    for (int s = 0; s < q; ++s) {
      tempA[s] = aVector();
      tempW[s] = 0;
      for (int r = 0; r < p; ++r) {
        const double n = mUScratch[static_cast<size_t>(k) * p + r];
        const float* P = controlPoint(i - p + 1 + r, j - q + 1 + s);
        tempA[s] += aVector(n * P[0], n * P[1], n * P[2]);
        tempW[s] += n * P[3];
      }
    }
    for (int l = 0; l <= std::min(d - k, dv); ++l) {
      for (int s = 0; s < q; ++s) {
        const double n = mVScratch[static_cast<size_t>(l) * q + s];
        A[k][l] += n * tempA[s];
        w[k][l] += n * tempW[s];
      }
    }
  }
  return true;
}

// Applies the quotient rule to A = w * S, solved for the highest S. For k = 1, l = 0 this is
// S[1][0] = (A[1][0] - w[1][0] * S[0][0]) / w[0][0]. Each entry needs those of lower k and l, so
// the loops must ascend. Entries with k + l > d are not written.
bool c_NURBSSurface::derivatives(double u, double v, int d, aVector S[3][3]) const {
  aVector A[3][3];
  double w[3][3];
  if (!homogeneousDerivatives(u, v, d, A, w)) return false;
  if (w[0][0] == 0) return false;
  for (int k = 0; k <= d; ++k) {
    for (int l = 0; l <= d - k; ++l) {
      aVector x = A[k][l];
      for (int j = 1; j <= l; ++j) x = x - (kBinomial[l][j] * w[0][j]) * S[k][l - j];
      for (int i = 1; i <= k; ++i) {
        x = x - (kBinomial[k][i] * w[i][0]) * S[k - i][l];
        aVector y;
        for (int j = 1; j <= l; ++j) y += (kBinomial[l][j] * w[i][j]) * S[k - i][l - j];
        x = x - kBinomial[k][i] * y;
      }
      S[k][l] = x / w[0][0];
    }
  }
  return true;
}

// Fixes u and returns a curve running in v, owned by the caller. Its control points are the net
// contracted in u, kept homogeneous so that the weights carry over, and it reuses the v knots.
c_NURBSCurve* c_NURBSSurface::isoCurveU(double u) const {
  if (!validBases()) return nullptr;
  std::vector<float> pts(4 * static_cast<size_t>(mVCount), 0.0f);
  const int p = uOrder();
  int i = mUBasis->Evaluate(u, mUScratch.data());
  for (int j = 0; j < mVCount; ++j) {
    // When u has no span, the control points all stay at the origin with weight 1, and a curve is
    // still returned.
    double s[4] = {0, 0, 0, 1};
    if (i >= 0) {
      s[3] = 0;
      for (int k = 0; k < p; ++k) {
        const float* P = controlPoint(i - p + 1 + k, j);
        for (int c = 0; c < 4; ++c) s[c] += mUScratch[k] * P[c];
      }
    }
    for (int c = 0; c < 4; ++c) pts[4 * j + c] = static_cast<float>(s[c]);
  }
  return new (std::nothrow) c_NURBSCurve(pts.data(), mVCount, mVBasis->knots(), mVBasis->knotCount());
}

c_NURBSCurve* c_NURBSSurface::isoCurveV(double v) const {
  if (!validBases()) return nullptr;
  std::vector<float> pts(4 * static_cast<size_t>(mUCount), 0.0f);
  const int q = vOrder();
  int j = mVBasis->Evaluate(v, mVScratch.data());
  for (int i = 0; i < mUCount; ++i) {
    double s[4] = {0, 0, 0, 1};
    if (j >= 0) {
      s[3] = 0;
      for (int l = 0; l < q; ++l) {
        const float* P = controlPoint(i, j - q + 1 + l);
        for (int c = 0; c < 4; ++c) s[c] += mVScratch[l] * P[c];
      }
    }
    for (int c = 0; c < 4; ++c) pts[4 * i + c] = static_cast<float>(s[c]);
  }
  return new (std::nothrow) c_NURBSCurve(pts.data(), mUCount, mUBasis->knots(), mUBasis->knotCount());
}

// out needs room for 2 * n pointers: curves of constant u first, then those of constant v.
// Boundaries are left out, so n = 3 on [0, 1] gives 0.25, 0.5 and 0.75. An entry is null if its
// curve could not be made.
int c_NURBSSurface::isolineCurves(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double du = (uMax() - uMin()) / (n + 1), dv = (vMax() - vMin()) / (n + 1);
  double u = uMin(), v = vMin();
  for (int i = 0; i < n; ++i) {
    u += du;
    v += dv;
    out[i] = isoCurveU(u);
    out[n + i] = isoCurveV(v);
  }
  return 2 * n;
}

bool c_NURBSSurface::isClosedU() const {
  // 0 means not yet determined, 1 closed, 2 open; the net is compared once and the answer kept.
  // Closure here concerns position, not tangents.
  if (mClosedU == 0) {
    bool closed = !mCtlPts.empty();
    for (int j = 0; closed && j < mVCount; ++j)
      closed = coincident(aPoint(controlPoint(0, j)), aPoint(controlPoint(mUCount - 1, j)));
    mClosedU = closed ? 1 : 2;
  }
  return mClosedU == 1;
}

bool c_NURBSSurface::isClosedV() const {
  if (mClosedV == 0) {
    bool closed = !mCtlPts.empty();
    for (int i = 0; closed && i < mUCount; ++i)
      closed = coincident(aPoint(controlPoint(i, 0)), aPoint(controlPoint(i, mVCount - 1)));
    mClosedV = closed ? 1 : 2;
  }
  return mClosedV == 1;
}

void c_NURBSSurface::initialGuess(const aPoint& p, int n, double& u, double& v) const {
  u = uMin();
  v = vMin();
  double best = pointAt(u, v).squaredDistance(p);
  // A single sample leaves the corner as the guess and would make the step below divide by zero.
  if (n <= 1) return;
  const double du = (uMax() - uMin()) / (n - 1), dv = (vMax() - vMin()) / (n - 1);
  double uu = uMin();
  for (int i = 1; i < n; ++i) {
    uu += du;
    double vv = vMin();
    for (int j = 0; j < n; ++j) {
      double d = pointAt(uu, vv).squaredDistance(p);
      if (d < best) {
        best = d;
        u = uu;
        v = vv;
      }
      vv += dv;
    }
  }
}

// Newton iteration for r . Su = 0 and r . Sv = 0, where r runs from p to the surface point.
// Returns 0 on coincidence, -2 when r is perpendicular to both tangents, -3 when the step dies
// out, -4 on failed derivatives or an unsolvable system, -5 at the iteration limit, and -1 for
// invalid bases.
int c_NURBSSurface::try_getParameterOf(const aPoint& p, int n, double& u, double& v) const {
  if (!validBases()) return -1;
  initialGuess(p, n, u, v);
  const double u0 = uMin(), u1 = uMax(), v0 = vMin(), v1 = vMax();
  const bool cu = isClosedU(), cv = isClosedV();
  for (int it = 0; it < kInversionLimit; ++it) {
    aVector S[3][3];
    if (!derivatives(u, v, 2, S)) return -4;
    const aPoint s(S[0][0].x, S[0][0].y, S[0][0].z);
    if (coincident(s, p)) return 0;
    const aVector r = s - p;
    const aVector &Su = S[1][0], &Sv = S[0][1], &Suu = S[2][0], &Suv = S[1][1], &Svv = S[0][2];
    aVector uh = Su, vh = Sv;
    uh.normalize();
    vh.normalize();
    const double rl = r.length();
    if (std::fabs(dot(r, uh)) / rl <= kPerpendicularTol && std::fabs(dot(r, vh)) / rl <= kPerpendicularTol) return -2;
    // Entries of the symmetric Jacobian: differentiating r . Su by u gives Su . Su + r . Suu.
    // Cramer's rule solves the 2 x 2 system below.
    const double a11 = dot(Su, Su) + dot(r, Suu);
    const double a12 = dot(Su, Sv) + dot(r, Suv);
    const double a22 = dot(Sv, Sv) + dot(r, Svv);
    const double b1 = -dot(r, Su), b2 = -dot(r, Sv);
    const double det = a11 * a22 - a12 * a12;
    // Written as a negated comparison so that a NaN determinant is rejected too.
    if (!(std::fabs(det) > kDeterminantTol)) return -4;
    const double du = (b1 * a22 - a12 * b2) / det;
    const double dv = (a11 * b2 - a12 * b1) / det;
    if (!std::isfinite(du) || !std::isfinite(dv)) return -4;
    const double un = bringIntoRange(u + du, u0, u1, cu);
    const double vn = bringIntoRange(v + dv, v0, v1, cv);
    // Measured after clamping, so an iterate pinned to an open edge with its step pointing outward
    // counts as converged there. The tangents are unit vectors, which makes this a length in
    // parameter units.
    if (((un - u) * uh + (vn - v) * vh).length() <= kStepTol) return -3;
    u = un;
    v = vn;
  }
  return -5;
}

// True means that a stationary point was found, not that p lies on the surface, since -2 and -3
// are accepted as well. On failure u and v are set beyond the range, with the multiple telling the
// cause: for a maximum of 1 the unit is 2, so invalid bases give 20 and failed iteration 100.
bool c_NURBSSurface::invertPoint(const aPoint& p, double& u, double& v) const {
  const double cu = failureUnit(uMax()), cv = failureUnit(vMax());
  for (int n = 100;; n += 55) {
    int code = try_getParameterOf(p, n, u, v);
    switch (code) {
      case 0:
      case -2:
      case -3:
        return true;
      case -4:
      case -5:
        // Continues the for loop, giving grids of 100, 155 and 210 samples per direction before
        // giving up.
        if (n + 55 < 250) continue;
        u = 50 * cu;
        v = 50 * cv;
        return false;
      case -1:
        u = 10 * cu;
        v = 10 * cv;
        return false;
      default:
        acisDiagnostics() << "Undefined return code from try_getParameterOf: " << code << "\n";
        acisDiagnostics().flush();
        u = 40 * cu;
        v = 40 * cv;
        return false;
    }
  }
}

// Drops the success flag, so callers can recognise failure only by parameters outside the range.
void c_NURBSSurface::getParameterOf(const aPoint& p, double& u, double& v) const { invertPoint(p, u, v); }

// Oriented as Su x Sv. After a failed inversion the parameters lie off the range, the derivatives
// fail, and the zero vector results.
aVector c_NURBSSurface::normalAt(const aPoint& p) const {
  double u, v;
  getParameterOf(p, u, v);
  aVector S[3][3];
  if (!derivatives(u, v, 1, S)) return aVector(0, 0, 0);
  aVector n = cross(S[1][0], S[0][1]);
  n.normalize();
  return n;
}

// Writes up to max curves, constant u first, and returns how many slots were filled; the caller
// owns them.
int c_NURBSSurface::curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const {
  double u, v;
  if (!invertPoint(p, u, v)) return 0;  // no rays from failure parameters
  if (max < 1) return 0;
  out[0] = isoCurveU(u);
  if (max < 2) return 1;
  out[1] = isoCurveV(v);
  return 2;
}
