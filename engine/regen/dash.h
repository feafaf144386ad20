// Linetype dashes along the line primitive, and the wide dash pieces of wide polylines.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "engine/core/tables.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeRecord;

// One viewport's pattern state; a pattern runs on across calls of the same serial.
struct DashState {
  double firstOverride;  // pattern units; -1.0 once used up
  int32_t repetitions;   // whole passes left before the closing piece; DASH_UNLIMITED = no end
  uint8_t firstPending;
  uint8_t needsInit;
  uint8_t joinFirst;
  int16_t index;
  double consumed;  // device length of the current element drawn on earlier segments
  uint8_t widePending;
  uint8_t allGaps;  // a pattern of gaps and dots too long for the line: two dots, whole serial
  uint8_t drawn[LTYPE_MAX_ELEMENTS];
};

constexpr int32_t DASH_UNLIMITED = 2000000000;
// The marker for "perpendicular to the segment" in side angles.
constexpr double WIDE_PERPENDICULAR = -10000.0;

// The wide-segment record handed to the line primitive for one wide polyline segment.
struct WideSegment {
  double startWidth, endWidth;
  double unused;
  double startAngle, endAngle;
};

// A corner pair: point 0 left of the direction of travel, point 1 right.
struct WidePair {
  double p[2][3];
};

// The dash code's and the wide-polyline code's shared work record.
struct WideWork {
  WidePair curStart, curEnd;
  WidePair pendStart[ENG_DASH_STATES], pendEnd[ENG_DASH_STATES];
  WidePair join;
  double prevEndWidth[ENG_DASH_STATES];
  double prevStart[3];  // start of the previous segment (join angle)
};

// Signed device length of the next piece (< 0 a gap); writes the piece end and the new current point.
double regenDashNextPiece(DrawingDb* db, const double start[3], double end[3], double current[3], int16_t v,
                          uint8_t* firstPending, const LinetypeRecord* linetype);
// The corner pairs of a wide piece from start to end; returns 2.
int16_t regenWideCorners(const WideSegment* seg, const double start[3], const double end[3], double startWidth,
                         double endWidth, WidePair* startPair, WidePair* endPair);
// Emits the pending wide quadrilateral of slot 0 in every drawable viewport.
void regenDashFlushWide(DrawingDb* db, Mat4* viewports);
// The same for viewport v's own slot.
void regenDashFlushWideViewport(DrawingDb* db, Mat4* viewports, int16_t v);
void regenClearWidePending();
