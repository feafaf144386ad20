// 4x4 matrices of doubles, row-major; points are row vectors (p' = p x M), so the translation
// sits in row 3 and A x B applies A first.
#pragma once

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

void vecCross(const double a[3], const double b[3], double out[4]);
double vecDistance(const double a[3], const double b[3]);
void vecPlaneNormal(const double a[3], const double b[3], const double c[3], double out[3]);
void vecCircleCentre(const double a[3], const double b[3], const double c[3], const double normal[3],
                     double out[3]);
