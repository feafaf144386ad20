// Filled quadrilaterals (TRACE, SOLID) clipped to the viewport rectangles and sent as polygons.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/regen/matrix.h"

struct DrawingDb;

// Fills the quadrilateral (corners sent p0, p1, p3, p2) in every drawable viewport.
void regenFillQuad(DrawingDb* db, const double p0[3], const double p1[3], const double p2[3], const double p3[3],
                   Mat4* viewports);
void regenFillQuadInViewport(DrawingDb* db, const double p0[3], const double p1[3], const double p2[3],
                             const double p3[3], Mat4* viewports, int v);
// Sutherland-Hodgman against {x0, y0, x1 - 0.5, y1 - 0.5} (x, y pairs); returns the points in out,
// which holds at least 2 * n + 2 points.
int32_t regenClipPolygonToRect(const double* in, int32_t n, const double rect[4], double* out);
// Sends a device polygon; skipped when all its x or all its y are equal.
void regenOutputPolygon(DrawingDb* db, const DevPoint* points, int32_t n);
int16_t regenFillWanted(DrawingDb* db);
