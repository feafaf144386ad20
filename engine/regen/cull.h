// Passing over work that cannot show: an entity whose box, with room to spare, lies outside the
// clip rectangle of every viewport it can go to would have all its output clipped away, so its
// glyphs, pattern lines and block content need not be generated at all.
#pragma once
#include <cstdint>

struct DrawingDb;
struct RegenWalk;

// True when the walk's current entity (a TEXT, ATTRIB or ATTDEF, an INSERT or MINSERT, a DIMENSION
// or a HATCH) can draw nothing on the device, so that the walk may leave it out. Always false while
// a draw only measures what the layout draws (everything must be seen then), in display-list
// mode, under an insert clip, and in drawings whose linetypes place shapes or text beside the line.
bool regenEntityOutOfView(RegenWalk* w);

// Forgets the block boxes kept for every drawing (a new layout selection starts afresh).
void regenForgetBlockBoxes();

// Off by default only where a caller asks: 0 turns the passing-over off for this process (the
// tests compare drawings made with and without it).
void regenSetCulling(int on);
int regenCullingOn();
// How many entities were passed over since the last reset (for benches and tests).
uint64_t regenCulledCount();
void regenResetCulledCount();
