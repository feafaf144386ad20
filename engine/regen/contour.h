// Sets of closed contours with hole flags: the records the polygon clipper works on, and the
// small helpers through which the rest of regeneration builds, reads and tests them.
#pragma once
#include <cstdint>

struct PolyPoint {
  double x, y;
};

struct VertexList {
  int32_t count;
  PolyPoint* vertices;  // owned; null when count is 0
};

struct ContourSet {
  int32_t count;
  int32_t* holes;        // one per contour: 1 hole, 0 external
  VertexList* contours;  // owned
};

void polyFreeContourSet(ContourSet* set);
VertexList* polySetFromPoints(ContourSet* set, int32_t count, const PolyPoint* points);
void polySetAllocate(ContourSet* set, int32_t n, const int32_t* counts);
void polyAddContour(ContourSet* set, int32_t count, const PolyPoint* points, int32_t hole);
void polySetCopy(ContourSet* dst, const ContourSet* src);
void polySetFree(ContourSet* set);
int32_t polySetCount(const ContourSet* set);
int32_t polySetVertexCount(const ContourSet* set, int32_t i);
PolyPoint* polySetVertices(const ContourSet* set, int32_t i);

// Intersection of a (subject) and b (clip) into result, which is overwritten without being
// freed; returns the result's contour count. Until the general sweep clipper is in, one of the
// operands must be a single convex contour (a rectangle, a convex boundary) for an exact answer;
// otherwise the subject is clipped by the convex hull of the clip operand.
int32_t polyIntersect(const ContourSet* a, const ContourSet* b, ContourSet* result);

int16_t polyPointInContour(const PolyPoint* point, int32_t count, const PolyPoint* vertices, double tolerance);
int16_t polyPointInSet(const PolyPoint* point, const ContourSet* set, double tolerance);
