// Passing over work that cannot show: an entity whose box, with room to spare, lies outside the
// clip rectangle of every viewport it can go to would have all its output clipped away, so its
// glyphs, pattern lines and block content need not be generated at all.
#pragma once
#include <cstdint>

struct DrawingDb;
struct RegenWalk;

// True when the walk's current entity (a TEXT, MTEXT, ATTRIB or ATTDEF, an INSERT or MINSERT, a
// DIMENSION or a HATCH) can draw nothing on the device, so that the walk may leave it out. Always false while
// a draw only measures what the layout draws (everything must be seen then), for the sheet's
// viewport while a draw gathers its extents, in display-list mode, under an insert clip, and in
// drawings whose linetypes place shapes or text beside the line.
bool regenEntityOutOfView(RegenWalk* w);

// Bracket a draw that only measures what a layout draws: nothing is passed over inside.
void regenCullingMeasureBegin();
void regenCullingMeasureEnd();

// The device box (x0, y0, x1, y1) of everything the walk's current entity (a TEXT, MTEXT, ATTRIB
// or ATTDEF, an INSERT or MINSERT, a DIMENSION, a HATCH, a CIRCLE, ARC, ELLIPSE, SPLINE or light
// polyline with arcs) can send to the viewports it goes to, found from its text cells, its block's kept box,
// its boundary loops, circle, axes, control points or vertices without generating it: 1
// with the box (x0 > x1 when it draws nothing), 0 when no such bound is known. The box holds all
// the entity draws, never less; it may be larger.
int regenEntityDeviceBox(RegenWalk* w, double out[4]);

// Forgets the block boxes kept for every drawing (a new layout selection starts afresh).
void regenForgetBlockBoxes();

// On unless a caller turns it off (0) for this process: the tests and benches compare drawings
// made with and without it.
void regenSetCulling(int on);
int regenCullingOn();
// How many entities were passed over since the last reset (for benches and tests).
uint64_t regenCulledCount();
void regenResetCulledCount();
