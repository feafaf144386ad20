/*
 * Checks how drawing output is clipped: boundaries derived from an insert's spatial filter,
 * contours built for a viewport, and the stack of clip levels that pushes and pops change.
 * Boundaries travel as blobs of plain doubles; results are read back as numbers or probed with
 * polyPointInSet on points chosen just for that shape. ClipTest first selects a layout, because
 * the clip stack and viewport entry 0 hang off the state which that creates. A push that returns 1
 * is matched by one pop, and the tests check that the pop brings back the earlier level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/regen/clip.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"

namespace {

// Only n * per doubles are written, with no count in front, so whoever reads the blob needs the
// point count separately, as a filter has in pointCount.
MemBlob* pointBlob(const double* xy, int n, int per) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  for (int i = 0; i < n * per; ++i) blobWriteDouble(s, xy[i]);
  blobCloseWrite(s);
  return b;
}

std::vector<double> blobDoubles(MemBlob* b) {
  std::vector<double> v(size_t(blobLength(b)) / sizeof(double));
  BlobStream* s = blobOpenRead(b);
  blobReadDoubles(s, v.data(), int32_t(v.size()));
  blobClose(s);
  return v;
}

// Both matrices are 3 x 4, stored row by row: indices 0, 5 and 10 are the diagonal, and 3, 7 and
// 11 the translation. The filter keeps the pointer to the blob, not a copy, so the blob has to
// outlive its use.
ObjSpatialFilter identityFilter(MemBlob* points, int32_t n) {
  ObjSpatialFilter f{};
  f.pointCount = n;
  f.points = points;
  f.normal[2] = 1;
  f.displayBoundary = 1;
  const double id[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::memcpy(f.inverseBlock, id, sizeof id);
  std::memcpy(f.clipTransform, id, sizeof id);
  return f;
}

TEST(XclipBoundary, TwoPointsMeanARectangle) {
  const double c[4] = {1, 2, 4, 6};
  MemBlob* pts = pointBlob(c, 2, 2);
  ObjSpatialFilter f = identityFilter(pts, 2);
  f.inverseBlock[3] = 10;  // the block transform moves the boundary by (10, 0, 0)
  MemBlob* b = xclipBoundaryBlob(&f);
  ASSERT_NE(b, nullptr);
  // The corners (1, 2) and (4, 6) become four 3D points starting at the first corner, with z 0.
  // Adding 10 in x turns 1 and 4 into 11 and 14.
  const std::vector<double> expect = {11, 2, 0, 14, 2, 0, 14, 6, 0, 11, 6, 0};
  EXPECT_EQ(blobDoubles(b), expect);
  blobDestroy(b);
  blobDestroy(pts);
}

TEST(XclipBoundary, ClipTransformIsInvertedFirst) {
  const double tri[6] = {0, 0, 2, 0, 0, 2};
  MemBlob* pts = pointBlob(tri, 3, 2);
  ObjSpatialFilter f = identityFilter(pts, 3);
  f.clipTransform[0] = 2;  // S scales x by 2: the boundary comes back halved in x
  MemBlob* b = xclipBoundaryBlob(&f);
  ASSERT_NE(b, nullptr);
  const std::vector<double> expect = {0, 0, 0, 1, 0, 0, 0, 2, 0};
  EXPECT_EQ(blobDoubles(b), expect);
  blobDestroy(b);
  blobDestroy(pts);
}

TEST(XclipBoundary, SingularTransformIgnoresTheFilter) {
  const double c[4] = {1, 2, 4, 6};
  MemBlob* pts = pointBlob(c, 2, 2);
  ObjSpatialFilter f = identityFilter(pts, 2);
  std::memset(f.clipTransform, 0, sizeof f.clipTransform);  // missing in the file
  EXPECT_EQ(xclipBoundaryBlob(&f), nullptr);
  // Values at or below 1e-12 count as zero, so this one is singular too.
  for (int i = 0; i < 12; ++i) f.clipTransform[i] = i % 5 == 0 ? 1e-13 : 0;
  // The loop fills only indices 0, 5 and 10, a uniform scale by 1e-13. It has an inverse on paper,
  // so it is the threshold that rejects it, not an exact zero.
  EXPECT_EQ(xclipBoundaryBlob(&f), nullptr);
  blobDestroy(pts);
}

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A view 100 high about (50, 50) on a 100 x 100 rectangle gives scale 1, so drawing coordinate
    // 10 lands on device coordinate 10.5. The probe points and limits in the tests rely on this.
    b_.addActiveView(50, 50, 100, 1.0);
    const DevRect rect{0, 0, 100, 100};
    ViewRecord v;
    ASSERT_EQ(regenSelectLayout(b_.db(), &v, &rect, &rect, nullptr), 1);
    viewSetup(b_.db(), &v, &rect);  // one device unit per drawing unit, offset 0.5
  }
  RegenState* st() { return b_.db()->regenState; }
  // The record receives the pointer to the boundary, not its points. Tests that register a filter
  // here therefore leave the blob to the object and do not destroy it themselves.
  DbHandle addFilter(const ObjSpatialFilter& f) {
    ObjectRecord r{};
    r.spatialFilter = f;
    return b_.addObject(DB_CLASS_SPATIAL_FILTER, 505, r);
  }

  // Members are built in this order and destroyed in reverse, so the engine exists before the
  // builder and outlives it.
  TestEngine engine_;
  DrawingBuilder b_;
};

TEST_F(ClipTest, ViewportBoundaryIsCutToItsRectangle) {
  // A triangle on the sheet reaching beyond the device rectangle.
  const double tri[6] = {10, 10, 150, 10, 10, 150};
  ViewportEntry& e = st()->viewports[0];
  e.clipBoundary = pointBlob(tri, 3, 2);
  // The contours are derived from clipBoundary, so the boundary has to be in the entry before this
  // call.
  viewBuildClipContours(st(), 0);
  const ContourSet& s = st()->clipStack->sets[0];
  ASSERT_EQ(s.count, 1);
  // In device units the slanted edge runs along x + y = 161. The point (95, 95) sums to 190: it
  // lies inside the rectangle but outside the triangle, so this fails if only the rectangle were
  // kept.
  const PolyPoint in{20.5, 20.5}, out{95, 95};
  EXPECT_EQ(polyPointInSet(&in, &s, 0), 1);
  EXPECT_EQ(polyPointInSet(&out, &s, 0), 0);
  for (int32_t k = 0; k < s.contours[0].count; ++k) {
    EXPECT_LE(s.contours[0].vertices[k].x, 100.5);
    EXPECT_LE(s.contours[0].vertices[k].y, 100.5);
  }
}

TEST_F(ClipTest, PushedBoundaryNarrowsTheLevelBelow) {
  // A triangle of 3D points already in device units.
  const double tri[9] = {0, 0, 0, 50, 0, 0, 0, 50, 0};
  // Three doubles per point here, whereas viewport and filter boundaries use two.
  MemBlob* b = pointBlob(tri, 3, 3);
  ClipLevel* base = st()->clipStack;
  regenPushClip(st(), b, nullptr);
  ASSERT_NE(st()->clipStack, base);
  EXPECT_EQ(st()->clipStack->below, base);
  // The slanted edge is x + y = 50: (10, 10) sums to 20 and is inside, (40, 40) sums to 80 and is
  // outside.
  const PolyPoint in{10, 10}, out{40, 40};
  EXPECT_EQ(polyPointInSet(&in, &st()->clipStack->sets[0], 0), 1);
  EXPECT_EQ(polyPointInSet(&out, &st()->clipStack->sets[0], 0), 0);
  regenPopClip(st());
  EXPECT_EQ(st()->clipStack, base);

  // Through a matrix per viewport: moved by (40, 40) the same point is inside.
  Mat4 shift;
  matSetIdentity(shift);
  // Translation sits in the last row of a Mat4, unlike the filter's 3 x 4 matrices. The triangle
  // now starts at (40, 40) and its slanted edge is x + y = 130, so (50, 50) is inside and (10, 10)
  // is not.
  shift[3][0] = shift[3][1] = 40;
  regenPushClip(st(), b, &shift);
  const PolyPoint moved{50, 50};
  EXPECT_EQ(polyPointInSet(&moved, &st()->clipStack->sets[0], 0), 1);
  EXPECT_EQ(polyPointInSet(&in, &st()->clipStack->sets[0], 0), 0);
  regenPopClip(st());
  // Pushing does not take the blob over: it served two pushes and is still the test's to destroy.
  blobDestroy(b);
}

TEST_F(ClipTest, InsertClipsNestAndPop) {
  const double outer[4] = {10, 10, 60, 60}, inner[4] = {40, 40, 90, 90};
  MemBlob* p1 = pointBlob(outer, 2, 2);
  MemBlob* p2 = pointBlob(inner, 2, 2);
  const DbHandle f1 = addFilter(identityFilter(p1, 2));
  const DbHandle f2 = addFilter(identityFilter(p2, 2));
  Mat4 id;
  matSetIdentity(id);
  DrawingDb* db = b_.db();
  st()->extentsKnown = 1;  // no extents growth here

  ASSERT_EQ(regenPushXclip(db, st(), db, &f1, nullptr, id), 1);
  EXPECT_EQ(gDevice->clipActive & CLIP_ACTIVE_INSERT, CLIP_ACTIVE_INSERT);
  ASSERT_EQ(regenPushXclip(db, st(), db, &f2, nullptr, id), 1);
  // In device units the squares span 10.5 to 60.5 and 40.5 to 90.5, so only 40.5 to 60.5 is common
  // to both. Each of the other two points lies in just one square.
  const PolyPoint both{50, 50}, outerOnly{20, 20}, innerOnly{80, 80};
  EXPECT_EQ(polyPointInSet(&both, &st()->clipStack->sets[0], 0), 1);
  EXPECT_EQ(polyPointInSet(&outerOnly, &st()->clipStack->sets[0], 0), 0);
  EXPECT_EQ(polyPointInSet(&innerOnly, &st()->clipStack->sets[0], 0), 0);

  regenPopXclip(st());
  EXPECT_EQ(polyPointInSet(&outerOnly, &st()->clipStack->sets[0], 0), 1);
  // The flag has to survive the inner pop, because the outer insert still clips; only the last pop
  // clears it.
  EXPECT_NE(gDevice->clipActive & CLIP_ACTIVE_INSERT, 0);
  regenPopXclip(st());
  EXPECT_EQ(gDevice->clipActive & CLIP_ACTIVE_INSERT, 0);
  EXPECT_EQ(st()->clipStack->below, nullptr);  // back to the base level
  EXPECT_EQ(st()->xclipStack, nullptr);
}

TEST_F(ClipTest, DisabledOrSingularFilters) {
  const double r[4] = {10, 10, 60, 60};
  // Each filter object owns its boundary blob.
  ObjSpatialFilter off = identityFilter(pointBlob(r, 2, 2), 2);
  off.displayBoundary = 0;
  const DbHandle hOff = addFilter(off);
  ObjSpatialFilter singular = identityFilter(pointBlob(r, 2, 2), 2);
  std::memset(singular.clipTransform, 0, sizeof singular.clipTransform);
  const DbHandle hSingular = addFilter(singular);
  Mat4 id;
  matSetIdentity(id);
  DrawingDb* db = b_.db();
  ClipLevel* base = st()->clipStack;

  // A result of 0 means nothing was pushed, so no pop may follow. A filter that is switched off
  // and a handle without an object both end this way.
  EXPECT_EQ(regenPushXclip(db, st(), db, &hOff, nullptr, id), 0);
  const DbHandle missing = b_.next();
  EXPECT_EQ(regenPushXclip(db, st(), db, &missing, nullptr, id), 0);
  EXPECT_EQ(st()->clipStack, base);

  // A singular boundary transform: the insert is drawn unclipped, never with NaN bounds.
  ASSERT_EQ(regenPushXclip(db, st(), db, &hSingular, nullptr, id), 1);
  const PolyPoint far{90, 90};
  EXPECT_EQ(polyPointInSet(&far, &st()->clipStack->sets[0], 0), 1);
  EXPECT_EQ(gDevice->clipActive & CLIP_ACTIVE_INSERT, 0);
  regenPopXclip(st());
  EXPECT_EQ(st()->clipStack, base);

  // A record carried over for an external reference pushes no level.
  const DbHandle ref = b_.next();
  const DbHandle good = addFilter(identityFilter(pointBlob(r, 2, 2), 2));
  // The result is 1 although the clip stack stays as it was, so the pop is still due, and it must
  // not take the base level away with it.
  ASSERT_EQ(regenPushXclip(db, st(), db, &good, &ref, id), 1);
  EXPECT_EQ(st()->clipStack, base);
  regenPopXclip(st());
  EXPECT_EQ(st()->clipStack, base);
}

TEST_F(ClipTest, InsertClipGrowsTheExtents) {
  const double r[4] = {10, 20, 60, 70};
  MemBlob* p = pointBlob(r, 2, 2);
  const DbHandle f = addFilter(identityFilter(p, 2));
  Mat4 id;
  matSetIdentity(id);
  DrawingDb* db = b_.db();
  // With the extents not yet known, pushing the clip itself widens them by the boundary in device
  // units: (10, 20) to (60, 70) becomes 10.5, 20.5, 60.5, 70.5.
  st()->extentsKnown = 0;
  ASSERT_EQ(regenPushXclip(db, st(), db, &f, nullptr, id), 1);
  EXPECT_DOUBLE_EQ(st()->extents[0], 10.5);
  EXPECT_DOUBLE_EQ(st()->extents[1], 20.5);
  EXPECT_DOUBLE_EQ(st()->extents[2], 60.5);
  EXPECT_DOUBLE_EQ(st()->extents[3], 70.5);
  regenPopXclip(st());
}

}  // namespace
