// Metafiles written by a conversion, read back by readers that did not write them: the enhanced
// metafile by the record reader of the drawing-services tests (checked and played back onto a
// canvas) and by Inkscape, the Windows metafile by libwmf's wmf2gd and wmf2svg. They must show
// the page at its size (from the page settings) and the drawing the bitmap of the same
// conversion shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/metafile_reader.h"
#include "tests/win/win_test_util.h"
#include "tests/support/page_ink.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/read_file.h"

namespace {

using namespace mfread;

// A picture as ink (true) or background, row 0 at the top.
struct InkMap {
  int width = 0, height = 0;
  std::vector<bool> ink;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[(size_t)y * width + x]; }
  size_t count() const {
    size_t n = 0;
    for (bool b : ink) n += b;
    return n;
  }
  // Whether there is ink within `r` pixels of the point (fx, fy) given as fractions of the page.
  bool near(double fx, double fy, int r) const {
    int cx = (int)(fx * width), cy = (int)(fy * height);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (at(cx + dx, cy + dy)) return true;
    return false;
  }
};

// Ink of an uncompressed 1-, 8- or 24-bit BMP: pixels whose colour differs from the corner's.
InkMap bmpInk(const std::vector<uint8_t>& b) {
  InkMap m;
  PageImage page;
  if (!ReadBmpBytes(b, &page)) return m;
  m.width = page.width;
  m.height = page.height;
  m.ink.resize(page.rgb.size());
  const uint32_t background = page.at(0, 0);
  for (size_t i = 0; i < page.rgb.size(); ++i) m.ink[i] = page.rgb[i] != background;
  return m;
}

InkMap pngInk(const Png& p) {
  InkMap m;
  m.width = p.width;
  m.height = p.height;
  m.ink.resize((size_t)p.width * p.height);
  const uint8_t* c0 = &p.rgb[0];
  for (size_t i = 0; i < m.ink.size(); ++i) {
    const uint8_t* c = &p.rgb[i * 3];
    m.ink[i] = std::abs(c[0] - c0[0]) + std::abs(c[1] - c0[1]) + std::abs(c[2] - c0[2]) > 96;
  }
  return m;
}

// Share of `a`'s ink that `b` has near the same place of the page.
double agreement(const InkMap& a, const InkMap& b, int radius) {
  size_t inked = 0, found = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y)) {
        ++inked;
        found += b.near((x + 0.5) / a.width, (y + 0.5) / a.height, radius);
      }
  return inked ? (double)found / inked : 0;
}

class RvxMetafiles : public ::testing::TestWithParam<const char*> {
 protected:
  // Converts the sample drawing into `ext`; the path of the one output. `page` holds more
  // settings lines.
  std::string convert(const char* ext, const std::string& page = "") {
    {
      std::ofstream reg(tree.at("registry.ini"));  // one output: the drawing's current layout
      reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n" << page;
    }
    std::string out = tree.at(std::string("x.") + ext);
    std::string drawing = std::string(RVX_SOURCE_DIR) + "/samples/" + GetParam();
    ProcessResult r = sandbox.run({"/InFile", drawing, "/OutFile", out});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
  }
  ProgramSandbox sandbox;
  const TempTree& tree = sandbox.tree;
};

TEST_P(RvxMetafiles, EnhancedAndWindowsMetafilesShowWhatTheBitmapShows) {
  InkMap bitmap = bmpInk(readBytes(convert("bmp")));
  ASSERT_GT(bitmap.count(), 500u) << "the bitmap of the sample has no drawing on it";

  // Enhanced metafile: every record follows the format, and played back onto a canvas of the
  // size its header gives it draws the bitmap's lines.
  std::vector<uint8_t> emf = readBytes(convert("emf"));
  EmfCheck check = checkEmf(emf);
  ASSERT_FALSE(check.records.empty());
  int w = i32(emf, 16) - i32(emf, 8) + 1, h = i32(emf, 20) - i32(emf, 12) + 1;  // bounds
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  // White first, then the colour cube's corners and greys, so that no drawing colour lands on
  // the background entry.
  TestCanvas canvas(w, h, 8,
                    {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                     RGB(0, 255, 255), RGB(255, 0, 255), RGB(128, 128, 128), RGB(192, 192, 192)});
  playEmf(emf, canvas.dc);
  InkMap played;
  played.width = w;
  played.height = h;
  played.ink.resize((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) played.ink[(size_t)y * w + x] = canvas.at(x, y) != canvas.at(0, 0);
  EXPECT_GT(agreement(bitmap, played, 2), 0.95);
  EXPECT_GT(agreement(played, bitmap, 2), 0.95);

  // Windows metafile: well formed, and libwmf draws it like the bitmap.
  std::string wmf = convert("wmf");
  std::vector<uint8_t> wmfBytes = readBytes(wmf);
  ASSERT_GE(wmfBytes.size(), 22u);
  EXPECT_FALSE(checkWmf(std::vector<uint8_t>(wmfBytes.begin() + 22, wmfBytes.end())).empty());
  std::string png = tree.at("wmf.png");
  std::string cmd = "wmf2gd --maxwidth=" + std::to_string(bitmap.width) +
                    " --maxheight=" + std::to_string(bitmap.height) + " --maxsize -t png -o '" + png + "' '" + wmf +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "libwmf-bin (wmf2gd) must be installed";
  Png drawn = readPng(png);
  ASSERT_TRUE(drawn.ok);
  InkMap byLibwmf = pngInk(drawn);
  // libwmf keeps the page's proportions at a slightly different size and has its own edge
  // rules: compare by place on the page, with a wider neighbourhood.
  EXPECT_GT(agreement(bitmap, byLibwmf, 3), 0.9);
  EXPECT_GT(agreement(byLibwmf, bitmap, 3), 0.9);
}

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The number of an attribute of the first element named `element` of an SVG text, given in
// `unit` ("" for plain numbers); NaN when absent.
double svgNumber(const std::string& svg, const char* element, const char* attribute, const char* unit = "") {
  std::smatch m;
  std::regex re(std::string("<") + element + "[^>]*?\\s" + attribute + "=\"([0-9.]+)" + unit + "\"");
  if (!std::regex_search(svg, m, re)) return NAN;
  return std::stod(m[1].str());
}

InkMap inkOfPng(const std::string& path) {
  Png p = readPng(path);
  EXPECT_TRUE(p.ok) << path;
  return p.ok ? pngInk(p) : InkMap{};
}

// A page of its own size and resolution (200 x 120 mm at 150 dpi, no margin): the metafiles'
// readers must show that page, neither the 52-pixel square nor the screen's resolution.
TEST_P(RvxMetafiles, OtherReadersShowThePageAtItsSizeWithTheDrawingsInk) {
  const double widthMm = 200, heightMm = 120, dpi = 150;
  const std::string page =
      "PaperSizeBy=dword:00000001\nPaperSizeUnits=dword:00000000\nPaperSizeWidth=dword:000000c8\n"
      "PaperSizeHeight=dword:00000078\nPaperSizeResolution=dword:00000096\nPaperSizeMargin=dword:00000000\n";
  // A metafile's page is one pixel wider and higher than the bitmap's.
  const int pageW = (int)std::floor(widthMm / 25.4 * dpi + 1), pageH = (int)std::floor(heightMm / 25.4 * dpi + 1);
  const double pageInchesW = pageW / dpi, pageInchesH = pageH / dpi;

  InkMap bitmap = bmpInk(readBytes(convert("bmp", page)));
  ASSERT_EQ(bitmap.width, pageW - 1);
  ASSERT_EQ(bitmap.height, pageH - 1);
  ASSERT_GT(bitmap.count(), 300u) << "the bitmap of the sample has no drawing on it";

  // ---- Windows metafile: the placeable header, then libwmf.
  std::string wmf = convert("wmf", page);
  std::vector<uint8_t> w = readBytes(wmf);
  ASSERT_GE(w.size(), 22u + 18u);
  EXPECT_EQ(u32(w, 0), 0x9AC6CDD7u);  // key
  EXPECT_EQ(u16(w, 4), 0);            // no handle
  uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= u16(w, 2 * i);
  EXPECT_EQ(u16(w, 20), sum) << "checksum of the placeable header";
  int left = i16(w, 6), top = i16(w, 8), right = i16(w, 10), bottom = i16(w, 12), inch = u16(w, 14);
  ASSERT_GT(inch, 0);
  EXPECT_NEAR((right - left) / (double)inch, pageInchesW, 1.0 / dpi);
  EXPECT_NEAR((bottom - top) / (double)inch, pageInchesH, 1.0 / dpi);
  EXPECT_EQ(inch, (int)dpi);  // a page this small is kept at one unit per pixel
  // The metafile proper follows, whole.
  EXPECT_FALSE(checkWmf(std::vector<uint8_t>(w.begin() + 22, w.end())).empty());

  // wmf2svg gives the page's box in the metafile's units (no more a 512-unit square); wmf2gd
  // draws the page at its size, in points.
  std::string svg = tree.at("wmf.svg");
  std::string cmd = "wmf2svg --maxwidth=100000 --maxheight=100000 -o '" + svg + "' '" + wmf + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "libwmf-bin (wmf2svg) must be installed";
  std::string svgText = readText(svg);
  EXPECT_NEAR(svgNumber(svgText, "svg", "width"), right - left, 1) << svgText.substr(0, 400);
  EXPECT_NEAR(svgNumber(svgText, "svg", "height"), bottom - top, 1);
  std::string png = tree.at("wmf.png");
  cmd = "wmf2gd --maxwidth=100000 --maxheight=100000 -t png -o '" + png + "' '" + wmf + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "libwmf-bin (wmf2gd) must be installed";
  InkMap byLibwmf = inkOfPng(png);
  EXPECT_NEAR(byLibwmf.width, pageInchesW * 72, 2);
  EXPECT_NEAR(byLibwmf.height, pageInchesH * 72, 2);
  // At 72 to the inch the lines are about half as far apart: a wider neighbourhood.
  EXPECT_GT(agreement(bitmap, byLibwmf, 3), 0.9);
  EXPECT_GT(agreement(byLibwmf, bitmap, 3), 0.9);

  // ---- Enhanced metafile: Inkscape reads it as a page of the size in millimetres, and drawn at
  // the page's resolution it holds the bitmap's ink at the same places.
  std::string emf = convert("emf", page);
  std::string home = tree.at("inkscape-home");
  std::string emfSvg = tree.at("emf.svg"), emfPng = tree.at("emf.png");
  cmd =
      "HOME='" + home + "' inkscape '" + emf + "' --export-type=svg --export-filename='" + emfSvg + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "inkscape must be installed";
  std::string emfSvgText = readText(emfSvg);
  EXPECT_NEAR(svgNumber(emfSvgText, "svg", "width", "mm"), pageInchesW * 25.4, 0.1) << emfSvgText.substr(0, 400);
  EXPECT_NEAR(svgNumber(emfSvgText, "svg", "height", "mm"), pageInchesH * 25.4, 0.1);
  cmd = "HOME='" + home + "' inkscape '" + emf + "' --export-type=png --export-dpi=150 --export-filename='" + emfPng +
        "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "inkscape must be installed";
  InkMap byInkscape = inkOfPng(emfPng);
  EXPECT_NEAR(byInkscape.width, pageW, 2);
  EXPECT_NEAR(byInkscape.height, pageH, 2);
  EXPECT_GT(agreement(bitmap, byInkscape, 2), 0.95);
  EXPECT_GT(agreement(byInkscape, bitmap, 2), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Samples, RvxMetafiles, ::testing::Values("plan_r12.dxf", "curves_r2000.dxf"));

}  // namespace
