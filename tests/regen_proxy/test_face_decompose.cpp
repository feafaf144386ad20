/*
 * Splits polygon rings into triangles and checks the result by counting edges instead of expecting
 * one particular triangulation. makeRing builds a circular list of nodes that index a flat x, y
 * array; the ring functions relink, merge or cut it; chain and edges then flatten the result for
 * the checks. A call may consume its input ring, so each test frees just the chain it still holds.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/regen/face_decompose.h"
#include "tests/support/drawing_builder.h"

namespace {

// Vertex v is the pair pts[2v], pts[2v + 1], so vertex 2 of the pentagon is (3, 2).
VertexRing* makeRing(const std::vector<double>& pts, const std::vector<int32_t>& vertices, uint8_t flags = 0) {
  VertexRing* r = ringCreate(pts.data());
  for (int32_t v : vertices) ringAppendVertex(r, v);
  r->flags = flags;
  return r;
}

std::vector<VertexRing*> chain(VertexRing* r) {
  std::vector<VertexRing*> out;
  for (; r; r = r->next) out.push_back(r);
  return out;
}

// Undirected edges of every ring of the chain, counted as visible or invisible.
struct EdgeCount {
  // Keys are (smaller, larger) vertex pairs, so an edge walked 3 to 4 in one ring and 4 to 3 in
  // its neighbour adds up under (3, 4).
  std::map<std::pair<int, int>, int> visible, invisible;
};
EdgeCount edges(VertexRing* r) {
  EdgeCount e;
  for (VertexRing* g : chain(r)) {
    RingNode* n = g->first;
    // The count bounds the walk because the last node links back to the first; that link is also
    // the closing edge. A node's flags describe the edge leaving it.
    for (int i = 0; i < g->count; ++i, n = n->next) {
      // minmax returns references here, valid because both vertices live in the nodes; passing
      // temporaries would leave them dangling.
      auto key = std::minmax(n->vertex, n->next->vertex);
      ((n->flags & RING_EDGE_INVISIBLE) ? e.invisible : e.visible)[key]++;
    }
  }
  return e;
}

class FaceDecomposeTest : public ::testing::Test {
 protected:
  TestEngine engine_;
};

// Five vertices give 5 - 2 = 3 triangles, whose 9 sides are 5 boundary edges plus 2 diagonals
// counted twice.
TEST_F(FaceDecomposeTest, ConvexPentagonGivesThreeTriangles) {
  const std::vector<double> pts = {0, 0, 2, 0, 3, 2, 1, 3, -1, 2};
  VertexRing* r = makeRing(pts, {0, 1, 2, 3, 4});
  VertexRing* out = ringDecompose(r, 0);
  auto rings = chain(out);
  ASSERT_EQ(rings.size(), 3u);
  for (VertexRing* g : rings) EXPECT_EQ(g->count, 3);
  EdgeCount e = edges(out);
  // Boundary edges once and visible; each of the two diagonals twice and invisible.
  EXPECT_EQ(e.visible.size(), 5u);
  for (auto& [k, n] : e.visible) EXPECT_EQ(n, 1);
  ASSERT_EQ(e.invisible.size(), 2u);
  for (auto& [k, n] : e.invisible) EXPECT_EQ(n, 2);
  ringFreeChain(out);
}

TEST_F(FaceDecomposeTest, SquareWithSquareHole) {
  const std::vector<double> pts = {0, 0, 10, 0, 10, 10, 0, 10, 3, 3, 7, 3, 7, 7, 3, 7};
  VertexRing* outer = makeRing(pts, {0, 1, 2, 3});
  VertexRing* hole = makeRing(pts, {4, 5, 6, 7}, RING_HOLE);
  ringLinkAfter(outer, hole);
  ringBridgeHoles(outer);
  EXPECT_EQ(outer->next, nullptr);
  // 4 + 4 vertices, plus one repeat of each bridge end.
  EXPECT_EQ(outer->count, 10);
  EdgeCount bridged = edges(outer);
  ASSERT_EQ(bridged.invisible.size(), 1u);  // the bridge, walked both ways
  EXPECT_EQ(bridged.invisible.begin()->second, 2);

  // Ten nodes clip into 10 - 2 = 8 triangles. The input ring is used up, so only the returned
  // chain is freed.
  VertexRing* out = ringClipEars(outer);
  auto rings = chain(out);
  EXPECT_EQ(rings.size(), 8u);
  EdgeCount e = edges(out);
  // The 8 boundary edges stay visible, once each; every other edge is invisible.
  EXPECT_EQ(e.visible.size(), 8u);
  for (auto& [k, n] : e.visible) {
    EXPECT_EQ(n, 1);
    // Vertices 0 to 3 are the outer square and 4 to 7 the hole; a visible edge mixing the two
    // would be a bridge or a cut showing.
    const bool outerEdge = k.first < 4 && k.second < 4;
    const bool holeEdge = k.first >= 4 && k.second >= 4;
    EXPECT_TRUE(outerEdge || holeEdge);
  }
  ringFreeChain(out);
}

TEST_F(FaceDecomposeTest, ReversalKeepsFlagsOnTheirEdges) {
  const std::vector<double> pts = {0, 0, 2, 0, 3, 2, 1, 3, -1, 2};
  VertexRing* r = makeRing(pts, {0, 1, 2, 3, 4});
  RingNode* n3 = r->first->next->next->next;
  n3->flags |= RING_EDGE_INVISIBLE;  // edge 3 -> 4
  ringClassifyOrientation(r, 0);
  EXPECT_EQ(r->flags & RING_ORIENTATION_MASK, 0);  // counter-clockwise: not the working orientation
  // After the reversal the edge runs 4 to 3, so its flag has to move from node 3 to node 4. Left
  // on node 3 it would hide edge 2-3 instead.
  ringReverse(r);
  EXPECT_EQ(r->flags & RING_ORIENTATION_MASK, 1);
  ringClassifyOrientation(r, 0);
  EXPECT_EQ(r->flags & RING_ORIENTATION_MASK, 1);
  EdgeCount e = edges(r);
  ASSERT_EQ(e.invisible.size(), 1u);
  EXPECT_EQ(e.invisible.begin()->first, std::make_pair(3, 4));
  ringFreeChain(r);
}

TEST_F(FaceDecomposeTest, DuplicatePointsAreDropped) {
  const std::vector<double> pts = {0, 0, 4, 0, 4, 0, 4, 4, 0, 4};
  VertexRing* r = makeRing(pts, {0, 1, 2, 3, 4});
  ringDropDuplicates(r, 1);
  EXPECT_EQ(r->count, 4);
  std::vector<int> seen;
  RingNode* n = r->first;
  for (int i = 0; i < r->count; ++i, n = n->next) seen.push_back(n->vertex);
  // Vertices 1 and 2 are both (4, 0); the earlier one stays and the rest keep their indexes.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3, 4}));
  ringFreeChain(r);
}

TEST_F(FaceDecomposeTest, SegmentParameters) {
  const std::vector<double> pts = {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 0.5, -1, 0.5, 1};
  // The ring holds one vertex, yet the calls below name points up to 6: their arguments index the
  // point array, not the ring.
  VertexRing* r = makeRing(pts, {0});
  double t = -1, u = -1;
  ASSERT_EQ(ringSegmentParams(r, 0, 1, 1, 2, &t, &u), 1);  // parallel, touching at B = C
  EXPECT_EQ(t, 1.0);
  EXPECT_EQ(u, 0.0);
  ASSERT_EQ(ringSegmentParams(r, 0, 1, 2, 0, &t, &u), 1);  // D = A
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(u, 1.0);
  EXPECT_EQ(ringSegmentParams(r, 0, 1, 3, 4, &t, &u), 0);  // parallel, apart
  ASSERT_EQ(ringSegmentParams(r, 0, 1, 5, 6, &t, &u), 1);  // crossing at the middles
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(u, 0.5);
  ringFreeChain(r);
}

TEST_F(FaceDecomposeTest, PointInsideCountsTheEdgeAsInside) {
  const std::vector<double> pts = {0, 0, 10, 0, 10, 10, 0, 10};
  VertexRing* r = makeRing(pts, {0, 1, 2, 3});
  const double onEdge[2] = {10, 5}, inside[2] = {5, 5}, outside[2] = {15, 5};
  EXPECT_EQ(ringPointInside(r, onEdge), 1);
  EXPECT_EQ(ringPointInside(r, inside), 1);
  EXPECT_EQ(ringPointInside(r, outside), 0);
  ringFreeChain(r);
}

TEST_F(FaceDecomposeTest, DegenerateRingsEndUnchanged) {
  // Every point on one line: no vertex is convex.
  const std::vector<double> line = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
  VertexRing* r = ringDecompose(makeRing(line, {0, 1, 2, 3, 4}), 0);
  EXPECT_EQ(r->count, 5);
  EXPECT_EQ(r->next, nullptr);
  ringFreeChain(r);

  // A bow tie touching itself: the clipping stops after a round without an ear.
  const std::vector<double> bow = {0, 0, 2, 2, 4, 0, 4, 4, 2, 2, 0, 4};
  VertexRing* b = ringDecompose(makeRing(bow, {0, 1, 2, 3, 4, 5}), 0);
  int total = 0;
  for (VertexRing* g : chain(b)) total += g->count;
  // Each ear clipped adds two nodes to the total (6 becomes 3 + 5), so 6 is the floor when none is
  // found.
  EXPECT_GE(total, 6);
  ringFreeChain(b);
}

TEST_F(FaceDecomposeTest, CopyLeavesTheInputAlone) {
  const std::vector<double> pts = {0, 0, 2, 0, 3, 2, 1, 3, -1, 2};
  VertexRing* r = makeRing(pts, {0, 1, 2, 3, 4});
  // With 0x01 the work is done on a copy, so input and result are separate chains and both must be
  // freed.
  VertexRing* out = ringDecompose(r, 0x01);
  EXPECT_EQ(r->count, 5);
  EXPECT_EQ(chain(out).size(), 3u);
  ringFreeChain(out);
  ringFreeChain(r);
}

}  // namespace
