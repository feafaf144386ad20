#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/regen/clip.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  TestEngine engine_;
};

std::string dumpEntries(const RegenState* st) {
  std::string s;
  char line[256];
  for (int i = 0; i < st->viewportsInUse; ++i) {
    const ViewportEntry& e = st->viewports[i];
    std::snprintf(line, sizeof line, "entry %d fit %.2f %.2f %.2f %.2f clip %.2f %.2f %.2f %.2f\n", i, e.fitRect[0],
                  e.fitRect[1], e.fitRect[2], e.fitRect[3], e.clipRect[0], e.clipRect[1], e.clipRect[2], e.clipRect[3]);
    s += line;
    for (const auto& row : e.matrix) {
      std::snprintf(line, sizeof line, "  %.4f %.4f %.4f %.4f\n", row[0] + 0.0, row[1] + 0.0, row[2] + 0.0,
                    row[3] + 0.0);
      s += line;
    }
  }
  return s;
}

// The sheet (ID 1) second in the block, a viewport that is on, and one that is off.
struct PaperFixture {
  DrawingBuilder b{7, 0};
  DbHandle hidden, sheet, on, off;
  PaperFixture() {
    hidden = b.addLayer("HIDDEN");
    b.vars().PEXTMIN = {0, 0, 0};
    b.vars().PEXTMAX = {11, 8.5, 0};
    const double c1[2] = {3, 3}, v1[2] = {50, 50};
    on = b.addViewport(2, c1, 4, 2, v1, 20, 32800, 1, &hidden, 1);
    const double c0[2] = {5.5, 4.25};
    sheet = b.addViewport(1, c0, 11, 8.5, c0, 8.5);
    const double c2[2] = {8, 6}, v2[2] = {0, 0};
    off = b.addViewport(3, c2, 2, 2, v2, 5, 32800 | 0x20000);
  }
};

TEST_F(LayoutTest, PaperSpaceLayoutWithThreeViewports) {
  PaperFixture f;
  DrawingDb* db = f.b.db();
  auto [v, rect, selected] = selectLayout(db, {0, 0, 1100, 850});
  ASSERT_EQ(selected, 1);
  RegenState* st = db->regenState;
  EXPECT_EQ(st->paperSpace, 1);
  ASSERT_EQ(st->viewportsInUse, 2);  // the sheet and the viewport that is on
  EXPECT_EQ(st->viewportTotal, 2);

  // Sheet: 100 device units per sheet unit. Viewport: a 4 x 2 window at (1,2)-(5,4) on the
  // sheet showing 40 x 20 drawing units around (50, 50): 10 device units per unit.
  EXPECT_EQ(dumpEntries(st),
            "entry 0 fit 0.00 0.00 1100.00 850.00 clip 0.00 0.00 1100.50 850.50\n"
            "  100.0000 0.0000 0.0000 0.0000\n"
            "  0.0000 100.0000 0.0000 0.0000\n"
            "  0.0000 0.0000 100.0000 0.0000\n"
            "  0.5000 0.5000 0.0000 1.0000\n"
            "entry 1 fit 100.50 200.50 500.50 400.50 clip 100.50 200.50 500.50 400.50\n"
            "  10.0000 0.0000 0.0000 0.0000\n"
            "  0.0000 10.0000 0.0000 0.0000\n"
            "  0.0000 0.0000 10.0000 0.0000\n"
            "  -199.0000 -199.0000 0.0000 1.0000\n");
  EXPECT_DOUBLE_EQ(st->viewports[1].target[0], 50);
  EXPECT_DOUBLE_EQ(st->viewports[1].target[1], 50);
  EXPECT_EQ(st->viewports[1].paperWidth, 4);

  // The layout's own view: the sheet.
  EXPECT_DOUBLE_EQ(v.target[0], 5.5);
  EXPECT_DOUBLE_EQ(v.target[1], 4.25);
  EXPECT_DOUBLE_EQ(v.height, 8.5);
  EXPECT_DOUBLE_EQ(v.width, 11.0);
  EXPECT_EQ(v.viewDir[2], 1.0);
  EXPECT_EQ(v.up[1], 1.0);

  // The sheet moved to the front of the paper-space list.
  EntityHeader h;
  static EntityRecord r;
  dbRewindEntities(db->paperSpaceEntities);
  ASSERT_EQ(dbNextEntity(db->paperSpaceEntities, &h, &r), 1);
  EXPECT_EQ(dbHandleCompare(h.handle, f.sheet), 0);
  EXPECT_EQ(dbListCount(db->paperSpaceEntities), 3);

  // The layer frozen in the viewport that is on has bit 1 of its mask set.
  LayerRecord layer;
  ASSERT_EQ(tblFindLayer(db, &f.hidden, &layer), 1);
  EXPECT_EQ(layer.freezeMask[0], 0x02);

  // The base clip level holds each viewport's rectangle.
  ASSERT_NE(st->clipStack, nullptr);
  EXPECT_EQ(st->clipStack->below, nullptr);
  ASSERT_EQ(st->clipStack->count, 2);
  ASSERT_EQ(st->clipStack->sets[1].count, 1);
  EXPECT_EQ(st->clipStack->sets[1].contours[0].vertices[2].x, 500.5);

  // The fitted view of a paper-space layout is the paper extents.
  ViewRecord fit;
  viewGetRecord(db, &fit);
  EXPECT_DOUBLE_EQ(fit.target[0], 5.5);
  EXPECT_DOUBLE_EQ(fit.target[1], 4.25);
  EXPECT_NEAR(fit.width, 11 * 1.0000001, 1e-9);
  EXPECT_NEAR(fit.height, 8.5 * 1.0000001, 1e-9);

  // Drawing with the fitted view: the viewport keeps its scale relative to the sheet.
  viewSetForDraw(db, &fit, &rect, &rect);
  ASSERT_EQ(st->viewportsInUse, 2);
  double d[2];
  const double p[3] = {40, 45, 0};
  const double* m = &st->viewports[1].matrix[0][0];
  d[0] = p[0] * m[0] + p[1] * m[4] + m[12];
  d[1] = p[0] * m[1] + p[1] * m[5] + m[13];
  EXPECT_NEAR(d[0], 201, 1e-3);
  EXPECT_NEAR(d[1], 251, 1e-3);
}

// A layout whose block cannot be found falls back to the drawing's viewport-entity records:
// the sheet (ID 1) first, then every other record whose status is not 0.
TEST_F(LayoutTest, ViewportRecordsServeWhenTheLayoutBlockIsMissing) {
  PaperFixture f;
  DrawingDb* db = f.b.db();
  const DbHandle nowhere = f.b.next();
  auto [v, rect, selected] = selectLayout(db, {0, 0, 1100, 850}, &nowhere);
  ASSERT_EQ(selected, 1);
  const RegenState* st = db->regenState;
  ASSERT_EQ(st->viewportsInUse, 3);
  EXPECT_DOUBLE_EQ(st->viewports[0].paperWidth, 11);
  EXPECT_DOUBLE_EQ(st->viewports[1].paperWidth, 4);
  EXPECT_DOUBLE_EQ(st->viewports[2].paperWidth, 2);
  EXPECT_EQ(dbHandleCompare(st->layoutBlock, db->paperSpaceBlock), 0);
}

// Without a record of ID 1 the first record is the sheet, once.
TEST_F(LayoutTest, ViewportRecordsWithoutASheet) {
  DrawingBuilder b(7, 0);
  const double c1[2] = {3, 3}, v1[2] = {50, 50}, c2[2] = {8, 6};
  b.addViewport(2, c1, 4, 2, v1, 20);
  b.addViewport(3, c2, 2, 2, v1, 5);
  const DbHandle nowhere = b.next();
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 1100, 850}, &nowhere);
  ASSERT_EQ(selected, 1);
  const RegenState* st = b.db()->regenState;
  ASSERT_EQ(st->viewportsInUse, 2);
  EXPECT_DOUBLE_EQ(st->viewports[0].paperWidth, 4);
  EXPECT_DOUBLE_EQ(st->viewports[1].paperWidth, 2);
}

// From release 2000 on, the layout object of the block gives the paper extents.
TEST_F(LayoutTest, LayoutObjectGivesThePaperExtents) {
  PaperFixture f;
  DrawingDb* db = f.b.db();
  ObjectRecord lay{};
  lay.layout.extMin[0] = -1;
  lay.layout.extMin[1] = -2;
  lay.layout.extMax[0] = 21;
  lay.layout.extMax[1] = 14;
  const DbHandle layout = f.b.addObject(DB_CLASS_LAYOUT, 520, lay);
  BlockHeader blk;
  ASSERT_EQ(dbSeekBlock(db, &db->paperSpaceBlock, &blk), 1);
  blk.layout = layout;
  ASSERT_EQ(dbReplaceBlock(db, &blk), 1);
  auto [v, rect, selected] = selectLayout(db, {0, 0, 1100, 850});
  ASSERT_EQ(selected, 1);
  EXPECT_EQ(f.b.vars().PEXTMIN.x, -1);
  EXPECT_EQ(f.b.vars().PEXTMAX.y, 14);
  ViewRecord fit;
  viewGetRecord(db, &fit);
  EXPECT_DOUBLE_EQ(fit.target[0], 10);
  EXPECT_DOUBLE_EQ(fit.target[1], 6);
  EXPECT_NEAR(fit.width, 22 * 1.0000001, 1e-9);  // 22 x 16 is wider than the sheet's 11:8.5
}

// A sheet of 11 x 8.5 with its own viewport and one more, centred on (x, y), of `width` x 2 paper
// units, onto the model's origin `viewHeight` high; selected on an 1100 x 850 device.
void selectSheetWithViewport(DrawingBuilder& b, double x, double y, double width, double viewHeight) {
  const double c0[2] = {5.5, 4.25}, c1[2] = {x, y}, v1[2] = {0, 0};
  b.addViewport(1, c0, 11, 8.5, c0, 8.5);
  b.addViewport(2, c1, width, 2, v1, viewHeight);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 1100, 850});
  ASSERT_EQ(selected, 1);
  ASSERT_EQ(b.db()->regenState->viewportsInUse, 2);
}

// A viewport beyond the device's right edge clips everything it draws away.
TEST_F(LayoutTest, ViewportOffTheDeviceClipsToNothing) {
  DrawingBuilder b(7, 0);
  ASSERT_NO_FATAL_FAILURE(selectSheetWithViewport(b, 13, 3, 2, 10));
  const RegenState* st = b.db()->regenState;
  EXPECT_GT(st->viewports[1].clipRect[0], st->viewports[1].clipRect[2]);
  EXPECT_EQ(st->clipStack->sets[1].count, 0);
  EXPECT_EQ(st->clipStack->sets[0].count, 1);
}

// A VIEWPORT with no view height or width is drawn as if both were 1.
TEST_F(LayoutTest, ViewportSizesAreGuarded) {
  DrawingBuilder b(7, 0);
  ASSERT_NO_FATAL_FAILURE(selectSheetWithViewport(b, 3, 3, 0, 0));
  const RegenState* st = b.db()->regenState;
  EXPECT_EQ(st->viewports[1].viewHeight, 1.0);
  EXPECT_EQ(st->viewports[1].paperWidth, 1.0);
  for (const auto& row : st->viewports[1].matrix)
    for (double x : row) EXPECT_TRUE(std::isfinite(x));
}

TEST_F(LayoutTest, PaperSpaceWithoutViewportsGetsADefaultSheet) {
  struct Case {
    HvPoint3 mn, mx;
    double centre[2];
    double width, height;
  } cases[] = {
      {{1e20, 1e20, 1e20}, {-1e20, -1e20, -1e20}, {5.5, 4.25}, 11.0, 8.5},
      {{0, 0, 0}, {20, 10, 0}, {10, 5}, 20, 10},
  };
  for (const Case& c : cases) {
    DrawingBuilder b(7, 0);
    b.vars().EXTMIN = c.mn;
    b.vars().EXTMAX = c.mx;
    auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 200, 100});
    ASSERT_EQ(selected, 1);
    const RegenState* st = b.db()->regenState;
    ASSERT_EQ(st->viewportsInUse, 1);
    EXPECT_DOUBLE_EQ(st->viewports[0].paperCentre[0], c.centre[0]);
    EXPECT_DOUBLE_EQ(st->viewports[0].paperCentre[1], c.centre[1]);
    EXPECT_DOUBLE_EQ(st->viewports[0].paperWidth, c.width);
    EXPECT_DOUBLE_EQ(v.target[0], c.centre[0]);
    EXPECT_DOUBLE_EQ(v.target[1], c.centre[1]);
    EXPECT_DOUBLE_EQ(v.height, c.height);
  }
}

TEST_F(LayoutTest, ModelSpaceChoosesTheActiveViewport) {
  struct Vp {
    const char* name;
    uint8_t flags;
    double height;
  };
  struct Case {
    Vp records[3];
    int n;
    double expectHeight;  // view height of the returned record (before the 4:3 widening)
  } cases[] = {
      {{{"*ACTIVE", 0, 40}, {"*ACTIVE", 0, 30}}, 2, 40},  // the first one before the last
      {{{"*ACTIVE", 1, 40}, {"*ACTIVE", 0, 30}}, 2, 30},  // flagged: the last one
      {{{"OTHER", 0, 40}, {"*active", 0, 30}}, 2, 30},    // the last, name ignoring case
      {{{"*ACTIVE", 0, 40}, {"OTHER", 0, 30}}, 2, 40},
      {{{"OTHER", 0, 40}, {"MORE", 0, 30}}, 2, 1.0},    // none: height 0, guarded to 1
      {{{"*active", 0, 40}, {"MORE", 0, 30}}, 2, 1.0},  // only the last is compared loosely
  };
  for (const Case& c : cases) {
    DrawingBuilder b;
    const double centre[2] = {100, 50};
    for (int i = 0; i < c.n; ++i) b.addVport(c.records[i].name, c.records[i].flags, centre, c.records[i].height, 1.0);
    auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
    ASSERT_EQ(selected, 1);
    EXPECT_EQ(b.db()->regenState->paperSpace, 0);
    EXPECT_DOUBLE_EQ(v.height, c.expectHeight) << c.records[0].name << " / " << c.records[1].name;
  }
}

TEST_F(LayoutTest, ModelViewRecord) {
  DrawingBuilder b;
  b.addActiveView(100, 50, 40, 1.5);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 800, 600});
  ASSERT_EQ(selected, 1);
  // Aspect 1.5 is wider than the 4:3 rectangle: width 40 x 1.5, height 40 x 1.5 / (4/3).
  EXPECT_DOUBLE_EQ(v.width, 60);
  EXPECT_DOUBLE_EQ(v.height, 45);
  EXPECT_DOUBLE_EQ(v.target[0], 100);
  EXPECT_DOUBLE_EQ(v.target[1], 50);
  EXPECT_DOUBLE_EQ(v.target[2], 0);
  EXPECT_DOUBLE_EQ(v.target[3], 1);
  EXPECT_DOUBLE_EQ(v.viewDir[2], 1);
  EXPECT_DOUBLE_EQ(v.up[1], 1);
  EXPECT_EQ(b.db()->regenState->viewportsInUse, 1);
  // The view goes from (70, 27.5) to (130, 72.5) over 800 x 600.
  double d[2];
  const double p[3] = {70, 27.5, 0};
  engWorldToDevice(b.db(), p, d);
  EXPECT_NEAR(d[0], 0.5, 1e-9);
  EXPECT_NEAR(d[1], 0.5, 1e-9);
}

TEST_F(LayoutTest, ReleaseTwelveIsAlwaysModelSpace) {
  DrawingBuilder b(3, 0);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  EXPECT_EQ(b.db()->regenState->paperSpace, 0);
}

TEST_F(LayoutTest, StartValuesOfANewState) {
  DrawingBuilder b;
  const DbHandle acad = b.next(), acadLong = b.next();
  b.addAppId("ACADX", acadLong);
  b.addAppId("ACAD", acad);
  const DbHandle layout = b.db()->paperSpaceBlock;
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100}, &layout);
  ASSERT_EQ(selected, 1);
  const RegenState* st = b.db()->regenState;
  EXPECT_EQ(dbHandleCompare(b.db()->chosenLayout, layout), 0);
  EXPECT_EQ(st->ownerDrawing, b.db());
  EXPECT_EQ(st->extentsKnown, 0);
  EXPECT_EQ(st->extents[0], 1e300);
  EXPECT_EQ(st->extents[1], 1e300);
  EXPECT_EQ(st->extents[2], -1e300);
  EXPECT_EQ(st->extents[3], -1e300);
  EXPECT_EQ(st->entitySerial, 1);
  EXPECT_EQ(st->lastColor, -1);
  EXPECT_EQ(st->lastColorAux, -1);
  EXPECT_EQ(st->lastLineweight, -1);
  EXPECT_EQ(st->rasterFrame, 1);
  EXPECT_EQ(st->wipeoutFrame, 1);
  EXPECT_EQ(st->xclipFrame, 0);
  EXPECT_EQ(st->drawScale, 1.0);
  EXPECT_EQ(st->linetypeRestart, 1);
  for (uint8_t byte : st->targetSet) EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(dbHandleCompare(st->acadAppId, acad), 0);
  EXPECT_EQ(gDevice->clipActive, 0);

  // A second selection replaces the state.
  ASSERT_EQ(regenSelectLayout(b.db(), &v, &rect, &rect, nullptr), 1);
  EXPECT_EQ(regenDestroyState(b.db()), b.db());
  EXPECT_EQ(b.db()->regenState, nullptr);
}

TEST_F(LayoutTest, FrameSettingsFromObjects) {
  DrawingBuilder b;
  ObjectRecord raster{};
  raster.rasterVariables.frame = 0;
  b.addObject(DB_CLASS_RASTERVARIABLES, 510, raster);
  ObjectRecord wipeout{};
  wipeout.small.frame = 0;
  b.addObject(DB_CLASS_WIPEOUTVARIABLES, 511, wipeout);
  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  EXPECT_EQ(b.db()->regenState->rasterFrame, 0);
  EXPECT_EQ(b.db()->regenState->wipeoutFrame, 0);
}

int gFiltered = 0;
int countFilter(void*, void*, void*) {
  ++gFiltered;
  return 0;
}

TEST_F(LayoutTest, NextEntityInheritsTheInsertLayer) {
  DrawingBuilder b;
  const DbHandle red = b.addLayer("RED");
  b.addLine(b.db()->modelSpaceEntities, b.layerZero());
  b.addEntity(ENT_ATTRIB);

  auto [v, rect, selected] = selectLayout(b.db(), {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  RegenState* st = b.db()->regenState;
  st->layerZeroHandle = b.layerZero();
  st->insertLayerHandle = red;
  gFiltered = 0;
  gDevice->entityFilter = &countFilter;
  DbList* list = b.db()->modelSpaceEntities;
  dbRewindEntities(list);
  ASSERT_EQ(regenNextEntity(b.db(), list, 1), 1);
  EXPECT_EQ(dbHandleCompare(gEngine->currentHeader->layer, red), 0);
  ASSERT_EQ(regenNextEntity(b.db(), list, 1), 1);
  EXPECT_EQ(gEngine->currentHeader->kind, ENT_ATTRIB);
  EXPECT_EQ(dbHandleCompare(gEngine->currentHeader->layer, b.layerZero()), 0);
  EXPECT_EQ(regenNextEntity(b.db(), list, 1), 0);
  EXPECT_EQ(gFiltered, 2);
  gDevice->entityFilter = nullptr;
}

TEST_F(LayoutTest, ExternalReferenceCacheMatchesNamesExactly) {
  DrawingBuilder host;
  DrawingBuilder ref;
  std::strcpy(ref.db()->fileName, "/x/ref.dxf");
  DrawingDb* h = host.db();
  h->xrefs[0] = ref.db();
  h->xrefCount = 1;
  EXPECT_EQ(regenFindOrLoadXref(h, "/x/ref.dxf"), ref.db());
  // A path written differently is another drawing; it does not exist, so it is missing.
  EXPECT_EQ(regenFindOrLoadXref(h, "/x/REF.dxf"), nullptr);
  EXPECT_EQ(h->xrefCount, 1);

  // A full cache: a 513th drawing is not loaded and counts as missing.
  for (int i = 0; i < DB_MAX_XREFS; ++i) h->xrefs[i] = ref.db();
  h->xrefCount = DB_MAX_XREFS;
  EXPECT_EQ(regenFindOrLoadXref(h, "/x/ref.dxf"), ref.db());
  EXPECT_EQ(regenFindOrLoadXref(h, "/x/other.dxf"), nullptr);
  EXPECT_EQ(gEngine->errorCode, 20);
  EXPECT_EQ(h->xrefCount, DB_MAX_XREFS);
  h->xrefCount = 0;  // the reference drawing is closed by its own builder
}

}  // namespace
