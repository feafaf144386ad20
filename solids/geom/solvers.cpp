/*
 * Computes where lines and circles meet planes, quadrics and other conics by reducing each case to
 * a quadratic, a quartic or a coplanar problem. For two curves in space, one is usually
 * intersected with the plane of the other: hits are tested against the other curve, while a solved
 * but empty result means the curve lies in that plane and goes on to a coplanar solver. A circle
 * against a quadric works the other way round, cutting the surface with the circle's plane and
 * meeting the section curves. Answers travel as a return code plus a list, and the two must be
 * read together.
 */
#include "solids/geom/solvers.h"

#include <cmath>
#include <utility>

#include "solids/geom/plane_sections.h"
#include "solids/geom/roots_predicates.h"

namespace {

// Mostly compared with 1 - |cos| of two unit vectors. That is about half the squared angle, so
// 1e-8 treats directions within roughly 1.4e-4 radians as parallel.
const double kDirTol = 1e-8;
const double kDistTol = 1e-7;
// Absolute for the sphere and cylinder, where it is compared with squared lengths, but scaled by
// the size of the terms for the cone.
const double kDiscTol = 2e-6;
// Serves both as a limit on the cosine between line and circle normal and as a limit on the
// distance from the circle's plane.
const double kLineCircleTol = 1e-5;

// The normal is copied without scaling, so it must already be a unit vector if dot products with
// it are to be distances.
PlaneRecord planeOf(const double point[3], const double normal[3]) {
  PlaneRecord p{};
  vecCopy(point, p.point);
  vecCopy(normal, p.normal);
  return p;
}

// The output is zeroed first because vecUnit leaves it untouched when the vector is no longer than
// 1e-7; a degenerate input thus gives a zero vector instead of uninitialised values.
void unitOf(const double v[3], double out[3]) {
  out[0] = out[1] = out[2] = 0;
  vecUnit(v[0], v[1], v[2], out);
}

// In these solvers flag 1 marks a tangency or double root and 0 an ordinary crossing.
void addPointAt(const double p[3], int flag, IntersectionList& out) { addPoint(p[0], p[1], p[2], flag, out); }

bool finitePoint(const double p[3]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Appends the points of src to dst (at most the capacity).
void appendPoints(const IntersectionList& src, IntersectionList& dst) { appendIntersectionItems(src, dst); }

}  // namespace

// The item's kind is not checked, so callers must have tested it. value1 becomes the scale used in
// vertex + 2·value·t·u + value·t²·v.
ParabolaRecord itemAsParabola(const IntersectionItem& item) {
  ParabolaRecord r{};
  vecCopy(item.point, r.vertex);
  vecCopy(item.v1, r.u);
  vecCopy(item.v2, r.v);
  vecCopy(item.v3, r.w);
  r.value = item.value1;
  return r;
}

// As with the parabola, the kind must be known beforehand; here value1 and value2 carry the two
// semi-axes.
HyperbolaRecord itemAsHyperbola(const IntersectionItem& item) {
  HyperbolaRecord r{};
  vecCopy(item.point, r.centre);
  vecCopy(item.v1, r.u);
  vecCopy(item.v2, r.v);
  vecCopy(item.v3, r.w);
  r.a = item.value1;
  r.b = item.value2;
  return r;
}

// ---- curve with surface ----

int intersectLineSphere(const LineRecord& line, const SphereRecord& sphere, IntersectionList& out) {
  out.count = 0;
  const double* P = line.point;
  const double* d = line.direction;
  double w[3];
  vecSubtract(P, sphere.centre, w);
  // vecSubtract gives second minus first, so w runs from the line's point to the centre. With a
  // unit direction, s is the line parameter of the point F nearest the centre, and r below is the
  // perpendicular offset from F to the centre.
  double s = vecDot(w, d);
  double F[3], r[3];
  vecPointAlong(P, s, d, F);
  vecPointAlong(w, -s, d, r);
  // The squared half chord. For radius 5 and a centre 3 away from the line, v = 25 - 9 = 16, so
  // the hits lie 4 either side of F. A value within the tolerance of zero, on either side, gives
  // the single tangent point F.
  double v = sphere.radius * sphere.radius - vecDot(r, r);
  if (std::fabs(v) >= kDiscTol) {
    if (v < 0) return kNoIntersection;
    double q = std::sqrt(v), X[3];
    vecPointAlong(F, q, d, X);
    addPointAt(X, 0, out);
    vecPointAlong(F, -q, d, X);
    addPointAt(X, 0, out);
  } else {
    addPointAt(F, 1, out);
  }
  return kSolved;
}

int intersectLineCylinder(const LineRecord& line, const CylinderRecord& cyl, IntersectionList& out) {
  out.count = 0;
  const double* P = line.point;
  const double* d = line.direction;
  const double* A = cyl.axis;
  double e = vecDot(d, A);
  // The quadratic's leading coefficient k = 1 - e² goes to zero as the line turns parallel to the
  // axis, so that case must be kept out before dividing by 2k.
  if (1.0 - std::fabs(e) >= kDirTol) {
    double w[3];
    vecSubtract(cyl.point, P, w);
    double o = vecDot(w, A);
    // Removing the axial parts leaves the squared distance from the axis, and setting it equal to
    // the squared radius gives k·t² + l·t + (w·w - o² - radius²) = 0.
    double l = 2 * (vecDot(d, w) - e * o);
    double k = 1 - e * e;
    double D = l * l - 4 * k * (vecDot(w, w) - o * o - cyl.radius * cyl.radius);
    double X[3];
    if (std::fabs(D) >= kDiscTol) {
      if (D < 0) return kNoIntersection;
      double q = std::sqrt(D);
      vecPointAlong(P, (q - l) / (2 * k), d, X);
      addPointAt(X, 0, out);
      vecPointAlong(P, (-q - l) / (2 * k), d, X);
      addPointAt(X, 0, out);
    } else {
      vecPointAlong(P, -l / (2 * k), d, X);
      addPointAt(X, 1, out);
    }
    return kSolved;
  }
  // For a line parallel to the axis one distance decides everything: larger than the radius is a
  // miss, smaller is the inside code, and equal within tolerance is solved with an empty list.
  double delta = pointLineDistance(cyl.point, line);
  if (std::fabs(delta - cyl.radius) >= kDistTol) return delta > cyl.radius ? kNoIntersection : kLineInsideCylinder;
  return kSolved;  // the line lies on the cylinder
}

int intersectLineCone(const LineRecord& line, const ConeRecord& cone, IntersectionList& out) {
  out.count = 0;
  const double* P = line.point;
  const double* d = line.direction;
  const double* A = cone.axis;
  double c2 = cone.cosAlpha * cone.cosAlpha;
  double w[3];
  vecSubtract(cone.apex, P, w);
  double e = vecDot(d, A), wa = vecDot(w, A);
  // The coefficients come from ((X - apex)·A)² = |X - apex|²·cos²alpha. Squaring drops the sign of
  // the axial part, so hits on both halves of the double cone are accepted.
  double k2 = e * e - c2;
  double k1 = 2 * (e * wa - vecDot(d, w) * c2);
  double k0 = wa * wa - vecDot(w, w) * c2;
  double X[3];
  if (std::fabs(k2) >= kDirTol) {
    double D = k1 * k1 - 4 * k2 * k0;
    // The coefficients grow with the distance from the apex, so the tangency test is relative to
    // the larger of the two terms that are subtracted.
    double threshold = kDiscTol * maxOf(k1 * k1, 4 * k2 * k0);
    if (std::fabs(D) >= threshold) {
      if (D < 0) return kNoIntersection;
      double q = std::sqrt(D);
      double t1 = (q - k1) / (2 * k2), t2 = (-q - k1) / (2 * k2);
      // k2 is negative when the line is flatter to the axis than the cone's side, which reverses
      // the two roots. The swap keeps the points in order along the line's direction.
      if (t2 < t1) std::swap(t1, t2);
      vecPointAlong(P, t1, d, X);
      addPointAt(X, 0, out);
      vecPointAlong(P, t2, d, X);
      addPointAt(X, 0, out);
    } else {
      vecPointAlong(P, -k1 / (2 * k2), d, X);
      addPointAt(X, 1, out);
    }
    return kSolved;
  }
  if (std::fabs(k1) < kDistTol) return kSolved;
  // With k2 near zero the line is parallel to a generator and the equation is linear. For
  // cos²alpha = 0.5, the apex at the origin, axis z, and a line from (2,0,0) along (1,0,1)/√2, k1
  // = -√2 and k0 = -2, so t = -√2 and the hit is (1,0,-1).
  vecPointAlong(P, -k0 / k1, d, X);
  addPointAt(X, 0, out);
  return kSolved;
}

int intersectCirclePlane(const CircleRecord& circle, const PlaneRecord& plane, IntersectionList& out) {
  out.count = 0;
  const double* N = plane.normal;
  const double* Nc = circle.w;
  // Parallel planes have no common line to work with, so this case is settled first. An empty
  // solved result tells callers that the whole circle lies in the plane.
  if (1.0 - std::fabs(vecDot(Nc, N)) < kDirTol)
    return pointInPlane(circle.centre, plane) ? kSolved : kCircleParallelToPlane;
  double x[3], L[3], D[3];
  // L is the direction of the line shared by the two planes. D lies in the circle's plane at right
  // angles to L, so going from the centre along D reaches the point of that line nearest the
  // centre.
  vecCross(Nc, N, x);
  unitOf(x, L);
  vecCross(L, Nc, x);
  unitOf(x, D);
  LineRecord toward{};
  vecCopy(circle.centre, toward.point);
  vecCopy(D, toward.direction);
  IntersectionList foot;
  if (intersectLinePlane(toward, plane, foot) != kSolved || foot.count != 1) return kNoIntersection;
  const double* F = foot.items[0].point;
  double l = vecDistance(F, circle.centre);
  const double r = circle.radius;
  if (std::fabs(l - r) >= kDistTol) {
    if (l > r) return kNoIntersection;
    // Half chord by Pythagoras: radius 5 with the foot 3 from the centre gives h = 4, measured
    // both ways along L.
    double h = std::sqrt(r * r - l * l), X[3];
    vecPointAlong(F, h, L, X);
    addPointAt(X, 0, out);
    vecPointAlong(F, -h, L, X);
    addPointAt(X, 0, out);
  } else {
    addPointAt(F, 1, out);
  }
  return kSolved;
}

int intersectCircleSphere(const CircleRecord& circle, const SphereRecord& sphere, IntersectionList& out) {
  out.count = 0;
  IntersectionList section;
  // The circle's plane cuts the sphere in a circle or touches it at a point, which turns the
  // problem into one within a single plane.
  if (intersectPlaneSphere(planeOf(circle.centre, circle.w), sphere, section) != kSolved || section.count < 1)
    return kNoIntersection;
  const IntersectionItem& item = section.items[0];
  if (item.kind == kOldPoint) {
    if (!pointOnCircle(item.point, circle)) return kNoIntersection;
    // The plane only touches the sphere here, so a hit on the circle is a tangency.
    addPointAt(item.point, 1, out);
    return kSolved;
  }
  IntersectionList scratch;
  // The argument order matters: the given circle goes first, so kFirstCircleInside means it lies
  // within the sphere. The opposite code, where it surrounds the section, becomes no intersection
  // below. Coincident circles come back solved with an empty list, which is copied as such.
  int r = intersectCoplanarCircles(circle, itemAsCircle(item), scratch);
  if (r == kSolved) {
    copyIntersectionList(scratch, out);
    return kSolved;
  }
  return r == kFirstCircleInside ? kCircleInsideSphereSection : kNoIntersection;
}

namespace {

// The circle against every item of its plane's section with a quadric.
int circleAgainstSection(const CircleRecord& circle, const IntersectionList& section, bool cone,
                         IntersectionList& out) {
  // Each section curve is solved into its own scratch list, because the coplanar solvers reset the
  // list they are given and would wipe points from an earlier curve.
  out.count = 0;
  for (int i = 0; i < section.count; ++i) {
    const IntersectionItem& item = section.items[i];
    IntersectionList scratch;
    int r;
    switch (item.kind) {
      case kOldLine:
        r = intersectCoplanarLineCircle(itemAsLine(item), circle, scratch);
        break;
      case kOldCircle:
        r = intersectCoplanarCircles(itemAsCircle(item), circle, scratch);
        break;
      case kOldEllipse:
        r = intersectCoplanarCircleEllipse(circle, itemAsEllipse(item), scratch);
        break;
      case kOldParabola:
        if (!cone) continue;
        r = intersectCoplanarCircleParabola(circle, itemAsParabola(item), scratch);
        break;
      case kOldHyperbola:
        if (!cone) continue;
        r = intersectCoplanarCircleHyperbola(circle, itemAsHyperbola(item), scratch);
        break;
      default:
        continue;
    }
    // A miss or an inside code for one section curve does not settle the result, since another,
    // such as the second line of a pair, may still meet the circle.
    if (r != kSolved) continue;
    if (scratch.count == 0) {  // the circle lies on the surface
      // Points already gathered are dropped, because an empty list is how full containment is
      // reported.
      out.count = 0;
      return kSolved;
    }
    appendPoints(scratch, out);
  }
  return out.count == 0 ? kNoIntersection : kSolved;
}

}  // namespace

// The false flag leaves out parabola and hyperbola sections, which a plane cannot cut from a
// circular cylinder.
int intersectCircleCylinder(const CircleRecord& circle, const CylinderRecord& cyl, IntersectionList& out) {
  IntersectionList section;
  if (intersectPlaneCylinder(planeOf(circle.centre, circle.w), cyl, section) != kSolved) {
    // The list is cleared here because circleAgainstSection, which otherwise does it, is not
    // reached.
    out.count = 0;
    return kNoIntersection;
  }
  return circleAgainstSection(circle, section, false, out);
}

// The true flag admits parabolas and hyperbolas, which a plane cutting a cone can produce.
int intersectCircleCone(const CircleRecord& circle, const ConeRecord& cone, IntersectionList& out) {
  IntersectionList section;
  if (intersectPlaneCone(planeOf(circle.centre, circle.w), cone, section) != kSolved) {
    out.count = 0;
    return kNoIntersection;
  }
  return circleAgainstSection(circle, section, true, out);
}

// ---- curve with curve ----

int intersectLineCircle(const LineRecord& line, const CircleRecord& circle, IntersectionList& out) {
  out.count = 0;
  // The cosine between the line and the circle's normal; near zero the line runs parallel to the
  // circle's plane and may lie in it.
  double a = vecDot(line.direction, circle.w);
  if (std::fabs(a) >= kLineCircleTol) {
    IntersectionList hit;
    if (intersectLinePlane(line, planeOf(circle.centre, circle.w), hit) != kSolved || hit.count != 1)
      return kNoIntersection;
    // A line crossing the plane has one candidate point, so it either falls on the circle or there
    // is no intersection.
    if (!pointOnCircle(hit.items[0].point, circle)) return kNoIntersection;
    addPointAt(hit.items[0].point, 0, out);
    return kSolved;
  }
  double w[3];
  vecSubtract(circle.centre, line.point, w);
  // For a line parallel to the plane, the offset of any of its points along the normal is its
  // distance from the plane; the line must lie in the plane before the coplanar solver can be
  // used.
  if (std::fabs(vecDot(w, circle.w)) >= kLineCircleTol) return kNoIntersection;
  return intersectCoplanarLineCircle(line, circle, out);
}

namespace {

// K may be any point of the conic's plane; callers pass the centre or vertex. The point test and
// coplanar solver come in as arguments, so ellipse, parabola and hyperbola share one flow.
template <typename Conic, typename OnConic, typename Coplanar>
int lineWithConic(const LineRecord& line, const Conic& conic, const double K[3], OnConic onConic, Coplanar coplanar,
                  IntersectionList& out) {
  out.count = 0;
  IntersectionList hit;
  if (intersectLinePlane(line, planeOf(K, conic.w), hit) != kSolved) return kNoIntersection;
  // A solved line-plane call with no point means the line lies in the plane, which is why this is
  // tested before items[0] is read.
  if (hit.count == 0) return coplanar(line, conic, out);
  if (!onConic(hit.items[0].point, conic)) return kNoIntersection;
  addPointAt(hit.items[0].point, hit.items[0].flag, out);
  return kSolved;
}

// Same flow as lineWithConic, but a circle can cross the plane twice, so each hit is tested
// separately and one may survive without the other.
template <typename Conic, typename OnConic, typename Coplanar>
int circleWithConic(const CircleRecord& circle, const Conic& conic, const double K[3], OnConic onConic,
                    Coplanar coplanar, IntersectionList& out) {
  IntersectionList hits;
  out.count = 0;
  if (intersectCirclePlane(circle, planeOf(K, conic.w), hits) != kSolved) return kNoIntersection;
  if (hits.count == 0) return coplanar(circle, conic, out);
  // A single hit means the circle touches the conic's plane, hence the tangent flag. It is taken
  // from the count before filtering, so a crossing that loses its partner keeps 0.
  const int flag = hits.count == 1 ? 1 : 0;
  for (int i = 0; i < hits.count; ++i)
    if (onConic(hits.items[i].point, conic)) addPointAt(hits.items[i].point, flag, out);
  return out.count == 0 ? kNoIntersection : kSolved;
}

}  // namespace

int intersectLineEllipse(const LineRecord& line, const EllipseRecord& ellipse, IntersectionList& out) {
  return lineWithConic(line, ellipse, ellipse.centre, pointOnEllipse, intersectCoplanarLineEllipse, out);
}

int intersectLineParabola(const LineRecord& line, const ParabolaRecord& parabola, IntersectionList& out) {
  return lineWithConic(line, parabola, parabola.vertex, pointOnParabola, intersectCoplanarLineParabola, out);
}

int intersectLineHyperbola(const LineRecord& line, const HyperbolaRecord& hyperbola, IntersectionList& out) {
  return lineWithConic(line, hyperbola, hyperbola.centre, pointOnHyperbola, intersectCoplanarLineHyperbola, out);
}

int intersectCircleEllipse(const CircleRecord& circle, const EllipseRecord& ellipse, IntersectionList& out) {
  return circleWithConic(circle, ellipse, ellipse.centre, pointOnEllipse, intersectCoplanarCircleEllipse, out);
}

int intersectCircleParabola(const CircleRecord& circle, const ParabolaRecord& parabola, IntersectionList& out) {
  return circleWithConic(circle, parabola, parabola.vertex, pointOnParabola, intersectCoplanarCircleParabola, out);
}

int intersectCircleHyperbola(const CircleRecord& circle, const HyperbolaRecord& hyperbola, IntersectionList& out) {
  return circleWithConic(circle, hyperbola, hyperbola.centre, pointOnHyperbola, intersectCoplanarCircleHyperbola, out);
}

// Non-parallel circles can meet only on the line shared by their planes, so that line is
// intersected with a and the points are kept if they also lie on b. Parallel circles can meet only
// in a common plane, and then the inside codes of the coplanar solver pass through.
int intersectCircles(const CircleRecord& a, const CircleRecord& b, IntersectionList& out) {
  out.count = 0;
  double x = vecDot(a.w, b.w);
  if (1.0 - std::fabs(x) >= kDirTol) {
    IntersectionList section;
    if (intersectPlanes(planeOf(a.centre, a.w), planeOf(b.centre, b.w), section) != kSolved || section.count != 1 ||
        section.items[0].kind != kOldLine)
      return kNoIntersection;
    IntersectionList onA;
    if (intersectLineCircle(itemAsLine(section.items[0]), a, onA) != kSolved) return kNoIntersection;
    int found[2], n = 0;
    for (int i = 0; i < onA.count && n < 2; ++i)
      if (pointOnCircle(onA.items[i].point, b)) found[n++] = i;
    if (n == 0) return kNoIntersection;
    if (n == 1) {
      addPointAt(onA.items[found[0]].point, 0, out);
    } else {
      out.items[0] = onA.items[found[0]];
      out.items[1] = onA.items[found[1]];
      out.count = 2;
    }
    return kSolved;
  }
  if (pointInPlane(b.centre, planeOf(a.centre, a.w))) return intersectCoplanarCircles(a, b, out);
  return kNoIntersection;
}

// ---- coplanar curves ----

int intersectCoplanarCircles(const CircleRecord& a, const CircleRecord& b, IntersectionList& out) {
  out.count = 0;
  const double r1 = a.radius, r2 = b.radius;
  double D[3];
  vecSubtract(a.centre, b.centre, D);
  double d = std::sqrt(vecDot(D, D));
  // D is divided only when the centres are distinct, which avoids dividing by zero. Concentric
  // circles with clearly different radii go on and end in one of the inside codes.
  if (d >= kDistTol) {
    for (double& c : D) c /= d;
  } else if (std::fabs(r1 - r2) < kDistTol) {
    return kSolved;  // the same circle
  }
  const double s = r1 + r2, g = std::fabs(r1 - r2);
  const bool firstSmaller = r1 - r2 <= 0;
  double X[3];
  // External touching has d = r1 + r2 and internal has d = |r1 - r2|. Measuring from the centre of
  // the larger circle gives the right point in both: radii 5 and 2 with centres 3 apart touch at 3
  // + 2 = 5, which is 5 from the first centre.
  if (std::fabs(d - s) < kDistTol || std::fabs(d - g) < kDistTol) {
    if (firstSmaller)
      vecPointAlong(b.centre, -r2, D, X);
    else
      vecPointAlong(a.centre, r1, D, X);
    addPointAt(X, 1, out);
    return kSolved;
  }
  if (d > s) return kNoIntersection;
  if (g <= d) {
    // c is the cosine at a's centre in the triangle of the two centres and a crossing point. For
    // radii 5 and 5 with d = 8, c = 64/80 = 0.8, so the chord crosses the centre line at 4 and h =
    // 3.
    double c = cosineRule(r1, d, r2);
    double M[3], x[3], T[3];
    vecPointAlong(a.centre, c * r1, D, M);
    // Rounding can push c slightly past 1, and the clamp keeps the square root from yielding NaN.
    double h = r1 * std::sqrt(maxOf(0, 1 - c * c));
    vecCross(a.w, D, x);
    unitOf(x, T);
    vecPointAlong(M, h, T, X);
    addPointAt(X, 0, out);
    vecPointAlong(M, -h, T, X);
    addPointAt(X, 0, out);
    return kSolved;
  }
  return firstSmaller ? kFirstCircleInside : kSecondCircleInside;
}

// A sphere with the circle's centre and radius meets the shared plane in exactly this circle, so
// the sphere solver gives the same points. That holds only if the line really lies in the circle's
// plane.
int intersectCoplanarLineCircle(const LineRecord& line, const CircleRecord& circle, IntersectionList& out) {
  SphereRecord sphere{};
  vecCopy(circle.centre, sphere.centre);
  sphere.radius = circle.radius;
  if (intersectLineSphere(line, sphere, out) != kSolved) {
    out.count = 0;
    return kNoIntersection;
  }
  return kSolved;
}

namespace {

// Both foci forms: ((|X-F1|^2 - |X-F2|^2) - 4a^2)^2 = 16a^2 |X-F2|^2 along the line.
int lineWithFoci(const LineRecord& line, const double F1[3], const double F2[3], double a, IntersectionList& out) {
  out.count = 0;
  const double* P = line.point;
  const double* d = line.direction;
  double f12[3], p1[3], p2[3];
  vecSubtract(F1, F2, f12);
  vecSubtract(F1, P, p1);
  vecSubtract(F2, P, p2);
  // |X-F1|² - |X-F2|² is linear in the line parameter, Q + 2·S·t, because the t² parts cancel.
  // Squaring it therefore still leaves a quadratic.
  double S = vecDot(d, f12);
  double Q = vecDot(p1, p1) - vecDot(p2, p2);
  double M = vecDot(d, p2);
  double R2 = vecDot(p2, p2);
  double k = 4 * a * a;
  double roots[2];
  bool doubleRoot = false;
  int n =
      solveQuadratic(4 * (S * S - k), 4 * ((Q - k) * S - 2 * k * M), (k - Q) * (k - Q) - 4 * k * R2, roots, doubleRoot);
  if (n <= 0) return kNoIntersection;
  for (int i = 0; i < n; ++i) {
    double X[3];
    vecPointAlong(P, roots[i], d, X);
    addPointAt(X, doubleRoot ? 1 : 0, out);
  }
  return kSolved;
}

}  // namespace

int intersectCoplanarLineEllipse(const LineRecord& line, const EllipseRecord& ellipse, IntersectionList& out) {
  double F1[3], F2[3];
  ellipseFoci(ellipse, F1, F2);
  return lineWithFoci(line, F1, F2, ellipse.a, out);
}

int intersectCoplanarLineHyperbola(const LineRecord& line, const HyperbolaRecord& hyperbola, IntersectionList& out) {
  double F1[3], F2[3];
  hyperbolaFoci(hyperbola, F1, F2);
  return lineWithFoci(line, F1, F2, hyperbola.a, out);
}

int intersectCoplanarLineParabola(const LineRecord& line, const ParabolaRecord& parabola, IntersectionList& out) {
  out.count = 0;
  const double* P = line.point;
  const double* d = line.direction;
  const double* V0 = parabola.vertex;
  const double* U = parabola.u;
  const double* W = parabola.v;
  const double* N = parabola.w;
  const double a = parabola.value;
  double g = vecDot(d, W);
  // The v axis is the direction in which the parabola opens. A line parallel to it meets the curve
  // once and would make the t² coefficient vanish, so it is handled separately below.
  if (1.0 - std::fabs(g) >= kDirTol) {
    double x[3], vp[3];
    vecCross(W, d, x);
    // The curve is vertex + 2at·u + at²·v, and a point is on the line when the cross product of
    // its offset with d is zero. Taking that along the plane normal gives the quadratic, whose
    // roots are parameters of the parabola and not of the line.
    double A2 = a * vecDot(N, x);
    vecCross(U, d, x);
    double A1 = 2 * a * vecDot(N, x);
    vecSubtract(P, V0, vp);
    vecCross(vp, d, x);
    double A0 = vecDot(N, x);
    double roots[2];
    bool doubleRoot = false;
    int n = solveQuadratic(A2, A1, A0, roots, doubleRoot);
    if (n <= 0) return kNoIntersection;
    for (int i = 0; i < n; ++i) {
      double t = roots[i], X[3];
      vecCombine(2 * a * t, U, a * t * t, W, X);
      for (int k = 0; k < 3; ++k) X[k] += V0[k];
      addPointAt(X, doubleRoot ? 1 : 0, out);
    }
    return kSolved;
  }
  double pv[3];
  vecSubtract(V0, P, pv);
  double t = vecDot(pv, U) / (2 * a), X[3];
  vecCombine(2 * a * t, U, a * t * t, W, X);
  for (int k = 0; k < 3; ++k) X[k] += V0[k];
  if (finitePoint(X)) addPointAt(X, 0, out);
  return kSolved;
}

int intersectCoplanarCircleEllipse(const CircleRecord& circle, const EllipseRecord& ellipse, IntersectionList& out) {
  out.count = 0;
  double D[3];
  vecSubtract(circle.centre, ellipse.centre, D);
  const double a = ellipse.a, b = ellipse.b, r = circle.radius;
  const double DD = vecDot(D, D), DU = vecDot(D, ellipse.u), DV = vecDot(D, ellipse.v);
  // Coefficients in ascending powers of h = tan(th/2), from |D + a·cos(th)·u + b·sin(th)·v|² = r²
  // multiplied by (1 + h²)². The last one vanishes when the circle passes through centre - a·u,
  // where th is π and h is infinite.
  const double c[5] = {DD - r * r + a * a + 2 * a * DU, 4 * b * DV, 2 * (DD - a * a + 2 * b * b - r * r), 4 * b * DV,
                       DD - r * r + a * a - 2 * a * DU};
  AngleList angles;
  solveHalfAngleQuartic(c, angles);
  if (angles.count <= 0) return kNoIntersection;
  for (int i = 0; i < angles.count; ++i) {
    double th = angles.items[i].angle, X[3];
    vecCombine(a * std::cos(th), ellipse.u, b * std::sin(th), ellipse.v, X);
    for (int k = 0; k < 3; ++k) X[k] += ellipse.centre[k];
    addPointAt(X, angles.items[i].multiplicity > 1 ? 1 : 0, out);
  }
  return kSolved;
}

int intersectCoplanarCircleHyperbola(const CircleRecord& circle, const HyperbolaRecord& hyperbola,
                                     IntersectionList& out) {
  double D[3];
  vecSubtract(circle.centre, hyperbola.centre, D);
  const double a = hyperbola.a, b = hyperbola.b, r = circle.radius;
  const double DD = vecDot(D, D), DU = vecDot(D, hyperbola.u), DV = vecDot(D, hyperbola.v);
  // Built like the ellipse case from the point a·sec(th)·u + b·tan(th)·v, multiplied by cos²(th)
  // as well to clear the secant. A negative secant gives the other branch, so both branches are
  // covered.
  const double c[5] = {DD - r * r + a * a + 2 * a * DU, 4 * b * DV, 2 * (a * a + r * r + 2 * b * b - DD), -4 * b * DV,
                       DD - r * r + a * a - 2 * a * DU};
  AngleList angles;
  solveHalfAngleEvenQuartic(c, angles);
  if (angles.count <= 0) return kNoIntersection;
  out.count = 0;
  for (int i = 0; i < angles.count; ++i) {
    double th = angles.items[i].angle, X[3];
    double sec = 1 / std::cos(th);
    vecCombine(sec * a, hyperbola.u, sec * b * std::sin(th), hyperbola.v, X);
    for (int k = 0; k < 3; ++k) X[k] += hyperbola.centre[k];
    if (!finitePoint(X)) continue;  // an angle at the asymptote direction
    addPointAt(X, angles.items[i].multiplicity > 1 ? 1 : 0, out);
  }
  return kSolved;
}

int intersectCoplanarCircleParabola(const CircleRecord& circle, const ParabolaRecord& parabola, IntersectionList& out) {
  double D[3];
  vecSubtract(circle.centre, parabola.vertex, D);
  const double a = parabola.value, r = circle.radius;
  // Ascending powers of t from |D + 2at·u + at²·v|² = r². The cubic term is zero because u and v
  // are perpendicular. With the centre on the vertex, a = 1 and r² = 5, this is t⁴ + 4t² - 5 = 0,
  // so t = ±1 and the points are ±2u + v.
  const double c[5] = {vecDot(D, D) - r * r, 4 * a * vecDot(D, parabola.u), 2 * a * vecDot(D, parabola.v) + 4 * a * a,
                       0, a * a};
  RootRecord roots[4];
  int n = solvePolynomial(c, 4, roots);
  if (n <= 0) return kNoIntersection;
  out.count = 0;
  for (int i = 0; i < n; ++i) {
    double t = roots[i].value, X[3];
    vecCombine(2 * a * t, parabola.u, a * t * t, parabola.v, X);
    for (int k = 0; k < 3; ++k) X[k] += parabola.vertex[k];
    addPointAt(X, roots[i].multiplicity > 1 ? 1 : 0, out);
  }
  return kSolved;
}
