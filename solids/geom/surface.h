// Base of every surface of the geometry library, and the implicit quadrics placed by a frame.
// Curves written into the caller's arrays are new objects the caller owns; an entry is null
// when its allocation failed and is still counted.
#pragma once

#include <ostream>

#include "solids/geom/curve.h"
#include "solids/geom/geom_values.h"
#include "solids/geom/intersection_list.h"
#include "solids/geom/old_style.h"

class c_Line;

extern const double QUARTER_PI;

class c_Surface {
 public:
  c_Surface() = default;
  c_Surface(const c_Surface&) = default;
  virtual ~c_Surface();
  c_Surface& operator=(const c_Surface&) { return *this; }

  virtual std::ostream& print(std::ostream& os) const = 0;
  virtual int silhouetteCurves(const aVector& view, c_Curve** out) const;
  virtual int isolineCurves(int n, c_Curve** out) const;
  // 0 not handled, 1 handled without intersection, 2 items appended.
  virtual int intersect(const c_Line& line, IntersectionList& list) const;
  virtual OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const;
  virtual aVector normalAt(const aPoint& p) const;
  virtual int curvesThroughPoint(const aPoint& p, c_Curve** out, int max) const;
  virtual const char* className() const = 0;

  bool isA(const char* name) const;
};

// Implicit surfaces: c0 x^2 + c1 y^2 + c2 z^2 + c3 xy + c4 yz + c5 zx + c6 x + c7 y + c8 z + c9 = 0.
class c_AlgebraicSurface : public c_Surface {
 public:
  c_AlgebraicSurface() = default;
  c_AlgebraicSurface(const c_AlgebraicSurface&) = default;
  c_AlgebraicSurface& operator=(const c_AlgebraicSurface&) { return *this; }

  virtual void algebraicCoefficients(double c[10]) const = 0;
};

class c_Quadric : public c_AlgebraicSurface {
 public:
  c_Quadric(const aPoint& origin, const aVector& u, const aVector& w);
  c_Quadric(const aPoint& origin, const aVector& w);
  c_Quadric(const c_Quadric&) = default;
  c_Quadric& operator=(const c_Quadric&) = default;

  aPoint origin() const { return mOrigin; }
  aVector uAxis() const { return mUAxis; }
  aVector vAxis() const { return mVAxis; }
  aVector wAxis() const { return mWAxis; }

 protected:
  std::ostream& printFrame(std::ostream& os) const;

  aPoint mOrigin;
  aVector mUAxis, mVAxis, mWAxis;
};

// Helpers shared by the concrete surfaces.
namespace surface_detail {
void toArray(const aPoint& p, double out[3]);
void toArray(const aVector& v, double out[3]);
// True unless v is at least tol (NaN and negatives included).
inline bool below(double v, double tol) { return !(v >= tol); }
}  // namespace surface_detail
