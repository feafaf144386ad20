// Weak stand-ins for routines whose subsystems have not landed; each goes once its own
// definition exists.
#include "engine/regen/pending_regen.h"

#include <cstring>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

// No boundary entity can be turned into points yet: the viewport keeps its rectangle.
RVX_PENDING MemBlob* regenClipBoundaryFromEntity(DrawingDb*, const DbHandle*) { return nullptr; }

// No reader yet: every referenced drawing is missing.
RVX_PENDING DrawingDb* dbLoadDrawing(const char*, int16_t, int16_t) {
  if (gEngine) gEngine->errorCode = 3;
  return nullptr;
}

// Until dashes and wide segments are in, a patterned or wide segment draws as a plain line.
RVX_PENDING void regenDrawPatternedLine(DrawingDb* db, double start[3], double end[3], const Mat4, Mat4* viewports,
                                        const LinetypeRecord*, DrawingDb*, const void*, int32_t, double) {
  RegenState* st = db->regenState;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v)
    if (regenViewportDrawable(st, v)) regenDrawSegment3D(db, start, end, viewports, v);
}

// Kinds not drawn yet: each draws nothing until its own code lands.
RVX_PENDING void regenDrawPointEntity(RegenWalk*) {}
RVX_PENDING void regenDrawRayXline(RegenWalk*) {}
RVX_PENDING void regenDrawSplineEntity(RegenWalk*) {}
RVX_PENDING void regenDrawHatchEntity(RegenWalk*) {}
RVX_PENDING void regenDrawImageEntity(RegenWalk*) {}
RVX_PENDING void regenDrawProxyEntity(RegenWalk*) {}
RVX_PENDING void regenDrawMlineEntity(RegenWalk*) {}
RVX_PENDING void regenDrawToleranceEntity(RegenWalk*) {}
RVX_PENDING void regenDrawLeaderEntity(RegenWalk*) {}
RVX_PENDING void regenDrawSolidEntity(RegenWalk*) {}
RVX_PENDING void regenDrawOle2FrameEntity(RegenWalk*) {}
// A mesh reads its own vertices: until meshes are drawn they are skipped up to the SEQEND.
RVX_PENDING void regenDrawMeshEntity(RegenWalk* w) { regenSkipToSeqEnd(w->db, w->list); }
