// The engine's side of the device protocol: colour and lineweight changes sent only when they
// change, the polygon relays that keep the pen position, and the yield counter.
#pragma once
#include <cstdint>

#include "engine/core/device.h"

struct DrawingDb;

// The colour number sent to slot 5 for what must take the page's own colour (a wipeout's
// area): the device paints it in its background, whatever the colour mode.
constexpr int16_t DEV_COLOR_BACKGROUND = -2;

// The pen position of a fresh draw: far from every device point, so the first segment moves.
constexpr int32_t REGEN_PEN_UNSET = -2000000000;

// -1 forgets the colour last sent (nothing is sent); any other colour goes to slot 5 when it
// differs from the last one.
void regenSetColor(DrawingDb* db, int16_t color);
// Sends the lineweight (raw code, or device width) to slot 33 when it differs from the last one.
void regenSetLineweight(DrawingDb* db, int16_t lineweight);
// The start of a draw: the device may have fresh pens, so colour and lineweight are sent again,
// the pen is unset and the yield counter restarts.
void regenResetDeviceMemory(DrawingDb* db);
// Counts one primitive in the top drawing's state; every regenYieldInterval-th calls slot 7.
void regenCountPrimitive(DrawingDb* db);

void regenPolygonThunk(const DevIndexRange* range, const DevPoint* points, void* user);
void regenPolyPolygonThunk(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
