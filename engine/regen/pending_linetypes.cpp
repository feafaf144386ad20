// Weak stand-ins for the dashed and wide line paths, points, rays, meshes and OLE frames.
// Each goes, with this file, once its own definition lands (a weak definition left in an
// archive can hide the real one, so the stand-in must be deleted, not merely overridden).
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

// Until dashes and wide segments are in, a patterned or wide segment draws as a plain line.
RVX_PENDING void regenDrawPatternedLine(DrawingDb* db, double start[3], double end[3], const Mat4, Mat4* viewports,
                                        const LinetypeRecord*, DrawingDb*, const void*, int32_t, double) {
  RegenState* st = db->regenState;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v)
    if (regenViewportDrawable(st, v)) regenDrawSegment3D(db, start, end, viewports, v);
}

RVX_PENDING void regenDrawPointEntity(RegenWalk*) {}
RVX_PENDING void regenDrawRayXline(RegenWalk*) {}
RVX_PENDING void regenDrawOle2FrameEntity(RegenWalk*) {}
// A mesh reads its own vertices: until meshes are drawn they are skipped up to the SEQEND.
RVX_PENDING void regenDrawMeshEntity(RegenWalk* w) { regenSkipToSeqEnd(w->db, w->list); }
