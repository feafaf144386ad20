// Weak stand-ins for solids, regions and bodies; they go, with this file, once the
// solid-modeller bridge lands.
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

#include "engine/regen/solid_bridge.h"

RVX_PENDING void regenDrawSolidEntity(RegenWalk*) {}
RVX_PENDING int regenDrawSatSolid(SolidRequest*, int32_t*) { return 0; }
