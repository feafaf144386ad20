// Weak stand-ins for viewport clip boundaries taken from entities and for class-based
// entities drawn from their proxy graphics; they go, with this file, once the real ones land.
#include "engine/regen/pending_regen.h"

#include "engine/core/drawing.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

#define RVX_PENDING __attribute__((weak))

// No boundary entity can be turned into points yet: the viewport keeps its rectangle.
RVX_PENDING MemBlob* regenClipBoundaryFromEntity(DrawingDb*, const DbHandle*) { return nullptr; }
RVX_PENDING void regenDrawProxyEntity(RegenWalk*) {}
