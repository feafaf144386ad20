// Filled areas on a sheet: the plan viewport fills them, the viewport that looks at them from
// (1, -1, 1) outlines them. The layout is written once with its sheet viewport and once without
// (as a layout whose page was never set up): both draw the two viewports the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/fixture_draw.h"

namespace {

// Where a model point lands on the sheet, worked out from the viewports as the fixture writes
// them: centre (50, 50), 90 x 90, showing a height of 40 about (17, 5) in plan; centre
// (150, 50), 90 x 90, showing a height of 60 about the target (17, 5, 0) looked at along
// (1, -1, 1): its screen right is (1, 1, 0) / sqrt 2, its screen up (-1, 1, 2) / sqrt 6.
struct Paper {
  double x, y;
};
Paper inPlan(double x, double y) { return {50 + (x - 17) * 90 / 40, 50 + (y - 5) * 90 / 40}; }
Paper inSide(double x, double y, double z = 0) {
  const double dx = x - 17, dy = y - 5, dz = z;
  const double u = (dx + dy) / std::sqrt(2.0), v = (-dx + dy + 2 * dz) / std::sqrt(6.0);
  return {150 + u * 90 / 60, 50 + v * 90 / 60};
}

struct Device {
  double x, y;
};
Device onDevice(const FixtureDrawing& f, Paper p) {
  double d[2];
  f.toDevice(p.x, p.y, 0, d);
  return {d[0], d[1]};
}

double distanceToSegment(const DevSegment& s, Device p) {
  const double vx = s.x1 - s.x0, vy = s.y1 - s.y0, len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((p.x - s.x0) * vx + (p.y - s.y0) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(s.x0 + t * vx - p.x, s.y0 + t * vy - p.y);
}

// A drawn segment that passes by both points.
bool drawnThrough(const FixtureDrawing& f, Device a, Device b) {
  for (const DevSegment& s : f.segments())
    if (distanceToSegment(s, a) < 1.5 && distanceToSegment(s, b) < 1.5) return true;
  return false;
}

struct AreaPoint {
  double x, y;
  const char* why;
};
// Inside each area of areas.dxf: the SOLID over (0..4) x (0..4), the TRACE over (10..14) x
// (0..4), the width-1 LWPOLYLINE (20,0) (24,0) (24,4) and the solid HATCH over (30..34) x (0..4).
const AreaPoint kInside[] = {{2, 2, "SOLID"}, {12, 2, "TRACE"}, {22, 0.3, "wide LWPOLYLINE"}, {32, 2, "solid HATCH"}};

// Edges of the areas, as pairs of points on them.
struct Edge {
  double ax, ay, bx, by;
  const char* why;
};
const Edge kEdges[] = {
    {0.5, 0, 3.5, 0, "SOLID, first edge"},
    {3.5, 4, 0.5, 4, "SOLID, third edge"},
    {10.5, 0, 13.5, 0, "TRACE, first edge"},
    {21, -0.5, 23, -0.5, "wide LWPOLYLINE, right side"},
    {21, 0.5, 23, 0.5, "wide LWPOLYLINE, left side"},
    {30.5, 0, 33.5, 0, "HATCH, bottom edge"},
    {33.5, 4, 30.5, 4, "HATCH, top edge"},
};

TEST(AreaFillOnASheet, PlanViewportFillsAndTheViewportFromTheSideOutlines) {
  for (const char* name : {"areas_layout.dxf", "areas_layout_nosheet.dxf"}) {
    SCOPED_TRACE(name);
    FixtureDrawing f(name);
    ASSERT_NE(f.db(), nullptr);
    ASSERT_TRUE(f.drawLayout("Sheet"));
    // The two viewports sit side by side on the page, apart.
    const Device planCentre = onDevice(f, {50, 50}), sideCentre = onDevice(f, {150, 50});
    ASSERT_GT(sideCentre.x - planCentre.x, 200) << "the sheet is not fitted to the two viewports";
    for (const AreaPoint& p : kInside) {
      const Device plan = onDevice(f, inPlan(p.x, p.y)), side = onDevice(f, inSide(p.x, p.y));
      EXPECT_TRUE(f.covered(plan.x, plan.y)) << p.why << " is not filled in plan";
      EXPECT_FALSE(f.covered(side.x, side.y)) << p.why << " is filled in the viewport from the side";
    }
    for (const Edge& e : kEdges) {
      EXPECT_TRUE(drawnThrough(f, onDevice(f, inSide(e.ax, e.ay)), onDevice(f, inSide(e.bx, e.by))))
          << e.why << " is not drawn in the viewport from the side";
    }
  }
}

}  // namespace
