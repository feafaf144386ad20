// Routines this code calls whose own files are not in the engine yet. Their definitions in
// pending_regen.cpp are weak stand-ins; the real ones take their place at link time.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

struct DrawingDb;
struct MemBlob;

// The boundary entity of a clipped viewport as a closed run of 2D points, or null.
MemBlob* regenClipBoundaryFromEntity(DrawingDb* db, const DbHandle* handle);
// Pen width in device units of a lineweight code (not rounded).
double regenLineweightToDevice(DrawingDb* db, int16_t lineweight);
