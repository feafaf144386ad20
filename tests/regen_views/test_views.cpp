/*
 * Checks the step from a view description to device coordinates, first on plain arrays and then on
 * drawings built in memory. The ViewTest cases start with selectLayout, which yields the
 * ViewRecord and the device rectangle the later calls work on. Setting up a view leaves its state
 * in the drawing's regenState. The tests read that state directly, or through world-to-device
 * conversions, and plant extents in it to steer the fitting code. Expected numbers are worked out
 * by hand from the size of the rectangle divided by the size of the view.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"

namespace {

// The mapping is that of the view last set up on db, so a view has to be set before the call.
void devicePoint(DrawingDb* db, double x, double y, double z, double out[2]) {
  const double p[3] = {x, y, z};
  engWorldToDevice(db, p, out);
}

TEST(ViewUpVector, ReferenceAxisAndTwist) {
  struct Case {
    double dir[3];
    double twist;
    double up[3];
  } cases[] = {
      {{0, 0, 1}, 0, {0, 1, 0}},         // straight down: world Y
      {{0.01, 0.01, 1}, 0, {0, 1, 0}},   // within 1/64 of Z in x and y
      {{1, 0, 0}, 0, {0, 0, 1}},         // side view
      {{0, -1, 0}, 0, {0, 0, 1}},        // front view
      {{0, 0, 1}, M_PI / 2, {1, 0, 0}},  // twist turns the up vector the other way
  };
  for (const Case& c : cases) {
    double dir[4] = {c.dir[0], c.dir[1], c.dir[2], 1};
    double up[4];
    viewUpVector(dir, c.twist, up);
    // The tolerance absorbs cos(M_PI / 2), which is about 6e-17 instead of 0. It is still tight
    // enough to show that the nearly vertical row yields plain world Y: an up vector made
    // perpendicular to that direction would have a z of about -0.01.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(up[k], c.up[k], 1e-12) << "dir " << c.dir[0] << "," << c.dir[1] << "," << c.dir[2];
    // The row {0.01, 0.01, 1} starts with a length of about 1.0001, so this holds only if the call
    // normalises dir in place. That is why dir is a copy of the const case.
    EXPECT_NEAR(std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]), 1.0, 1e-12);
  }
}

TEST(ViewFitMatrix, CentreLandsHalfAUnitIn) {
  const double rect[4] = {0, 0, 800, 600};
  Mat4 m;
  // 800 / 80 and 600 / 60 both give 10 device units per view unit, so x = 1 lands 10 to the right
  // of the centre.
  viewFitMatrix(rect, 80, 60, m);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  double q[3];
  matTransformPoint3(o, m, q);
  EXPECT_DOUBLE_EQ(q[0], 400.5);
  EXPECT_DOUBLE_EQ(q[1], 300.5);
  matTransformPoint3(x, m, q);
  EXPECT_DOUBLE_EQ(q[0], 410.5);
  matTransformPoint3(z, m, q);
  EXPECT_DOUBLE_EQ(q[2], 10.0);  // z scales with x
}

class ViewTest : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so it outlives the DrawingBuilder local to
  // the test.
  TestEngine engine_;
};

TEST_F(ViewTest, SetupScalesAViewOntoTheRectangle) {
  DrawingBuilder b;
  b.addActiveView(0, 0, 10, 1.0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);

  // In order: view direction, target, up vector, width, height. The fourth component is 0 for
  // directions and 1 for the point.
  ViewRecord view{{0, 0, 1, 0}, {5, 5, 0, 1}, {0, 1, 0, 0}, 80, 60};
  ASSERT_EQ(viewSetForDraw(b.db(), &view, &rect, &rect), 0);
  double d[2];
  devicePoint(b.db(), 5, 5, 0, d);
  EXPECT_DOUBLE_EQ(d[0], 400.5);
  EXPECT_DOUBLE_EQ(d[1], 300.5);
  // One unit right of and two above the target (5, 5), at 10 device units each: 400.5 + 10 and
  // 300.5 + 20.
  devicePoint(b.db(), 6, 7, 0, d);
  EXPECT_DOUBLE_EQ(d[0], 410.5);
  EXPECT_DOUBLE_EQ(d[1], 320.5);
  const ViewportEntry& e = b.db()->regenState->viewports[0];
  EXPECT_EQ(e.viewHeight, 60);
  EXPECT_EQ(e.clipRect[2], 800.5);
  EXPECT_EQ(e.clipRect[3], 600.5);

  double w[3];
  // The device point just computed for (6, 7), sent back through the inverse.
  const double q[2] = {410.5, 320.5};
  ASSERT_EQ(engDeviceToWorld(b.db(), q, w), 1);
  EXPECT_NEAR(w[0], 6, 1e-12);
  EXPECT_NEAR(w[1], 7, 1e-12);
}

TEST_F(ViewTest, ANewViewForgetsTheExtents) {
  DrawingBuilder b;
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);
  RegenState* st = b.db()->regenState;
  viewSetup(b.db(), &v, &rect);
  st->extentsKnown = 1;
  st->extents[0] = 10;
  viewSetup(b.db(), &v, &rect);  // the same view: the extents stay
  EXPECT_EQ(st->extentsKnown, 1);
  // Any real difference from the previous view will do; doubling the width leaves the target and
  // direction alone.
  v.width *= 2;
  viewSetup(b.db(), &v, &rect);
  EXPECT_EQ(st->extentsKnown, 0);
  // The empty box is inside out, with minimum 1e300 and maximum -1e300, so the first point merged
  // by min and max replaces both.
  EXPECT_EQ(st->extents[0], 1e300);
  EXPECT_EQ(st->extents[2], -1e300);
}

TEST_F(ViewTest, StraightDownViewOnlyTranslates) {
  DrawingBuilder b;
  const double c[2] = {3, 4}, dir[3] = {0, 0, 1}, target[3] = {1, 2, 0};
  b.addVport("*ACTIVE", 0, c, 10, 1.0, dir, target);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  const Mat4& m = b.db()->regenState->viewMatrix;
  // Row 3 is left out because it holds the translation: points are row vectors multiplied from the
  // left.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(m[r][k], r == k ? 1.0 : 0.0);
  EXPECT_DOUBLE_EQ(m[3][0], -4.0);  // -target - view centre
  EXPECT_DOUBLE_EQ(m[3][1], -6.0);
  // The target moves to the ground point at the centre of the view.
  EXPECT_DOUBLE_EQ(v.target[0], 4.0);
  EXPECT_DOUBLE_EQ(v.target[1], 6.0);
}

// Extents fits: both unset, only EXTMAX, both set. The layout's view is 10 high on a 4:3
// rectangle, so the fitted view keeps 4:3.
TEST_F(ViewTest, FitExtentsFromTheHeader) {
  struct Case {
    HvPoint3 mn, mx;
    double target[2];
    double width, height;
  } cases[] = {
      {{1e20, 1e20, 1e20}, {-1e20, -1e20, -1e20}, {5.5, 4.25}, 8.5 * 1.0000001 * 4 / 3, 8.5 * 1.0000001},
      {{1e20, 1e20, 1e20}, {10, 20, 0}, {5, 10}, 20 * 1.0000001 * 4 / 3, 20 * 1.0000001},
      {{-2, -1, 0}, {38, 9, 0}, {18, 4}, 40 * 1.0000001, 40 * 1.0000001 * 3 / 4},
  };
  // With EXTMIN unset the box starts at the origin, so (10, 20) gives centre (5, 10). There the
  // height governs: 20 high needs 26.67 wide at 4:3. The 40 x 10 box of the last row is governed
  // by its width and becomes 30 high.
  for (const Case& c : cases) {
    DrawingBuilder b;
    b.addActiveView(0, 0, 10, 1.0);
    b.vars().EXTMIN = c.mn;
    b.vars().EXTMAX = c.mx;
    auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
    ASSERT_EQ(selected, 1);
    // The header extents do not touch the layout's own view, which keeps its height of 10; the
    // width is 10 * 800 / 600.
    EXPECT_DOUBLE_EQ(v.height, 10);
    EXPECT_NEAR(v.width, 40.0 / 3, 1e-12);
    ViewRecord fit;
    ASSERT_EQ(viewGetRecord(b.db(), &fit), 1);
    EXPECT_DOUBLE_EQ(fit.target[0], c.target[0]);
    EXPECT_DOUBLE_EQ(fit.target[1], c.target[1]);
    // The factor 1.0000001 adds at least 8e-7 here, well above the tolerance, so a fit without the
    // margin would fail.
    EXPECT_NEAR(fit.width, c.width, 1e-9);
    EXPECT_NEAR(fit.height, c.height, 1e-9);
    EXPECT_EQ(fit.viewDir[2], 1.0);
    EXPECT_EQ(fit.up[1], 1.0);
  }
}

TEST_F(ViewTest, FitExtentsFromWhatWasDrawn) {
  DrawingBuilder b;
  b.addActiveView(0, 0, 10, 1.0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);
  viewSetup(b.db(), &v, &rect);
  RegenState* st = b.db()->regenState;
  // 60 x 60 device units drawn around world (1, 1): 1 x 1 world units at 60 per unit.
  double d0[2], d1[2];
  const double p0[3] = {0.5, 0.5, 0}, p1[3] = {1.5, 1.5, 0};
  engWorldToDevice(b.db(), p0, d0);
  engWorldToDevice(b.db(), p1, d1);
  // Stored as minimum x, minimum y, maximum x, maximum y in device units. This has to follow
  // viewSetup, which clears the extents when the view changes.
  st->extents[0] = d0[0], st->extents[1] = d0[1], st->extents[2] = d1[0], st->extents[3] = d1[1];
  st->extentsKnown = 1;
  ViewRecord fit = v;
  EXPECT_EQ(viewFitExtents(b.db(), &fit), 1);
  // The half-unit device offset must be taken out again on the way back; left in, it would shift
  // the centre by 0.5 / 60, about 0.008.
  EXPECT_NEAR(fit.target[0], 1.0, 1e-9);
  EXPECT_NEAR(fit.target[1], 1.0, 1e-9);
  // The recorded width is that of the bare box; the margin goes into the fitted view alone.
  EXPECT_NEAR(st->extentsWidth, 1.0, 1e-9);
  EXPECT_NEAR(fit.height, 1.0000001, 1e-9);
  EXPECT_NEAR(fit.width, 1.0000001 * 4 / 3, 1e-9);
}

TEST_F(ViewTest, StoredViewIsTakenOver) {
  DrawingBuilder b;
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);
  // Zero-initialised, so target y stays 0 and the expected y of 20 comes from the view centre
  // alone.
  ViewTableRecord rec{};
  rec.direction[2] = 1;
  rec.target[0] = 1;
  rec.center[0] = 10;
  rec.center[1] = 20;
  rec.height = 30;
  ViewRecord out{{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, 8, 4};
  viewFromStoredView(b.db(), &out, &rec);
  EXPECT_DOUBLE_EQ(out.target[0], 11);  // target plus the view centre, on the ground
  EXPECT_DOUBLE_EQ(out.target[1], 20);
  EXPECT_DOUBLE_EQ(out.height, 30);
  EXPECT_DOUBLE_EQ(out.width, 60);  // keeps the 2:1 of the view it replaces
  EXPECT_DOUBLE_EQ(out.up[1], 1);
}

// A view height of 0 in the "*ACTIVE" record or in the host's view must not make any device
// coordinate infinite or NaN.
TEST_F(ViewTest, ZeroViewHeightIsGuarded) {
  DrawingBuilder b;
  b.addActiveView(0, 0, 0.0, 1.0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);
  // The zero height is replaced by 1, and the width follows from the rectangle as 800 / 600.
  EXPECT_DOUBLE_EQ(v.height, 1.0);
  EXPECT_NEAR(v.width, 4.0 / 3, 1e-12);
  ViewRecord fit;
  viewGetRecord(b.db(), &fit);
  EXPECT_TRUE(std::isfinite(fit.width) && std::isfinite(fit.height));

  // Hands the zero size straight to viewSetup, past the replacement made in selectLayout. Dividing
  // 600 by 0 would give an infinite scale.
  ViewRecord flat = v;
  flat.width = 0;
  flat.height = 0;
  viewSetup(b.db(), &flat, &rect);
  double d[2];
  devicePoint(b.db(), 3, 4, 0, d);
  EXPECT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]));
}

}  // namespace
