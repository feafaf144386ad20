// End to end: release-2018 DXF whose models live in the data store, and a drawing whose solid
// has a bent hole, converted by the program. The ink lies where the models put it (positions
// computed here from the models' own numbers and the page's geometry), never beyond; a model that
// cannot be read draws nothing and gives one note; no line of the solid modeller reaches
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/page_ink.h"
#include "tests/dwg_acis/acis_util.h"
#include "tests/support/model_images.h"

namespace {

constexpr int kPageWidth = 400, kPageHeight = 300, kMargin = 5;  // the default margin

std::string asmFixture(const char* name) {
  return std::string(RVX_SOURCE_DIR) + "/tests/regen_solids/fixtures/asm/" + name;
}

class AsmDrawings : public ::testing::Test {
 protected:
  void SetUp() override {
    images.setting("PaperSizeBy", 1);
    images.setting("PaperSizeUnits", 2);  // pixels
    images.setting("PaperSizeWidth", kPageWidth);
    images.setting("PaperSizeHeight", kPageHeight);
  }
  // Converts `in` to a bitmap; the run succeeds and says nothing but the program's notes.
  PageImage convert(const std::string& in, const std::string& tag, std::string* err = nullptr) {
    std::string out = images.tree.at(tag + ".bmp");
    // Hidden: standard error holds only what is said about the drawing.
    ProcessResult r = images.run({"/InFile", in, "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("rvx: ", 0), 0u) << line;
    if (err) *err = r.err;
    PageImage image;
    EXPECT_TRUE(ReadBmp(out, &image)) << out;
    return image;
  }
  ModelImages images;
};

// Drawing coordinates (seen from above) to page pixels, for content spanning [x0, x1] x [y0, y1].
struct PlanMap {
  ExpectedBox box;
  double x0, y0, scale;
  PlanMap(double cx0, double cy0, double cx1, double cy1)
      : box(FittedBox(kPageWidth, kPageHeight, kMargin, cx1 - cx0, cy1 - cy0)),
        x0(cx0),
        y0(cy1),
        scale((box.x1 - box.x0) / (cx1 - cx0)) {}
  double px(double x) const { return box.x0 + (x - x0) * scale; }
  double py(double y) const { return box.y0 + (y0 - y) * scale; }
};

void expectInkBox(const InkBox& ink, const ExpectedBox& want) {
  ASSERT_FALSE(ink.empty());
  EXPECT_NEAR(ink.x0, want.x0, 2.0);
  EXPECT_NEAR(ink.x1 + 1, want.x1, 2.0);
  EXPECT_NEAR(ink.y0, want.y0, 2.0);
  EXPECT_NEAR(ink.y1 + 1, want.y1, 2.0);
}

bool inkNear(const PageImage& image, double x, double y) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int ix = int(std::floor(x)) + dx, iy = int(std::floor(y)) + dy;
      if (ix >= 0 && iy >= 0 && ix < image.width && iy < image.height && image.at(ix, iy) != 0xFFFFFF) return true;
    }
  return false;
}

// A box solid and a square region placed by their transforms (make_asm_fixtures.py): seen from
// above the box is the rectangle (100, 50)-(110, 70), the square (130, 50)-(150, 60). The ink is
// their outlines and nothing else.
TEST_F(AsmDrawings, BoxAndRegionWhereTheirTransformsPutThem) {
  std::string err;
  PageImage image = convert(asmFixture("box_region_2018.dxf"), "box_region", &err);
  EXPECT_EQ(err.find("could not be read"), std::string::npos) << err;
  PlanMap map(100, 50, 150, 70);
  expectInkBox(InkOf(image), map.box);
  struct Rect {
    double x0, y0, x1, y1;
  } rects[] = {{100, 50, 110, 70}, {130, 50, 150, 60}};
  // Each side has ink along its length...
  for (const Rect& r : rects)
    for (double f : {0.25, 0.5, 0.75}) {
      double x = r.x0 + f * (r.x1 - r.x0), y = r.y0 + f * (r.y1 - r.y0);
      EXPECT_TRUE(inkNear(image, map.px(x), map.py(r.y0))) << x << " " << r.y0;
      EXPECT_TRUE(inkNear(image, map.px(x), map.py(r.y1))) << x << " " << r.y1;
      EXPECT_TRUE(inkNear(image, map.px(r.x0), map.py(y))) << r.x0 << " " << y;
      EXPECT_TRUE(inkNear(image, map.px(r.x1), map.py(y))) << r.x1 << " " << y;
    }
  // ... and every inked pixel lies on a side.
  long stray = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) == 0xFFFFFF) continue;
      bool onSide = false;
      for (const Rect& r : rects) {
        double X0 = map.px(r.x0), X1 = map.px(r.x1), Y0 = map.py(r.y1), Y1 = map.py(r.y0);
        bool inX = x >= X0 - 2 && x <= X1 + 2, inY = y >= Y0 - 2 && y <= Y1 + 2;
        if ((inX && (std::fabs(y - Y0) <= 2 || std::fabs(y - Y1) <= 2)) ||
            (inY && (std::fabs(x - X0) <= 2 || std::fabs(x - X1) <= 2)))
          onSide = true;
      }
      if (!onSide) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

// The reported sphere: centre and radius from its model; seen from above all ink lies within the
// outline circle, and the outline fills the page as the sphere's extent does.
TEST_F(AsmDrawings, TheReportedSphereIsACircleOfItsRadius) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string path = acisCorpus() + "/dxf/ascii/xref_sphere.dxf";
  std::string err;
  PageImage image = convert(path, "sphere", &err);
  EXPECT_EQ(err, "");
  // Centre and radius as an independent reader (ezdxf's ACIS decoder) reads the stored model.
  const double cx = 0, cy = 0, r = 5;
  PlanMap map(cx - r, cy - r, cx + r, cy + r);
  expectInkBox(InkOf(image), map.box);
  double pcx = map.px(cx), pcy = map.py(cy), pr = r * map.scale;
  long beyond = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) != 0xFFFFFF && std::hypot(x + 0.5 - pcx, y + 0.5 - pcy) > pr + 2) ++beyond;
  EXPECT_EQ(beyond, 0);
  for (double a = 0; a < 6.28; a += 0.5)
    EXPECT_TRUE(inkNear(image, pcx + pr * std::cos(a), pcy - pr * std::sin(a))) << a;
}

// A solid whose model has a record that does not read: the one note, no modeller line, and the
// page as the drawing's other entities draw it.
TEST_F(AsmDrawings, AModelThatCannotBeReadDrawsNothingAndGivesOneNote) {
  std::string err;
  convert(asmFixture("unreadable_2018.dxf"), "with", &err);
  convert(asmFixture("unreadable_2018_erased.dxf"), "without");
  const std::string note =
      "rvx: " + asmFixture("unreadable_2018.dxf") + ": the model of a 3DSOLID could not be read; it is not drawn\n";
  size_t at = err.find(note);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(note, at + 1), std::string::npos) << err;  // once, though drawn more than once
  EXPECT_EQ(err.find("***"), std::string::npos) << err;
  InkComparison ink = compareInk(images.tree.at("with.bmp"), images.tree.at("without.bmp"));
  EXPECT_FALSE(ink.without.empty());
  EXPECT_EQ(ink.addedCount, 0u);
  EXPECT_EQ(ink.lost, 0u);
}

// The reported drawing of four solids seen from (34.04, 83.18, 74.19): the ink spans exactly
// the four solids' boxes as that view projects them (the bent hole's arcs stay inside).
TEST_F(AsmDrawings, SolidIsolinesStayInsideTheirSolids) {
  if (acisCorpus().empty()) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  std::string path = acisCorpus() + "/dxf/ascii/3dsolids.dxf";
  std::string err;
  PageImage image = convert(path, "solids", &err);
  EXPECT_EQ(err, "");
  // The corners of every solid: the model's point records.
  std::vector<std::vector<double>> corners;
  for (uint64_t h : entityHandles(path, "3DSOLID"))
    for (const auto& rec : splitSat(satOfEntity(path, h)).records)
      if (rec.size() >= 5 && rec[0] == "point")
        corners.push_back({std::stod(rec[rec.size() - 3]), std::stod(rec[rec.size() - 2]), std::stod(rec.back())});
  ASSERT_GE(corners.size(), 32u);
  // The view's axes: x across (world z x direction), y up (direction x x).
  double d[3] = {34.04376373088896, 83.17631146769885, 74.19049984982907};
  double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& c : d) c /= l;
  double ax[3] = {-d[1], d[0], 0};
  double la = std::hypot(ax[0], ax[1]);
  for (double& c : ax) c /= la;
  double ay[3] = {d[1] * ax[2] - d[2] * ax[1], d[2] * ax[0] - d[0] * ax[2], d[0] * ax[1] - d[1] * ax[0]};
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const auto& p : corners) {
    double u = p[0] * ax[0] + p[1] * ax[1] + p[2] * ax[2], v = p[0] * ay[0] + p[1] * ay[1] + p[2] * ay[2];
    lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
    lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
  }
  expectInkBox(InkOf(image), FittedBox(kPageWidth, kPageHeight, kMargin, hi[0] - lo[0], hi[1] - lo[1]));
}

}  // namespace
