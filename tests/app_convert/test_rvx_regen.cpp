// Regeneration seen in the program's images: drawings written by make_regen_fixtures.py, each
// framed by colour 3 lines round (0,0)-(100,60). A test finds the frame's pixels, maps drawing
// coordinates onto the page from them, and checks what must (or must not) be at the places it
// computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/metafile_reader.h"
#include "tests/support/page_ink.h"
#include "tests/app_convert/fixture_conversion.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/read_file.h"

namespace {

// A page as one colour class per pixel, row 0 at the top: for an 8-bit BMP the palette index
// (the ACI number), for a PNG the ACI number of the pure colours 1, 3, 5 and 6, else 0.
struct Page {
  int width = 0, height = 0;
  std::vector<int> c;
  int at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height ? c[size_t(y) * width + x] : -1; }
  // The box of the frame's pixels: the page places of drawing points from it.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool framed() const { return x1 > x0 + 50 && y1 > y0 + 30; }
  double px(double x) const { return x0 + x / 100.0 * (x1 - x0); }
  double py(double y) const { return y1 - y / 60.0 * (y1 - y0); }
  // How many pixels of colour k lie in the drawing rectangle [xa, xb] x [ya, yb].
  int count(int k, double xa, double ya, double xb, double yb) const {
    int n = 0;
    for (int y = int(std::ceil(py(yb))); y <= int(std::floor(py(ya))); ++y)
      for (int x = int(std::ceil(px(xa))); x <= int(std::floor(px(xb))); ++x) n += at(x, y) == k;
    return n;
  }
  int total(int k) const { return int(std::count(c.begin(), c.end(), k)); }
  void findFrame() {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (at(x, y) == 3) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

Page bmpPage(const std::vector<uint8_t>& b) {
  Page p;
  PageImage page;
  if (!ReadBmpBytes(b, &page) || mfread::u16(b, 28) != 8) return p;
  p.width = page.width;
  p.height = page.height;
  p.c.assign(page.index.begin(), page.index.end());
  p.findFrame();
  return p;
}

// The entry of an 8-bit BMP's colour table nearest to the colour by squared distance in RGB (the
// lowest of equals): where a true colour is drawn on a 256-colour page.
int nearestEntry(const std::vector<uint8_t>& b, int r, int g, int bl) {
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < 256 && 54 + 4 * size_t(i) + 3 <= b.size(); ++i) {
    const long dr = b[54 + 4 * i + 2] - r, dg = b[54 + 4 * i + 1] - g, db = b[54 + 4 * i] - bl;
    const long d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

Page pngPage(const mfread::Png& png) {
  Page p;
  p.width = png.width;
  p.height = png.height;
  p.c.resize(size_t(png.width) * png.height);
  for (size_t i = 0; i < p.c.size(); ++i) {
    const uint8_t* q = &png.rgb[i * 3];
    auto is = [&](int r, int g, int b) {
      return std::abs(q[0] - r) < 64 && std::abs(q[1] - g) < 64 && std::abs(q[2] - b) < 64;
    };
    p.c[i] = is(255, 0, 0) ? 1 : is(0, 255, 0) ? 3 : is(0, 0, 255) ? 5 : is(255, 0, 255) ? 6 : 0;
  }
  p.findFrame();
  return p;
}

class RvxRegen : public FixtureConversionTest {
 protected:
  Page bitmap(const std::string& drawing) {
    Page p = bmpPage(readBytes(convert(drawing, "page.bmp")));
    EXPECT_TRUE(p.framed()) << drawing << ": the frame is not on the page";
    return p;
  }
};

// A point at PDMODE 0 leaves one pixel with the default thin pen: exactly one pixel of its
// colour at each point's place.
TEST_F(RvxRegen, PointsAtModeZeroLeaveOnePixelEach) {
  Page p = bitmap("points_pdmode0.dxf");
  ASSERT_TRUE(p.framed());
  const double points[3][2] = {{25, 30}, {50, 15}, {75, 45}};
  for (const auto& q : points) {
    int near = 0;
    const int cx = int(std::lround(p.px(q[0]))), cy = int(std::lround(p.py(q[1])));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near += p.at(cx + dx, cy + dy) == 1;
    EXPECT_EQ(near, 1) << "point " << q[0] << "," << q[1];
  }
  EXPECT_EQ(p.total(1), 3);
}

// A wipeout hides the colour 1 lines drawn before it under its boundary (30,20)-(70,40); the
// colour 5 line drawn after it crosses it; its frame (colour 6) shows only when the drawing's
// wipeout frame setting is on.
TEST_F(RvxRegen, WipeoutHidesWhatLiesUnderIt) {
  for (const char* name : {"wipeout_noframe.dxf", "wipeout_frame.dxf"}) {
    SCOPED_TRACE(name);
    const bool frame = std::string(name) == "wipeout_frame.dxf";
    Page p = bitmap(name);
    ASSERT_TRUE(p.framed());
    EXPECT_EQ(p.count(1, 31, 21, 69, 39), 0);
    EXPECT_GT(p.count(1, 5, 5, 25, 15), 50);    // the lines beside it stay
    EXPECT_GT(p.count(1, 31, 42, 69, 58), 50);  // and above it
    EXPECT_GT(p.count(5, 35, 30, 65, 32), 20);  // the line drawn after it
    const int frameInk = p.count(6, 29, 19, 31, 41) + p.count(6, 69, 19, 71, 41);
    if (frame)
      EXPECT_GT(frameInk, 20);
    else
      EXPECT_EQ(p.total(6), 0);
  }
}

// The same in the Windows metafile, drawn by libwmf: red gone from the wiped area, blue across.
TEST_F(RvxRegen, WipeoutHidesInTheMetafileToo) {
  mfread::Png drawn = drawnByLibwmf("wipeout_noframe.dxf");
  ASSERT_TRUE(drawn.ok);
  Page p = pngPage(drawn);
  ASSERT_TRUE(p.framed());
  EXPECT_EQ(p.count(1, 32, 22, 68, 38), 0);
  EXPECT_GT(p.count(1, 5, 5, 25, 15), 50);
  EXPECT_GT(p.count(5, 35, 29, 65, 33), 20);
}

// A leader whose spline path has three vertices, (10,10), (50,50) and (90,10), is a curve
// through them: above the straight first leg, near the parabola through the three points.
// (The last leg is shaped by the point the leader puts before a steep last vertex.)
TEST_F(RvxRegen, SplineLeaderOfThreeVerticesIsCurved) {
  Page p = bitmap("leader_spline3.dxf");
  ASSERT_TRUE(p.framed());
  for (double x : {20.0, 30.0}) {
    const int col = int(std::lround(p.px(x)));
    int top = -1;
    for (int y = 0; y < p.height && top < 0; ++y)
      if (p.at(col, y) == 1) top = y;
    ASSERT_GE(top, 0) << "no leader ink at x " << x;
    const double straight = x;                                         // the first leg's height there
    const double parabola = 50.0 - 40.0 * (x - 50) * (x - 50) / 1600;  // 40
    const double unit = (p.y1 - p.y0) / 60.0;
    EXPECT_LT(top, p.py(straight) - 4 * unit) << x;
    EXPECT_NEAR(top, p.py(parabola), 4 * unit) << x;
  }
  // Through the middle vertex.
  const int mx = int(std::lround(p.px(50))), my = int(std::lround(p.py(50)));
  int near = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) near += p.at(mx + dx, my + dy) == 1;
  EXPECT_GT(near, 0);
}

// Layout1 holds two viewports onto the same model, side by side; the layer HIDE (colour 1) is
// in the frozen-layer list of the left one only. The paper line of colour 5 runs from paper x 5
// to 275, which places the split between the viewports (paper x 140) on the page.
TEST_F(RvxRegen, LayerFrozenInOneViewportShowsOnlyInTheOther) {
  sandbox.setting("OutputLayout", 2);
  sandbox.settingText("OutputLayoutName", "Layout1");
  Page p = bmpPage(readBytes(convert("viewport_frozen.dxf", "sheet.bmp")));
  ASSERT_GT(p.width, 0);
  int a = 1 << 30, b = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y) == 5) a = std::min(a, x), b = std::max(b, x);
  ASSERT_GT(b, a + 100) << "the paper line is not on the page";
  const int split = int(a + (140.0 - 5) / (275 - 5) * (b - a));
  int left = 0, right = 0, leftFrame = 0, rightFrame = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const int k = p.at(x, y);
      if (k == 1) ++(x < split ? left : right);
      if (k == 3) ++(x < split ? leftFrame : rightFrame);
    }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 300);
  // Both viewports draw the rest of the model.
  EXPECT_GT(leftFrame, 100);
  EXPECT_GT(rightFrame, 100);
}

// True colours (group 420): in the Windows metafile, drawn by libwmf, the lines given as
// 0xC86496 come out in that colour, not in the red of their colour number 1; in the 256-colour
// bitmap they take the entry of its colour table nearest to that colour, not their number.
TEST_F(RvxRegen, TrueColoursAreDrawnAsSuchInTheMetafile) {
  mfread::Png drawn = drawnByLibwmf("true_colour.dxf");
  ASSERT_TRUE(drawn.ok);
  Page p = pngPage(drawn);
  ASSERT_TRUE(p.framed());
  int pink = 0, red = 0;
  for (int y = int(p.py(52)); y <= int(p.py(8)); ++y)
    for (int x = int(p.px(8)); x <= int(p.px(62)); ++x) {
      const uint8_t* q = &drawn.rgb[(size_t(y) * drawn.width + x) * 3];
      pink += std::abs(q[0] - 200) < 24 && std::abs(q[1] - 100) < 24 && std::abs(q[2] - 150) < 24;
      red += q[0] > 230 && q[1] < 40 && q[2] < 40;
    }
  EXPECT_GT(pink, 200);
  EXPECT_EQ(red, 0);
  EXPECT_GT(p.count(5, 69, 12, 71, 48), 20);  // the ACI line keeps its colour

  std::vector<uint8_t> bmp = readBytes(convert("true_colour.dxf", "page.bmp"));
  Page b = bmpPage(bmp);
  ASSERT_TRUE(b.framed());
  const int entry = nearestEntry(bmp, 200, 100, 150);
  ASSERT_NE(entry, 1);
  EXPECT_GT(b.count(entry, 8, 8, 62, 52), 200);
  EXPECT_EQ(b.count(1, 8, 8, 62, 52), 0);
  EXPECT_GT(b.count(5, 69, 12, 71, 48), 20);
}

// The true colour (group 420) of the LAYER record named `layer` in a DXF text; -1 when none.
long layerTrueColour(const std::string& dxf, const std::string& layer) {
  std::ifstream f(dxf);
  std::string code, value;
  bool inLayer = false, named = false;
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
  };
  while (std::getline(f, code) && std::getline(f, value)) {
    int c = std::atoi(trim(code).c_str());
    value = trim(value);
    if (c == 0) {
      inLayer = value == "LAYER";
      named = false;
    } else if (inLayer && c == 2) {
      named = value == layer;
    } else if (inLayer && named && c == 420) {
      return std::atol(value.c_str());
    }
  }
  return -1;
}

// Colour BYLAYER on a layer with a true colour: in the Windows metafile, drawn by libwmf, the
// lines come out in the layer's RGB, not in the red of its colour number 1. A BYLAYER line on a
// plain colour 5 layer and a colour 6 line on the true-colour layer keep their numbers; the
// 256-colour bitmap draws the BYLAYER lines in the entry of its colour table nearest to the
// layer's RGB.
TEST_F(RvxRegen, LayerTrueColoursAreDrawnAsSuchInTheMetafile) {
  const long rgb = layerTrueColour(fixture("true_colour_layer.dxf"), "TRUE");
  ASSERT_GE(rgb, 0) << "the fixture's layer TRUE has no group 420";
  const int want[3] = {int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF};
  mfread::Png drawn = drawnByLibwmf("true_colour_layer.dxf");
  ASSERT_TRUE(drawn.ok);
  Page p = pngPage(drawn);
  ASSERT_TRUE(p.framed());
  int layerRgb = 0;
  for (int y = int(p.py(52)); y <= int(p.py(8)); ++y)
    for (int x = int(p.px(8)); x <= int(p.px(62)); ++x) {
      const uint8_t* q = &drawn.rgb[(size_t(y) * drawn.width + x) * 3];
      layerRgb += std::abs(q[0] - want[0]) < 24 && std::abs(q[1] - want[1]) < 24 && std::abs(q[2] - want[2]) < 24;
    }
  EXPECT_GT(layerRgb, 200);
  EXPECT_EQ(p.count(1, 8, 8, 62, 52), 0);
  EXPECT_GT(p.count(5, 69, 12, 71, 48), 20);  // BYLAYER on a layer without a true colour
  EXPECT_GT(p.count(6, 79, 12, 81, 48), 20);  // a number of its own on the true-colour layer

  std::vector<uint8_t> bmp = readBytes(convert("true_colour_layer.dxf", "page.bmp"));
  Page b = bmpPage(bmp);
  ASSERT_TRUE(b.framed());
  const int entry = nearestEntry(bmp, want[0], want[1], want[2]);
  ASSERT_NE(entry, 1);
  EXPECT_GT(b.count(entry, 8, 8, 62, 52), 200);
  EXPECT_EQ(b.count(1, 8, 8, 62, 52), 0);
  EXPECT_GT(b.count(5, 69, 12, 71, 48), 20);
  EXPECT_GT(b.count(6, 79, 12, 81, 48), 20);
}

// A reference stored with a relative path is found from the folder of the drawing that holds
// it, whatever the working folder; one not there is found by its last part in the settings'
// reference folder. The reference's colour 3 lines join the host's colour 1 lines.
TEST_F(RvxRegen, RelativeReferencePathsStartFromTheHostsFolder) {
  struct Case {
    const char* host;
    bool libraryFolder;
  } cases[] = {{"xref_rel/host.dxf", false}, {"xref_rel/host_lib.dxf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    sandbox.settingText("Xref", c.libraryFolder ? fixture("xref_rel/library").c_str() : "");
    std::vector<uint8_t> b = readBytes(convert(c.host, "pair.bmp"));
    Page p = bmpPage(b);
    ASSERT_GT(p.width, 0);
    EXPECT_GT(p.total(1), 500);
    EXPECT_GT(p.total(3), 500) << lastErr;
    EXPECT_EQ(lastErr.find("xref"), std::string::npos) << lastErr;
  }
}

// Points whose coordinate groups are interleaved (x of both ends, then y of both, then z) are
// read whole: each colour 1 line runs between its two ends and nowhere else; the colour 5
// solid fills its square (62,20)-(72,30).
TEST_F(RvxRegen, InterleavedCoordinateGroupsMakeWholePoints) {
  Page p = bitmap("interleaved_points.dxf");
  ASSERT_TRUE(p.framed());
  const double lines[3][4] = {{10, 10, 90, 50}, {20, 50, 60, 5}, {80, 10, 80, 55}};
  const double tolerance = 2.5;  // pixels: rounding and the pen's pixel
  for (const auto& l : lines) {
    for (double t = 0.05; t < 1.0; t += 0.05) {
      const int cx = int(std::lround(p.px(l[0] + t * (l[2] - l[0])))),
                cy = int(std::lround(p.py(l[1] + t * (l[3] - l[1]))));
      int near = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) near += p.at(cx + dx, cy + dy) == 1;
      EXPECT_GT(near, 0) << "line " << l[0] << "," << l[1] << " " << l[2] << "," << l[3] << " at " << t;
    }
  }
  // Every colour 1 pixel lies on one of the lines.
  int astray = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (p.at(x, y) != 1) continue;
      double best = 1e9;
      for (const auto& l : lines) {
        const double ax = p.px(l[0]), ay = p.py(l[1]), bx = p.px(l[2]), by = p.py(l[3]);
        const double vx = bx - ax, vy = by - ay;
        double t = ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy);
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(x - (ax + t * vx), y - (ay + t * vy)));
      }
      astray += best > tolerance;
    }
  EXPECT_EQ(astray, 0);
  const int inside = p.count(5, 63, 21, 71, 29);
  const double side = p.px(71) - p.px(63);
  EXPECT_GT(inside, 0.8 * side * side);
  EXPECT_EQ(p.total(5) - p.count(5, 61, 19, 73, 31), 0);
}

// A solid hatch bounded by an elliptic-arc edge (centre (50,20), semi-axes 40 and 20, from the
// angle 30 to 150 degrees seen from the centre) and three lines from the arc's ends down to
// y 5: the region is filled, up to the arc and no further. Where each drawing point lies is
// decided here from the ellipse's equation; points within 1.5 units of the boundary are not
// judged.
TEST_F(RvxRegen, HatchEllipseEdgeAnglesAreAnglesFromTheCentre) {
  Page p = bitmap("hatch_ellipse_edge.dxf");
  ASSERT_TRUE(p.framed());
  auto onEllipse = [](double degrees) {
    const double t = degrees * std::acos(-1.0) / 180,
                 r = 40.0 * 20.0 / std::hypot(20.0 * std::cos(t), 40.0 * std::sin(t));
    return std::pair<double, double>(50 + r * std::cos(t), 20 + r * std::sin(t));
  };
  const auto right = onEllipse(30), left = onEllipse(150);
  auto inside = [&](double x, double y) {
    const double ex = (x - 50) / 40, ey = (y - 20) / 20;
    return x >= left.first && x <= right.first && y >= 5 && (y <= right.second || ex * ex + ey * ey <= 1);
  };
  int judged = 0, wrong = 0;
  for (double y = 1; y < 60; y += 1.5)
    for (double x = 1; x < 100; x += 1.5) {
      bool same = true;
      for (double dy : {-1.5, 0.0, 1.5})
        for (double dx : {-1.5, 0.0, 1.5}) same = same && inside(x + dx, y + dy) == inside(x, y);
      if (!same) continue;
      ++judged;
      const bool filled = p.at(int(std::lround(p.px(x))), int(std::lround(p.py(y)))) == 1;
      if (filled != inside(x, y)) {
        ++wrong;
        ADD_FAILURE() << "at " << x << "," << y << (filled ? " filled outside" : " not filled inside");
        if (wrong > 10) return;
      }
    }
  EXPECT_GT(judged, 1000);
}

// An insert of colour 1 lines across (30,10)-(70,50), every 2 units, clipped by the rectangle
// (40,20)-(60,40) of its spatial filter: the lines show inside the rectangle and nowhere else.
TEST_F(RvxRegen, InsertClipKeepsOnlyWhatLiesInsideItsBoundary) {
  Page p = bitmap("insert_clip.dxf");
  ASSERT_TRUE(p.framed());
  const int total = p.total(1);
  const int inside = p.count(1, 39, 19, 61, 41);
  EXPECT_EQ(total - inside, 0) << "colour 1 outside the clip";
  // Eleven lines of 20 units cross the rectangle.
  const double length = p.px(60) - p.px(40);
  EXPECT_GT(inside, 11 * 0.9 * length);
  for (double y = 20; y <= 40; y += 2)
    EXPECT_GT(p.count(1, 42, y - 0.5, 58, y + 0.5), 0.8 * (p.px(58) - p.px(42))) << y;
}

}  // namespace
