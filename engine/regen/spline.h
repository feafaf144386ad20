// B-splines as chords: from control points (with stored or generated knots, rational or not) or
// from fit points interpolated by a C2 cubic first.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntSpline;
struct LinetypeRecord;
struct BlobStream;
struct RegenWalk;
struct MemBlob;

constexpr int32_t SPLINE_ERR_MEMORY = 29;
constexpr int32_t SPLINE_ERR_FIT_MEMORY = 274;
// Degree, counts, knots or points that cannot describe a curve: the spline is skipped.
constexpr int32_t SPLINE_ERR_BAD_DATA = 277;
constexpr int SPLINE_MAX_DEGREE = 29;

// Receives each piece in collecting mode: both ends in the spline's own coordinates. 0 stops.
using SplinePieceFn = int16_t (*)(const double a[3], const double b[3], void* user);

// Draws the spline through the line primitive (stream and counter null), or collects its pieces
// as pairs of 2D points into an open write stream, adding one to *counter per piece.
// fitX/fitY/fitZ: null, or a caller's fit points (point k at index k + 1, room for fitCount + 6
// values each) for a record with fit points only; they are released here in every case.
// segmentsPerSpan <= 0 means 10. Returns 1, or 0 with the error code set.
int16_t curveDrawSpline(DrawingDb* db, EntSpline* spline, const Mat4 block, Mat4* viewports, double* fitX, double* fitY,
                        double* fitZ, const LinetypeRecord* linetype, DrawingDb* linetypeDb, int32_t segmentsPerSpan,
                        BlobStream* stream, int32_t* counter);
// The same evaluation with each piece handed to fn.
int16_t curveCollectSpline(DrawingDb* db, EntSpline* spline, int32_t segmentsPerSpan, SplinePieceFn fn, void* user);
// A control-point spline given by its parts (knots, then control points x, y, z and a weight each
// when flags has 4, in data), pieces handed to fn.
int16_t curveCollectSplineData(DrawingDb* db, int16_t degree, int16_t flags, int32_t knotCount, int32_t controlCount,
                               MemBlob* data, int32_t segmentsPerSpan, SplinePieceFn fn, void* user);
// The C2 cubic through count 2D fit points (x, y pairs), pieces handed to fn. startTangent and
// endTangent (x, y, z; null or zero for none) fix the directions at the ends; without them the
// ends follow the parabola through their three nearest points.
int16_t curveCollectFitSpline(DrawingDb* db, const double* xy, int32_t count, const double* startTangent,
                              const double* endTangent, int32_t segmentsPerSpan, SplinePieceFn fn, void* user);

// The SPLINE entity of the walk.
void regenDrawSplineEntity(RegenWalk* w);
