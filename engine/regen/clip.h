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
int16_t regenPushXclip(DrawingDb* db, RegenState* st, DrawingDb* fdb, const DbHandle* filter,
                       const DbHandle* reference, const Mat4 insertMatrix);
void regenPopXclip(RegenState* st);
// 3D points of the boundary in block coordinates; null when the filter's transforms cannot be
// inverted (the filter is then ignored) or memory runs out.
MemBlob* xclipBoundaryBlob(const ObjSpatialFilter* record);

// Inverts m in place: 0 (m unchanged) when it is singular.
int16_t regenInvertMatrix(Mat4 m);
