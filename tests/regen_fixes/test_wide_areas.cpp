// Filled areas: wide polylines closed across a thin segment, and SOLID, TRACE, wide polylines
// and solid hatches outlined where they are not seen face on or FILLMODE is 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/header_vars.h"
#include "tests/support/fixture_draw.h"

namespace {

struct Probe {
  double x, y;
  bool inside;
  const char* why;
};

// (0,0) (10,0) (10,10) (0,10), closed, width 1 on every segment but the last, (0,10) to (0,0).
// The first segment, drawn last, starts square at (0,0) and mitres into the second at (10,0).
TEST(WideClosed, FirstSegmentAfterThinClosingSegmentIsNoWedge) {
  FixtureDrawing f("wide_closed.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {5, 5, 0};
  ASSERT_TRUE(f.drawModel(target, 14));
  const Probe probes[] = {
      {0.1, 0.4, true, "start, left side"},
      {0.1, -0.4, true, "start, right side"},
      {5, 0.45, true, "middle, left side"},
      {5, -0.45, true, "middle, right side"},
      {10.4, -0.4, true, "outer mitre corner"},
      {5, 0.6, false, "beyond the width"},
      {-0.3, -0.3, false, "before the square start"},
      {10.4, 5, true, "second segment"},
      {3, 10.4, true, "third segment"},
      {0.3, 5, false, "beside the thin segment"},
  };
  for (const Probe& p : probes) EXPECT_EQ(f.coveredAt(p.x, p.y), p.inside) << p.why;
}

// areas.dxf: a SOLID over (0..4) x (0..4), a TRACE over (10..14) x (0..4), a width-1 LWPOLYLINE
// (20,0) (24,0) (24,4), a solid HATCH over (30..34) x (0..4), and a dashed width-1 LWPOLYLINE
// along y = 10.
const Probe kAreaCentres[] = {
    {2, 2, true, "SOLID"},
    {12, 2, true, "TRACE"},
    {22, 0.3, true, "wide LWPOLYLINE"},
    {32, 2, true, "solid HATCH"},
};

bool hasSegment(const FixtureDrawing& f, const double a[3], const double b[3]) {
  double p[2], q[2];
  f.toDevice(a[0], a[1], a[2], p);
  f.toDevice(b[0], b[1], b[2], q);
  for (const DevSegment& s : f.segments()) {
    bool same = std::hypot(s.x0 - p[0], s.y0 - p[1]) < 2 && std::hypot(s.x1 - q[0], s.y1 - q[1]) < 2;
    bool reversed = std::hypot(s.x0 - q[0], s.y0 - q[1]) < 2 && std::hypot(s.x1 - p[0], s.y1 - p[1]) < 2;
    if (same || reversed) return true;
  }
  return false;
}

TEST(AreaFill, PlanViewFills) {
  FixtureDrawing f("areas.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {17, 5, 0};
  ASSERT_TRUE(f.drawModel(target, 40));
  for (const Probe& p : kAreaCentres) EXPECT_TRUE(f.coveredAt(p.x, p.y)) << p.why;
}

// Seen from (1, -1, 1) no area is filled; each is drawn as its outline.
TEST(AreaFill, ViewFromTheSideOutlines) {
  FixtureDrawing f("areas.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {17, 5, 0}, dir[3] = {1, -1, 1};
  ASSERT_TRUE(f.drawModel(target, 60, dir));
  EXPECT_TRUE(f.polygons().empty()) << f.polygons().size() << " polygons";
  struct Edge {
    double a[3], b[3];
    const char* why;
  };
  const Edge edges[] = {
      {{0, 0, 0}, {4, 0, 0}, "SOLID, first edge"},   {{4, 4, 0}, {0, 4, 0}, "SOLID, third edge"},
      {{10, 0, 0}, {14, 0, 0}, "TRACE, first edge"}, {{30, 0, 0}, {34, 0, 0}, "HATCH, bottom edge"},
      {{34, 4, 0}, {30, 4, 0}, "HATCH, top edge"},
  };
  for (const Edge& e : edges) EXPECT_TRUE(hasSegment(f, e.a, e.b)) << e.why;
}

// FILLMODE 0: outlines everywhere, the wide dashes of the LWPOLYLINE too.
TEST(AreaFill, FillmodeOffOutlinesWideDashes) {
  FixtureDrawing f("areas.dxf");
  ASSERT_NE(f.db(), nullptr);
  f.db()->headerVars->FILLMODE = 0;
  const double target[3] = {17, 5, 0};
  ASSERT_TRUE(f.drawModel(target, 40));
  EXPECT_TRUE(f.polygons().empty()) << f.polygons().size() << " polygons";
  // The dashes' long sides run along y = 9.5 and y = 10.5.
  int upper = 0, lower = 0;
  double top[2], bottom[2];
  f.toDevice(0, 10.5, 0, top);
  f.toDevice(0, 9.5, 0, bottom);
  for (const DevSegment& s : f.segments()) {
    if (std::fabs(s.y0 - top[1]) < 1.5 && std::fabs(s.y1 - top[1]) < 1.5 && std::fabs(s.x1 - s.x0) > 2) ++upper;
    if (std::fabs(s.y0 - bottom[1]) < 1.5 && std::fabs(s.y1 - bottom[1]) < 1.5 && std::fabs(s.x1 - s.x0) > 2) ++lower;
  }
  EXPECT_GT(upper, 3);
  EXPECT_GT(lower, 3);
  const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
  EXPECT_TRUE(hasSegment(f, a, b)) << "SOLID outline";
}

}  // namespace
