#include "engine/regen/contour_ops.h"

#include "engine/regen/clipper.h"

int32_t polyIntersectToStrips(const ContourSet* a, const ContourSet* b, TriStripSet* result) {
  polyTriStripClip(POLY_INTERSECTION, a, b, result);
  return result->count;
}

void polySetToStrips(const ContourSet* set, TriStripSet* result) { polyToTriStrips(set, result); }
void polyStripsFree(TriStripSet* strips) { polyFreeTriStrips(strips); }
int32_t polyStripsCount(const TriStripSet* strips) { return strips->count; }
int32_t polyStripVertexCount(const TriStripSet* strips, int32_t i) { return strips->strips[i].count; }
PolyPoint* polyStripVertices(const TriStripSet* strips, int32_t i) { return strips->strips[i].vertices; }
