/*
 * Produces lines, normals, implicit coefficients, plain records and intersections for circular and
 * elliptic cones and cylinders, each placed by the origin and the u, v, w axes of c_Quadric.
 * Helpers at the top do the work shared by the variants; the circular cone passes them a ratio of
 * 1. Curve methods put newly allocated lines into the caller's array and return the number of
 * slots used; nothing here deletes those lines, and a failed allocation leaves a null slot. The
 * elliptic cylinder's intersections clear the list first, then return 1 for no result or 2 for a
 * solved one. Its circle intersection relies on its plane intersection, which in turn searches
 * numerically for the axes of the slice.
 */
#include "solids/geom/cone_cylinder.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/diagnostics.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/plane_sphere_torus.h"
#include "solids/geom/roots_predicates.h"
#include "solids/geom/solvers.h"

using surface_detail::below;
using surface_detail::toArray;

namespace {

// Ruling of a cone at angle theta; k stretches the v direction of the cross-section.
c_Curve* coneRuling(const c_Quadric& q, double alpha, double k, double theta) {
  // One unit along the axis moves the ruling tan(alpha) sideways. With alpha at 45 degrees, k = 1
  // and theta = 0 the direction is w + u, or (0.707, 0, 0.707) once normalized.
  aVector d = q.wAxis() + std::tan(alpha) * (std::cos(theta) * q.uAxis() + (k * std::sin(theta)) * q.vAxis());
  d.normalize();
  return new (std::nothrow) c_Line(q.origin(), d);
}

// Spreads n rulings evenly from theta0 and stops one step short of a full turn, so the first is
// not repeated. The array needs room for n pointers.
int coneIsolines(const c_Quadric& q, double alpha, double k, double theta0, int n, c_Curve** out) {
  if (n <= 0) return 0;
  const double step = gTwoPi / n;
  double theta = theta0;
  for (int i = 0; i < n; ++i) {
    out[i] = coneRuling(q, alpha, k, theta);
    theta += step;
  }
  return n;
}

// Two rulings where the view grazes the cone; none when the view looks into the opening.
int coneSilhouettes(const c_Quadric& q, double alpha, double k, const aVector& view, c_Curve** out) {
  const double ud = dot(q.uAxis(), view), vd = dot(q.vAxis(), view), wd = dot(q.wAxis(), view);
  const double t = std::tan(alpha);
  AngleList angles;
  // The normal at theta is proportional to k cos(theta) u + sin(theta) v - k t w. Setting its
  // product with the view to zero and substituting h = tan(theta / 2) gives this quadratic in h.
  // For k = 1 and a view along u it is h * h - 1 = 0, so theta is plus or minus 90 degrees; a view
  // along w gives h * h + 1 = 0 and no silhouette.
  int n = solveHalfAngleQuadratic(k * ud + k * t * wd, -2 * vd, k * t * wd - k * ud, angles);
  if (n <= 0 || angles.count <= 0) return 0;
  double a0 = angles.items[0].angle;
  double a1 = angles.count == 1 ? a0 + gPi : angles.items[1].angle;
  out[0] = coneRuling(q, alpha, k, a0);
  out[1] = coneRuling(q, alpha, k, a1);
  return 2;
}

// At the apex all rulings meet, so up to max of them are returned as a sample. Elsewhere the line
// from the apex through p is the only ruling; p is taken to lie on the cone without a check, and
// the array needs at least one slot.
int coneCurvesThroughPoint(const c_Quadric& q, double alpha, double k, const aPoint& p, c_Curve** out, int max) {
  if (coincident(p, q.origin())) return coneIsolines(q, alpha, k, 0.1334, max, out);
  out[0] = new (std::nothrow) c_Line(p, p - q.origin());
  return 1;
}

OldStyleHolder& coneRecord(const c_Quadric& q, double alpha, OldStyleHolder& holder) {
  ConeRecord r{};
  toArray(q.origin(), r.apex);
  toArray(q.uAxis(), r.u);
  toArray(q.vAxis(), r.v);
  toArray(q.wAxis(), r.axis);
  // The angle is stored along with its tangent and cosine, so the three must come from the same
  // alpha.
  r.halfAngle = alpha;
  r.tanAlpha = std::tan(alpha);
  r.cosAlpha = std::cos(alpha);
  makeConeRecord(r, holder);
  return holder;
}

OldStyleHolder& cylinderRecord(const c_Quadric& q, double radius, OldStyleHolder& holder) {
  CylinderRecord r{};
  toArray(q.origin(), r.point);
  toArray(q.uAxis(), r.u);
  toArray(q.vAxis(), r.v);
  toArray(q.wAxis(), r.axis);
  r.radius = radius;
  makeCylinderRecord(r, holder);
  return holder;
}

// The unit part of p - origin perpendicular to the axis (unchanged when too short), and its length.
aVector radialPart(const c_Quadric& q, const aPoint& p, double& length) {
  aVector d = p - q.origin();
  aVector w = q.wAxis();
  // Removing the axial part this way requires w to have unit length.
  aVector r = d - dot(d, w) * w;
  length = r.normalize();
  return r;
}

// Where the line meets the plane, as a point; false when it does not in one point.
bool linePlanePoint(const aPoint& p, const aVector& d, const c_Plane& plane, aPoint& out) {
  LineRecord line{};
  toArray(p, line.point);
  toArray(d, line.direction);
  PlaneRecord pl{};
  toArray(plane.origin(), pl.point);
  toArray(plane.normal(), pl.normal);
  IntersectionList hit;
  // The count is tested as well as the status, so that a result without exactly one point is
  // refused; out is then left untouched.
  if (intersectLinePlane(line, pl, hit) != kSolved || hit.count != 1) return false;
  out = aPoint(hit.items[0].point[0], hit.items[0].point[1], hit.items[0].point[2]);
  return true;
}

}  // namespace

// Expands |X - P|^2 - ((X - P) . w)^2 - R^2 into coefficients ordered x^2, y^2, z^2, xy, yz, zx,
// x, y, z, 1. The axis w must have unit length. For P at zero, w along z and R = 2 the result is
// x^2 + y^2 - 4.
void cylinderCoefficients(const aPoint& P, const aVector& w, double R, double c[10]) {
  const double p = P.x * w.x + P.y * w.y + P.z * w.z;
  const double pp = P.x * P.x + P.y * P.y + P.z * P.z;
  c[0] = 1 - w.x * w.x;
  c[1] = 1 - w.y * w.y;
  c[2] = 1 - w.z * w.z;
  c[3] = -2 * w.x * w.y;
  c[4] = -2 * w.y * w.z;
  c[5] = -2 * w.z * w.x;
  c[6] = 2 * (w.x * p - P.x);
  c[7] = 2 * (w.y * p - P.y);
  c[8] = 2 * (w.z * p - P.z);
  c[9] = pp - p * p - R * R;
}

// ---- c_EllCone ----

c_EllCone::c_EllCone(const aPoint& origin, const aVector& u, const aVector& w, double halfAngle, double ratio)
    : c_Quadric(origin, u, w), mHalfAngle(halfAngle), mRatio(ratio) {
  // A half angle that is too small is replaced by 45 degrees and a ratio that is too small by 1,
  // without any report to the caller.
  if (below(mHalfAngle, BasicAngleTol)) mHalfAngle = QUARTER_PI;
  if (below(mRatio, BasicDistanceTol)) mRatio = 1;
}

std::ostream& c_EllCone::print(std::ostream& os) const {
  os << className() << "( ";
  printFrame(os) << " , ";
  return os << mHalfAngle << " , " << mRatio << " )";
}

int c_EllCone::silhouetteCurves(const aVector& view, c_Curve** out) const {
  return coneSilhouettes(*this, mHalfAngle, mRatio, view, out);
}

// Starting at 0 makes n = 4 place the lines at the ends of both axes of the elliptic
// cross-section.
int c_EllCone::isolineCurves(int n, c_Curve** out) const { return coneIsolines(*this, mHalfAngle, mRatio, 0, n, out); }

OldStyleHolder& c_EllCone::makeOldStyleEntity(OldStyleHolder& holder) const {
  return coneRecord(*this, mHalfAngle, holder);  // a right circular cone: the ratio is dropped
}

aVector c_EllCone::normalAt(const aPoint& p) const {
  double l;
  aVector r = radialPart(*this, p, l);
  const double k = mRatio;
  aVector n = (k * dot(r, mUAxis)) * mUAxis + dot(r, mVAxis) * mVAxis - (k * std::tan(mHalfAngle)) * mWAxis;
  n.normalize();
  return -n;
}

int c_EllCone::curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const {
  return coneCurvesThroughPoint(*this, mHalfAngle, mRatio, p, out, max);
}

void c_EllCone::algebraicCoefficients(double c[10]) const {
  acisDiagnostics() << "*** Warning: c_EllCone::algebraicCoefficients not yet implemented.\n";
  for (int i = 0; i < 10; ++i) c[i] = 0;
}

// ---- c_Cone ----

c_Cone::c_Cone(const aPoint& origin, const aVector& w, double halfAngle) : c_Quadric(origin, w), mHalfAngle(halfAngle) {
  if (below(mHalfAngle, BasicAngleTol)) mHalfAngle = QUARTER_PI;
}

std::ostream& c_Cone::print(std::ostream& os) const {
  os << className() << "( ";
  printFrame(os) << " , ";
  return os << mHalfAngle << " )";
}

int c_Cone::silhouetteCurves(const aVector& view, c_Curve** out) const {
  return coneSilhouettes(*this, mHalfAngle, 1, view, out);
}

int c_Cone::isolineCurves(int n, c_Curve** out) const { return coneIsolines(*this, mHalfAngle, 1, 0.21678, n, out); }

OldStyleHolder& c_Cone::makeOldStyleEntity(OldStyleHolder& holder) const {
  return coneRecord(*this, mHalfAngle, holder);
}

aVector c_Cone::normalAt(const aPoint& p) const {
  OldStyleHolder holder;
  makeOldStyleEntity(holder);
  // The pointer refers to data held by holder, so holder may be freed only after coneNormal has
  // read it. Without a cone record the result is the zero vector.
  const ConeRecord* cone = holder.isNull() ? nullptr : holder.handle->cone();
  if (!cone) return aVector(0, 0, 0);
  double x[3], n[3] = {0, 0, 0};
  toArray(p, x);
  coneNormal(*cone, x, n);
  freeOldStyleEntity(holder);
  aVector v(n[0], n[1], n[2]);
  v.normalize();
  return v;
}

int c_Cone::curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const {
  return coneCurvesThroughPoint(*this, mHalfAngle, 1, p, out, max);
}

// Expands cos^2 * |X - P|^2 - ((X - P) . w)^2, in the same order as cylinderCoefficients. Squaring
// drops the sign along the axis, so the equation covers both halves of the double cone. For an
// apex at zero, w along z and 45 degrees it is 0.5 x^2 + 0.5 y^2 - 0.5 z^2.
void c_Cone::algebraicCoefficients(double c[10]) const {
  const aPoint& P = mOrigin;
  const aVector& w = mWAxis;
  const double cs = std::cos(mHalfAngle);
  const double c2 = cs * cs;
  const double p = P.x * w.x + P.y * w.y + P.z * w.z;
  const double pp = P.x * P.x + P.y * P.y + P.z * P.z;
  c[0] = c2 - w.x * w.x;
  c[1] = c2 - w.y * w.y;
  c[2] = c2 - w.z * w.z;
  c[3] = -2 * w.x * w.y;
  c[4] = -2 * w.y * w.z;
  c[5] = -2 * w.z * w.x;
  c[6] = -2 * (P.x * c2 - w.x * p);
  c[7] = -2 * (P.y * c2 - w.y * p);
  c[8] = -2 * (P.z * c2 - w.z * p);
  c[9] = c2 * pp - p * p;
}

// ---- c_EllCylinder ----

c_EllCylinder::c_EllCylinder(const aPoint& origin, const aVector& u, const aVector& w, double a, double b)
    : c_Quadric(origin, u, w), mA(a), mB(b) {
  // Guarantees mA >= mB > 0 for the other methods. One bad value replaces both: a = 1, b = 3
  // becomes 2 and 1, not 3 and 1. The negated comparison also catches NaN.
  if (below(mA, BasicDistanceTol) || below(mB, BasicDistanceTol) || !(mA >= mB)) {
    mA = 2;
    mB = 1;
  }
}

std::ostream& c_EllCylinder::print(std::ostream& os) const {
  os << className() << "( ";
  printFrame(os) << " , ";
  return os << mA << " , " << mB << " )";
}

// Theta is the ellipse parameter, not the polar angle: with a = 2 and b = 1, 45 degrees gives
// (1.414, 0.707), which is seen from the centre at about 26.6 degrees.
aPoint c_EllCylinder::sectionPoint(double theta) const {
  return mOrigin + (mA * std::cos(theta)) * mUAxis + (mB * std::sin(theta)) * mVAxis;
}

int c_EllCylinder::isolineCurves(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double step = gTwoPi / n;
  double theta = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = new (std::nothrow) c_Line(sectionPoint(theta), mWAxis);
    theta += step;
  }
  return n;
}

int c_EllCylinder::silhouetteCurves(const aVector& view, c_Curve** out) const {
  // These angles are the answer when the view has no u component: the condition shrinks to
  // sin(theta) = 0, and the quadratic below would lose its leading term. They also serve for a
  // view along the axis.
  double a0 = 0, a1 = gPi;
  const double A = mB * dot(mUAxis, view);
  if (std::fabs(A) >= BasicDistanceTol) {
    AngleList angles;
    // Solves b * ud * cos(theta) + a * vd * sin(theta) = 0 by the half-angle substitution. The two
    // roots multiply to -1, so the angles lie half a turn apart, which is why a lone angle can be
    // completed by adding gPi. With a = 2, b = 1 and ud = vd they are about -26.6 and 153.4
    // degrees.
    int n = solveHalfAngleQuadratic(A, -2 * mA * dot(mVAxis, view), -A, angles);
    if (n <= 0 || angles.count <= 0) return 0;
    a0 = angles.items[0].angle;
    a1 = angles.count == 1 ? a0 + gPi : angles.items[1].angle;
  }
  out[0] = new (std::nothrow) c_Line(sectionPoint(a0), mWAxis);
  out[1] = new (std::nothrow) c_Line(sectionPoint(a1), mWAxis);
  return 2;
}

OldStyleHolder& c_EllCylinder::makeOldStyleEntity(OldStyleHolder& holder) const {
  return cylinderRecord(*this, (mA + mB) / 2, holder);  // a right circular cylinder
}

aVector c_EllCylinder::normalAt(const aPoint& p) const {
  double l;
  aVector r = radialPart(*this, p, l);
  if (l < BasicDistanceTol) return aVector(0, 0, 0);  // on the axis
  return (mB * dot(r, mUAxis)) * mUAxis + (mA * dot(r, mVAxis)) * mVAxis;
}

int c_EllCylinder::curvesThroughPoint(const aPoint&, c_Curve**, int) const { return 0; }

void c_EllCylinder::algebraicCoefficients(double c[10]) const {
  acisDiagnostics()
      << "*** Warning (c_EllCylinder::algebraicCoefficients): returning cylinder algebraic coefficients.\n";
  cylinderCoefficients(mOrigin, mWAxis, mA, c);
}

int c_EllCylinder::intersect(const c_Line& line, IntersectionList& list) const {
  list.count = 0;
  const aVector& s = line.direction();
  // A parallel line either misses the surface or lies in it, so there are no single points to
  // list; both cases return 1.
  if (s.isParallel(mWAxis)) return 1;
  const aVector e = line.point() - mOrigin;
  const double su = dot(s, mUAxis), sv = dot(s, mVAxis), eu = dot(e, mUAxis), ev = dot(e, mVAxis);
  const double a2 = mA * mA, b2 = mB * mB;
  double roots[2];
  bool doubleRoot = false;
  // The surface does not change along w, so only u and v components enter b^2 x^2 + a^2 y^2 = a^2
  // b^2. With a = 2, b = 1 and a line along u through the origin this is r^2 - 4 = 0, giving hits
  // at -2 and 2.
  int n = solveQuadratic(a2 * sv * sv + b2 * su * su, 2 * (b2 * su * eu + a2 * sv * ev),
                         a2 * ev * ev + b2 * eu * eu - a2 * b2, roots, doubleRoot);
  if (n <= 0) return 1;
  for (int i = 0; i < n; ++i) {
    aPoint x = line.point() + roots[i] * s;
    // A single root means the line only touches the surface, and its point is stored with 1
    // instead of 0.
    addPoint(x.x, x.y, x.z, n == 1 ? 1 : 0, list);
  }
  return 2;
}

int c_EllCylinder::intersect(const c_Circle& circle, IntersectionList& list) const {
  list.count = 0;
  IntersectionList slice;
  // Common points must lie in the circle's plane, so the cylinder is cut with that plane first.
  // This also ensures that the coplanar solvers below get curves of one plane.
  if (intersect(c_Plane(circle.centre(), circle.w()), slice) != 2) return 1;
  OldStyleHolder holder;
  circle.makeOldStyleEntity(holder);
  const CircleRecord* rec = holder.isNull() ? nullptr : holder.handle->circle();
  if (!rec) return 1;
  bool found = false;
  for (int i = 0; i < slice.count; ++i) {
    const IntersectionItem& item = slice.items[i];
    // Each item is solved into its own list, so a failed solve adds nothing to the result.
    IntersectionList scratch;
    int r;
    if (item.kind == kOldLine)
      r = intersectCoplanarLineCircle(itemAsLine(item), *rec, scratch);
    else if (item.kind == kOldCircle)
      r = intersectCoplanarCircles(itemAsCircle(item), *rec, scratch);
    else if (item.kind == kOldEllipse)
      r = intersectCoplanarCircleEllipse(*rec, itemAsEllipse(item), scratch);
    else
      continue;
    if (r != kSolved) continue;
    found = true;
    appendIntersectionItems(scratch, list);
  }
  // Freed only after the loop, because rec points into holder.
  freeOldStyleEntity(holder);
  return found ? 2 : 1;
}

int c_EllCylinder::handleDegenerateSlice(const c_Plane&, IntersectionList& list) const {
  list.count = 0;
  return 1;
}

int c_EllCylinder::extremalSliceAngles(const c_Plane& plane, const aPoint& m, double* angles, int capacity) const {
  const aVector& N = plane.normal();
  const aVector A = mOrigin - m;
  const double q = dot(plane.origin() - mOrigin, N);
  const double f = dot(mUAxis, N), e = dot(mVAxis, N), c = dot(mWAxis, N);
  const double d = q / c + dot(A, mWAxis);
  const double a = mA, b = mB;
  // When m is the point where the axis meets the plane, as the caller passes it, d, k1 and k2
  // vanish up to rounding, and only the terms with period half a turn remain.
  const double k1 = b * (dot(A, mVAxis) - d * e / c);
  const double k2 = a * (dot(A, mUAxis) - d * f / c);
  const double k3 = (e * e * b * b - f * f * a * a) / (c * c) + (b * b - a * a);
  const double k4 = f * e * a * b / (c * c);
  const double k5 = -k4;
  // For that m, F is half the derivative of the squared distance from m to the slice point above
  // angle t, so its zeros mark the longest and shortest radius. For a cut square to the axis it is
  // (b^2 - a^2) sin(t) cos(t), zero at each quarter turn.
  auto F = [&](double t) {
    const double cs = std::cos(t), sn = std::sin(t);
    return k1 * cs + k2 * sn + k3 * sn * cs + k4 * cs * cs + k5 * sn * sn;
  };
  int count = 0;
  const double step = 0.01 * gTwoPi;
  // The odd start keeps the samples off the quarter turns where a square cut has its zeros; a
  // sample exactly on a zero would make the product 0 and hide the sign change.
  double x1 = 0.142296, f1 = F(x1);
  for (int i = 0; i < 99 && count < capacity; ++i) {
    double x2 = x1 + step, f2 = F(x2);
    if (f1 * f2 < 0) {
      double lo = x1, hi = x2, flo = f1;
      // Bisection keeps the sign of F at lo equal to flo, so flo needs no update. The interval of
      // about 0.063 falls below 1e-9 after 26 halvings.
      while (hi - lo > 1e-9) {
        double mid = (lo + hi) / 2, fm = F(mid);
        if (fm * flo >= 0) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      angles[count++] = (lo + hi) / 2;
    }
    x1 = x2;
    f1 = f2;
  }
  return count;
}

int c_EllCylinder::intersect(const c_Plane& plane, IntersectionList& list) const {
  list.count = 0;
  const aVector& N = plane.normal();
  // Must come before the search, since extremalSliceAngles divides by this product.
  if (std::fabs(dot(mWAxis, N)) < BasicUnitTol) return handleDegenerateSlice(plane, list);
  c_Line axis(mOrigin, mWAxis);
  c_IntersectionResult hit(axis, plane);
  if (hit.status() != c_IntersectionResult::kFound) {
    acisDiagnostics() << "c_EllCylinder::intersect(plane): axis did not intersect plane.\n";
    return 1;
  }
  // The cylinder is symmetric about each point of its axis, so the point where the axis meets the
  // plane is the centre of the slice.
  aPoint m;
  if (!IntersectionCursor(hit, 0).point(m)) {
    acisDiagnostics() << "c_EllCylinder::intersect(plane): no ellipse center.\n";
    return 1;
  }
  double angles[100];
  int n = extremalSliceAngles(plane, m, angles, 100);
  if (n < 2) {
    acisDiagnostics() << "c_EllCylinder::intersect(plane): no maxima.\n";
    return 1;
  }
  aVector dir[2];
  double len[2];
  // The first two zeros are neighbours a quarter turn apart, so one belongs to each semi-axis.
  // Each section point is moved along the axis onto the plane, and its distance from m is taken
  // before normalizing destroys it.
  for (int i = 0; i < 2; ++i) {
    aPoint s;
    if (!linePlanePoint(sectionPoint(angles[i]), mWAxis, plane, s)) return 1;
    dir[i] = s - m;
    len[i] = dir[i].length();
    dir[i].normalize();
  }
  // The search may meet the short axis first. With a = 2, b = 1 and a plane tilted by 60 degrees
  // about v, it finds 90 degrees (length 1) and then 180 degrees (length 4). Lengths and
  // directions must be swapped together to put the major axis first.
  if (len[0] < len[1]) {
    std::swap(len[0], len[1]);
    std::swap(dir[0], dir[1]);
  }
  double mc[3], e0[3], e1[3], nn[3];
  toArray(m, mc);
  toArray(dir[0], e0);
  toArray(dir[1], e1);
  toArray(N, nn);
  if (std::fabs(len[0] - len[1]) >= BasicDistanceTol)
    addEllipse(mc, e0, e1, nn, len[0], len[1], 0, list);
  else
    addCircle(mc, e0, e1, nn, (len[0] + len[1]) / 2, 0, list);
  return 2;
}

// ---- c_Cylinder ----

c_Cylinder::c_Cylinder(const aPoint& origin, const aVector& w, double radius) : c_Quadric(origin, w), mRadius(radius) {
  if (below(mRadius, BasicDistanceTol)) mRadius = 1;
}

std::ostream& c_Cylinder::print(std::ostream& os) const {
  os << className() << "( ";
  printFrame(os) << " , ";
  return os << mRadius << " )";
}

int c_Cylinder::isolineCurves(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double step = gTwoPi / n;
  double theta = 0.2162;
  for (int i = 0; i < n; ++i) {
    aPoint p = mOrigin + mRadius * (std::cos(theta) * mUAxis + std::sin(theta) * mVAxis);
    out[i] = new (std::nothrow) c_Line(p, mWAxis);
    theta += step;
  }
  return n;
}

int c_Cylinder::silhouetteCurves(const aVector& view, c_Curve** out) const {
  // The silhouette lies where the normal is perpendicular to the view, and cross(view, w) is
  // perpendicular to both view and axis. For a view along the axis the product vanishes, and an
  // arbitrary perpendicular stands in so that two lines still result.
  aVector s = cross(view, mWAxis);
  if (s.normalize() < BasicDistanceTol) {
    mWAxis.perpendicular(s);
    s.normalize();
  }
  out[0] = new (std::nothrow) c_Line(mOrigin + mRadius * s, mWAxis);
  out[1] = new (std::nothrow) c_Line(mOrigin - mRadius * s, mWAxis);
  return 2;
}

OldStyleHolder& c_Cylinder::makeOldStyleEntity(OldStyleHolder& holder) const {
  return cylinderRecord(*this, mRadius, holder);
}

// Points away from the axis. The length is dropped, so for a point on the axis the caller gets a
// near-zero vector, not a unit one.
aVector c_Cylinder::normalAt(const aPoint& p) const {
  double l;
  return radialPart(*this, p, l);
}

int c_Cylinder::curvesThroughPoint(const aPoint&, c_Curve**, int) const { return 0; }

void c_Cylinder::algebraicCoefficients(double c[10]) const { cylinderCoefficients(mOrigin, mWAxis, mRadius, c); }
