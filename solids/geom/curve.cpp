/*
 * Gives a curve class the behaviour it falls back on when it overrides nothing. Operations that
 * need real geometry decline: clone() and transform() log the class name, and makeOldStyleEntity()
 * empties the holder, which c_IntersectionResult checks before it solves. The remaining defaults
 * are permissive, treating a curve as open and valid at any parameter.
 */
#include "solids/geom/curve.h"

#include <cstring>
#include <iostream>

#include "solids/geom/diagnostics.h"

c_Curve::~c_Curve() = default;

// The null return is the failure signal, so a caller must test it before use.
c_Curve* c_Curve::clone() const {
  acisDiagnostics() << "Cannot clone instances of " << className() << '\n' << std::flush;
  return nullptr;
}

bool c_Curve::isClosed() const { return false; }

OldStyleHolder& c_Curve::makeOldStyleEntity(OldStyleHolder& holder) const {
  holder.owner = nullptr;
  holder.handle.reset();
  return holder;
}

// Both ends count as inside, and the direction flag is ignored at this level.
bool c_Curve::paramInInterval(double t, double first, double second, bool) const { return first <= t && t <= second; }

// Goes to the parameter and back, which moves p onto the curve; p stays untouched when the
// parameter is rejected.
bool c_Curve::projectPoint(aPoint& p) const {
  double t = getParameterOf(p);
  if (!isValidParameter(t)) return false;
  getPointAt(t, p);
  return true;
}

int c_Curve::reserved(long, long, long, long, long, long) { return 0; }

bool c_Curve::isEqual(const c_Curve& other) const { return std::strcmp(className(), other.className()) == 0; }

void c_Curve::transform(const aMatrix4&) {
  acisDiagnostics() << "Cannot transform instances of " << className() << '\n';
}

bool c_Curve::isValidParameter(double) const { return true; }

bool c_Curve::isA(const char* name) const { return std::strcmp(className(), name) == 0; }
