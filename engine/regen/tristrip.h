// Boolean operations on contour sets delivered as triangle strips: every three consecutive
// vertices of a strip form one triangle of the filled result, so it fills without hole handling.
#pragma once
#include <cstdint>

#include "engine/regen/contour.h"

struct TriStripSet {
  int32_t count;
  VertexList* strips;  // owned; null when count is 0
};

// subject <operation> clip (operation codes of clipper.h) into result; the operands are left as
// they were. Out of memory: an empty result and the clipper's no-memory error code.
void polyTriStripClip(int32_t operation, const ContourSet* subject, const ContourSet* clip, TriStripSet* result);
// The set alone as strips (difference with an empty clip operand).
void polyToTriStrips(const ContourSet* set, TriStripSet* result);
void polyFreeTriStrips(TriStripSet* set);
