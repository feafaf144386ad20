// Weak stand-in for leaders; it goes, with this file, once the real one lands.
#include "engine/regen/pending_regen.h"

#define RVX_PENDING __attribute__((weak))

RVX_PENDING void regenDrawLeaderEntity(RegenWalk*) {}
