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

// An entity's own true colour rides in its header's extra word: this marker in the top byte,
// then 0xRRGGBB.
constexpr uint32_t ENT_TRUE_COLOR_MARK = 0xC2000000u;
inline bool entHasTrueColor(int32_t extraWord) { return (uint32_t(extraWord) & 0xFF000000u) == ENT_TRUE_COLOR_MARK; }

// A true colour resolved for an entity or handed down a block: this bit set beside 0xRRGGBB;
// 0 stands for none.
constexpr uint32_t REGEN_TRUE_COLOUR_SET = 0x01000000u;

// Where true colours go: a device that can show them installs a sink; the colour number sent
// before stays in force on devices without one.
using RegenTrueColorFn = void (*)(uint32_t rgb, void* user);
void regenSetTrueColorSink(RegenTrueColorFn sink);
// Sends 0xRRGGBB to the sink (when there is one) for what follows; the colour number last sent
// is forgotten, so that the next entity's number reaches the device again.
void regenSendTrueColor(DrawingDb* db, uint32_t rgb);
// The sink installed, for a replay that hands recorded true colours to the host.
RegenTrueColorFn regenTrueColorSink();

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
