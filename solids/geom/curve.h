// Base of every curve of the geometry library. Classes are told apart by className().
#pragma once

#include <ostream>

#include "solids/geom/geom_values.h"
#include "solids/geom/old_style.h"

class c_Curve {
 public:
  virtual ~c_Curve();
  virtual std::ostream& print(std::ostream& os) const = 0;
  // The default returns null, so callers cannot assume a copy.
  virtual c_Curve* clone() const;
  virtual bool isClosed() const;
  virtual bool contains(const aPoint& p) const = 0;
  virtual double getParameterOf(const aPoint& p) const = 0;
  virtual void getPointAt(double t, aPoint& p) const = 0;
  virtual OldStyleHolder& makeOldStyleEntity(OldStyleHolder& holder) const;
  virtual bool paramInInterval(double t, double first, double second, bool forward) const;
  // p is both input and output: the point to project, then the point on the curve.
  virtual bool projectPoint(aPoint& p) const;
  virtual int reserved(long, long, long, long, long, long);
  virtual bool isEqual(const c_Curve& other) const;
  virtual aVector tangentAt(const aPoint& p) const = 0;
  virtual void transform(const aMatrix4& m);
  virtual const char* className() const = 0;
  virtual bool isValidParameter(double t) const;

  // Compares the exact text of className() and knows nothing of inheritance, so a derived class
  // with its own name no longer matches its parent's. Callers treat a match as permission for a
  // static_cast.
  bool isA(const char* name) const;
};
