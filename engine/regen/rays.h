// RAY and XLINE drawing, also used for the ray commands of proxy graphics.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeRecord;

// Clips the device segment p1-p2 to box {x0, y0, x1, y1} in place: 1 when a part is inside.
int16_t regenClipToBox(double p1[2], double p2[2], const double box[4]);
// kind ENT_RAY (from base along direction) or ENT_XLINE (both ways), cut per viewport.
void regenDrawRayXline(DrawingDb* db, int16_t kind, const double base[3], const double direction[3], const Mat4 block,
                       Mat4* viewports, const LinetypeRecord* linetype, DrawingDb* linetypeDb);
