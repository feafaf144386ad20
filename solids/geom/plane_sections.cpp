/*
 * Cuts a plane with another plane, a sphere, a cylinder or a cone by classifying the position
 * first and then writing the section in closed form. Signed distances and cosines from dot
 * products pick the case, so normals and axes must be unit vectors. The special cases (touching,
 * parallel, perpendicular, through the apex) are tested before the general formulas, which would
 * divide by zero or normalise a null vector there.
 */
#include "solids/geom/plane_sections.h"

#include <cmath>

#include "solids/geom/geom_values.h"
#include "solids/geom/roots_predicates.h"
#include "solids/geom/vec_solvers.h"

namespace {

// Compared with 1 - |cos|, this accepts angles up to about 1.4e-4 radians, since 1 - cos x is
// close to x * x / 2.
const double kDirTol = 1e-8;
const double kDistTol = 1e-7;

void unitOf(const double v[3], double out[3]) {
  out[0] = out[1] = out[2] = 0;
  vecUnit(v[0], v[1], v[2], out);
}

}  // namespace

int intersectPlanes(const PlaneRecord& a, const PlaneRecord& b, IntersectionList& list) {
  list.count = 0;
  if (planesCoincide(a, b)) return kSolved;
  double x = vecDot(a.normal, b.normal);
  if (1.0 - std::fabs(x) < kDirTol) return kParallelPlanes;
  double c[3], d[3], e[3], m[3];
  vecCross(a.normal, b.normal, c);
  unitOf(c, d);
  // The direction m lies in plane a at right angles to the common line, so a line from a.point
  // along m meets plane b at a point on both planes.
  vecCross(a.normal, d, e);
  unitOf(e, m);
  LineRecord across{};
  vecCopy(a.point, across.point);
  vecCopy(m, across.direction);
  IntersectionList foot;
  if (intersectLinePlane(across, b, foot) != kSolved || foot.count != 1) return kParallelPlanes;
  addLine(foot.items[0].point, d, 0, list);
  return kSolved;
}

int intersectPlaneSphere(const PlaneRecord& plane, const SphereRecord& sphere, IntersectionList& list) {
  list.count = 0;
  double w[3];
  vecSubtract(plane.point, sphere.centre, w);
  double s = vecDot(plane.normal, w);
  double t = std::fabs(s);
  double centre[3];
  // Moving the centre by -s along the normal drops it onto the plane, which gives the centre of
  // the section or the touching point.
  vecPointAlong(sphere.centre, -s, plane.normal, centre);
  if (std::fabs(t - sphere.radius) < kDistTol) {
    addPoint(centre[0], centre[1], centre[2], 1, list);
    return kSolved;
  }
  if (t > sphere.radius) return kNoIntersection;
  double fw[3] = {plane.normal[0], plane.normal[1], plane.normal[2]}, fu[3] = {1, 0, 0}, fv[3] = {0, 1, 0};
  vecFrame(fw, fu, fv);
  // Pythagoras gives the radius: a sphere of radius 5 cut at distance 3 leaves a circle of radius
  // 4.
  addCircle(centre, fu, fv, fw, std::sqrt(sphere.radius * sphere.radius - t * t), 0, list);
  return kSolved;
}

int intersectPlaneCylinder(const PlaneRecord& plane, const CylinderRecord& cyl, IntersectionList& list) {
  list.count = 0;
  const double* n = plane.normal;
  const double* a = cyl.axis;
  const double R = cyl.radius;
  double w[3];
  vecSubtract(plane.point, cyl.point, w);
  double s = vecDot(n, w);
  double foot[3];
  vecPointAlong(cyl.point, -s, n, foot);
  double f = vecDot(a, n);
  if (std::fabs(f) < kDirTol) {  // plane parallel to the axis
    double t = std::fabs(s);
    if (std::fabs(t - R) < kDistTol) {
      addLine(foot, a, 1, list);
      return kSolved;
    }
    if (t > R) return kNoIntersection;
    double c[3], p[3];
    vecCross(a, n, c);
    unitOf(c, p);
    // The two lines lie h to either side of the foot, across the axis: R = 5 and t = 3 give h = 4.
    double h = std::sqrt(R * R - t * t);
    double q[3];
    vecPointAlong(foot, h, p, q);
    addLine(q, a, 0, list);
    vecPointAlong(foot, -h, p, q);
    addLine(q, a, 0, list);
    return kSolved;
  }
  if (std::fabs(std::fabs(f) - 1.0) >= kDirTol) {  // oblique: an ellipse
    double centre[3], t[3], u[3], c[3], v[3];
    // Sliding along the axis by -s / f changes the distance to the plane by -s, so this is where
    // the axis pierces it. The long half-axis follows the axis's projection: R = 2 at f = 0.5
    // gives half-axes 4 and 2.
    vecPointAlong(cyl.point, -s / f, a, centre);
    vecPointAlong(a, -f, n, t);
    unitOf(t, u);
    vecCross(n, u, c);
    unitOf(c, v);
    addEllipse(centre, u, v, n, R / std::fabs(f), R, 0, list);
    return kSolved;
  }
  addCircle(foot, cyl.u, cyl.v, a, R, 0, list);  // keeps the cylinder's own axes
  return kSolved;
}

int intersectPlaneCone(const PlaneRecord& plane, const ConeRecord& cone, IntersectionList& list) {
  list.count = 0;
  const double alpha = cone.halfAngle;
  double n[3], a[3];
  vecCopy(plane.normal, n);
  vecCopy(cone.axis, a);
  // Must come first: with the apex in the plane, the conics below would shrink to zero size.
  if (pointInPlane(cone.apex, plane)) {  // the section through the apex
    double an = vecDot(a, n);
    double sa = std::sin(alpha);
    // The sign of e compares the half angle with the angle between axis and plane: equal gives one
    // touching line, a steeper plane only the apex, a flatter one two lines.
    double e = sa * sa - an * an;
    double t[3], p[3], c[3], q[3];
    vecPointAlong(a, -an, n, t);
    unitOf(t, p);
    vecCross(n, p, c);
    unitOf(c, q);
    if (std::fabs(e) < kDirTol) {
      addLine(cone.apex, p, 1, list);
    } else if (e < 0) {
      addPoint(cone.apex[0], cone.apex[1], cone.apex[2], 0, list);
    } else {
      // The slope k makes p ± k q lie at the half angle to the axis. For a plane containing the
      // axis, k is tan(alpha), so 45 degrees gives k = 1.
      double k = std::sqrt(e) / std::cos(alpha);
      double d[3], ud[3];
      vecCombine(1, p, k, q, d);
      unitOf(d, ud);
      addLine(cone.apex, ud, 0, list);
      vecCombine(1, p, -k, q, d);
      unitOf(d, ud);
      addLine(cone.apex, ud, 0, list);
    }
    return kSolved;
  }
  double an = vecDot(a, n);
  double w[3];
  vecSubtract(plane.point, cone.apex, w);
  if (1.0 - std::fabs(an) < kDirTol) {  // perpendicular to the axis: a circle
    double b = vecDot(n, w);
    double d = an > 0 ? -b : b;
    double centre[3];
    vecPointAlong(cone.apex, d, a, centre);
    addCircle(centre, cone.u, cone.v, a, cone.tanAlpha * std::fabs(d), 0, list);
    return kSolved;
  }
  double t = vecDot(n, w);
  // Turning n to point from the apex to the plane, and then a to the same side as n, leaves h and
  // c non-negative, so one set of formulas serves both halves of the cone.
  if (t > 0) {
    vecNegate(n);
    t = -t;
  }
  double h = -t;  // the apex's distance from the plane
  double c = vecDot(a, n);
  if (c < 0) {
    vecNegate(a);
    c = -c;
  }
  double s = std::sin(alpha);
  double ac[3], u[3], x[3];
  vecPointAlong(a, -c, n, ac);
  unitOf(ac, u);
  if (std::fabs(c - s) < kDirTol) {  // parallel to a generator: a parabola
    // The vertex generator makes 90 degrees - 2 * alpha with n, which gives its offset k from the
    // apex's foot. The tangent v is passed before the axis u, as ParabolaRecord orders them.
    double k = h * std::tan(gHalfPi - 2 * alpha);
    double v[3], vertex[3];
    vecCross(u, n, x);
    unitOf(x, v);
    vecPointAlong(cone.apex, h, n, vertex);
    vecPointAlong(vertex, k, u, vertex);
    double value = h * c / std::sqrt(1 - c * c) * 0.5;
    addParabola(vertex, v, u, n, value, 0, list);
    return kSolved;
  }
  double f = c * c - s * s;
  double dir[3], centre[3], v[3];
  vecCombine(c, a, -s * s, n, dir);
  // The component of dir along n is exactly f, so the scale h / f puts the centre on the plane.
  // With alpha = 30 degrees, c * c = 0.75 and h = 1, f is 0.5 and the half-axes are about 0.866
  // and 0.707.
  vecPointAlong(cone.apex, h / f, dir, centre);
  vecCross(n, u, x);
  unitOf(x, v);
  double first = s * std::cos(alpha) * std::fabs(h / f);
  double second = s * h / std::sqrt(std::fabs(f));
  if (c > s)
    addEllipse(centre, u, v, n, first, second, 0, list);
  else
    addHyperbola(centre, u, v, n, first, second, 0, list);
  return kSolved;
}
