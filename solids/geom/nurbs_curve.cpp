/*
 * Evaluates, refines and inverts rational B-spline curves. Control points are stored as four
 * floats each, coordinates multiplied by the weight and then the weight, and the basis class owns
 * the knots. An evaluation finds the knot span, computes one basis value per order and blends that
 * many control points in homogeneous space before dividing by the weight. Inversion samples the
 * curve and refines the best sample by Newton steps on these derivatives. Knot insertion yields
 * Bezier pieces, and a derived curve builds circle and ellipse arcs from quadratic segments. Knots
 * and control points must be in place before evaluation.
 */
#include "solids/geom/nurbs_curve.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/diagnostics.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/rat_bezier.h"

// Largest distance from the fitted plane that isPlanar accepts for a control point.
double gPlanarityTol = 1e-6;

namespace {

const int kNewtonLimit = 500;
// Compared with the distance moved along the curve, not with the change in the parameter.
const double kNewtonStepTol = 1e-8;
// Bound on the cosine between tangent and offset; below it the offset counts as perpendicular and
// the parameter as a nearest point.
const double kNewtonCosineTol = 1e-10;

// Row j holds the coefficients for derivative j; five rows are why derivatives stop at order 4.
const double kBinomial[5][5] = {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

}  // namespace

// ---- c_BSplineBasisFcns ----

c_BSplineBasisFcns::c_BSplineBasisFcns(int n, int order, const float* knots) {
  // n is the last control point index, not the count, so n + order + 1 knots are read: 4 points of
  // order 4 mean n = 3 and 8 knots. Without a knot array they stay zero for the caller to fill.
  if (n <= 0 || order <= 0) return;
  mN = n;
  mOrder = order;
  mKnots.assign(static_cast<size_t>(n) + order + 1, 0.0f);
  if (knots) std::copy(knots, knots + mKnots.size(), mKnots.begin());
}

c_BSplineBasisFcns::c_BSplineBasisFcns(const c_BSplineBasisFcns& other)
    : mN(other.mN), mOrder(other.mOrder), mKnots(other.mKnots) {}

c_BSplineBasisFcns::c_BSplineBasisFcns(const c_BSplineBasisFcns& other, double u) : c_BSplineBasisFcns(other) {
  if (mKnots.empty()) return;
  int i = other.findSpan(u);
  if (i < 0) return;  // off the range: nothing to insert
  // Placing u right behind the start of its span keeps the knots sorted. The span must come from
  // the old knots, and mN grows with the extra control point.
  mKnots.insert(mKnots.begin() + i + 1, static_cast<float>(u));
  ++mN;
}

int c_BSplineBasisFcns::findSpan(double u) const {
  // Fewer control points than the order leave no span to evaluate.
  if (mKnots.empty() || mN < mOrder - 1) return -1;
  // The tolerance scales with the valid parameter range, which runs from knot order - 1 to knot mN
  // + 1.
  double tol = (mKnots[mN + 1] - mKnots[mOrder - 1]) * BasicUnitTol;
  for (int i = mOrder - 1; i <= mN; ++i) {
    // Empty spans can never match, so a repeated knot selects the span to its right. For knots 0 0
    // 0 .5 .5 1 1 1 of order 3, u = 0.5 gives 4.
    if ((u >= mKnots[i] || std::fabs(u - mKnots[i]) < tol) && u < mKnots[i + 1] - tol) return i;
  }
  // Spans are open on the right, so the end of the range needs its own case and belongs to the
  // last span.
  if (std::fabs(u - mKnots[mN + 1]) < tol) return mN;
  return -1;
}

namespace {

template <typename T>
T safeDivT(T num, T den) {
  // Repeated knots produce 0/0 terms, which B-spline theory counts as zero.
  return den != 0 ? num / den : T(0);
}

// Basis values of span i at u in the arithmetic of T.
template <typename T>
void basisValues(const float* knots, int i, int order, double u, T* N) {
  // The fixed size is why the public methods refuse orders above kMaxBasisOrder.
  T left[kMaxBasisOrder + 1], right[kMaxBasisOrder + 1];
  T tu = static_cast<T>(u);
  // Raises the order one step at a time in place. For knots 0 0 1 1, order 2, span 1 and u = 0.25,
  // left is 0.25 and right is 0.75, so N becomes 0.75, 0.25. N[r] belongs to control point i -
  // order + 1 + r.
  N[0] = T(1);
  for (int j = 1; j < order; ++j) {
    left[j] = tu - knots[i + 1 - j];
    right[j] = knots[i + j] - tu;
    T saved = T(0);
    for (int r = 0; r < j; ++r) {
      T temp = safeDivT<T>(N[r], right[r + 1] + left[j - r]);
      N[r] = saved + right[r + 1] * temp;
      // This part of the term belongs to the next entry; it is carried over since N[r + 1] still
      // holds its lower-order value.
      saved = left[j - r] * temp;
    }
    N[j] = saved;
  }
}

// Rows 0..k of the basis derivatives of span i (table is order x order).
template <typename T>
void basisDerivatives(const float* knots, int i, int order, double u, int k, T* table) {
  const int p = order - 1;
  const int o = order;
  T tu = static_cast<T>(u);
  // One work area for the triangle, the coefficient rows and the knot differences; on the stack
  // for the usual low orders, since inversion evaluates derivatives hundreds of times.
  const size_t need = static_cast<size_t>(o) * o + 2 * static_cast<size_t>(o) + 2 * static_cast<size_t>(o + 1);
  // Enough up to order 14, which needs 196 + 28 + 30 = 254 entries; order 15 needs 287 and goes to
  // the heap.
  T small[256];
  std::vector<T> large;
  T* work = small;
  if (need > 256) {
    large.resize(need);
    work = large.data();
  }
  T* ndu = work;
  T* a = ndu + static_cast<size_t>(o) * o;
  T* left = a + 2 * static_cast<size_t>(o);
  T* right = left + (o + 1);
  auto NDU = [&](int r, int c) -> T& { return ndu[static_cast<size_t>(r) * o + c]; };
  auto A = [&](int r, int c) -> T& { return a[static_cast<size_t>(r) * o + c]; };
  auto TB = [&](int r, int c) -> T& { return table[static_cast<size_t>(r) * o + c]; };
  NDU(0, 0) = T(1);
  for (int j = 1; j <= p; ++j) {
    left[j] = tu - knots[i + 1 - j];
    right[j] = knots[i + j] - tu;
    T saved = T(0);
    for (int r = 0; r < j; ++r) {
      // The table is used twice: knot differences below the diagonal, basis values on and above
      // it. The derivative pass needs both.
      NDU(j, r) = right[r + 1] + left[j - r];
      T temp = safeDivT<T>(NDU(r, j - 1), NDU(j, r));
      NDU(r, j) = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    NDU(j, j) = saved;
  }
  for (int j = 0; j <= p; ++j) TB(0, j) = NDU(j, p);
  for (int r = 0; r <= p; ++r) {
    // The coefficients of one derivative depend on the previous row alone, so two rows swap roles.
    int s1 = 0, s2 = 1;
    A(0, 0) = T(1);
    for (int kk = 1; kk <= k; ++kk) {
      T d = T(0);
      int rk = r - kk, pk = p - kk;
      if (r >= kk) {
        A(s2, 0) = safeDivT<T>(A(s1, 0), NDU(pk + 1, rk));
        d = A(s2, 0) * NDU(rk, pk);
      }
      // j1 and j2 keep the indices inside the triangle, where lower-order basis functions exist.
      int j1 = rk >= -1 ? 1 : -rk;
      int j2 = (r - 1 <= pk) ? kk - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        A(s2, j) = safeDivT<T>(A(s1, j) - A(s1, j - 1), NDU(pk + 1, rk + j));
        d += A(s2, j) * NDU(rk + j, pk);
      }
      if (r <= pk) {
        A(s2, kk) = safeDivT<T>(-A(s1, kk - 1), NDU(pk + 1, r));
        d += A(s2, kk) * NDU(r, pk);
      }
      TB(kk, r) = d;
      std::swap(s1, s2);
    }
  }
  // Supplies the factors left out above: for degree 3, rows 1, 2 and 3 are multiplied by 3, 6 and
  // 6.
  T f = static_cast<T>(p);
  for (int kk = 1; kk <= k; ++kk) {
    for (int j = 0; j <= p; ++j) TB(kk, j) *= f;
    f *= static_cast<T>(p - kk);
  }
}

}  // namespace

int c_BSplineBasisFcns::Evaluate(double u, float* N) const {
  if (!N) {
    acisDiagnostics() << "*** Warning: c_BSplineBasisFcns::Evaluate: N is NULL.\n";
    return -1;
  }
  int i = findSpan(u);
  // N must hold one value per order. A negative return means N was not written; otherwise the span
  // tells which control points the values belong to.
  if (i < 0 || mOrder > kMaxBasisOrder) return i < 0 ? i : -1;
  basisValues<float>(mKnots.data(), i, mOrder, u, N);
  return i;
}

int c_BSplineBasisFcns::Evaluate(double u, double* N) const {
  if (!N) return -1;
  int i = findSpan(u);
  if (i < 0 || mOrder > kMaxBasisOrder) return i < 0 ? i : -1;
  basisValues<double>(mKnots.data(), i, mOrder, u, N);
  return i;
}

int c_BSplineBasisFcns::EvaluateDerivatives(double u, int k, float* table) const {
  int i = findSpan(u);
  if (i < 0 || !table || mOrder > kMaxBasisOrder) return i < 0 ? i : -1;
  // Derivatives above the degree would index outside the triangle, so k is clamped. Rows beyond
  // the clamped k are not written, and the caller must not read them.
  basisDerivatives<float>(mKnots.data(), i, mOrder, u, std::clamp(k, 0, mOrder - 1), table);
  return i;
}

int c_BSplineBasisFcns::EvaluateDerivatives(double u, int k, double* table) const {
  int i = findSpan(u);
  if (i < 0 || !table || mOrder > kMaxBasisOrder) return i < 0 ? i : -1;
  basisDerivatives<double>(mKnots.data(), i, mOrder, u, std::clamp(k, 0, mOrder - 1), table);
  return i;
}

double c_BSplineBasisFcns::knot(int i) const {
  // The sentinel covers an index outside 0..mN + mOrder as well as an empty knot vector.
  if (mKnots.empty() || i < 0 || i > mN + mOrder) return -9999;
  return mKnots[i];
}

int c_BSplineBasisFcns::multiplicity(double u) const {
  int m = 0;
  for (float k : mKnots) {
    // Knots are sorted, so the first one clearly beyond u ends the count.
    if (k - u >= BasicAngleTol) break;
    if (std::fabs(k - u) < BasicAngleTol) ++m;
  }
  return m;
}

void c_BSplineBasisFcns::clear() {
  mKnots.clear();
  mN = mOrder = 0;
}

// ---- c_NURBSCurve ----

c_NURBSCurve::c_NURBSCurve() = default;

c_NURBSCurve::c_NURBSCurve(const c_NURBSCurve& other)
    : c_Curve(other), mCtlPts(other.mCtlPts), mNumberCtlPts(other.mNumberCtlPts), mScratch(other.mScratch) {
  // The basis is owned by one curve, so a copy needs its own; sharing it would let changed knots
  // leak between curves.
  if (other.mBasis) mBasis = std::make_unique<c_BSplineBasisFcns>(*other.mBasis);
}

c_NURBSCurve::c_NURBSCurve(const c_RatBezierCurve& bezier) {
  int d = bezier.degree();
  if (d < 1) return;
  // One Bezier segment is a B-spline with as many control points as its order and both end knots
  // fully repeated: degree 2 gives 0 0 0 1 1 1.
  specifyNCtlPtsAndOrder(d + 1, d + 1);
  float* k = mBasis->knots();
  for (int i = 0; i <= d; ++i) {
    k[i] = 0.0f;
    k[d + 1 + i] = 1.0f;
  }
  for (int i = 0; i <= d; ++i) bezier.controlPoint(i).toHomogeneousFloat(&mCtlPts[4 * i]);
}

// A straight segment of order 2 with unit weights, so t runs linearly from a at 0 to b at 1.
c_NURBSCurve::c_NURBSCurve(const aPoint& a, const aPoint& b) {
  specifyNCtlPtsAndOrder(2, 2);
  float* k = mBasis->knots();
  k[0] = k[1] = 0.0f;
  k[2] = k[3] = 1.0f;
  a.toHomogeneousFloat(1.0f, &mCtlPts[0]);
  b.toHomogeneousFloat(1.0f, &mCtlPts[4]);
}

c_NURBSCurve::c_NURBSCurve(const float* ctlPts, int count, const float* knots, int knotCount) {
  // The order follows from the counts: 4 points with 8 knots make a cubic of order 4. ctlPts must
  // supply four floats per point.
  int order = knotCount - count;
  if (count < 2 || order <= 0 || !ctlPts || !knots) return;
  mNumberCtlPts = count;
  mBasis = std::make_unique<c_BSplineBasisFcns>(count - 1, order, knots);
  allocateArrays();
  setControlPoints(ctlPts);
}

// Inserts the knot u without changing the curve's shape. Blending weighted coordinates together
// with the weights is what keeps a rational curve intact.
c_NURBSCurve::c_NURBSCurve(const c_NURBSCurve& src, double u) {
  if (!src.mBasis || src.mBasis->knotCount() == 0 || src.mCtlPts.empty()) return;
  const c_BSplineBasisFcns& b = *src.mBasis;
  int i = b.findSpan(u);
  if (i < 0) {
    // Nothing to insert off the range: keep the curve as it is.
    mCtlPts = src.mCtlPts;
    mNumberCtlPts = src.mNumberCtlPts;
    mScratch = src.mScratch;
    mBasis = std::make_unique<c_BSplineBasisFcns>(b);
    return;
  }
  int order = b.order();
  mNumberCtlPts = src.mNumberCtlPts + 1;
  mBasis = std::make_unique<c_BSplineBasisFcns>(b, u);
  allocateArrays();
  const float* P = src.mCtlPts.data();
  float* Q = mCtlPts.data();
  for (int j = 0; j < mNumberCtlPts; ++j) {
    // Points before the affected group are copied, those in it are blended, and later ones move up
    // by one. With order 2, knots 0 0 1 1 and u = 0.25, the result is P0, 0.75 P0 + 0.25 P1, P1.
    if (j <= i - order + 1) {
      std::copy(P + 4 * j, P + 4 * j + 4, Q + 4 * j);
    } else if (j <= i) {
      // The factors use the knots from before the insertion, taken from the source's basis.
      float den = static_cast<float>(b.knot(j + order - 1) - b.knot(j));
      float alpha = den != 0 ? static_cast<float>((u - b.knot(j)) / den) : 0.0f;
      for (int c = 0; c < 4; ++c) Q[4 * j + c] = alpha * P[4 * j + c] + (1.0f - alpha) * P[4 * (j - 1) + c];
    } else {
      std::copy(P + 4 * (j - 1), P + 4 * j, Q + 4 * j);
    }
  }
}

c_NURBSCurve::~c_NURBSCurve() = default;

// Leaves the empty state that the evaluators test for, with points, knots and scratch space gone
// together.
void c_NURBSCurve::clearControlPoints() {
  mCtlPts.clear();
  mNumberCtlPts = 0;
  mBasis.reset();
  mScratch.clear();
}

// The point count and the basis must be set first, as they give the array sizes. Existing control
// points are overwritten with zeros.
void c_NURBSCurve::allocateArrays() {
  if (mNumberCtlPts <= 0)
    acisDiagnostics() << "*** Warning: c_NURBSCurve::allocateArrays: mNumberCtlPts=0.\n";
  else
    mCtlPts.assign(static_cast<size_t>(mNumberCtlPts) * 4, 0.0f);
  if (order() <= 0)
    acisDiagnostics() << "*** Warning: c_NURBSCurve::allocateArrays: order=0.\n";
  else
    mScratch.assign(order(), 0.0);
}

void c_NURBSCurve::specifyNCtlPtsAndOrder(int count, int order) {
  if (!mCtlPts.empty())
    acisDiagnostics() << "*** Warning: c_NURBSCurve::specifyNCtlPtsAndOrder: "
                         "Overriding previous settings.\n";
  mCtlPts.clear();
  mNumberCtlPts = count;
  // The knots are all zero at this point; the caller has to fill them before evaluating.
  mBasis = std::make_unique<c_BSplineBasisFcns>(count - 1, order, nullptr);
  allocateArrays();
}

void c_NURBSCurve::setControlPoints(const float* pts) {
  if (!pts || mCtlPts.empty()) return;
  std::copy(pts, pts + mCtlPts.size(), mCtlPts.begin());
}

std::ostream& c_NURBSCurve::print(std::ostream& os) const {
  os << "c_NURBSCurve " << mNumberCtlPts << ' ' << order() << "\n\t";
  // The stream's precision belongs to the caller and is put back at the end.
  std::streamsize old = os.precision(14);
  for (int i = 0; i < mNumberCtlPts && !mCtlPts.empty(); ++i) {
    for (int c = 0; c < 4; ++c) os << mCtlPts[4 * i + c] << ' ';
    os << "\n\t";
  }
  for (int i = 0; i < knotCount(); ++i) os << mBasis->knots()[i] << ' ';
  os << '\n';
  os.precision(old);
  return os;
}

// The caller owns the copy, and must expect null if its storage cannot be allocated.
c_Curve* c_NURBSCurve::clone() const { return new (std::nothrow) c_NURBSCurve(*this); }

bool c_NURBSCurve::isClosed() const {
  aPoint a, b;
  // Compares control points, which are the curve's ends when the end knots are fully repeated.
  if (!controlPoint(0, a) || !controlPoint(mNumberCtlPts - 1, b)) return false;
  return coincident(a, b);
}

bool c_NURBSCurve::isValidParameter(double t) const {
  if (!mBasis || mBasis->knotCount() == 0) return false;
  return mBasis->minParam() <= t && t <= mBasis->maxParam();
}

bool c_NURBSCurve::contains(const aPoint& p) const {
  double t = getParameterOf(p);
  // A failed inversion returns a value past the range, which is caught here. A successful one may
  // be just the nearest point, so the distance still has to be tested.
  if (!isValidParameter(t)) return false;
  aPoint q;
  getPointAt(t, q);
  return coincident(q, p);
}

aHPoint c_NURBSCurve::getPointAt(double t) const {
  if (mCtlPts.empty() || !mBasis || mScratch.empty()) return aHPoint();
  // The scratch array is written although the method is const, so one curve object must not be
  // evaluated from two threads at once.
  int i = mBasis->Evaluate(t, mScratch.data());
  if (i < 0) return aHPoint();
  int o = order();
  double s[4] = {0, 0, 0, 0};
  for (int r = 0; r < o; ++r) {
    // Span i is shaped by the control points i - o + 1 to i; others have zero basis values there.
    const float* P = &mCtlPts[4 * (i - o + 1 + r)];
    for (int c = 0; c < 4; ++c) s[c] += mScratch[r] * P[c];
  }
  return aHPoint(s[0], s[1], s[2], s[3]);
}

void c_NURBSCurve::getPointAt(double t, aPoint& p) const {
  aHPoint h = getPointAt(t);
  // A weight near zero would blow up the division, so the undivided coordinates are returned then.
  p = std::fabs(h.w) > BasicDistanceTol ? aPoint(h.x / h.w, h.y / h.w, h.z / h.w) : aPoint(h.x, h.y, h.z);
}

bool c_NURBSCurve::homogeneousDerivatives(double t, int k, aVector* A, double* w) const {
  if (k < 1 || k > 4 || !mBasis || mCtlPts.empty()) return false;
  int o = order();
  if (o > kMaxBasisOrder) return false;
  // A and w need k + 1 entries. Clearing them first makes derivatives above the degree zero, since
  // the loop below stops at the degree.
  for (int j = 0; j <= k; ++j) {
    A[j] = aVector();
    w[j] = 0;
  }
  double small[kMaxBasisOrder];
  std::vector<double> large;
  double* table = small;
  if (static_cast<size_t>(o) * o > kMaxBasisOrder) {
    large.resize(static_cast<size_t>(o) * o);
    table = large.data();
  }
  int kk = std::min(k, o - 1);
  int i = mBasis->EvaluateDerivatives(t, kk, table);
  if (i < 0) return false;
  for (int j = 0; j <= kk; ++j) {
    for (int r = 0; r < o; ++r) {
      double n = table[static_cast<size_t>(j) * o + r];
      const float* P = &mCtlPts[4 * (i - o + 1 + r)];
      A[j] += aVector(n * P[0], n * P[1], n * P[2]);
      w[j] += n * P[3];
    }
  }
  return true;
}

bool c_NURBSCurve::derivatives(double t, int k, aVector* out) const {
  aVector A[5];
  double w[5];
  if (!homogeneousDerivatives(t, k, A, w)) return false;
  if (w[0] == 0) return false;
  // Quotient rule for rational curves, in rising order because each result uses the earlier ones.
  // The second derivative is (A2 - 2 w1 C1 - w2 C0) / w0.
  for (int j = 0; j <= k; ++j) {
    aVector v = A[j];
    for (int s = 1; s <= j; ++s) v = v - (kBinomial[j][s] * w[s]) * out[j - s];
    out[j] = v / w[0];
  }
  return true;
}

aVector c_NURBSCurve::tangentAt(double t) const {
  aVector d[2];
  // A parameter outside the range yields the zero vector, which also covers the failure values
  // that getParameterOf hands to the overload below.
  if (!derivatives(t, 1, d)) return aVector();
  aVector v = d[1];
  v.normalize();
  return v;
}

aVector c_NURBSCurve::tangentAt(const aPoint& p) const { return tangentAt(getParameterOf(p)); }

bool c_NURBSCurve::controlPoint(int i, aPoint& p) const {
  if (i < 0 || i >= mNumberCtlPts || mCtlPts.empty()) return false;
  p = aPoint(&mCtlPts[4 * i]);
  return true;
}

aBox c_NURBSCurve::controlBox() const {
  aPoint p;
  if (!controlPoint(0, p)) return aBox();
  aBox b = aBox::fromPoint(p);
  for (int i = 1; i < mNumberCtlPts; ++i)
    if (controlPoint(i, p)) b.extend(p);
  return b;
}

aBox c_NURBSCurve::spanBox(int s) const {
  // Takes just the control points that influence span s, so it is usually tighter than
  // controlBox().
  int first = s - order() + 1;
  aPoint p;
  if (!controlPoint(first, p)) return aBox();
  aBox b = aBox::fromPoint(p);
  for (int i = first + 1; i <= s; ++i)
    if (controlPoint(i, p)) b.extend(p);
  return b;
}

// Plain comparison without wrap-around, unlike the conics' angles, even for a closed curve.
bool c_NURBSCurve::paramInInterval(double t, double first, double second, bool forward) const {
  return forward ? (first <= t && t <= second) : (second <= t && t <= first);
}

bool c_NURBSCurve::isEqual(const c_Curve& other) const {
  (void)c_Curve::isEqual(other);
  return false;
}

void c_NURBSCurve::transform(const aMatrix4& m) {
  for (int i = 0; i < mNumberCtlPts && !mCtlPts.empty(); ++i) {
    float* P = &mCtlPts[4 * i];
    aPoint q = m.transformPoint(aPoint(P));
    // The point was divided by its weight for the transformation and is multiplied by it again
    // here, so weights survive unchanged.
    q.toHomogeneousFloat(P[3], P);
  }
}

c_RatBezierCurve* c_NURBSCurve::bezierSegment(int s) const {
  if (!mBasis || mBasis->knotCount() == 0) return nullptr;
  int o = order();
  double k0 = mBasis->knot(s), k1 = mBasis->knot(s + 1);
  if (s < 0 || s + 1 > mBasis->lastIndex() + o) return nullptr;
  // An empty span has no Bezier piece, so callers looping over spans must expect null. A non-null
  // result is theirs to delete.
  if (std::fabs(k0 - k1) < BasicAngleTol) return nullptr;
  int m0 = mBasis->multiplicity(k0), m1 = mBasis->multiplicity(k1);
  // A piece separates once both end knots occur order - 1 times. A cubic with simple knots needs 2
  // insertions per end; a fully repeated end knot needs none.
  int ins0 = std::max(0, o - 1 - m0), ins1 = std::max(0, o - 1 - m1);
  std::unique_ptr<c_NURBSCurve> refined = std::make_unique<c_NURBSCurve>(*this);
  for (int j = 0; j < ins0; ++j) refined = std::make_unique<c_NURBSCurve>(*refined, k0);
  for (int j = 0; j < ins1; ++j) refined = std::make_unique<c_NURBSCurve>(*refined, k1);
  // Copies of k0 go in before the span and shift its index; those of k1 go in behind it and do
  // not.
  int sp = s + ins0;
  int first = sp - o + 1;
  if (first < 0 || sp >= refined->mNumberCtlPts || refined->mCtlPts.empty()) return nullptr;
  std::vector<aHPoint> pts;
  for (int i = first; i <= sp; ++i) pts.emplace_back(&refined->mCtlPts[4 * i]);
  return new (std::nothrow) c_RatBezierCurve(pts.data(), o - 1);
}

double c_NURBSCurve::initialGuess(const aPoint& p, int samples) const {
  double lo = minParam(), hi = maxParam();
  double step = (hi - lo) / samples;
  // A negative distance marks that nothing has been sampled yet. On ties the earlier parameter
  // wins.
  double t = lo, best = lo, bestD = -1;
  for (int j = 0; j <= samples; ++j) {
    aPoint q;
    getPointAt(t, q);
    double d = q.squaredDistance(p);
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = t;
    }
    t += step;
  }
  return best;
}

// Looks for the t where the offset to p is perpendicular to the tangent. Returns 0 on the curve,
// -1 without a curve, -2 and -4 for degenerate steps, -3 when perpendicular, -5 when the step dies
// out and -6 at the iteration limit; t keeps the last value tried.
int c_NURBSCurve::try_getParameterOf(const aPoint& p, int samples, double& t) const {
  if (!mBasis || mBasis->knotCount() == 0 || mCtlPts.empty()) return -1;
  t = initialGuess(p, samples);
  aPoint first, last;
  bool closed = controlPoint(0, first) && controlPoint(mNumberCtlPts - 1, last) && coincident(first, last);
  const double lo = minParam(), hi = maxParam(), range = hi - lo;
  for (int it = 0; it < kNewtonLimit; ++it) {
    aVector C[3];
    if (!derivatives(t, 2, C)) return -4;
    aPoint c(C[0]);
    if (coincident(c, p)) return 0;
    aVector d = c - p;
    // f is half the derivative of the squared distance and g is the derivative of f, so f / g is
    // the Newton step.
    double f = dot(C[1], d);
    double g = dot(C[2], d) + C[1].squaredLength();
    double dl = d.length(), cl = C[1].length();
    // Must come before the cosine test, which divides by this product.
    if (dl * cl < BasicUnitTol) return -2;
    if (std::fabs(f) / (dl * cl) <= kNewtonCosineTol) return -3;
    if (std::fabs(g) < BasicUnitTol) return -4;
    double tn = t - f / g;
    if (!std::isfinite(tn)) return -4;
    // Closed curves wrap around the range, open ones clamp to it.
    if (tn < lo) {
      if (closed && range > 0) {
        // On the range [0, 1], -0.25 becomes 0.75 and 1.25 becomes 0.25. fmod copes with steps
        // longer than one turn.
        double o = std::fmod(lo - tn, range);
        tn = hi - o;
      } else {
        tn = lo;
      }
    } else if (tn > hi) {
      if (closed && range > 0) {
        double o = std::fmod(tn - hi, range);
        tn = lo + o;
      } else {
        tn = hi;
      }
    }
    // Also ends the search at the end of an open curve, where clamping returns the same t again.
    if (std::fabs((tn - t) * cl) <= kNewtonStepTol) return -5;
    t = tn;
  }
  return -6;
}

double c_NURBSCurve::getParameterOf(const aPoint& p) const {
  double mx = maxParam();
  // b exceeds the range's end, so each failure value below lies outside the range: an end of 2.5
  // gives b = 3 and failures of 30, 60, 90 or 150. The cap keeps the integer conversion in range.
  double b = mx >= 1 ? static_cast<double>(static_cast<long long>(std::min(mx + 1, 1e15))) : 1.0;
  int samples = 100;
  for (;;) {
    double t = 0;
    int code = try_getParameterOf(p, samples, t);
    switch (code) {
      case 0:
      case -5:
      case -3:
        return t;
      case -6:
        // Reaching the iteration limit is worth another start with denser samples: 100, 155 and
        // 210 are tried before giving up.
        samples += 55;
        if (samples < 250) continue;
        return 50 * b;
      case -4:
        return 30 * b;
      case -2:
        return 20 * b;
      case -1:
        return 10 * b;
      default:
        acisDiagnostics() << "Undefined return code from try_getParameterOf: " << code << '\n';
        return 40 * b;
    }
  }
}

bool c_NURBSCurve::isPlanar(aPoint& planePoint, aVector& planeNormal) const {
  const int n = mNumberCtlPts;
  if (n < 1 || mCtlPts.empty()) return false;
  std::vector<aPoint> P(n);
  for (int i = 0; i < n; ++i) controlPoint(i, P[i]);

  // Plane through A, M and the point that is farthest from lining up with them.
  const aPoint& A = P[0];
  const aPoint& M = P[n / 2];
  aVector r = A - M;
  if (r.normalize() <= BasicDistanceTol) {
    // A and M coincide: take the first control point away from A as the second point.
    int j = 1;
    while (j < n && A.distance(P[j]) <= BasicDistanceTol) ++j;
    if (j == n) return false;  // every control point coincides: no plane
    r = P[j] - A;
    r.normalize();
  }
  // Above any cosine, so the first usable point is always kept.
  double best = 2;
  int kept = -1;
  for (int i = 2; i < n; ++i) {
    aVector q = P[i] - M;
    if (q.normalize() <= BasicDistanceTol) continue;  // M itself spans nothing
    double c = std::fabs(dot(r, q));
    if (c < best) {
      best = c;
      kept = i;
      // A point well off the line already gives a stable normal, so the search need not go on for
      // the best one.
      if (c < 0.7) break;
    }
  }
  aVector normal;
  if (kept >= 0) normal = cross(r, P[kept] - M);
  if (kept < 0 || normal.normalize() <= BasicDistanceTol) {
    // The search found no spanning point: take any, else the points are collinear and any
    // plane through their line holds them.
    bool found = false;
    for (int i = 1; i < n && !found; ++i) {
      normal = cross(r, P[i] - A);
      found = normal.normalize() > BasicDistanceTol;
    }
    if (!found) {
      r.perpendicular(normal);
      normal.normalize();
    }
  }
  // The plane is written before the distance test, so a false result may still have changed both
  // outputs.
  planePoint = A;
  planeNormal = normal;
  for (int i = 0; i < n; ++i)
    if (std::fabs(dot(P[i] - A, normal)) > gPlanarityTol) return false;
  return true;
}

// Finds t of a point p on a quadratic rational segment, given the normal n of its plane. With p as
// origin the curve equation is c + b t + a t^2 = 0.
double rationalQuadraticParameter(const aPoint& p, const float* pts, const aVector& n) {
  aPoint P[3];
  double w[3];
  for (int i = 0; i < 3; ++i) {
    P[i] = aPoint(pts + 4 * i);
    w[i] = pts[4 * i + 3];
  }
  aVector c = w[0] * (P[0] - p);
  aVector b = 2.0 * (w[1] * (P[1] - p) - w[0] * (P[0] - p));
  aVector a = w[0] * (P[0] - p) - 2.0 * w[1] * (P[1] - p) + w[2] * (P[2] - p);
  // m is perpendicular to a, so the dot product removes the square term and leaves a linear
  // equation. For unit weights, points (0,0), (1,0), (1,1) and p = (0.75, 0.25), b.m is -2 and c.m
  // is 1, giving t = 0.5.
  aVector m = cross(n, a);
  double bm = dot(b, m);
  if (bm == 0) return 0;
  return -dot(c, m) / bm;
}

// ---- c_ConicNURBSCurve ----

c_ConicNURBSCurve::c_ConicNURBSCurve(const c_Circle& circle, double start, double end) {
  // The exact conic is kept beside its spline form because getParameterOf starts from its angle.
  mConic = std::make_unique<c_Circle>(circle);
  build(c_Ellipse(circle), start, end);
}

c_ConicNURBSCurve::c_ConicNURBSCurve(const c_Ellipse& ellipse, double start, double end) {
  mConic = std::make_unique<c_Ellipse>(ellipse);
  build(ellipse, start, end);
}

c_ConicNURBSCurve::~c_ConicNURBSCurve() = default;

void c_ConicNURBSCurve::build(const c_Ellipse& shape, double s, double e) {
  if (!std::isfinite(s) || !std::isfinite(e)) {
    mConic.reset();
    return;
  }
  // Raises e above s by whole turns; equal angles give a full turn. For s = 0 and e = -7, one turn
  // gives about -0.72 and the loop then reaches 5.57.
  if (e <= s) e += std::floor((s - e) / gTwoPi) * gTwoPi;
  for (int guard = 0; e <= s && guard < 4; ++guard) e += gTwoPi;
  if (e <= s) {  // angles too large for a turn to register
    mConic.reset();
    return;
  }
  double sweep = e - s;
  // For sweeps up to a full turn each segment covers at most 90 degrees, so the tangents at its
  // ends meet and the middle weight stays positive.
  int segs = sweep <= gHalfPi ? 1 : sweep <= gPi ? 2 : sweep <= gThreeHalfPi ? 3 : 4;
  mSegments = segs;
  mStartAngle = s;
  mSegmentAngle = sweep / segs;
  // Neighbouring segments share an end point: a half circle has 2 segments and 5 control points,
  // with 8 knots.
  int count = 2 * segs + 1;
  specifyNCtlPtsAndOrder(count, 3);

  // The middle weight of a circular arc, about 0.7071 for 90 degrees. It holds for ellipses too,
  // as they are stretched circles.
  const double wMid = std::cos(mSegmentAngle / 2);
  aPoint p;
  shape.getPointAt(s, p);
  p.toHomogeneousFloat(1.0f, &mCtlPts[0]);
  for (int k = 0; k < segs; ++k) {
    double a0 = s + k * mSegmentAngle;
    double a1 = s + (k + 1) * mSegmentAngle;
    aPoint p0, p1;
    shape.getPointAt(a0, p0);
    shape.getPointAt(a1, p1);
    c_Line t0(p0, shape.tangentAtAngle(a0)), t1(p1, shape.tangentAtAngle(a1));
    c_IntersectionResult res(t0, t1);
    aPoint mid;
    IntersectionCursor cur(res, 0);
    if (res.status() == c_IntersectionResult::kFound && res.list().count == 1 && cur.point(mid)) {
      // the tangents' corner
    } else if (cur.kind() == IntersectionCursor::kWhole) {
      // The end tangents lie on one line, so there is no single corner; the curve's own middle
      // point stands in.
      shape.getPointAt(a0 + mSegmentAngle / 2, mid);
    } else {
      // Without a corner the half-built curve is discarded, and later queries see an empty curve.
      clearControlPoints();
      return;
    }
    mid.toHomogeneousFloat(static_cast<float>(wMid), &mCtlPts[4 * (2 * k + 1)]);
    p1.toHomogeneousFloat(1.0f, &mCtlPts[4 * (2 * k + 2)]);
  }

  float* knots = mBasis->knots();
  float d = 1.0f / static_cast<float>(segs);
  int n = 0;
  knots[n++] = 0.0f;
  knots[n++] = 0.0f;
  knots[n++] = 0.0f;
  float acc = 0.0f;
  for (int k = 1; k < segs; ++k) {
    // Each inner knot is doubled so that every segment is a Bezier piece of its own. Two segments
    // give 0 0 0 .5 .5 1 1 1.
    acc += d;
    knots[n++] = acc;
    knots[n++] = acc;
  }
  // Written as exact ones, so rounding in the float sum cannot move the end of the range.
  knots[n++] = 1.0f;
  knots[n++] = 1.0f;
  knots[n++] = 1.0f;
}

double c_ConicNURBSCurve::getParameterOf(const aPoint& p) const {
  if (!mBasis || mBasis->knotCount() == 0) return -1;
  const float* knots = mBasis->knots();
  // A value below the first knot signals failure, which isValidParameter() rejects.
  if (!mConic) return knots[0] - 1.0;
  double a = mConic->getParameterOf(p);
  if (!std::isfinite(a)) return knots[0] - 1.0;
  // Lifts a negative angle by whole turns, so -pi/2 becomes 3pi/2.
  if (a < 0) a += std::ceil(-a / gTwoPi) * gTwoPi;
  // The knot segments are equally long, so the first one's length serves for each.
  double span = knots[3] - knots[2];
  double acc = 0;
  int j = 0;
  while (a > mSegmentAngle && j < mNumberCtlPts) {
    acc += span;
    // j is the first control point of a segment, and segments start two points apart.
    j += 2;
    a -= mSegmentAngle;
  }
  // The segment's local parameter from 0 to 1 is scaled to the knot length and added to the knots
  // already passed.
  if (j + 2 < mNumberCtlPts) return rationalQuadraticParameter(p, &mCtlPts[4 * j], mConic->w()) * span + acc;
  return knots[0] - 1.0;
}
