#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/page_geometry.h"

namespace {

PageSettings defaults() {
  PageSettings s = {};
  s.paperSizeBy = 0;
  s.paperSizeId = 4;
  s.width = 1024;
  s.height = 768;
  s.units = 2;
  s.resolution = 96;
  s.margin = 5;
  s.marginUnits = 2;
  s.outputColor = 0;
  s.background = 0xFFFFFF;
  s.tiffComp = 0;
  return s;
}

const int kXp = 7;  // an operating-system code above 3

}  // namespace

TEST(PageGeometry, StandardSheets) {
  PageSettings s = defaults();
  s.paperSizeId = 8;  // A4 upright
  DeviceRect r;
  PageGeometry g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, &r);
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 793);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 1122);
  EXPECT_EQ(g.border, 1);
  EXPECT_EQ(r.right, 782);
  EXPECT_EQ(r.bottom, 1111);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);

  g = ComputePageGeometryFrom(s, OUTPUT_EMF, kXp, &r);  // metafiles are one pixel larger
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 794);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 1123);
  EXPECT_EQ(g.border, 2);
  EXPECT_EQ(r.right, 782);
  EXPECT_EQ(r.bottom, 1111);

  // The current system's code is 1: the border is 3 for both kinds.
  g = ComputePageGeometryFrom(s, OUTPUT_BMP, GetOsVersionCode(), &r);
  EXPECT_EQ(g.border, 3);
  EXPECT_EQ(r.right, 780);
  g = ComputePageGeometryFrom(s, OUTPUT_WMF, GetOsVersionCode(), &r);
  EXPECT_EQ(g.border, 3);
  EXPECT_EQ(r.right, 781);

  // Row 48 at 100 dpi: the products round to float before truncation.
  s.paperSizeId = 48;
  s.resolution = 100;
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, &r);
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 1700);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 2200);
}

TEST(PageGeometry, CustomSizesMarginsAndFallbacks) {
  PageSettings s = defaults();
  s.paperSizeBy = 1;
  s.units = 1;
  s.width = 10;
  s.height = 8;
  PageGeometry g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, nullptr);
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 960);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 768);

  s.units = 2;
  s.width = 0;
  s.height = 0;
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, nullptr);
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 793);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 1122);

  s = defaults();
  s.resolution = 0;
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, nullptr);
  EXPECT_EQ(PageCanvasSize(g.pageWidth), 793);
  EXPECT_EQ(PageCanvasSize(g.pageHeight), 1122);

  s = defaults();
  s.resolution = 300;
  s.margin = 2;
  s.marginUnits = 0;
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, nullptr);
  EXPECT_EQ(g.margin, 23);

  // A row outside the table counts as the default sheet (row 4).
  s = defaults();
  DeviceRect r1, r2;
  ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, &r1);
  for (int id : {-1, 80, 100000}) {
    s.paperSizeId = id;
    PageGeometry g2 = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, &r2);
    EXPECT_EQ(r2.right, r1.right) << id;
    EXPECT_EQ(r2.bottom, r1.bottom) << id;
    EXPECT_TRUE(g2.drawableOk);
  }

  // A margin that leaves no drawable area is flagged.
  s = defaults();
  s.margin = 800;  // A2 at 96 dpi is 1587 pixels wide
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, nullptr);
  EXPECT_FALSE(g.drawableOk);
  // Huge sizes saturate instead of overflowing.
  s = defaults();
  s.paperSizeBy = 1;
  s.units = 1;
  s.width = 2000000000;
  s.resolution = 2000000000;
  g = ComputePageGeometryFrom(s, OUTPUT_PNG, kXp, &r1);
  EXPECT_EQ(r1.right, INT32_MAX);
  EXPECT_GT(PageCanvasSize(g.pageWidth), (int64_t)INT32_MAX);
}

TEST(PageGeometry, ColourModeAndBackground) {
  struct Case {
    int color, background, type;
    int mode, grey, bg;
  } cases[] = {
      {0, 0x0000FF, OUTPUT_PNG, 0, 0, 0x0000FF},  // colour keeps any background
      {1, 0x0000FF, OUTPUT_PNG, 1, 1, 0},         // grey with red: black
      {2, 0xFFFFFF, OUTPUT_PNG, 2, 0, 0xFFFFFF},  // black and white on white stays white
      {1, 0xFFFFFF, OUTPUT_EMF, 2, 1, 0xFFFFFF},  // grey becomes black and white for metafiles
      {1, 0x00FF00, OUTPUT_WMF, 2, 1, 0},
  };
  for (const Case& c : cases) {
    PageSettings s = defaults();
    s.outputColor = c.color;
    s.background = c.background;
    s.tiffComp = 4;
    PageGeometry g = ComputePageGeometryFrom(s, c.type, kXp, nullptr);
    EXPECT_EQ(g.colorMode, c.mode);
    EXPECT_EQ(g.greyFlag, c.grey);
    EXPECT_EQ(g.background, c.bg);
    EXPECT_EQ(g.tiffCompression, 4);
  }
}

TEST(PageGeometry, LengthToPixels) {
  EXPECT_DOUBLE_EQ((double)LengthToPixels(10, 1, 96), 960.0);
  EXPECT_DOUBLE_EQ((double)LengthToPixels(123, 2, 96), 123.0);
  EXPECT_DOUBLE_EQ((double)LengthToPixels(123, 9, 96), 123.0);
  EXPECT_NEAR((double)LengthToPixels(25.4L, 0, 100), 100.0, 1e-6);
  EXPECT_EQ(kMillimetreFactor, 0.039370078749999995);
  EXPECT_LT(kMillimetreFactor, 0.03937007875);
}
