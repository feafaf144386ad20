// Inserts clipped by their SPATIAL_FILTER: a rectangle, a polygon, nested filters, and the frame
// that XCLIPFRAME asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/device.h"
#include "engine/core/header_vars.h"
#include "engine/core/xdata.h"
#include "engine/regen/clip.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/road_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"
#include "tests/support/text_lines.h"

namespace {

EntityHeader gH;
EntityRecord gR;

// Scale 8 about (50, 50) -> (500.5, 400.5) on the 1000 x 800 device of drawLayout.
class InsertClip : public ::testing::Test {
 protected:
  void SetUp() override { b_.addActiveView(50, 50, 100, 1.0); }
  // An extension dictionary holding a filter with these boundary points (2: a rectangle).
  DbHandle filter(const std::vector<std::pair<double, double>>& pts) { return b_.addInsertClip(pts); }
  void put(DbList* list, int16_t kind, const double a[2], const double e[2], const DbHandle& block = {},
           const DbHandle& xdict = {}) {
    gH.kind = kind;
    dbInitEntityRecord(b_.db(), &gH, &gR);
    gH.handle = b_.next();
    gH.layer = b_.layerZero();
    if (kind == ENT_LINE) {
      gR.line.p10[0] = a[0], gR.line.p10[1] = a[1];
      gR.line.p11[0] = e[0], gR.line.p11[1] = e[1];
    }
    if (kind == ENT_INSERT) {
      gH.xdict = xdict;
      gR.insert.block = block;
      gR.insert.p10[0] = a[0], gR.insert.p10[1] = a[1];
      gR.insert.scale[0] = gR.insert.scale[1] = gR.insert.scale[2] = 1;
      gR.insert.rows = gR.insert.columns = 1;
    }
    dbAppendEntity(b_.db(), list, &gH, &gR);
  }
  // A block holding the given lines (x0, y0, x1, y1 each); returns its entity list's block handle.
  DbHandle block(const char* name, const std::vector<std::vector<double>>& lines, DbList** list = nullptr) {
    BlockHeader bh;
    tblInitBlock(&bh);
    std::strcpy(bh.name, name);
    bh.handle = b_.next();
    dbAddBlock(b_.db(), &bh);
    const double o[2] = {0, 0};
    put(bh.entities, ENT_BLOCK, o, o);
    for (const auto& l : lines) put(bh.entities, ENT_LINE, &l[0], &l[2]);
    if (list)
      *list = bh.entities;
    else
      put(bh.entities, ENT_ENDBLK, o, o);
    return bh.handle;
  }
  // Draws model space with XCLIPFRAME as given.
  std::string draw(uint8_t frame) {
    auto setFrame = [frame](DrawingDb* db) { db->regenState->xclipFrame = frame; };
    ModelRecording r = recordModel(b_.db(), {.rect = {0, 0, 1000, 800}, .fitted = false, .selected = setFrame});
    if (r.failure == "select failed") return r.failure;
    EXPECT_EQ(b_.db()->regenState->xclipStack, nullptr);
    EXPECT_EQ(b_.db()->regenState->clipStack->below, nullptr);
    EXPECT_EQ(gDevice->clipActive & 2, 0);
    return r.text();
  }

  TestEngine engine_;
  DrawingBuilder b_;
};

TEST_F(InsertClip, RectangleAndPolygon) {
  const double at[2] = {50, 50}, at2[2] = {50, 30};
  DbHandle plain = block("PLAIN", {{0, 0, 20, 0}});
  DbHandle two = block("TWO", {{0, 0, 20, 0}, {0, 4, 20, 4}});
  put(b_.db()->modelSpaceEntities, ENT_INSERT, at, at, plain, filter({{-1, -1}, {10, 1}}));
  // A diamond about (5, 0): at y = 0 it spans x -5..15, at y = 4 only 3..7.
  put(b_.db()->modelSpaceEntities, ENT_INSERT, at2, at2, two, filter({{5, -5}, {15, 0}, {5, 5}, {-5, 0}}));
  std::string s = draw(0);
  // Rectangle: (50..60, 50) -> 500..580 at y 400; nothing beyond x = 60.
  EXPECT_NE(s.find("move 500 400\nline 580 400"), std::string::npos) << s;
  EXPECT_EQ(s.find("660 400"), std::string::npos) << s;
  // Polygon: y 30 -> 240; the lower line 500..620, the upper one (y 34 -> 272) 524..556.
  EXPECT_NE(s.find("move 500 240\nline 620 240"), std::string::npos) << s;
  EXPECT_NE(s.find("move 524 272\nline 556 272"), std::string::npos) << s;
  EXPECT_EQ(s.find("660 240"), std::string::npos) << s;
  EXPECT_EQ(countOf(s, "line "), 3) << s;
}

TEST_F(InsertClip, NestedFiltersIntersectAndTheOuterOneComesBack) {
  DbHandle inner = block("INNER", {{0, 0, 20, 0}});
  DbList* outerList = nullptr;
  DbHandle outer = block("OUTER", {}, &outerList);
  const double o[2] = {0, 0};
  put(outerList, ENT_INSERT, o, o, inner, filter({{-1, -1}, {10, 1}}));
  const double a[2] = {0, 1.5}, e[2] = {40, 1.5};  // after the inner insert: only the outer clip
  put(outerList, ENT_LINE, a, e);
  put(outerList, ENT_ENDBLK, o, o);
  const double at[2] = {50, 50};
  put(b_.db()->modelSpaceEntities, ENT_INSERT, at, at, outer, filter({{5, -2}, {30, 2}}));
  std::string s = draw(0);
  // Inner line: x 5..10 of both clips -> 540..580; the outer line x 5..30 -> 540..740 at y 412.
  EXPECT_NE(s.find("move 540 400\nline 580 400"), std::string::npos) << s;
  EXPECT_NE(s.find("move 540 412\nline 740 412"), std::string::npos) << s;
  EXPECT_EQ(countOf(s, "line "), 2) << s;
}

TEST_F(InsertClip, XclipFrameDrawsTheBoundaryOnceInColourSeven) {
  DbHandle plain = block("PLAIN", {{0, 0, 20, 0}});
  const double at[2] = {50, 50};
  gH.colour = 0;
  put(b_.db()->modelSpaceEntities, ENT_INSERT, at, at, plain, filter({{-1, -1}, {10, 1}}));
  std::string none = draw(0);
  EXPECT_EQ(countOf(none, "line "), 1) << none;
  std::string s = draw(1);
  // The frame (49, 49)-(60, 51): x 492..580, y 392..408, four edges, then the clipped line.
  EXPECT_NE(s.find("colour 7\nmove 492 392\nline 580 392\nline 580 408\nline 492 408\nline 492 392"), std::string::npos)
      << s;
  EXPECT_EQ(countOf(s, "line "), 5) << s;
  EXPECT_NE(s.find("move 500 400\nline 580 400"), std::string::npos) << s;
}

}  // namespace
