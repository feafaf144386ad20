/*
 * Walks a body from lumps through shells and faces down to edges and sends its wireframe to the
 * output as one display list. Each face first gets its isolines, then each of its coedges cuts
 * those isolines into partition nodes, widens the face box and draws its edge, and last the
 * isoline pieces lying inside the face are drawn. That order matters: pieces can be chosen only
 * once every coedge has left its crossings, and point classification relies on a complete box. The
 * current face, the isoline records, the colour depth and the box growth switch are shared by all
 * these steps. The tolerances are globals set on construction, so the model's point box has to be
 * filled by then.
 */
#include "solids/render/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "solids/acis/acis_subtypes.h"
#include "solids/acis/acis_topology.h"
#include "solids/geom/cone_cylinder.h"
#include "solids/geom/curve_intersection.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"
#include "solids/geom/nurbs_surface.h"
#include "solids/geom/plane_sphere_torus.h"
#include "solids/sat/sat_parser.h"

// Copy of the model's point box taken by setTolerances; drawIsolines tests the centres of torus
// circles against it.
aBox gRenderModelBox;

namespace {

// In force only while setTolerances measures the model box; each of the four is overwritten before
// it returns.
const double kStartAngleTol = 0.001, kStartDistanceTol = 1e-6, kStartDistanceSqTol = 0.0002, kStartUnitTol = 1e-6;
// A curve of 100 samples has 99 steps; the coarse check uses 8 steps and so 9 points; 8 halvings
// narrow a boundary to 1/256 of a sample step.
enum { kSampleCount = 100, kNurbsHits = 20, kCoarseSamples = 8, kBoundarySteps = 8 };

// Straight line through two points, also used beyond them; x0 and x1 must differ. For (1, 1e-5)
// and (5, 0.001), x = 3 gives 0.000505.
double fitLine(double x0, double y0, double x1, double y1, double x) {
  double slope = (y1 - y0) / (x1 - x0);
  return y0 + slope * (x - x0);
}

// The next coedge of a ring, or null once the ring has closed.
acis_CoEdge* ringNext(acis_CoEdge* c, acis_CoEdge* first) {
  // Only a return to the first coedge or a coedge linked to itself is recognised. A ring that
  // closes on a later coedge would run on, so callers also count their steps against
  // gSatChainLimit.
  acis_CoEdge* n = c->next();
  if (!n || n == c || n == first) return nullptr;
  return n;
}

// The curve has to be a circle or an ellipse: the result of the second cast is dereferenced
// untested. drawIsolines calls this only for records marked isConic.
c_Ellipse asEllipse(const c_Curve* curve) {
  if (const c_Circle* c = dynamic_cast<const c_Circle*>(curve)) return c_Ellipse(*c);
  return *dynamic_cast<const c_Ellipse*>(curve);
}

// A null curve leaves the flags at their defaults. ensureNURBS bases its static casts on these
// flags, so they must be filled in first.
void describeCurve(c_Curve* curve, CurveInfo& info) {
  info.curve = curve;
  if (!curve) return;
  info.isLine = curve->isA("c_Line");
  info.isCircle = curve->isA("c_Circle");
  info.isEllipse = curve->isA("c_Ellipse");
  info.isNURBS = dynamic_cast<c_NURBSCurve*>(curve) != nullptr;
  info.analytic = info.isLine || info.isCircle || info.isEllipse;
}

// Gives the curve in NURBS form and keeps it for later calls. A NURBS curve is lent as it is,
// while a circle or ellipse is converted over its full turn and owned by info. A line, or a failed
// allocation, yields null, and the caller skips the pair.
c_NURBSCurve* ensureNURBS(CurveInfo& info) {
  if (info.nurbs) return info.nurbs;
  if (info.isNURBS) {
    info.nurbs = static_cast<c_NURBSCurve*>(info.curve);
  } else if (info.isCircle) {
    info.nurbs = new (std::nothrow) c_ConicNURBSCurve(*static_cast<c_Circle*>(info.curve), 0, gTwoPi);
    info.ownsNurbs = true;
  } else if (info.isEllipse) {
    info.nurbs = new (std::nothrow) c_ConicNURBSCurve(*static_cast<c_Ellipse*>(info.curve), 0, gTwoPi);
    info.ownsNurbs = true;
  }
  return info.nurbs;
}

// Only NURBS curves report a range here; for others lo and hi stay unset, so the result must be
// tested before they are read.
bool curveParamRange(const c_Curve* c, double& lo, double& hi) {
  if (const c_NURBSCurve* n = dynamic_cast<const c_NURBSCurve*>(c)) {
    lo = n->minParam();
    hi = n->maxParam();
    return true;
  }
  return false;
}

}  // namespace

CurveInfo::~CurveInfo() {
  // A borrowed nurbs is the described curve itself, still in use by its edge or isoline record, so
  // only a converted conic is deleted.
  if (ownsNurbs) delete nurbs;
}

void setTolerances(int level) {
  // Fits the tolerances to the level and to the model's size, with R half the box diagonal. Two
  // straight lines meet at level 5, so there is no jump between the branches. With R = 10 the
  // distance tolerance is 1e-5 at level 1, 0.004 at level 5 and 0.1 at level 10.
  BasicAngleTol = kStartAngleTol;
  BasicDistanceTol = kStartDistanceTol;
  BasicDistanceSquaredTol = kStartDistanceSqTol;
  BasicUnitTol = kStartUnitTol;
  gRenderModelBox = acisPointBox.box;
  double R = std::sqrt(acisPointBox.box.squaredDiagonal()) / 2;
  // Written as a negated comparison so that NaN also falls back to 1, as does a model too small to
  // scale by.
  if (!(R >= 0.1) || !std::isfinite(R)) R = 1;
  double C = R < 10 ? 0.00025 : 0.0004;
  double x = level;
  if (level <= 5) {
    BasicAngleTol = fitLine(1, 1e-5, 5, 0.001, x);
    BasicDistanceTol = fitLine(1, R * 1e-6, 5, R * C, x);
    BasicUnitTol = fitLine(1, 1e-8, 5, 1e-6, x);
  } else {
    BasicAngleTol = fitLine(5, 0.001, 10, 0.006, x);
    BasicDistanceTol = fitLine(5, R * C, 10, 25 * R * C, x);
    BasicUnitTol = fitLine(5, 1e-6, 10, 0.001, x);
  }
  double D = BasicDistanceTol;
  // This is (R + D)^2 - R^2, the change in a squared distance when a length R grows by D. For R =
  // 10 and D = 0.004 it is 0.080016, far more than D squared.
  BasicDistanceSquaredTol = D * (D + 2 * R);
  setCoincTol(D);
}

GL_Renderer::GL_Renderer(acis_Body* body, const GL_RenderOptions& options, GL_Output* output)
    : mBody(body), mOptions(options), mOut(output) {
  // A face has a single surface kind, so the largest need of one kind is enough: three families of
  // circles for a sphere, two for NURBS, rotation and torus. With options 4 quadric, 2 sphere and
  // 3 NURBS the capacity is 6, or 8 with silhouettes. The closing 0 keeps negative options from
  // giving a negative size.
  int cap = std::max({options.quadricIsolines, 3 * options.sphereIsolines, 2 * options.nurbsIsolines,
                      2 * options.rotsurIsolines, 2 * options.torusIsolines, 0});
  if (options.addSilhouettes) cap += 2;
  mCapacity = cap;
  if (cap > 0) {
    mCurves.assign(cap, nullptr);
    mRecords.resize(cap);
  }
  // These are globals, so constructing another renderer changes the tolerances for this one too.
  setTolerances(options.toleranceLevel);
}

GL_Renderer::~GL_Renderer() { freeIsolines(); }

void GL_Renderer::freeIsolines() {
  // The renderer owns generated isolines and silhouettes alike, and mIsolineCount covers both.
  // Resetting the record also drops its partition nodes, whose coedge pointers belong to the
  // finished face.
  for (int i = 0; i < mIsolineCount; i++) {
    delete mCurves[i];
    mCurves[i] = nullptr;
    mRecords[i] = IsolineRecord();
  }
  mIsolineCount = mGeneratedCount = 0;
}

void GL_Renderer::addDrawnPoint(const aPoint& p) {
  // Face boxes stay in the body's own frame: classification tests untransformed points.
  if (!mFaceBoxGrowth || !mFace) return;
  // Minima sit in 0 to 2 and maxima in 3 to 5. The first point sets both, since the old contents
  // mean nothing until mFaceBoxValid is true.
  double* b = mFace->mFaceBox;
  if (!mFace->mFaceBoxValid) {
    b[0] = b[3] = p.x;
    b[1] = b[4] = p.y;
    b[2] = b[5] = p.z;
    mFace->mFaceBoxValid = true;
    return;
  }
  b[0] = std::min(b[0], p.x);
  b[1] = std::min(b[1], p.y);
  b[2] = std::min(b[2], p.z);
  b[3] = std::max(b[3], p.x);
  b[4] = std::max(b[4], p.y);
  b[5] = std::max(b[5], p.z);
}

// ---- body ----

void GL_Renderer::render(int index) {
  mOut->newList(index, 0x1300);
  mOut->colour3f(mOptions.baseColour.r, mOptions.baseColour.g, mOptions.baseColour.b);
  mViewInBody = mOptions.viewDir;
  acis_Transform* tr = mBody ? mBody->transform() : nullptr;
  if (tr) {
    const double* s = tr->mMatrix.m;  // rows (a11 a12 a13 0) (a21..) (a31..) (t1 t2 t3 scale)
    double scale = s[15];
    // A zero or non-finite scale would collapse or spoil every point, so it counts as 1.
    if (!std::isfinite(scale) || scale == 0) scale = 1;
    // A point maps to scale * (p A) + t, A the stored 3 x 3 part taken as row vectors.
    double gl[16];
    // Same index on both sides: a matrix stored by rows for row vectors has the memory layout of
    // one stored by columns for column vectors. The scale applies to the 3 x 3 part alone. With
    // scale 2, no rotation and translation (5, 0, 0), the point (1, 0, 0) goes to (7, 0, 0).
    for (int c = 0; c < 3; c++)
      for (int r = 0; r < 3; r++) gl[c * 4 + r] = scale * s[c * 4 + r];
    gl[3] = gl[7] = gl[11] = 0;
    gl[12] = s[12];
    gl[13] = s[13];
    gl[14] = s[14];
    gl[15] = 1;
    mOut->pushMatrix();
    mOut->multMatrix(gl);
    // The same mapping as gl, transposed into row order.
    double bm[16] = {gl[0], gl[4], gl[8],  gl[12], gl[1], gl[5], gl[9], gl[13],
                     gl[2], gl[6], gl[10], gl[14], 0,     0,     0,     1};
    mBodyMatrix = aMatrix4(bm);
    mBodyMatrixActive = true;
    const aVector& v = mOptions.viewDir;
    // Dotting the direction with each row multiplies by the transpose, which undoes a rotation and
    // brings the view into body coordinates, where silhouettes are computed. Translation has no
    // effect on a direction and the uniform scale only on its length.
    mViewInBody = aVector(s[0] * v.x + s[1] * v.y + s[2] * v.z, s[4] * v.x + s[5] * v.y + s[6] * v.z,
                          s[8] * v.x + s[9] * v.y + s[10] * v.z);
  }
  bool c = mBody && applyColour(mBody->mAttrib);
  // One budget shared by lumps, shells, faces and wires, so a chain that loops back on itself
  // still ends. It bounds the total of all four, not each chain.
  int guard = gSatChainLimit;
  for (acis_Lump* lump = mBody ? mBody->lump() : nullptr; lump && guard-- > 0; lump = lump->next()) {
    bool l = applyColour(lump->mAttrib);
    for (acis_Shell* shell = lump->shell(); shell && guard-- > 0; shell = shell->next()) {
      bool s = applyColour(shell->mAttrib);
      for (acis_Face* face = shell->face(); face && guard-- > 0; face = face->next()) drawFace(face);
      // Wires follow the shell's faces, so an edge already drawn for a face is skipped here by its
      // flag.
      for (acis_Wire* w = dynamic_cast<acis_Wire*>(shell->mWire); w && guard-- > 0;
           w = dynamic_cast<acis_Wire*>(w->mNext))
        drawWireEdges(w);
      if (s) popColour();
    }
    if (l) popColour();
  }
  if (tr) {
    mOut->popMatrix();
    mBodyMatrixActive = false;
  }
  if (c) popColour();
  mOut->endList();
}

// Walks the attribute chain and applies each colour whose kind is enabled, so the last match wins.
// The state is pushed at most once, before the first match, and the result tells the caller
// whether it owes one popColour. While mColourDepth is above zero, drawIsolines leaves its own
// colours unset.
bool GL_Renderer::applyColour(acis_Entity* attrib) {
  bool pushed = false;
  int guard = gSatChainLimit;
  for (acis_Entity* a = attrib; a && guard-- > 0;) {
    const char* name = a->typeName();
    bool use = (mOptions.applyIndexColours && !std::strcmp(name, "color-adesk-attrib")) ||
               (mOptions.applyTslColours && !std::strcmp(name, "colour-tsl-attrib")) ||
               (mOptions.applyRgbColours && !std::strcmp(name, "rgb_color-st-attrib"));
    if (use) {
      if (!pushed) {
        mOut->pushAttrib(1);
        mColourDepth++;
        pushed = true;
      }
      if (auto* ca = dynamic_cast<acis_ColorAttribBase*>(a)) mOut->colourOf(ca->color());
    }
    auto* ab = dynamic_cast<acis_AttribBase*>(a);
    // An entry that is not an attribute ends the chain.
    a = ab ? ab->mNext : nullptr;
  }
  return pushed;
}

void GL_Renderer::popColour() {
  mColourDepth--;
  mOut->popAttrib();
}

// ---- faces ----

void GL_Renderer::drawFace(acis_Face* face) {
  // Set before anything else, because box growth and the piece checks work on mFace; cleared at
  // the end so that wire edges drawn later do not widen this face's box.
  mFace = face;
  characterizeUnderlyingSurface(face);
  generateIsolines(face);
  bool c = applyColour(face->mAttrib);
  int guard = gSatChainLimit;
  for (acis_Loop* loop = face->loop(); loop && guard-- > 0; loop = loop->next()) {
    acis_CoEdge* first = loop->coedge();
    for (acis_CoEdge* ce = first; ce && guard-- > 0; ce = ringNext(ce, first)) {
      c_Surface* other = nullptr;
      c_Plane plane;
      acis_CoEdge* partner = ce->partner();
      acis_Loop* pl = partner ? dynamic_cast<acis_Loop*>(partner->mLoop) : nullptr;
      acis_Face* pf = pl ? dynamic_cast<acis_Face*>(pl->mFace) : nullptr;
      // The surface across the edge, or failing that the edge's own plane, gives
      // updateSurfaceCurvePartitions something simpler to intersect than the edge curve. The plane
      // lives for this one pass only, so the pointer must not be kept.
      if (pf && pf->getCryphSurface())
        other = pf->getCryphSurface();
      else if (ce->getPlanarPlane(plane))
        other = &plane;
      updateSurfaceCurvePartitions(other, ce);
      growFaceBoxFromEdge(ce);
      drawEdge(ce);
    }
  }
  // Needs the crossings from all loops: with some missing, the alternation between entering and
  // leaving breaks down.
  drawIsolines(face);
  freeIsolines();
  if (c) popColour();
  mFace = nullptr;
}

void GL_Renderer::growFaceBoxFromEdge(acis_CoEdge* coedge) {
  // Every edge of the face widens its box, also the ones an earlier face has drawn already:
  // otherwise the box can miss part of the face and classification answers "outside".
  acis_Edge* e = coedge->edge();
  if (!e) return;
  acis_Vertex* s = e->start();
  acis_Vertex* t = e->end();
  if (s) addDrawnPoint(s->getPoint());
  if (t) addDrawnPoint(t->getPoint());
  acis_Curve* cv = e->curve();
  if (!cv) return;
  if (auto* el = dynamic_cast<acis_Ellipse*>(cv)) {
    double t0 = 0, t1 = gTwoPi;
    if (s && t && s != t) {
      t0 = el->mEllipse->getParameterOf(s->getPoint());
      t1 = el->mEllipse->getParameterOf(t->getPoint());
      // A sense of 1 means the edge runs against its curve, so the ends change places to keep the
      // parameters ascending along the arc.
      if (e->mSense == 1) std::swap(t0, t1);
      // An arc through the seam: t0 = 5 and t1 = 1 become 5 to 7.283, and the 15 points between
      // the ends then follow the true arc rather than its complement.
      if (t1 <= t0) t1 += gTwoPi;
    }
    for (int k = 1; k < 16; k++) {
      aPoint p;
      el->mEllipse->getPointAt(t0 + k * (t1 - t0) / 16, p);
      addDrawnPoint(p);
    }
  } else if (auto* ic = dynamic_cast<acis_Intcurve*>(cv)) {
    // With positive weights a NURBS curve stays within the hull of its control points, so a box
    // around them encloses the curve, though perhaps loosely.
    if (c_NURBSCurve* n = ic->nurbs()) {
      for (int i = 0; i < n->numberCtlPts(); i++) {
        aPoint p;
        if (n->controlPoint(i, p)) addDrawnPoint(p);
      }
    }
  }
}

void GL_Renderer::characterizeUnderlyingSurface(acis_Face* face) {
  mKind = kNone;
  mSurface = nullptr;
  mHalfAngle = 0;
  acis_Surface* rec = face->surface();
  if (!rec) return;
  // A surface of a class not listed keeps kNone but leaves mSurface set: it gets no isolines, yet
  // silhouettes may still be asked for.
  c_Surface* s = rec->getCryphSurface();
  if (s) {
    mSurface = s;
    const char* n = s->className();
    if (!std::strcmp(n, "c_Cone")) {
      mKind = kCone;
      mHalfAngle = static_cast<c_Cone*>(s)->halfAngle();
    } else if (!std::strcmp(n, "c_Cylinder")) {
      mKind = kCylinder;
    } else if (!std::strcmp(n, "c_EllCone")) {
      mKind = kEllCone;
      mHalfAngle = static_cast<c_EllCone*>(s)->halfAngle();
    } else if (!std::strcmp(n, "c_EllCylinder")) {
      mKind = kEllCylinder;
    } else if (!std::strcmp(n, "c_Sphere")) {
      mKind = kSphere;
    } else if (!std::strcmp(n, "c_NURBSSurface")) {
      mKind = kNURBS;
    } else if (!std::strcmp(n, "c_Torus")) {
      mKind = kTorus;
    }
    return;
  }
  if (auto* sp = dynamic_cast<acis_Spline*>(rec)) {
    // Tested before the NURBS form, so a rotation surface gets its isolines from its own data.
    // mSurface stays null, and with it the silhouettes are left out.
    if (sp->mData && sp->mData->mName == "rotsur") {
      mKind = kRotation;
    } else if (c_NURBSSurface* ns = sp->getNURBSSurface()) {
      mKind = kNURBS;
      mSurface = ns;
    }
  }
}

void GL_Renderer::generateIsolines(acis_Face* face) {
  mIsolineCount = mGeneratedCount = 0;
  if (mCapacity == 0) return;
  bool generic = true, quadric = false;
  int n = 0;
  int reserve = mOptions.addSilhouettes ? 2 : 0;
  // Two slots are held back for silhouettes. The generators below are not told the array's size,
  // so each count is compared with the room first; a family that does not fit is left out whole.
  int room = mCapacity - reserve;
  c_Curve** out = mCurves.data();
  bool selfIntersecting = false;
  double bound = 0;
  aPoint inside[2];
  int insideCount = 0;
  switch (mKind) {
    case kCone:
    case kCylinder:
    case kEllCone:
    case kEllCylinder:
      if (mOptions.quadricIsolines <= room) n = mSurface->isolineCurves(mOptions.quadricIsolines, out);
      // Not generic means that drawIsolines skips the face altogether when no edge has cut any
      // isoline.
      generic = false;
      quadric = true;
      break;
    case kSphere:
      if (3 * mOptions.sphereIsolines <= room)
        n = static_cast<c_Sphere*>(mSurface)->axisCircles(mOptions.sphereIsolines, out);
      break;
    case kTorus: {
      auto* t = static_cast<c_Torus*>(mSurface);
      if (2 * mOptions.torusIsolines <= room) n = t->generateCircles(mOptions.torusIsolines, out);
      double b = t->thetaLimit();
      // A limit below pi means the tube circle reaches the axis before its half turn and the
      // surface crosses itself. The two axis points lie at heights plus and minus r sin(b): for r
      // = 2 and b = 2.0944, at 1.732 and -1.732. Those inside the face become ends of the bounded
      // circles below.
      if (std::fabs(b - gPi) > BasicAngleTol) {
        selfIntersecting = true;
        bound = b;
        double r = t->minorRadius();
        aPoint p[2] = {t->origin() + (r * std::sin(b)) * t->wAxis(), t->origin() - (r * std::sin(b)) * t->wAxis()};
        for (const aPoint& q : p)
          if (face->classify(q) == kFaceInside) inside[insideCount++] = q;
      }
      break;
    }
    case kNURBS:
      if (mSurface && 2 * mOptions.nurbsIsolines <= room) n = mSurface->isolineCurves(mOptions.nurbsIsolines, out);
      break;
    case kRotation: {
      auto* sp = dynamic_cast<acis_Spline*>(face->surface());
      if (sp && sp->mData && 2 * mOptions.rotsurIsolines <= room)
        n = sp->mData->rotSurIsolines(mOptions.rotsurIsolines, out);
      break;
    }
    case kNone:
      break;
  }
  n = std::clamp(n, 0, room);
  // Curves below mGeneratedCount are isolines and those from it on are silhouettes; drawIsolines
  // changes colour at that index.
  mGeneratedCount = mIsolineCount = n;
  if (mOptions.addSilhouettes && mSurface) {
    c_Curve* sil[8] = {};
    int k = std::clamp(mSurface->silhouetteCurves(mViewInBody, sil), 0, 8);
    for (int i = 0; i < k; i++) {
      // Silhouettes may also use slots the isolines left free. Those that do not fit are deleted
      // here, because ownership has already passed to this method.
      if (mIsolineCount < mCapacity)
        mCurves[mIsolineCount++] = sil[i];
      else
        delete sil[i];
    }
  }
  if (!face->surface()) return;
  for (int i = 0; i < mIsolineCount; i++) {
    IsolineRecord& r = mRecords[i];
    r = IsolineRecord();
    r.curve = mCurves[i];
    r.isConic = r.curve && (r.curve->isA("c_Circle") || r.curve->isA("c_Ellipse"));
    r.generic = generic;
    r.quadric = quadric;
  }
  if (selfIntersecting) {
    // The odd-numbered curves are limited to angles between -bound and bound. Their axis points go
    // in before bounded is set, so the range test in addPartitionPoint does not apply to them.
    for (int i = 1; i < mIsolineCount; i += 2) {
      IsolineRecord& r = mRecords[i];
      if (!r.curve) continue;
      for (int k = 0; k < insideCount; k++) addPartitionPointAt(r, inside[k], nullptr);
      r.bounded = true;
      r.bound = bound;
    }
  }
}

// ---- partitions ----

void GL_Renderer::updateSurfaceCurvePartitions(c_Surface* other, acis_CoEdge* coedge) {
  // Finds where one edge meets each isoline, by the simplest means available: curve against curve
  // if either is a line or analytic, else the isoline against a neighbouring plane or sphere, else
  // a numeric search between two NURBS forms. Points found on the neighbouring surface may lie off
  // the edge, which is why each goes through addClassifiedPoint.
  CurveInfo E;
  describeCurve(coedge->getCryphCurve(), E);
  if (!E.curve) return;
  for (int i = 0; i < mIsolineCount; i++) {
    IsolineRecord& rec = mRecords[i];
    if (!rec.curve) continue;
    CurveInfo I;
    describeCurve(rec.curve, I);
    if (E.isLine || I.isLine || (E.isNURBS && I.analytic) || (E.analytic && (I.isNURBS || I.analytic))) {
      c_IntersectionResult r(*I.curve, *E.curve);
      addIntersectionPartitions(r, coedge, rec);
    } else if (other && (other->isA("c_Plane") || other->isA("c_Sphere"))) {
      c_IntersectionResult r(*I.curve, *other);
      addIntersectionPartitions(r, coedge, rec);
    } else {
      c_NURBSCurve* a = ensureNURBS(I);
      c_NURBSCurve* b = ensureNURBS(E);
      if (!a || !b) continue;
      aPoint pts[kNurbsHits];
      int k = intersectNurbsCurves(*a, *b, pts, kNurbsHits);
      if (k >= kNurbsHits) k = 0;  // a full list means the search gave up
      for (int j = 0; j < k; j++) addClassifiedPoint(rec, pts[j], coedge);
    }
  }
}

void GL_Renderer::addClassifiedPoint(IsolineRecord& rec, const aPoint& p, acis_CoEdge* coedge) {
  // Counts a vertex for the coedge that starts there and not for the one that ends there, so a
  // crossing at a corner is entered once. A coedge that is its own successor has no follower to
  // count its end, so there the end is accepted too.
  int c = coedge->classifyPoint(p);
  if (c == ecOnStartV || c == ecOnStartAndEndV || c == ecIn)
    addPartitionPointAt(rec, p, coedge);
  else if (c == ecOnEndV && coedge->next() == coedge)
    addPartitionPointAt(rec, p, coedge);
}

void GL_Renderer::addIntersectionPartitions(const c_IntersectionResult& result, acis_CoEdge* coedge,
                                            IsolineRecord& rec) {
  if (result.status() != c_IntersectionResult::kFound) return;
  int n = result.count();
  for (int i = 0; i < n; i++) {
    IntersectionCursor cur(result, i);
    int kind = cur.kind();
    if (kind == IntersectionCursor::kPointItem) {
      aPoint p;
      if (cur.point(p)) addClassifiedPoint(rec, p, coedge);
    } else if (kind == IntersectionCursor::kCurveItem || kind == IntersectionCursor::kWhole) {
      // An overlap becomes an interval only if the edge and the isoline are equal as curves.
      c_Curve* ec = coedge->getCryphCurve();
      if (ec && ec->isEqual(*rec.curve)) addEdgeInterval(rec, coedge);
    }
  }
}

void GL_Renderer::addPartitionPoint(IsolineRecord& rec, const aPoint& p, double t, acis_CoEdge* coedge) {
  if (!std::isfinite(t)) return;
  // Crossings on the part of a self-crossing torus circle that is not drawn are dropped.
  if (rec.bounded && (t < -rec.bound || t > rec.bound)) return;
  auto& parts = rec.partitions;
  for (size_t i = 0; i < parts.size(); i++) {
    // A crossing within the angle tolerance of an existing node is not added again, since a double
    // entry would upset the alternation. The two coedges of a seam share one edge, which is why
    // edges are compared rather than coedges: crossing both leaves the isoline on the same side,
    // so the node goes.
    if (std::fabs(parts[i].t1 - t) < BasicAngleTol) {
      // The same edge reporting a crossing twice (a seam) cancels it.
      if (parts[i].kind == 1 && parts[i].coedge && coedge && parts[i].coedge->edge() == coedge->edge())
        parts.erase(parts.begin() + static_cast<long>(i));
      return;
    }
  }
  PartitionNode node;
  node.kind = 1;
  node.p1 = node.p2 = p;
  node.t1 = node.t2 = t;
  node.coedge = coedge;
  // Keeps nodes in ascending t1, the order in which drawIsolines pairs neighbours.
  auto at = std::find_if(parts.begin(), parts.end(), [t](const PartitionNode& q) { return q.t1 >= t; });
  parts.insert(at, node);
  mPartitionsAdded = true;
}

void GL_Renderer::addPartitionPointAt(IsolineRecord& rec, const aPoint& p, acis_CoEdge* coedge) {
  addPartitionPoint(rec, p, rec.curve->getParameterOf(p), coedge);
}

void GL_Renderer::addEdgeInterval(IsolineRecord& rec, acis_CoEdge* coedge) {
  acis_Edge* e = coedge->edge();
  acis_Vertex* s = e ? e->start() : nullptr;
  acis_Vertex* t = e ? e->end() : nullptr;
  // A closed edge has the same vertex at both ends and gives no interval to record.
  if (!s || !t || s == t) return;
  aPoint p0 = s->getPoint(), p1 = t->getPoint();
  double t0 = rec.curve->getParameterOf(p0), t1 = rec.curve->getParameterOf(p1);
  if (!std::isfinite(t0) || !std::isfinite(t1)) return;
  if (t1 < t0) {
    std::swap(t0, t1);
    std::swap(p0, p1);
  }
  auto& parts = rec.partitions;
  // Point crossings already entered at the ends, for instance by neighbouring coedges, give way to
  // the interval node; otherwise each end would count twice.
  for (double q : {t0, t1}) {
    auto it = std::find_if(parts.begin(), parts.end(),
                           [q](const PartitionNode& n) { return std::fabs(n.t1 - q) < BasicAngleTol; });
    if (it != parts.end()) parts.erase(it);
  }
  PartitionNode node;
  // Pieces run from one node's t2 to the next node's t1, so the stretch from t0 to t1 is left to
  // the edge itself.
  node.kind = 2;
  node.p1 = p0;
  node.p2 = p1;
  node.t1 = t0;
  node.t2 = t1;
  node.coedge = coedge;
  auto at = std::find_if(parts.begin(), parts.end(), [t0](const PartitionNode& q) { return q.t1 >= t0; });
  parts.insert(at, node);
  mPartitionsAdded = true;
}

// ---- edges ----

void GL_Renderer::drawEdge(acis_CoEdge* coedge) {
  acis_Edge* e = coedge ? coedge->edge() : nullptr;
  // The flag marks an edge as drawn, so one shared by two faces goes out once.
  if (!e || e->mFlag || !e->curve()) return;
  acis_Vertex* s = e->start();
  acis_Vertex* t = e->end();
  if (s) addDrawnPoint(s->getPoint());
  if (t) addDrawnPoint(t->getPoint());
  // From here on the ends follow the curve's own direction, as the ellipse and intcurve parameters
  // expect.
  if (e->mSense == 1) std::swap(s, t);
  bool c = applyColour(e->mAttrib);
  acis_Curve* cv = e->curve();
  const char* type = cv->typeName();
  if (!std::strcmp(type, "straight")) {
    drawStraightEdge(s, t);
    e->mFlag = true;
  } else if (!std::strcmp(type, "ellipse")) {
    drawEllipseEdge(e, s, t);
    e->mFlag = true;
  } else if (!std::strcmp(type, "intcurve")) {
    // A failure leaves the flag unset, so another coedge of the same edge may try again. The other
    // types are flagged whatever came out.
    if (drawIntcurveEdge(static_cast<acis_Intcurve*>(cv), s, t)) e->mFlag = true;
  } else {
    e->mFlag = true;
  }
  if (c) popColour();
}

void GL_Renderer::drawStraightEdge(acis_Vertex* start, acis_Vertex* end) {
  // Needs only the two vertices, not the curve. drawEdge has already put both into the face box.
  if (!start || !end) return;
  aPoint a = start->getPoint(), b = end->getPoint();
  mOut->begin(1);
  mOut->vertex(a.x, a.y, a.z);
  mOut->vertex(b.x, b.y, b.z);
  mOut->end();
}

void GL_Renderer::drawEllipseEdge(acis_Edge* edge, acis_Vertex* start, acis_Vertex* end) {
  auto* el = dynamic_cast<acis_Ellipse*>(edge->curve());
  if (!el || !el->mEllipse || !start || !end) return;
  c_Ellipse copy(*el->mEllipse);
  double t0 = 0, t1 = gTwoPi;
  // One shared vertex means a full turn. Otherwise t1 may be below t0 for an arc through the seam,
  // and the pair is passed on as it is.
  if (start != end) {
    t0 = copy.getParameterOf(start->getPoint());
    t1 = copy.getParameterOf(end->getPoint());
  }
  mOut->drawCurve(&copy, t0, t1, this);
}

bool GL_Renderer::drawIntcurveEdge(acis_Intcurve* curve, acis_Vertex* start, acis_Vertex* end) {
  double t0 = 0, t1 = 0;
  // The answer picks the method: 1 draws the whole NURBS curve, 0 samples between t0 and t1, 2
  // takes the points of the curve's summary. Anything else reports failure to drawEdge.
  switch (curve->parameterRange(start, end, t0, t1)) {
    case 1:
      return mOut->drawNURBSCurve(curve->nurbs(), this);
    case 0: {
      if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
      if (t1 < t0) std::swap(t0, t1);
      mOut->begin(3);
      for (int k = 0; k < kSampleCount; k++) {
        aPoint p;
        // A point that cannot be evaluated is left out, and its neighbours are joined directly.
        if (!curve->getPointAt(t0 + k * (t1 - t0) / (kSampleCount - 1), p)) continue;
        mOut->vertex(p.x, p.y, p.z);
        addDrawnPoint(p);
      }
      mOut->end();
      return true;
    }
    case 2: {
      // Tested before begin, so a failure leaves no open primitive behind.
      if (!curve->beginSummarySampling()) return false;
      mOut->begin(3);
      aPoint p;
      while (curve->nextSummarySample(p)) {
        mOut->vertex(p.x, p.y, p.z);
        addDrawnPoint(p);
      }
      mOut->end();
      return true;
    }
    default:
      return false;
  }
}

void GL_Renderer::drawWireEdges(acis_Wire* wire) {
  bool c = applyColour(wire->mAttrib);
  acis_CoEdge* first = dynamic_cast<acis_CoEdge*>(wire->mCoEdge);
  int guard = gSatChainLimit;
  for (acis_CoEdge* ce = first; ce && guard-- > 0; ce = ringNext(ce, first)) drawEdge(ce);
  if (c) popColour();
}

// ---- isolines ----

void GL_Renderer::drawIsolines(acis_Face* face) {
  if (mIsolineCount == 0) return;
  // Record 0 speaks for all, since generateIsolines gives every record of a face the same generic
  // and quadric values.
  if (!mPartitionsAdded && !mRecords[0].generic) return;
  bool segmentList = mRecords[0].quadric;
  if (segmentList) mOut->begin(1);
  // Classification relies on the box built from the edges, so isoline points must not widen it
  // while pieces are being judged.
  mFaceBoxGrowth = false;
  const GL_Colour& ic = mOptions.isolineColour;
  const GL_Colour& sc = mOptions.silhouetteColour;
  if (mGeneratedCount > 0 && mColourDepth == 0) mOut->colour3f(ic.r, ic.g, ic.b);
  for (int i = 0; i < mIsolineCount; i++) {
    if (i == mGeneratedCount && mColourDepth == 0) mOut->colour3f(sc.r, sc.g, sc.b);
    IsolineRecord& rec = mRecords[i];
    auto& parts = rec.partitions;
    if (!rec.curve) {
      parts.clear();
      continue;
    }
    bool haveAside = false;
    PartitionNode aside;
    std::unique_ptr<c_Ellipse> ell;
    if (rec.isConic) {
      if (parts.size() == 1 && parts[0].kind == 2) {
        parts.clear();  // the isoline is an edge
        continue;
      }
      ell = std::make_unique<c_Ellipse>(asEllipse(rec.curve));
      if (parts.size() >= 2) {
        if (!rec.bounded && parts[0].coedge) {
          acis_CoEdge* ce = parts[0].coedge;
          aVector T = ce->tangentAt(parts[0].p1);
          aVector S = ell->tangentAtAngle(parts[0].t1);
          acis_Loop* l = dynamic_cast<acis_Loop*>(ce->mLoop);
          acis_Face* f = l ? dynamic_cast<acis_Face*>(l->mFace) : nullptr;
          // For a loop running counterclockwise about the normal, N x T points into the face. With
          // N = (0, 0, 1) and T = (1, 0, 0) that is (0, 1, 0), so an isoline heading along (0, -1,
          // 0) gives -1 and is leaving. If no face is found, S x T as normal makes the sign
          // negative unless S and T are parallel, so the isoline then counts as leaving.
          aVector N = f ? f->faceNormal(parts[0].p1) : cross(S, T);
          if (dot(cross(N, T), S) < 0) {
            // Leaves the face at the first node: the last piece wraps through the seam.
            aside = parts[0];
            haveAside = true;
            parts.erase(parts.begin());
          }
        }
      } else {
        // With fewer than two crossings the conic is judged as a whole. Up to three probes a third
        // of the range apart look for a clear answer, on a full circle at about 0.832, 2.926 and
        // 5.021; classify2 then settles the last point if all were undecided.
        double lo = rec.bounded ? -rec.bound : 0, hi = rec.bounded ? rec.bound : gTwoPi;
        double range = hi - lo, t = lo + 0.1324 * range;
        int result = kFaceUndecided;
        aPoint p;
        for (int k = 0; k < 3; k++) {
          ell->getPointAt(t, p);
          result = face->classify(p);
          if (result != kFaceUndecided) break;
          t += range / 3;
          if (t > hi) t -= range;
        }
        if (result == kFaceUndecided) result = face->classify2(p);
        if (result == kFaceInside) {
          bool draw = true;
          // On a torus with real boundary loops, a circle is drawn only if its centre lies within
          // the model's box.
          if (mKind == kTorus && !face->allLoopsWithoutGeometry()) draw = gRenderModelBox.contains(ell->centre());
          if (draw && !drawClippedToFace(ell.get(), lo, hi)) mOut->drawCurve(ell.get(), lo, hi, this);
        }
        parts.clear();
        continue;
      }
    }
    if (mKind == kCone && mHalfAngle > 0.02 && rec.curve->isA("c_Line") && parts.size() % 2 == 1 &&
        face->anyLoopWithoutGeometry()) {
      // A loop without geometry yields no crossing and can leave a line with an odd count. The
      // surface's origin supplies the missing end: one crossing becomes two nodes and so one
      // piece.
      if (auto* q = dynamic_cast<c_Quadric*>(mSurface)) addPartitionPointAt(rec, q->origin(), nullptr);
    }
    if (auto* nc = dynamic_cast<c_NURBSCurve*>(rec.curve)) {
      if (parts.empty()) {
        drawUnpartitionedNURBSIsoline(face, nc, i < mOptions.nurbsIsolines);
        continue;
      }
      if (parts.size() % 2 == 1) closeOddPartition(rec);
    }
    // The pieces between neighbouring crossings, in parameter order; a circle also has the piece
    // from its last crossing through the seam back to its first. Crossings alternate between
    // entering and leaving the face, which gives every other piece; each piece is then checked
    // at its middle against the face's loops, and the check decides where it can: a crossing
    // missed or reported twice would otherwise draw the piece outside the face and leave out
    // the one inside.
    if (haveAside) parts.insert(parts.begin(), aside);
    size_t n = parts.size();
    // A full conic closes on itself: 4 nodes give 4 pieces, the last through the seam. A line or
    // bounded circle with 4 nodes has only the 3 between them.
    size_t pieces = rec.isConic && !rec.bounded && n >= 2 ? n : (n >= 1 ? n - 1 : 0);
    for (size_t k = 0; k < pieces; k++) {
      const PartitionNode& o = parts[k];
      const PartitionNode& v = parts[(k + 1) % n];
      // Without the check: the pieces from the first node on, or from the second when the
      // isoline leaves the face at the first; never the piece through the seam otherwise.
      bool drawn = haveAside ? k % 2 == 1 : k % 2 == 0 && k + 1 < n;
      // An undecided answer keeps the alternation. On a circle with 4 nodes that is pieces 0 and
      // 2, or 1 and 3 when it leaves the face at the first node.
      int side = isolinePieceSide(rec, ell.get(), o, v);
      if (side == kFaceInside)
        drawn = true;
      else if (side == kFaceOutside)
        drawn = false;
      if (!drawn) continue;
      if (rec.isConic) {
        mOut->drawCurve(ell.get(), o.t2, v.t1, this);
      } else if (rec.quadric) {
        // Straight pieces add their two ends to the one primitive opened before the loop.
        mOut->vertex(o.p2.x, o.p2.y, o.p2.z);
        mOut->vertex(v.p1.x, v.p1.y, v.p1.z);
      } else {
        drawCurveBetween(rec.curve, o.t2, v.t1);
      }
    }
    parts.clear();
  }
  if (segmentList) mOut->end();
  // Restores what the next face expects: no crossings noted, the base colour for its edges and a
  // box that grows again.
  mPartitionsAdded = false;
  const GL_Colour& bc = mOptions.baseColour;
  if (mColourDepth == 0) mOut->colour3f(bc.r, bc.g, bc.b);
  mFaceBoxGrowth = true;
}

int GL_Renderer::isolinePieceSide(const IsolineRecord& rec, const c_Ellipse* ell, const PartitionNode& from,
                                  const PartitionNode& to) {
  if (!mFace) return kFaceUndecided;
  aPoint p;
  if (rec.isConic) {
    if (!ell) return kFaceUndecided;
    double a = from.t2, b = to.t1;
    // For a piece from 5.5 to 0.5, b becomes 6.783 and the middle 6.142, just before the seam.
    // Without the turn, 3.0 on the opposite side would be tested.
    if (b <= a) b += gTwoPi;  // through the seam, as the piece is drawn
    if (!std::isfinite(a) || !std::isfinite(b) || b - a < BasicAngleTol) return kFaceUndecided;
    ell->getPointAt((a + b) / 2, p);
  } else if (rec.quadric) {
    p = aPoint((from.p2.x + to.p1.x) / 2, (from.p2.y + to.p1.y) / 2, (from.p2.z + to.p1.z) / 2);
    if (from.p2.squaredDistance(to.p1) < BasicDistanceSquaredTol) return kFaceUndecided;
  } else {
    double a = from.t2, b = to.t1, lo, hi;
    if (curveParamRange(rec.curve, lo, hi)) {
      // The same replacement and clamping as in drawCurveBetween, so the point tested lies on the
      // piece that would be drawn.
      if (!rec.curve->isValidParameter(a)) a = lo;
      if (!rec.curve->isValidParameter(b)) b = hi;
      a = std::clamp(a, lo, hi);
      b = std::clamp(b, lo, hi);
    }
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(b - a) < BasicAngleTol) return kFaceUndecided;
    rec.curve->getPointAt((a + b) / 2, p);
  }
  int side = mFace->classify(p);
  // Any other answer from classify is folded into undecided, which leaves the choice to the
  // alternation.
  return side == kFaceInside || side == kFaceOutside ? side : kFaceUndecided;
}

// Adds one end of the curve as a node so that the crossings pair up. It needs at least one node.
// With a single crossing away from both ends, the middle of the longer side is classified: on 0 to
// 10 with a crossing at 3, the point at 6.5 being inside adds 10, and outside adds 0.
void GL_Renderer::closeOddPartition(IsolineRecord& rec) {
  auto* nc = static_cast<c_NURBSCurve*>(rec.curve);
  double lo = nc->minParam(), hi = nc->maxParam();
  auto& parts = rec.partitions;
  double at;
  bool several = parts.size() > 1;
  if (!several) {
    double b = parts[0].t1;
    if (std::fabs(b - lo) < BasicAngleTol) {
      at = hi;
    } else if (std::fabs(b - hi) < BasicAngleTol) {
      at = lo;
    } else {
      double farEnd = (b - lo < hi - b) ? hi : lo;
      double nearEnd = farEnd == lo ? hi : lo;
      aPoint p;
      nc->getPointAt((farEnd + b) / 2, p);
      int c = mFace ? mFace->classify(p) : kFaceUndecided;
      if (c == kFaceOutside)
        at = nearEnd;
      else if (c == kFaceInside)
        at = farEnd;
      else
        several = true;
    }
  }
  if (several) {
    // Closes at the end with the wider gap. On 0 to 10 with nodes 2, 5 and 9, the gaps are 2 and
    // 1, so 0 is added and the pieces are 0 to 2 and 5 to 9.
    double f = parts.front().t2, l = parts.back().t1;
    at = (hi - l < f - lo) ? lo : hi;
  }
  aPoint p;
  nc->getPointAt(at, p);
  addPartitionPoint(rec, p, at, nullptr);
}

void GL_Renderer::drawUnpartitionedNURBSIsoline(acis_Face* face, c_NURBSCurve* curve, bool firstDirection) {
  double lo = curve->minParam(), hi = curve->maxParam();
  if (mKind == kRotation) {
    double r = hi - lo;
    if (!(r > 0)) return;
    // Probes at 0.213, 0.523 and 0.833 of the range; the first clear answer decides for the whole
    // curve, and if none is clear nothing is drawn.
    for (double t = lo + 0.213 * r; t < hi; t += 0.31 * r) {
      aPoint p;
      curve->getPointAt(t, p);
      int c = face->classify(p);
      if (c == kFaceInside) {
        mOut->drawNURBSCurve(curve, this);
        return;
      }
      if (c == kFaceOutside) return;
    }
    return;
  }
  if (acis_Surface* s = face->surface()) {
    // The surface record may limit a direction more tightly than the curve does. Only finite
    // limits inside the curve's range narrow it.
    const acis_Interval& iv = firstDirection ? s->mU : s->mV;
    double a = lo, b = hi;
    bool narrowed = false;
    if (iv.mHighFinite && iv.mHigh < hi) {
      b = iv.mHigh;
      narrowed = true;
    }
    if (iv.mLowFinite && iv.mLow > lo) {
      a = iv.mLow;
      narrowed = true;
    }
    if (drawClippedToFace(curve, a, b)) return;
    // drawNURBSCurve takes no range, so a narrowed curve is sampled instead.
    if (narrowed)
      drawCurveSamples(curve, a, b);
    else
      mOut->drawNURBSCurve(curve, this);
    return;
  }
  if (drawClippedToFace(curve, lo, hi)) return;
  mOut->drawNURBSCurve(curve, this);
}

bool GL_Renderer::drawClippedToFace(const c_Curve* curve, double a, double b) {
  // Returning false asks the caller to draw the curve whole; true means it has been dealt with,
  // even if nothing was drawn. Loops without geometry cannot cut a curve, so they need no
  // sampling.
  if (!mFace || mFace->allLoopsWithoutGeometry() || !std::isfinite(a) || !std::isfinite(b) || !(b > a)) return false;
  auto sideAt = [&](double t) {
    aPoint p;
    curve->getPointAt(t, p);
    return mFace->classify(p);
  };
  // A few points along the curve first: where none of them lies outside, the curve is drawn
  // whole as it would be without the check, and only a curve the loops cut is followed closely.
  bool outside = false, inside = false;
  for (int k = 0; k <= kCoarseSamples; k++) {
    int side = sideAt(a + k * (b - a) / kCoarseSamples);
    outside = outside || side == kFaceOutside;
    inside = inside || side != kFaceOutside;
  }
  if (!outside) return false;
  if (!inside) return true;
  // Runs of points inside, each ending where a halving search finds the boundary between an
  // inside point and its outside neighbour. Undecided points count as inside, as a curve
  // without the check would be drawn.
  double step = (b - a) / (kSampleCount - 1);
  auto in = [&](double t) { return sideAt(t) != kFaceOutside; };
  // tin always stays on a point not found outside, so the run ends on the face's side of the
  // boundary. It may be above or below tout, which lets the same search serve entering and
  // leaving. With a step of 1 the result is within 0.0039 of the change.
  auto boundary = [&](double tin, double tout) {
    for (int k = 0; k < kBoundarySteps; k++) {
      double m = (tin + tout) / 2;
      if (in(m))
        tin = m;
      else
        tout = m;
    }
    return tin;
  };
  auto emit = [&](double t) {
    aPoint p;
    curve->getPointAt(t, p);
    mOut->vertex(p.x, p.y, p.z);
    addDrawnPoint(p);
  };
  bool open = false, prevIn = false;
  double prev = a;
  for (int k = 0; k < kSampleCount; k++) {
    // The last sample is b itself, free of the rounding in a + k * step.
    double t = k == kSampleCount - 1 ? b : a + k * step;
    bool now = in(t);
    if (now && !open) {
      mOut->begin(3);
      open = true;
      // The first sample has no outside neighbour to search towards, so a run starting there
      // begins at a.
      if (k > 0 && !prevIn) emit(boundary(t, prev));
    } else if (!now && open) {
      emit(boundary(prev, t));
      mOut->end();
      open = false;
    }
    if (now) emit(t);
    prevIn = now;
    prev = t;
  }
  // A run still inside at b has no boundary to close it.
  if (open) mOut->end();
  return true;
}

void GL_Renderer::drawCurveSamples(const c_Curve* curve, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return;
  // The ends may come in either order. The curve is sampled with no check against the face, so
  // callers settle beforehand that this stretch is to be drawn.
  double lo = std::min(a, b), hi = std::max(a, b);
  mOut->begin(3);
  for (int k = 0; k < kSampleCount; k++) {
    aPoint p;
    curve->getPointAt(lo + k * (hi - lo) / (kSampleCount - 1), p);
    mOut->vertex(p.x, p.y, p.z);
    addDrawnPoint(p);
  }
  mOut->end();
}

void GL_Renderer::drawCurveBetween(const c_Curve* curve, double a, double b) {
  double lo, hi;
  if (curveParamRange(curve, lo, hi)) {
    // An end outside the curve's domain is replaced by the matching end of the range. Curves
    // without a known range are sampled with the parameters as given.
    if (!curve->isValidParameter(a)) a = lo;
    if (!curve->isValidParameter(b)) b = hi;
    if (b < a) std::swap(a, b);
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, lo, hi);
  }
  drawCurveSamples(curve, a, b);
}
