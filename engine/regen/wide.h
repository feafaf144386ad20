// Wide polylines: vertex by vertex into mitred quadrilaterals, bulges into arc pieces, wide dashes.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct LinetypeRecord;

// One vertex as the wide-polyline drawer works on it.
struct WideVertex {
  double p[3];
  int16_t vertexFlags;
  double startWidth, endWidth;
  double bulge;
  double minWidth;
  double startDir, endDir;  // -10000.0: perpendicular to the segment
  int32_t serial;
  double arcLength;
  double arcRadius;
  double arcTotal;  // drawing length of the whole arc, over which its dashes are centred; 0 straight
};

// Where the lines p1-p2 and p3-p4 meet; parallel lines meet only at a shared end point.
// out, t, u may be null. 0 when they do not meet.
int16_t plineLineIntersect(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                           double out[3], double* t, double* u);
// The same, accepted only within both segments.
int16_t plineSegmentsCross(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                           double out[3]);
int16_t plineLinesMeet(const double p1[3], const double p2[3], const double p3[3], const double p4[3], double out[3]);
double plineJoinRatio(const WideVertex* a, const WideVertex* b, const WideVertex* c);

// Starts a polyline (state 0, closed flag, whether widths are to be honoured at all).
void plineWideBegin(DrawingDb* db, int16_t closed);
// Takes the next vertex; the last four arguments are those of the line primitive.
void plineDrawWide(DrawingDb* db, const WideVertex* vertex, const Mat4 block, Mat4* viewports,
                   const LinetypeRecord* linetype, DrawingDb* linetypeDb);
// A closed polyline: the segments back to the first vertex (the first is drawn last).
void plineCloseWide(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* linetype,
                    DrawingDb* linetypeDb);
// Ends the polyline: the closing segment and pending wide dashes.
int16_t plineFinishWide(DrawingDb* db, const Mat4 block, Mat4* viewports, const LinetypeRecord* linetype,
                        DrawingDb* linetypeDb);
