// Analytic curves: the straight line and the conics (ellipse, circle).
#pragma once

#include "solids/geom/curve.h"

// A parameter interval as edges carry it: unset means the whole curve.
struct aParamInterval {
  // While false, start and end are ignored by the arc sampler.
  bool set = false;
  double start = 0;
  double end = 0;
};

// An unbounded line held as a point and a unit direction, so a parameter is the signed distance
// from that point.
class c_Line : public c_Curve {
 public:
  c_Line();
  // The direction may have any usable length; it is normalized, and one that is too short or not
  // finite is replaced by the z axis.
  c_Line(const aPoint& point, const aVector& direction);
  c_Line(const c_Line&) = default;
  c_Line& operator=(const c_Line& other);

  std::ostream& print(std::ostream& os) const override;
  bool contains(const aPoint& p) const override;
  double getParameterOf(const aPoint& p) const override;
  void getPointAt(double t, aPoint& p) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  bool isEqual(const c_Curve& other) const override;
  aVector tangentAt(const aPoint& p) const override;
  const char* className() const override { return "c_Line"; }

  // Nearest point of the line to p; contains() accepts p when the two coincide.
  aPoint footPoint(const aPoint& p) const;
  const aPoint& point() const { return mPoint; }
  const aVector& direction() const { return mDirection; }

  // Intersection X of the chords A0-A1 and B0-B1, true only when X lies on both chords.
  static bool chordIntersection(const aPoint& a0, const aPoint& a1, const aPoint& b0, const aPoint& b1, aPoint& x);

 private:
  // The point at parameter 0.
  aPoint mPoint;
  // Must keep unit length, because projection and parameters use plain dot products with it.
  aVector mDirection;
};

// Common base of circle and ellipse: a centre and an orthonormal frame, with angles measured from
// u towards v. Sizes belong to the derived classes, which pass them to the shared sampler.
class c_Conic : public c_Curve {
 public:
  c_Conic();
  c_Conic(const c_Conic&) = default;
  // u need not be exactly perpendicular to w; the frame is completed around w.
  c_Conic(const aPoint& centre, const aVector& u, const aVector& w);
  c_Conic(const aPoint& centre, const aVector& w);

  bool paramInInterval(double t, double first, double second, bool forward) const override;
  void transform(const aMatrix4& m) override;

  const aPoint& centre() const { return mCentre; }
  const aVector& u() const { return mU; }
  const aVector& v() const { return mV; }
  const aVector& w() const { return mW; }
  // Measures the distance along w alone, so p may be anywhere within the plane.
  bool inPlane(const aPoint& p) const;

  // Arc points from the interval's start (or -pi) in the sense given (1: clockwise); returns n.
  virtual int sampleArc(double tol, aPoint* out, int max, int sense, const aParamInterval* interval) const = 0;

 protected:
  // Tests a direction-aware interval that may cross the pi boundary. Ends closer than tol mean a
  // full turn, so each t is inside.
  static bool angleInInterval(double t, double first, double second, bool forward, double tol);
  // Writes at most max points into the caller's array and returns the number written, 0 for a null
  // array, a max below 1 or an interval that is not finite.
  int sampleArcWithRadii(double ra, double rb, double tol, aPoint* out, int max, int sense,
                         const aParamInterval* interval) const;

  aPoint mCentre;
  // u and v span the plane and w is its normal; u x v = w must hold, or the sense of rotation
  // changes.
  aVector mU, mV, mW;
};

class c_Circle;

// An ellipse whose first semi-axis lies along u and is never the shorter one after construction.
class c_Ellipse : public c_Conic {
 public:
  c_Ellipse();
  c_Ellipse(const c_Ellipse&) = default;
  explicit c_Ellipse(const c_Circle& circle);
  // Unusable semi-axes fall back to 1.5 and 1.0 first; then the axes are swapped if b exceeds a,
  // which changes u, v and w too.
  c_Ellipse(const aPoint& centre, const aVector& u, const aVector& w, double a, double b);

  std::ostream& print(std::ostream& os) const override;
  c_Curve* clone() const override;
  bool isClosed() const override { return true; }
  bool contains(const aPoint& p) const override;
  double getParameterOf(const aPoint& p) const override;
  void getPointAt(double t, aPoint& p) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  bool paramInInterval(double t, double first, double second, bool forward) const override;
  bool isEqual(const c_Curve& other) const override;
  aVector tangentAt(const aPoint& p) const override;
  const char* className() const override { return "c_Ellipse"; }
  int sampleArc(double tol, aPoint* out, int max, int sense, const aParamInterval* interval) const override;

  // Unit derivative direction at the angle t, pointing towards growing t.
  aVector tangentAtAngle(double t) const;
  double a() const { return mA; }
  double b() const { return mB; }

 private:
  // Kept at least as large as mB, which the focus formula in contains() depends on.
  double mA = 1.5;
  double mB = 1.0;
};

// A circle, whose parameter is the true angle around w.
class c_Circle : public c_Conic {
 public:
  c_Circle(const c_Circle&) = default;
  c_Circle(const aPoint& centre, const aVector& u, const aVector& w, double r);
  c_Circle(const aPoint& centre, const aVector& w, double r);

  std::ostream& print(std::ostream& os) const override;
  bool isClosed() const override { return true; }
  bool contains(const aPoint& p) const override;
  double getParameterOf(const aPoint& p) const override;
  void getPointAt(double t, aPoint& p) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  bool paramInInterval(double t, double first, double second, bool forward) const override;
  bool projectPoint(aPoint& p) const override;
  bool isEqual(const c_Curve& other) const override;
  aVector tangentAt(const aPoint& p) const override;
  const char* className() const override { return "c_Circle"; }
  int sampleArc(double tol, aPoint* out, int max, int sense, const aParamInterval* interval) const override;

  double radius() const { return mR; }

 private:
  // Finite and not below the distance tolerance in force at construction; the constructors put 1.0
  // in place of other values.
  double mR = 1.0;
};
