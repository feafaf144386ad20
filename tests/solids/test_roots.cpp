/*
 * Checks polynomial and half-angle root finding, then distance and incidence tests of points
 * against planes, lines, conics and a cone. The root finders return a count or a negative code and
 * write what they find into storage of the caller. The half-angle ones solve for t = tan(angle /
 * 2) and gather angles with their multiplicity in an AngleList, where addAngleRoot merges repeats.
 * The predicates read plain records that the tests fill by hand, so related fields have to be kept
 * consistent here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solids/geom/geom_values.h"
#include "solids/geom/roots_predicates.h"

namespace {

// A conic record on the XY plane: its axes along x, y and z, so that points are given in plane
// coordinates.
template <class Record>
Record onXYPlane() {
  // The braces zero the record, so the conic sits at the origin and just its size fields are left
  // for the test to set.
  Record r{};
  r.u[0] = 1;
  r.v[1] = 1;
  r.w[2] = 1;
  return r;
}

struct RootCase {
  const char* name;
  std::vector<double> coefficients;  // constant term first
  int expectedCount;
  std::vector<RootRecord> expected;
};

TEST(Roots, PolynomialTable) {
  std::vector<double> degree21(22, 0.0);
  degree21[21] = 1;
  degree21[0] = -1;
  // The count covers distinct real roots: in the second row 0 counts once with multiplicity 2 and
  // the complex pair of x^2 + 1 is left out, which gives 2. Negative codes tell the failures
  // apart: -1 when no usable power of x remains, -2 for no real root, -3 for the refused degree.
  const RootCase cases[] = {
      {"x^3 - x", {0, -1, 0, 1}, 3, {{-1, 1}, {0, 1}, {1, 1}}},
      {"x^2 (x^2 + 1)(x - 2)", {0, 0, -2, 1, -2, 1}, 2, {{0, 2}, {2, 1}}},
      {"x^4 + x^2 + x", {0, 1, 1, 0, 1}, 2, {{-0.6823278038280193, 1}, {0, 1}}},
      {"(x - 1)^2", {1, -2, 1}, 1, {{1, 2}}},
      {"(x - 1)(x - 2)(x - 3)", {-6, 11, -6, 1}, 3, {{1, 1}, {2, 1}, {3, 1}}},
      {"(x - 1)^3", {-1, 3, -3, 1}, 1, {{1, 3}}},
      {"2x - 4", {-4, 2}, 1, {{2, 1}}},
      {"x^2 + 1", {1, 0, 1}, -2, {}},
      {"all coefficients tiny", {1e-9, 5e-9, -1e-9}, -1, {}},
      {"non-zero constant", {5, 1e-9, 0}, -1, {}},
      {"degree 21", degree21, -3, {}},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    RootRecord roots[22];
    int n = solvePolynomial(c.coefficients.data(), static_cast<int>(c.coefficients.size()) - 1, roots);
    ASSERT_EQ(n, c.expectedCount);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(roots[i].value, c.expected[i].value, 1e-7);
      EXPECT_EQ(roots[i].multiplicity, c.expected[i].multiplicity);
    }
  }
}

TEST(Roots, SmallLeadingCoefficientIsReportedOnStandardError) {
  const double c[] = {-1e-4, 0, 1e-4 * 0.5};
  RootRecord roots[2];
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int n = solvePolynomial(c, 2, roots);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The equation -1e-4 + 0.5e-4 x^2 = 0 still yields its two roots, +-sqrt(2); the small leading
  // coefficient leads to a printout on standard error, not to a failure.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("c[2] = 0.000050\n"), std::string::npos);
  EXPECT_NE(err.find("c[0] = -0.000100\n"), std::string::npos);
}

TEST(Roots, Quadratic) {
  double r[2];
  bool dbl = true;
  EXPECT_EQ(solveQuadratic(1, -3, 2, r, dbl), 2);
  EXPECT_FALSE(dbl);
  EXPECT_DOUBLE_EQ(r[0], 1);
  EXPECT_DOUBLE_EQ(r[1], 2);
  EXPECT_EQ(solveQuadratic(-1, 3, -2, r, dbl), 2);  // ascending whatever the sign of a
  EXPECT_DOUBLE_EQ(r[0], 1);
  // A double root is written once, and the flag rather than the count tells it from the simple
  // root of the linear case below.
  EXPECT_EQ(solveQuadratic(1, 2, 1, r, dbl), 1);
  EXPECT_TRUE(dbl);
  EXPECT_DOUBLE_EQ(r[0], -1);
  EXPECT_EQ(solveQuadratic(0, 2, -4, r, dbl), 1);
  EXPECT_DOUBLE_EQ(r[0], 2);
  EXPECT_EQ(solveQuadratic(0, 0, 3, r, dbl), -1);
  EXPECT_EQ(solveQuadratic(0, 0, 0, r, dbl), -1);
  EXPECT_EQ(solveQuadratic(1, 0, 1, r, dbl), -2);
}

TEST(Roots, HalfAngleQuadratic) {
  // A = B = 0, C = 1: no solution in the first pass, the angle pi twice in the second.
  AngleList a;
  // No finite t solves 1 = 0, but t goes to infinity as the angle nears pi, so the second pass
  // finds it. The result is negative even though the list holds an angle.
  EXPECT_EQ(solveHalfAngleQuadratic(0, 0, 1, a), -4);
  ASSERT_EQ(a.count, 1);
  EXPECT_DOUBLE_EQ(a.items[0].angle, gPi);
  EXPECT_EQ(a.items[0].multiplicity, 2);

  // cos(theta) = 0 written in t: (1 - t^2) = 0 -> theta = -pi/2, pi/2.
  AngleList b;
  EXPECT_EQ(solveHalfAngleQuadratic(-1, 0, 1, b), 2);
  EXPECT_NEAR(b.items[0].angle, -gHalfPi, 1e-12);
  EXPECT_NEAR(b.items[1].angle, gHalfPi, 1e-12);

  // sin(theta) = 0.5: 2t / (1 + t^2) = 0.5 -> 0.5 t^2 - 2t + 0.5 = 0.
  AngleList c;
  // t = 2 - sqrt(3) gives pi/6. The other root, 2 + sqrt(3), lies above 1 and is left to the
  // second pass, which gives 5 pi/6.
  EXPECT_EQ(solveHalfAngleQuadratic(0.5, -2, 0.5, c), 2);
  EXPECT_NEAR(c.items[0].angle, gPi / 6, 1e-12);
  EXPECT_NEAR(c.items[1].angle, 5 * gPi / 6, 1e-12);

  AngleList d;
  EXPECT_EQ(solveHalfAngleQuadratic(0, 0, 0, d), -3);  // every angle in both passes
}

TEST(Roots, AngleRootDedupeAndEnds) {
  AngleList a;
  // The angle is the third argument plus 2 atan(t); the second argument is the multiplicity.
  addAngleRoot(0.3, 1, 0, a);
  addAngleRoot(0.3, 1, 0, a);
  EXPECT_EQ(a.count, 1);
  addAngleRoot(1 + 5e-6, 1, 0, a);  // near t = 1: exactly a quarter turn
  EXPECT_DOUBLE_EQ(a.items[1].angle, gHalfPi);
  addAngleRoot(-1, 1, gPi, a);  // pi - pi/2: the angle already listed
  EXPECT_EQ(a.count, 2);
  addAngleRoot(3, 1, 0, a);  // outside [-1, 1]: the other pass covers it
  addAngleRoot(NAN, 1, 0, a);
  EXPECT_EQ(a.count, 2);
  addAngleRoot(0.5, 1, gPi, a);  // above pi: brought back by a turn
  EXPECT_NEAR(a.items[2].angle, gPi + 2 * std::atan(0.5) - gTwoPi, 1e-12);
}

TEST(Roots, HalfAngleQuartics) {
  // Circle x^2 + y^2 = 1 against the unit circle centred at (1, 0): angles +-pi/3 on the first.
  // (1 - t^2)/(1 + t^2) = 1/2 -> 3t^4 + ... as a quartic: (2(1 - t^2) - (1 + t^2))(1 + t^2) = 0.
  const double c[5] = {1, 0, -2, 0, -3};  // (1 - 3t^2)(1 + t^2)
  AngleList a;
  int n = solveHalfAngleQuartic(c, a);
  // t^2 = 1/3 gives 2 atan(+-1/sqrt(3)) = +-pi/3, while the factor 1 + t^2 has no real root.
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(std::fabs(a.items[0].angle), gPi / 3, 1e-9);
  EXPECT_NEAR(a.items[0].angle, -a.items[1].angle, 1e-9);
  AngleList b;
  EXPECT_EQ(solveHalfAngleEvenQuartic(c, b), 2);
}

TEST(Predicates, PlanesAndLines) {
  PlaneRecord pl{};
  pl.point[2] = 1;
  pl.normal[2] = 1;
  const double on[3] = {5, -3, 1}, off[3] = {0, 0, 2};
  EXPECT_TRUE(pointInPlane(on, pl));
  EXPECT_FALSE(pointInPlane(off, pl));
  EXPECT_DOUBLE_EQ(planeDistance(off, pl), 1);
  EXPECT_DOUBLE_EQ(planeCosine(pl.point, pl), 0);
  // A reversed normal and another point of z = 1 still describe the same plane; moving that point
  // to z = 1.5 separates them.
  PlaneRecord other{};
  other.point[0] = 7;
  other.point[2] = 1;
  other.normal[2] = -1;
  EXPECT_TRUE(planesCoincide(pl, other));
  other.point[2] = 1.5;
  EXPECT_FALSE(planesCoincide(pl, other));

  LineRecord line{};
  line.direction[0] = 1;
  const double p[3] = {3, 4, 0};
  EXPECT_DOUBLE_EQ(pointLineDistance(p, line), 4);
  EXPECT_DOUBLE_EQ(pointLineDistanceSquared(p, line), 16);
}

TEST(Predicates, Conics) {
  CircleRecord c = onXYPlane<CircleRecord>();
  c.radius = 2;
  const double on[3] = {0, 2, 0}, inside[3] = {0, 1, 0}, centre[3] = {0, 0, 0}, above[3] = {0, 2, 0.1};
  EXPECT_TRUE(pointOnCircle(on, c));
  EXPECT_FALSE(pointOnCircle(inside, c));
  EXPECT_FALSE(pointOnCircle(centre, c));
  EXPECT_FALSE(pointOnCircle(above, c));

  EllipseRecord e = onXYPlane<EllipseRecord>();
  e.a = 5;
  e.b = 3;
  double f1[3], f2[3];
  ellipseFoci(e, f1, f2);
  EXPECT_DOUBLE_EQ(f1[0], -4);
  EXPECT_DOUBLE_EQ(f2[0], 4);
  const double eOn[3] = {0, 3, 0}, eOff[3] = {0, 3.1, 0};
  EXPECT_TRUE(pointOnEllipse(eOn, e));
  EXPECT_FALSE(pointOnEllipse(eOff, e));

  HyperbolaRecord h = onXYPlane<HyperbolaRecord>();
  h.a = 1;
  h.b = 1;
  const double hOn[3] = {std::sqrt(2.0), 1, 0}, hOff[3] = {1, 1, 0};
  EXPECT_TRUE(pointOnHyperbola(hOn, h));
  EXPECT_FALSE(pointOnHyperbola(hOff, h));

  // y = x^2 / 4: vertex at the origin, focus (0, 1).
  ParabolaRecord pr = onXYPlane<ParabolaRecord>();
  // The value is the distance from vertex to focus, so points satisfy x^2 = 4 * value * y; (2, 1)
  // does, since 4 = 4 * 1 * 1.
  pr.value = 1;
  const double pOn[3] = {2, 1, 0}, pOff[3] = {2, 1.2, 0};
  EXPECT_TRUE(pointOnParabola(pOn, pr));
  EXPECT_FALSE(pointOnParabola(pOff, pr));
}

TEST(Predicates, Cone) {
  ConeRecord cone{};
  cone.u[0] = 1;
  cone.v[1] = 1;
  cone.axis[2] = 1;
  // Angle, tangent and cosine are separate fields and must agree. At 45 degrees the cone's radius
  // equals its height, so (0, 2, 2) lies on it.
  cone.halfAngle = gPi / 4;
  cone.tanAlpha = 1;
  cone.cosAlpha = std::cos(gPi / 4);
  const double p[3] = {0, 2, 2};
  double h, angle;
  coneCoordinates(cone, p, h, angle);
  EXPECT_DOUBLE_EQ(h, 2);
  EXPECT_NEAR(angle, gHalfPi, 1e-12);
  const double below[3] = {0, 2, -2};
  coneCoordinates(cone, below, h, angle);
  EXPECT_NEAR(angle, -gHalfPi, 1e-12);  // the lower nappe's direction is negated

  double n[3];
  // The result names the side of the apex: 2 above it, 1 below it and -1 at its own height.
  EXPECT_EQ(coneNormal(cone, p, n), 2);
  EXPECT_NEAR(n[1], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(n[2], -std::sqrt(0.5), 1e-12);
  EXPECT_EQ(coneNormal(cone, below, n), 1);
  const double apexLevel[3] = {3, 0, 0};
  EXPECT_EQ(coneNormal(cone, apexLevel, n), -1);
  EXPECT_DOUBLE_EQ(n[0], 1);

  CircleRecord c;
  coneCircleAt(cone, -3, c);
  EXPECT_DOUBLE_EQ(c.centre[2], -3);
  // The height is negative but the radius stays positive.
  EXPECT_DOUBLE_EQ(c.radius, 3);
  EXPECT_DOUBLE_EQ(c.w[2], 1);
}

}  // namespace
