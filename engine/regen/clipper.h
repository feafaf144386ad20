// Boolean operations on sets of closed contours (even-odd rule): a scan-line sweep over the
// contours' vertex y values. The contour result comes from polyClip; the triangle-strip result
// (tristrip.h) runs the same sweep with its own output actions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/regen/contour.h"

enum : int32_t { POLY_DIFFERENCE = 0, POLY_INTERSECTION = 1, POLY_XOR = 2, POLY_UNION = 3 };

// Clip operand kind 0, subject kind 1: every two-element array of the sweep is indexed by kind.
enum : int32_t { POLY_KIND_CLIP = 0, POLY_KIND_SUBJECT = 1 };

// Engine error stored when memory runs out inside an operation (the result is then empty).
constexpr int32_t POLY_ERROR_NO_MEMORY = 275;

// Computes subject <operation> clip into result (hole flags of the operands are not read; the
// result's say which contours bound holes). result may be one of the operands: that operand is
// freed once its edges are taken. Out of memory: an empty result and the error code above.
void polyClip(int32_t operation, ContourSet* subject, ContourSet* clip, ContourSet* result);

// Appends a copy of contour with the hole flag; returns the new contour array (null when out of
// memory, the set then unchanged).
VertexList* polyAddVertexList(ContourSet* set, const VertexList* contour, int32_t hole);

// Text form: counts with "%d", vertices with "% .*lf" at precision 15. Reading refuses a damaged
// text (bad number, negative count, early end) with 0 and leaves the set empty; the arrays grow
// only with what was actually read.
int16_t polyReadContourSet(FILE* file, int32_t readHoles, ContourSet* set);
int16_t polyWriteContourSet(FILE* file, int32_t writeHoles, const ContourSet* set);

// ---- The sweep, shared by the contour and the triangle-strip output ----

// Memory of one operation: blocks from the host heap, released all at once.
struct ClipArenaBlock;
struct ClipArena {
  ClipArenaBlock* head;
};
void* clipArenaAlloc(ClipArena* arena, size_t bytes);
// Keeps the newest block for reuse and releases the others.
void clipArenaReset(ClipArena* arena);
void clipArenaFree(ClipArena* arena);

struct ClipEdge {
  PolyPoint vertex;  // scratch copy of a contour's useful vertex while bounds are built
  PolyPoint bottom, top;
  double xb, xt, dx;
  int32_t kind;
  int32_t above[2], below[2];      // bundle holds an edge of that kind above / below the boundary
  int32_t side[2];                 // 0 left (outside), 1 right (inside) of that kind's region
  int32_t aboveState, belowState;  // 0 unbundled, 1 bundle head, 2 bundle tail
  void* aboveOut;
  void* belowOut;
  ClipEdge* previous;
  ClipEdge* next;
  ClipEdge* predecessor;
  ClipEdge* successor;
  ClipEdge* nextBound;
};

// What an output does at each contributing boundary edge and intersection. failed is set by
// the output when its memory runs out; the sweep then stops.
struct ClipSweepOutput {
  void* context;
  ClipArena* arena;
  void (*beginBoundary)(void* context);
  void (*boundary)(void* context, int32_t cls, ClipEdge* e, double yb);
  void (*intersection)(void* context, int32_t cls, ClipEdge* e0, ClipEdge* e1, double ix, double iy);
  int32_t stripReorder;  // bundle-head step of the strip variant when swapping bundles
  int32_t failed;
};

// Runs the sweep of subject <operation> clip through out. freeAfterBuild, when it is one of
// the operands, is freed once the edges are built (it is freed in every case, failures too).
// Returns 1, or 0 when memory ran out.
int16_t clipSweep(int32_t operation, const ContourSet* subject, const ContourSet* clip, ContourSet* freeAfterBuild,
                  ClipSweepOutput* out);

// ---- A single loop wholly inside or outside an axis-aligned rectangle ----

// Intersection of one loop with a rectangle (rect: min x, min y, max x, max y), for the loops
// whose result is known without the general sweep: a loop whose box misses the rectangle (an
// empty result), and a loop held inside it with room to spare whose edges never overlap or
// cross (written in one pass when it is one rising chain on each side, else by
// polyLoopSweptAlone). Writes the vertices polyClip gives for that intersection into out (room
// for n points) and returns their count (0: an empty result). Otherwise -2 when the loop lies
// inside with room to spare (its intersection is then what polyClip gives for its union with an
// empty set, which is cheaper: no rectangle in the sweep), or -1, and polyClip must take the
// intersection.
int32_t polyLoopInsideRect(const PolyPoint* points, int32_t n, const double rect[4], PolyPoint* out);

// The union of one loop with an empty set, as polyClip gives it, when the sweep takes no more
// than its plain steps for the loop: no edges bundled as coincident, none crossing within a
// scanbeam, and one contour (or none) coming out. Writes that contour into out (room for n
// points) and returns its vertex count, 0 for an empty result, or -1 when the loop needs the
// full sweep (or memory ran out).
int32_t polyLoopSweptAlone(const PolyPoint* points, int32_t n, PolyPoint* out);

// The rectangle (min x, min y, max x, max y) when set is one axis-aligned rectangle of four
// corners; 0 otherwise. The second form takes the corners themselves.
int16_t polySetIsRect(const ContourSet* set, double rect[4]);
int16_t polyPointsAreRect(const PolyPoint* corners, int32_t count, double rect[4]);
