// Routines the core calls whose subsystems are not in the engine yet. Each definition here
// stands in until its subsystem lands and is then removed from this file. They are weak, so a
// subsystem's own definition takes their place at link time while both exist.
#include <cstdint>

#include "engine/core/reader.h"
#include "engine/core/record_sizes.h"
#include "engine/regen/display_list.h"
#include "engine/regen/solid_bridge.h"

#define RVX_PENDING __attribute__((weak))

// Record sizes of regeneration: generous until its records land and give their own sizes.
extern const size_t regenWorkAreaSize RVX_PENDING = 8192;
extern const size_t regenDashStateSize RVX_PENDING = 512;

// Display-list relays: do nothing until the display-list back-end lands.
RVX_PENDING void regenPolygonThunk(const DevIndexRange*, const DevPoint*, void*) {}
RVX_PENDING void regenPolyPolygonThunk(const DevPoint*, const uint16_t*, int32_t, void*) {}
// Cell-pair table: left as allocated (zero) until the display-list back-end lands.
RVX_PENDING void regenBuildCellPairTable(uint8_t*) {}

// Solid renderer: draws nothing until the solid-modeller bridge lands.
RVX_PENDING int regenDrawSatSolid(SolidRequest*, int32_t*) { return 0; }
