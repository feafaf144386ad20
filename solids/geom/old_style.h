// Plain fixed-layout records through which the analytic solvers see curves and surfaces.
// A record is owned by its handle, the handle by its holder: freeing twice cannot happen.
#pragma once

#include <memory>

enum OldStyleKind {
  kOldPoint = 6,
  kOldLine = 100,
  kOldCircle = 101,
  kOldEllipse = 102,
  kOldParabola = 103,
  kOldHyperbola = 104,
  kOldPlane = 500,
  kOldCylinder = 501,
  kOldSphere = 502,
  kOldCone = 503,
};

struct OldStyleHandle;

// The two header words of every record: owner (always null) and the owning handle.
struct OldStyleHeader {
  void* owner;
  OldStyleHandle* handle;
};

struct PointRecord {
  OldStyleHeader hdr;
  double point[3];
};
struct LineRecord {
  OldStyleHeader hdr;
  double point[3];
  double direction[3];
};
struct CircleRecord {
  OldStyleHeader hdr;
  double centre[3], u[3], v[3], w[3];
  double radius;
};
struct EllipseRecord {
  OldStyleHeader hdr;
  double centre[3], u[3], v[3], w[3];
  double a, b;
};
// Vertex V, u the tangent at the vertex, v the axis towards the focus, w the normal.
struct ParabolaRecord {
  OldStyleHeader hdr;
  double vertex[3], u[3], v[3], w[3];
  double value;
};
struct HyperbolaRecord {
  OldStyleHeader hdr;
  double centre[3], u[3], v[3], w[3];
  double a, b;
};
struct PlaneRecord {
  OldStyleHeader hdr;
  double point[3];
  double normal[3];
};
struct CylinderRecord {
  OldStyleHeader hdr;
  double point[3], u[3], v[3], axis[3];
  double radius;
};
struct SphereRecord {
  OldStyleHeader hdr;
  double centre[3];
  double radius;
};
struct ConeRecord {
  OldStyleHeader hdr;
  double apex[3], u[3], v[3], axis[3];
  double halfAngle, tanAlpha, cosAlpha;
};

union OldStyleRecord {
  OldStyleHeader hdr;
  PointRecord point;
  LineRecord line;
  CircleRecord circle;
  EllipseRecord ellipse;
  ParabolaRecord parabola;
  HyperbolaRecord hyperbola;
  PlaneRecord plane;
  CylinderRecord cylinder;
  SphereRecord sphere;
  ConeRecord cone;
};

struct OldStyleHandle {
  int kind = 0;
  void* link = nullptr;
  std::unique_ptr<OldStyleRecord> record;

  // Typed views; null when the record is of another kind.
  const LineRecord* line() const { return kind == kOldLine && record ? &record->line : nullptr; }
  const CircleRecord* circle() const { return kind == kOldCircle && record ? &record->circle : nullptr; }
  const EllipseRecord* ellipse() const { return kind == kOldEllipse && record ? &record->ellipse : nullptr; }
  const ParabolaRecord* parabola() const { return kind == kOldParabola && record ? &record->parabola : nullptr; }
  const HyperbolaRecord* hyperbola() const { return kind == kOldHyperbola && record ? &record->hyperbola : nullptr; }
  const PlaneRecord* plane() const { return kind == kOldPlane && record ? &record->plane : nullptr; }
  const CylinderRecord* cylinder() const { return kind == kOldCylinder && record ? &record->cylinder : nullptr; }
  const SphereRecord* sphere() const { return kind == kOldSphere && record ? &record->sphere : nullptr; }
  const ConeRecord* cone() const { return kind == kOldCone && record ? &record->cone : nullptr; }
};

// What makeOldStyleEntity fills; the null entity has no handle.
struct OldStyleHolder {
  void* owner = nullptr;
  std::unique_ptr<OldStyleHandle> handle;

  bool isNull() const { return !handle; }
};

void initOldStyleHolder(OldStyleHolder& holder);

// Each maker copies the image into a new record owned by the holder and returns the handle,
// or leaves the holder as the null entity and returns null when memory runs out.
OldStyleHandle* makePointRecord(const PointRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeLineRecord(const LineRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeCircleRecord(const CircleRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeEllipseRecord(const EllipseRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeParabolaRecord(const ParabolaRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeHyperbolaRecord(const HyperbolaRecord& image, OldStyleHolder& holder);
OldStyleHandle* makePlaneRecord(const PlaneRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeCylinderRecord(const CylinderRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeSphereRecord(const SphereRecord& image, OldStyleHolder& holder);
OldStyleHandle* makeConeRecord(const ConeRecord& image, OldStyleHolder& holder);

// Frees the holder's record and handle; 0 when the holder is the null entity.
int freeOldStyleEntity(OldStyleHolder& holder);

// Records are freed by their holders, so nothing waits here; kept for the per-solid clean-up call.
void releaseOldStylePools();
