// Splits a face with holes into simple faces: holes are joined to the outer boundary through
// invisible bridge edges, then triangles are clipped off the joined boundary. Rings are
// circular lists of vertex numbers over one shared array of 2D points; each node's flag says
// whether the edge to its next node is invisible.
#pragma once
#include <cstdint>

constexpr uint8_t RING_EDGE_INVISIBLE = 0x01;
constexpr uint8_t RING_ORIENTATION_MASK = 0x03;
constexpr uint8_t RING_HOLE = 0x04;

struct RingNode {
  RingNode* next;
  RingNode* prev;
  int32_t vertex;
  uint8_t flags;
};

struct VertexRing {
  RingNode* first;
  VertexRing* next;
  const double* points;  // x, y per vertex number
  int32_t count;
  uint8_t flags;
};

VertexRing* ringCreate(const double* points);
RingNode* ringAppendVertex(VertexRing* ring, int32_t vertex);
RingNode* ringUnlinkNode(VertexRing* ring, RingNode* node);
void ringLinkAfter(VertexRing* ring, VertexRing* other);
void ringFreeChain(VertexRing* ring);
VertexRing* ringCopy(const VertexRing* ring, int16_t wholeChain);

int16_t ringTurn(const VertexRing* ring, const RingNode* node);
int16_t ringPointInside(const VertexRing* ring, const double* point);
int16_t ringSegmentParams(const VertexRing* ring, int32_t a, int32_t b, int32_t c, int32_t d, double* t, double* u);
int16_t ringSegmentCrosses(const VertexRing* ring, const RingNode* a, const RingNode* b, int16_t wholeChain);
int16_t ringInCone(const VertexRing* ring, const RingNode* v, const RingNode* x);
int16_t ringDiagonalConvex(const VertexRing* ring, const RingNode* v, const RingNode* x);
int16_t ringIsCollinear(const VertexRing* ring, const RingNode* v, const RingNode* x);
int16_t ringSamePoint(const VertexRing* ring, const RingNode* a, const RingNode* b);
int16_t ringTriangleContains(const VertexRing* triangle, const RingNode* x);
int16_t ringTriangleTouches(const VertexRing* triangle, const RingNode* x);

void ringClassifyOrientation(VertexRing* ring, int16_t wholeChain);
void ringReverse(VertexRing* ring);
void ringDropDuplicates(VertexRing* ring, int16_t wholeChain);
RingNode* ringDuplicateHead(VertexRing* ring, RingNode* node);
void ringBridge(VertexRing* outer, RingNode* q, VertexRing* hole, RingNode* r);
void ringBridgeHoles(VertexRing* outer);
VertexRing* ringClipEars(VertexRing* ring);
// flags 0x01: work on a copy of the whole chain. The result chain: the working ring, the
// triangles from the last clipped to the first, then holes left without a bridge.
VertexRing* ringDecompose(VertexRing* ring, int16_t flags);
