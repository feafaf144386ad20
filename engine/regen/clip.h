// Clip levels (one contour set per viewport in use, each level the intersection of the one
// below with a new boundary) and insert clips from SPATIAL_FILTER objects.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/contour.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct RegenState;
struct ObjSpatialFilter;
struct BlobStream;
struct DbList;
struct EntEllipse;
struct EntityHeader;
struct EntityRecord;

struct ClipLevel {
  ClipLevel* below;  // null for the base level
  int32_t count;     // viewports in use when the level was pushed
  ContourSet* sets;  // one per viewport
};

struct XclipRecord {
  XclipRecord* next;
  DrawingDb* filterDb;
  DbHandle filter;
  DbHandle reference;  // not null: carried over for an external reference
  Mat4 insertMatrix;
};

constexpr uint8_t CLIP_ACTIVE_INSERT = 2;

void viewBuildClipContours(RegenState* st, int i);
void regenPushClip(RegenState* st, MemBlob* boundary, const Mat4* matrices);
void regenPopClip(RegenState* st);
int16_t regenPushXclip(DrawingDb* db, RegenState* st, DrawingDb* fdb, const DbHandle* filter, const DbHandle* reference,
                       const Mat4 insertMatrix);
void regenPopXclip(RegenState* st);
// 3D points of the boundary in block coordinates; null when the filter's transforms cannot be
// inverted (the filter is then ignored) or memory runs out.
MemBlob* xclipBoundaryBlob(const ObjSpatialFilter* record);
// Draws the boundary (3D block points) as a closed outline in the colour that 7 maps to.
void xclipDrawFrame(DrawingDb* db, MemBlob* boundary, Mat4* matrices);

// A viewport's boundary entity (CIRCLE, ELLIPSE, POLYLINE, LWPOLYLINE) as a blob of 2D points, at
// the clip-boundary quality; null for other kinds or a missing entity. Marks the entity so that
// it is drawn at that quality too.
MemBlob* regenClipBoundaryFromEntity(DrawingDb* db, const DbHandle* handle);
// Writes the n + 1 points of an arc (or an ellipse's arc) of the given quality to s.
void curveArcPoints(DrawingDb* db, const double centre[2], double start, double end, double radius, BlobStream* s,
                    int32_t quality);
void curveEllipsePoints(DrawingDb* db, const EntEllipse* ellipse, BlobStream* s, int32_t quality);
// The vertices of a POLYLINE (read from list after it) or LWPOLYLINE with their bulges as arcs.
void plineBoundaryPoints(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, BlobStream* s,
                         int32_t quality);

// Inverts m in place: 0 (m unchanged) when it is singular.
int16_t regenInvertMatrix(Mat4 m);
