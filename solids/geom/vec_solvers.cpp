/*
 * Provides the three-component vector arithmetic and the line-plane and line-line intersections on
 * which the larger solvers build. Directions and normals are expected to be unit vectors, since
 * the tolerances are read as lengths and angles. The line solvers reset the list first, and a
 * solved result with no point means containment or coincidence.
 */
#include "solids/geom/vec_solvers.h"

#include <cmath>

#include "solids/geom/roots_predicates.h"

// Note the order: the result is b - a, the vector from the first point to the second.
void vecSubtract(const double a[3], const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = b[i] - a[i];
}

double vecDot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vecCross(const double a[3], const double b[3], double out[3]) {
  // Computed into locals first, so out may be the same array as a or b.
  double x = a[1] * b[2] - a[2] * b[1];
  double y = a[2] * b[0] - a[0] * b[2];
  double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void vecCombine(double s, const double a[3], double t, const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = s * a[i] + t * b[i];
}

void vecPointAlong(const double p[3], double s, const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = p[i] + s * v[i];
}

void vecNegate(double v[3]) {
  for (int i = 0; i < 3; ++i) v[i] = -v[i];
}

double vecNormalize(double v[3]) {
  double l = std::sqrt(vecDot(v, v));
  // Written as a negated comparison so that a NaN length also returns 0 and leaves v unchanged.
  if (!(l > 1e-7)) return 0;
  for (int i = 0; i < 3; ++i) v[i] /= l;
  return l;
}

double vecUnit(double x, double y, double z, double out[3]) {
  double l = std::sqrt(x * x + y * y + z * z);
  // A shorter vector leaves out as it was, while the length is still returned; callers must preset
  // out or test the result.
  if (l > 1e-7) {
    out[0] = x / l;
    out[1] = y / l;
    out[2] = z / l;
  }
  return l;
}

double vecDistanceSquared(const double a[3], const double b[3]) {
  double d[3];
  vecSubtract(a, b, d);
  return vecDot(d, d);
}

double vecDistance(const double a[3], const double b[3]) { return std::sqrt(vecDistanceSquared(a, b)); }

// Compares squares, so 1e-14 is a distance of 1e-7.
bool vecPointsCoincide(const double a[3], const double b[3]) { return vecDistanceSquared(a, b) < 1e-14; }

// Drops the component of smallest size, then swaps the other two and negates one, which makes the
// dot product with v zero. Keeping the larger two avoids a near-zero result. For (0,0,1) the y
// component is dropped and the result is (1,0,0).
void vecPerpendicular(const double v[3], double out[3]) {
  double x = v[0], y = v[1], z = v[2];
  double a = std::fabs(x), b = std::fabs(y), c = std::fabs(z);
  int k;
  if ((a >= b && b > c) || (a < b && a > c))
    k = 2;
  else if (a >= b && b <= c)
    k = 1;
  else
    k = 0;
  double r[3];
  switch (k) {
    case 0:
      if (b > c) {
        r[0] = 0, r[1] = z, r[2] = -y;
      } else {
        r[0] = 0, r[1] = -z, r[2] = y;
      }
      break;
    case 1:
      if (a > c || a < 1e-8) {
        r[0] = z, r[1] = 0, r[2] = -x;
      } else {
        r[0] = -z, r[1] = 0, r[2] = x;
      }
      break;
    default:
      if (a > b) {
        r[0] = y, r[1] = -x, r[2] = 0;
      } else {
        r[0] = -y, r[1] = x, r[2] = 0;
      }
      break;
  }
  vecCopy(r, out);
  vecNormalize(out);
}

// Normalises w in place and completes a right-handed frame with v = w × u. If w is too short it
// returns false before writing anything.
bool vecFrame(double w[3], double u[3], double v[3]) {
  if (std::sqrt(vecDot(w, w)) < 1e-7) return false;
  vecUnit(w[0], w[1], w[2], w);
  vecPerpendicular(w, u);
  vecNormalize(u);
  double c[3];
  vecCross(w, u, c);
  vecUnit(c[0], c[1], c[2], v);
  return true;
}

// Cosine of the angle between sides a and b, opposite c. Both must be nonzero, and rounding may
// take the result slightly outside -1 to 1.
double cosineRule(double a, double b, double c) { return (a * a + b * b - c * c) / (2 * a * b); }

double maxOf(double a, double b) { return a > b ? a : b; }

void vecCopy(const double src[3], double dst[3]) {
  for (int i = 0; i < 3; ++i) dst[i] = src[i];
}

// ---- line solvers ----

int intersectLinePlane(const LineRecord& line, const PlaneRecord& plane, IntersectionList& out) {
  out.count = 0;
  double dn = vecDot(line.direction, plane.normal);
  double w[3];
  vecSubtract(line.point, plane.point, w);
  double c = vecDot(w, plane.normal);
  if (std::fabs(dn) >= 1e-8) {
    double p[3];
    // c is the signed distance to the plane and dn the rate of approach. From z = 5 heading down
    // to the plane z = 2, c = -3 and dn = -1, so the step is 3.
    vecPointAlong(line.point, c / dn, line.direction, p);
    addPoint(p[0], p[1], p[2], 0, out);
    return kSolved;
  }
  if (std::fabs(c) >= 1e-7) return kLineParallelToPlane;
  return kSolved;  // the line lies in the plane
}

int intersectLines(const LineRecord& a, const LineRecord& b, IntersectionList& out) {
  double n[3];
  vecCross(a.direction, b.direction, n);
  double len = std::sqrt(vecDot(n, n));
  // Parallel lines always share a plane, so only the others need the skew test.
  if (len > 1e-7) {
    PlaneRecord plane{};
    vecCopy(a.point, plane.point);
    vecUnit(n[0], n[1], n[2], plane.normal);
    if (!pointInPlane(b.point, plane)) {
      out.count = 0;
      return kNoIntersection;  // skew lines
    }
  }
  return intersectCoplanarLines(a, b, out);
}

int intersectCoplanarLines(const LineRecord& a, const LineRecord& b, IntersectionList& out) {
  out.count = 0;
  double w[3], n[3];
  vecSubtract(a.point, b.point, w);
  vecCross(a.direction, b.direction, n);
  double nn = vecDot(n, n);
  if (nn >= 1e-8) {
    double wd[3];
    vecCross(w, b.direction, wd);
    double p[3];
    // Crossing the offset w with b's direction removes b's unknown parameter. For a along x from
    // the origin and b along y through (3,-1,0), the step along a is 3.
    vecPointAlong(a.point, vecDot(wd, n) / nn, a.direction, p);
    addPoint(p[0], p[1], p[2], 0, out);
    return kSolved;
  }
  double wl = std::sqrt(vecDot(w, w));
  if (wl > 1e-7) {
    double wu[3] = {w[0] / wl, w[1] / wl, w[2] / wl};
    // The lines are parallel here, so they coincide only if the offset between their points also
    // runs along them.
    if (1.0 - std::fabs(vecDot(wu, b.direction)) >= 1e-8) return kParallelLines;
  }
  return kSolved;  // the same line
}
