// Cones and cylinders on the quadric frame: elliptic and circular.
#pragma once

#include "solids/geom/surface.h"

// Forward declarations are enough because this header names both types by reference alone; code
// that calls the overloads taking them needs the full definitions.
class c_Circle;
class c_Plane;

class c_EllCone : public c_Quadric {
 public:
  c_EllCone(const aPoint& origin, const aVector& u, const aVector& w, double halfAngle, double ratio);

  std::ostream& print(std::ostream& os) const override;
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  int isolineCurves(int n, c_Curve** out) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_EllCone"; }
  // The 10 in the parameter is not enforced by the language, since an array parameter is a plain
  // pointer; the caller must supply room for ten doubles.
  void algebraicCoefficients(double c[10]) const override;

  double halfAngle() const { return mHalfAngle; }
  double ratio() const { return mRatio; }

 private:
  double mHalfAngle;
  double mRatio;
};

class c_Cone : public c_Quadric {
 public:
  // Takes no u, unlike c_EllCone: a circular section looks the same in every direction around w,
  // so no reference direction has to be given.
  c_Cone(const aPoint& origin, const aVector& w, double halfAngle);

  std::ostream& print(std::ostream& os) const override;
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  int isolineCurves(int n, c_Curve** out) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_Cone"; }
  void algebraicCoefficients(double c[10]) const override;

  double halfAngle() const { return mHalfAngle; }

 private:
  double mHalfAngle;
};

// Alone among the four classes here in declaring intersect(). The line form overrides a virtual
// and is reached through a c_Surface reference; the circle and plane forms are ordinary methods,
// so c_IntersectionResult must cast to this class before it can pass a circle.
class c_EllCylinder : public c_Quadric {
 public:
  c_EllCylinder(const aPoint& origin, const aVector& u, const aVector& w, double a, double b);

  std::ostream& print(std::ostream& os) const override;
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  int isolineCurves(int n, c_Curve** out) const override;
  // c_IntersectionResult reads a return of 2 as found and any other value as nothing. Declaring
  // the name here hides inherited overloads, so this line also keeps the line form callable beside
  // the two below.
  int intersect(const c_Line& line, IntersectionList& list) const override;
  int intersect(const c_Circle& circle, IntersectionList& list) const;
  int intersect(const c_Plane& plane, IntersectionList& list) const;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  // c_IntersectionResult tests for this text through isA() and then casts statically, so the text
  // and those tests must change together.
  const char* className() const override { return "c_EllCylinder"; }
  void algebraicCoefficients(double c[10]) const override;

  int handleDegenerateSlice(const c_Plane& plane, IntersectionList& list) const;
  // Angles (ascending) where the distance from the slice centre m to the slice point is extremal.
  int extremalSliceAngles(const c_Plane& plane, const aPoint& m, double* angles, int capacity) const;
  aPoint sectionPoint(double theta) const;
  double majorRadius() const { return mA; }
  double minorRadius() const { return mB; }

 private:
  double mA;
  double mB;
};

// A sibling of c_EllCylinder, not a child, so c_IntersectionResult sends a line against it through
// the old-style records instead of a method of the surface.
class c_Cylinder : public c_Quadric {
 public:
  c_Cylinder(const aPoint& origin, const aVector& w, double radius);

  std::ostream& print(std::ostream& os) const override;
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  int isolineCurves(int n, c_Curve** out) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_Cylinder"; }
  void algebraicCoefficients(double c[10]) const override;

  double radius() const { return mRadius; }

 private:
  double mRadius;
};

// Coefficients of the circular cylinder through P along unit w with radius R.
void cylinderCoefficients(const aPoint& P, const aVector& w, double R, double c[10]);
