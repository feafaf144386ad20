/*
 * Reads the topology records, from body down to vertex and wire, and decides whether a point lies
 * inside a face. Each readData requests references by slot number, and setPointerField stores the
 * target for that slot; typed getters then check the record type on access. Classification runs a
 * curve of the surface through the point, intersects it with the edges, keeps the nearest hit and
 * reads the side from the direction in which the ray crosses the boundary there. The hit, query
 * parameter, recursion depth and tolerances are globals, so two classifications must not run at
 * the same time, and outside callers should enter through acis_Face::classify, which sets them up.
 */
#include "solids/acis/acis_topology.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>

#include "solids/acis/acis_subtypes.h"
#include "solids/geom/curve_intersection.h"
#include "solids/geom/diagnostics.h"
#include "solids/sat/sat_parser.h"

// Nearest boundary hit of the ray being traced, cleared at the start of each traceRay.
sRayHitInfo gRayHitInfo;
int classificationDepth = 0;
// With 2, a ray without hits may classify other points on itself once; those calls run at depth 2
// and go no deeper. classify lowers it to 1 for rotation surfaces, which rules out the recursion.
int maxClassificationDepth = 2;
// Where the query point sits on the current ray. Hits are ranked by their distance from this
// value, and its side tells which way the ray runs.
double gRayQueryParam = 0;

namespace {

// Set by classify before the rays are built; classifyPoint uses it for a rotation surface that has
// no surface object of its own.
const acis_spl_sur* gRotationData = nullptr;
bool gEnlarged = false;
double gSavedCoinc = 0, gSavedDist = 0, gSavedDistSq = 0;

// Null for a missing reference and also for a record of another type, so a wrong reference in the
// text looks like an absent one.
template <class T>
T* as(acis_Entity* e) {
  return dynamic_cast<T*>(e);
}

}  // namespace

// Scales by ten at most once: a second call returns at the flag, so the saved values are never
// overwritten by enlarged ones.
void enlargeTolerances() {
  if (gEnlarged) return;
  gSavedCoinc = coincTol;
  gSavedDist = BasicDistanceTol;
  gSavedDistSq = BasicDistanceSquaredTol;
  coincTol *= 10;
  BasicDistanceTol *= 10;
  BasicDistanceSquaredTol *= 10;
  gEnlarged = true;
}

void restoreTolerances() {
  if (!gEnlarged) return;
  coincTol = gSavedCoinc;
  BasicDistanceTol = gSavedDist;
  BasicDistanceSquaredTol = gSavedDistSq;
  gEnlarged = false;
}

// ---- records ----

void acis_Body::readData(satParser& p) { readPointers(p, 200, 3); }
// Slots are numbered from the base passed to readPointers, here 200 to 202. The numbers in the two
// methods must agree; other slots go to the base class.
void acis_Body::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 200:
      mLump = t;
      break;
    case 201:
      mWire = t;
      break;
    case 202:
      mTransform = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Lump* acis_Body::lump() const { return as<acis_Lump>(mLump); }
acis_Transform* acis_Body::transform() const { return as<acis_Transform>(mTransform); }

void acis_Lump::readData(satParser& p) { readPointers(p, 300, 3); }
void acis_Lump::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 300:
      mNext = t;
      break;
    case 301:
      mShell = t;
      break;
    case 302:
      mBody = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Lump* acis_Lump::next() const { return as<acis_Lump>(mNext); }
acis_Shell* acis_Lump::shell() const { return as<acis_Shell>(mShell); }

// Versions before 107 have no wire reference, so slot 403 is passed over and the fourth reference
// goes straight to the lump, slot 404.
void acis_Shell::readData(satParser& p) {
  readPointers(p, 400, 3);
  if (p.version >= 107)
    readPointers(p, 403, 2);
  else
    readPointers(p, 404, 1);
}
void acis_Shell::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 400:
      mNext = t;
      break;
    case 401:
      mSubshell = t;
      break;
    case 402:
      mFace = t;
      break;
    case 403:
      mWire = t;
      break;
    case 404:
      mLump = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Shell* acis_Shell::next() const { return as<acis_Shell>(mNext); }
acis_Face* acis_Shell::face() const { return as<acis_Face>(mFace); }

void acis_Subshell::readData(satParser& p) { readPointers(p, 500, 5); }
// Slots 500 to 503 go to mPointers[0] to [3]. Slot 504 is accepted and dropped, so it does not
// reach the base class.
void acis_Subshell::setPointerField(int s, acis_Entity* t) {
  if (s >= 500 && s <= 503)
    mPointers[s - 500] = t;
  else if (s != 504)
    acis_Entity::setPointerField(s, t);
}

// The face's sense, sidedness and (for a double-sided face) containment. Models of version 105
// and later write them as words ("forward 0"... "reversed double in"); version 106 models saved
// by release 13 and 14 write the same three fields as integers (0/1 each), so both forms are
// read whatever the header says.
void acis_Face::readData(satParser& p) {
  readPointers(p, 600, 5);
  const char* w;
  // An empty word stands in for a failed read; it matches no spelling and so ends up as sense 3
  // with a message.
  if (!p.readWord(w)) w = "";
  if (!strcmp(w, "forward") || !strcmp(w, "0"))
    mSense = 0;
  else if (!strcmp(w, "reversed") || !strcmp(w, "1"))
    mSense = 1;
  else {
    mSense = 3;
    acisDiagnostics() << "*** ERROR: "
                      << (p.version < 105 ? "Bad face orientation int: " : "Bad face orientation string: ") << w << "\n"
                      << std::flush;
  }
  if (p.version < 105) {  // the oldest layout ends with the sense
    mSidedness = 0;
    mContainment = 2;
    return;
  }
  if (!p.readWord(w)) w = "";
  mSidedness = (!strcmp(w, "single") || !strcmp(w, "0")) ? 0 : (!strcmp(w, "double") || !strcmp(w, "1")) ? 1 : 3;
  // The containment word is present only for a double-sided face; reading it otherwise would
  // consume the next field. 2 marks containment that does not apply, 4 an unrecognized word.
  if (mSidedness == 1) {
    if (!p.readWord(w)) w = "";
    mContainment = (!strcmp(w, "out") || !strcmp(w, "0")) ? 0 : (!strcmp(w, "in") || !strcmp(w, "1")) ? 1 : 4;
  } else {
    mContainment = 2;
  }
}
void acis_Face::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 600:
      mNext = t;
      break;
    case 601:
      mLoop = t;
      break;
    case 602:
      mShell = t;
      break;
    case 603:
      mSubshell = t;
      break;
    case 604:
      mSurface = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Face* acis_Face::next() const { return as<acis_Face>(mNext); }
acis_Loop* acis_Face::loop() const { return as<acis_Loop>(mLoop); }
acis_Surface* acis_Face::surface() const { return as<acis_Surface>(mSurface); }

void acis_Loop::readData(satParser& p) { readPointers(p, 700, 3); }
void acis_Loop::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 700:
      mNext = t;
      break;
    case 701:
      mCoEdge = t;
      break;
    case 702:
      mFace = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Loop* acis_Loop::next() const { return as<acis_Loop>(mNext); }
acis_CoEdge* acis_Loop::coedge() const { return as<acis_CoEdge>(mCoEdge); }

// The sense stands between the edge and the loop references, so the six slots are read in two
// groups. An unrecognized word is reported and leaves mSense as it was.
void acis_CoEdge::readData(satParser& p) {
  readPointers(p, 800, 4);
  const char* w;
  if (p.readWord(w)) {
    if (!strcmp(w, "1") || !strcmp(w, "reversed"))
      mSense = 1;
    else if (!strcmp(w, "0") || !strcmp(w, "forward"))
      mSense = 0;
    else
      acisDiagnostics() << "*** ERROR: "
                        << "Bad edge direction enum: " << w << "\n"
                        << std::flush;
  }
  readPointers(p, 804, 2);
}
void acis_CoEdge::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 800:
      mNext = t;
      break;
    case 801:
      mPrevious = t;
      break;
    case 802:
      mPartner = t;
      break;
    case 803:
      mEdge = t;
      break;
    case 804:
      mLoop = t;
      break;
    case 805:
      mPcurve = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_CoEdge* acis_CoEdge::next() const { return as<acis_CoEdge>(mNext); }
acis_CoEdge* acis_CoEdge::previous() const { return as<acis_CoEdge>(mPrevious); }
acis_CoEdge* acis_CoEdge::partner() const { return as<acis_CoEdge>(mPartner); }
acis_Edge* acis_CoEdge::edge() const { return as<acis_Edge>(mEdge); }

// From version 500 on a number follows each vertex reference. The numbers are read only to keep
// the position and are dropped.
void acis_Edge::readData(satParser& p) {
  double d;
  if (p.version >= 500) {
    readPointers(p, 900, 1);
    p.readDouble(d);
    readPointers(p, 901, 1);
    p.readDouble(d);
    readPointers(p, 902, 2);
  } else {
    readPointers(p, 900, 4);
  }
  if (p.version >= 200) {
    const char* w;
    if (!p.readWord(w)) w = "";
    // 3 stands for an unrecognized sense. Later code tests for 0 only, so such an edge is treated
    // like a reversed one.
    mSense = !strcmp(w, "forward") ? 0 : !strcmp(w, "reversed") ? 1 : 3;
  } else {
    int v = -1;
    mSense = (p.readInt(v) && (v == 0 || v == 1)) ? v : 3;
  }
  if (p.version >= 500) {
    const char* conv;
    p.readCountedString(conv);
  }
}
void acis_Edge::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 900:
      mStart = t;
      break;
    case 901:
      mEnd = t;
      break;
    case 902:
      mCoEdge = t;
      break;
    case 903:
      mCurve = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
acis_Vertex* acis_Edge::start() const { return as<acis_Vertex>(mStart); }
acis_Vertex* acis_Edge::end() const { return as<acis_Vertex>(mEnd); }
acis_Curve* acis_Edge::curve() const { return as<acis_Curve>(mCurve); }
c_Curve* acis_Edge::getCryphCurve() const { return curve() ? curve()->getCryphCurve() : nullptr; }

void acis_Vertex::readData(satParser& p) { readPointers(p, 1000, 2); }
void acis_Vertex::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 1000:
      mEdge = t;
      break;
    case 1001:
      mPoint = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}
// Gives the origin when the vertex has no point record, which a caller cannot tell from a real
// vertex there.
aPoint acis_Vertex::getPoint() const {
  acis_Point* p = as<acis_Point>(mPoint);
  return p ? p->getPoint() : aPoint(0, 0, 0);
}

// The fourth reference and the side word exist from version 107 on. Older wires get side 1, the
// value of "out"; any other word gives 2.
void acis_Wire::readData(satParser& p) {
  readPointers(p, 1100, 3);
  if (p.version >= 107) {
    readPointers(p, 1103, 1);
    const char* w;
    if (!p.readWord(w)) w = "";
    mSide = !strcmp(w, "out") ? 1 : 2;
  } else {
    mSide = 1;
  }
}
void acis_Wire::setPointerField(int s, acis_Entity* t) {
  switch (s) {
    case 1100:
      mNext = t;
      break;
    case 1101:
      mCoEdge = t;
      break;
    case 1102:
      mOwner = t;
      break;
    case 1103:
      mFourth = t;
      break;
    default:
      acis_Entity::setPointerField(s, t);
  }
}

// ---- queries ----

int acis_Edge::classifyPoint(const aPoint& p) const {
  acis_Vertex* S = start();
  acis_Vertex* E = end();
  if (S && coincident(p, S->getPoint())) return (E && coincident(p, E->getPoint())) ? ecOnStartAndEndV : ecOnStartV;
  if (E && coincident(p, E->getPoint())) return ecOnEndV;
  acis_Curve* c = curve();
  if (!c || !c->contains(p)) return ecOut;
  // With one shared vertex or a missing one there is no interval to test, so the whole curve
  // counts as the edge.
  if (S && E && S != E) {
    double tp = c->getParameterOf(p), ts = c->getParameterOf(S->getPoint()), te = c->getParameterOf(E->getPoint());
    return c->paramInInterval(tp, ts, te, mSense == 0) ? ecIn : ecOut;
  }
  return ecIn;
}

// The edge may run against its curve and the coedge against its edge; two reversals cancel. True
// therefore means that both are forward or both are not, with a missing edge counted as not
// forward.
bool acis_CoEdge::followsCurve() const {
  acis_Edge* e = edge();
  int es = e ? e->mSense : 2;
  return (es != 0 && mSense != 0) || (es == 0 && mSense == 0);
}

// Direction of travel along the loop, which analyzeEdgeCrossing needs in order to find the inner
// side of the boundary.
aVector acis_CoEdge::tangentAt(const aPoint& p) const {
  acis_Edge* e = edge();
  acis_Curve* c = e ? e->curve() : nullptr;
  if (!c) return aVector();
  aVector t = c->tangentAt(p);
  return followsCurve() ? t : -t;
}

int acis_CoEdge::classifyPoint(const aPoint& p) const {
  acis_Edge* e = edge();
  return e ? e->classifyPoint(p) : ecOut;
}

c_Curve* acis_CoEdge::getCryphCurve() const {
  acis_Edge* e = edge();
  return e ? e->getCryphCurve() : nullptr;
}

bool acis_CoEdge::getPlanarPlane(c_Plane& out) const {
  acis_Edge* e = edge();
  return e && e->curve() && e->curve()->getPlanarPlane(out);
}

// Looks at the first coedge only. An empty loop, a missing edge and an edge without a curve all
// count as no geometry.
bool acis_Loop::hasNoGeometry() const {
  acis_CoEdge* c = coedge();
  acis_Edge* e = c ? c->edge() : nullptr;
  return !e || !e->curve();
}

// Also true for a face without loops, which classify then treats as the whole surface. The guard
// ends the walk if damaged links form a cycle.
bool acis_Face::allLoopsWithoutGeometry() const {
  int guard = gSatChainLimit;
  for (acis_Loop* l = loop(); l && guard-- > 0; l = l->next())
    if (!l->hasNoGeometry()) return false;
  return true;
}

bool acis_Face::anyLoopWithoutGeometry() const {
  int guard = gSatChainLimit;
  for (acis_Loop* l = loop(); l && guard-- > 0; l = l->next())
    if (l->hasNoGeometry()) return true;
  return false;
}

c_Surface* acis_Face::getCryphSurface() const { return surface() ? surface()->getCryphSurface() : nullptr; }

aVector acis_Face::faceNormal(const aPoint& p) const {
  acis_Surface* s = surface();
  if (!s) return aVector();
  aVector n;
  acis_Spline* sp = dynamic_cast<acis_Spline*>(s);
  if (s->isRotationSurface() && sp && sp->mData)
    n = sp->mData->rotSurNormalAt(p);
  else
    n = s->normalAt(p);
  // Sense 1 flips the normal; the unrecognized sense 3 leaves it as the surface gives it.
  return mSense == 1 ? -n : n;
}

// Counts changes of curve along the walk, not unique curves: A, A, B gives 2, but A, B, A gives 3.
// The result is cached and would go stale if the loops changed; 0 means not yet counted.
int acis_Face::distinctCurveCount() {
  if (mDistinctCurves) return mDistinctCurves;
  int count = 0;
  const acis_Curve* previous = nullptr;
  bool any = false;
  int guard = gSatChainLimit;
  for (acis_Loop* l = loop(); l && guard-- > 0; l = l->next()) {
    acis_CoEdge* first = l->coedge();
    for (acis_CoEdge* c = first; c && guard-- > 0;) {
      acis_Edge* e = c->edge();
      const acis_Curve* cv = e ? e->curve() : nullptr;
      // The flag is needed because the first coedge may have no curve, which would equal the
      // initial null and go uncounted.
      if (!any || cv != previous) count++;
      any = true;
      previous = cv;
      c = c->next();
      if (c == first) break;
    }
  }
  mDistinctCurves = count;
  return count;
}

// Entry point for point classification. A face without boundary geometry contains everything.
// Otherwise the globals are set, classifyPoint runs under enlarged tolerances, and the tolerances
// and depth limit are put back. Without a surface object or rotation data the result is
// kFaceUndecided.
int acis_Face::classify(const aPoint& p) {
  if (allLoopsWithoutGeometry()) return kFaceInside;
  int savedMax = maxClassificationDepth;
  gRotationData = nullptr;
  acis_Surface* s = surface();
  if (s && s->isRotationSurface()) {
    if (acis_Spline* sp = dynamic_cast<acis_Spline*>(s)) gRotationData = sp->mData;
    maxClassificationDepth = 1;
  }
  int result = kFaceUndecided;
  if (getCryphSurface() || gRotationData) {
    classificationDepth = 0;
    enlargeTolerances();
    result = classifyPoint(p);
    restoreTolerances();
  }
  maxClassificationDepth = savedMax;
  return result;
}

// Tries the curves through the point one after another until one gives a decision. The curves
// belong to this call and are deleted at the end, so the loop leaves through its condition and not
// by an early return.
int acis_Face::classifyPoint(const aPoint& p) {
  classificationDepth++;
  enum { kMaxRays = 7 };
  c_Curve* rays[kMaxRays] = {};
  int n = 0;
  if (c_Surface* s = getCryphSurface()) {
    n = s->curvesThroughPoint(p, rays, kMaxRays);
    // Keeps the count within the array, whatever the surface reports.
    if (n > kMaxRays) n = kMaxRays;
    if (n < 0) n = 0;
  } else if (gRotationData) {
    rays[0] = gRotationData->circleThroughPoint(p);
    n = rays[0] ? 1 : 0;
  }
  int result = kFaceUndecided;
  for (int i = 0; i < n && result == kFaceUndecided; i++) {
    c_Curve* ray = rays[i];
    if (!ray) continue;
    // A circle with none of its sampled points in the face's box is taken as not reaching the
    // face, so the point is outside. This is applied only when the boundary has more than one
    // curve.
    if (distinctCurveCount() > 1 && ray->isA("c_Circle") && mFaceBoxValid && !rayMeetsFaceBox(*ray))
      result = kFaceOutside;
    // Must be set before traceRay. Other kinds of ray are taken to have the query point at
    // parameter 0; circleThroughPoint, for one, passes the direction to its point as the circle's
    // reference direction.
    gRayQueryParam = ray->isA("c_NURBSCurve") ? ray->getParameterOf(p) : 0;
    if (result == kFaceUndecided) result = traceRay(p, *ray);
  }
  for (int i = 0; i < n; i++) delete rays[i];
  classificationDepth--;
  return result;
}

// Samples five points a fifth of a turn apart; one inside is enough. The box holds the minimum x,
// y, z in 0 to 2 and the maximum in 3 to 5.
bool acis_Face::rayMeetsFaceBox(const c_Curve& ray) const {
  for (int i = 0; i < 5; i++) {
    aPoint q;
    ray.getPointAt(0.55123 + i * (0.2 * gTwoPi), q);
    if (q.x >= mFaceBox[0] && q.x <= mFaceBox[3] && q.y >= mFaceBox[1] && q.y <= mFaceBox[4] && q.z >= mFaceBox[2] &&
        q.z <= mFaceBox[5])
      return true;
  }
  return false;
}

// The point and parameter are left stale: while first is true they are not read, and the first hit
// overwrites them.
static void resetRayHitInfo() {
  gRayHitInfo.first = true;
  gRayHitInfo.nearestCoE[0] = gRayHitInfo.nearestCoE[1] = nullptr;
  gRayHitInfo.eClass[0] = gRayHitInfo.eClass[1] = ecUnknown;
}

// Intersects the ray with all edges, collecting the nearest hit in gRayHitInfo, and stops early if
// the point turns out to lie on an edge. Only then is the hit evaluated.
int acis_Face::traceRay(const aPoint& p, const c_Curve& ray) {
  resetRayHitInfo();
  int result = kFaceUndecided;
  int guard = gSatChainLimit;
  for (acis_Loop* l = loop(); l && result == kFaceUndecided && guard-- > 0; l = l->next()) {
    acis_CoEdge* first = l->coedge();
    for (acis_CoEdge* c = first; c && result == kFaceUndecided && guard-- > 0;) {
      acis_CoEdge* coedge = c;
      // Advanced before the body, so that the continue statements below cannot repeat the same
      // coedge; returning to the first one ends the loop.
      c = c->next();
      if (c == first) c = nullptr;
      acis_Edge* e = coedge->edge();
      if (!e) continue;
      acis_Curve* cv = e->curve();
      if (!cv) {
        // An edge without a curve is a single vertex, so the point can only match it by position.
        if (e->start() && e->start() == e->end() && coincident(p, e->start()->getPoint())) return kFaceInside;
        continue;
      }
      c_Curve* cc = cv->getCryphCurve();
      if (!cc) continue;
      result = intersectRayWithEdge(p, ray, *cc, coedge);
    }
  }
  if (result != kFaceUndecided) return result;
  if (!gRayHitInfo.first) return analyzeRayHitInfo(ray);
  // The circle crosses no boundary, so all its points lie on the same side as the query point.
  // Seven of them are classified through their own rays, and the first decision holds for the
  // original point too. The nested calls overwrite the hit data, which is empty at this point.
  if (classificationDepth < maxClassificationDepth && ray.isA("c_Circle")) {
    for (int i = 0; i < 7; i++) {
      aPoint q;
      ray.getPointAt(0.31231 + i * (gTwoPi / 7), q);
      int r = classifyPoint(q);
      if (r != kFaceUndecided) return r;
    }
  }
  return kFaceUndecided;
}

int acis_Face::intersectRayWithEdge(const aPoint& p, const c_Curve& ray, const c_Curve& edgeCurve,
                                    acis_CoEdge* coedge) {
  c_IntersectionResult x(ray, edgeCurve);
  if (x.status() != c_IntersectionResult::kFound) return kFaceUndecided;
  // The intersection is computed with enlarged tolerances, but the hits are matched to edges with
  // the normal ones. Both exits below enlarge them again for the next edge.
  restoreTolerances();
  const IntersectionList& list = x.list();
  // An intersection reported as found but without items, with the query point on this edge, means
  // that the point is on the boundary, which counts as inside.
  if (list.count == 0) {
    if (coedge->classifyPoint(p) != ecOut) {
      enlargeTolerances();
      return kFaceInside;
    }
  }
  for (int i = 0; i < list.count && i < kIntersectionCapacity; i++) {
    const IntersectionItem& item = list.items[i];
    if (item.kind != 6) continue;
    aPoint h(item.point[0], item.point[1], item.point[2]);
    aPoint onEdge = h;
    // The computed hit need not lie exactly on either curve. It is projected onto the edge for the
    // end tests and separately onto the ray for its parameter.
    edgeCurve.projectPoint(onEdge);
    int c = coedge->classifyPoint(onEdge);
    // The curve extends beyond the edge, so hits past the edge's ends are dropped.
    if (c == ecOut || c == ecUnknown) continue;
    aPoint onRay = h;
    ray.projectPoint(onRay);
    updateRayHitInfo(ray, onRay, c, coedge);
  }
  enlargeTolerances();
  return kFaceUndecided;
}

// Keeps the hit nearest to the query point. A second coedge is remembered at the same point only
// when one edge ends where the other starts, or when both coedges share an edge.
void updateRayHitInfo(const c_Curve& ray, const aPoint& hit, int eClass, acis_CoEdge* coedge) {
  double t = ray.getParameterOf(hit);
  sRayHitInfo& h = gRayHitInfo;
  if (h.first) {
    h.rayParam = t;
    h.point = hit;
    h.nearestCoE[0] = coedge;
    h.nearestCoE[1] = nullptr;
    h.eClass[0] = eClass;
    h.eClass[1] = ecUnknown;
    h.first = false;
    return;
  }
  if (coincident(hit, h.point)) {
    int c0 = h.eClass[0];
    bool sameEdge = h.nearestCoE[0] && coedge && h.nearestCoE[0]->edge() == coedge->edge();
    if ((eClass == ecOnStartV && c0 == ecOnEndV) || (eClass == ecOnEndV && c0 == ecOnStartV) || sameEdge) {
      h.nearestCoE[1] = coedge;
      h.eClass[1] = eClass;
    }
    return;
  }
  // Nearest to the query point: measured from its own parameter on the ray.
  if (std::fabs(t - gRayQueryParam) < std::fabs(h.rayParam - gRayQueryParam)) {
    h.rayParam = t;
    h.point = hit;
    h.nearestCoE[0] = coedge;
    h.nearestCoE[1] = nullptr;
    h.eClass[0] = eClass;
    h.eClass[1] = ecUnknown;
  }
}

int acis_Face::analyzeRayHitInfo(const c_Curve& ray) {
  sRayHitInfo& h = gRayHitInfo;
  acis_CoEdge* E0 = h.nearestCoE[0];
  acis_CoEdge* E1 = h.nearestCoE[1];
  if (!E0) return kFaceUndecided;
  // The same edge recorded twice at the hit means that the face lies on both sides of it, so
  // crossing it does not leave the face.
  if (E1 && E1->edge() == E0->edge()) return kFaceInside;
  int c0 = h.eClass[0];
  // Away from a vertex shared with a neighbour, one crossing test decides.
  if (c0 == ecIn || c0 == ecOnStartAndEndV) {
    int d = analyzeEdgeCrossing(ray, h.point, h.rayParam, E0);
    return d == 0 ? kFaceOutside : d == 1 ? kFaceInside : kFaceUndecided;
  }
  acis_CoEdge* other = c0 == ecOnEndV ? E0->next() : E0->previous();
  if (!other) other = E1;
  if (!other) return kFaceUndecided;
  // At a vertex both adjoining edges are tested. They must agree; a tangential crossing or a
  // contradiction leaves the point undecided, and classifyPoint goes on to the next ray.
  int d0 = analyzeEdgeCrossing(ray, h.point, h.rayParam, E0);
  int d1 = analyzeEdgeCrossing(ray, h.point, h.rayParam, other);
  if (d0 == 2 || d1 == 2) return kFaceUndecided;
  if (d0 == d1) return d0 == 0 ? kFaceOutside : kFaceInside;
  return kFaceUndecided;
}

// Returns 0 when the ray enters the face at the hit, so the query point is outside; 1 when it
// leaves, so the point is inside; and 2 when it runs along the edge.
int acis_Face::analyzeEdgeCrossing(const c_Curve& ray, const aPoint& hit, double t, acis_CoEdge* coedge) {
  aVector n = faceNormal(hit);
  aVector s = ray.tangentAt(hit);
  // Turns the tangent so that it points from the query point towards the hit, whichever side the
  // hit is on.
  if (t < gRayQueryParam) s = -s;
  aVector k = coedge->tangentAt(hit);
  // The normal crossed with the coedge direction points into the face. With normal (0, 0, 1) and
  // coedge (0, 1, 0) it is (-1, 0, 0); a ray running along +x gives d = -1, so it leaves the face
  // and the result is 1.
  aVector m = cross(n, k);
  double d = dot(m, s);
  if (std::fabs(d) < BasicDistanceTol) return 2;
  return d > 0 ? 0 : 1;
}
