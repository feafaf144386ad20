// Weak stand-ins for splines and hatches; they go, with this file, once the real ones land.
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

RVX_PENDING void regenDrawSplineEntity(RegenWalk*) {}
RVX_PENDING void regenDrawHatchEntity(RegenWalk*) {}
