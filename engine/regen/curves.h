// Curve quality and the drawing of circles, arcs and ellipses as chords.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntityHeader;
struct EntEllipse;
struct LinetypeRecord;
struct RegenState;

constexpr double CURVE_TWO_PI = 6.283185307179586;

int32_t curveQuality(const EntityHeader* header);
int32_t curveCircleSegments(const RegenState* st, double radius);
int32_t curveArcSegments(const RegenState* st, double sweep, double radius, int32_t quality);
// Draws (drawFlag) and/or measures (box with boxMatrix) the arc from start to end angle.
// ltscale is the entity's linetype scale; a whole number of patterns is fitted to the arc and
// the fitted scale left in the current entity header.
void curveDrawArc(DrawingDb* db, const double centre[3], double start, double end, double radius, const Mat4 block,
                  Mat4* viewports, uint8_t drawFlag, int32_t unused, const LinetypeRecord* linetype,
                  DrawingDb* linetypeDb, double* box, const Mat4* boxMatrix, double ltscale);
int16_t curveDrawEllipse(DrawingDb* db, const EntEllipse* ellipse, const Mat4 block, const LinetypeRecord* linetype,
                         DrawingDb* linetypeDb);
