// POLYLINE and LWPOLYLINE outlines: straight pieces and bulge arcs through the line primitive.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeRecord;

// Interleaved LWPOLYLINE vertex flags.
constexpr uint16_t LWPL_CLOSED = 0x200;
constexpr uint16_t LWPL_PLINEGEN = 0x100;
constexpr uint16_t LWPL_CONSTANT_WIDTH = 0x04;
constexpr uint16_t LWPL_BULGES = 0x10;
constexpr uint16_t LWPL_WIDTHS = 0x20;

// Bulges below this are straight.
constexpr double PLINE_MIN_BULGE = 5e-5;

// The arc from a to b whose bulge is the tangent of a quarter of its included angle.
void plineDrawBulge(DrawingDb* db, double a[3], double b[3], double bulge, const Mat4 block, Mat4* viewports,
                    const LinetypeRecord* linetype, DrawingDb* linetypeDb, int32_t serial);
// A closed outline through n points (the first is not repeated at the end).
void plineDrawOutline(DrawingDb* db, const double (*points)[3], int n, const Mat4 block, Mat4* viewports,
                      const LinetypeRecord* linetype, DrawingDb* linetypeDb);
