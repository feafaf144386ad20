// The torus, the sphere and the plane.
#pragma once

#include "solids/geom/surface.h"

// A forward declaration is enough, because c_Circle appears below only by reference or pointer.
class c_Circle;

class c_Plane : public c_Surface {
 public:
  c_Plane();
  c_Plane(const aPoint& point, const aVector& normal);
  c_Plane(const aPoint& p0, const aPoint& p1, const aPoint& p2);
  // Copying takes the origin and normal member by member and does not go through validateData().
  c_Plane(const c_Plane&) = default;
  c_Plane& operator=(const c_Plane&) = default;

  std::ostream& print(std::ostream& os) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  const char* className() const override { return "c_Plane"; }

  double signedDistance(const aPoint& p) const;
  // The reference points into the plane, so it is valid only as long as the plane itself.
  const aPoint& origin() const { return mOrigin; }
  const aVector& normal() const { return mNormal; }

 private:
  void validateData();

  aPoint mOrigin;
  aVector mNormal;
};

class c_Sphere : public c_AlgebraicSurface {
 public:
  c_Sphere();
  c_Sphere(const aPoint& centre, double radius);
  c_Sphere(const c_Sphere&) = default;
  c_Sphere& operator=(const c_Sphere&) = default;

  std::ostream& print(std::ostream& os) const override;
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const override;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_Sphere"; }
  // Ten numbers describe a quadric: three squares, three mixed products, three linear terms and a
  // constant. A torus has degree four and does not fit this form.
  void algebraicCoefficients(double c[10]) const override;

  // Three circles (normals X, Y, Z) per level; out needs room for 3n entries.
  int axisCircles(int n, c_Curve** out) const;
  double powerOfPoint(const aPoint& p) const;
  const aPoint& centre() const { return mCentre; }
  double radius() const { return mRadius; }

 private:
  aPoint mCentre;
  // A constructor that leaves the radius alone yields a unit sphere.
  double mRadius = 1;
};

class c_Torus : public c_Surface {
 public:
  enum { kDoughnut = 0, kApple = 1, kLemon = 2 };

  c_Torus();
  c_Torus(const aPoint& centre, const aVector& u, const aVector& w, double majorRadius, double minorRadius);
  c_Torus(const c_Torus&) = default;
  c_Torus& operator=(const c_Torus&) = default;

  std::ostream& print(std::ostream& os) const override;
  int intersect(const c_Line& line, IntersectionList& list) const override;
  // The intersect declarations here hide any other overload of that name in the base classes when
  // the call is made on a c_Torus, so a further argument type needs its own declaration or a
  // using.
  int intersect(const c_Circle& circle, IntersectionList& list) const;
  aVector normalAt(const aPoint& p) const override;
  int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const override;
  const char* className() const override { return "c_Torus"; }
  int silhouetteCurves(const aVector& view, c_Curve** out) const override;
  enum { kTorusSilhouetteSteps = 128 };

  // Pairs of circles (major, meridian) per step; out needs room for 2n entries.
  int generateCircles(int n, c_Curve** out) const;
  c_Circle* majorCircle(double theta) const;
  c_Circle* meridianCircle(double phi) const;
  double thetaLimit() const;

  const aPoint& origin() const { return mOrigin; }
  const aVector& uAxis() const { return mUAxis; }
  const aVector& vAxis() const { return mVAxis; }
  const aVector& wAxis() const { return mWAxis; }
  double majorRadius() const { return mMajorRadius; }
  double minorRadius() const { return mMinorRadius; }
  bool infiniteVolume() const { return mInfiniteVolume != 0; }
  int torusType() const { return mTorusType; }

 private:
  void validate();

  aPoint mOrigin;
  aVector mUAxis, mVAxis, mWAxis;
  // The default radii match the default type kDoughnut: with major 2 and minor 1 the tube stays 2
  // - 1 = 1 away from the axis. A change to one of these defaults must keep them in agreement.
  double mMajorRadius = 2;
  double mMinorRadius = 1;
  // Read through infiniteVolume(), which treats any non-zero value as true.
  unsigned char mInfiniteVolume = 0;
  int mTorusType = kDoughnut;
};
