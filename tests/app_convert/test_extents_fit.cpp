// Each image is fitted to what its drawing draws, whatever extents the file stores: none, the
// unset defaults, a point, stale ones larger or smaller than the content; stored extents that
// agree with the content keep their framing. The fixtures come from
// fixtures/extents/make_extents_fixtures.py; every expected position is computed here from the
// content the script placed and the page's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/app_convert/small_page_test.h"

namespace {

std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/extents/" + name; }

class ExtentsFit : public SmallPageTest {
 protected:
  // Converts a fixture into a bitmap and reads it back.
  PageImage convert(const std::string& name, ProcessResult* result = nullptr) {
    return convertTo(fixture(name), name + ".bmp", result, {{"RASTELLE_DATA", tree.at("nodata")}});
  }
};

// Every ink pixel lies inside the margins.
void expectInsideMargins(const InkBox& ink, const std::string& what) {
  EXPECT_GE(ink.x0, kMargin) << what;
  EXPECT_GE(ink.y0, kMargin) << what;
  EXPECT_LT(ink.x1, kPageWidth - kMargin) << what;
  EXPECT_LT(ink.y1, kPageHeight - kMargin) << what;
}

TEST_F(ExtentsFit, UnsetOrPointExtentsGiveWayToTheContent) {
  // Content 100 x 50 drawing units in each: a rectangle (with a circle inside it).
  for (const char* name : {"no_header.dxf", "default_extents.dxf", "point_extents.dxf"}) {
    PageImage image = convert(name);
    InkBox red = InkOf(image, colour(kRed));
    expectBoxNear(red, FittedBox(kPageWidth, kPageHeight, kMargin, 100, 50), 2.0, name);
    expectInsideMargins(InkOf(image), name);
  }
}

TEST_F(ExtentsFit, StaleLargerExtentsGiveWayToATinyDrawing) {
  // A line 0.7 units long in extents 10000 x 8000 units: it spans the page, across its middle.
  PageImage image = convert("stale_larger.dxf");
  InkBox red = InkOf(image, colour(kRed));
  ExpectedBox want = FittedBox(kPageWidth, kPageHeight, kMargin, 0.7, 0);
  ASSERT_FALSE(red.empty());
  EXPECT_NEAR(red.x0, want.x0, 2.0);
  EXPECT_NEAR(red.x1 + 1, want.x1, 2.0);
  EXPECT_NEAR((red.y0 + red.y1 + 1) / 2.0, (want.y0 + want.y1) / 2, 2.0);
}

TEST_F(ExtentsFit, ContentPastStaleSmallerExtentsIsNotCutOff) {
  // A rectangle running past the extents, text beyond them, and a RAY from inside them.
  PageImage image = convert("stale_smaller.dxf");
  InkBox red = InkOf(image, colour(kRed)), green = InkOf(image, colour(kGreen)), blue = InkOf(image, colour(kBlue));
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(green.empty()) << "the text past the extents is not drawn";
  ASSERT_FALSE(blue.empty()) << "the ray is not drawn";
  // The whole rectangle: its four sides are drawn along their full length.
  auto column = [&](int x) {
    int n = 0;
    for (int y = red.y0; y <= red.y1; y++) n += image.at(x, y) == kRed;
    return n;
  };
  auto row = [&](int y) {
    int n = 0;
    for (int x = red.x0; x <= red.x1; x++) n += image.at(x, y) == kRed;
    return n;
  };
  EXPECT_GE(column(red.x0), red.height() - 2);
  EXPECT_GE(column(red.x1), red.height() - 2);
  EXPECT_GE(row(red.y0), red.width() - 2);
  EXPECT_GE(row(red.y1), red.width() - 2);
  // The rectangle is 2:1 in drawing units; the text starts at x = 60 and lies above it.
  EXPECT_NEAR((double)red.width() / red.height(), 2.0, 0.05);
  EXPECT_NEAR(green.x0, red.x0 + 0.6 * red.width(), 3.0);
  EXPECT_LT(green.y1, red.y0);
  // The text is whole: it runs well past the rectangle's right side (to about x = 140), and its
  // capitals keep their full height of 5 units at the rectangle's scale.
  double scale = red.width() / 100.0;
  EXPECT_GT(green.x1, red.x1 + 0.2 * red.width());
  EXPECT_NEAR(green.height(), 5 * scale, 2.0);
  InkBox all = InkOf(image);
  expectInsideMargins(all, "stale_smaller.dxf");
  EXPECT_GE(all.width(), 0.95 * (kPageWidth - 2 * kMargin));
}

TEST_F(ExtentsFit, ExtentsThatAgreeWithTheContentKeepTheirFraming) {
  // Stored (-2, -1) to (102, 51) round a 100 x 50 rectangle at the origin: the page shows the
  // stored box, so the rectangle keeps 2 units of its width clear on each side.
  PageImage image = convert("agreeing_extents.dxf");
  ExpectedBox stored = FittedBox(kPageWidth, kPageHeight, kMargin, 104, 52);
  double scale = (stored.x1 - stored.x0) / 104;
  ExpectedBox want{stored.x0 + 2 * scale, stored.y0 + 1 * scale, stored.x1 - 2 * scale, stored.y1 - 1 * scale};
  expectBoxNear(InkOf(image, colour(kRed)), want, 1.5, "agreeing_extents.dxf");
}

TEST_F(ExtentsFit, AnXlineAloneCrossesThePageThroughItsBasePoint) {
  // Its base point and a unit piece each way are what it measures: the line runs through the
  // middle of the page at its own slope (1 in 2) and is cut at the drawing rectangle.
  PageImage image = convert("xline_only.dxf");
  InkBox blue = InkOf(image, colour(kBlue));
  ASSERT_FALSE(blue.empty());
  ExpectedBox page = FittedBox(kPageWidth, kPageHeight, kMargin, 1, 0);
  EXPECT_NEAR(blue.x0, page.x0, 2.0);
  EXPECT_NEAR(blue.x1 + 1, page.x1, 2.0);
  EXPECT_NEAR((double)blue.height() / blue.width(), 0.5, 0.02);
  EXPECT_NEAR((blue.y0 + blue.y1 + 1) / 2.0, kPageHeight / 2.0, 2.0);
}

TEST_F(ExtentsFit, ALayoutWithUnsetExtentsIsFittedToItsSheet) {
  // Layout1: a frame from (20, 20) to (280, 190) on paper, a title inside it, and a viewport
  // onto the model's rectangle.
  setting("OutputLayout", 2);
  settingText("OutputLayoutName", "Layout1");
  PageImage image = convert("layout_unset.dxf");
  InkBox red = InkOf(image, colour(kRed));
  expectBoxNear(red, FittedBox(kPageWidth, kPageHeight, kMargin, 260, 170), 2.0, "layout frame");
  InkBox green = InkOf(image, colour(kGreen));
  EXPECT_FALSE(green.empty()) << "the title";
  // The viewport shows the model's rectangle: red ink well inside the frame too.
  int inside = 0;
  for (int y = red.y0 + 10; y < red.y1 - 10; y++)
    for (int x = red.x0 + 10; x < red.x1 - 10; x++) inside += image.at(x, y) == kRed;
  EXPECT_GT(inside, 100);
}

TEST_F(ExtentsFit, ADrawingWhoseEntitiesDrawNothingSaysSo) {
  ProcessResult r;
  PageImage image = convert("shape_only.dxf", &r);
  EXPECT_TRUE(InkOf(image).empty());
  EXPECT_NE(r.err.find("rvx: " + fixture("shape_only.dxf") + ": its entities draw nothing"), std::string::npos)
      << r.err;
  // A drawing with content says nothing of the kind.
  ProcessResult other;
  convert("default_extents.dxf", &other);
  EXPECT_EQ(other.err.find("draw nothing"), std::string::npos) << other.err;
}

}  // namespace
