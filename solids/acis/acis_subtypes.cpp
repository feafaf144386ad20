/*
 * Reads the data blocks behind spline surfaces, intersection curves and laws, and answers
 * geometric queries on the result. The layouts carry no lengths, so each reader must consume the
 * fields it does not need in exact order before it reaches the B-spline data; the parser's version
 * selects the fields present. Surfaces and curves share the same path: knots with multiplicities
 * are read, expanded by satExpandKnots, and the expanded size gives the number of control points
 * to read. Damaged or unsupported data leaves the B-spline pointers null, which the queries test.
 * Rotation surfaces keep a profile curve and an axis frame, from which normals, circles and
 * isolines are computed directly.
 */
#include "solids/acis/acis_subtypes.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "solids/geom/diagnostics.h"

namespace {

// Appends n pairs of knot value and multiplicity. The count is checked first, so a damaged number
// cannot start a huge loop. On a failed read the vectors keep the pairs read so far, and the
// callers drop them.
bool readKnots(satParser& p, int n, std::vector<double>& knots, std::vector<int>& mults) {
  if (n < 1 || n > kSatMaxKnotEntries) return false;
  for (int i = 0; i < n; i++) {
    double k = 0;
    int m = 0;
    if (!p.readDouble(k) || !p.readInt(m)) return false;
    knots.push_back(k);
    mults.push_back(m);
  }
  return true;
}

// count points of x, y, (z), (w); stored homogeneous.
bool readControlPoints(satParser& p, long long count, int dimension, bool rational, std::vector<float>& out) {
  // Bounding the count before the reserve keeps a damaged size from requesting a huge allocation.
  if (count < 1 || count > kSatMaxControlPoints) return false;
  out.reserve(static_cast<size_t>(count) * 4);
  for (long long i = 0; i < count; i++) {
    // A two-dimensional point leaves z at 0, and a non-rational one keeps weight 1, so each point
    // becomes four floats. dimension must not exceed 3, the size of v.
    double v[3] = {0, 0, 0}, w = 1;
    if (!p.readDoubles(v, dimension)) return false;
    if (rational && !p.readDouble(w)) return false;
    // Coordinates are multiplied by the weight: (2, 4, 6) with weight 0.5 is stored as 1, 2, 3,
    // 0.5.
    for (int k = 0; k < 3; k++) out.push_back(static_cast<float>(w * v[k]));
    out.push_back(static_cast<float>(w));
  }
  return true;
}

// Stops at the first failed read, so a truncated text ends the skip early; the caller is not told.
void skipWords(satParser& p, int n) {
  const char* w;
  for (int i = 0; i < n; i++)
    if (!p.readWord(w)) return;
}

void skipDoubles(satParser& p, int n) {
  double d;
  for (int i = 0; i < n; i++)
    if (!p.readDouble(d)) return;
}

// An interval is parsed rather than skipped by a fixed token count, so that its length is decided
// in one place, acis_Interval::read.
void skipInterval(satParser& p) {
  acis_Interval i;
  i.read(p);
}

// The fit word of spline data: "full" in text, or its value 0 in the text the binary models
// are converted to.
bool isFullFit(const char* w) { return !strcmp(w, "full") || !strcmp(w, "0"); }

}  // namespace

// For degree 3, knots 0 and 1 with multiplicities 3 and 3 give 0 0 0 0 1 1 1 1. The callers then
// derive 8 - 3 - 1 = 4 control points. All checks come before the first push, so a rejected input
// leaves out empty.
bool satExpandKnots(const std::vector<double>& knots, const std::vector<int>& mults, int degree,
                    std::vector<float>& out) {
  out.clear();
  size_t n = knots.size();
  if (n < 1 || n != mults.size() || degree < 1 || degree > kSatMaxDegree) return false;
  // Starts at 2 for the two extra end knots added below.
  long long total = 2;
  for (size_t i = 0; i < n; i++) {
    if (mults[i] < 1 || mults[i] > degree + 1 || !std::isfinite(knots[i])) return false;
    // Knots may repeat but must not decrease.
    if (i > 0 && knots[i] < knots[i - 1]) return false;
    total += mults[i];
  }
  // The range from first to last knot must be positive; the negated comparison rejects equal ends.
  if (total > kSatMaxKnotEntries || !(knots[n - 1] > knots[0])) return false;
  // Enough control points for one span.
  if (total - degree - 1 < degree + 1) return false;
  for (size_t i = 0; i < n; i++) {
    int m = mults[i] + ((i == 0 || i == n - 1) ? 1 : 0);
    if (n == 1) m = mults[i] + 2;
    for (int k = 0; k < m; k++) out.push_back(static_cast<float>(knots[i]));
  }
  return true;
}

// ---- spline surface ----

acis_spl_sur::acis_spl_sur(const char* name) : mName(name) {}
acis_spl_sur::~acis_spl_sur() = default;

std::ostream& acis_spl_sur::print(std::ostream& os) const { return os << "spl_sur " << mName << '\n'; }

// The subtype name given to the constructor selects the layout. For any other name nothing is read
// and mSurface stays null, so normalAt returns a default vector.
void acis_spl_sur::readData(satParser& p) {
  if (mName == "exactsur")
    restore_common_data(p);
  else if (mName == "netsur")
    restore_net_sur(p);
  else if (mName == "rbblnsur")
    restore_rbbln_sur(p);
  else if (mName == "rotsur")
    restore_rot_sur(p);
  else if (mName == "skinsur")
    restore_skin_sur(p);
  else if (mName == "sweepsur")
    restore_sweep_sur(p);
}

// From version 500 on a fit word comes first. Anything but a full fit ends the read here and
// leaves mSurface null.
void acis_spl_sur::restore_common_data(satParser& p) {
  if (p.version >= 500) {
    const char* w;
    if (!p.readWord(w) || !isFullFit(w)) return;
  }
  restore_bs3_surface(p);
}

void acis_spl_sur::restore_bs3_surface(satParser& p) {
  const char* w;
  if (!p.readWord(w) || !strcmp(w, "nullbs")) return;
  // Any word other than "nubs" and "nullbs" is taken as rational, which adds one word to the
  // header and a weight to each point.
  bool rational = strcmp(w, "nubs") != 0;
  int du = 0, dv = 0, nu = 0, nv = 0;
  if (!p.readInt(du) || !p.readInt(dv)) return;
  if (rational) skipWords(p, 1);
  skipWords(p, 4);
  if (!p.readInt(nu) || !p.readInt(nv)) return;
  std::vector<double> ku, kv;
  std::vector<int> mu, mv;
  if (!readKnots(p, nu, ku, mu) || !readKnots(p, nv, kv, mv)) return;
  std::vector<float> uKnots, vKnots;
  if (!satExpandKnots(ku, mu, du, uKnots) || !satExpandKnots(kv, mv, dv, vKnots)) return;
  // The control point count follows from the expanded knots: knots - degree - 1 in each direction.
  // satExpandKnots has already ensured at least degree + 1 of them.
  long long cu = static_cast<long long>(uKnots.size()) - du - 1;
  long long cv = static_cast<long long>(vKnots.size()) - dv - 1;
  std::vector<float> pts;
  // Both counts are below the knot limit of 4096, so the 64-bit product cannot overflow before it
  // is compared.
  if (cu * cv > kSatMaxControlPoints || !readControlPoints(p, cu * cv, 3, rational, pts)) return;
  mSurface.reset(new c_NURBSSurface(pts.data(), static_cast<int>(cu), static_cast<int>(cv), uKnots.data(),
                                    static_cast<int>(uKnots.size()), vKnots.data(), static_cast<int>(vKnots.size())));
}

// Steps over two families of curves, each curve preceded by a number, and then over two numbers
// per crossing: 3 by 4 curves are followed by 24 numbers. The spline approximation behind them is
// what is kept.
void acis_spl_sur::restore_net_sur(satParser& p) {
  int nu = 0, nv = 0;
  double d;
  if (!p.readInt(nu)) return;
  for (int i = 0; i < nu && p.good(); i++) {
    p.readDouble(d);
    p.skipCurve();
  }
  if (!p.readInt(nv)) return;
  for (int i = 0; i < nv && p.good(); i++) {
    p.readDouble(d);
    p.skipCurve();
  }
  // The 2LL factor makes the whole product 64-bit, so large counts do not overflow int.
  for (long long i = 0; i < 2LL * nu * nv; i++)
    if (!p.readDouble(d)) return;
  restore_common_data(p);
}

void acis_spl_sur::restore_blend_support(satParser& p) {
  const char* tag;
  if (!p.readCountedString(tag)) return;
  if (!strcmp(tag, "blendsupsur")) {
    p.restoreSurface();
    p.skipCurve();
    // The length of this block depends on its own knot count, so it has to be parsed to get past
    // it. The curve is deleted at once; deleting the null returned for "nullbs" does nothing.
    delete acis_int_cur::restore_bs_curve(p, 2);
    skipDoubles(p, 3);
  } else if (!strcmp(tag, "blendsupcur") || !strcmp(tag, "blendsupzro")) {
    p.skipCurve();
  }
}

// Steps over both blend supports, the spine data and the radius data to reach the spline. Below
// version 500 no spline is read, so mSurface stays null for those blends.
void acis_spl_sur::restore_rbbln_sur(satParser& p) {
  restore_blend_support(p);
  restore_blend_support(p);
  p.skipCurve();
  skipDoubles(p, 2);
  const char* w;
  if (p.readWord(w)) {
    // The word tells how many numbers stand before the curve: one or two. With any other word
    // neither is read.
    if (!strcmp(w, "one_radius")) {
      skipDoubles(p, 1);
      p.skipCurve();
    } else if (!strcmp(w, "two_radii")) {
      skipDoubles(p, 2);
      p.skipCurve();
    }
  }
  int k;
  if (p.version >= 500) {
    skipInterval(p);
  } else {
    for (int i = 0; i < 3; i++) skipInterval(p);
    p.readInt(k);
    p.readInt(k);
  }
  if (p.version >= 201) {
    skipInterval(p);
    p.readInt(k);
    skipDoubles(p, 2);
    p.readInt(k);
  }
  if (p.version >= 500) restore_common_data(p);
}

// Reads the profile curve and the axis, then builds a frame about the axis with mUDir pointing at
// the middle of the profile. Angles passed to profileAt are measured from there.
void acis_spl_sur::restore_rot_sur(satParser& p) {
  mProfile = p.restoreCurve();
  // If the numbers cannot be read, what remains is a root at the origin and the z axis.
  double v[6] = {0, 0, 0, 0, 0, 1};
  p.readDoubles(v, 6);
  mRoot = aPoint(v[0], v[1], v[2]);
  mAxis = aVector(v[3], v[4], v[5]);
  if (p.version >= 500) {
    restore_common_data(p);
  } else {
    skipInterval(p);
    skipInterval(p);
    if (p.version >= 300) {
      p.skipPointList();
      p.skipPointList();
    }
  }
  // Must come before the projection below, which removes the axial part correctly only for an axis
  // of unit length.
  mAxis.normalize();
  mAxisLine = c_Line(mRoot, mAxis);
  aVector u;
  if (mProfile) {
    aPoint mid;
    mProfile->getPointAt((mProfile->minParam() + mProfile->maxParam()) / 2, mid);
    aVector d = mid - mRoot;
    // For the z axis through the origin and a profile midpoint (3, 4, 5), the axial part is 5, the
    // rest is (3, 4, 0), mUDir becomes (0.6, 0.8, 0) and mVDir (-0.8, 0.6, 0).
    u = d - dot(d, mAxis) * mAxis;
  }
  if (u.length() >= BasicDistanceTol) {
    u.normalize();
    mUDir = u;
    mVDir = cross(mAxis, u);
    mVDir.normalize();
  } else {
    // A midpoint on the axis has no radial direction, so the frame is started from the x axis
    // instead and the case is reported.
    acisDiagnostics() << "*** ERROR: "
                      << "zero U vector in acis_spl_sur::restore_rot_sur." << std::endl;
    mUDir = gXAxis;
    orthonormalFrame(mUDir, mVDir, mAxis);
  }
}

// The fields of a section vary with the version: a law from 400 and one more word from 600.
// Testing p.good() in the loops stops a damaged count from running on after the text has failed.
void acis_spl_sur::restore_skin_sur(satParser& p) {
  if (p.version >= 202) skipWords(p, 3);
  int n = 0;
  if (!p.readInt(n)) return;
  for (int i = 0; i < n && p.good(); i++) {
    skipDoubles(p, 5);
    p.skipCurve();
    skipDoubles(p, 3);
    p.restoreSurface();
    skipDoubles(p, 1);
    if (p.version >= 400) p.skipLaw();
    if (p.version >= 600) skipWords(p, 1);
  }
  if (p.version >= 400) {
    int m = 0;
    if (!p.readInt(m)) return;
    for (int i = 0; i < m && p.good(); i++) p.skipCurve();
  }
  restore_common_data(p);
}

// The fixed runs amount to 19 numbers from version 500 on (15 + 2 + 2) and 21 before it (15 + 4 +
// 2).
void acis_spl_sur::restore_sweep_sur(satParser& p) {
  skipWords(p, 1);
  p.skipCurve();
  p.skipCurve();
  skipWords(p, 1);
  skipDoubles(p, 15);
  skipDoubles(p, p.version >= 500 ? 2 : 4);
  skipDoubles(p, 2);
  if (p.version >= 202)
    for (int i = 0; i < 3; i++) p.skipLaw();
  restore_common_data(p);
}

// Rotation data takes precedence over the spline, even when both were read.
aVector acis_spl_sur::normalAt(const aPoint& p) const {
  if (isRotationSurface()) return rotSurNormalAt(p);
  if (mSurface) return mSurface->normalAt(p);
  return aVector();
}

// Takes the radial vector from the axis to the point, removes its part along the profile tangent,
// and returns the opposite direction, towards the axis. With the z axis, P = (2, 0, 1) and a
// profile parallel to the axis, the radial vector (2, 0, 0) is kept and the result is (-1, 0, 0).
aVector acis_spl_sur::rotSurNormalAt(const aPoint& P) const {
  aVector d = P - mRoot;
  aVector w = d - dot(d, mAxis) * mAxis;
  // On the axis no radial direction exists, so the axis itself is returned.
  if (w.length() < BasicDistanceTol) return mAxis;
  double phi = std::atan2(dot(w, mVDir), dot(w, mUDir));
  aPoint Q = mAxisLine.footPoint(P);
  aVector r = P - Q;
  // profileAt returns a new curve, which must be freed here.
  std::unique_ptr<c_Curve> c(profileAt(phi));
  if (c) {
    aVector t = c->tangentAt(P);
    if (t.normalize() >= BasicDistanceTol) r = r - dot(r, t) * t;
  }
  r.normalize();
  return -r;
}

// Returns a rotated copy of the profile that the caller must delete, or null when there is no
// profile or it cannot be copied. The transform is applied to the clone because the profile's own
// curve is shared.
c_Curve* acis_spl_sur::profileAt(double angle) const {
  c_Curve* base = mProfile ? mProfile->getCryphCurve() : nullptr;
  if (!base) return nullptr;
  c_Curve* c = base->clone();
  if (!c) return nullptr;
  c->transform(aMatrix4::rotationAbout(rotation(mAxis, angle), mRoot));
  return c;
}

// Returns a new circle owned by the caller, centred on the axis. With the z axis through the
// origin, (3, 4, 7) gives centre (0, 0, 7) and radius 5. A point on the axis gives radius 0.
c_Circle* acis_spl_sur::circleThroughPoint(const aPoint& P) const {
  if (!mProfile) return nullptr;
  aPoint Q = mAxisLine.footPoint(P);
  aVector d = P - Q;
  return new c_Circle(Q, d, mAxis, d.length());
}

// Fills out with n rotated profiles followed by n circles, so out needs room for 2n pointers, and
// the caller owns the curves. If a profile copy fails, the result is the number already stored.
int acis_spl_sur::rotSurIsolines(int n, c_Curve** out) const {
  if (!mProfile || n < 1) return 0;
  for (int i = 0; i < n; i++) {
    out[i] = profileAt(-2.141382 + i * gTwoPi / n);
    if (!out[i]) return i;
  }
  double t0 = mProfile->minParam(), t1 = mProfile->maxParam();
  // The circles stay one eleventh of the range away from the profile's ends. A range of 0 to 11
  // with n = 4 gives parameters 1, 4, 7 and 10; a single circle uses step 0, which avoids dividing
  // by zero.
  double m = (t1 - t0) / 11, a = t0 + m, b = t1 - m;
  double step = n > 1 ? (b - a) / (n - 1) : 0;
  for (int j = 0; j < n; j++) {
    aPoint P;
    mProfile->getPointAt(a + j * step, P);
    out[n + j] = circleThroughPoint(P);
  }
  return 2 * n;
}

// ---- intersection curve ----

acis_int_cur::acis_int_cur(const char* name) : mName(name) {}
acis_int_cur::~acis_int_cur() = default;

std::ostream& acis_int_cur::print(std::ostream& os) const { return os << "int_cur " << mName << '\n'; }

// Returns a new curve that the caller owns. Unlike the surface reader, only "nurbs" makes it
// rational. A dimension other than 2 is read as 3.
c_NURBSCurve* acis_int_cur::restore_bs_curve(satParser& p, int dimension) {
  const char* w;
  if (!p.readWord(w) || !strcmp(w, "nullbs")) return nullptr;
  bool rational = !strcmp(w, "nurbs");
  int degree = 0, n = 0;
  if (!p.readInt(degree)) return nullptr;
  skipWords(p, 1);
  if (!p.readInt(n)) return nullptr;
  std::vector<double> knots;
  std::vector<int> mults;
  if (!readKnots(p, n, knots, mults)) return nullptr;
  std::vector<float> kv;
  if (!satExpandKnots(knots, mults, degree, kv)) return nullptr;
  long long count = static_cast<long long>(kv.size()) - degree - 1;
  std::vector<float> pts;
  if (!readControlPoints(p, count, dimension == 2 ? 2 : 3, rational, pts)) return nullptr;
  return new c_NURBSCurve(pts.data(), static_cast<int>(count), kv.data(), static_cast<int>(kv.size()));
}

// The object returned is owned by the caller and still holds its defaults; its readData has to be
// called to fill it.
acis_Surface* satNewSurfaceByWord(const char* word) {
  if (!strcmp(word, "cone")) return new acis_Cone();
  if (!strcmp(word, "plane")) return new acis_Plane();
  if (!strcmp(word, "sphere")) return new acis_Sphere();
  if (!strcmp(word, "spline")) return new acis_Spline();
  if (!strcmp(word, "torus")) return new acis_Torus();
  return nullptr;
}

// "null_surface" counts as success with out left empty, so later code must test the pointer. False
// means that the position in the text is lost and the caller must stop.
bool acis_int_cur::restore_support_surface(satParser& p, std::unique_ptr<acis_Surface>& out) {
  const char* w;
  if (!p.readWord(w)) return false;
  if (!strcmp(w, "null_surface")) return true;
  acis_Surface* s = satNewSurfaceByWord(w);
  if (!s) {
    // Copied so that the word reported no longer lives in the parser's token storage.
    char word[kSatTokenBufferSize];
    memcpy(word, w, kSatTokenBufferSize);
    p.syntaxError(word);
    return false;
  }
  out.reset(s);
  s->readData(p);
  return true;
}

// An "exppc" block has no fit word, a two-dimensional curve and one support surface. The other
// kinds carry a three-dimensional curve, a summary or an interval, then two surfaces and a
// parameter-space curve for each.
void acis_int_cur::readData(satParser& p) {
  bool exppc = mName == "exppc";
  bool full = true;
  if (p.version >= 500 && !exppc) {
    const char* w;
    if (!p.readWord(w)) return;
    if (!strcmp(w, "summary")) {
      full = false;
      int n = 0;
      if (!p.readInt(n)) return;
      // Set before the values are read, so a truncated summary keeps those already stored.
      mHasSummary = true;
      for (int i = 0; i < n; i++) {
        double d;
        if (!p.readDouble(d)) return;
        mSummary.push_back(d);
      }
      skipDoubles(p, 1);
      skipWords(p, 1);
    } else if (!isFullFit(w)) {
      full = false;
      skipInterval(p);
      skipWords(p, 1);
    }
  }
  if (full) {
    nC.reset(restore_bs_curve(p, exppc ? 2 : 3));
    skipDoubles(p, 1);
    // Converted binary models spell the flags of the support surfaces as T/F, which the text
    // layout of those surfaces does not read; their spline is the curve, the rest of the block
    // is skipped.
    if (nC && mName == "int_int_cur") return;
  }
  if (!restore_support_surface(p, mSurface1)) return;
  if (exppc) return;
  if (!restore_support_surface(p, mSurface2)) return;
  mPCurve1.reset(restore_bs_curve(p, 2));
  mPCurve2.reset(restore_bs_curve(p, 2));
  if (p.version >= 107) skipInterval(p);
}

aVector acis_int_cur::tangentAt(const aPoint& p) const { return nC ? nC->tangentAt(p) : aVector(); }

// Picks the first support surface that has both a parameter-space curve and a NURBS form. The
// pointers are borrowed from this object, and on false the arguments are left untouched.
bool acis_int_cur::surfaceCurve(c_NURBSCurve*& curve, acis_Surface*& surface) const {
  if (mPCurve1 && mSurface1 && mSurface1->getNURBSSurface()) {
    curve = mPCurve1.get();
    surface = mSurface1.get();
    return true;
  }
  if (mPCurve2 && mSurface2 && mSurface2->getNURBSSurface()) {
    curve = mPCurve2.get();
    surface = mSurface2.get();
    return true;
  }
  return false;
}

// The array belongs to this object. An empty or absent summary gives a null pointer and count 0.
int acis_int_cur::summaryParameters(const double*& params) const {
  params = mHasSummary && !mSummary.empty() ? mSummary.data() : nullptr;
  return mHasSummary ? static_cast<int>(mSummary.size()) : 0;
}

// ---- law data ----

bool acis_Law::read(satParser& p) {
  const char* name;
  if (!p.readCountedString(name)) return false;
  if (!strcmp(name, "null_law")) return true;
  int n = 0;
  if (!p.readInt(n)) return false;
  for (int i = 0; i < n; i++)
    if (!readItem(p)) return false;
  return true;
}

// The tag determines what follows. An unknown tag consumes nothing more and succeeds if the parser
// is still good.
bool acis_Law::readItem(satParser& p) {
  const char* tag;
  if (!p.readCountedString(tag)) return false;
  if (!strcmp(tag, "TRANS")) {
    acis_Transform t;
    t.readData(p);
  } else if (!strcmp(tag, "WIRE")) {
    int k = 0;
    if (!p.readInt(k)) return false;
    for (int i = 0; i < k && p.good(); i++) {
      p.skipCurve();
      skipDoubles(p, 2);
      skipInterval(p);
    }
  } else if (!strcmp(tag, "EDGE")) {
    p.skipCurve();
    skipDoubles(p, 2);
  } else if (!strcmp(tag, "SURF")) {
    p.restoreSurface();
    skipInterval(p);
    skipInterval(p);
  } else if (!strcmp(tag, "PCURVE")) {
    p.skipPcurve();
    skipDoubles(p, 2);
  }
  return p.good();
}
