// Weak stand-ins for routines whose subsystems have not landed; each goes once its own
// definition exists.
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"

#define RVX_PENDING __attribute__((weak))

// No boundary entity can be turned into points yet: the viewport keeps its rectangle.
RVX_PENDING MemBlob* regenClipBoundaryFromEntity(DrawingDb*, const DbHandle*) { return nullptr; }

// Without the lineweight table every width is one device unit.
RVX_PENDING double regenLineweightToDevice(DrawingDb*, int16_t) { return 1.0; }

// No reader yet: every referenced drawing is missing.
RVX_PENDING DrawingDb* dbLoadDrawing(const char*, int16_t, int16_t) {
  if (gEngine) gEngine->errorCode = 3;
  return nullptr;
}
