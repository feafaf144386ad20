// Wide polylines: mitres, square joints, tapers, outlines and wide dashes.
#include <cstring>

#include "engine/core/header_vars.h"
#include "engine/regen/wide.h"
#include "tests/regen_linetypes/lt_fixture.h"

namespace {

struct V {
  double x, y, startWidth, endWidth, bulge;
};

class WideTest : public LinetypeTest {
 protected:
  void SetUp() override {
    LinetypeTest::SetUp();
    setViewport(0, 10, 100, 100);
    header_.kind = ENT_POLYLINE;
    st()->polylineHeader = &marker_;
    st()->linetypeRestart = 1;
  }
  void TearDown() override {
    st()->polylineHeader = nullptr;
    LinetypeTest::TearDown();
  }
  void polyline(std::initializer_list<V> vertices, bool closed = false) {
    const LinetypeRecord* lt = lt_.dashCount ? &lt_ : nullptr;
    plineWideBegin(db(), closed);
    for (const V& x : vertices) {
      WideVertex v{};
      v.p[0] = x.x, v.p[1] = x.y;
      v.startWidth = x.startWidth, v.endWidth = x.endWidth, v.bulge = x.bulge;
      v.startDir = v.endDir = -10000.0;
      plineDrawWide(db(), &v, identity_, viewports_, lt, nullptr);
    }
    if (closed) plineCloseWide(db(), identity_, viewports_, lt, nullptr);
    plineFinishWide(db(), identity_, viewports_, lt, nullptr);
  }
  int marker_ = 0;
};

TEST_F(WideTest, RightAngleGetsAMitrePointOnEachSide) {
  polyline({{0, 0, 2, 2, 0}, {10, 0, 2, 2, 0}, {10, 10, 2, 2, 0}});
  // Sides meet at (9, 1) and (11, -1); the second segment starts from them.
  EXPECT_EQ(rec_.text(),
            "polygon 190,110 210,90 100,90 100,110\n"
            "polygon 190,200 210,200 210,90 190,110");
}

TEST_F(WideTest, HairpinHasSquareEnds) {
  polyline({{0, 0, 1, 1, 0}, {10, 0, 1, 1, 0}, {0, 1, 1, 1, 0}});
  // No mitre below 0.505 rad: each segment ends square on its own corners.
  EXPECT_EQ(rec_.text(),
            "polygon 200,105 200,95 100,95 100,105\n"
            "polygon 99,105 100,115 200,105 199,95");
}

TEST_F(WideTest, TaperEndsInAPoint) {
  polyline({{0, 0, 2, 0, 0}, {10, 0, 0, 0, 0}});
  EXPECT_EQ(rec_.text(), "polygon 200,100 100,90 100,110");
}

TEST_F(WideTest, FillmodeZeroDrawsOutlines) {
  b_.vars().FILLMODE = 0;
  polyline({{0, 0, 2, 2, 0}, {10, 0, 2, 2, 0}, {10, 10, 2, 2, 0}});
  EXPECT_EQ(rec_.text(),
            "move 100 90\nline 100 110\nline 190 110\nline 210 90\nline 100 90\n"
            "move 210 90\nline 190 110\nline 190 200\nline 210 200\nline 210 90");
}

TEST_F(WideTest, ThinPolylineIsDrawnAsLines) {
  polyline({{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}});
  EXPECT_EQ(rec_.text(), "move 100 100\nline 200 100\nline 200 200");
}

TEST_F(WideTest, DuplicateVertexTakesTheLaterWidths) {
  polyline({{0, 0, 2, 2, 0}, {10, 0, 5, 5, 0}, {10, 0, 0, 0, 0}});
  EXPECT_EQ(rec_.text(), "polygon 200,110 200,90 100,90 100,110");
}

TEST_F(WideTest, DashedWideSegmentGivesOneQuadPerDash) {
  // Elements shorter than the width take the width: pattern 2 units, s = 10, 5 passes.
  linetype({0.5, -0.25});
  polyline({{0, 0, 1, 1, 0}, {10, 0, 1, 1, 0}});
  const std::vector<std::string> p = polygons();
  ASSERT_EQ(p.size(), 6u);  // dashes 0-5, 15-25, 35-45, 55-65, 75-85, 95-100 (device)
  EXPECT_EQ(p.front(), "polygon 100,105 100,95 105,95 105,105");  // the centred first dash: 5
  EXPECT_EQ(p.back(), "polygon 195,105 195,95 200,95 200,105");
}

TEST_F(WideTest, ClosedPolylineDrawsItsFirstSegmentLast) {
  polyline({{0, 0, 2, 2, 0}, {10, 0, 2, 2, 0}, {10, 10, 2, 2, 0}}, true);
  const std::vector<std::string> p = polygons();
  ASSERT_EQ(p.size(), 3u);
  // The first segment (along y = 0) comes last, mitred at both ends: at (0, 0) against the
  // closing diagonal (x = -1 - sqrt 2 and 1 + sqrt 2), at (10, 0) as before.
  EXPECT_EQ(p.back(), "polygon 190,110 210,90 75,90 124,110");
}

}  // namespace
