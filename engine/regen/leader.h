// LEADER entities: a straight or fitted path with an arrowhead at its first vertex, a hook line
// into its last vertex and an underline under a text annotation.
#pragma once
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntityHeader;
struct EntLeader;
struct LinetypeRecord;
struct RegenWalk;

// 1 drawn, 0 when working storage ran out (error 28).
int16_t regenDrawLeader(RegenWalk* w, EntLeader* leader);
// Draws the arrowhead at first (a block of the drawing, else a built-in shape) and moves first
// to where the path starts.
void leaderDrawArrow(RegenWalk* w, double first[3], const double next[3], const DbHandle* arrowBlock, double half,
                     int16_t spline);
void leaderDrawBuiltinArrow(RegenWalk* w, double first[3], const double next[3], const char* name, double half,
                            int16_t spline);
// point := point + distance x unit(towards - point); a zero-length direction leaves it.
void leaderAdvancePoint(double point[3], const double towards[3], double distance);
