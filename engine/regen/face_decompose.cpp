/*
 * Turns an outer ring and the holes chained behind it into one boundary without holes, then cuts
 * that boundary into triangles. ringDecompose drives it: ringBridgeHoles gives the outer ring and
 * the holes opposite directions and splices in each hole it can reach, and ringClipEars then takes
 * triangles off the result. That order matters, because the ear test expects the direction set
 * during bridging. All geometric decisions rest on the turn code at a corner, compared exactly and
 * without a tolerance. Rings borrow the point array and own their nodes, so the array must outlive
 * them.
 */
#include "engine/regen/face_decompose.h"

#include <cstring>

#include "engine/core/host.h"

namespace {

const double* pointOf(const VertexRing* ring, const RingNode* n) { return ring->points + 2 * n->vertex; }
const double* pointOf(const VertexRing* ring, int32_t v) { return ring->points + 2 * v; }

// Sign of the cross product at v: with y upwards, 2 is a right turn, 1 a left turn and 3 collinear
// or coincident points. For p (0,0), v (1,0), n (1,1), f is 1 * -1 - 0 * 0 = -1, a left turn, code
// 1.
int16_t turnOf(const double* p, const double* v, const double* n) {
  const double ax = v[0] - p[0], ay = v[1] - p[1];
  const double bx = v[0] - n[0], by = v[1] - n[1];
  const double f = ax * by - ay * bx;
  return f > 0 ? 2 : (f < 0 ? 1 : 3);
}

// The list is circular, so count ends the walk, not a null link; it must match the number of
// linked nodes.
void freeNodes(VertexRing* ring) {
  RingNode* n = ring->first;
  for (int32_t i = 0; n && i < ring->count; ++i) {
    RingNode* next = n->next;
    hostFree(n);
    n = next;
  }
  ring->first = nullptr;
  ring->count = 0;
}

}  // namespace

VertexRing* ringCreate(const double* points) {
  auto* r = static_cast<VertexRing*>(hostMalloc(sizeof(VertexRing)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->points = points;
  return r;
}

// The new node goes between the last node and first, so it becomes the tail. When memory fails the
// ring is unchanged and null is returned.
RingNode* ringAppendVertex(VertexRing* ring, int32_t vertex) {
  auto* n = static_cast<RingNode*>(hostMalloc(sizeof(RingNode)));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof *n);
  n->vertex = vertex;
  if (!ring->first) {
    n->next = n->prev = n;
    ring->first = n;
  } else {
    RingNode* last = ring->first->prev;
    n->prev = last;
    n->next = ring->first;
    last->next = n;
    ring->first->prev = n;
  }
  ++ring->count;
  return n;
}

// Detaches the node without freeing it; the caller owns it afterwards. If it was the head, first
// moves on to its successor, and removing the last node leaves an empty ring.
RingNode* ringUnlinkNode(VertexRing* ring, RingNode* node) {
  if (node->next == node) {
    ring->first = nullptr;
  } else {
    if (ring->first == node) ring->first = node->next;
    node->prev->next = node->next;
    node->next->prev = node->prev;
  }
  node->next = node->prev = node;
  --ring->count;
  return node;
}

// Overwrites other's own link, so other must be a single ring; a chain behind it would be lost.
void ringLinkAfter(VertexRing* ring, VertexRing* other) {
  other->next = ring->next;
  ring->next = other;
}

void ringFreeChain(VertexRing* ring) {
  while (ring) {
    VertexRing* next = ring->next;
    freeNodes(ring);
    hostFree(ring);
    ring = next;
  }
}

VertexRing* ringCopy(const VertexRing* ring, int16_t wholeChain) {
  VertexRing* head = nullptr;
  VertexRing* tail = nullptr;
  for (const VertexRing* r = ring; r; r = wholeChain ? r->next : nullptr) {
    VertexRing* c = ringCreate(r->points);
    if (!c) break;
    c->flags = r->flags;
    const RingNode* n = r->first;
    for (int32_t i = 0; n && i < r->count; ++i, n = n->next) {
      RingNode* m = ringAppendVertex(c, n->vertex);
      if (!m) break;
      m->flags = n->flags;
    }
    if (tail)
      tail->next = c;
    else
      head = c;
    tail = c;
  }
  return head;
}

int16_t ringTurn(const VertexRing* ring, const RingNode* node) {
  return turnOf(pointOf(ring, node->prev), pointOf(ring, node), pointOf(ring, node->next));
}

// Even-odd test with a ray towards greater x. A point found exactly on a crossed edge counts as
// inside.
int16_t ringPointInside(const VertexRing* ring, const double* point) {
  int16_t inside = 0;
  const RingNode* n = ring->first;
  for (int32_t i = 0; n && i < ring->count; ++i, n = n->next) {
    const double* a = pointOf(ring, n);
    const double* p = pointOf(ring, n->prev);
    // One end is at or below the ray and the other strictly above, so a vertex on the ray is not
    // counted twice, and horizontal edges drop out before the division by their zero height.
    if ((a[1] <= point[1] && p[1] > point[1]) || (p[1] <= point[1] && a[1] > point[1])) {
      const double x = a[0] + (p[0] - a[0]) * (point[1] - a[1]) / (p[1] - a[1]);
      if (x == point[0]) return 1;
      if (point[0] < x) inside = int16_t(!inside);
    }
  }
  return inside;
}

// Solves A + t(B - A) = C + u(D - C). For A (0,0), B (2,0), C (1,-1), D (1,1), den is -4 and both
// t and u come out as 0.5. The values are not limited to 0..1; the caller judges them.
int16_t ringSegmentParams(const VertexRing* ring, int32_t a, int32_t b, int32_t c, int32_t d, double* t, double* u) {
  const double* A = pointOf(ring, a);
  const double* B = pointOf(ring, b);
  const double* C = pointOf(ring, c);
  const double* D = pointOf(ring, d);
  const double rx = B[0] - A[0], ry = B[1] - A[1];
  const double sx = D[0] - C[0], sy = D[1] - C[1];
  const double den = ry * sx - rx * sy;
  if (den != 0.0) {
    *t = (sx * (C[1] - A[1]) - sy * (C[0] - A[0])) / den;
    *u = (rx * (C[1] - A[1]) - ry * (C[0] - A[0])) / den;
    return 1;
  }
  // Parallel segments have no single crossing, so only a shared end point yields parameters;
  // otherwise the result is 0 and t and u stay untouched.
  auto same = [](const double* p, const double* q) { return p[0] == q[0] && p[1] == q[1]; };
  if (same(C, A))
    *t = 0, *u = 0;
  else if (same(D, A))
    *t = 0, *u = 1;
  else if (same(C, B))
    *t = 1, *u = 0;
  else if (same(D, B))
    *t = 1, *u = 1;
  else
    return 0;
  return 1;
}

// The vertex numbers of a and b are looked up in the points of each ring visited, so the whole
// chain must share one array.
int16_t ringSegmentCrosses(const VertexRing* ring, const RingNode* a, const RingNode* b, int16_t wholeChain) {
  for (const VertexRing* r = ring; r; r = wholeChain ? r->next : nullptr) {
    const RingNode* n = r->first;
    for (int32_t i = 0; n && i < r->count; ++i, n = n->next) {
      const RingNode* m = n->next;
      // Edges ending at a or b would always report contact there. The test is by node, not
      // position: edges at a bridge copy of a, which has the same coordinates, still count as
      // contact.
      if (n == a || n == b || m == a || m == b) continue;
      double t = 0, u = 0;
      if (!ringSegmentParams(r, a->vertex, b->vertex, n->vertex, m->vertex, &t, &u)) continue;
      if ((t > 0 && t < 1 && u > 0 && u < 1) || t == 0 || t == 1 || u == 0 || u == 1) return 1;
    }
  }
  return 0;
}

// Tells whether the direction from v to x starts out inside a clockwise ring. At a right turn x
// must lie within both edges; at a left turn it is refused only when it lies in the wedge outside;
// a collinear corner is always refused.
int16_t ringInCone(const VertexRing* ring, const RingNode* v, const RingNode* x) {
  const int16_t code = ringTurn(ring, v);
  // Stack copies let ringTurn see x as a neighbour without relinking the real ring.
  RingNode v1 = *v, v2 = *v;
  v1.next = const_cast<RingNode*>(x);
  v2.prev = const_cast<RingNode*>(x);
  const int16_t t1 = ringTurn(ring, &v1), t2 = ringTurn(ring, &v2);
  if (code == 2) return t1 == 2 && t2 == 2;
  if (code == 1) return !(t1 == 1 && t2 == 1);
  return 0;
}

int16_t ringDiagonalConvex(const VertexRing* ring, const RingNode* v, const RingNode* x) {
  RingNode v1 = *v, v2 = *v;
  v1.next = const_cast<RingNode*>(x);
  v2.prev = const_cast<RingNode*>(x);
  return ringTurn(ring, &v1) == 2 && ringTurn(ring, &v2) == 2;
}

int16_t ringIsCollinear(const VertexRing* ring, const RingNode* v, const RingNode* x) {
  return turnOf(pointOf(ring, v->prev), pointOf(ring, v), pointOf(ring, x)) == 3;
}

int16_t ringSamePoint(const VertexRing* ring, const RingNode* a, const RingNode* b) {
  const double* p = pointOf(ring, a);
  const double* q = pointOf(ring, b);
  return p[0] == q[0] && p[1] == q[1];
}

// True only for a point strictly inside a clockwise triangle; on an edge or corner one of the
// turns is 3.
int16_t ringTriangleContains(const VertexRing* triangle, const RingNode* x) {
  const RingNode* n = triangle->first;
  for (int i = 0; i < 3; ++i, n = n->next)
    if (!ringDiagonalConvex(triangle, n, x)) return 0;
  return 1;
}

// True for a point within an edge but not for one on a corner. In the triangle (0,0), (0,2),
// (2,0), the point (1,1) is collinear at (2,0) and convex at (0,0), so it touches; (2,0) itself is
// convex nowhere. Bridge copies that coincide with a corner therefore do not block an ear.
int16_t ringTriangleTouches(const VertexRing* triangle, const RingNode* x) {
  int16_t collinear = 0, convex = 0;
  const RingNode* n = triangle->first;
  for (int i = 0; i < 3; ++i, n = n->next) {
    if (ringIsCollinear(triangle, n, x)) collinear = 1;
    if (ringDiagonalConvex(triangle, n, x)) convex = 1;
  }
  return collinear && convex;
}

// Stores 1 for a clockwise ring, 0 for counter-clockwise and 2 if no corner can decide. It takes
// the first corner whose closing diagonal meets no other edge and checks whether the diagonal's
// midpoint is inside. In the square (0,0), (0,1), (1,1), (1,0), the first corner turns right and
// (0.5,0.5) is inside, giving 1.
void ringClassifyOrientation(VertexRing* ring, int16_t wholeChain) {
  for (VertexRing* g = ring; g; g = wholeChain ? g->next : nullptr) {
    uint8_t code = 2;
    RingNode* r = g->first;
    for (int32_t i = 0; r && i < g->count; ++i, r = r->next) {
      RingNode* s = r->next;
      const int16_t turn = ringTurn(g, s);
      if (turn == 3 || ringSegmentCrosses(g, r, s->next, 0)) continue;
      const double* a = pointOf(g, r);
      const double* b = pointOf(g, s->next);
      const double m[2] = {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0};
      const int16_t in = ringPointInside(g, m);
      code = ((turn == 2 && in) || (turn == 1 && !in)) ? 1 : 0;
      break;
    }
    g->flags = uint8_t((g->flags & ~RING_ORIENTATION_MASK) | code);
  }
}

// Swaps the links in place and keeps the same head. An undecided code 2 becomes 0, like code 1.
void ringReverse(VertexRing* ring) {
  RingNode* n = ring->first;
  if (n) {
    // Flags stay with their edges: each node takes the flag of its former previous node.
    uint8_t carried = n->prev->flags & RING_EDGE_INVISIBLE;
    for (int32_t i = 0; i < ring->count; ++i) {
      RingNode* next = n->next;
      const uint8_t own = n->flags & RING_EDGE_INVISIBLE;
      n->flags = uint8_t((n->flags & ~RING_EDGE_INVISIBLE) | carried);
      carried = own;
      n->next = n->prev;
      n->prev = next;
      n = next;
    }
  }
  const uint8_t code = ring->flags & RING_ORIENTATION_MASK;
  ring->flags = uint8_t((ring->flags & ~RING_ORIENTATION_MASK) | (code == 0 ? 1 : 0));
}

void ringDropDuplicates(VertexRing* ring, int16_t wholeChain) {
  for (VertexRing* g = ring; g; g = wholeChain ? g->next : nullptr) {
    RingNode* cur = g->first;
    const int32_t steps = g->count;
    // After a drop cur stays put, so a run of equal points shrinks to one node; the last node is
    // never removed.
    for (int32_t i = 0; cur && i < steps && g->count > 1; ++i) {
      RingNode* next = cur->next;
      if (next != cur && ringSamePoint(g, cur, next)) {
        // The surviving edge is the one that left the dropped node.
        cur->flags = uint8_t((cur->flags & ~RING_EDGE_INVISIBLE) | (next->flags & RING_EDGE_INVISIBLE));
        hostFree(ringUnlinkNode(g, next));
      } else {
        cur = next;
      }
    }
  }
}

// Making node the head first puts the copy at the tail, just before node. The ring then starts and
// ends at the same point, ready to be cut open there.
RingNode* ringDuplicateHead(VertexRing* ring, RingNode* node) {
  ring->first = node;
  RingNode* copy = ringAppendVertex(ring, node->vertex);
  if (copy) copy->flags = node->flags;
  return copy;
}

// Joining a hole of 4 nodes to an outer ring of 4 gives 10, since q and r each appear twice. The
// hole is left empty because its nodes now belong to outer.
void ringBridge(VertexRing* outer, RingNode* q, VertexRing* hole, RingNode* r) {
  RingNode* q2 = ringDuplicateHead(outer, q);
  RingNode* r2 = q2 ? ringDuplicateHead(hole, r) : nullptr;
  if (!q2 || !r2) return;
  // q -> ... -> q' -> r -> ... -> r' -> q
  q2->next = r;
  r->prev = q2;
  r2->next = q;
  q->prev = r2;
  q2->flags |= RING_EDGE_INVISIBLE;
  r2->flags |= RING_EDGE_INVISIBLE;
  outer->count += hole->count;
  hole->first = nullptr;
  hole->count = 0;
}

void ringBridgeHoles(VertexRing* outer) {
  ringDropDuplicates(outer, 1);
  ringClassifyOrientation(outer, 0);
  // Outer must run clockwise and holes the other way, so that the spliced boundary keeps its
  // interior on one side throughout.
  if ((outer->flags & RING_ORIENTATION_MASK) == 0) ringReverse(outer);
  bool bridged = true;
  // Each bridge changes the outer ring, so the search restarts from the first remaining hole; one
  // that was blocked before may now be reachable. Holes that never find a bridge stay in the
  // chain.
  while (bridged) {
    bridged = false;
    VertexRing* before = outer;
    for (VertexRing* p = outer->next; p && !bridged;) {
      ringClassifyOrientation(p, 0);
      if ((p->flags & RING_ORIENTATION_MASK) != 0) ringReverse(p);
      RingNode* q = outer->first;
      for (int32_t i = 0; q && i < outer->count && !bridged; ++i, q = q->next) {
        RingNode* r = p->first;
        for (int32_t j = 0; r && j < p->count; ++j, r = r->next) {
          // The crossing test covers the whole chain, so a bridge cannot run through another hole
          // that is still waiting.
          if (!ringInCone(outer, q, r) || ringSegmentCrosses(outer, q, r, 1)) continue;
          // The hole leaves the chain before it is merged, so that freeing it later releases just
          // its empty shell and not the holes behind it.
          before->next = p->next;
          p->next = nullptr;
          const int32_t holeCount = p->count;
          ringBridge(outer, q, p, r);
          if (p->count == holeCount) {
            // No memory for the bridge copies: keep the hole as it is.
            p->next = before->next;
            before->next = p;
            return;
          }
          ringFreeChain(p);
          bridged = true;
          break;
        }
      }
      if (!bridged) {
        before = p;
        p = p->next;
      }
    }
  }
}

// Needs a clockwise ring. Each ear removes one node, so 5 nodes give two triangles and leave a
// third as the ring itself; if clipping stops early, the ring keeps more than 3 nodes.
VertexRing* ringClipEars(VertexRing* ring) {
  VertexRing* t = ringCreate(ring->points);
  if (!t) return ring;
  RingNode* ta = ringAppendVertex(t, 0);
  RingNode* tb = ringAppendVertex(t, 0);
  RingNode* tc = ringAppendVertex(t, 0);
  if (!ta || !tb || !tc) {
    ringFreeChain(t);
    return ring;
  }
  // A full round of the ring without an ear ends the clipping.
  int32_t advanced = 0;
  while (ring->count > 3) {
    RingNode* a = ring->first;
    int32_t tried = 0;
    while (ringTurn(ring, a->next) != 2 && tried < ring->count) {
      a = a->next;
      ++tried;
    }
    advanced += tried;
    if (tried >= ring->count || advanced >= ring->count) break;
    ring->first = a;
    RingNode* b = a->next;
    RingNode* c = b->next;
    ta->vertex = a->vertex;
    tb->vertex = b->vertex;
    tc->vertex = c->vertex;
    ta->flags = a->flags & RING_EDGE_INVISIBLE;
    tb->flags = b->flags & RING_EDGE_INVISIBLE;
    // The side from c back to a is the new diagonal; the other two sides keep the visibility of
    // the original edges.
    tc->flags = RING_EDGE_INVISIBLE;
    bool rejected = false;
    RingNode* x = c->next;
    for (int32_t k = 0; k < ring->count - 3; ++k, x = x->next) {
      // Containment is tested just for nodes at left turns, while any node lying on a side of the
      // triangle rejects the ear.
      if ((ringTurn(ring, x) == 1 && ringTriangleContains(t, x)) || ringTriangleTouches(t, x)) {
        rejected = true;
        break;
      }
    }
    if (rejected) {
      ring->first = a->next;
      ++advanced;
      continue;
    }
    // The copy is made before b is unlinked, so a failed allocation loses no area.
    VertexRing* ear = ringCopy(t, 0);
    if (!ear) break;
    hostFree(ringUnlinkNode(ring, b));
    // The edge leaving a now runs along the diagonal to c.
    a->flags |= RING_EDGE_INVISIBLE;
    ringLinkAfter(ring, ear);
    // Removing a node changes its neighbours' corners, so those refused earlier deserve another
    // round.
    advanced = 0;
  }
  ringFreeChain(t);
  return ring;
}

// Without the copy flag the caller's chain is altered in place: nodes and bridged holes are freed,
// so pointers to them must not be kept.
VertexRing* ringDecompose(VertexRing* ring, int16_t flags) {
  if (!ring) return nullptr;
  if (flags & 0x01) {
    ring = ringCopy(ring, 1);
    if (!ring) return nullptr;
  }
  ringBridgeHoles(ring);
  return ringClipEars(ring);
}
