/*
 * Implements straight lines and conics as a point plus unit vectors, with closed formulas for
 * evaluation, inversion, tangents and containment. A line's parameter is a signed distance; a
 * conic's is an angle in its u, v frame, which atan2 returns within [-pi, pi]. Constructors
 * replace unusable sizes and directions by defaults, so later formulas can divide by them. Both
 * conics share the interval test and the arc sampler of their base class. The tolerance globals
 * are read at each call, so answers change when those are reset.
 */
#include "solids/geom/line_conic.h"

#include <algorithm>
#include <cmath>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/vec_solvers.h"

namespace {

const aPoint kDefaultLinePoint(0, 0, 0);
const aVector kDefaultLineDirection(0, 0, 1);

void toArray(const aPoint& p, double out[3]) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

void toArray(const aVector& v, double out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The comparison also rejects zero and negative radii; the finite test rejects NaN and infinity.
bool usableRadius(double r) { return std::isfinite(r) && r >= BasicDistanceTol; }

// Brings an angle into [-pi, pi] by whole turns.
double wrapAngle(double a) {
  if (a > gPi || a < -gPi) {
    // fmod keeps the sign and leaves less than one turn, so a single correction is enough. For a =
    // 4 it returns 4, which becomes 4 - 2pi, about -2.28.
    a = std::fmod(a, gTwoPi);
    if (a > gPi) a -= gTwoPi;
    if (a < -gPi) a += gTwoPi;
  }
  return a;
}

}  // namespace

// ---- c_Line ----

c_Line::c_Line() : mPoint(kDefaultLinePoint), mDirection(kDefaultLineDirection) {}

c_Line::c_Line(const aPoint& point, const aVector& direction) : mPoint(point), mDirection(direction) {
  double l = mDirection.normalize();
  // The negated comparison also catches NaN. A direction too short to normalize reliably becomes
  // the z axis, so the projections below can rely on unit length.
  if (!(l >= BasicDistanceTol) || !std::isfinite(l)) mDirection = kDefaultLineDirection;
}

c_Line& c_Line::operator=(const c_Line& other) {
  mPoint = other.mPoint;
  mDirection = other.mDirection;
  return *this;
}

std::ostream& c_Line::print(std::ostream& os) const {
  os << className() << "( ";
  mPoint.print(os) << " , ";
  return mDirection.print(os) << " )";
}

// Projects p without dividing by a squared length, as the direction is a unit vector. With the
// line through (1,0,0) along z, p = (3,4,5) gives 5 along the line and the foot (1,0,5).
aPoint c_Line::footPoint(const aPoint& p) const { return mPoint + dot(p - mPoint, mDirection) * mDirection; }

bool c_Line::contains(const aPoint& p) const { return coincident(footPoint(p), p); }

double c_Line::getParameterOf(const aPoint& p) const { return dot(p - mPoint, mDirection); }

void c_Line::getPointAt(double t, aPoint& p) const { p = mPoint + t * mDirection; }

aVector c_Line::tangentAt(const aPoint&) const { return mDirection; }

bool c_Line::isEqual(const c_Curve& other) const {
  if (!c_Curve::isEqual(other)) return false;
  // The cast relies on the base test above to have turned away curves of another class.
  const c_Line& o = static_cast<const c_Line&>(other);
  return contains(o.mPoint) && mDirection.isParallel(o.mDirection);
}

OldStyleHolder& c_Line::makeOldStyleEntity(OldStyleHolder& holder) const {
  LineRecord r{};
  toArray(mPoint, r.point);
  toArray(mDirection, r.direction);
  makeLineRecord(r, holder);
  return holder;
}

bool c_Line::chordIntersection(const aPoint& a0, const aPoint& a1, const aPoint& b0, const aPoint& b1, aPoint& x) {
  aVector dA = a1 - a0, dB = b1 - b0;
  dA.normalize();
  dB.normalize();
  c_IntersectionResult res(c_Line(a0, dA), c_Line(b0, dB));
  // Parallel or overlapping lines do not give exactly one result and count as no crossing.
  if (res.count() != 1) return false;
  IntersectionCursor cur(res, 0);
  aPoint p;
  if (!cur.point(p)) return false;
  // The lines are unbounded, so p must lie between the ends of both chords; touching an end
  // counts. x is written on success only.
  if (dot(p - a0, dA) >= 0 && dot(p - a1, dA) <= 0 && dot(p - b0, dB) >= 0 && dot(p - b1, dB) <= 0) {
    x = p;
    return true;
  }
  return false;
}

// ---- c_Conic ----

c_Conic::c_Conic() : mCentre(0, 0, 0), mU(1, 0, 0), mV(0, 1, 0), mW(0, 0, 1) {}

c_Conic::c_Conic(const aPoint& centre, const aVector& u, const aVector& w) : mCentre(centre), mU(u), mW(w) {
  orthonormalFrame(mU, mV, mW);
}

// A zero u leaves the choice of the start direction to orthonormalFrame, so angle 0 is arbitrary
// for conics built this way.
c_Conic::c_Conic(const aPoint& centre, const aVector& w) : mCentre(centre), mU(0, 0, 0), mW(w) {
  orthonormalFrame(mU, mV, mW);
}

// Nothing is wrapped here, so t and both ends must use the same angle range. Forward from 3 to -3
// crosses pi: t = 3.1 is inside and t = 0 is outside. The tolerance serves the full-turn test
// alone; the ends are compared exactly.
bool c_Conic::angleInInterval(double t, double first, double second, bool forward, double tol) {
  if (std::fabs(first - second) < tol) return true;  // a full turn
  if (forward) {
    if (first < second) return first <= t && t <= second;
    return t >= first || t <= second;
  }
  if (first >= second) return second <= t && t <= first;
  return t <= first || t >= second;
}

bool c_Conic::paramInInterval(double t, double first, double second, bool forward) const {
  return angleInInterval(t, first, second, forward, BasicAngleTol);
}

// Radii are left alone and the frame is not normalized again, so m must be a rigid motion for the
// stored sizes to stay true.
void c_Conic::transform(const aMatrix4& m) {
  mCentre = m.transformPoint(mCentre);
  mU = m.transformVector(mU);
  mV = m.transformVector(mV);
  mW = m.transformVector(mW);
}

bool c_Conic::inPlane(const aPoint& p) const { return std::fabs(dot(p - mCentre, mW)) < BasicDistanceTol; }

int c_Conic::sampleArcWithRadii(double ra, double rb, double tol, aPoint* out, int max, int sense,
                                const aParamInterval* interval) const {
  if (!out || max <= 0) return 0;
  // Equal start and end stand for the whole curve, which the branch below widens to a full turn.
  double s = -gPi, e = -gPi;
  if (interval && interval->set) {
    if (!std::isfinite(interval->start) || !std::isfinite(interval->end)) return 0;
    s = wrapAngle(interval->start);
    e = wrapAngle(interval->end);
  }
  // Makes the sweep negative for sense 1 and positive otherwise. Counterclockwise from 3 to -3, e
  // grows by a turn to about 3.28, a sweep of 0.28.
  if (std::fabs(e - s) >= BasicAngleTol && (e >= s || sense == 1)) {
    if (e > s && sense == 1) e -= gTwoPi;
  } else {
    e += sense == 1 ? -gTwoPi : gTwoPi;
  }
  double sweep = e - s;
  double R = std::max(ra, rb);
  double angle = gPi;
  // The angle whose chord lies tol away from the arc at its middle, for the larger radius. For R =
  // 1 and tol = 0.01 it is about 0.283, so a full turn gets 23 points. A tolerance outside the
  // usable range leaves half a turn per chord.
  if (BasicDistanceTol < tol && tol < R) angle = 2 * std::acos(1 - tol / R);
  double nd = std::trunc(std::fabs(sweep) / angle + 0.5) + 1;
  // The count stays a double until compared with max, because converting a value too large for an
  // int is undefined.
  int n = nd > max ? max : static_cast<int>(nd);
  if (n < 2) n = std::min(2, max);
  double step = n > 1 ? sweep / (n - 1) : 0;
  // A half turn or more per chord would fold the polygon back on itself, in either sense.
  while (std::fabs(step) >= gPi && n < max) {
    // Dividing by the old n before raising it keeps n - 1 chords for n points. A full turn with 3
    // points has a step of pi; it becomes 2pi/3 with 4 points.
    step = sweep / n;
    n += 1;
  }
  double a = s;
  for (int k = 0; k < n; ++k) {
    out[k] = mCentre + (ra * std::cos(a)) * mU + (rb * std::sin(a)) * mV;
    a += step;
  }
  return n;
}

// ---- c_Ellipse ----

c_Ellipse::c_Ellipse() = default;

c_Ellipse::c_Ellipse(const c_Circle& circle) : c_Conic(circle), mA(circle.radius()), mB(circle.radius()) {}

c_Ellipse::c_Ellipse(const aPoint& centre, const aVector& u, const aVector& w, double a, double b)
    : c_Conic(centre, u, w), mA(a), mB(b) {
  if (!usableRadius(mA)) mA = 1.5;
  if (!usableRadius(mB)) mB = 1.0;
  // The formulas need mA to be the longer axis. Swapping u and v reverses the handedness of the
  // frame, so w is negated; angle 0 then lies on the former v.
  if (mA < mB) {
    std::swap(mA, mB);
    std::swap(mU, mV);
    mW = -mW;
  }
}

std::ostream& c_Ellipse::print(std::ostream& os) const {
  os << className() << "( ";
  mCentre.print(os) << " , ";
  mU.print(os) << " , ";
  mV.print(os) << " , ";
  mW.print(os) << " , " << mA << " , " << mB << " )";
  return os;
}

c_Curve* c_Ellipse::clone() const { return new (std::nothrow) c_Ellipse(*this); }

bool c_Ellipse::contains(const aPoint& p) const {
  // Uses the foci: distances to them add up to 2a on the curve. With a = 5 and b = 3 they lie 4
  // from the centre, and the end of the short axis has 5 + 5 = 10.
  double d = mA * mA - mB * mB;
  double c = d > 0 ? std::sqrt(d) : 0;
  aPoint f1 = mCentre - c * mU, f2 = mCentre + c * mU;
  return std::fabs(p.distance(f1) + p.distance(f2) - 2 * mA) < BasicDistanceTol && inPlane(p);
}

double c_Ellipse::getParameterOf(const aPoint& p) const {
  aVector d = p - mCentre;
  // Dividing by the semi-axes gives the angle getPointAt expects, not the polar angle. For a = 2,
  // b = 1 the point at pi/4 has a polar angle of about 26.6 degrees.
  return std::atan2(dot(d, mV) / mB, dot(d, mU) / mA);
}

void c_Ellipse::getPointAt(double t, aPoint& p) const {
  p = mCentre + (mA * std::cos(t)) * mU + (mB * std::sin(t)) * mV;
}

aVector c_Ellipse::tangentAtAngle(double t) const {
  aVector v = (-mA * std::sin(t)) * mU + (mB * std::cos(t)) * mV;
  v.normalize();
  return v;
}

aVector c_Ellipse::tangentAt(const aPoint& p) const { return tangentAtAngle(getParameterOf(p)); }

bool c_Ellipse::paramInInterval(double t, double first, double second, bool forward) const {
  // Dividing by the long axis makes the full-turn test stricter on large ellipses: with mA = 10
  // the angle tolerance drops to a tenth.
  return angleInInterval(t, first, second, forward, BasicAngleTol / mA);
}

bool c_Ellipse::isEqual(const c_Curve& other) const {
  if (!c_Curve::isEqual(other)) return false;
  const c_Ellipse& o = static_cast<const c_Ellipse&>(other);
  return coincident(mCentre, o.mCentre) && mU.isParallel(o.mU) && mV.isParallel(o.mV) &&
         std::fabs(mA - o.mA) < BasicDistanceTol && std::fabs(mB - o.mB) < BasicDistanceTol;
}

OldStyleHolder& c_Ellipse::makeOldStyleEntity(OldStyleHolder& holder) const {
  EllipseRecord r{};
  toArray(mCentre, r.centre);
  toArray(mU, r.u);
  toArray(mV, r.v);
  toArray(mW, r.w);
  r.a = mA;
  r.b = mB;
  makeEllipseRecord(r, holder);
  return holder;
}

int c_Ellipse::sampleArc(double tol, aPoint* out, int max, int sense, const aParamInterval* interval) const {
  return sampleArcWithRadii(mA, mB, tol, out, max, sense, interval);
}

// ---- c_Circle ----

c_Circle::c_Circle(const aPoint& centre, const aVector& u, const aVector& w, double r)
    : c_Conic(centre, u, w), mR(usableRadius(r) ? r : 1.0) {}

c_Circle::c_Circle(const aPoint& centre, const aVector& w, double r)
    : c_Conic(centre, w), mR(usableRadius(r) ? r : 1.0) {}

std::ostream& c_Circle::print(std::ostream& os) const {
  os << className() << "( C=";
  mCentre.print(os) << " , u=";
  mU.print(os) << " , v=";
  mV.print(os) << " , w=";
  mW.print(os) << " , r=" << mR << " )";
  return os;
}

bool c_Circle::contains(const aPoint& p) const {
  // Comparing squares makes the allowed radial error shrink as the radius grows: at the start-up
  // tolerance 0.0002 it is about 0.0001 for radius 1 and 1e-6 for radius 100.
  return std::fabs(p.squaredDistance(mCentre) - mR * mR) < BasicDistanceSquaredTol && inPlane(p);
}

double c_Circle::getParameterOf(const aPoint& p) const {
  aVector d = p - mCentre;
  d.normalize();
  return std::atan2(dot(d, mV), dot(d, mU));
}

void c_Circle::getPointAt(double t, aPoint& p) const { p = mCentre + mR * (std::cos(t) * mU + std::sin(t) * mV); }

aVector c_Circle::tangentAt(const aPoint& p) const {
  // The cross product drops any offset along w and points towards growing angles.
  aVector t = cross(mW, p - mCentre);
  t.normalize();
  return t;
}

bool c_Circle::paramInInterval(double t, double first, double second, bool forward) const {
  return angleInInterval(t, first, second, forward, BasicAngleTol);
}

// Expects p in the circle's plane, as it rescales the whole offset from the centre. At the centre
// there is no direction to follow, so p stays unchanged and the result is false.
bool c_Circle::projectPoint(aPoint& p) const {
  aVector d = p - mCentre;
  if (d.length() > BasicDistanceTol) {
    d.normalize();
    p = mCentre + mR * d;
    return true;
  }
  return false;
}

bool c_Circle::isEqual(const c_Curve& other) const {
  if (!c_Curve::isEqual(other)) return false;
  const c_Circle& o = static_cast<const c_Circle&>(other);
  // The u direction is not compared, so equal circles may still give different parameters for the
  // same point.
  return coincident(mCentre, o.mCentre) && mW.isParallel(o.mW) && std::fabs(mR - o.mR) < BasicDistanceTol;
}

OldStyleHolder& c_Circle::makeOldStyleEntity(OldStyleHolder& holder) const {
  CircleRecord r{};
  toArray(mCentre, r.centre);
  toArray(mU, r.u);
  toArray(mV, r.v);
  toArray(mW, r.w);
  r.radius = mR;
  makeCircleRecord(r, holder);
  return holder;
}

int c_Circle::sampleArc(double tol, aPoint* out, int max, int sense, const aParamInterval* interval) const {
  return sampleArcWithRadii(mR, mR, tol, out, max, sense, interval);
}
