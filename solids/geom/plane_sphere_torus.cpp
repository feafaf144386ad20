#include "solids/geom/plane_sphere_torus.h"

#include <cmath>
#include <new>

#include "solids/geom/line_conic.h"

using surface_detail::below;
using surface_detail::toArray;

// ---- c_Plane ----

c_Plane::c_Plane() : mOrigin(0, 0, 0), mNormal(0, 0, 1) {}

c_Plane::c_Plane(const aPoint& point, const aVector& normal) : mOrigin(point), mNormal(normal) { validateData(); }

c_Plane::c_Plane(const aPoint& p0, const aPoint& p1, const aPoint& p2)
    : mOrigin(p0), mNormal(cross(p1 - p0, p2 - p0)) {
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

void c_Sphere::algebraicCoefficients(double c[10]) const {
  c[0] = c[1] = c[2] = 1;
  c[3] = c[4] = c[5] = 0;
  c[6] = -2 * mCentre.x;
  c[7] = -2 * mCentre.y;
  c[8] = -2 * mCentre.z;
  c[9] = mCentre.x * mCentre.x + mCentre.y * mCentre.y + mCentre.z * mCentre.z - mRadius * mRadius;
}

double c_Sphere::powerOfPoint(const aPoint& p) const {
  return p.squaredDistance(mCentre) - mRadius * mRadius;
}

// ---- c_Torus ----

c_Torus::c_Torus() : mOrigin(0, 0, 0), mUAxis(gXAxis), mVAxis(gYAxis), mWAxis(gZAxis) {}

c_Torus::c_Torus(const aPoint& centre, const aVector& u, const aVector& w, double majorRadius, double minorRadius)
    : mOrigin(centre), mUAxis(u), mVAxis(0, 0, 0), mWAxis(w), mMajorRadius(majorRadius), mMinorRadius(minorRadius) {
  validate();
}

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

double c_Torus::thetaLimit() const {
  if (mMinorRadius > mMajorRadius) return gPi - std::acos(mMajorRadius / mMinorRadius);
  return gPi;
}

c_Circle* c_Torus::majorCircle(double theta) const {
  double b = thetaLimit();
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

int c_Torus::generateCircles(int n, c_Curve** out) const {
  if (n <= 0) return 0;
  const double b = thetaLimit();
  const double e = 2 * b / n;
  double h = 0.21784, hStep = e;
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

aVector c_Torus::normalAt(const aPoint& x) const {
  aVector d = x - mOrigin;
  aVector p = d - dot(d, mWAxis) * mWAxis;
  p.normalize();
  aPoint s = mOrigin + mMajorRadius * p;
  aVector n = x - s;
  n.normalize();
  return mInfiniteVolume ? -n : n;
}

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
