/*
 * Reads the surface, curve, pcurve and transform records and answers geometric queries on them.
 * Each readData must take its fields in exactly the file's order, since the parser is a stream and
 * one field too many or too few shifts everything after it; the parser's version decides which
 * fields are there. Simple shapes build their geometry object at once, while splines and intcurves
 * point to subtype data obtained from the parser. An intcurve is evaluated through its NURBS curve
 * if it has one, otherwise through a parameter curve on a surface.
 */
#include "solids/acis/acis_geometry.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "solids/acis/acis_subtypes.h"
#include "solids/acis/acis_topology.h"
#include "solids/geom/diagnostics.h"
#include "solids/sat/sat_parser.h"

namespace {

aPoint readPoint(satParser& p) {
  // The zeros keep the point defined when the read fails, as its result is not checked.
  double v[3] = {0, 0, 0};
  p.readDoubles(v, 3);
  return aPoint(v[0], v[1], v[2]);
}

aVector readVector(satParser& p) {
  double v[3] = {0, 0, 0};
  p.readDoubles(v, 3);
  return aVector(v[0], v[1], v[2]);
}

// Reads the word that opens a subtype block; reports a missing brace.
bool readOpenBrace(satParser& p) {
  const char* w;
  if (p.readWord(w) && w[0] == '{') return true;
  p.syntaxError("Expected '{'");
  return false;
}

}  // namespace

// Each end: "F" and its value, or "I" (infinite); version 106 models write 1 and 0 for them.
bool acis_Interval::read(satParser& p) {
  const char* w;
  // Any word starting with F counts as finite, but 1 must be the whole word. "F 0 I" gives a low
  // end of 0 and an infinite high end, for which no number is read.
  auto finite = [](const char* t) { return t[0] == 'F' || (t[0] == '1' && t[1] == 0); };
  mLowFinite = p.readWord(w) && finite(w);
  if (mLowFinite && !p.readDouble(mLow)) return false;
  mHighFinite = p.readWord(w) && finite(w);
  if (mHighFinite && !p.readDouble(mHigh)) return false;
  return true;
}

// Returns 0 for forward, 1 for reversed and 3 for anything unreadable or unknown. Versions below
// 200 write the sense as a number, later ones as a word.
int readSurfaceSense(satParser& p) {
  if (p.version < 200) {
    int v = 0;
    if (!p.readInt(v)) return 3;
    return (v == 0 || v == 1) ? v : 3;
  }
  const char* w;
  if (!p.readWord(w)) return 3;
  if (!strcmp(w, "forward") || !strcmp(w, "forward_v")) return 0;
  if (!strcmp(w, "reversed") || !strcmp(w, "reverse_v")) return 1;
  return 3;
}

// Fallback for surfaces with no evaluation of their own: out receives the bare parameters and the
// result is false.
bool acis_Surface::getPointAt(double u, double v, aPoint& out) const {
  out = aPoint(u, v, 0);
  return false;
}

void acis_Surface::readParamRange(satParser& p) {
  if (p.version < 106) return;
  // The v range follows the u range in the record, so it is tried only when u was read completely.
  if (mU.read(p)) mV.read(p);
}

void acis_Curve::readParamRange(satParser& p) {
  if (p.version >= 106) mRange.read(p);
}

// ---- surfaces ----

void acis_Plane::readData(satParser& p) {
  aPoint root = readPoint(p);
  aVector normal = readVector(p);
  mDirection = readVector(p);
  mPlane = c_Plane(root, normal);
  mSense = readSurfaceSense(p);
  readParamRange(p);
}

void acis_Sphere::readData(satParser& p) {
  aPoint c = readPoint(p);
  double r = 1;
  p.readDouble(r);
  mDir1 = readVector(p);
  mDir2 = readVector(p);
  mSphere = c_Sphere(c, r);
  mSense = readSurfaceSense(p);
  readParamRange(p);
}

void acis_Torus::readData(satParser& p) {
  aPoint c = readPoint(p);
  aVector n = readVector(p);
  double R = 2, r = 1;
  // The defaults are set again on failure, so the torus gets usable radii whatever the failed read
  // left behind.
  if (!p.readDouble(R)) R = 2;
  if (!p.readDouble(r)) r = 1;
  mUDir = readVector(p);
  // Built only now because the u direction comes after the radii in the record.
  mTorus = c_Torus(c, mUDir, n, R, r);
  mSense = readSurfaceSense(p);
  readParamRange(p);
}

acis_Cone::acis_Cone() = default;
acis_Cone::acis_Cone(const satParser& p) : acis_Surface(p) {}
acis_Cone::~acis_Cone() = default;

void acis_Cone::readData(satParser& p) {
  mBase.reset(new acis_Ellipse());
  // The ellipse reads its whole record part, from version 106 including its own parameter range,
  // before the sine and cosine follow.
  mBase->readData(p);
  p.readDouble(mSine);
  p.readDouble(mCosine);
  if (p.version >= 400) p.readDouble(mUScale);
  mSense = readSurfaceSense(p);
  readParamRange(p);

  // acis_Ellipse::readData fills mEllipse even after failed reads, so it can be dereferenced here.
  const c_Ellipse& e = *mBase->mEllipse;
  double R = e.a(), r = e.b(), s = mSine, c = mCosine;
  const aPoint& C = e.centre();
  const aVector& n = e.w();
  const aVector& a = e.u();
  // The tolerance is relative to R: radii 10 and 9.995 differ by less than 0.01 and count as
  // circular.
  bool elliptic = std::fabs(R - r) > 0.001 * R;
  // A cosine near 0 means the cone is flat, so it becomes a plane; a sine near 0 below means
  // parallel sides, a cylinder. The sine test also keeps the division by s away from zero. The
  // limit 0.006 is about a third of a degree.
  if (std::fabs(c) < 0.006) {
    mPlane.reset(new c_Plane(C, n));
  } else if (std::fabs(s) < 0.006) {
    if (elliptic)
      mSurface.reset(new c_EllCylinder(C, a, n, R, r));
    else
      mSurface.reset(new c_Cylinder(C, n, R));
  } else {
    // The absolute values keep the half angle between 0 and 90 degrees; the signs matter only for
    // the apex.
    double alpha = std::atan2(std::fabs(s), std::fabs(c));
    // The radius shrinks to 0 at R * c / s along the axis. With R = 3, s = 0.6 and c = 0.8 the
    // apex lies 4 below the centre; with s = -0.6 it lies 4 above.
    aPoint apex = C - (R * c / s) * n;
    if (elliptic)
      mSurface.reset(new c_EllCone(apex, a, n, alpha, r / R));
    else
      mSurface.reset(new c_Cone(apex, n, alpha));
  }
}

// readData fills either the surface or the plane; before it has run the result is null.
c_Surface* acis_Cone::getCryphSurface() const {
  if (mSurface) return mSurface.get();
  return mPlane.get();
}

aVector acis_Cone::normalAt(const aPoint& p) const {
  if (mSurface) return mSurface->normalAt(p);
  if (mPlane) return mPlane->normalAt(p);
  return aVector();
}

void acis_Spline::readData(satParser& p) {
  const char* w;
  p.readWord(w);
  if (!readOpenBrace(p)) return;
  satSubtype* s = p.parseSubtype();
  // The name test must come before the cast, which checks nothing itself. With any other subtype
  // mData is not set here, and the queries below handle it being null.
  if (s && !strcmp(s->typeName(), "spl_sur")) mData = static_cast<acis_spl_sur*>(s);
  readParamRange(p);
}

c_Surface* acis_Spline::getCryphSurface() const { return getNURBSSurface(); }

c_NURBSSurface* acis_Spline::getNURBSSurface() const { return mData ? mData->mSurface.get() : nullptr; }

bool acis_Spline::isRotationSurface() const { return mData && mData->isRotationSurface(); }

bool acis_Spline::getPointAt(double u, double v, aPoint& out) const {
  c_NURBSSurface* s = getNURBSSurface();
  if (!s) return false;
  out = s->pointAt(u, v);
  return true;
}

aVector acis_Spline::normalAt(const aPoint& p) const { return mData ? mData->normalAt(p) : aVector(); }

// ---- curves ----

void acis_Straight::readData(satParser& p) {
  aPoint root = readPoint(p);
  aVector dir = readVector(p);
  mLine = c_Line(root, dir);
  readParamRange(p);
}

bool acis_Straight::getPointAt(double t, aPoint& out) const {
  mLine.getPointAt(t, out);
  return true;
}

void acis_Ellipse::readData(satParser& p) {
  aPoint c = readPoint(p);
  aVector n = readVector(p);
  aVector major = readVector(p);
  double ratio = 1;
  p.readDouble(ratio);
  // The length is the major radius and must be taken before the vector is normalized. A major axis
  // (4, 0, 0) with ratio 0.5 gives radii 4 and 2. A vector within tolerance of zero is not
  // normalized, as it has no direction.
  double R = major.length();
  if (R > BasicDistanceTol) major.normalize();
  mEllipse.emplace(c, major, n, R, ratio * R);
  readParamRange(p);
}

bool acis_Ellipse::getPointAt(double t, aPoint& out) const {
  // Needs readData to have run, since mEllipse is empty until then.
  mEllipse->getPointAt(t, out);
  return true;
}

bool acis_Ellipse::getPlanarPlane(c_Plane& out) const {
  out = c_Plane(mEllipse->centre(), mEllipse->w());
  return true;
}

void acis_Intcurve::readData(satParser& p) {
  const char* w;
  if (p.readWord(w)) {
    // Accepts the flag as a word or as a number. An unknown flag is reported, mReversed keeps its
    // value and reading goes on.
    if (!strcmp(w, "reversed") || !strcmp(w, "1"))
      mReversed = true;
    else if (!strcmp(w, "forward") || !strcmp(w, "0"))
      mReversed = false;
    else
      acisDiagnostics() << "*** ERROR: "
                        << "Bad direction flag in acis_Intcurve::readData (" << w << ")\n"
                        << std::flush;
  }
  if (!readOpenBrace(p)) return;
  satSubtype* s = p.parseSubtype();
  if (s && !strcmp(s->typeName(), "int_cur")) {
    mIntCurve = static_cast<acis_int_cur*>(s);
  } else {
    acisDiagnostics() << "*** ERROR: "
                      << "acis_Intcurve::readData: expected "
                      << "int_cur"
                      << "; found " << (s ? s->typeName() : "(null)") << "\n"
                      << std::flush;
  }
  readParamRange(p);
}

// Null when there is no subtype data or it holds no NURBS curve; callers must test for it.
c_NURBSCurve* acis_Intcurve::nurbs() const { return mIntCurve ? mIntCurve->nC.get() : nullptr; }

c_Curve* acis_Intcurve::getCryphCurve() const { return nurbs(); }

bool acis_Intcurve::contains(const aPoint& p) const {
  c_NURBSCurve* n = nurbs();
  return n && n->contains(p);
}

// Gives 0 without a NURBS curve, which looks the same as a real parameter of 0.
double acis_Intcurve::getParameterOf(const aPoint& p) const {
  c_NURBSCurve* n = nurbs();
  return n ? n->getParameterOf(p) : 0;
}

bool acis_Intcurve::getPointAt(double t, aPoint& out) const {
  if (c_NURBSCurve* n = nurbs()) {
    n->getPointAt(t, out);
    return true;
  }
  c_NURBSCurve* pc = nullptr;
  acis_Surface* s = nullptr;
  // Without a NURBS curve, t is evaluated on the parameter curve, and the x and y found there are
  // the u and v of the surface.
  if (mIntCurve && mIntCurve->surfaceCurve(pc, s)) {
    aPoint uv;
    pc->getPointAt(t, uv);
    return s->getPointAt(uv.x, uv.y, out);
  }
  return false;
}

double acis_Intcurve::minParam() const {
  if (c_NURBSCurve* n = nurbs()) return n->knotCount() > 0 ? n->knotData()[0] : 0;
  c_NURBSCurve* pc = nullptr;
  acis_Surface* s = nullptr;
  if (mIntCurve && mIntCurve->surfaceCurve(pc, s) && pc->knotCount() > 0) return pc->knotData()[0];
  // With maxParam's -999999 this makes an empty range, low above high, when there is no curve to
  // ask.
  return 999999;
}

double acis_Intcurve::maxParam() const {
  if (c_NURBSCurve* n = nurbs()) return n->knotCount() > 0 ? n->knotData()[n->knotCount() - 1] : 0;
  c_NURBSCurve* pc = nullptr;
  acis_Surface* s = nullptr;
  if (mIntCurve && mIntCurve->surfaceCurve(pc, s) && pc->knotCount() > 0) return pc->knotData()[pc->knotCount() - 1];
  return -999999;
}

bool acis_Intcurve::paramInInterval(double t, double a, double b, bool fwd) const {
  c_NURBSCurve* n = nurbs();
  if (!n) return false;
  // A reversed curve runs against its NURBS curve, so the interval's ends change places while t
  // and fwd stay as they are.
  return mReversed ? n->paramInInterval(t, b, a, fwd) : n->paramInInterval(t, a, b, fwd);
}

aVector acis_Intcurve::tangentAt(const aPoint& p) const {
  if (!mIntCurve) return aVector();
  aVector t = mIntCurve->tangentAt(p);
  return mReversed ? -t : t;
}

bool acis_Intcurve::isClosed() const {
  c_NURBSCurve* n = nurbs();
  return n && n->isClosed();
}

// Takes the plane through samples at 0, 33 and 66 percent of the range; it does not test that the
// rest of the curve lies in it. The far end is not used because on a closed curve it meets the
// start, and the cross product would vanish.
bool acis_Intcurve::getPlane(c_Plane& out) const {
  double lo = minParam(), hi = maxParam();
  aPoint p0, p1, p2;
  if (!getPointAt(lo, p0) || !getPointAt(lo + 0.33 * (hi - lo), p1) || !getPointAt(lo + 0.66 * (hi - lo), p2))
    return false;
  out = c_Plane(p1, cross(p0 - p1, p2 - p1));
  return true;
}

// Returns 1 for the full NURBS range, 0 when a vertex trimmed it, and 3 with t0 and t1 untouched
// when there is no curve. A parameter curve on a surface gives 2 with a summary and 0 without. On
// a range of 0 to 10, a start vertex at parameter 3 and an end vertex on the curve's end give 3,
// 10 and result 0.
int acis_Intcurve::parameterRange(const acis_Vertex* start, const acis_Vertex* end, double& t0, double& t1) const {
  if (c_NURBSCurve* n = nurbs()) {
    t0 = n->minParam();
    t1 = n->maxParam();
    // One vertex at both ends, or none at all, means the whole curve.
    if (start == end) return 1;
    aPoint a, b;
    n->getPointAt(t0, a);
    n->getPointAt(t1, b);
    int result = 1;
    if (start) {
      aPoint s = start->getPoint();
      // A vertex on either curve end leaves the limit as it is. On a closed curve both ends are
      // the same point, so its parameter would be ambiguous.
      if (!coincident(s, a) && !coincident(s, b)) {
        double t = n->getParameterOf(s);
        if (n->isValidParameter(t)) {
          t0 = t;
          result = 0;
        }
      }
    }
    if (end) {
      aPoint e = end->getPoint();
      if (!coincident(e, a) && !coincident(e, b)) {
        double t = n->getParameterOf(e);
        if (n->isValidParameter(t)) {
          t1 = t;
          result = 0;
        }
      }
    }
    return result;
  }
  c_NURBSCurve* pc = nullptr;
  acis_Surface* s = nullptr;
  if (!mIntCurve || !mIntCurve->surfaceCurve(pc, s)) return 3;
  t0 = pc->minParam();
  t1 = pc->maxParam();
  return mIntCurve->mHasSummary ? 2 : 0;
}

namespace {
// State of the one summary walk in progress.
const acis_int_cur* gWalkData = nullptr;
// Index of the summary interval being walked; gWalkStep counts the samples taken inside it. Both
// are shared by all curves, so only one walk can run at a time.
int gWalkIndex = 0;
int gWalkStep = 0;
}  // namespace

// Call before nextSummarySample. It restarts the shared walk for this curve, ending any other, and
// returns false when there is no summary to sample.
bool acis_Intcurve::beginSummarySampling() const {
  gWalkData = mIntCurve;
  gWalkIndex = 0;
  gWalkStep = 0;
  return mIntCurve && mIntCurve->mHasSummary && !mIntCurve->mSummary.empty();
}

bool acis_Intcurve::nextSummarySample(aPoint& out) const {
  // Stops a curve whose walk was taken over by another curve's beginSummarySampling.
  if (!gWalkData || gWalkData != mIntCurve) return false;
  const std::vector<double>& s = gWalkData->mSummary;
  int n = static_cast<int>(s.size());
  if (gWalkIndex >= n) return false;
  double t;
  // The last value closes no interval, so it is given once by itself.
  if (gWalkIndex == n - 1) {
    t = s[gWalkIndex];
    gWalkIndex++;
  } else {
    // Eleven samples per interval, leaving out its end, which is the next interval's first sample.
    // A summary of 0, 11, 22 gives 0, 1, 2 and so on up to 22, 23 samples without repeats.
    t = s[gWalkIndex] + gWalkStep * (s[gWalkIndex + 1] - s[gWalkIndex]) / 11.0;
    if (++gWalkStep > 10) {
      gWalkStep = 0;
      gWalkIndex++;
    }
  }
  c_NURBSCurve* pc = nullptr;
  acis_Surface* surf = nullptr;
  if (!gWalkData->surfaceCurve(pc, surf)) return false;
  aPoint uv;
  pc->getPointAt(t, uv);
  surf->getPointAt(uv.x, uv.y, out);
  return true;
}

// ---- pcurve and transform ----

void acis_Pcurve::readData(satParser& p) {
  const char* w;
  if (!p.readInt(mType)) return;
  p.readWord(w);
  // Only type 0 carries curve data; for other types the two parameters follow directly.
  if (mType == 0) {
    if (p.version >= 105) {
      if (!readOpenBrace(p)) return;
      satSubtype* s = p.parseSubtype();
      if (s && !strcmp(s->typeName(), "int_cur")) mData = static_cast<acis_int_cur*>(s);
    } else {
      // Before version 105 the curve data stands in the record without a brace or subtype name, so
      // this object creates and owns it. mData then points to the owned object and must not be
      // deleted.
      mOwnedData.reset(new acis_int_cur("exppc"));
      mOwnedData->readData(p);
      mData = mOwnedData.get();
    }
  }
  p.readDoubles(mParams, 2);
}

acis_Pcurve::~acis_Pcurve() = default;

void acis_Transform::readData(satParser& p) {
  // The 3 x 3 rotation part row by row, then translation and scale, then the three flag words
  // (as saved: "transform $-1 1 0 0 0 1 0 0 0 1 128 135 0 1 no_rotate no_reflect no_shear #").
  double a[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[4] = {0, 0, 0, 1};
  p.readDoubles(a, 9);
  p.readDoubles(t, 4);
  // Translation goes into the last four values and the scale into the very last: the sample above
  // puts 128 and 135 at m[12] and m[13], and 1 at m[15].
  double m[16] = {a[0], a[1], a[2], 0, a[3], a[4], a[5], 0, a[6], a[7], a[8], 0, t[0], t[1], t[2], t[3]};
  mMatrix = aMatrix4(m);
  const char* w;
  const char* names[3] = {"rotate", "reflect", "shear"};
  bool* flags[3] = {&mRotate, &mReflect, &mShear};
  // A missing word ends the loop and the remaining flags keep their values. "no_rotate" matches
  // neither form and so gives false.
  for (int i = 0; i < 3; i++) {
    if (!p.readWord(w)) break;
    *flags[i] = !strcmp(w, "1") || !strcmp(w, names[i]);
  }
}
