// Raster files of a conversion as other programs read them: ImageMagick's identify reads the
// resolution each format states, and ImageMagick's decoder shows the TGA the way the BMP of the
// same page is (upright). The page is 100 x 60 mm at the dpi of the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

class RvxRasterFiles : public ::testing::Test {
 protected:
  // Converts the fixture into out/<name> on a 100 x 60 mm page at `dpi`; the path written.
  std::string convert(const std::string& name, int dpi, int colourMode = 0) {
    {
      std::ofstream reg(tree.at("registry.ini"));
      char page[512];
      std::snprintf(page, sizeof page,
                    "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n"
                    "PaperSizeBy=dword:00000001\nPaperSizeUnits=dword:00000000\nPaperSizeWidth=dword:%08x\n"
                    "PaperSizeHeight=dword:%08x\nPaperSizeResolution=dword:%08x\nPaperSizeMargin=dword:00000000\n"
                    "OutputColor=dword:%08x\n",
                    kWidthMm, kHeightMm, dpi, colourMode);
      reg << page;
    }
    tree.dir("out");
    std::string out = tree.at("out/" + name);
    std::map<std::string, std::string> env = {
        {"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};
    std::string drawing = std::string(RVX_CONVERT_FIXTURES) + "/true_colour_circles.dxf";
    ProcessResult r =
        RunProgram(std::string(RVX_BIN_DIR) + "/rvx", {"/InFile", drawing, "/OutFile", out, "/Hide"}, env);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return out;
  }
  static constexpr int kWidthMm = 100, kHeightMm = 60;
  TempTree tree;
};

// Every format with a resolution field states the page's dpi; with the pixel size, a reader
// gets the page's size in inches back. Colour and grey pages (the BMP of a colour page is
// written by the canvas, that of a grey one by the imaging kit), and the bilevel G4 TIFF.
TEST_F(RvxRasterFiles, IdentifyReadsThePagesResolutionInEveryFormatWithAField) {
  ASSERT_EQ(system("identify -version >/dev/null 2>&1"), 0) << "ImageMagick (imagemagick) must be installed";
  struct Case {
    const char* name;
    int dpi;
    int colourMode;  // 0 colour, 1 grey, 2 black and white
  } cases[] = {{"page.png", 150, 0}, {"page.jpg", 200, 0}, {"page.bmp", 300, 0}, {"grey.bmp", 120, 1},
               {"page.tif", 96, 0},  {"bw.tif", 400, 2},   {"page.pcx", 150, 0}, {"grey.png", 75, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.dpi << " dpi");
    std::string path = convert(c.name, c.dpi, c.colourMode);
    std::string text = CommandOutput("identify -units PixelsPerInch -format '%x %y %w %h' '" + path + "' 2>/dev/null");
    double x = 0, y = 0;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %d %d", &x, &y, &w, &h), 4) << text;
    // Per-metre fields (PNG, BMP) hold whole numbers: the dpi comes back to within 0.02.
    EXPECT_NEAR(x, c.dpi, 0.02);
    EXPECT_NEAR(y, c.dpi, 0.02);
    EXPECT_NEAR(w / x * 25.4, kWidthMm, 25.4 / c.dpi + 0.01);
    EXPECT_NEAR(h / y * 25.4, kHeightMm, 25.4 / c.dpi + 0.01);
  }
}

// The TGA of a page, decoded by ImageMagick, holds the pixels of the BMP of the same page, row
// for row: it is upright, not upside down.
TEST_F(RvxRasterFiles, ImageMagickShowsTheTgaAsTheBmp) {
  ASSERT_EQ(system("identify -version >/dev/null 2>&1"), 0) << "ImageMagick (imagemagick) must be installed";
  std::string tga = convert("page.tga", 100);
  std::string bmp = convert("page.bmp", 100);
  // /usr/bin/convert: ImageMagick's own, whatever else is on the path.
  std::string a = CommandOutput("/usr/bin/convert '" + tga + "' -depth 8 rgb:- 2>/dev/null");
  std::string b = CommandOutput("/usr/bin/convert '" + bmp + "' -depth 8 rgb:- 2>/dev/null");
  ASSERT_FALSE(b.empty());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the TGA's pixels differ from the BMP's";
  // The page is not symmetric top to bottom (the circles are above the hatch), so an upside-down
  // TGA could not match.
  std::string flipped = CommandOutput("/usr/bin/convert '" + bmp + "' -flip -depth 8 rgb:- 2>/dev/null");
  EXPECT_NE(flipped, b);
}

}  // namespace
