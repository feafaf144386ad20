// A damaged DXF whose entities lie in two ENTITIES sections: the records of both are read, the
// way the peers' recovery reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "tests/support/fixture_draw.h"

namespace {

TEST(EntitySections, EverySectionIsRead) {
  FixtureDrawing f("two_entity_sections.dxf");
  ASSERT_NE(f.db(), nullptr);
  static EntityHeader h;
  static EntityRecord r;
  std::vector<double> lineYs;
  std::vector<std::vector<double>> circles;
  DbList* list = f.db()->modelSpaceEntities;
  dbRewindEntities(list);
  while (dbNextEntity(list, &h, &r)) {
    if (h.kind == ENT_LINE) lineYs.push_back(r.line.p10[1]);
    if (h.kind == ENT_CIRCLE) circles.push_back({r.circle.center[0], r.circle.center[1], r.circle.radius});
  }
  // The generator wrote lines at y = 0, 1, 2 into the first section and the two circles into the
  // second one.
  std::sort(lineYs.begin(), lineYs.end());
  EXPECT_EQ(lineYs, (std::vector<double>{0, 1, 2}));
  ASSERT_EQ(circles.size(), 2u);
  std::sort(circles.begin(), circles.end());
  EXPECT_EQ(circles[0], (std::vector<double>{5, 20, 2}));
  EXPECT_EQ(circles[1], (std::vector<double>{15, 20, 3}));
}

// The same records in one section and in two give the same drawing.
TEST(EntitySections, TheSecondSectionIsDrawn) {
  FixtureDrawing f("two_entity_sections.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {10, 12, 0};
  ASSERT_TRUE(f.drawModel(target, 40));
  // Ink on both circles: a segment end on each circle's rightmost region.
  double c1[2], c2[2], r1, r2;
  f.toDevice(5, 20, 0, c1);
  f.toDevice(15, 20, 0, c2);
  double edge[2];
  f.toDevice(7, 20, 0, edge);
  r1 = edge[0] - c1[0];
  f.toDevice(18, 20, 0, edge);
  r2 = edge[0] - c2[0];
  int onFirst = 0, onSecond = 0;
  for (const DevSegment& s : f.segments()) {
    if (std::fabs(std::hypot(s.x1 - c1[0], s.y1 - c1[1]) - r1) < 2) ++onFirst;
    if (std::fabs(std::hypot(s.x1 - c2[0], s.y1 - c2[1]) - r2) < 2) ++onSecond;
  }
  EXPECT_GT(onFirst, 8);
  EXPECT_GT(onSecond, 8);
}

}  // namespace
