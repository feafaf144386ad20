// True colours on the program's pages: drawings written by make_colour_fixtures.py, each framed by
// colour 3 lines round (0,0)-(100,60). The expected colours come from the drawing's own groups
// (420 of an entity, the first 421 of a gradient) read here; on a bitmap page the expected entry
// is the one of the page's colour table nearest to that RGB, worked out here from the table the
// file carries; in a metafile drawn by libwmf it is the RGB itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/metafile_reader.h"
#include "tests/app_convert/fixture_conversion.h"
#include "tests/support/page_ink.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/read_file.h"

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb fromValue(long v) { return Rgb{int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF}; }

// One entity of a DXF text: its type and its groups in file order.
struct DxfEntity {
  std::string type;
  std::vector<std::pair<int, std::string>> groups;
  // The first value of a group, or -1 (as a number) when absent.
  double number(int code) const {
    for (const auto& g : groups)
      if (g.first == code) return std::atof(g.second.c_str());
    return -1;
  }
  bool has(int code) const {
    return std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.first == code; });
  }
};

std::vector<DxfEntity> entitiesOf(const std::string& path, const std::string& type) {
  std::ifstream f(path);
  std::string code, value;
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
  };
  std::vector<DxfEntity> out;
  bool in = false;
  while (std::getline(f, code) && std::getline(f, value)) {
    const int c = std::atoi(trim(code).c_str());
    value = trim(value);
    if (c == 0) {
      in = value == type;
      if (in) out.push_back(DxfEntity{value, {}});
    } else if (in) {
      out.back().groups.emplace_back(c, value);
    }
  }
  return out;
}

// An 8-bit BMP page: its colour table and one table index per pixel, row 0 at the top, with
// the page mapping found from the frame (the pixels of the entry nearest to pure green).
struct Page {
  int width = 0, height = 0;
  std::vector<Rgb> table;
  std::vector<int> index;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height ? index[size_t(y) * width + x] : -1; }
  bool framed() const { return x1 > x0 + 50 && y1 > y0 + 30; }
  double px(double x) const { return x0 + x / 100.0 * (x1 - x0); }
  double py(double y) const { return y1 - y / 60.0 * (y1 - y0); }
  // The entry nearest to the colour by squared distance in RGB, the lowest of equals.
  int nearest(Rgb c) const {
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      const long dr = table[i].r - c.r, dg = table[i].g - c.g, db = table[i].b - c.b;
      const long d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < bestDistance) best = int(i), bestDistance = d;
    }
    return best;
  }
  // Share of the pixels in the drawing rectangle whose entry is k.
  double share(int k, double xa, double ya, double xb, double yb) const {
    int n = 0, hit = 0;
    for (int y = int(std::ceil(py(yb))); y <= int(std::floor(py(ya))); ++y)
      for (int x = int(std::ceil(px(xa))); x <= int(std::floor(px(xb))); ++x) ++n, hit += at(x, y) == k;
    return n ? double(hit) / n : 0;
  }
  // Share of the points round the circle that have a pixel of entry k within one pixel.
  double ringShare(int k, double cx, double cy, double radius) const {
    int hit = 0;
    const int steps = 72;
    for (int s = 0; s < steps; ++s) {
      const double a = 2 * M_PI * s / steps;
      const int x = int(std::lround(px(cx + radius * std::cos(a)))),
                y = int(std::lround(py(cy + radius * std::sin(a))));
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) found = at(x + dx, y + dy) == k;
      hit += found;
    }
    return double(hit) / steps;
  }
  int total(int k) const { return int(std::count(index.begin(), index.end(), k)); }
};

Page bmpPage(const std::vector<uint8_t>& b) {
  Page p;
  PageImage page;
  if (!ReadBmpBytes(b, &page) || mfread::u16(b, 28) != 8) return p;
  for (uint32_t c : page.palette) p.table.push_back(fromValue(long(c)));
  p.width = page.width;
  p.height = page.height;
  p.index.assign(page.index.begin(), page.index.end());
  const int green = p.nearest(Rgb{0, 255, 0});
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y) == green)
        p.x0 = std::min(p.x0, x), p.x1 = std::max(p.x1, x), p.y0 = std::min(p.y0, y), p.y1 = std::max(p.y1, y);
  return p;
}

// The page mapping of an RGB picture from its frame: the pixels of a green hue (however light
// edge smoothing leaves a thin line).
Page rgbFrame(const mfread::Png& png) {
  Page p;
  p.width = png.width;
  p.height = png.height;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* q = &png.rgb[(size_t(y) * png.width + x) * 3];
      if (q[1] > q[0] + 40 && q[1] > q[2] + 40)
        p.x0 = std::min(p.x0, x), p.x1 = std::max(p.x1, x), p.y0 = std::min(p.y0, y), p.y1 = std::max(p.y1, y);
    }
  return p;
}

class RvxColours : public FixtureConversionTest {
 protected:
  Page bitmap(const std::string& drawing) {
    Page p = bmpPage(readBytes(convert(drawing, "page.bmp")));
    EXPECT_TRUE(p.framed()) << drawing << ": the frame is not on the page";
    return p;
  }
};

// Circles whose colour is only a true colour (no colour number) take the table entry nearest to
// their RGB on the bitmap page, in the BMP and in the PNG; none is drawn black. A solid hatch of
// colour 7 with a true colour beside it is filled in the entry nearest to that colour.
TEST_F(RvxColours, TrueColoursTakeTheNearestEntryOfThePalette) {
  const std::vector<DxfEntity> circles = entitiesOf(fixture("true_colour_circles.dxf"), "CIRCLE");
  ASSERT_EQ(circles.size(), 3u);
  const std::vector<DxfEntity> hatches = entitiesOf(fixture("true_colour_circles.dxf"), "HATCH");
  ASSERT_EQ(hatches.size(), 1u);
  ASSERT_TRUE(hatches[0].has(420));

  Page p = bitmap("true_colour_circles.dxf");
  ASSERT_TRUE(p.framed());
  ASSERT_EQ(p.table.size(), 256u);
  const int black = p.nearest(Rgb{0, 0, 0});
  EXPECT_EQ(p.total(black), 0) << "something is drawn black";
  std::vector<int> wanted;
  for (const DxfEntity& c : circles) {
    ASSERT_FALSE(c.has(62)) << "the fixture's circle has a colour number";
    ASSERT_TRUE(c.has(420));
    const Rgb rgb = fromValue(long(c.number(420)));
    const int k = p.nearest(rgb);
    wanted.push_back(k);
    SCOPED_TRACE(testing::Message() << "rgb(" << rgb.r << "," << rgb.g << "," << rgb.b << ") entry " << k);
    EXPECT_GT(p.ringShare(k, c.number(10), c.number(20), c.number(40)), 0.9);
  }
  // The three colours are told apart.
  EXPECT_NE(wanted[0], wanted[1]);
  EXPECT_NE(wanted[1], wanted[2]);
  const int hatchEntry = p.nearest(fromValue(long(hatches[0].number(420))));
  EXPECT_GT(p.share(hatchEntry, 45, 5, 55, 13), 0.95);

  // The PNG of the same page holds the same colours.
  mfread::Png png = mfread::readPng(convert("true_colour_circles.dxf", "page.png"));
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, p.width);
  ASSERT_EQ(png.height, p.height);
  for (size_t i = 0; i < circles.size(); ++i) {
    const Rgb want = p.table[size_t(wanted[i])];
    const double cx = circles[i].number(10), cy = circles[i].number(20), radius = circles[i].number(40);
    int hit = 0;
    for (int s = 0; s < 72; ++s) {
      const double a = 2 * M_PI * s / 72;
      const int x = int(std::lround(p.px(cx + radius * std::cos(a)))),
                y = int(std::lround(p.py(cy + radius * std::sin(a))));
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= png.width || yy >= png.height) continue;
          const uint8_t* q = &png.rgb[(size_t(yy) * png.width + xx) * 3];
          found = q[0] == want.r && q[1] == want.g && q[2] == want.b;
        }
      hit += found;
    }
    EXPECT_GT(hit, 64) << "circle " << i;
  }
}

// The same circles in the Windows metafile keep their exact RGB (drawn by libwmf).
TEST_F(RvxColours, TrueColoursOnlyKeepTheirRgbInTheMetafile) {
  const std::vector<DxfEntity> circles = entitiesOf(fixture("true_colour_circles.dxf"), "CIRCLE");
  ASSERT_EQ(circles.size(), 3u);
  mfread::Png drawn = drawnByLibwmf("true_colour_circles.dxf");
  ASSERT_TRUE(drawn.ok);
  for (const DxfEntity& c : circles) {
    const Rgb want = fromValue(long(c.number(420)));
    SCOPED_TRACE(testing::Message() << "rgb(" << want.r << "," << want.g << "," << want.b << ")");
    int exact = 0;
    for (size_t i = 0; i < drawn.rgb.size(); i += 3)
      exact += std::abs(drawn.rgb[i] - want.r) < 6 && std::abs(drawn.rgb[i + 1] - want.g) < 6 &&
               std::abs(drawn.rgb[i + 2] - want.b) < 6;
    EXPECT_GT(exact, 100);
  }
}

// A gradient fill is drawn in its first colour: a two-colour gradient in the first of its two, a
// one-colour gradient in its one; neither in the black of colour 7 on white.
TEST_F(RvxColours, GradientFillsAreDrawnInTheirFirstColour) {
  const std::vector<DxfEntity> hatches = entitiesOf(fixture("gradient_hatch.dxf"), "HATCH");
  ASSERT_EQ(hatches.size(), 2u);
  Page p = bitmap("gradient_hatch.dxf");
  ASSERT_TRUE(p.framed());
  const double squares[2][4] = {{10, 10, 40, 50}, {60, 10, 90, 50}};
  mfread::Png drawn = drawnByLibwmf("gradient_hatch.dxf");
  ASSERT_TRUE(drawn.ok);
  const Page wmf = rgbFrame(drawn);
  ASSERT_TRUE(wmf.framed());
  for (size_t i = 0; i < hatches.size(); ++i) {
    const DxfEntity& h = hatches[i];
    ASSERT_EQ(h.number(450), 1) << "hatch " << i << " has no gradient";
    ASSERT_EQ(h.number(452), double(i)) << "hatch " << i << ": two colours, then one";
    ASSERT_TRUE(h.has(421));
    const Rgb first = fromValue(long(h.number(421)));
    const int k = p.nearest(first);
    const double* s = squares[i];
    SCOPED_TRACE(testing::Message() << "hatch " << i << " rgb(" << first.r << "," << first.g << "," << first.b << ")");
    EXPECT_GT(p.share(k, s[0] + 2, s[1] + 2, s[2] - 2, s[3] - 2), 0.95);
    // In the metafile, the first colour as it is, round the square's middle.
    const int mx = int(std::lround(wmf.px((s[0] + s[2]) / 2))), my = int(std::lround(wmf.py((s[1] + s[3]) / 2)));
    int exact = 0;
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -5; dx <= 5; ++dx) {
        const uint8_t* q = &drawn.rgb[(size_t(my + dy) * drawn.width + mx + dx) * 3];
        exact += std::abs(q[0] - first.r) < 6 && std::abs(q[1] - first.g) < 6 && std::abs(q[2] - first.b) < 6;
      }
    EXPECT_GT(exact, 100);
  }
}

// A zigzag of lines whose pen changes at every vertex, each line starting where the last one
// ended: Inkscape, which ends its path at a pen change, draws every line of the Windows metafile.
// The vertices are read from the drawing; the page mapping from the frame Inkscape draws.
TEST_F(RvxColours, InkscapeDrawsEveryLineAfterAPenChangeInTheWmf) {
  const std::vector<DxfEntity> lines = entitiesOf(fixture("pen_chain.dxf"), "LINE");
  std::vector<DxfEntity> chain;
  for (const DxfEntity& l : lines)
    if (l.number(62) != 3) chain.push_back(l);
  ASSERT_EQ(chain.size(), 10u);
  std::string wmf = convert("pen_chain.dxf", "chain.wmf");
  std::string png = tree.at("chain.png");
  std::string cmd = "HOME='" + tree.at("inkscape-home") + "' inkscape '" + wmf +
                    "' --export-type=png --export-dpi=40 --export-background=white --export-filename='" + png +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "inkscape must be installed";
  mfread::Png drawn = mfread::readPng(png);
  ASSERT_TRUE(drawn.ok);
  const Page page = rgbFrame(drawn);
  ASSERT_TRUE(page.framed());
  for (size_t i = 0; i < chain.size(); ++i) {
    const bool red = chain[i].number(62) == 1;
    int inked = 0;
    for (double t : {0.25, 0.5, 0.75}) {
      const double x = chain[i].number(10) + t * (chain[i].number(11) - chain[i].number(10));
      const double y = chain[i].number(20) + t * (chain[i].number(21) - chain[i].number(20));
      const int cx = int(std::lround(page.px(x))), cy = int(std::lround(page.py(y)));
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) {
          const int xx = cx + dx, yy = cy + dy;
          if (xx < 0 || yy < 0 || xx >= drawn.width || yy >= drawn.height) continue;
          const uint8_t* q = &drawn.rgb[(size_t(yy) * drawn.width + xx) * 3];
          // The line's hue, however light the edge smoothing leaves it.
          found = red ? q[0] > q[2] + 40 && q[0] > q[1] + 40 : q[2] > q[0] + 40 && q[2] > q[1] + 40;
        }
      inked += found;
    }
    EXPECT_EQ(inked, 3) << "line " << i << (red ? " (red)" : " (blue)");
  }
}

}  // namespace

namespace {

// On a black background the page is black wherever nothing is drawn (a new page's pixels are
// left as they are when black is the first entry of its table), and the circles keep their
// colours.
TEST_F(RvxColours, ABlackBackgroundIsBlackAroundTheDrawing) {
  {
    std::ofstream reg(tree.at("registry.ini"));
    reg << "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n"
           "OutputBackground=dword:00000000\n";
  }
  const std::vector<DxfEntity> circles = entitiesOf(fixture("true_colour_circles.dxf"), "CIRCLE");
  ASSERT_EQ(circles.size(), 3u);
  Page p = bitmap("true_colour_circles.dxf");
  ASSERT_TRUE(p.framed());
  const int black = p.nearest(Rgb{0, 0, 0});
  EXPECT_EQ(p.table[size_t(black)].r + p.table[size_t(black)].g + p.table[size_t(black)].b, 0);
  // The page's corners and the space between frame and page edge.
  for (int x : {0, p.width - 1})
    for (int y : {0, p.height - 1}) EXPECT_EQ(p.at(x, y), black) << x << "," << y;
  int outside = 0, blackOutside = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (x < p.x0 - 2 || x > p.x1 + 2 || y < p.y0 - 2 || y > p.y1 + 2) ++outside, blackOutside += p.at(x, y) == black;
  ASSERT_GT(outside, 0);
  EXPECT_EQ(blackOutside, outside);
  for (const DxfEntity& c : circles) {
    const int k = p.nearest(fromValue(long(c.number(420))));
    EXPECT_GT(p.ringShare(k, c.number(10), c.number(20), c.number(40)), 0.9);
  }
}

}  // namespace
