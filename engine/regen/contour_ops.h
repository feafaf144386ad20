// The clipper operations regeneration uses on contour sets, and the triangle-strip accessors.
#pragma once
#include <cstdint>

#include "engine/regen/contour.h"
#include "engine/regen/tristrip.h"

// Intersection of a (subject) and b (clip) as triangle strips into result (overwritten without
// being freed); returns the strip count.
int32_t polyIntersectToStrips(const ContourSet* a, const ContourSet* b, TriStripSet* result);
void polySetToStrips(const ContourSet* set, TriStripSet* result);
void polyStripsFree(TriStripSet* strips);
int32_t polyStripsCount(const TriStripSet* strips);
int32_t polyStripVertexCount(const TriStripSet* strips, int32_t i);
PolyPoint* polyStripVertices(const TriStripSet* strips, int32_t i);
