// Randomised inputs with non-finite and extreme values: every routine returns, within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/rat_bezier.h"
#include "solids/geom/roots_predicates.h"
#include "solids/geom/vec_solvers.h"

namespace {

// Supplies test values from a seeded engine, so a failing iteration can be repeated with the same
// library. Every draw advances the shared engine: adding or moving a call changes all later
// values. point() and vector() draw their coordinates in an order the language leaves open.
class Source {
 public:
  explicit Source(unsigned seed) : mRng(seed) {}

  double value() {
    static const double specials[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      1e-300,
                                      -1e-300,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1e-7,
                                      1e7};
    // Three picks in ten take a special value, the rest a number between -10 and 10, so that calls
    // often mix ordinary and extreme arguments.
    int pick = std::uniform_int_distribution<int>(0, 9)(mRng);
    // The upper index 13 must follow the length of the table; an added entry stays unused until it
    // is raised.
    if (pick < 3) return specials[std::uniform_int_distribution<int>(0, 13)(mRng)];
    return std::uniform_real_distribution<double>(-10, 10)(mRng);
  }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRng); }
  aPoint point() { return aPoint(value(), value(), value()); }
  aVector vector() { return aVector(value(), value(), value()); }

 private:
  std::mt19937 mRng;
};

TEST(RandomisedGeometry, RootFindersReturnBoundedCounts) {
  Source s(1234);
  for (int iter = 0; iter < 3000; ++iter) {
    int n = s.integer(0, 22);
    // A polynomial of degree n has n + 1 coefficients. The largest degree drawn is 22, so 23 root
    // records leave one to spare.
    std::vector<double> c(n + 1);
    for (double& v : c) v = s.value();
    RootRecord roots[23];
    // Solvers may print complaints about such input. The text is captured and dropped, as only the
    // returned counts matter here.
    testing::internal::CaptureStderr();
    int k = solvePolynomial(c.data(), n, roots);
    testing::internal::GetCapturedStderr();
    // Three negative codes are accepted as refusals; otherwise the number of roots may not exceed
    // the degree.
    EXPECT_TRUE(k == -1 || k == -2 || k == -3 || (k >= 0 && k <= n)) << k;

    double r[2];
    bool dbl;
    int q = solveQuadratic(s.value(), s.value(), s.value(), r, dbl);
    EXPECT_TRUE(q >= -2 && q <= 2);

    AngleList a;
    solveHalfAngleQuadratic(s.value(), s.value(), s.value(), a);
    EXPECT_LE(a.count, AngleList::kCapacity);
    double q5[5] = {s.value(), s.value(), s.value(), s.value(), s.value()};
    AngleList b;
    testing::internal::CaptureStderr();
    solveHalfAngleQuartic(q5, b);
    solveHalfAngleEvenQuartic(q5, b);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(b.count, AngleList::kCapacity);
  }
}

TEST(RandomisedGeometry, WellConditionedPolynomialsFindTheirRoots) {
  Source s(99);
  std::mt19937 rng(7);
  for (int iter = 0; iter < 300; ++iter) {
    int n = s.integer(1, 6);
    std::vector<double> want(n);
    // The bases are 1.5 apart and the random shift is below 0.5, so neighbouring roots differ by
    // at least 1 and come in rising order: the first lies between -2.5 and -2, the second between
    // -1 and -0.5. The comparison by index below relies on both.
    for (int i = 0; i < n; ++i) want[i] = (i + 1) * 1.5 - 4 + std::uniform_real_distribution<double>(0, 0.5)(rng);
    // Expand prod (x - r_i), constant term first.
    std::vector<double> c(1, 1.0);
    for (double r : want) {
      // Multiplying by (x - r) moves each coefficient up one power and subtracts r times it at its
      // own power. Roots 2 and 3 take {1} to {-2, 1} and then to {6, -5, 1}.
      std::vector<double> next(c.size() + 1, 0.0);
      for (size_t i = 0; i < c.size(); ++i) {
        next[i + 1] += c[i];
        next[i] -= r * c[i];
      }
      c = next;
    }
    RootRecord roots[8];
    int k = solvePolynomial(c.data(), n, roots);
    // Fatal on a mismatch, because the loop below reads n records.
    ASSERT_EQ(k, n);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(roots[i].value, want[i], 1e-6);
  }
}

TEST(RandomisedGeometry, CurvesAndSolversSurviveBadValues) {
  Source s(4321);
  for (int iter = 0; iter < 400; ++iter) {
    // NURBS from raw arrays: any counts, knots in any order.
    int count = s.integer(0, 7);
    // The knot count runs from one below the point count to four above it, so it can be zero or
    // -1. The arrays keep at least one element so that data() still points at something.
    int knotCount = count + s.integer(-1, 4);
    std::vector<float> pts(4 * std::max(count, 1)), knots(std::max(knotCount, 1));
    for (float& f : pts) f = static_cast<float>(s.value());
    for (float& f : knots) f = static_cast<float>(s.value());
    if (iter % 2) std::sort(knots.begin(), knots.end());
    testing::internal::CaptureStderr();
    c_NURBSCurve c(pts.data(), count, knots.data(), knotCount);
    aPoint p;
    c.getPointAt(s.value(), p);
    aVector d[5];
    c.derivatives(s.value(), s.integer(0, 5), d);
    c.getParameterOf(s.point());
    c.controlBox();
    aPoint pp;
    aVector pn;
    c.isPlanar(pp, pn);
    // The index runs past both ends on purpose. bezierSegment hands over a new curve or null, and
    // the unique_ptr accepts either.
    for (int k = -1; k <= count + 3; ++k) {
      std::unique_ptr<c_RatBezierCurve> seg(c.bezierSegment(k));
      c.spanBox(k);
    }
    c_NURBSCurve inserted(c, s.value());

    c_Circle circle(s.point(), s.vector(), s.vector(), s.value());
    c_ConicNURBSCurve arc(circle, s.value(), s.value());
    arc.getParameterOf(s.point());
    c_Ellipse ellipse(s.point(), s.vector(), s.vector(), s.value(), s.value());
    c_ConicNURBSCurve earc(ellipse, s.value(), s.value());
    aPoint samples[50];
    aParamInterval in{true, s.value(), s.value()};
    int n = ellipse.sampleArc(s.value(), samples, 50, s.integer(0, 1), &in);
    EXPECT_TRUE(n >= 0 && n <= 50);
    // A capacity of zero or less must also give a count that is not negative.
    n = circle.sampleArc(s.value(), samples, s.integer(-2, 50), 0, nullptr);
    EXPECT_TRUE(n >= 0 && n <= 50);

    c_IntersectionResult r1(c_Line(s.point(), s.vector()), c_Line(s.point(), s.vector()));
    EXPECT_LE(r1.list().count, kIntersectionCapacity);
    c_IntersectionResult r2(c, c_Line(s.point(), s.vector()));
    // Only the capacity is checked, since no geometric answer can be predicted for such curves.
    EXPECT_LE(r2.list().count, kIntersectionCapacity);
    c_IntersectionResult r3(arc, c);
    EXPECT_LE(r3.list().count, kIntersectionCapacity);
    testing::internal::GetCapturedStderr();

    // The records are filled directly, so directions and normals need not be unit vectors and may
    // hold infinities or NaN.
    LineRecord l{};
    PlaneRecord pl{};
    for (int k = 0; k < 3; ++k) {
      l.point[k] = s.value();
      l.direction[k] = s.value();
      pl.point[k] = s.value();
      pl.normal[k] = s.value();
    }
    IntersectionList list;
    int code = intersectLinePlane(l, pl, list);
    EXPECT_TRUE(code == 0 || code == -7);
    // A line against itself would normally give 0, but with such components the skew and parallel
    // codes are equally acceptable.
    code = intersectLines(l, l, list);
    EXPECT_TRUE(code == 0 || code == 1 || code == -6);
  }
}

TEST(RandomisedGeometry, BezierPairsWithExtremeControlPoints) {
  Source s(77);
  for (int iter = 0; iter < 200; ++iter) {
    aHPoint a[4], b[4];
    for (int i = 0; i < 4; ++i) {
      // Every third iteration gives the first curve random weights, which may be zero, negative or
      // not finite. The second curve keeps weight 1, so it varies in position alone.
      a[i] = aHPoint(s.value(), s.value(), s.value(), iter % 3 ? 1.0 : s.value());
      b[i] = aHPoint(s.value(), s.value(), s.value(), 1.0);
    }
    // Degrees 1 to 3 use the first two to four points of each array.
    c_RatBezierCurve ca(a, s.integer(1, 3)), cb(b, s.integer(1, 3));
    aPoint out[20];
    testing::internal::CaptureStderr();
    int n = ca.intersectCurves(cb, out, 20);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(n >= 0 && n <= 20);
  }
}

}  // namespace
