// Topology records of the SAT text and the classification of points against faces.
#pragma once

#include "solids/acis/acis_geometry.h"

// These forward declarations let a record's accessor return a typed pointer to a class defined
// further down.
class acis_Lump;
class acis_Shell;
class acis_Face;
class acis_Loop;
class acis_CoEdge;
class acis_Edge;
class acis_Vertex;
class acis_Wire;

// Both lists travel as plain int and their values overlap: 3 is ecIn in the first and kFaceOutside
// in the second. A result must be compared with the list it came from, because the compiler will
// not notice a mix-up.
enum { ecOnStartV = 0, ecOnEndV = 1, ecOnStartAndEndV = 2, ecIn = 3, ecOut = 4, ecUnknown = 5 };
enum { kFaceInside = 2, kFaceOutside = 3, kFaceUndecided = 4 };

class acis_Body : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  // One virtual call with a selector lets code that knows only acis_Entity fill a link of a
  // concrete record.
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "body"; }
  // Links are kept as base pointers and stay null until set; lump() and transform() hand two of
  // them out typed, while mWire has no typed accessor.
  acis_Entity* mLump = nullptr;
  acis_Entity* mWire = nullptr;
  acis_Entity* mTransform = nullptr;
  acis_Lump* lump() const;
  acis_Transform* transform() const;
};

class acis_Lump : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "lump"; }
  acis_Entity *mNext = nullptr, *mShell = nullptr, *mBody = nullptr;
  acis_Lump* next() const;
  acis_Shell* shell() const;
};

class acis_Shell : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "shell"; }
  acis_Entity *mNext = nullptr, *mSubshell = nullptr, *mFace = nullptr, *mWire = nullptr, *mLump = nullptr;
  acis_Shell* next() const;
  acis_Face* face() const;
};

class acis_Subshell : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "subshell"; }
  // The four links have no names, so their position in the array is all that tells them apart.
  acis_Entity* mPointers[4] = {nullptr, nullptr, nullptr, nullptr};
};

class acis_Face : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "face"; }

  acis_Face* next() const;
  acis_Loop* loop() const;
  acis_Surface* surface() const;
  bool allLoopsWithoutGeometry() const;
  bool anyLoopWithoutGeometry() const;
  c_Surface* getCryphSurface() const;
  aVector faceNormal(const aPoint& p) const;
  int distinctCurveCount();
  int classify(const aPoint& p);
  int classify2(const aPoint&) const { return kFaceOutside; }

  // Parts of the classification, open for tests.
  int classifyPoint(const aPoint& p);
  // The ray comes in by const reference, so the same curve can be passed on to the edge
  // intersection and the hit analysis below.
  int traceRay(const aPoint& p, const c_Curve& ray);
  int intersectRayWithEdge(const aPoint& p, const c_Curve& ray, const c_Curve& edgeCurve, acis_CoEdge* coedge);
  // No hit is passed in, so hit data has to reach this step through shared state such as
  // gRayHitInfo, which must be filled beforehand.
  int analyzeRayHitInfo(const c_Curve& ray);
  int analyzeEdgeCrossing(const c_Curve& ray, const aPoint& hit, double t, acis_CoEdge* coedge);
  bool rayMeetsFaceBox(const c_Curve& ray) const;

  acis_Entity *mNext = nullptr, *mLoop = nullptr, *mShell = nullptr, *mSubshell = nullptr, *mSurface = nullptr;
  // The starting sense differs between record types: 2 for a face and an edge, but -1 for a
  // coedge.
  int mSense = 2;
  int mSidedness = 2;
  int mContainment = 3;
  // Six zeros would also describe a box shrunk to the origin, so this flag, not the numbers, has
  // to tell whether mFaceBox is usable.
  bool mFaceBoxValid = false;
  // For axis i the low bound sits at i and the high bound at i + 3, so y runs from mFaceBox[1] to
  // mFaceBox[4].
  double mFaceBox[6] = {0, 0, 0, 0, 0, 0};  // xmin, ymin, zmin, xmax, ymax, zmax
  int mDistinctCurves = 0;
};

class acis_Loop : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "loop"; }
  acis_Loop* next() const;
  acis_CoEdge* coedge() const;
  bool hasNoGeometry() const;
  acis_Entity *mNext = nullptr, *mCoEdge = nullptr, *mFace = nullptr;
};

class acis_CoEdge : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "coedge"; }
  acis_CoEdge* next() const;
  acis_CoEdge* previous() const;
  acis_CoEdge* partner() const;
  acis_Edge* edge() const;
  bool followsCurve() const;
  aVector tangentAt(const aPoint& p) const;
  int classifyPoint(const aPoint& p) const;
  c_Curve* getCryphCurve() const;
  bool getPlanarPlane(c_Plane& out) const;
  acis_Entity *mNext = nullptr, *mPrevious = nullptr, *mPartner = nullptr, *mEdge = nullptr;
  int mSense = -1;
  acis_Entity *mLoop = nullptr, *mPcurve = nullptr;
};

class acis_Edge : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "edge"; }
  acis_Vertex* start() const;
  acis_Vertex* end() const;
  acis_Curve* curve() const;
  c_Curve* getCryphCurve() const;
  int classifyPoint(const aPoint& p) const;
  acis_Entity *mStart = nullptr, *mEnd = nullptr, *mCoEdge = nullptr, *mCurve = nullptr;
  int mSense = 2;
  bool mFlag = false;
};

class acis_Vertex : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "vertex"; }
  aPoint getPoint() const;
  acis_Entity *mEdge = nullptr, *mPoint = nullptr;
};

class acis_Wire : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  void setPointerField(int selector, acis_Entity* target) override;
  const char* typeName() const override { return "wire"; }
  acis_Entity *mNext = nullptr, *mCoEdge = nullptr, *mOwner = nullptr, *mFourth = nullptr;
  int mSide = 1;
};

// Nearest boundary hit of the ray being traced.
struct sRayHitInfo {
  // Must be tested before rayParam is compared, since the initial 0 is also a possible parameter
  // of a real hit.
  bool first = true;
  double rayParam = 0;
  aPoint point;
  // Runs parallel to eClass: slot i of both arrays belongs to the same coedge. Two slots are
  // needed because a hit at a vertex lies on two neighbouring coedges at once.
  acis_CoEdge* nearestCoE[2] = {nullptr, nullptr};
  int eClass[2] = {ecUnknown, ecUnknown};
};
// A single instance serves all traces, so each new ray has to begin with a fresh record, and two
// traces must not be interleaved or their hits would mix.
extern sRayHitInfo gRayHitInfo;
// The depth and its limit are globals too, so they are shared by all faces instead of being kept
// for each one.
extern int classificationDepth;
extern int maxClassificationDepth;
// The query point's parameter on the ray being traced (0 unless the ray is a B-spline).
extern double gRayQueryParam;
void updateRayHitInfo(const c_Curve& ray, const aPoint& hit, int eClass, acis_CoEdge* coedge);
// Pairs with restoreTolerances(): each path that follows, early returns included, must reach the
// restore, or later comparisons run with the changed tolerances.
void enlargeTolerances();
void restoreTolerances();
