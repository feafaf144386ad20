// The stand-ins of the engine's pending links that are not record code, for builds that leave
// the pending-links file out (see engine_sources.cmake). Weak, so that the real routines win
// wherever they exist.
#include <cstdint>

#include "engine/core/reader.h"
#include "engine/core/record_sizes.h"
#include "engine/regen/display_list.h"
#include "engine/regen/solid_bridge.h"
#include "engine/text/truetype.h"

#define WEAK __attribute__((weak))

WEAK extern const size_t regenWorkAreaSize;
WEAK extern const size_t regenDashStateSize;
const size_t regenWorkAreaSize = 8192;
const size_t regenDashStateSize = 512;
WEAK void regenPolygonThunk(const DevIndexRange*, const DevPoint*, void*) {}
WEAK void regenPolyPolygonThunk(const DevPoint*, const uint16_t*, int32_t, void*) {}
WEAK void regenBuildCellPairTable(uint8_t*) {}
WEAK int regenDrawSatSolid(SolidRequest*, int32_t*) { return 0; }
WEAK void textDrawTrueTypeGlyph() {}
WEAK int16_t fileReadBytes(void*, int32_t) { return 0; }
