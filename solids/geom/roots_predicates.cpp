/*
 * Finds real polynomial roots, turns half-angle equations into lists of angles, and tests points
 * against planes, lines, conics and cones. solvePolynomial() scales its input to a leading 1 and
 * sets the two file-level thresholds; solveMonic() then recurses on the derivative, whose roots
 * cut the line into stretches with at most one root each. Because the thresholds are shared
 * globals, solveMonic() relies on its caller having set them. The half-angle solvers collect their
 * results through addAngleRoot(), which drops repeats. The conic tests build on the plane, line
 * and focus helpers.
 */
#include "solids/geom/roots_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "solids/geom/diagnostics.h"
#include "solids/geom/geom_values.h"
#include "solids/geom/vec_solvers.h"

double gPointInPlaneTol = 1e-8;

namespace {

// Working thresholds of the root finder: coefficient zero and value zero. Each call that owns
// them sets them; the recursion saves and restores them around the derivative.
double gCoefZeroTol = 1e-6;
double gValueZeroTol = 1e-13;

double polyValue(const double* a, int n, double x) {
  double v, d;
  evalPolynomial(a, n, x, v, d);
  return v;
}

bool oppositeSigns(double p, double q) { return (p > 0 && q < 0) || (p < 0 && q > 0); }

// Root beyond an extremum r of the monic polynomial, searched outwards with step h; accepted
// once Newton lands on the far side of r (at most 200 starts; the last value stands).
double rootBeyond(const double* a, int n, double r, double h) {
  double x = r;
  for (int s = 1; s <= 200; ++s) {
    x = newtonRoot(a, n, r + s * h);
    if (h < 0 ? x <= r : x >= r) break;
  }
  return x;
}

}  // namespace

void evalPolynomial(const double* c, int n, double x, double& value, double& derivative) {
  double v = 0, d = 0;
  // Horner's scheme for value and derivative together; d must be updated first because it needs
  // the old v. For x^2 at 3, v runs 1, 3, 9 and d runs 0, 1, 6.
  for (int i = n; i >= 0; --i) {
    d = d * x + v;
    v = v * x + c[i];
  }
  value = v;
  derivative = d;
}

// The last iterate comes back even without convergence, so a caller that needs a particular root
// has to check where it landed.
double newtonRoot(const double* a, int n, double x0) {
  double tol = std::fabs(x0) >= 1e-5 ? 1e-12 * std::fabs(x0) : 1e-12;
  double x = x0;
  for (int i = 0; i < 200; ++i) {
    double p, dp;
    evalPolynomial(a, n, x, p, dp);
    if (dp == 0) break;  // a flat spot: no step to take
    double nx = x - p / dp;
    if (!std::isfinite(nx)) break;
    double step = std::fabs(nx - x);
    x = nx;
    if (step <= tol) break;
  }
  return x;
}

double bracketRoot(const double* a, int n, double lo, double hi) {
  // Newton from ever finer grid points inside the bracket, a bounded number of levels.
  for (int level = 1; level <= 6; ++level) {
    int den = 1 << level;
    // Only odd numerators, since the even ones were starts of a coarser level. The six levels make
    // at most 1 + 2 + 4 + 8 + 16 + 32 = 63 starts.
    for (int num = 1; num < den; num += 2) {
      double x = newtonRoot(a, n, lo + (hi - lo) * num / den);
      if (x > lo && x < hi) return x;
    }
  }
  // Then plain bisection: the caller guarantees a sign change over the bracket.
  double plo = polyValue(a, n, lo);
  double mid = 0.5 * (lo + hi);
  for (int i = 0; i < 200; ++i) {
    mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    double pm = polyValue(a, n, mid);
    if (pm == 0) break;
    if ((pm > 0) == (plo > 0)) {
      lo = mid;
      plo = pm;
    } else {
      hi = mid;
    }
  }
  return mid;
}

int solveQuadratic(double a, double b, double c, double roots[2], bool& doubleRoot) {
  doubleRoot = false;
  double m = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
  if (!(m > 0) || !std::isfinite(m)) return -1;
  gCoefZeroTol = 1e-6 * m;
  if (std::fabs(a) < gCoefZeroTol) {
    if (std::fabs(b) < gCoefZeroTol) return -1;
    roots[0] = -c / b;
    return 1;
  }
  double disc = b * b - 4 * a * c;
  if (std::fabs(disc) < 1e-8 * m) {
    roots[0] = -b / (2 * a);
    doubleRoot = true;
    return 1;
  }
  if (disc < 0) return -2;
  double s = std::sqrt(disc);
  double r0 = (-b - s) / (2 * a), r1 = (s - b) / (2 * a);
  roots[0] = std::min(r0, r1);
  roots[1] = std::max(r0, r1);
  return 2;
}

int solveMonic(const double* a, int n, RootRecord* roots) {
  if (n < 1 || n > kMaxPolynomialDegree) return -1;
  // Roots at zero are divided out and put back at the end with their multiplicity.
  int z = 0;
  while (z < n && std::fabs(a[z]) <= gCoefZeroTol) ++z;
  int m = n - z;
  double b[kMaxPolynomialDegree + 1] = {};
  for (int i = 0; i <= m; ++i) b[i] = a[i + z];

  int count = 0;
  if (m <= 2) {
    double r[2];
    bool dbl;
    int q = solveQuadratic(m == 1 ? 0 : b[2], b[1], b[0], r, dbl);
    count = q;
    for (int i = 0; i < q; ++i) roots[i] = {r[i], dbl ? 2 : 1};
  } else {
    double d[kMaxPolynomialDegree];
    double dm = 1;
    for (int j = 1; j < m; ++j) {
      // Dividing by m keeps the derivative monic. For x^3 - 3x + 2 it is x^2 - 1, with roots -1
      // and 1, where the cubic is 4 and 0. The search left of -1 starts from -3, where the value
      // is -16, and reaches -2; the zero at 1 is recorded with multiplicity 2.
      d[j - 1] = j * b[j] / m;
      dm = std::max(dm, std::fabs(d[j - 1]));
    }
    d[m - 1] = 1;
    // The recursion works with its own thresholds, and solveQuadratic() overwrites the first one
    // too, so both are put back before b is judged.
    double savedCoef = gCoefZeroTol, savedValue = gValueZeroTol;
    gCoefZeroTol = 1e-6 * dm;
    gValueZeroTol = 1e-13 * dm;
    RootRecord dr[kMaxPolynomialDegree];
    int k = solveMonic(d, m - 1, dr);
    gCoefZeroTol = savedCoef;
    gValueZeroTol = savedValue;
    const double tau = gValueZeroTol;

    if (k <= 0) {
      roots[count++] = {newtonRoot(b, m, 0), 1};  // monotonic: one root
    } else {
      bool marked[kMaxPolynomialDegree] = {};
      double r1 = dr[0].value, p1 = polyValue(b, m, r1);
      if (std::fabs(p1) < tau) {
        // Where a root of the derivative is also a root of b, its multiplicity in b is one higher.
        roots[count++] = {r1, dr[0].multiplicity + 1};
        marked[0] = true;
      } else {
        // Probe one step outwards: if the value moves towards zero, the polynomial goes on to
        // cross it, since no extremum lies further out.
        double h = std::fabs(r1) > 1 ? -std::fabs(0.1 * r1) : -2;
        double ph = polyValue(b, m, r1 + h);
        if ((p1 > 0 && ph < p1) || (p1 < 0 && ph > p1)) roots[count++] = {rootBeyond(b, m, r1, h), 1};
      }
      for (int i = 1; i < k && count < m; ++i) {
        // The previous extremum was itself a root, and a monotonic stretch that starts at zero
        // cannot return to it before the next extremum.
        if (marked[i - 1]) {
          marked[i - 1] = false;
          continue;
        }
        double pi = polyValue(b, m, dr[i].value), pp = polyValue(b, m, dr[i - 1].value);
        if (std::fabs(pi) >= tau && oppositeSigns(pp, pi)) {
          roots[count++] = {bracketRoot(b, m, dr[i - 1].value, dr[i].value), 1};
        } else if (std::fabs(pi) < tau) {
          roots[count++] = {dr[i].value, dr[i].multiplicity + 1};
          marked[i] = true;
        }
      }
      if (!marked[k - 1] && count < m) {
        double rk = dr[k - 1].value, pk = polyValue(b, m, rk);
        double h = std::fabs(rk) > 1 ? std::fabs(0.1 * rk) : 2;
        double ph = polyValue(b, m, rk + h);
        if ((pk > 0 && ph < pk) || (pk < 0 && ph > pk)) roots[count++] = {rootBeyond(b, m, rk, h), 1};
      }
    }
  }

  if (z > 0) {
    // A negative code concerned only the factor left after dividing out zeros, so it becomes a
    // count of 0. For x^4 - x^3 - 2x^2 that factor has roots -1 and 2, and 0 with multiplicity 2
    // goes between them.
    if (count < 0) count = 0;
    int pos = 0;
    while (pos < count && roots[pos].value <= 0) ++pos;
    for (int i = count; i > pos; --i) roots[i] = roots[i - 1];
    roots[pos] = {0.0, z};
    ++count;
  }
  // Without zero roots a negative code passes straight through, such as -2 for x^2 + 1, so callers
  // must expect a count below 0.
  return count;
}

int solvePolynomial(const double* c, int n, RootRecord* roots) {
  if (n < 0) return -1;
  double m = 0;
  for (int i = 0; i <= n; ++i) m = std::max(m, std::fabs(c[i]));
  // Needed apart from the maximum, because std::max(m, NaN) keeps m and would hide a NaN.
  for (int i = 0; i <= n; ++i)
    if (!std::isfinite(c[i])) return -1;
  if (m < 1e-8) return -1;
  // Leading coefficients under a millionth of the largest count as absent: {1, 2, 1e-9} is solved
  // as degree 1. The limit of 20 applies to the reduced degree.
  gCoefZeroTol = 1e-6 * m;
  int deg = n;
  while (deg > 0 && std::fabs(c[deg]) < gCoefZeroTol) --deg;
  if (deg == 0) return -1;
  if (deg > kMaxPolynomialDegree) return -3;
  if (std::fabs(c[deg]) < 0.001) {
    for (int i = 0; i <= deg; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "c[%d] = %lf\n", i, c[i]);
      acisDiagnostics() << line;
    }
    acisDiagnostics().flush();
  }
  double a[kMaxPolynomialDegree + 1];
  double mm = 1;
  for (int i = 0; i < deg; ++i) {
    a[i] = c[i] / c[deg];
    mm = std::max(mm, std::fabs(a[i]));
  }
  a[deg] = 1;
  gCoefZeroTol = 1e-6 * mm;
  gValueZeroTol = 1e-13 * mm;
  return solveMonic(a, deg, roots);
}

// t is the tangent of half the angle measured from offset. Only |t| <= 1 is taken, so one pass
// covers 90 degrees either side. Values within 1e-5 of the limits snap to a quarter turn, so both
// passes yield the same angle there and the second is dropped as a repeat.
void addAngleRoot(double t, int multiplicity, double offset, AngleList& angles) {
  double theta;
  if (std::fabs(t + 1) < 1e-5)
    theta = offset - gHalfPi;
  else if (std::fabs(t - 1) < 1e-5)
    theta = offset + gHalfPi;
  else if (!(t >= -1 && t <= 1))
    return;  // the other pass covers it (also rejects NaN)
  else
    theta = offset + 2 * std::atan(t);
  // From offset pi, t = 1 gives 3 pi / 2, which wraps to -pi / 2.
  if (theta > gPi) theta -= gTwoPi;
  for (int i = 0; i < angles.count; ++i)
    if (std::fabs(angles.items[i].angle - theta) < 1e-5) return;
  if (angles.count >= AngleList::kCapacity) return;
  angles.items[angles.count++] = {theta, multiplicity};
}

int solveHalfAngleQuadratic(double A, double B, double C, AngleList& angles) {
  double m = std::max({std::fabs(A), std::fabs(B), std::fabs(C)});
  if (!std::isfinite(m)) return -4 - 8;
  if (!(m > 0)) return -1 - 2;
  double eps = 1e-6 * m, delta = 1e-8 * m, disc = B * B - 4 * A * C;
  int code = 0;
  auto pass = [&](double a, double b, double c, double offset, int noneCode, int allCode) {
    if (std::fabs(a) >= eps) {
      if (std::fabs(disc) <= delta) {
        addAngleRoot(-b / (2 * a), 2, offset, angles);
      } else if (disc > delta) {
        double s = std::sqrt(disc);
        addAngleRoot((-b - s) / (2 * a), 1, offset, angles);
        addAngleRoot((s - b) / (2 * a), 1, offset, angles);
      }
    } else if (std::fabs(b) >= eps) {
      addAngleRoot(-c / b, 1, offset, angles);
    } else {
      code += std::fabs(c) >= eps ? noneCode : allCode;
    }
  };
  pass(A, B, C, 0, -4, -1);
  // Measured from pi, t becomes -1/s, and multiplying by s^2 turns A t^2 + B t + C into C s^2 - B
  // s + A. The discriminant is unchanged, so disc serves both passes.
  pass(C, -B, A, gPi, -8, -2);
  if (code != 0) return code;
  if (angles.count == 2 && angles.items[1].angle < angles.items[0].angle) std::swap(angles.items[0], angles.items[1]);
  return angles.count;
}

namespace {

int halfAngleQuarticPasses(const double c[5], AngleList& angles, bool negateOdd) {
  double q[5] = {c[0], c[1], c[2], c[3], c[4]};
  RootRecord roots[4];
  int n = solvePolynomial(q, 4, roots);
  for (int i = 0; i < n; ++i) addAngleRoot(roots[i].value, roots[i].multiplicity, 0, angles);
  std::swap(q[0], q[4]);
  if (negateOdd) {
    q[1] = -q[1];
    q[3] = -q[3];
  }
  n = solvePolynomial(q, 4, roots);
  for (int i = 0; i < n; ++i) addAngleRoot(roots[i].value, roots[i].multiplicity, gPi, angles);
  return angles.count;
}

}  // namespace

int solveHalfAngleQuartic(const double c[5], AngleList& angles) { return halfAngleQuarticPasses(c, angles, true); }

int solveHalfAngleEvenQuartic(const double c[5], AngleList& angles) { return halfAngleQuarticPasses(c, angles, false); }

// ---- predicates ----

double planeDistance(const double p[3], const PlaneRecord& plane) {
  double v[3];
  vecSubtract(plane.point, p, v);
  return vecDot(v, plane.normal);
}

// The cosine does not depend on scale: at a tolerance of 1e-8 a point 1000 away may be 1e-5 off
// the plane. The plane's own point gives no direction and returns 0, which counts as in the plane.
double planeCosine(const double p[3], const PlaneRecord& plane) {
  double v[3];
  vecSubtract(plane.point, p, v);
  if (vecNormalize(v) == 0) return 0;
  return vecDot(v, plane.normal);
}

bool pointInPlane(const double p[3], const PlaneRecord& plane) {
  return std::fabs(planeCosine(p, plane)) < gPointInPlaneTol;
}

bool planesCoincide(const PlaneRecord& a, const PlaneRecord& b) {
  // Opposite normals also match. The limit corresponds to an angle of about 1.4e-4 radians.
  if (!(1.0 - std::fabs(vecDot(a.normal, b.normal)) < 1e-8)) return false;
  double w[3], q[3];
  vecSubtract(a.point, b.point, w);
  vecPointAlong(a.point, vecDot(w, a.normal), a.normal, q);
  return vecPointsCoincide(a.point, q);
}

double pointLineDistanceSquared(const double p[3], const LineRecord& line) {
  double v[3];
  vecSubtract(line.point, p, v);
  double s = vecDot(v, line.direction);
  // Pythagoras, for a unit direction: v = (3, 4, 0) along x gives 25 - 9 = 16. Rounding can take a
  // point on the line slightly below 0, and the clamp keeps the later square root real.
  double d2 = vecDot(v, v) - s * s;
  return d2 > 0 ? d2 : 0;
}

double pointLineDistance(const double p[3], const LineRecord& line) {
  return std::sqrt(pointLineDistanceSquared(p, line));
}

void ellipseFoci(const EllipseRecord& e, double f1[3], double f2[3]) {
  double d = e.a * e.a - e.b * e.b;
  // Expects the longer half axis along u: a = 5, b = 3 gives 4. With b >= a both foci fall on the
  // centre.
  double c = d > 0 ? std::sqrt(d) : 0;
  vecPointAlong(e.centre, -c, e.u, f1);
  vecPointAlong(e.centre, c, e.u, f2);
}

void hyperbolaFoci(const HyperbolaRecord& h, double f1[3], double f2[3]) {
  double c = std::sqrt(h.a * h.a + h.b * h.b);
  vecPointAlong(h.centre, -c, h.u, f1);
  vecPointAlong(h.centre, c, h.u, f2);
}

namespace {

PlaneRecord planeOf(const double point[3], const double normal[3]) {
  PlaneRecord pl{};
  vecCopy(point, pl.point);
  vecCopy(normal, pl.normal);
  return pl;
}

}  // namespace

bool pointOnCircle(const double p[3], const CircleRecord& c) {
  if (!pointInPlane(p, planeOf(c.centre, c.w))) return false;
  double v[3];
  vecSubtract(c.centre, p, v);
  if (vecNormalize(v) == 0) return false;
  double q[3];
  vecPointAlong(c.centre, c.radius, v, q);
  return vecPointsCoincide(q, p);
}

bool pointOnEllipse(const double p[3], const EllipseRecord& e) {
  double f1[3], f2[3];
  ellipseFoci(e, f1, f2);
  // The focal sum is 2a on the whole surface swept by turning the ellipse about u, so the plane
  // test below is what confines p to the curve.
  if (!(std::fabs(vecDistance(p, f1) + vecDistance(p, f2) - 2 * e.a) < 1e-7)) return false;
  return pointInPlane(p, planeOf(e.centre, e.w));
}

bool pointOnHyperbola(const double p[3], const HyperbolaRecord& h) {
  double f1[3], f2[3];
  hyperbolaFoci(h, f1, f2);
  // The inner absolute value accepts both branches.
  if (!(std::fabs(std::fabs(vecDistance(p, f1) - vecDistance(p, f2)) - 2 * h.a) < 1e-7)) return false;
  return pointInPlane(p, planeOf(h.centre, h.w));
}

bool pointOnParabola(const double p[3], const ParabolaRecord& pr) {
  double focus[3];
  vecPointAlong(pr.vertex, pr.value, pr.v, focus);
  LineRecord directrix{};
  vecPointAlong(pr.vertex, -pr.value, pr.v, directrix.point);
  vecCopy(pr.u, directrix.direction);
  if (!(std::fabs(vecDistance(p, focus) - pointLineDistance(p, directrix)) < 1e-7)) return false;
  return pointInPlane(p, planeOf(pr.vertex, pr.w));
}

void coneCoordinates(const ConeRecord& cone, const double p[3], double& height, double& angle) {
  double v[3];
  vecSubtract(cone.apex, p, v);
  double d = vecDot(v, cone.axis);
  double w[3];
  vecPointAlong(v, -d, cone.axis, w);
  height = d;
  angle = 0;
  if (vecDot(w, w) >= 1e-14) {
    vecNormalize(w);
    // Below the apex the direction flips, so points on one straight ruling share an angle on both
    // sides of the apex.
    if (d < 0) vecNegate(w);
    angle = std::atan2(vecDot(w, cone.v), vecDot(w, cone.u));
  }
}

int coneNormal(const ConeRecord& cone, const double p[3], double out[3]) {
  double d, angle;
  coneCoordinates(cone, p, d, angle);
  if (std::fabs(d) < 1e-7) {
    vecCopy(cone.u, out);
    return -1;
  }
  double foot[3];
  // For a point on the cone, the normal at height d meets the axis at d + d tan^2 = d / cos^2. At
  // 45 degrees and d = 1 the foot is at 2, and from there to (1, 0, 1) runs (1, 0, -1), at right
  // angles to the ruling.
  vecPointAlong(cone.apex, d / (cone.cosAlpha * cone.cosAlpha), cone.axis, foot);
  double n[3];
  vecSubtract(foot, p, n);
  vecUnit(n[0], n[1], n[2], out);
  return d > 0 ? 2 : 1;
}

void coneCircleAt(const ConeRecord& cone, double height, CircleRecord& out) {
  out = CircleRecord{};
  vecPointAlong(cone.apex, height, cone.axis, out.centre);
  vecCopy(cone.u, out.u);
  vecCopy(cone.v, out.v);
  vecCopy(cone.axis, out.w);
  // The absolute value keeps the radius from turning negative below the apex; at height 0 the
  // circle shrinks to a point.
  out.radius = cone.tanAlpha * std::fabs(height);
}
