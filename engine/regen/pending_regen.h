// Entry points of the entity kinds and line paths that are drawn in their own files (dashes and
// widths, points, rays, splines, hatches, images, multilines, tolerances, leaders, solids, OLE
// frames, meshes, proxies, clip boundaries); the dispatcher calls them through this header.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/lineweight.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct MemBlob;
struct EntityHeader;
struct LayerRecord;
struct LinetypeRecord;
struct PlotStyle;
struct PlotStyleTable;
struct RegenWalk;

// The boundary entity of a clipped viewport as a closed run of 2D points, or null.
MemBlob* regenClipBoundaryFromEntity(DrawingDb* db, const DbHandle* handle);

// The dashed and wide paths of the line primitive (linetype null: not dashed).
void regenDrawPatternedLine(DrawingDb* db, double start[3], double end[3], const Mat4 block, Mat4* viewports,
                            const LinetypeRecord* linetype, DrawingDb* linetypeDb, const void* wide, int32_t serial,
                            double total);

// Entity kinds whose drawing lands with their own code; each takes the current entity of the walk.
void regenDrawPointEntity(RegenWalk* w);
void regenDrawRayXline(RegenWalk* w);
void regenDrawSplineEntity(RegenWalk* w);
void regenDrawHatchEntity(RegenWalk* w);
void regenDrawImageEntity(RegenWalk* w);
void regenDrawProxyEntity(RegenWalk* w);
void regenDrawMlineEntity(RegenWalk* w);
void regenDrawToleranceEntity(RegenWalk* w);
void regenDrawLeaderEntity(RegenWalk* w);
void regenDrawSolidEntity(RegenWalk* w);
void regenDrawOle2FrameEntity(RegenWalk* w);
void regenDrawMeshEntity(RegenWalk* w);
