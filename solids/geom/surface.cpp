/*
 * Supplies the neutral answers a surface gives when its class overrides nothing, and sets up the
 * orthonormal frame that places a quadric.
 */
#include "solids/geom/surface.h"

#include <cmath>
#include <cstring>

// Computed here, not from gPi: globals of other files may not be initialised yet.
const double QUARTER_PI = std::atan2(0.0, -1.0) * 0.25;

c_Surface::~c_Surface() = default;

// Zero curves, with the output array left untouched.
int c_Surface::silhouetteCurves(const aVector&, c_Curve**) const { return 0; }

int c_Surface::isolineCurves(int, c_Curve**) const { return 0; }

int c_Surface::intersect(const c_Line&, IntersectionList&) const { return 0; }

// Emptying the holder keeps a reused one from presenting the entity of an earlier surface.
OldStyleHolder& c_Surface::makeOldStyleEntity(OldStyleHolder& holder) const {
  holder.owner = nullptr;
  holder.handle.reset();
  return holder;
}

// The zero vector stands for no normal, so callers must not normalise it blindly.
aVector c_Surface::normalAt(const aPoint&) const { return aVector(0, 0, 0); }

int c_Surface::curvesThroughPoint(const aPoint&, c_Curve**, int) const { return 0; }

// Compares with the name the object itself reports, so a base class name does not match a derived
// object.
bool c_Surface::isA(const char* name) const { return std::strcmp(className(), name) == 0; }

// mVAxis starts as zero and is filled in by orthonormalFrame.
c_Quadric::c_Quadric(const aPoint& origin, const aVector& u, const aVector& w)
    : mOrigin(origin), mUAxis(u), mVAxis(0, 0, 0), mWAxis(w) {
  orthonormalFrame(mUAxis, mVAxis, mWAxis);
}

c_Quadric::c_Quadric(const aPoint& origin, const aVector& w) : c_Quadric(origin, aVector(0, 0, 0), w) {}

std::ostream& c_Quadric::printFrame(std::ostream& os) const {
  mOrigin.print(os) << " , ";
  mUAxis.print(os) << " , ";
  mVAxis.print(os) << " , ";
  return mWAxis.print(os);
}

namespace surface_detail {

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

}  // namespace surface_detail
