// The line primitive, segment clipping, curve counts and lineweights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/regen/curves.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/line.h"
#include "engine/regen/lineweight.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"

namespace {

// Feeds segments to the regen line primitive and compares what the device is asked to draw, kept
// as text by a recorder that stands in for it. Setup lays out one view, widens its clip rectangle,
// makes a line entity current and only then installs the recorder, so each test starts with an
// empty stream. Tests draw through segment() and read the recorded moves and lines, or reach into
// the regen state to change the clip rectangle and check the extents. Teardown undoes the global
// changes.
class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.addActiveView(0, 0, 100, 1.0);
    auto [v, rect, selected] = selectLayout(b_.db(), {0, 0, 100, 100});
    ASSERT_EQ(selected, 1);
    // Wide enough that the negative coordinates used by the tests are not clipped away; the
    // clipping test sets its own smaller rectangle.
    st()->viewports[0].clipRect[0] = -100;
    st()->viewports[0].clipRect[1] = -100;
    st()->viewports[0].clipRect[2] = 100;
    st()->viewports[0].clipRect[3] = 100;
    // The engine keeps a plain pointer to header_, which dies with the fixture, so the old pointer
    // is put back in TearDown.
    savedHeader_ = gEngine->currentHeader;
    gEngine->currentHeader = &header_;
    header_.kind = ENT_LINE;
    // A remembered pen position would suppress the first move of a test that happens to start
    // there.
    regenResetDeviceMemory(b_.db());
    rec_.install();
  }
  void TearDown() override {
    rec_.uninstall();
    gEngine->currentHeader = savedHeader_;
  }
  RegenState* st() { return b_.db()->regenState; }
  void segment(double ax, double ay, double bx, double by) {
    const double a[2] = {ax, ay}, b[2] = {bx, by};
    regenOutputSegment(b_.db(), a, b, 0);
  }

  TestEngine engine_;
  DrawingBuilder b_;
  EntityHeader header_{};
  EntityHeader* savedHeader_ = nullptr;
  RecordingDevice rec_;
};

TEST_F(SegmentTest, DeviceCoordinatesTruncateTowardZero) {
  // Flooring would turn -3.7 into -4, and rounding would turn 7.99 into 8.
  segment(10.9, -3.7, -2.5, 7.99);
  EXPECT_EQ(rec_.text(), "move 10 -3\nline -2 7");
}

TEST_F(SegmentTest, AChainMovesOnceAndAPieceAtThePenDoesNotMove) {
  segment(1, 1, 5, 1);
  segment(5, 1, 5, 9);
  EXPECT_EQ(rec_.text(), "move 1 1\nline 5 1\nline 5 9");
  // Clears the recorded text only; the pen is still remembered at (5, 9), which is where 9.5
  // truncates to.
  rec_.clear();
  segment(5, 9.5, 7, 7);  // starts at the pen once truncated
  EXPECT_EQ(rec_.text(), "line 7 7");
}

TEST_F(SegmentTest, ADotIsAMoveAndALineToTheSamePoint) {
  segment(3, 4, 3, 4);
  EXPECT_EQ(rec_.text(), "move 3 4\nline 3 4");
}

TEST_F(SegmentTest, NonFiniteCoordinatesDrawNothing) {
  // A bad value at either end drops the whole segment, so not even a move is sent.
  segment(NAN, 1, 5, 1);
  segment(1, 1, INFINITY, 1);
  segment(1, -INFINITY, 1, 1);
  EXPECT_EQ(rec_.text(), "");
}

TEST_F(SegmentTest, RectangleClipping) {
  double* r = st()->viewports[0].clipRect;
  r[0] = 0, r[1] = 0, r[2] = 10, r[3] = 10;
  // The last case lies on x + y = 15, which meets x = 10 at y = 5 and y = 10 at x = 5.
  struct Case {
    double s[2], e[2];
    int32_t n;
    double piece[4];
  } cases[] = {
      {{5, 5}, {20, 5}, 1, {10, 5, 5, 5}},  // the clipped end comes first
      {{-5, 5}, {5, 5}, 1, {0, 5, 5, 5}},
      {{10, 0}, {10, 10}, 1, {10, 0, 10, 10}},  // the border is inside
      {{2, 11}, {8, 20}, 0, {}},                // both above
      {{-5, -5}, {15, 15}, 1, {10, 10, 0, 0}},  // both ends clipped: the end last
      {{-5, 20}, {20, -5}, 1, {10, 5, 5, 10}},
  };
  // Starts empty and is reused by every case; the test owns the memory the clipper leaves in it
  // and frees it at the end.
  WorkBuffer buf{nullptr, 0};
  for (const Case& c : cases) {
    int32_t n = regenClipSegment(b_.db(), c.s, c.e, 0, &buf);
    ASSERT_EQ(n, c.n) << c.s[0] << "," << c.s[1];
    // With no piece, the buffer may still hold the result of an earlier case.
    if (n == 1) {
      const double* p = static_cast<const double*>(buf.data);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.piece[k], 1e-12) << c.s[0] << "," << c.s[1] << " " << k;
    }
  }
  std::free(buf.data);
}

TEST_F(SegmentTest, ExtentsGrowFromTheUnclippedInputUntilKnown) {
  segment(-50, 20, 30, 40);
  EXPECT_EQ(st()->extents[0], -50);
  EXPECT_EQ(st()->extents[3], 40);
  // From here the extents are frozen: x = -80 would otherwise lower the minimum of -50.
  st()->extentsKnown = 1;
  segment(-80, 20, 30, 40);
  EXPECT_EQ(st()->extents[0], -50);
}

TEST(SegmentIntersect, CrossingParallelAndOverlap) {
  double out[4];
  const double a[2] = {0, 0}, b[2] = {10, 0};
  const double c[2] = {5, -5}, d[2] = {5, 5};
  ASSERT_EQ(regenIntersectSegments(a, b, c, d, out), 1);
  EXPECT_DOUBLE_EQ(out[0], 5);
  EXPECT_DOUBLE_EQ(out[1], 0);
  const double e[2] = {2, 0}, f[2] = {20, 0};  // along the segment: its overlap ends
  // The shared stretch runs from x = 2 to 10, and its far end is returned first.
  ASSERT_EQ(regenIntersectSegments(a, b, e, f, out), 2);
  EXPECT_DOUBLE_EQ(out[0], 10);
  EXPECT_DOUBLE_EQ(out[2], 2);
  const double g[2] = {0, 1}, h[2] = {10, 1};
  EXPECT_EQ(regenIntersectSegments(a, b, g, h, out), 0);
  // The infinite lines would cross at (11, 0), but the first segment stops at x = 10.
  const double far[2] = {11, -5}, far2[2] = {11, 5};
  EXPECT_EQ(regenIntersectSegments(a, b, far, far2, out), 0);
}

TEST(CurveCounts, CircleAndArcSegments) {
  RegenState st{};
  // Counts stay within 4 to 64, even for a product far too large for an integer.
  struct {
    double product;
    int32_t n;
  } adaptive[] = {{0, 4}, {100, 60}, {1000, 64}, {1, 4}, {1e300, 64}};
  for (const auto& c : adaptive) {
    st.curveScale = 1.0;
    EXPECT_EQ(curveCircleSegments(&st, c.product), c.n) << c.product;
  }
  // Ten segments per quarter turn, in proportion to the sweep: a full turn gives 40. One degree is
  // raised to 2, and a negative sweep counts by its size.
  EXPECT_EQ(curveArcSegments(&st, M_PI / 2, 1, 10), 10);
  EXPECT_EQ(curveArcSegments(&st, 2 * M_PI, 1, 10), 40);
  EXPECT_EQ(curveArcSegments(&st, M_PI / 180, 1, 10), 2);
  EXPECT_EQ(curveArcSegments(&st, -M_PI, 1, 10), 20);
}

TEST(Lineweights, MillimetresAndDeviceWidths) {
  TestEngine engine;
  DrawingBuilder b;
  double mm = -1;
  struct {
    int16_t code;
    double mm;
  } cases[] = {{25, 0.25}, {211, 2.11}, {12, 0.0}, {-3, 0.0}, {0, 0.0}, {5, 0.05}};
  for (const auto& c : cases) {
    // The call returns 1 even for codes that come out as zero width.
    EXPECT_EQ(plotLineweightToMm(b.db(), c.code, &mm), 1);
    EXPECT_DOUBLE_EQ(mm, c.mm) << c.code;
  }
  b.addActiveView(0, 0, 100, 1.0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  EXPECT_DOUBLE_EQ(regenLineweightToDevice(b.db(), 50), 50.0);  // model space, scale 100
  engSetLineweightScale(-1.0);
  // The negative scale leaves the plain millimetres: code 50 is 0.5.
  EXPECT_DOUBLE_EQ(regenLineweightToDevice(b.db(), 50), 0.5);
  RegenState* st = b.db()->regenState;
  st->paperSpace = 1;
  st->viewports[0].lineweightFactor = 10;
  st->plotSettings.paperUnits = 0;
  // Code 100 is 1 mm, converted to inches for paper units 0 and multiplied by the viewport factor
  // of 10; units 1 skip the division by 25.4.
  EXPECT_DOUBLE_EQ(regenLineweightToDevice(b.db(), 100), 1.0 / 25.4 * 10);
  EXPECT_DOUBLE_EQ(regenLineweightToDevice(b.db(), 254), 0.0);
  st->plotSettings.paperUnits = 1;
  EXPECT_DOUBLE_EQ(regenLineweightToDevice(b.db(), 100), 10.0);
  // Code 25 has index 9 here but position 8 in a custom table, so indices run one ahead of
  // positions.
  EXPECT_EQ(plotLineweightFromIndex(9), 25);
  EXPECT_EQ(plotLineweightFromIndex(28), 0);
  EXPECT_EQ(plotLineweightFromIndex(0), 0);
}

TEST(Lineweights, CustomLineweightsOfALoadedTable) {
  TestEngine engine;
  DrawingBuilder b;
  b.addActiveView(0, 0, 100, 1.0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  PlotStyleTable table{};
  // Each value gives away its position: 18 can only come from entry 8.
  for (int i = 0; i < PLOT_CUSTOM_LINEWEIGHTS; ++i) table.customLineweights[i] = 10.0 + i;
  b.db()->regenState->plotStyles = &table;
  double mm = 0;
  plotLineweightToMm(b.db(), 25, &mm);
  EXPECT_EQ(mm, 18.0);  // position 8
  plotLineweightToMm(b.db(), 12, &mm);
  EXPECT_EQ(mm, 10.0);  // not in the list: position 0
  plotLineweightToMm(b.db(), -3, &mm);
  EXPECT_EQ(mm, 10.0);
  // The table is a local destroyed before the builder, so the state must not keep pointing at it.
  b.db()->regenState->plotStyles = nullptr;
}

TEST(AverageScale, ColumnSumsOfTheFirstThreeRows) {
  Mat4 m;
  matSetIdentity(m);
  EXPECT_DOUBLE_EQ(matAverageScale(m), 1.0);
  matScale(10, 10, 10, m);
  EXPECT_DOUBLE_EQ(matAverageScale(m), 10.0);
  // The sums are combined as a root mean square, sqrt(123) or about 11.09, where a plain mean
  // would give 11.
  m[1][0] = 3;  // a = 13, b = 10, c = 10
  EXPECT_DOUBLE_EQ(matAverageScale(m), std::sqrt((169.0 + 100 + 100) / 3));
}

}  // namespace
