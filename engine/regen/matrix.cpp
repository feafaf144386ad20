/*
 * Builds and combines 4x4 transforms and works out a few plane and circle constructions. Points
 * are row vectors, so the side an operation multiplies on decides when it acts: matTranslate,
 * matRotateZ and matScale act on a point before the existing matrix does, matRotateAxis and
 * matPostTranslate after it. The product and the point transforms build their result in a local
 * array, so the output may be an input.
 */
#include "engine/regen/matrix.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine_state.h"

void matSetIdentity(Mat4 m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

void matMultiply(const Mat4 a, const Mat4 b, Mat4 out) {
  double t[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[r][k] * b[k][c];
      t[r][c] = s;
    }
  std::memcpy(out, t, sizeof t);  // out may alias a or b
}

// The caller must pass an invertible matrix, as no result reports a zero pivot.
void matInvert(Mat4 m) {
  // Gauss-Jordan in place with partial pivoting; column swaps undo the row exchanges at the end.
  int swapped[4];
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    double best = std::fabs(m[col][col]);
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > best) {
        best = std::fabs(m[r][col]);
        pivot = r;
      }
    swapped[col] = pivot;
    if (pivot != col)
      for (int c = 0; c < 4; ++c) std::swap(m[col][c], m[pivot][c]);
    double inv = 1.0 / m[col][col];
    // The column being cleared also stores the inverse's entries, so the pivot becomes 1 before
    // the scaling and ends as 1/pivot; f is saved below for the same reason.
    m[col][col] = 1.0;
    for (int c = 0; c < 4; ++c) m[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = m[r][col];
      m[r][col] = 0.0;
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[col][c];
    }
  }
  for (int col = 3; col >= 0; --col)
    if (swapped[col] != col)
      for (int r = 0; r < 4; ++r) std::swap(m[r][col], m[r][swapped[col]]);
}

// With s = 1, c = 0 and axis 2, r[0][1] is 1 and (1,0,0) goes to (0,1,0).
void matRotateAxis(double s, double c, Mat4 m, int axis) {
  double r[4][4];
  matSetIdentity(r);
  int i = axis == 0 ? 1 : 0, j = axis == 2 ? 1 : 2;
  r[i][i] = c;
  r[j][j] = c;
  if (axis == 1) {  // about Y the signs flip: (x, z) -> (x c + z s, -x s + z c)
    r[i][j] = -s;
    r[j][i] = s;
  } else {
    r[i][j] = s;
    r[j][i] = -s;
  }
  matMultiply(m, r, m);
}

void matRotateZ(double angle, Mat4 m) {
  double s = std::sin(angle), c = std::cos(angle);
  for (int k = 0; k < 4; ++k) {
    double r0 = m[0][k], r1 = m[1][k];
    m[0][k] = c * r0 + s * r1;
    m[1][k] = c * r1 - s * r0;
  }
}

// Rodrigues' rotation in row-vector form; the axis need not have unit length, and a zero axis
// leaves p unchanged.
void matRotateAboutAxis(double p[3], const double q[3], const double axisDir[3], double angle) {
  double len = std::sqrt(axisDir[0] * axisDir[0] + axisDir[1] * axisDir[1] + axisDir[2] * axisDir[2]);
  if (len == 0.0) return;
  double ux = axisDir[0] / len, uy = axisDir[1] / len, uz = axisDir[2] / len;
  double s = std::sin(angle), c = std::cos(angle), t = 1.0 - c;
  double r[3][3] = {{ux * ux + c * (1 - ux * ux), ux * uy * t + uz * s, ux * uz * t - uy * s},
                    {ux * uy * t - uz * s, uy * uy + c * (1 - uy * uy), uy * uz * t + ux * s},
                    {ux * uz * t + uy * s, uy * uz * t - ux * s, uz * uz + c * (1 - uz * uz)}};
  double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  for (int k = 0; k < 3; ++k) p[k] = q[k] + d[0] * r[0][k] + d[1] * r[1][k] + d[2] * r[2][k];
}

// The offset is in m's input coordinates: if m doubles, t = (1,0,0) moves results by 2.
void matTranslate(const double t[3], Mat4 m) {
  for (int k = 0; k < 4; ++k) m[3][k] += t[0] * m[0][k] + t[1] * m[1][k] + t[2] * m[2][k];
}

void matPostTranslate(double dx, double dy, double dz, Mat4 m) {
  for (int r = 0; r < 4; ++r) {
    m[r][0] += dx * m[r][3];
    m[r][1] += dy * m[r][3];
    m[r][2] += dz * m[r][3];
  }
}

void matScale(double sx, double sy, double sz, Mat4 m) {
  double tx = m[3][0], ty = m[3][1], tz = m[3][2];
  matPostTranslate(-tx, -ty, -tz, m);
  const double f[3] = {sx, sy, sz};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) m[r][k] *= f[r];
  matPostTranslate(tx, ty, tz, m);
}

void matTransformPoint(const double p[4], const Mat4 m, double out[4]) {
  double t[4];
  for (int c = 0; c < 4; ++c) t[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + p[3] * m[3][c];
  std::memcpy(out, t, sizeof t);
}

// w is taken as 1 and the result's w is dropped without a division, so m should be affine; a
// direction passed here also picks up the translation.
void matTransformPoint3(const double p[3], const Mat4 m, double out[3]) {
  double t[3];
  for (int c = 0; c < 3; ++c) t[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  std::memcpy(out, t, sizeof t);
}

void matTransformPoints3(const double* in, const Mat4 m, double* out, int count) {
  for (int i = 0; i < count; ++i) matTransformPoint3(in + 3 * i, m, out + 3 * i);
}

void matApplyExtrusion(double p[3]) {
  if (gEngine) matTransformPoint3(p, gEngine->extrusionMatrix, p);
}

static void normalise3(double v[3]) {
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

// Row 2 takes n as given, so n must have unit length for a pure rotation. For n = (0,0,-1) the Y
// axis is crossed with n: X becomes (-1,0,0) and Y stays (0,1,0).
void matFromExtrusion(const double n[3], Mat4 m) {
  // Arbitrary-axis rule of the drawing format, with its 1/64 threshold.
  matSetIdentity(m);
  m[2][0] = n[0];
  m[2][1] = n[1];
  m[2][2] = n[2];
  const double wy[3] = {0.0, 1.0, 0.0}, wz[3] = {0.0, 0.0, 1.0};
  double ax[4];
  // Close to Z, crossing with Z would give a near-zero vector, so Y is used.
  if (std::fabs(n[0]) < 0.015625 && std::fabs(n[1]) < 0.015625)
    vecCross(wy, n, ax);
  else
    vecCross(wz, n, ax);
  normalise3(ax);
  double ay[4];
  vecCross(n, ax, ay);
  normalise3(ay);
  for (int k = 0; k < 3; ++k) {
    m[0][k] = ax[k];
    m[1][k] = ay[k];
  }
  m[0][3] = m[1][3] = m[2][3] = 0.0;
}

// Points towards the side from which a, b, c run counter-clockwise; collinear points give the zero
// vector.
void vecPlaneNormal(const double a[3], const double b[3], const double c[3], double out[3]) {
  double u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  double v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  double n[4];
  vecCross(u, v, n);
  normalise3(n);
  out[0] = n[0];
  out[1] = n[1];
  out[2] = n[2];
}

// Intersects the perpendicular bisectors of a-b and c-b within the plane of normal. For (1,0),
// (0,1), (-1,0) with normal Z, m1 is (0.5,0.5), d1 is (-0.707,-0.707) and t is 0.707, giving
// (0,0).
void vecCircleCentre(const double a[3], const double b[3], const double c[3], const double normal[3], double out[3]) {
  double m1[3], m2[3], e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    m1[k] = (a[k] + b[k]) / 2.0;
    m2[k] = (c[k] + b[k]) / 2.0;
    e1[k] = a[k] - b[k];
    e2[k] = c[k] - b[k];
  }
  double d1[4], d2[4];
  vecCross(e1, normal, d1);
  normalise3(d1);
  vecCross(normal, e2, d2);
  normalise3(d2);
  // m1 + t d1 = m2 + r d2, solved in the coordinate pair with the largest determinant.
  static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  double bestDet = 0.0, t = 0.0;
  bool found = false;
  for (const auto& pr : pairs) {
    int i = pr[0], j = pr[1];
    double det = d1[i] * (-d2[j]) - d1[j] * (-d2[i]);
    // A plane seen edge-on in one coordinate pair has a zero determinant there; if all three are
    // zero, t stays 0 and the midpoint of a and b is returned.
    if (!found || std::fabs(det) > std::fabs(bestDet)) {
      found = true;
      bestDet = det;
      double bi = m2[i] - m1[i], bj = m2[j] - m1[j];
      t = det != 0.0 ? (bi * (-d2[j]) - bj * (-d2[i])) / det : 0.0;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = m1[k] + t * d1[k];
}
