// Dimension arrowhead blocks: the standard arrowheads built from unit geometry, and the work
// left for after a load (pending arrowheads, the pre-2000 fit split).
#pragma once
#include <cstdint>

#include "engine/core/handle.h"

// Used here only through pointers, so forward declarations are enough and callers need not pull in
// the entity and block headers.
struct DrawingDb;
struct DbList;
struct BlockHeader;
struct EntityHeader;
struct EntityRecord;

// One pending arrowhead record (524 bytes in the pending list).
constexpr int ARROW_PENDING_RECORD = 524;

// Returns 1 when the block is built, or 0 for an unknown name or a failed step.
int16_t arrowCreateBlock(DrawingDb* db, BlockHeader* work, const char* name, DbHandle* out);
void arrowCreateAllBlocks(DrawingDb* db);
// The value is passed by copy, so fit may point at the very field it was read from.
void dimSplitFit(int8_t value, uint8_t* fit, int16_t* textMove);

// The caller owns header and record; the entity helpers overwrite both, so one pair can serve a
// whole block.
int16_t arrowInitEntity(DrawingDb* db, EntityHeader* header, EntityRecord* record, int16_t kind);
int16_t arrowAddBlockHeader(DrawingDb* db, BlockHeader* record, const char* name, DbHandle* out);
int16_t arrowAddBlockEntity(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const char* name,
                            const double* base, const char* xrefPath);
int16_t arrowAddLine(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const double* a,
                     const double* b);
int16_t arrowAddCircle(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const double* centre,
                       double radius);
// Angles are in radians.
int16_t arrowAddArc(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const double* centre,
                    double radius, double start, double end);
int16_t arrowAddSolid(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const double* p1,
                      const double* p2, const double* p3, const double* p4);
// Flags: closed 1, curve-fit 2, spline-fit 4, linetype generation 0x80; curve type 5/6/8.
int16_t arrowAddPolyline(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, int16_t closed,
                         int16_t curveFit, int16_t splineFit, int16_t bezier, int16_t spline, int16_t splineOrder,
                         int16_t linetypeGen, double elevation, double startWidth, double endWidth);
// The bulge is the tangent of a quarter of the arc's angle: 0 is a straight segment, 1 a half
// circle.
int16_t arrowAddVertex(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record, const double* at,
                       double bulge);
// Closes the vertex run begun by arrowAddPolyline, so it comes after the last vertex and before
// arrowAddEndBlk.
int16_t arrowAddSeqEnd(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record);
int16_t arrowAddEndBlk(DrawingDb* db, DbList* list, EntityHeader* header, EntityRecord* record);
