// The bridge: SAT blobs of solid requests and of REGION clip boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/entity.h"
#include "engine/regen/solid_bridge.h"
#include "tests/support/drawing_builder.h"

namespace {

// A file that cannot be opened gives an empty string, which boundaryOf treats as an entity without
// SAT.
std::string readSat(const char* name) {
  std::ifstream in(std::string(RVX_SOLID_FIXTURES) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The caller owns the returned blob and destroys it. The writer is closed before the blob is
// handed on.
MemBlob* blobOf(const std::string& text) {
  MemBlob* b = blobCreate(4096);
  BlobStream* w = blobOpenWrite(b);
  blobWrite(w, text.data(), int32_t(text.size()));
  blobCloseWrite(w);
  return b;
}

struct P2 {
  double x, y;
};

// The boundary ring regionBoundaryFromSat writes for the SAT text.
std::vector<P2> boundaryOf(const std::string& sat, int quality, int16_t* status = nullptr) {
  // Static storage starts the record zeroed. Its SAT pointer is set anew on every call, to null
  // for empty text.
  static EntityRecord rec;
  rec.solid.sat = sat.empty() ? nullptr : blobOf(sat);
  MemBlob* out = blobCreate(4096);
  BlobStream* w = blobOpenWrite(out);
  int16_t ok = regionBoundaryFromSat(nullptr, &rec, w, quality);
  if (status) *status = ok;
  // Writing has to be finished before the same blob is opened for reading below.
  blobCloseWrite(w);
  std::vector<P2> pts;
  BlobStream* r = blobOpenRead(out);
  double v[2];
  while (blobReadPoint2(r, v)) pts.push_back({v[0], v[1]});
  blobClose(r);
  blobDestroy(out);
  if (rec.solid.sat) blobDestroy(rec.solid.sat);
  return pts;
}

TEST(SolidBridge, RequestWithoutSatDrawsNothing) {
  TestEngine engine;
  SolidRequest req{};
  int32_t word = 0;
  EXPECT_EQ(regenDrawSatSolid(&req, &word), 0);
  EXPECT_EQ(regenDrawSatSolid(nullptr, &word), 0);
}

TEST(RegionBoundary, SquareRegionIsOneClosedLoop) {
  TestEngine engine;
  int16_t ok = 0;
  std::vector<P2> pts = boundaryOf(readSat("square_region.sat"), 8, &ok);
  EXPECT_EQ(ok, 1);
  // Four separate edges joined: the corners once each and the start again.
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_DOUBLE_EQ(pts.front().x, pts.back().x);
  EXPECT_DOUBLE_EQ(pts.front().y, pts.back().y);
  for (const P2& p : pts) {
    EXPECT_TRUE(p.x == 0 || p.x == 4) << p.x;
    EXPECT_TRUE(p.y == 0 || p.y == 3) << p.y;
  }
  // Rules out a ring that visits the right corners in the wrong order: a step from (0, 0) to (4,
  // 3) would change both coordinates.
  for (size_t i = 1; i < pts.size(); i++)  // consecutive corners share one coordinate
    EXPECT_TRUE(pts[i].x == pts[i - 1].x || pts[i].y == pts[i - 1].y) << i;
}

TEST(RegionBoundary, TwoContoursReturnThroughTheFirstStart) {
  TestEngine engine;
  // Two square sheets in one text: each is its own contour.
  std::string one = readSat("square_region.sat");
  std::vector<P2> single = boundaryOf(one, 8);
  // A single contour ends at its own start, with no extra return point.
  ASSERT_EQ(single.size(), 5u);
  std::string two = readSat("two_regions.sat");
  std::vector<P2> pts = boundaryOf(two, 8);
  ASSERT_EQ(pts.size(), 11u);  // 5 + 5 + the first contour's start
  EXPECT_DOUBLE_EQ(pts.back().x, pts.front().x);
  EXPECT_DOUBLE_EQ(pts.back().y, pts.front().y);
  // Points 0 to 4 are the first loop, 5 to 9 the second and 10 the way back. The differing start x
  // below shows that the second loop is not the first one repeated.
  EXPECT_DOUBLE_EQ(pts[4].x, pts[0].x);
  EXPECT_DOUBLE_EQ(pts[9].x, pts[5].x);
  EXPECT_NE(pts[0].x, pts[5].x);
}

TEST(RegionBoundary, CircleEdgeIsAClosedStrip) {
  TestEngine engine;
  std::vector<P2> pts = boundaryOf(readSat("disc_region.sat"), 8);
  ASSERT_GT(pts.size(), 16u);
  // The disc has its centre at (1, 2) and radius 5. Every point must lie on the circle, and the
  // strip must close on itself.
  for (const P2& p : pts) EXPECT_NEAR(std::hypot(p.x - 1, p.y - 2), 5, 1e-5);
  EXPECT_NEAR(pts.front().x, pts.back().x, 1e-9);
  EXPECT_NEAR(pts.front().y, pts.back().y, 1e-9);
}

TEST(RegionBoundary, NoSatOrRefusedTextGivesNoPoints) {
  TestEngine engine;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int16_t ok = 1;
  EXPECT_TRUE(boundaryOf("", 8, &ok).empty());
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(boundaryOf("garbage\n", 8, &ok).empty());
}

}  // namespace
