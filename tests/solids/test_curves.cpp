/*
 * Checks curve classes against shapes whose points, parameters and crossings can be worked out by
 * hand. Single curves come first; the intersection tests then either fill a caller's array through
 * intersectCurves or build a c_IntersectionResult and read its items with an IntersectionCursor.
 * Status and count are asserted before an item is read, since a cursor yields a point only for a
 * point item. Where a call is expected to complain, stderr is captured around it and compared word
 * for word. BasicDistanceTol and coincTol are shared state, so the widening test also proves that
 * they return to their old values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/rat_bezier.h"

namespace {

// Control points are stored in homogeneous form, so the middle point is multiplied by its weight
// before it is passed on. With b = (1,1,0) and wb = 0.707 the stored point is (0.707, 0.707, 0,
// 0.707), which divides back to (1,1,0). A weight of 0 would lose the position of b. The final 2
// is the degree, one less than the number of points.
c_RatBezierCurve quadratic(aPoint a, aPoint b, aPoint c, double wb = 1.0) {
  aHPoint pts[3] = {aHPoint(a.x, a.y, a.z, 1), aHPoint(wb * b.x, wb * b.y, wb * b.z, wb), aHPoint(c.x, c.y, c.z, 1)};
  return c_RatBezierCurve(pts, 2);
}

TEST(Line, DirectionAndQueries) {
  c_Line l(aPoint(1, 0, 0), aVector(0, 3, 0));
  EXPECT_DOUBLE_EQ(l.direction().y, 1);
  // A direction of length 1e-9 still ends up as a unit vector, the same z axis that the default
  // constructor gives.
  c_Line bad(aPoint(1, 0, 0), aVector(0, 0, 1e-9));
  EXPECT_DOUBLE_EQ(bad.direction().z, 1);
  c_Line def;
  EXPECT_DOUBLE_EQ(def.direction().z, 1);
  // The parameter is the signed distance along the unit direction from the base point: (5,2,0) -
  // (1,0,0) = (4,2,0), and its dot product with (0,1,0) is 2. The sideways offset of 4 plays no
  // part.
  EXPECT_DOUBLE_EQ(l.getParameterOf(aPoint(5, 2, 0)), 2);
  EXPECT_TRUE(l.contains(aPoint(1, -7, 0)));
  EXPECT_FALSE(l.contains(aPoint(1.1, -7, 0)));
  aPoint f = l.footPoint(aPoint(4, 2, 3));
  EXPECT_DOUBLE_EQ(f.x, 1);
  EXPECT_DOUBLE_EQ(f.y, 2);
  // Equality is about the set of points: another base point on x = 1 and a reversed direction
  // still match, while the parallel line x = 2 does not.
  EXPECT_TRUE(l.isEqual(c_Line(aPoint(1, 9, 0), aVector(0, -1, 0))));
  EXPECT_FALSE(l.isEqual(c_Line(aPoint(2, 9, 0), aVector(0, -1, 0))));
  OldStyleHolder h;
  l.makeOldStyleEntity(h);
  ASSERT_FALSE(h.isNull());
  EXPECT_EQ(h.handle->kind, kOldLine);
  EXPECT_DOUBLE_EQ(h.handle->line()->direction[1], 1);
  std::ostringstream os;
  l.print(os);
  EXPECT_EQ(os.str(), "c_Line( (1,0,0) , (0,1,0) )");

  // One capture covers both calls, so the expected text also fixes their order. A line reports
  // these operations as unsupported, and clone returns null, which callers must handle.
  testing::internal::CaptureStderr();
  EXPECT_EQ(l.clone(), nullptr);
  l.transform(aMatrix4());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot clone instances of c_Line\nCannot transform instances of c_Line\n");
}

TEST(Conics, EllipseAxesAreOrdered) {
  // The radii come in as 1 and 2, but a() must be the larger. The axes are exchanged along with
  // the radii, and w flips so that u, v, w stay right-handed: y cross x is -z. Parameter 0
  // therefore lands on (0,2,0), not on (1,0,0).
  c_Ellipse e(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 1, 2);
  EXPECT_DOUBLE_EQ(e.a(), 2);
  EXPECT_DOUBLE_EQ(e.b(), 1);
  EXPECT_DOUBLE_EQ(e.u().y, 1);  // u and v swapped
  EXPECT_DOUBLE_EQ(e.v().x, 1);
  EXPECT_DOUBLE_EQ(e.w().z, -1);  // w negated
  aPoint p;
  e.getPointAt(0, p);
  EXPECT_DOUBLE_EQ(p.y, 2);

  // Radii that are zero or not finite are replaced by defaults, 1.5 for the major and 1.0 for the
  // minor. A circle given radius 0 gets 1.0.
  c_Ellipse z(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 0, 1);
  EXPECT_DOUBLE_EQ(z.a(), 1.5);
  c_Ellipse n(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), NAN, INFINITY);
  EXPECT_DOUBLE_EQ(n.a(), 1.5);
  EXPECT_DOUBLE_EQ(n.b(), 1.0);

  c_Circle c(aPoint(0, 0, 0), aVector(0, 0, 1), 0);
  EXPECT_DOUBLE_EQ(c.radius(), 1.0);
}

TEST(Conics, ContainsParameterTangent) {
  c_Ellipse e(aPoint(1, 2, 3), aVector(1, 0, 0), aVector(0, 0, 1), 5, 3);
  aPoint p;
  e.getPointAt(1.0, p);
  EXPECT_TRUE(e.contains(p));
  EXPECT_NEAR(e.getParameterOf(p), 1.0, 1e-12);
  EXPECT_FALSE(e.contains(aPoint(p.x, p.y, p.z + 0.01)));
  aVector t = e.tangentAt(p);
  EXPECT_NEAR(t.length(), 1, 1e-12);
  // The derivative of (5 cos t, 3 sin t) is (-5 sin t, 3 cos t); dividing by its length gives the
  // unit tangent expected at t = 1.
  EXPECT_NEAR(t.x, -5 * std::sin(1.0) / std::hypot(5 * std::sin(1.0), 3 * std::cos(1.0)), 1e-12);
  std::unique_ptr<c_Curve> copy(e.clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(e.isEqual(*copy));

  c_Circle c(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 2);
  EXPECT_TRUE(c.contains(aPoint(0, -2, 0)));
  // An off-curve point gets the parameter of its direction from the centre, here the negative
  // angle -pi/2 rather than 3 pi/2.
  EXPECT_NEAR(c.getParameterOf(aPoint(0, -5, 0)), -gHalfPi, 1e-12);
  aVector ct = c.tangentAt(aPoint(2, 0, 0));
  EXPECT_DOUBLE_EQ(ct.y, 1);
  // projectPoint overwrites its argument, so q itself must end up at radius distance from the
  // centre.
  aPoint q(10, 0, 4);
  c.projectPoint(q);
  EXPECT_NEAR(q.distance(aPoint(0, 0, 0)), 2, 1e-12);
  EXPECT_TRUE(c.isEqual(c_Circle(aPoint(0, 0, 0), aVector(0, 0, -1), 2)));
  EXPECT_FALSE(c.isEqual(e));

  // The matrix is row by row, with the translation in the fourth column. Moving by 5 in x must
  // change the centre alone, as the printed axes confirm.
  double m[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  c.transform(aMatrix4(m));
  EXPECT_DOUBLE_EQ(c.centre().x, 5);
  std::ostringstream os;
  c.print(os);
  EXPECT_EQ(os.str(), "c_Circle( C=(5,0,0) , u=(1,0,0) , v=(0,1,0) , w=(0,0,1) , r=2 )");
}

TEST(Conics, AngleIntervals) {
  // The arguments are the angle, the start, the end and whether the arc runs counterclockwise.
  // From 3 up to -3 the arc crosses pi, since -3 is the same angle as 3.283; it holds 3.1 and -3.1
  // (3.183) but not 0. Clockwise from -1 to 1 it runs down to -5.283, and 2 counts as -4.283,
  // which is inside.
  c_Circle c(aPoint(0, 0, 0), aVector(0, 0, 1), 1);
  EXPECT_TRUE(c.paramInInterval(2.5, 1, 1, true));  // a full turn
  EXPECT_TRUE(c.paramInInterval(3.1, 3, -3, true));
  EXPECT_TRUE(c.paramInInterval(-3.1, 3, -3, true));
  EXPECT_FALSE(c.paramInInterval(0, 3, -3, true));
  EXPECT_TRUE(c.paramInInterval(0, 1, -1, false));
  EXPECT_FALSE(c.paramInInterval(2, 1, -1, false));
  EXPECT_TRUE(c.paramInInterval(2, -1, 1, false));  // reverse wrapping
  // The ellipse scales the full-turn tolerance by its major radius.
  c_Ellipse e(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 100, 1);
  // At major radius 100 a gap of a tenth of the tolerance scales to ten tolerances, so this is a
  // tiny arc without 0.5. A thousandth scales to a tenth of a tolerance and is taken as a full
  // turn.
  EXPECT_FALSE(e.paramInInterval(0.5, 1, 1 + BasicAngleTol / 10, true));
  EXPECT_TRUE(e.paramInInterval(0.5, 1, 1 + BasicAngleTol / 1000, true));
}

TEST(Conics, SampleArc) {
  c_Circle c(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 1);
  aPoint pts[100];
  // A null interval samples the whole turn. Both ends are written, so four points make three steps
  // of 2 pi / 3, and the first and last coincide.
  int n = c.sampleArc(2.0, pts, 100, 0, nullptr);
  ASSERT_EQ(n, 4);
  const double expected[4] = {-gPi, -gPi / 3, gPi / 3, gPi};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(pts[k].x, std::cos(expected[k]), 1e-12) << k;
    EXPECT_NEAR(pts[k].y, std::sin(expected[k]), 1e-12) << k;
  }
  // Clockwise full turn: widened the same way, not folded back along a diameter.
  n = c.sampleArc(2.0, pts, 100, 1, nullptr);
  ASSERT_EQ(n, 4);
  // Clockwise, the second angle is -pi - 2 pi / 3, whose sine is +0.866; the counterclockwise run
  // has -0.866 there, so the sign tells the two directions apart.
  EXPECT_NEAR(pts[1].y, std::sin(-gPi - 2 * gPi / 3), 1e-12);

  aParamInterval quarter{true, 0, gHalfPi};
  n = c.sampleArc(1e-3, pts, 100, 0, &quarter);
  EXPECT_GT(n, 10);
  EXPECT_NEAR(pts[0].x, 1, 1e-12);
  EXPECT_NEAR(pts[n - 1].y, 1, 1e-9);
  for (int k = 0; k + 1 < n; ++k) EXPECT_LT(pts[k].distance(pts[k + 1]), 0.1);
  // A small maximum caps the count.
  EXPECT_EQ(c.sampleArc(1e-3, pts, 5, 0, &quarter), 5);
  // 7 pi is the same angle as pi, so sampling must start at (-1,0) even though the interval lies
  // several turns away.
  aParamInterval wrapped{true, 7 * gPi, 7 * gPi + 0.5};
  n = c.sampleArc(1e-3, pts, 100, 0, &wrapped);
  EXPECT_NEAR(pts[0].x, -1, 1e-9);
}

TEST(RatBezier, EvaluateSplitPrint) {
  c_RatBezierCurve b = quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0));
  aPoint p;
  b.getPointAt(0.5, p);
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.y, 1);
  c_RatBezierCurve *l = nullptr, *r = nullptr;
  b.splitAt(0.25, l, r);
  // splitAt hands over two heap curves. They are wrapped at once so that a failing assertion,
  // which leaves the test early, still frees them.
  std::unique_ptr<c_RatBezierCurve> lo(l), ro(r);
  ASSERT_TRUE(l && r);
  aPoint a, c;
  // Each half is parametrised from 0 to 1 again. The end of the left half is the split at 0.25,
  // and 0.5 on the right half maps to 0.25 + 0.5 * 0.75 = 0.625 on the whole curve.
  l->getPointAt(1.0, a);
  b.getPointAt(0.25, c);
  EXPECT_NEAR(a.distance(c), 0, 1e-15);
  r->getPointAt(0.5, a);
  b.getPointAt(0.625, c);
  EXPECT_NEAR(a.distance(c), 0, 1e-15);
  EXPECT_DOUBLE_EQ(b.controlPoint(5).w, 1);  // out of range: the default point
  // The box encloses the control points, not the tighter curve: ymax is 2 although the curve peaks
  // at y = 1.
  aBox box = b.box();
  EXPECT_DOUBLE_EQ(box.ymax, 2);

  // A rational quarter circle: weight cos(45 degrees) in the middle.
  c_RatBezierCurve q = quadratic(aPoint(1, 0, 0), aPoint(1, 1, 0), aPoint(0, 1, 0), std::sqrt(0.5));
  // With this weight every point of the curve lies on the unit circle. 0.3 is used because the
  // midpoint would hide an error that is symmetric in the two ends.
  q.getPointAt(0.3, p);
  EXPECT_NEAR(p.distance(aPoint(0, 0, 0)), 1, 1e-12);
  EXPECT_TRUE(q.contains(p));
  EXPECT_NEAR(q.getParameterOf(p), 0.3, 1e-5);

  std::ostringstream os;
  quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0)).print(os);
  EXPECT_EQ(os.str(), "c_RatBezierCurve 2\n(0,0,0,1)\n(1,2,0,1)\n(2,0,0,1)\n");
  testing::internal::CaptureStderr();
  aVector t = b.tangentAt(p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** c_RatBezierCurve::tangentAt(const aPoint& p) const called\n");
  EXPECT_DOUBLE_EQ(t.length(), 0);
}

TEST(RatBezier, ToleranceWideningNestsOnce) {
  const double d = BasicDistanceTol, c = coincTol;
  {
    ToleranceWidening outer(2500);
    EXPECT_DOUBLE_EQ(BasicDistanceTol, d * 2500);
    EXPECT_DOUBLE_EQ(coincTol, c * 2500);
    // While one widening is active a nested one has no effect, so the factor stays 2500 instead of
    // becoming 25000. The inner object is destroyed first and must not restore anything early.
    ToleranceWidening inner(10);
    EXPECT_DOUBLE_EQ(BasicDistanceTol, d * 2500);
  }
  EXPECT_DOUBLE_EQ(BasicDistanceTol, d);
  EXPECT_DOUBLE_EQ(coincTol, c);
  {
    ToleranceWidening negative(-1);
    EXPECT_DOUBLE_EQ(BasicDistanceTol, d);
  }
}

struct CrossingCase {
  const char* name;
  // Control points of the second curve, all on one vertical line, so that the crossing can be read
  // off the arch y = x(2 - x).
  aPoint b0, b1, b2;
  aPoint expected;
};

TEST(RatBezier, CrossingQuadraticsMeetOnce) {
  c_RatBezierCurve arch = quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0));
  const CrossingCase cases[] = {
      {"off the split point", aPoint(0.5, -1, 0), aPoint(0.5, 1, 0), aPoint(0.5, 3, 0), aPoint(0.5, 0.75, 0)},
      {"exactly at the split point", aPoint(1, -1, 0), aPoint(1, 1, 0), aPoint(1, 3, 0), aPoint(1, 1, 0)},
  };
  for (const CrossingCase& c : cases) {
    SCOPED_TRACE(c.name);
    c_RatBezierCurve other = quadratic(c.b0, c.b1, c.b2);
    aPoint out[20];
    int n = arch.intersectCurves(other, out, 20);
    // At (1,1) both curves are at parameter 0.5, so two neighbouring halves share the crossing; it
    // must still be reported once.
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(out[0].distance(c.expected), 0, 1e-5);

    // The same pair as NURBS curves through the intersection result: projected onto the arch.
    c_NURBSCurve na(arch), nb(other);
    c_IntersectionResult r(na, nb);
    ASSERT_EQ(r.status(), c_IntersectionResult::kFound);
    ASSERT_EQ(r.count(), 1);
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(r, 0).point(p));
    EXPECT_NEAR(p.distance(c.expected), 0, 1e-5);
  }
}

TEST(RatBezier, CurvedPairMeetsTwice) {
  c_RatBezierCurve arch = quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0));
  c_RatBezierCurve bowl = quadratic(aPoint(0, 1.5, 0), aPoint(1, -0.5, 0), aPoint(2, 1.5, 0));
  aPoint out[20];
  ASSERT_EQ(arch.intersectCurves(bowl, out, 20), 2);
  // y = x(2 - x) against y = 1.5 - 2x + x^2: 2x^2 - 4x + 1.5 = 0, x = 1 -+ 0.5.
  EXPECT_NEAR(std::min(out[0].x, out[1].x), 0.5, 1e-5);
  // The order of the results is not part of the contract, hence min and max. Both crossings have y
  // = 0.75, so either entry serves for the y check.
  EXPECT_NEAR(std::max(out[0].x, out[1].x), 1.5, 1e-5);
  EXPECT_NEAR(out[0].y, 0.75, 1e-5);
}

TEST(RatBezier, DisjointAndOverlappingCurves) {
  c_RatBezierCurve arch = quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0));
  c_RatBezierCurve above = quadratic(aPoint(0, 3, 0), aPoint(1, 4, 0), aPoint(2, 3, 0));
  aPoint out[20];
  EXPECT_EQ(arch.intersectCurves(above, out, 20), 0);
  // A curve against itself: bounded work, never more than the capacity.
  int n = arch.intersectCurves(arch, out, 20);
  // Overlapping curves share infinitely many points, so no exact count can be expected, only that
  // the array is not overrun.
  EXPECT_LE(n, 20);
  EXPECT_EQ(arch.intersectCurves(above, out, 0), 0);
}

TEST(NurbsIntersections, LineAndEllipse) {
  c_ConicNURBSCurve circle(c_Circle(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 2), 0, gTwoPi);
  c_Line l(aPoint(-5, 1, 0), aVector(1, 0, 0));
  c_IntersectionResult r(circle, l);
  ASSERT_EQ(r.status(), c_IntersectionResult::kFound);
  // Both crossings, each once: no near miss beside a crossing is reported.
  const aPoint crossings[2] = {aPoint(-std::sqrt(3.0), 1, 0), aPoint(std::sqrt(3.0), 1, 0)};
  // With a count of two, both flags set means that each crossing was found exactly once, to within
  // 1e-6.
  bool found[2] = {false, false};
  ASSERT_EQ(r.count(), 2);
  for (int i = 0; i < r.count(); ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(r, i).point(p));
    double d0 = p.distance(crossings[0]), d1 = p.distance(crossings[1]);
    EXPECT_LT(std::min(d0, d1), 1e-4);
    if (d0 < 1e-6) found[0] = true;
    if (d1 < 1e-6) found[1] = true;
  }
  EXPECT_TRUE(found[0] && found[1]);
  c_IntersectionResult miss(c_Line(aPoint(-5, 3, 0), aVector(1, 0, 0)), circle);
  EXPECT_EQ(miss.status(), c_IntersectionResult::kNothing);

  c_Ellipse e(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 3, 1);
  // Solving x^2 + y^2 = 4 with x^2/9 + y^2 = 1 gives x^2 = 3.375 and y^2 = 0.625, one point in
  // each quadrant.
  c_IntersectionResult re(circle, e);  // the circle of radius 2 crosses the ellipse four times
  ASSERT_EQ(re.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(re.count(), 4);
  for (int i = 0; i < re.count(); ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(re, i).point(p));
    EXPECT_NEAR(p.distance(aPoint(0, 0, 0)), 2, 1e-4);
    EXPECT_NEAR(p.x * p.x / 9 + p.y * p.y, 1, 1e-4);
  }

  testing::internal::CaptureStderr();
  c_RatBezierCurve bz = quadratic(aPoint(0, 0, 0), aPoint(1, 2, 0), aPoint(2, 0, 0));
  // A Bezier must be wrapped in a c_NURBSCurve first. Passed directly, it gives the same status as
  // curves that do not meet, and only the message tells the two apart.
  c_IntersectionResult bad(circle, bz);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "**** ERROR: Bad type in c_IntersectionResult::(curve,curve)\n");
  EXPECT_EQ(bad.status(), c_IntersectionResult::kNothing);
}

}  // namespace

namespace {

// A degree-1 zigzag crossing y = 0 once per leg, legs legs long.
c_NURBSCurve zigzag(int legs) {
  std::vector<float> pts, knots;
  for (int i = 0; i <= legs; ++i) {
    float p[4] = {static_cast<float>(i), (i % 2) ? 1.0f : -1.0f, 0, 1};
    pts.insert(pts.end(), p, p + 4);
  }
  // The end knots are doubled, giving legs + 3 knots for legs + 1 points. Two legs yield 0, 0, 1,
  // 2, 2. The order is the difference between the two counts, 2, which makes the pieces straight.
  knots.push_back(0);
  for (int i = 0; i <= legs; ++i) knots.push_back(static_cast<float>(i));
  knots.push_back(static_cast<float>(legs));
  return c_NURBSCurve(pts.data(), legs + 1, knots.data(), static_cast<int>(knots.size()));
}

TEST(NurbsIntersections, FullBuffersCountAsFailure) {
  // A full buffer cannot be told from one that overflowed, so a result is accepted only below the
  // capacity: 14 of 15 and 19 of 20 pass, 15 and 20 are discarded whole.
  struct Case {
    int legs;
    bool withLine;  // c_Line (capacity 20) or a straight NURBS curve (capacity 15)
    int status;
    int count;
  } cases[] = {
      {14, false, c_IntersectionResult::kFound, 14},
      {15, false, c_IntersectionResult::kNothing, 0},
      {19, true, c_IntersectionResult::kFound, 19},
      {20, true, c_IntersectionResult::kNothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legs);
    c_NURBSCurve z = zigzag(c.legs);
    // It overshoots the zigzag by one unit at both ends, so that each leg is crossed well inside
    // both curves.
    c_NURBSCurve straight(aPoint(-1, 0, 0), aPoint(c.legs + 1, 0, 0));
    c_Line line(aPoint(-1, 0, 0), aVector(1, 0, 0));
    std::unique_ptr<c_IntersectionResult> r(c.withLine ? new c_IntersectionResult(line, z)
                                                       : new c_IntersectionResult(z, straight));
    EXPECT_EQ(r->status(), c.status);
    EXPECT_EQ(r->count(), c.count);
    for (int i = 0; i < r->count(); ++i) {
      aPoint p;
      ASSERT_TRUE(IntersectionCursor(*r, i).point(p));
      EXPECT_NEAR(p.y, 0, 1e-9);
      EXPECT_NEAR(p.x - std::floor(p.x), 0.5, 1e-6);
    }
  }
}

TEST(NurbsIntersections, CurveWithTooFewControlPointsEvaluatesNothing) {
  const float pts[] = {0, 0, 0, 1, 1, 1, 0, 1};
  const float knots[] = {0, 0, 0, 1, 1, 1};  // order 4 with two control points
  c_NURBSCurve c(pts, 2, knots, 6);
  // The point starts away from the origin so that a getPointAt that wrote nothing would be
  // noticed.
  aPoint p(5, 5, 5);
  c.getPointAt(0.5, p);
  EXPECT_DOUBLE_EQ(p.x, 0);
  aVector d[2];
  EXPECT_FALSE(c.derivatives(0.5, 1, d));
  EXPECT_EQ(c.bezierSegment(3), nullptr);
  c_IntersectionResult r(c, c_Line(aPoint(0, 0, 0), aVector(1, 1, 0)));
  EXPECT_EQ(r.status(), c_IntersectionResult::kNothing);
}

}  // namespace
