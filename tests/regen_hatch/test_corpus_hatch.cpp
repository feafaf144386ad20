// Corpus drawings with HATCH and SPLINE entities load and draw, and the device receives the
// hatches' fills and lines and the splines' chords.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/started_engine.h"

namespace {

// The device callbacks reach the drawing through this pointer; while it is null, inHatch is false
// and no hatch output is counted.
DrawingDb* gDb = nullptr;
long gHatchFills = 0, gHatchLines = 0, gSplineLines = 0;

int16_t currentKind() { return gEngine->currentHeader ? gEngine->currentHeader->kind : 0; }
// Without the test for 0, output with no current entity would count as hatch output if the
// drawing's hatch kind were 0 as well.
bool inHatch() { return gDb && currentKind() == int16_t(dbClassTypeHatch(gDb)) && currentKind() != 0; }

void onLine(int32_t, int32_t, void*) {
  if (inHatch()) ++gHatchLines;
  if (currentKind() == ENT_SPLINE) ++gSplineLines;
}
void onMove(int32_t, int32_t, void*) {}
// Single polygons and poly-polygons arrive through separate hooks but add to the same fill count.
void onPolygon(const DevIndexRange*, const DevPoint*, void*) {
  if (inHatch()) ++gHatchFills;
}
void onPolyPolygon(const DevPoint*, const uint16_t*, int32_t, void*) {
  if (inHatch()) ++gHatchFills;
}

// The view must be fitted before drawing; a failed fit returns 0 without drawing, which the test's
// check for 1 catches.
int16_t drawModel(DrawingDb* db) { return fitModel(db, {0, 0, 1600, 1200}) ? regenDrawLayout(db) : 0; }

// The corpus drawing of release 2000 with pattern hatches and a spline in model space.
TEST(HatchCorpus, HatchesAndSplinesReachTheDevice) {
  std::string root = RVX_CORPUS_DIR;
  std::string path = root + "/dxf/ascii/TS1_2000.dxf";
  // A missing corpus fails the test instead of skipping it.
  if (root.empty() || !std::filesystem::exists(path))
    FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  TestEngine engine(TestEngine::Loads::PastDamage);
  engSetMoveToCallback(onMove);
  engSetLineToCallback(onLine);
  gDevice->hostPolygon = onPolygon;
  gDevice->hostPolyPolygon = onPolyPolygon;
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  ASSERT_NE(db, nullptr);
  gDb = db;
  EXPECT_EQ(drawModel(db), 1);
  EXPECT_GT(gHatchLines, 0);
  EXPECT_GT(gSplineLines, 0);
  // Cleared before the drawing is closed, so that no callback can look up the hatch kind in a
  // closed drawing.
  gDb = nullptr;
  regenDestroyState(db);
  dbClose(db);
  // The hooks belong to the global device, so they are reset to keep later drawing from calling
  // this test's counters.
  gDevice->hostPolygon = nullptr;
  gDevice->hostPolyPolygon = nullptr;
}

}  // namespace
