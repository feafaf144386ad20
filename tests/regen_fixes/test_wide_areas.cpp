// Filled areas: wide polylines closed across a thin segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/regen_fixes/fixture_draw.h"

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
      {0.1, 0.4, true, "start, left side"},       {0.1, -0.4, true, "start, right side"},
      {5, 0.45, true, "middle, left side"},       {5, -0.45, true, "middle, right side"},
      {10.4, -0.4, true, "outer mitre corner"},   {5, 0.6, false, "beyond the width"},
      {-0.3, -0.3, false, "before the square start"}, {10.4, 5, true, "second segment"},
      {3, 10.4, true, "third segment"},           {0.3, 5, false, "beside the thin segment"},
  };
  for (const Probe& p : probes) EXPECT_EQ(f.coveredAt(p.x, p.y), p.inside) << p.why;
}

}  // namespace
