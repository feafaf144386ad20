// Small services shared across the engine.
#pragma once
#include <cstdint>

// Compare without regard to ASCII letter case ('A'..'Z' read as 'a'..'z'); every other byte by
// its unsigned value. Results -1, 0 or 1.
int16_t engCompareCharNoCase(char a, char b);
int16_t engCompareNoCase(const char* a, const char* b);
// Folded difference at the first unequal character within n, stopping at the end of a.
int16_t engCompareNoCaseN(const char* a, const char* b, int32_t n);

struct DrawingDb;
struct EntityHeader;
struct HeaderVars;
#include "engine/core/handle.h"

// Geometry. 2D operations use x and y only.
void engNormalise(double* v4);
void engCross(const double* a, const double* b, double* out);
void engCrossNormalised(const double* a, const double* b, double* out4);
double engAngleTo(const double* p, const double* q);
double engAngleAtVertex(const double* a, const double* b, const double* c);
double engEllipseParamAngle(double angle, double ratio);
// Row-vector rotation turning u into w (obtuse pairs are taken as their supplement).
void engRotationBetween(const double* u, const double* w, double out[4][4]);
// Centre and radius of the arc through p1 and p2 with the included angle; an angle of 0 (or a
// whole turn) gives the straight segment: the centre at its midpoint and radius 0.
void engArcFromChord(const double* p1, const double* p2, double angle, double* cx, double* cy, double* radius);

// Text.
uint16_t engNextMbcsChar(const char** cursor, int16_t codePage);
bool textIsHexDigit(char c);

// Dimension styles.
int16_t dimArrowKindFromName(const char* name, int16_t* kind);
struct DimLeaderValues {
  double scale;
  double arrowSize;
  double gap;
  int16_t textPlacement;
  int16_t arrowKind;
  DbHandle arrowBlock;
  int16_t colour;
};
int16_t dimReadStyleOverrides(DrawingDb* db, const EntityHeader* header, DimLeaderValues* out,
                              const DbHandle* dimStyle);

// Drawing accessors.
void dbSetUserValue(DrawingDb* db, void* value);
int16_t dbGetHeaderHandle(DrawingDb* db, DbHandle* handle, int16_t selector);
void engSetPermissiveLoad();
int16_t dbIsNativeClassEntity(const DrawingDb* db, int16_t kind);
