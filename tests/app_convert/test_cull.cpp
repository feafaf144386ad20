// Entities out of view are passed over without changing a pixel: a layout whose viewport shows a
// corner of a large model space (fixtures/cull/make_cull_fixtures.py: symbols with nested blocks,
// wide polylines, dashed circles, hatches and texts, MINSERT arrays, attributes, several of them
// across the viewport's edges) comes out the same with and without the passing-over, while the
// passing-over does leave out most of the model; a model-space page fitted to everything leaves
// nothing out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"
#include "engine/regen/cull.h"
#include "engine/regen/views.h"

namespace {

std::string fixture(const char* name) { return std::string(RVX_CONVERT_FIXTURES) + "/cull/" + name; }

// The page of the default settings (the one a PNG run draws).
ConvertRun gRun;

// The page's 8-bit pixels, drawn with the passing-over on or off.
std::vector<uint8_t> render(bool culling) {
  regenSetCulling(culling ? 1 : 0);
  RenderedImage page;
  std::vector<uint8_t> out;
  if (!RenderToImage(&page, gRun.width, gRun.height, gRun.page.margin, 0, 0xFFFFFF)) return out;
  const uint8_t* bits = static_cast<const uint8_t*>(GetBitmapInfo(page.bitmap));
  size_t stride = (size_t(gRun.width) * 8 + 31) / 32 * 4;
  if (bits) out.assign(bits, bits + stride * size_t(gRun.height));
  return out;
}

size_t inkPixels(const std::vector<uint8_t>& px) {
  size_t n = 0;
  for (uint8_t p : px) n += p != px[0];
  return n;
}

class Cull : public ::testing::Test {
 protected:
  void SetUp() override {
    ConvertSettings* s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->Load();
    PrepareConvertRun(OUTPUT_PNG, &gRun);
    ASSERT_GT(gRun.width, 0);
    LoadDrawing(fixture("cull_corner.dxf").c_str());
  }
  void TearDown() override {
    regenSetCulling(1);
    CloseDrawing();
  }
};

// The view the drawing's state keeps after a draw: fitted to the extents the draw gathered.
ViewRecord keptView() {
  ViewRecord v{};
  viewGetRecord(g_drawing, &v);
  return v;
}

TEST_F(Cull, CornerLayoutIsTheSameWithAndWithoutPassingOver) {
  // Each selection is fitted by its first draw, which measures the layout first: the measuring
  // must see everything whether the passing-over is on or not.
  ASSERT_NE(SelectLayoutByName("Corner"), 0) << "the fixture's paper layout";
  std::vector<uint8_t> plain = render(false);
  ViewRecord plainView = keptView();
  ASSERT_FALSE(plain.empty());
  ASSERT_GT(inkPixels(plain), size_t(gRun.width) * size_t(gRun.height) / 100) << "the corner shows the symbols";
  ASSERT_NE(SelectLayoutByName("Corner"), 0);
  regenResetCulledCount();
  std::vector<uint8_t> culled = render(true);
  ViewRecord culledView = keptView();
  // Of the 16 x 16 cells only the corner's few lie in view: most of the 256 inserts, texts and
  // hatches are left out.
  EXPECT_GT(regenCulledCount(), 150u);
  ASSERT_EQ(culled.size(), plain.size());
  EXPECT_TRUE(culled == plain) << "pixels differ";
  // The extents the draw gathered (the sheet's) are the same too.
  EXPECT_EQ(std::memcmp(&plainView, &culledView, sizeof plainView), 0);
}

TEST_F(Cull, ASecondDrawOfTheSameSelectionIsTheSameToo) {
  // Once a draw has gathered the extents, the next one of the same view gathers none: the sheet's
  // own entities may then be passed over as well.
  ASSERT_NE(SelectLayoutByName("Corner"), 0);
  std::vector<uint8_t> plain = render(false);
  std::vector<uint8_t> again = render(false);
  regenResetCulledCount();
  std::vector<uint8_t> culled = render(true);
  EXPECT_GT(regenCulledCount(), 150u);
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(again == plain) << "a second plain draw differs from the first";
  EXPECT_TRUE(culled == plain) << "pixels differ";
}

TEST_F(Cull, AModelPageFittedToEverythingLeavesNothingOut) {
  SelectLayoutByName("Model");
  regenResetCulledCount();
  std::vector<uint8_t> culled = render(true);
  EXPECT_EQ(regenCulledCount(), 0u);
  ASSERT_FALSE(culled.empty());
  EXPECT_GT(inkPixels(culled), size_t(0));
}

}  // namespace
