// TOLERANCE entities: feature control frames, rows of compartments separated by "%%v", each
// compartment's text drawn through MTEXT inside box lines.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntTolerance;
struct LinetypeRecord;
struct RegenWalk;

// The values a frame takes from its dimension style and the entity's "DSTYLE" overrides.
struct ToleranceStyle {
  double scale;        // DIMSCALE, 1.0 unless above 1e-12
  double height;       // DIMTXT
  double gap;          // |DIMGAP|
  int16_t lineColour;  // DIMCLRD
  int16_t textColour;  // DIMCLRT
  DbHandle textStyle;  // DIMTXSTY
};

void regenDrawTolerance(RegenWalk* w, EntTolerance* tolerance);
// Reads the dimension style of the entity (the last one when none matches, zeroes without any)
// and applies the overrides of its xdata.
void tolReadStyle(DrawingDb* db, RegenWalk* w, const EntTolerance* tolerance, ToleranceStyle* out);
// One frame line in DIMCLRD, drawn as a dashable TOLERANCE piece; leaves DIMCLRT current.
void tolDrawFrameLine(RegenWalk* w, const double a[3], const double b[3], const Mat4 element, Mat4* viewports,
                      const ToleranceStyle* style);
// matrix x viewport matrix i for every viewport the entity goes to.
void tolViewportMatrices(DrawingDb* db, const Mat4 matrix, Mat4* out);
