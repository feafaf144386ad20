/*
 * Implements the plane, the sphere and the torus: constructors repair their data, and the other
 * methods rely on the result, such as a unit normal or an orthonormal frame. Curves for drawing
 * are allocated into the caller's array, and the returned number counts slots, so a slot can be
 * null when memory runs out. In the torus, validate turns the signs of the radii into a type and a
 * volume flag, and thetaLimit then keeps circles off the part of the tube beyond the axis.
 */
#include "solids/geom/plane_sphere_torus.h"

#include <cmath>
#include <functional>
#include <new>
#include <vector>

#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"

using surface_detail::below;
using surface_detail::toArray;

// ---- c_Plane ----

c_Plane::c_Plane() : mOrigin(0, 0, 0), mNormal(0, 0, 1) {}

c_Plane::c_Plane(const aPoint& point, const aVector& normal) : mOrigin(point), mNormal(normal) { validateData(); }

// The normal follows the right-hand rule for p0, p1, p2. Collinear points give a zero cross
// product, which validateData replaces by the z axis.
c_Plane::c_Plane(const aPoint& p0, const aPoint& p1, const aPoint& p2) : mOrigin(p0), mNormal(cross(p1 - p0, p2 - p0)) {
  validateData();
}

void c_Plane::validateData() {
  double l = mNormal.normalize();
  if (below(l, BasicDistanceTol)) mNormal = aVector(0, 0, 1);
}

std::ostream& c_Plane::print(std::ostream& os) const {
  os << className() << "( ";
  mOrigin.print(os) << " , ";
  return mNormal.print(os) << " )";
}

OldStyleHolder& c_Plane::makeOldStyleEntity(OldStyleHolder& holder) const {
  PlaneRecord r{};
  toArray(mOrigin, r.point);
  toArray(mNormal, r.normal);
  makePlaneRecord(r, holder);
  return holder;
}

aVector c_Plane::normalAt(const aPoint&) const { return mNormal; }

// A true length only because the normal is kept at unit length; negative on the side the normal
// points away from.
double c_Plane::signedDistance(const aPoint& p) const { return dot(p - mOrigin, mNormal); }

// ---- c_Sphere ----

c_Sphere::c_Sphere() : mCentre(0, 0, 0), mRadius(1) {}

c_Sphere::c_Sphere(const aPoint& centre, double radius) : mCentre(centre), mRadius(radius) {
  if (below(mRadius, BasicDistanceTol)) mRadius = 1;
}

std::ostream& c_Sphere::print(std::ostream& os) const {
  os << className() << "( ";
  mCentre.print(os) << " , ";
  return os << mRadius << " )";
}

// Circles normal to the three axes at n evenly spaced heights; out needs 3n slots. Starting at
// 0.93 of a step puts the last height at (n - 0.07) steps out of n + 1, so rho stays positive. For
// n = 3 and radius 1, d is -0.535, -0.035 and 0.465.
int c_Sphere::axisCircles(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double b = 2 * mRadius / (n + 1);
  double t = 0.93 * b;
  for (int i = 0; i < n; ++i) {
    double d = t - mRadius;
    double rho = std::sqrt(mRadius * mRadius - d * d);
    out[3 * i] = new (std::nothrow) c_Circle(mCentre + d * gXAxis, gXAxis, rho);
    out[3 * i + 1] = new (std::nothrow) c_Circle(mCentre + d * gYAxis, gYAxis, rho);
    out[3 * i + 2] = new (std::nothrow) c_Circle(mCentre + d * gZAxis, gZAxis, rho);
    t += b;
  }
  return 3 * n;
}

int c_Sphere::silhouetteCurves(const aVector& view, c_Curve** out) const {
  out[0] = new (std::nothrow) c_Circle(mCentre, view, mRadius);
  return 1;
}

OldStyleHolder& c_Sphere::makeOldStyleEntity(OldStyleHolder& holder) const {
  SphereRecord r{};
  toArray(mCentre, r.centre);
  r.radius = mRadius;
  makeSphereRecord(r, holder);
  return holder;
}

aVector c_Sphere::normalAt(const aPoint& p) const {
  aVector n = p - mCentre;
  n.normalize();
  return n;
}

// Great circles that start in the direction of p, with m as the normal of their plane. Turning m
// about r keeps it perpendicular to r, so the further circles pass through p as well, provided p
// is on the sphere. Slot 0 is written whatever max is.
int c_Sphere::curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const {
  aVector r = p - mCentre;
  aVector m;
  r.perpendicular(m);
  m = multiply(rotation(r, 0.21552), m);
  out[0] = new (std::nothrow) c_Circle(mCentre, r, m, mRadius);
  if (max < 2) return 1;
  double alpha = 0.31124;
  for (int k = 1; k < max; ++k) {
    m = multiply(rotation(r, alpha), m);
    out[k] = new (std::nothrow) c_Circle(mCentre, r, m, mRadius);
    alpha += gTwoPi / max;
  }
  return max;
}

// Expands |X - C|^2 - R^2 in the order squares, mixed products, linear terms, constant. Centre (1,
// 0, 0) and radius 2 give c[6] = -2 and c[9] = -3.
void c_Sphere::algebraicCoefficients(double c[10]) const {
  c[0] = c[1] = c[2] = 1;
  c[3] = c[4] = c[5] = 0;
  c[6] = -2 * mCentre.x;
  c[7] = -2 * mCentre.y;
  c[8] = -2 * mCentre.z;
  c[9] = mCentre.x * mCentre.x + mCentre.y * mCentre.y + mCentre.z * mCentre.z - mRadius * mRadius;
}

// Negative inside, zero on the sphere and positive outside, but not a distance: radius 2 and a
// point 3 from the centre give 5.
double c_Sphere::powerOfPoint(const aPoint& p) const { return p.squaredDistance(mCentre) - mRadius * mRadius; }

// ---- c_Torus ----

c_Torus::c_Torus() : mOrigin(0, 0, 0), mUAxis(gXAxis), mVAxis(gYAxis), mWAxis(gZAxis) {}

c_Torus::c_Torus(const aPoint& centre, const aVector& u, const aVector& w, double majorRadius, double minorRadius)
    : mOrigin(centre), mUAxis(u), mVAxis(0, 0, 0), mWAxis(w), mMajorRadius(majorRadius), mMinorRadius(minorRadius) {
  validate();
}

// A negative minor radius marks the infinite volume, a negative major radius the lemon; both are
// then stored positive. Radii 3 and 1 give a doughnut, 1 and 2 an apple, -1 and 2 a lemon. The
// signs are used up here, so a second call would reclassify a lemon by its positive radius.
void c_Torus::validate() {
  orthonormalFrame(mUAxis, mVAxis, mWAxis);
  if (!(mMinorRadius >= 0)) {
    mMinorRadius = -mMinorRadius;
    mInfiniteVolume = 1;
  }
  if (!(mMajorRadius >= 0)) {
    mMajorRadius = -mMajorRadius;
    mTorusType = kLemon;
  } else if (mMajorRadius < mMinorRadius) {
    mTorusType = kApple;
  } else {
    mTorusType = kDoughnut;
  }
}

std::ostream& c_Torus::print(std::ostream& os) const {
  os << className() << "( ";
  mOrigin.print(os) << " , ";
  mUAxis.print(os) << " , ";
  mVAxis.print(os) << " , ";
  mWAxis.print(os) << " , ";
  os << mMajorRadius << " , " << mMinorRadius << " , ";
  switch (mTorusType) {
    case kDoughnut:
      os << "doughnut";
      break;
    case kApple:
      os << "apple";
      break;
    case kLemon:
      os << "lemon";
      break;
    default:
      os << "BAD TORUS TYPE";
      break;
  }
  return os << " , " << (mInfiniteVolume ? "infinite volume" : "compact") << " )";
}

// The tube angle at which major + minor * cos(theta) reaches zero, so the surface meets its axis.
// Radii 1 and 2 give 120 degrees, as 1 + 2 * cos(120 degrees) = 0.
double c_Torus::thetaLimit() const {
  if (mMinorRadius > mMajorRadius) return gPi - std::acos(mMajorRadius / mMinorRadius);
  return gPi;
}

c_Circle* c_Torus::majorCircle(double theta) const {
  double b = thetaLimit();
  // Past the limit the circle's radius would turn negative, so theta is pulled back to 0.02
  // radians inside it.
  if (gPi - BasicAngleTol > b) {  // self-intersecting: stay inside the visible range
    if (theta >= b) theta = b - 0.02;
    if (theta <= -b) theta = 0.02 - b;
  }
  return new (std::nothrow) c_Circle(mOrigin + (mMinorRadius * std::sin(theta)) * mWAxis, mUAxis, mWAxis,
                                     mMajorRadius + mMinorRadius * std::cos(theta));
}

c_Circle* c_Torus::meridianCircle(double phi) const {
  aVector d = std::cos(phi) * mUAxis + std::sin(phi) * mVAxis;
  return new (std::nothrow) c_Circle(mOrigin + mMajorRadius * d, d, cross(d, mWAxis), mMinorRadius);
}

// Where the torus turns away from the view d: with a = d.(cos t u + sin t v) and b = d.w, the
// normal cos p (cos t u + sin t v) + sin p w is across d for tan p = -a / b, so for each angle t
// round the axis two points of the tube's circle, p and p + pi. Seen along the axis these are the
// outer and inner equators (circles); otherwise two closed curves, given as polylines through
// kTorusSilhouetteSteps points each.
int c_Torus::silhouetteCurves(const aVector& view, c_Curve** out) const {
  aVector d = view;
  if (d.normalize() <= 0) return 0;
  double du = dot(d, mUAxis), dv = dot(d, mVAxis), dw = dot(d, mWAxis);
  double R = mMajorRadius, r = mMinorRadius;
  if (std::hypot(du, dv) < 1e-9) {
    // Started where the torus's own circles start, so an equator drawn as an isoline too
    // gives the same chords.
    out[0] = new (std::nothrow) c_Circle(mOrigin, mUAxis, mWAxis, R + r);
    // Without a hole there is no inner equator of positive radius, so only the outer one is
    // returned.
    if (R - r <= 0) return 1;
    out[1] = new (std::nothrow) c_Circle(mOrigin, mUAxis, mWAxis, R - r);
    return 2;
  }
  // Each branch follows its angle continuously round the axis, with steps refined where it turns
  // fast (a view nearly across the axis): seen exactly across it, the silhouette runs round half
  // a tube circle at one angle, which is then followed point by point. After a full turn a
  // branch may come back as the other one (the two then make one closed curve).
  constexpr int n = kTorusSilhouetteSteps;
  const double maxStep = gTwoPi / 64;
  // Of the two opposite solutions this takes the one within a quarter turn of near, then shifts it
  // by whole turns to lie next to near. With near = 3.0 and p = -0.1, p becomes about 3.04 and is
  // returned as such.
  auto solve = [&](double t, double near) {
    double p = std::atan2(-(std::cos(t) * du + std::sin(t) * dv), dw);
    if (std::fabs(std::remainder(p - near, gTwoPi)) > gPi / 2) p += gPi;
    return near + std::remainder(p - near, gTwoPi);
  };
  std::vector<double> ts, phi[2];
  // Halves the interval until the tube angle changes by at most maxStep. It appends the end of the
  // interval but not its start, so the first sample has to be stored before the first call.
  std::function<void(double, double, double, double, int)> span = [&](double t0, double p0, double t1, double p1,
                                                                      int depth) {
    double step = std::fabs(p1 - p0);
    if (step <= maxStep || depth >= 24) {
      // At the depth limit the interval is so narrow that the remaining change is a jump at
      // practically one angle t; it is walked in steps along the tube. A jump of 1 radian takes 11
      // points.
      int extra = step > maxStep ? static_cast<int>(std::ceil(step / maxStep)) : 1;
      for (int k = 1; k <= extra; ++k) {
        ts.push_back(k == extra ? t1 : t0 + (t1 - t0) * 0.5);
        phi[0].push_back(p0 + (p1 - p0) * k / extra);
      }
      return;
    }
    double tm = 0.5 * (t0 + t1), pm = solve(tm, p0);
    span(t0, p0, tm, pm, depth + 1);
    // The end is solved again from pm, because from this nearer reference it may settle on a
    // different angle than p1. For that reason the loop below continues from phi[0].back() and not
    // from the value it passed in.
    span(tm, pm, t1, solve(t1, pm), depth + 1);
  };
  ts.push_back(0);
  phi[0].push_back(solve(0, 0));
  for (int i = 1; i <= n; ++i) {
    double t0 = gTwoPi * (i - 1) / n, t1 = gTwoPi * i / n;
    span(t0, phi[0].back(), t1, solve(t1, phi[0].back()), 0);
  }
  for (double p : phi[0]) phi[1].push_back(p + gPi);
  const int samples = static_cast<int>(ts.size()) - 1;
  auto pointAt = [&](double t, double p) {
    aVector radial = std::cos(t) * mUAxis + std::sin(t) * mVAxis;
    return mOrigin + (R + r * std::cos(p)) * radial + (r * std::sin(p)) * mWAxis;
  };
  // The angles t = 0 and t = 2 pi are the same place, so the tube angle returns either to itself
  // or to the opposite solution. In the second case the branches are joined end to end.
  bool swapped = std::fabs(std::remainder(phi[0].back() - phi[0].front(), gTwoPi)) > gPi / 2;
  std::vector<std::vector<aPoint>> curves;
  if (swapped) {
    curves.emplace_back();
    // The second branch begins at index 1, since its first point repeats the last of the first
    // branch. With 64 samples this gives 129 points, the last one closing the curve.
    for (int b = 0; b < 2; ++b)
      for (int i = b; i <= samples; ++i) curves[0].push_back(pointAt(ts[i], phi[b][i]));
  } else {
    for (int b = 0; b < 2; ++b) {
      curves.emplace_back();
      for (int i = 0; i <= samples; ++i) curves[b].push_back(pointAt(ts[i], phi[b][i]));
    }
  }
  int count = 0;
  for (const std::vector<aPoint>& c : curves) {
    int m = static_cast<int>(c.size());
    // Order 2 with the end knots doubled and unit weights makes the spline a polyline that reaches
    // point i at parameter i. Three points get the knots 0, 0, 1, 2, 2.
    std::vector<float> knots(m + 2), pts;
    knots[0] = 0;
    for (int i = 0; i < m; ++i) knots[i + 1] = static_cast<float>(i);
    knots[m + 1] = static_cast<float>(m - 1);
    for (const aPoint& x : c)
      pts.insert(pts.end(), {static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z), 1.0f});
    out[count++] = new (std::nothrow) c_NURBSCurve(pts.data(), m, knots.data(), m + 2);
  }
  return count;
}

int c_Torus::generateCircles(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double b = thetaLimit();
  const double e = 2 * b / n;
  double h = 0.21784, hStep = e;
  // A self-intersecting tube starts half a step inside the limit and stays there, so majorCircle
  // need not clamp. A limit of 120 degrees with n = 4 gives -90, -45, 0 and 45 degrees.
  if (!(std::fabs(gPi - b) <= BasicAngleTol)) {
    h = -(b - e / 2);
    hStep = 2 * (b - e / 2) / n;
  }
  double g = 0.38714;
  const double gStep = gTwoPi / n;
  for (int i = 0; i < n; ++i) {
    out[2 * i] = majorCircle(h);
    out[2 * i + 1] = meridianCircle(g);
    h += hStep;
    g += gStep;
  }
  return 2 * n;
}

// Drops the axial part of d to find s, the centre of the tube's circle nearest to x; the normal
// runs from s to x. For radii 3 and 1, x = (4, 0, 0) in the torus's frame gives s = (3, 0, 0). An
// infinite volume lies outside the tube, so its normal is reversed.
aVector c_Torus::normalAt(const aPoint& x) const {
  aVector d = x - mOrigin;
  aVector p = d - dot(d, mWAxis) * mWAxis;
  p.normalize();
  aPoint s = mOrigin + mMajorRadius * p;
  aVector n = x - s;
  n.normalize();
  return mInfiniteVolume ? -n : n;
}

// Gives the circle round the axis and the tube circle, each starting at x. The first takes its
// radius from x, the second uses the minor radius and so meets x only when x is on the torus. Both
// slots are written whatever limit is passed.
int c_Torus::curvesThroughPoint(const aPoint& x, c_Curve** out, int) const {
  aPoint c0 = mOrigin + dot(x - mOrigin, mWAxis) * mWAxis;
  aVector toX = x - c0;
  double rho = toX.length();
  out[0] = new (std::nothrow) c_Circle(c0, toX, mWAxis, rho);
  aVector p = toX;
  p.normalize();
  aPoint s = mOrigin + mMajorRadius * p;
  aVector sv = x - s;
  out[1] = new (std::nothrow) c_Circle(s, sv, cross(mWAxis, sv), mMinorRadius);
  return 2;
}

int c_Torus::intersect(const c_Line&, IntersectionList& list) const {
  list.count = 0;
  return 1;
}

int c_Torus::intersect(const c_Circle&, IntersectionList& list) const {
  list.count = 0;
  return 1;
}
