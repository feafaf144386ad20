/*
 * Compares vectors, points, matrices, boxes and records with small cases worked out by hand, often
 * placed exactly on a tolerance. Vector results go through expectVec, where a tolerance of 0
 * demands that a value was left untouched. The coincidence tolerance is shared by the whole
 * program, so the test that changes it saves it first and puts it back last. The final test
 * follows records from creation in a holder through release and replacement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "solids/geom/geom_values.h"
#include "solids/geom/old_style.h"

namespace {

void expectVec(const aVector& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(GeomValues, PiIsComputed) {
  EXPECT_DOUBLE_EQ(gPi, std::atan2(0.0, -1.0));
  EXPECT_DOUBLE_EQ(gTwoPi, 2 * gPi);
  EXPECT_DOUBLE_EQ(gHalfPi, gPi / 2);
  EXPECT_DOUBLE_EQ(gThreeHalfPi, 3 * gPi / 2);
}

TEST(GeomValues, NormalizeIsStrictAboutTheTolerance) {
  aVector tiny(1e-7, 0, 0);
  // The return value is the length before scaling, even when the vector is too short and stays as
  // it was.
  EXPECT_DOUBLE_EQ(tiny.normalize(), 1e-7);
  expectVec(tiny, 1e-7, 0, 0, 0);
  aVector at(BasicDistanceTol, 0, 0);
  at.normalize();
  expectVec(at, BasicDistanceTol, 0, 0, 0);  // exactly the tolerance: left alone
  aVector v(0, 0, 2);
  EXPECT_DOUBLE_EQ(v.normalize(), 2);
  expectVec(v, 0, 0, 1);
}

TEST(GeomValues, PerpendicularCases) {
  // In the rows with two non-zero components, those two trade places and the larger one changes
  // sign: (3,4,0) gives (-4,3,0), with dot product -12 + 12 = 0. The result keeps the input's
  // length and is not normalised.
  struct Case {
    aVector in, out;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}},   // k = 1, a below the tolerance
      {{3, 4, 0}, {-4, 3, 0}},  // k = 2, a <= b
      {{4, 3, 0}, {3, -4, 0}},  // k = 2, a > b
      {{0, 1, 2}, {0, -2, 1}},  // k = 0, b <= c
      {{0, 2, 1}, {0, 1, -2}},  // k = 0, b > c
      {{2, 0, 1}, {1, 0, -2}},  // k = 1, a > c
      {{1, 0, 2}, {-2, 0, 1}},  // k = 1, a <= c
  };
  for (const Case& c : cases) {
    aVector p;
    c.in.perpendicular(p);
    expectVec(p, c.out.x, c.out.y, c.out.z);
  }
  // Whatever the case, the result is perpendicular and non-zero for a non-zero input.
  aVector ins[] = {{0, 1, 2}, {1, 2, 3}, {-5, 0.1, 0.2}, {0.3, -7, 0.3}, {1, 1, 1}, {0, 0, -3}};
  for (const aVector& in : ins) {
    aVector p;
    in.perpendicular(p);
    EXPECT_NEAR(dot(p, in), 0, 1e-12);
    // Without this a zero vector would pass, as its dot product with anything is 0.
    EXPECT_GT(p.length(), 0.1);
  }
}

TEST(GeomValues, OrthonormalFrame) {
  aVector x(1, 1, 0), y, z(0, 0, 5);
  // x and z are read and rewritten, while y is output only. z sets the direction, x is made
  // perpendicular to it, and y is z cross x, which here is (-s, s, 0).
  orthonormalFrame(x, y, z);
  const double s = 1 / std::sqrt(2.0);
  expectVec(z, 0, 0, 1);
  expectVec(x, s, s, 0);
  expectVec(y, -s, s, 0);

  aVector x2(0, 0, 3), y2, z2(0, 0, 1);  // x parallel to z: the perpendicular rule supplies x
  orthonormalFrame(x2, y2, z2);
  expectVec(x2, 1, 0, 0);
  expectVec(y2, 0, 1, 0);

  aVector x3(1, 2, 3), y3, z3(0, 0, 1e-9);  // degenerate z: the axes
  orthonormalFrame(x3, y3, z3);
  expectVec(x3, 1, 0, 0);
  expectVec(y3, 0, 1, 0);
  expectVec(z3, 0, 0, 1);
}

TEST(GeomValues, SplitCleanUpParallel) {
  aVector axis(0, 0, 1), par, perp;
  // The parallel part is the projection on the axis, 3 * (0,0,1), and the rest is what remains of
  // (1,2,3).
  axis.split(aVector(1, 2, 3), par, perp);
  expectVec(par, 0, 0, 3);
  expectVec(perp, 1, 2, 0);
  aVector c(1e-9, 1 - 1e-9, -0.5);
  // Components within the tolerance of 0 or 1 snap to exactly that value, while -0.5 is near
  // neither and stays. The comparison tolerance of 0 checks the exactness.
  c.cleanUp(1e-6);
  expectVec(c, 0, 1, -0.5, 0);
  EXPECT_TRUE(aVector(1, 0, 0).isParallel(aVector(-3, 0, 0)));
  EXPECT_FALSE(aVector(1, 0, 0).isParallel(aVector(1, 0.01, 0)));
  expectVec(cross(aVector(1, 0, 0), aVector(0, 1, 0)), 0, 0, 1);
}

TEST(GeomValues, PointsFromHomogeneousFloats) {
  const float a[4] = {2, 4, 6, 2};
  aPoint p(a);
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.y, 2);
  EXPECT_DOUBLE_EQ(p.z, 3);
  // With w = 0 there is nothing to divide by, so the coordinates are taken as they stand.
  const float b[4] = {2, 4, 6, 0};
  aPoint q(b);
  EXPECT_DOUBLE_EQ(q.x, 2);
  EXPECT_DOUBLE_EQ(q.z, 6);
  EXPECT_DOUBLE_EQ(p.component(-1), 1.0);
  EXPECT_DOUBLE_EQ(p.component(7), 0.0);
  float h[4];
  // The reverse of the constructor: coordinates are multiplied by the given weight, which is
  // stored last, so h repeats the values of a.
  p.toHomogeneousFloat(2.0f, h);
  EXPECT_FLOAT_EQ(h[0], 2);
  EXPECT_FLOAT_EQ(h[3], 2);
  aHPoint hp(2, 4, 6, 2);
  EXPECT_DOUBLE_EQ(hp.toPoint().y, 2);
  // Arithmetic treats all four components alike and does not divide: half of w = 2 plus 1 is 2.
  aHPoint sum = 0.5 * hp + aHPoint(0, 0, 0, 1);
  EXPECT_DOUBLE_EQ(sum.w, 2);
  std::ostringstream os;
  aPoint(1, 2, 3).print(os);
  EXPECT_EQ(os.str(), "(1,2,3)");
}

TEST(GeomValues, RotationAndMatrices) {
  aMatrix3 r = rotation(aVector(0, 0, 1), gHalfPi);
  expectVec(multiply(r, aVector(1, 0, 0)), 0, 1, 0);
  // A zero axis defines no rotation, so the identity comes back whatever the angle.
  aMatrix3 id = rotation(aVector(0, 0, 0), 1.0);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(id.m[i], identity3.m[i]);
  expectVec(multiply(skew(aVector(1, 2, 3)), aVector(4, 5, 6)), cross(aVector(1, 2, 3), aVector(4, 5, 6)).x,
            cross(aVector(1, 2, 3), aVector(4, 5, 6)).y, cross(aVector(1, 2, 3), aVector(4, 5, 6)).z);

  // Rotation by a quarter turn about the fixed point (1, 0, 0).
  aMatrix4 m = aMatrix4::rotationAbout(r, aPoint(1, 0, 0));
  // The point lies at (1,0,0) from the fixed point, turns to (0,1,0) and is moved back to (1,1,0).
  // A vector ignores the translation and just turns.
  aPoint p = m.transformPoint(aPoint(2, 0, 0));
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  expectVec(m.transformVector(aVector(1, 0, 0)), 0, 1, 0);

  double v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  aPoint half = aMatrix4(v).transformPoint(aPoint(2, 4, 6));
  EXPECT_DOUBLE_EQ(half.x, 1);
  double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  aPoint undivided = aMatrix4(flat).transformPoint(aPoint(2, 4, 6));  // W = 0: not divided
  EXPECT_DOUBLE_EQ(undivided.x, 2);
}

TEST(GeomValues, Boxes) {
  aBox b;
  EXPECT_DOUBLE_EQ(b.xmin, -1);
  // The default box spans -1 to 1 on each axis, so the squared diagonal is 3 * 2^2 = 12.
  EXPECT_DOUBLE_EQ(b.squaredDiagonal(), 12);
  aBox c = aBox::fromPoint(aPoint(1, 2, 3));
  c.extend(aPoint(-1, 5, 3));
  EXPECT_TRUE(c.contains(aPoint(-1, 2, 3)));  // boundaries included
  EXPECT_FALSE(c.contains(aPoint(0, 6, 3)));
  aFlaggedBox f;
  EXPECT_FALSE(f.valid);
  // The first point replaces the default box instead of enlarging it; otherwise xmin would still
  // be -1.
  f.extend(aPoint(5, 5, 5));
  EXPECT_TRUE(f.valid);
  EXPECT_DOUBLE_EQ(f.box.xmin, 5);
  EXPECT_DOUBLE_EQ(f.box.xmax, 5);
}

TEST(GeomValues, CoincidenceAndUniquePoints) {
  const double saved = getCoincTol();
  // A negative tolerance is ignored.
  setCoincTol(-1);
  EXPECT_DOUBLE_EQ(getCoincTol(), saved);
  setCoincTol(0.01);
  EXPECT_FALSE(coincident(aPoint(0, 0, 0), aPoint(0.01, 0, 0)));  // strict
  aPoint pts[2];
  int n = 0;
  addUniquePoint(aPoint(0, 0, 0), pts, n, 2);
  addUniquePoint(aPoint(0.005, 0, 0), pts, n, 2);  // half the tolerance away
  EXPECT_EQ(n, 1);
  addUniquePoint(aPoint(1, 0, 0), pts, n, 2);
  addUniquePoint(aPoint(2, 0, 0), pts, n, 2);  // full
  EXPECT_EQ(n, 2);
  setCoincTol(saved);
}

TEST(GeomValues, RaggedFloatArray) {
  float** a = allocFloatArray2D(3, 4);
  ASSERT_NE(a, nullptr);
  // The row table has one more entry than there are rows, and it is null.
  EXPECT_EQ(a[3], nullptr);
  a[2][3] = 7;
  freeFloatArray2D(a);
  EXPECT_EQ(a, nullptr);
  freeFloatArray2D(a);  // null is left alone
}

TEST(OldStyle, RecordsAreOwnedByTheirHolder) {
  CircleRecord image{};
  image.centre[0] = 1;
  image.w[2] = 1;
  image.radius = 2.5;
  OldStyleHolder holder;
  OldStyleHandle* h = makeCircleRecord(image, holder);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, kOldCircle);
  ASSERT_NE(h->circle(), nullptr);
  // Each accessor checks the kind and returns null for a record of another kind.
  EXPECT_EQ(h->line(), nullptr);
  EXPECT_DOUBLE_EQ(h->circle()->radius, 2.5);
  EXPECT_DOUBLE_EQ(h->circle()->centre[0], 1);
  EXPECT_EQ(h->circle()->hdr.handle, h);
  EXPECT_EQ(h->circle()->hdr.owner, nullptr);
  EXPECT_EQ(freeOldStyleEntity(holder), 1);
  EXPECT_TRUE(holder.isNull());
  EXPECT_EQ(freeOldStyleEntity(holder), 0);  // a second free does nothing

  // Making into a holder that already has a record replaces it.
  PlaneRecord plane{};
  plane.normal[2] = 1;
  makePlaneRecord(plane, holder);
  makeSphereRecord(SphereRecord{}, holder);
  EXPECT_EQ(holder.handle->kind, kOldSphere);
  // Releasing the pools must not take away a record that a holder still owns.
  releaseOldStylePools();
  EXPECT_NE(holder.handle->sphere(), nullptr);
}

}  // namespace
