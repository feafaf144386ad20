// 4x4 matrices of doubles, row-major; points are row vectors (p' = p x M), so the translation
// sits in row 3 and A x B applies A first.
#pragma once
#include <cmath>

using Mat4 = double[4][4];

void matSetIdentity(Mat4 m);
void matMultiply(const Mat4 a, const Mat4 b, Mat4 out);
void matInvert(Mat4 m);
void matRotateAxis(double s, double c, Mat4 m, int axis);
void matRotateZ(double angle, Mat4 m);
void matRotateAboutAxis(double p[3], const double axisPoint[3], const double axisDir[3], double angle);
void matTranslate(const double t[3], Mat4 m);
void matPostTranslate(double dx, double dy, double dz, Mat4 m);
void matScale(double sx, double sy, double sz, Mat4 m);
void matTransformPoint(const double p[4], const Mat4 m, double out[4]);
void matTransformPoint3(const double p[3], const Mat4 m, double out[3]);
void matTransformPoints3(const double* in, const Mat4 m, double* out, int count);
void matApplyExtrusion(double p[3]);
void matFromExtrusion(const double normal[3], Mat4 m);

// The cross product (with w = 1) and the distance have internal linkage: the solid modeller's
// geometry library, linked into the same program, has functions of these names with other
// results, and a TU that sees both declarations fails to compile instead of calling the wrong one.
static inline void vecCross(const double a[3], const double b[3], double out[4]) {
  double x = a[1] * b[2] - a[2] * b[1];
  double y = a[2] * b[0] - a[0] * b[2];
  double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = 1.0;
}
static inline double vecDistance(const double a[3], const double b[3]) {
  double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
void vecPlaneNormal(const double a[3], const double b[3], const double c[3], double out[3]);
void vecCircleCentre(const double a[3], const double b[3], const double c[3], const double normal[3], double out[3]);
