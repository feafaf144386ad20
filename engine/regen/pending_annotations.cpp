// Weak stand-ins for leaders and the display list; they
// go, with this file, once the real ones land.
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

#include "engine/regen/display_list.h"

RVX_PENDING void regenDrawLeaderEntity(RegenWalk*) {}

// Display-list relays: do nothing until the display-list back-end lands.
RVX_PENDING void regenPolygonThunk(const DevIndexRange*, const DevPoint*, void*) {}
RVX_PENDING void regenPolyPolygonThunk(const DevPoint*, const uint16_t*, int32_t, void*) {}
// Cell-pair table: left as allocated (zero) until the display-list back-end lands.
RVX_PENDING void regenBuildCellPairTable(uint8_t*) {}
