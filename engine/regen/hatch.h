// HATCH entities: boundary loops turned into straight segments, then filled solid or crossed by
// the families of the hatch pattern.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntityHeader;
struct EntHatch;
struct LinetypeRecord;
struct MemBlob;
struct RegenWalk;

// Boundary or pattern data that cannot be read (broken stream, non-finite coordinates).
constexpr int32_t HATCH_ERR_BAD_DATA = 278;
constexpr int32_t HATCH_ERR_MEMORY = 279;

// Loop flag bits.
constexpr int32_t HATCH_LOOP_EXTERNAL = 1;
constexpr int32_t HATCH_LOOP_POLYLINE = 2;
constexpr int32_t HATCH_LOOP_TEXTBOX = 8;
constexpr int32_t HATCH_LOOP_OUTERMOST = 0x10;
constexpr int32_t HATCH_LOOP_FORCE_PATTERN = 0x20;

// One boundary loop as straight segments {x0, y0, x1, y1}.
struct HatchLoop {
  double* seg;
  uint32_t count;
  uint32_t capacity;
  uint8_t flags;  // low byte of the loop flags
};

// One family of parallel pattern lines.
struct HatchPatternLine {
  double angle;
  double offset[2];  // from one member to the next
  double base[2];    // a member passes through it
  int16_t dashCount;
  double* dashes;  // > 0 dash, < 0 gap, 0 dot
};

struct HatchPatternSet {
  HatchPatternLine* lines;
  int16_t style;
  uint16_t count;
};

// Draws a HATCH: solid fill or pattern lines. 0 only when working storage ran out.
int16_t hatchDraw(DrawingDb* db, EntityHeader* header, EntHatch* hatch, const Mat4 block, Mat4* viewports,
                  const LinetypeRecord* linetype, DrawingDb* linetypeDb);

// Loop building. Each returns 0 when storage ran out or a point is not finite.
int16_t hatchLoopAddSegment(HatchLoop* loop, const double a[2], const double b[2]);
int16_t hatchBulgeSegment(DrawingDb* db, const double p0[2], const double p1[2], double bulge, int32_t quality,
                          HatchLoop* loop);
int16_t hatchArcEdge(DrawingDb* db, const double centre[2], double radius, double start, double end, int32_t quality,
                     HatchLoop* loop);
int16_t hatchEllipseEdge(DrawingDb* db, const double centre[2], const double major[2], double ratio, double start,
                         double end, int32_t quality, HatchLoop* loop);
void hatchFreeLoops(HatchLoop* loops, uint32_t count);

// Solid fill by an x-ordered sweep into trapezoids. Loops that take no part get count 0.
int16_t hatchFill(DrawingDb* db, Mat4* viewports, uint32_t loopCount, HatchLoop* loops, int16_t style,
                  double elevation);
// Fills closed outlines (TrueType glyphs): stream i holds counts[i] segments as point pairs,
// each contour closed implicitly. With the host's poly-polygon callback the contours go as one
// set; without it they are joined into one polygon. Fits the text code's fill hook.
void hatchFillContours(DrawingDb* db, Mat4* viewports, uint16_t count, const uint16_t* counts, MemBlob** streams);
// Drops (count 0) the loops the hatch style leaves out and duplicates that touch another loop.
// Style 0 keeps every loop; style 1 keeps the loops flagged external or outermost and, among the
// others, those inside at most one loop; style 2 keeps the loops flagged external and, among
// loops with neither flag, those inside no other. Text-box loops are always kept (they are holes)
// and never count as holding another loop.
void hatchSelectLoops(uint32_t loopCount, HatchLoop* loops, int16_t style);
// 1 inside or on the loop; *onVertex set when the point lies on one of its vertices.
int16_t hatchPointInLoop(const HatchLoop* loop, double x, double y, int16_t* onVertex, double tol);

// Pattern lines.
int16_t hatchReadPatternLines(const EntHatch* hatch, HatchPatternSet* set);
void hatchFreePatternLines(HatchPatternSet* set);
void hatchDrawPatternLines(DrawingDb* db, Mat4* viewports, uint32_t loopCount, const HatchLoop* loops,
                           const HatchPatternSet* set, double elevation, const Mat4 block,
                           const LinetypeRecord* linetype, DrawingDb* linetypeDb);
// Sorts points {x, y} by x (key 0) or y (key 1), carrying tags (may be null) along; points with
// equal keys keep their order.
void hatchSortPoints(double* points, int32_t count, int32_t* tags, int16_t key, uint8_t ascending);

// The HATCH entity of the walk.
void regenDrawHatchEntity(RegenWalk* w);
