// Weak stand-ins for the routines of engine_pending.h; each says what it does meanwhile.
#include "app/engine_pending.h"

#define RVX_PENDING __attribute__((weak))

int g_engineStandIns = 0;

// Stand-in until proxy explosion lands: no proxy graphics are exploded.
RVX_PENDING int16_t proxyExplodeGraphics(DrawingDb*, const EntityHeader*, const EntityRecord*, DbList*, int16_t,
                                         const DbHandle*) {
  g_engineStandIns |= PENDING_PROXY;
  return 0;
}
