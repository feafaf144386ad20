// Filled quadrilaterals (TRACE, SOLID) clipped to the viewport rectangles and sent as polygons.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct RegenState;
struct ContourSet;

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
// 1 when the current entity's areas are filled in viewport v (viewports: the matrices they are
// drawn with): FILLMODE is on and the area's plane is seen face on there. Elsewhere areas are
// drawn as outlines.
int16_t regenFillWanted(DrawingDb* db, Mat4* viewports, int v);
// Areas of several loops (islands included), even-odd: points in drawing units, counts per loop.
// Each loop is clipped by itself to the viewport's contours and the result goes to the device's
// poly-polygon slot; without that slot the clipped loops go out as triangles. 0 when there are no
// points.
int16_t regenFillPolyPolygon(DrawingDb* db, const double (*points)[3], const uint16_t* counts, int32_t n,
                             Mat4* viewports);
// Sends a clipped contour set, last contour first: as polygons, or as triangles when any
// contour has more than 9 points. owner: whose extents grow, or null.
void regenOutputContourSet(DrawingDb* db, const ContourSet* set, RegenState* owner);
