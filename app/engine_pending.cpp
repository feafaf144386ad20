// Weak stand-ins for the routines of engine_pending.h; each says what it does meanwhile.
#include "app/engine_pending.h"

#include <cstdio>

#define RVX_PENDING __attribute__((weak))

int g_engineStandIns = 0;

// Stand-in until the reader's version check lands: a file that opens is left to
// dbLoadDrawing, one that does not is refused.
RVX_PENDING int16_t dbCheckFileVersion(const char* path) {
  g_engineStandIns |= PENDING_VERSION_CHECK;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return 1;
  fclose(f);
  return 0;
}

// Stand-ins until the readers land: there are no tables to install.
RVX_PENDING void fileInstallDwgReaders() { g_engineStandIns |= PENDING_READERS; }
RVX_PENDING void fileInstallDxfReaders() { g_engineStandIns |= PENDING_READERS; }

// Stand-in until the layout drawing lands: draws nothing and fails.
RVX_PENDING int16_t regenDrawLayout(DrawingDb*) {
  g_engineStandIns |= PENDING_DRAW_LAYOUT;
  return 0;
}

// Stand-in until proxy explosion lands: no proxy graphics are exploded.
RVX_PENDING int16_t proxyExplodeGraphics(DrawingDb*, const EntityHeader*, const EntityRecord*, DbList*, int16_t,
                                         const DbHandle*) {
  g_engineStandIns |= PENDING_PROXY;
  return 0;
}
