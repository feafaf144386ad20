// The view fitted to what a layout really draws: a draw that sends nothing to the device
// measures the drawing, and the measured box stands in for the stored extents unless they frame
// it. Expected views are computed from the entities' coordinates.
#include <gtest/gtest.h>

#include "engine/core/blocks.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/regen_state.h"
#include "tests/support/drawing_builder.h"

namespace {

class FitToDrawing : public ::testing::Test {
 protected:
  TestEngine engine_;
};

void addLinear(DrawingBuilder& b, int16_t kind, const double p10[3], const double p11[3]) {
  b.addEntity(
      kind,
      [&](EntityHeader&, EntityRecord& r) {
        for (int k = 0; k < 3; ++k) r.line.p10[k] = p10[k], r.line.p11[k] = p11[k];
      },
      dbFindBlockEntry(b.db(), &b.db()->modelSpaceBlock));
}

const DevRect kRect{0, 0, 800, 600};  // 4:3

struct Expect {
  double centreX, centreY, width;
};

// Selects the model, fits it to what it draws and checks the view handed out.
void expectFit(DrawingBuilder& b, int16_t drawn, const Expect& e, const char* what) {
  ViewRecord v{};
  ASSERT_EQ(regenSelectLayout(b.db(), &v, &kRect, &kRect, nullptr), 1);
  EXPECT_EQ(regenFitToDrawing(b.db(), &kRect), drawn) << what;
  ASSERT_EQ(viewGetRecord(b.db(), &v), 1);
  EXPECT_NEAR(v.target[0], e.centreX, 1e-6) << what;
  EXPECT_NEAR(v.target[1], e.centreY, 1e-6) << what;
  EXPECT_NEAR(v.width, e.width * 1.0000001, 1e-6 * e.width) << what;
  EXPECT_NEAR(v.height, v.width * 3 / 4, 1e-6 * e.width) << what;
}

TEST_F(FitToDrawing, StoredExtentsThatDoNotFrameTheDrawingGiveWay) {
  // One line from (100, 100) to (200, 150): 100 x 50, so the 4:3 view is 100 wide about (150, 125).
  struct Case {
    const char* what;
    HvPoint3 min, max;
  } cases[] = {{"unset", {1e20, 1e20, 1e20}, {-1e20, -1e20, -1e20}},
               {"a point", {0, 0, 0}, {0, 0, 0}},
               {"far larger", {0, 0, 0}, {10000, 8000, 0}},
               {"smaller", {120, 110, 0}, {180, 140, 0}},
               {"beside it", {300, 300, 0}, {400, 350, 0}}};
  for (const Case& c : cases) {
    DrawingBuilder b;
    b.vars().EXTMIN = c.min;
    b.vars().EXTMAX = c.max;
    const double a[3] = {100, 100, 0}, z[3] = {200, 150, 0};
    addLinear(b, ENT_LINE, a, z);
    expectFit(b, 1, {150, 125, 100}, c.what);
  }
}

TEST_F(FitToDrawing, StoredExtentsThatFrameTheDrawingAreKept) {
  // (95, 98) to (205, 152) holds the line and leaves it over nine tenths of the fitted size
  // (the 4:3 view of the stored box is 110 wide, that of the line 100).
  DrawingBuilder b;
  b.vars().EXTMIN = {95, 98, 0};
  b.vars().EXTMAX = {205, 152, 0};
  const double a[3] = {100, 100, 0}, z[3] = {200, 150, 0};
  addLinear(b, ENT_LINE, a, z);
  expectFit(b, 1, {150, 125, 110}, "agreeing");
}

TEST_F(FitToDrawing, ARayCountsByItsBasePointAndAUnitPiece) {
  // A RAY from (10, 20) along x (direction not of unit length): it reaches a unit forward and an
  // eighth back, so its box is (9.875, 20) to (11, 20) and its base point lies inside the view.
  DrawingBuilder b;
  const double base[3] = {10, 20, 0}, dir[3] = {3, 0, 0};
  addLinear(b, ENT_RAY, base, dir);
  expectFit(b, 1, {10.4375, 20, 1.125}, "ray");
  // An XLINE reaches a unit both ways too.
  DrawingBuilder x;
  addLinear(x, ENT_XLINE, base, dir);
  expectFit(x, 1, {10, 20, 2}, "xline");
}

TEST_F(FitToDrawing, ADrawingThatDrawsNothingKeepsTheStoredView) {
  DrawingBuilder b;
  b.vars().EXTMIN = {0, 0, 0};
  b.vars().EXTMAX = {40, 30, 0};
  expectFit(b, 0, {20, 15, 40}, "empty");
}

}  // namespace
