/*
 * Intersects two rational Bezier curves by halving them until the pieces are small, then crossing
 * the legs of their control polygons. intersectCurves() sets up one SubdivisionState, subdivide()
 * recurses over pairs of pieces whose boxes overlap, and endGame() adds the crossings to the
 * caller's array. Point tests go to c_NURBSCurve, for contains() under widened tolerances. Those
 * tolerances are globals, so a change to them has to be undone before control returns.
 */
#include "solids/geom/rat_bezier.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "solids/geom/diagnostics.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"
#include "solids/geom/roots_predicates.h"

namespace {

bool gWidened = false;
double gSavedDistanceTol = 0, gSavedDistanceSquaredTol = 0, gSavedCoincTol = 0;

aPoint cartesian(const aHPoint& h) {
  // A weight near zero means a point at infinity, where dividing would blow up, so the raw
  // coordinates are returned.
  if (std::fabs(h.w) > BasicDistanceTol) return {h.x / h.w, h.y / h.w, h.z / h.w};
  return {h.x, h.y, h.z};
}

// Subdivision is bounded in depth; the node budget also bounds its breadth, which overlapping
// curves would otherwise make grow with every level.
const int kMaxDepth = 25;
const long kNodeBudget = 50000;

// Shared by the whole recursion: depth goes up and down with the calls, while count and budget
// carry over from branch to branch.
struct SubdivisionState {
  aPoint* out;
  int count;
  int capacity;
  int depth;
  double minDiagonal;
  long budget;
};

// The split-point check asks for the point to lie on the piece within the body's tolerances:
// the widened test of contains() would accept near misses and report crossings that are not.
bool onAnyPiece(const aPoint& p, const c_RatBezierCurve* const* pieces, int n) {
  for (int i = 0; i < n; ++i)
    if (pieces[i] && c_NURBSCurve(*pieces[i]).contains(p)) return true;
  return false;
}

void subdivide(const c_RatBezierCurve& a, const aBox& boxA, const c_RatBezierCurve& b, const aBox& boxB,
               SubdivisionState& st) {
  if (st.count >= st.capacity) return;
  double d1 = std::sqrt(boxA.squaredDiagonal()), d2 = std::sqrt(boxB.squaredDiagonal());
  // minDiagonal is the smaller diagonal of the two starting boxes. If it is 10, halving stops once
  // either piece's box falls below 10 * 5e-5 = 5e-4.
  if (st.depth < kMaxDepth && st.minDiagonal * 5e-5 <= std::min(d1, d2) && st.budget > 0) {
    --st.budget;
    ++st.depth;
    double larger = std::max(d1, d2);
    // The larger piece is split, or both when they are within about 10 percent. Diagonals 10 and
    // 9.5 split both, since 1.1 * 9.5 = 10.45; 10 and 9 split only the first, since 9.9 < 10.
    bool splitA = d1 >= d2 || 1.1 * d1 >= larger;
    bool splitB = d2 > d1 || 1.1 * d2 >= larger;
    c_RatBezierCurve *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
    if (splitA) a.splitAt(0.5, a1, a2);
    if (splitB) b.splitAt(0.5, b1, b2);
    // splitAt() hands over raw pointers, so ownership is taken before the early return below could
    // leak them.
    std::unique_ptr<c_RatBezierCurve> own[4] = {
        std::unique_ptr<c_RatBezierCurve>(a1), std::unique_ptr<c_RatBezierCurve>(a2),
        std::unique_ptr<c_RatBezierCurve>(b1), std::unique_ptr<c_RatBezierCurve>(b2)};
    if ((splitA && (!a1 || !a2)) || (splitB && (!b1 || !b2))) {
      --st.depth;
      a.endGame(b, st.out, st.count, st.capacity);
      return;
    }
    const c_RatBezierCurve* pa[2] = {splitA ? a1 : &a, splitA ? a2 : nullptr};
    const c_RatBezierCurve* pb[2] = {splitB ? b1 : &b, splitB ? b2 : nullptr};
    aBox ba[2], bb[2];
    for (int i = 0; i < 2; ++i) {
      if (pa[i]) ba[i] = pa[i]->box();
      if (pb[i]) bb[i] = pb[i]->box();
    }
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        if (!pa[i] || !pb[j] || !ba[i].overlaps(bb[j])) continue;
        any = true;
        subdivide(*pa[i], ba[i], *pb[j], bb[j], st);
      }
    }
    if (!any && st.depth > 2) {
      // A crossing exactly at the split point can fall between the pieces' boxes.
      if (splitA) {
        // The first control point of the second half is the split point itself, so it lies on the
        // curve.
        aPoint p = cartesian(a2->controlPoint(0));
        if (onAnyPiece(p, pb, 2)) addUniquePoint(p, st.out, st.count, st.capacity);
      }
      if (splitB) {
        aPoint p = cartesian(b2->controlPoint(0));
        if (onAnyPiece(p, pa, 2)) addUniquePoint(p, st.out, st.count, st.capacity);
      }
    }
    --st.depth;
  } else {
    a.endGame(b, st.out, st.count, st.capacity);
  }
}

}  // namespace

ToleranceWidening::ToleranceWidening(double factor) {
  // An inner object stays inactive, so its destructor restores nothing and the outermost one puts
  // the saved values back.
  if (gWidened || factor < 0) return;
  gSavedDistanceTol = BasicDistanceTol;
  gSavedDistanceSquaredTol = BasicDistanceSquaredTol;
  gSavedCoincTol = coincTol;
  BasicDistanceTol *= factor;
  BasicDistanceSquaredTol *= factor;
  coincTol *= factor;
  gWidened = true;
  mActive = true;
}

ToleranceWidening::~ToleranceWidening() {
  if (!mActive) return;
  BasicDistanceTol = gSavedDistanceTol;
  BasicDistanceSquaredTol = gSavedDistanceSquaredTol;
  coincTol = gSavedCoincTol;
  gWidened = false;
}

c_RatBezierCurve::c_RatBezierCurve(const aHPoint* pts, int degree) {
  // Bad input leaves an empty curve of degree 0; otherwise mPts holds degree + 1 points, which the
  // index arithmetic in the other methods relies on.
  if (!pts || degree < 0) return;
  mDegree = degree;
  mPts.assign(pts, pts + degree + 1);
}

std::ostream& c_RatBezierCurve::print(std::ostream& os) const {
  std::streamsize old = os.precision(13);
  os << "c_RatBezierCurve " << mDegree;
  for (const aHPoint& p : mPts) {
    os << '\n';
    p.print(os);
  }
  os << '\n';
  os.precision(old);
  return os;
}

aHPoint c_RatBezierCurve::controlPoint(int i) const {
  if (i < 0 || i >= static_cast<int>(mPts.size())) return aHPoint();
  return mPts[i];
}

// For positive weights the curve lies in the convex hull of its control points, so this box
// encloses it, and disjoint boxes rule out a crossing.
aBox c_RatBezierCurve::box() const {
  if (mPts.empty()) return aBox();
  aBox b = aBox::fromPoint(cartesian(mPts[0]));
  for (size_t i = 1; i < mPts.size(); ++i) b.extend(cartesian(mPts[i]));
  return b;
}

aHPoint c_RatBezierCurve::evaluateAt(double t, aHPoint* left, aHPoint* right) const {
  if (mPts.empty()) return aHPoint();
  const int d = mDegree;
  std::vector<aHPoint> q(mPts);
  if (left) left[0] = q[0];
  if (right) right[d] = q[d];
  for (int j = 0; j < d; ++j) {
    // Ascending i can overwrite q in place, because q[i + 1] still holds the previous round. With
    // scalars 0, 4, 4 at t = 0.5 the rounds give 2, 4 and then 3, so left is 0, 2, 3 and right is
    // 3, 4, 4.
    for (int i = 0; i < d - j; ++i) q[i] = (1 - t) * q[i] + t * q[i + 1];
    if (left) left[j + 1] = q[0];
    if (right) right[d - 1 - j] = q[d - 1 - j];
  }
  return q[0];
}

void c_RatBezierCurve::splitAt(double t, c_RatBezierCurve*& first, c_RatBezierCurve*& second) const {
  first = second = nullptr;
  if (mPts.empty()) return;
  std::vector<aHPoint> l(mDegree + 1), r(mDegree + 1);
  evaluateAt(t, l.data(), r.data());
  // The caller owns both halves. A null from a failed allocation makes subdivide() go straight to
  // endGame().
  first = new (std::nothrow) c_RatBezierCurve(l.data(), mDegree);
  second = new (std::nothrow) c_RatBezierCurve(r.data(), mDegree);
}

void c_RatBezierCurve::getPointAt(double t, aPoint& p) const { p = cartesian(evaluateAt(t, nullptr, nullptr)); }

double c_RatBezierCurve::getParameterOf(const aPoint& p) const { return c_NURBSCurve(*this).getParameterOf(p); }

bool c_RatBezierCurve::contains(const aPoint& p) const {
  ToleranceWidening widen(2500);
  return c_NURBSCurve(*this).contains(p);
}

aVector c_RatBezierCurve::tangentAt(const aPoint&) const {
  acisDiagnostics() << "*** c_RatBezierCurve::tangentAt(const aPoint& p) const called\n";
  return aVector();
}

int c_RatBezierCurve::intersectCurves(const c_RatBezierCurve& other, aPoint* out, int capacity) const {
  if (!out || capacity <= 0 || mPts.empty() || other.mPts.empty()) return 0;
  aBox ba = box(), bb = other.box();
  double l = std::min(std::sqrt(ba.squaredDiagonal()), std::sqrt(bb.squaredDiagonal()));
  SubdivisionState st{out, 0, capacity, 0, l, kNodeBudget};
  subdivide(*this, ba, other, bb, st);
  return st.count;
}

void c_RatBezierCurve::endGame(const c_RatBezierCurve& other, aPoint* out, int& count, int capacity) const {
  // The chords meet only approximately in space: let the coplanarity test be lenient.
  double saved = gPointInPlaneTol;
  gPointInPlaneTol *= 500;
  // Two cubics make 3 * 3 = 9 leg pairs; a curve of degree 0 has no legs and adds nothing.
  for (int i = 0; i < mDegree; ++i) {
    aPoint a0 = cartesian(mPts[i]), a1 = cartesian(mPts[i + 1]);
    for (int j = 0; j < other.mDegree; ++j) {
      aPoint x;
      if (c_Line::chordIntersection(a0, a1, cartesian(other.mPts[j]), cartesian(other.mPts[j + 1]), x))
        addUniquePoint(x, out, count, capacity);
    }
  }
  gPointInPlaneTol = saved;
}
