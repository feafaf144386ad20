// The line primitive: a segment in drawing coordinates reaches the device as moves and lines in
// every viewport that shows it, clipped to the viewport and truncated to device integers.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeRecord;
struct RegenState;

// The viewport indexes an entity of the current header goes to: [*first, *end).
void regenViewportRange(DrawingDb* db, int* first, int* end);
// 1 when viewport v is neither hidden by the current mask nor outside the target set.
int16_t regenViewportDrawable(const RegenState* st, int v);

// Keeps at least size bytes; the contents are dropped when it has to grow. 0 when out of memory.
int16_t regenBufferReserve(WorkBuffer* buffer, uint32_t size);
// Keeps at least size bytes, copying the contents. 0 when out of memory.
int16_t regenBufferGrow(WorkBuffer* buffer, uint32_t size);

// wide: the wide segment record of a polyline piece, or null.
void regenDrawLine(DrawingDb* db, double start[3], double end[3], const Mat4 block, Mat4* viewports,
                   const LinetypeRecord* linetype, DrawingDb* linetypeDb, const void* wide, int32_t serial,
                   double total);
void regenDrawSegment3D(DrawingDb* db, const double a[3], const double b[3], Mat4* viewports, int v);
void regenOutputSegment(DrawingDb* db, const double a[2], const double b[2], int v);
// Bracket a draw that only measures what a layout draws (its moves and lines go nowhere): the
// segments then grow the extents but are not cut into device pieces unless the extents come
// from the pieces.
void regenOutputMeasureBegin();
void regenOutputMeasureEnd();
// Length in device units of a drawing segment through viewport v.
double regenSegmentDeviceLength(DrawingDb* db, const double a[3], const double b[3], Mat4* viewports, int v);

// Cuts a device segment to the visible pieces of viewport v: {sx, sy, ex, ey} doubles each.
// Grows the measured extents of the drawing being drawn by a device point (viewport 0).
void regenGrowMeasuredExtents(DrawingDb* db, const double p[2]);
int32_t regenClipSegment(DrawingDb* db, const double start[2], const double end[2], int16_t v, WorkBuffer* out);
int32_t regenIntersectSegments(const double a[2], const double b[2], const double c[2], const double d[2], double* out);
int16_t regenPointNearSegment(const double p[2], const double s[2], const double e[2], double tolerance);
