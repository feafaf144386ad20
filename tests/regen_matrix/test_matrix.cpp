/*
 * Checks the 4x4 matrix and vector routines against results worked out by hand. Most tests start
 * from matSetIdentity and add steps to the matrix in place; the step added last acts on the point
 * first. The product and inverse tests compare whole matrices instead, as their inputs are mixed
 * on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/regen/matrix.h"

namespace {

// Needed even for quarter turns, as the cosine of M_PI / 2 in double is about 6e-17, not 0.
constexpr double kEps = 1e-12;

void expectNear3(const double* got, double x, double y, double z) {
  EXPECT_NEAR(got[0], x, kEps);
  EXPECT_NEAR(got[1], y, kEps);
  EXPECT_NEAR(got[2], z, kEps);
}

TEST(Matrix, RotateZQuarterTurnMovesXAxisOntoY) {
  Mat4 m;
  matSetIdentity(m);
  matRotateZ(M_PI / 2, m);
  double p[4] = {1, 0, 0, 1}, out[4];
  matTransformPoint(p, m, out);
  expectNear3(out, 0, 1, 0);
  EXPECT_NEAR(out[3], 1, kEps);
}

// The point (1, 0, 0) is doubled to 2 and then moved by 1, giving 3; in the other order the
// translation would double as well.
TEST(Matrix, TranslateThenScaleKeepsTranslation) {
  Mat4 m;
  matSetIdentity(m);
  const double t[3] = {1, 2, 3};
  matTranslate(t, m);
  matScale(2, 2, 2, m);
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, out[3];
  matTransformPoint3(o, m, out);
  expectNear3(out, 1, 2, 3);
  matTransformPoint3(x, m, out);
  expectNear3(out, 3, 2, 3);
}

// For (1, 0, 0) the first row is world Z x n = (0, 1, 0) and the second n x first row = (0, 0, 1);
// the normal itself is the third.
TEST(Matrix, ExtrusionFollowsArbitraryAxisRule) {
  struct Case {
    double n[3];
    double rows[3][3];
  } cases[] = {
      {{0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {{1, 0, 0}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      // Below the 1/64 threshold the world Y axis is used.
      {{0, 0, -1}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
  };
  for (const auto& c : cases) {
    Mat4 m;
    matFromExtrusion(c.n, m);
    for (int r = 0; r < 3; ++r) {
      expectNear3(m[r], c.rows[r][0], c.rows[r][1], c.rows[r][2]);
      EXPECT_EQ(m[r][3], 0.0);
    }
    expectNear3(m[3], 0, 0, 0);
    EXPECT_EQ(m[3][3], 1.0);
  }
}

TEST(Matrix, RotationsTurnRightHanded) {
  // Each axis rotation by +90 degrees, applied after the identity.
  struct Case {
    int axis;
    double p[3], want[3];
  } cases[] = {
      {0, {0, 1, 0}, {0, 0, 1}},
      {1, {0, 0, 1}, {1, 0, 0}},
      {2, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    Mat4 m;
    matSetIdentity(m);
    // Takes sine and cosine, not an angle.
    matRotateAxis(1.0, 0.0, m, c.axis);
    double out[3];
    matTransformPoint3(c.p, m, out);
    expectNear3(out, c.want[0], c.want[1], c.want[2]);
  }
  double p[3] = {1, 0, 0};
  const double q[3] = {0, 0, 0}, u[3] = {0, 0, 5};
  // The axis vector has length 5, so it need not be a unit vector; p is turned in place.
  matRotateAboutAxis(p, q, u, M_PI / 2);
  expectNear3(p, 0, 1, 0);
}

TEST(Matrix, MultiplyMayWriteIntoAnInput) {
  Mat4 a, b, sep;
  matSetIdentity(a);
  matRotateZ(0.3, a);
  const double t[3] = {4, -2, 7};
  matTranslate(t, a);
  matSetIdentity(b);
  matScale(2, 3, 4, b);
  matRotateAxis(std::sin(0.7), std::cos(0.7), b, 0);
  matMultiply(a, b, sep);
  // Writing entries straight into a would spoil rows still to be read, so this must match the
  // separate product.
  matMultiply(a, b, a);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(a[r][c], sep[r][c]);
}

TEST(Matrix, InvertGivesIdentityProduct) {
  Mat4 m, inv, prod;
  matSetIdentity(m);
  matRotateZ(1.1, m);
  matRotateAxis(std::sin(0.4), std::cos(0.4), m, 1);
  matScale(3, 0.5, 2, m);
  const double t[3] = {10, 20, -5};
  matTranslate(t, m);
  // A zero on the diagonal forces a row exchange.
  m[0][0] = 0.0;
  // The inversion works in place, so m is kept for the product.
  std::memcpy(inv, m, sizeof m);
  matInvert(inv);
  matMultiply(m, inv, prod);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(prod[r][c], r == c ? 1.0 : 0.0, 1e-9);
}

TEST(Vector, CircleCentreAndPlaneNormal) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {-1, 0, 0}, n[3] = {0, 0, 1};
  double out[3];
  vecCircleCentre(a, b, c, n, out);
  expectNear3(out, 0, 0, 0);
  // A circle in the x-z plane is solved in the (x, z) pair.
  const double a2[3] = {3, 5, 0}, b2[3] = {1, 5, 2}, c2[3] = {-1, 5, 0}, n2[3] = {0, 1, 0};
  vecCircleCentre(a2, b2, c2, n2, out);
  expectNear3(out, 1, 5, 0);
  // The cross product here has length 2; the expected 1 shows that the result is normalised.
  vecPlaneNormal(a, b, c, out);
  expectNear3(out, 0, 0, 1);  // (c - b) x (a - b)
  EXPECT_NEAR(vecDistance(a, c), 2.0, kEps);
}

}  // namespace
