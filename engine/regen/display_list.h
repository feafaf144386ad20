// Display-list recording and the polygon relays that stand in front of the host's polygon slots.
#pragma once
#include <cstdint>

#include "engine/core/device.h"

// Relays of slots 2 and 3: call the host's slot 23 / 24, then move the pen to the first point.
void regenPolygonThunk(const DevIndexRange* range, const DevPoint* points, void* user);
void regenPolyPolygonThunk(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
// Fills the 64 x 64 cell-pair table (4096 bytes).
void regenBuildCellPairTable(uint8_t* table);
