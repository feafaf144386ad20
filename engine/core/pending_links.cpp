// Routines the core calls whose subsystems are not in the engine yet. Each definition here
// stands in until its subsystem lands and is then removed from this file. They are weak, so a
// subsystem's own definition takes their place at link time while both exist.
#include <cstdint>

#include "engine/core/reader.h"
#include "engine/core/record_sizes.h"

#define RVX_PENDING __attribute__((weak))

