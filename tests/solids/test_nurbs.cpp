/*
 * Pins down the numerical behaviour of B-spline basis functions and of the NURBS curves evaluated
 * from them. The basis tests come first because a curve point is a weighted sum of those functions
 * over the control points of one knot span. Curves are built from flat float arrays of x, y, z and
 * weight, or converted from a circle or ellipse, and are then checked against closed-form geometry
 * or against a second form of the same curve at matching parameters. The tests share small helper
 * functions but no variables, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"
#include "solids/geom/rat_bezier.h"

namespace {

std::vector<float> knotsOf(const c_NURBSCurve& c) {
  return std::vector<float>(c.knotData(), c.knotData() + c.knotCount());
}

c_Circle circleR2() { return c_Circle(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 2.0); }

// An open quadratic with knots 0 0 0 1 2 2 2 (two spans).
c_NURBSCurve twoSpanQuadratic() {
  // Four control points of weight 1, so the curve is an ordinary polynomial one; 4 points plus
  // order 3 make the 7 knots.
  const float pts[] = {-1, 1, 0, 1, -0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1, 1, 1, 0, 1};
  const float knots[] = {0, 0, 0, 1, 2, 2, 2};
  return c_NURBSCurve(pts, 4, knots, 7);
}

TEST(BSplineBasis, FindSpan) {
  const float knots[] = {0, 0, 0, 1, 2, 2, 2};
  // The first argument is the highest control point index, not the count: 3 + 3 + 1 gives the 7
  // knots that knotCount() reports below.
  c_BSplineBasisFcns b(3, 3, knots);
  const double tol = 2 * BasicUnitTol;
  struct Case {
    double u;
    int span;
  } cases[] = {
      {0.0, 2},           {0.5, 2},   {1.0, 3},  {1.0 - tol / 2, 3},  // within tol below a knot: next span
      {1.5, 3},           {2.0, 3},                                   // the range end maps to the last span
      {2.0 + tol / 2, 3}, {-0.1, -1}, {2.1, -1}, {NAN, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(b.findSpan(c.u), c.span) << "u = " << c.u;

  EXPECT_DOUBLE_EQ(b.knot(6), 2);
  EXPECT_DOUBLE_EQ(b.knot(7), -9999);
  EXPECT_DOUBLE_EQ(b.knot(-1), -9999);
  EXPECT_EQ(b.knotCount(), 7);
  // multiplicity() takes a parameter value, not an index: the value 1 occurs once, while the knot
  // at index 1 is a 0.
  EXPECT_EQ(b.multiplicity(0), 3);
  EXPECT_EQ(b.multiplicity(1), 1);
  EXPECT_EQ(b.multiplicity(0.5), 0);
  EXPECT_DOUBLE_EQ(b.minParam(), 0);
  EXPECT_DOUBLE_EQ(b.maxParam(), 2);

  c_BSplineBasisFcns empty(0, 3, knots);
  EXPECT_EQ(empty.knotCount(), 0);
  EXPECT_EQ(empty.findSpan(0), -1);
}

// The basis functions that act on a span add up to 1, so their derivatives of a given order add up
// to 0. Checking both sums catches a wrong recurrence without tabulated values. The parameters
// include both range ends and the interior knot.
TEST(BSplineBasis, ValuesAndDerivativesPartitionUnity) {
  const float knots[] = {0, 0, 0, 0, 1, 3, 3, 3, 3};
  c_BSplineBasisFcns b(4, 4, knots);
  for (double u : {0.0, 0.3, 1.0, 2.2, 3.0}) {
    float N[4];
    int span = b.Evaluate(u, N);
    // Four zeros lead the knots, so the first span of nonzero length has index 3.
    ASSERT_GE(span, 3);
    EXPECT_NEAR(N[0] + N[1] + N[2] + N[3], 1.0, 1e-6);
    // Row j holds the j-th derivatives of the four functions and row 0 the plain values, hence 4 *
    // 4 entries.
    float table[16];
    ASSERT_EQ(b.EvaluateDerivatives(u, 3, table), span);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(table[r], N[r], 1e-6);
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(table[j * 4] + table[j * 4 + 1] + table[j * 4 + 2] + table[j * 4 + 3], 0, 1e-4);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.Evaluate(1.0, static_cast<float*>(nullptr)), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Warning: c_BSplineBasisFcns::Evaluate: N is NULL.\n");
}

TEST(NurbsCurve, FullCircleHasNineControlPointsAndQuarterKnots) {
  for (double end : {gTwoPi, 0.0}) {  // end = start is a full circle as well
    c_ConicNURBSCurve c(circleR2(), 0, end);
    EXPECT_EQ(c.numberCtlPts(), 9);
    EXPECT_EQ(c.order(), 3);
    EXPECT_EQ(c.segmentCount(), 4);
    // Four quarter arcs share their end points: 2 * 4 + 1 = 9 control points, plus order 3 makes
    // 12 knots, with the inner joints doubled.
    EXPECT_EQ(knotsOf(c), (std::vector<float>{0, 0, 0, .25f, .25f, .5f, .5f, .75f, .75f, 1, 1, 1}));
    EXPECT_TRUE(c.isClosed());
    for (int i = 0; i <= 40; ++i) {
      aPoint p;
      c.getPointAt(i / 40.0, p);
      EXPECT_NEAR(p.distance(aPoint(0, 0, 0)), 2.0, 2e-6) << i;
      EXPECT_NEAR(p.z, 0, 1e-7);
    }
    aPoint corner;
    ASSERT_TRUE(c.controlPoint(1, corner));
    EXPECT_NEAR(corner.x, 2, 1e-6);
    EXPECT_NEAR(corner.y, 2, 1e-6);
    // Index 7 is 1 * 4 + 3, the weight of point 1; for a 90 degree arc it is the cosine of half
    // that angle.
    EXPECT_NEAR(c.controlPointData()[7], std::cos(gPi / 4), 1e-7);  // middle weight
  }
}

TEST(NurbsCurve, QuarterArcIsOneSegment) {
  c_ConicNURBSCurve c(circleR2(), 0, gHalfPi);
  EXPECT_EQ(c.segmentCount(), 1);
  EXPECT_EQ(c.numberCtlPts(), 3);
  EXPECT_EQ(knotsOf(c), (std::vector<float>{0, 0, 0, 1, 1, 1}));
  aPoint mid;
  c.getPointAt(0.5, mid);
  EXPECT_NEAR(mid.x, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(mid.y, std::sqrt(2.0), 1e-6);
  // The conic-based inversion on the arc.
  double t = c.getParameterOf(mid);
  EXPECT_NEAR(t, 0.5, 1e-5);

  c_ConicNURBSCurve half(circleR2(), 0, gPi);
  EXPECT_EQ(half.numberCtlPts(), 5);
  EXPECT_EQ(knotsOf(half), (std::vector<float>{0, 0, 0, .5f, .5f, 1, 1, 1}));
  c_ConicNURBSCurve three(circleR2(), 0, 1.5 * gPi);
  EXPECT_EQ(three.numberCtlPts(), 7);

  c_Ellipse e(aPoint(1, 1, 0), aVector(1, 0, 0), aVector(0, 0, 1), 3, 1);
  c_ConicNURBSCurve ec(e, 0, gTwoPi);
  for (int i = 0; i <= 20; ++i) {
    aPoint p;
    ec.getPointAt(i / 20.0, p);
    EXPECT_NEAR(std::hypot((p.x - 1) / 3, p.y - 1), 1, 1e-5) << i;
  }
}

TEST(NurbsCurve, InversionGivesTheFootPoint) {
  c_ConicNURBSCurve conic(circleR2(), 0, gTwoPi);
  c_NURBSCurve plain(conic);  // Newton inversion of the base class
  double t = plain.getParameterOf(aPoint(3, 4, 0));
  ASSERT_TRUE(plain.isValidParameter(t));
  aPoint foot;
  plain.getPointAt(t, foot);
  // (3, 4) is 5 away from the centre, so its foot on the radius 2 circle is 2/5 of it.
  EXPECT_NEAR(foot.x, 1.2, 1e-5);
  EXPECT_NEAR(foot.y, 1.6, 1e-5);

  // Just below the seam: the Newton step from the start wraps to the end of the range.
  double w = plain.getParameterOf(aPoint(3, -0.05, 0));
  ASSERT_TRUE(plain.isValidParameter(w));
  // The point lies about 0.017 radians below the x axis, which puts the foot near parameter 0.997;
  // an inversion that clamped at 0 would fail here.
  EXPECT_GT(w, 0.9);
  plain.getPointAt(w, foot);
  EXPECT_NEAR(foot.y, 2 * -0.05 / std::hypot(3, 0.05), 1e-5);

  // An open curve clamps instead: the nearest point is its start.
  c_NURBSCurve open = twoSpanQuadratic();
  EXPECT_FALSE(open.isClosed());
  double c = open.getParameterOf(aPoint(-3, 1, 0));
  EXPECT_DOUBLE_EQ(c, 0);

  // On the curve: found exactly.
  aPoint on;
  open.getPointAt(1.3, on);
  EXPECT_NEAR(open.getParameterOf(on), 1.3, 1e-5);
  EXPECT_TRUE(open.contains(on));
  EXPECT_FALSE(open.contains(aPoint(0, 0.5, 0)));

  // An empty curve answers a failure value above any range.
  c_NURBSCurve empty;
  EXPECT_DOUBLE_EQ(empty.getParameterOf(aPoint(0, 0, 0)), 10);
}

TEST(NurbsCurve, DerivativesAndTangent) {
  c_NURBSCurve q = twoSpanQuadratic();
  aVector d[5];
  // Slot k receives the k-th derivative, so order 4 already needs the five slots of the array; 5
  // is refused, and so is 0.
  EXPECT_FALSE(q.derivatives(0.5, 5, d));
  EXPECT_FALSE(q.derivatives(0.5, 0, d));
  ASSERT_TRUE(q.derivatives(1.0, 2, d));
  // Second derivative of a quadratic piece is constant, higher ones vanish.
  aVector d4[5];
  ASSERT_TRUE(q.derivatives(1.5, 4, d4));
  EXPECT_NEAR(d4[3].length(), 0, 1e-6);
  EXPECT_NEAR(d4[4].length(), 0, 1e-6);
  aVector t = q.tangentAt(0.0);
  EXPECT_NEAR(t.length(), 1, 1e-9);
  EXPECT_FALSE(q.derivatives(5.0, 1, d));  // off the range

  aPoint p;
  q.getPointAt(-1.0, p);  // off the range: the origin
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(q.getPointAt(-1.0).w, 1);
}

TEST(NurbsCurve, KnotInsertionKeepsTheShape) {
  c_NURBSCurve q = twoSpanQuadratic();
  // Inserting the knot 0.4 adds one control point and one knot. The samples lie before, at and
  // after it, where a wrongly blended control point would show.
  c_NURBSCurve r(q, 0.4);
  EXPECT_EQ(r.numberCtlPts(), 5);
  EXPECT_EQ(r.knotCount(), 8);
  for (double u : {0.0, 0.2, 0.4, 0.9, 1.5, 2.0}) {
    aPoint a, b;
    q.getPointAt(u, a);
    r.getPointAt(u, b);
    EXPECT_NEAR(a.distance(b), 0, 1e-6) << u;
  }
}

TEST(NurbsCurve, BezierSegments) {
  c_NURBSCurve q = twoSpanQuadratic();
  // The argument is a knot span index: span 3 covers 1 to 2 while the segment runs over 0 to 1, so
  // f matches 1 + f. The caller owns the returned segment.
  std::unique_ptr<c_RatBezierCurve> s(q.bezierSegment(3));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->degree(), 2);
  for (double f : {0.0, 0.25, 0.5, 1.0}) {
    aPoint a, b;
    q.getPointAt(1.0 + f, a);
    s->getPointAt(f, b);
    EXPECT_NEAR(a.distance(b), 0, 1e-6) << f;
  }
  // An empty span (a doubled interior knot) has no segment.
  const float pts[] = {0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1};
  const float knots[] = {0, 0, 0, 1, 1, 2, 2, 2};
  c_NURBSCurve d(pts, 5, knots, 8);
  EXPECT_EQ(d.bezierSegment(3), nullptr);
  std::unique_ptr<c_RatBezierCurve> first(d.bezierSegment(2));
  EXPECT_TRUE(first);
}

TEST(NurbsCurve, Planarity) {
  aPoint pp;
  aVector n;
  const float three[] = {0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 0, 1};
  const float k3[] = {0, 0, 0, 1, 1, 1};
  c_NURBSCurve tri(three, 3, k3, 6);
  ASSERT_TRUE(tri.isPlanar(pp, n));
  EXPECT_NEAR(std::fabs(n.y), 1, 1e-9);  // the plane through the three points

  c_NURBSCurve seg(aPoint(0, 0, 0), aPoint(0, 0, 4));
  ASSERT_TRUE(seg.isPlanar(pp, n));
  EXPECT_NEAR(n.z, 0, 1e-12);  // a plane holding the segment
  EXPECT_NEAR(n.length(), 1, 1e-12);

  // Four points in z = 1 where the middle point is the fourth's neighbour in the search.
  const float square[] = {0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1};
  const float k4[] = {0, 0, 0, 0, 1, 1, 1, 1};
  c_NURBSCurve sq(square, 4, k4, 8);
  ASSERT_TRUE(sq.isPlanar(pp, n));
  EXPECT_NEAR(std::fabs(n.z), 1, 1e-9);

  // The first three points lie in z = 0 and the fourth is one unit above, so no plane holds them.
  const float twisted[] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1};
  c_NURBSCurve tw(twisted, 4, k4, 8);
  EXPECT_FALSE(tw.isPlanar(pp, n));

  const float same[] = {1, 1, 1, 1, 1, 1, 1, 1};
  const float k2[] = {0, 0, 1, 1};
  c_NURBSCurve dot(same, 2, k2, 4);
  EXPECT_FALSE(dot.isPlanar(pp, n));  // no plane through a single point
}

TEST(NurbsCurve, BoxesTransformPrintAndWarnings) {
  c_NURBSCurve q = twoSpanQuadratic();
  aBox b = q.controlBox();
  EXPECT_FLOAT_EQ(b.xmin, -1);
  EXPECT_FLOAT_EQ(b.ymin, -0.5);
  // Span 2 is shaped by control points 0 to 2, whose largest x is 0.5; the last point, at x = 1,
  // stays out.
  aBox s = q.spanBox(2);
  EXPECT_FLOAT_EQ(s.xmax, 0.5);
  aBox none = c_NURBSCurve().controlBox();
  EXPECT_DOUBLE_EQ(none.xmin, -1);
  EXPECT_DOUBLE_EQ(none.xmax, 1);

  // The translation sits in the fourth column of a matrix given row by row: the start moves from x
  // = -1 to 9.
  double m[16] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  q.transform(aMatrix4(m));
  aPoint p;
  q.getPointAt(0, p);
  EXPECT_FLOAT_EQ(p.x, 9);

  std::ostringstream os;
  c_NURBSCurve(aPoint(0, 0, 0), aPoint(1, 2, 3)).print(os);
  EXPECT_EQ(os.str(), "c_NURBSCurve 2 2\n\t0 0 0 1 \n\t1 2 3 1 \n\t0 0 1 1 \n");

  testing::internal::CaptureStderr();
  // q already has its sizes, which triggers the override warning; the zero sizes given to the
  // empty curve trigger the two allocation warnings.
  q.specifyNCtlPtsAndOrder(3, 2);
  c_NURBSCurve bad;
  bad.specifyNCtlPtsAndOrder(0, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("*** Warning: c_NURBSCurve::specifyNCtlPtsAndOrder: Overriding previous settings.\n"),
            std::string::npos);
  EXPECT_NE(err.find("*** Warning: c_NURBSCurve::allocateArrays: mNumberCtlPts=0.\n"), std::string::npos);
  EXPECT_NE(err.find("*** Warning: c_NURBSCurve::allocateArrays: order=0.\n"), std::string::npos);

  EXPECT_FALSE(q.isEqual(q));
  std::unique_ptr<c_Curve> copy(q.clone());
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->className(), "c_NURBSCurve");
  // The bounds come high end first: 0.5 counts as lying between 1 and 0 when the last argument is
  // false, but not when it is true.
  EXPECT_TRUE(q.paramInInterval(0.5, 1, 0, false));
  EXPECT_FALSE(q.paramInInterval(0.5, 1, 0, true));
}

}  // namespace
