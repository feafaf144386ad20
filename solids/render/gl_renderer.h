// Draws one body: every edge once, and per face the isolines and silhouettes of its surface cut
// to the face where its edges cross them.
#pragma once

#include <vector>

#include "solids/render/solid_draw.h"

class acis_Body;
class acis_Face;
class acis_CoEdge;
class acis_Edge;
class acis_Vertex;
class acis_Wire;
class acis_Entity;
class acis_Intcurve;
class c_Surface;
class c_Ellipse;
class c_IntersectionResult;

// Kind 1 a crossing point, 2 an interval where an edge lies on the isoline.
struct PartitionNode {
  int kind = 1;
  aPoint p1, p2;
  double t1 = 0, t2 = 0;
  acis_CoEdge* coedge = nullptr;
};

struct IsolineRecord {
  c_Curve* curve = nullptr;
  bool isConic = false;
  bool generic = true;
  bool quadric = false;
  std::vector<PartitionNode> partitions;  // sorted by t1
  bool bounded = false;
  double bound = 0;
};

struct CurveInfo {
  c_Curve* curve = nullptr;
  c_NURBSCurve* nurbs = nullptr;
  bool ownsNurbs = false;
  bool isLine = false, isCircle = false, isEllipse = false, isNURBS = false, analytic = false;
  ~CurveInfo();
};

// The modeller's tolerances for a body of the model point box's size at level 1..10.
void setTolerances(int level);
// Copy of the model point box taken by setTolerances.
extern aBox gRenderModelBox;

class GL_Renderer {
 public:
  enum SurfaceKind { kNone, kCone, kCylinder, kEllCone, kEllCylinder, kSphere, kNURBS, kTorus, kRotation };

  GL_Renderer(acis_Body* body, const GL_RenderOptions& options, GL_Output* output);
  virtual ~GL_Renderer();
  GL_Renderer(const GL_Renderer&) = delete;
  GL_Renderer& operator=(const GL_Renderer&) = delete;

  void render(int index);
  void addDrawnPoint(const aPoint& p);

  // Steps of the drawing, open for tests.
  void drawFace(acis_Face* face);
  void drawEdge(acis_CoEdge* coedge);
  int capacity() const { return mCapacity; }

 private:
  bool applyColour(acis_Entity* firstAttrib);
  void popColour();
  void characterizeUnderlyingSurface(acis_Face* face);
  void generateIsolines(acis_Face* face);
  void updateSurfaceCurvePartitions(c_Surface* other, acis_CoEdge* coedge);
  void addIntersectionPartitions(const c_IntersectionResult& result, acis_CoEdge* coedge, IsolineRecord& record);
  void addClassifiedPoint(IsolineRecord& record, const aPoint& p, acis_CoEdge* coedge);
  void addPartitionPoint(IsolineRecord& record, const aPoint& p, double t, acis_CoEdge* coedge);
  void addPartitionPointAt(IsolineRecord& record, const aPoint& p, acis_CoEdge* coedge);
  void addEdgeInterval(IsolineRecord& record, acis_CoEdge* coedge);
  void growFaceBoxFromEdge(acis_CoEdge* coedge);
  void drawStraightEdge(acis_Vertex* start, acis_Vertex* end);
  void drawEllipseEdge(acis_Edge* edge, acis_Vertex* start, acis_Vertex* end);
  bool drawIntcurveEdge(acis_Intcurve* curve, acis_Vertex* start, acis_Vertex* end);
  void drawWireEdges(acis_Wire* wire);
  void drawIsolines(acis_Face* face);
  // Whether the piece of an isoline between two of its nodes lies inside the face, by its middle.
  int isolinePieceSide(const IsolineRecord& record, const c_Ellipse* ellipse, const PartitionNode& from,
                       const PartitionNode& to);
  // Draws the part of the curve between a and b that lies inside the face, when the face's loops
  // cut it; false (nothing drawn) when no point along it lies outside.
  bool drawClippedToFace(const c_Curve* curve, double a, double b);
  void closeOddPartition(IsolineRecord& record);
  void drawUnpartitionedNURBSIsoline(acis_Face* face, c_NURBSCurve* curve, bool firstDirection);
  void drawCurveSamples(const c_Curve* curve, double a, double b);
  void drawCurveBetween(const c_Curve* curve, double a, double b);
  void freeIsolines();

  acis_Body* mBody;
  GL_RenderOptions mOptions;
  GL_Output* mOut;
  int mCapacity = 0;
  std::vector<c_Curve*> mCurves;
  std::vector<IsolineRecord> mRecords;
  int mIsolineCount = 0;
  int mGeneratedCount = 0;

  acis_Face* mFace = nullptr;
  SurfaceKind mKind = kNone;
  c_Surface* mSurface = nullptr;
  double mHalfAngle = 0;
  bool mPartitionsAdded = false;
  bool mFaceBoxGrowth = true;
  int mColourDepth = 0;
  aMatrix4 mBodyMatrix;
  bool mBodyMatrixActive = false;
  aVector mViewInBody{0, 0, 1};
};
