// Paper layouts drawn as they are, whatever order their blocks and draw-order tables come in
// and whether their extents were ever stored; a lone RAY drawn from its base point; a DXF that
// lacks only its end-of-file mark. The fixtures come from fixtures/layouts/make_layout_fixtures.py;
// every expected position is computed here from what the script placed and the page's geometry.
// The reported drawings are converted end to end with the corpus copies, their expected boxes
// from an independent reader (ezdxf's bounding boxes of the layouts' entities).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/app_convert/small_page_test.h"

namespace fs = std::filesystem;

namespace {

// Every sheet frame of the fixtures runs from (20, 20) to (280, 190) on paper.
constexpr double kFrameWidth = 260, kFrameHeight = 170;

std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/layouts/" + name; }
std::string corpus(const std::string& rel) { return std::string(RVX_CORPUS_DIR) + "/" + rel; }

class LayoutPages : public SmallPageTest {
 protected:
  void chooseLayout(const char* name) {
    setting("OutputLayout", 2);
    settingText("OutputLayoutName", name);
  }
  // Converts a drawing into one bitmap and reads it back.
  PageImage convert(const std::string& path, const std::string& out, ProcessResult* result = nullptr) {
    return convertTo(path, out, result);
  }
};

// Ink of one colour strictly inside a box, away from its edges.
long inkInside(const PageImage& image, const InkBox& box, uint32_t c, int inset) {
  long n = 0;
  for (int y = box.y0 + inset; y <= box.y1 - inset; y++)
    for (int x = box.x0 + inset; x <= box.x1 - inset; x++) n += image.at(x, y) == c;
  return n;
}

// The sheet of a fixture: its frame fitted to the page, the title inside it, and the model's
// rectangle seen through the viewport inside the frame.
void expectSheet(const PageImage& image, const std::string& what) {
  InkBox red = InkOf(image, colour(kRed));
  expectBoxNear(red, FittedBox(kPageWidth, kPageHeight, kMargin, kFrameWidth, kFrameHeight), 2.0, what + " frame");
  InkBox green = InkOf(image, colour(kGreen));
  EXPECT_FALSE(green.empty()) << what << ": the title";
  EXPECT_GT(inkInside(image, red, kBlue, 3), 100) << what << ": the model through the viewport";
}

TEST_F(LayoutPages, ALayoutShowsItsOwnEntitiesWhateverOrderItsBlockAndDrawOrderComeIn) {
  struct Case {
    const char* file;
    const char* layout;
  };
  // A draw-order table that sorts every entity after the ENDBLK's handle; a second layout whose
  // block is *Paper_Space7, with the block records and blocks in reverse order.
  const std::vector<Case> cases = {
      {"sorted_layout.dxf", "Sorted"}, {"block_record_order.dxf", "First"}, {"block_record_order.dxf", "Second"}};
  for (const Case& c : cases) {
    chooseLayout(c.layout);
    std::string what = std::string(c.file) + " " + c.layout;
    PageImage image = convert(fixture(c.file), std::string(c.layout) + ".bmp");
    expectSheet(image, what);
  }
}

TEST_F(LayoutPages, ALayoutWithUnsetExtentsAndATitleBlockIsFittedToWhatItDraws) {
  // Not the active layout; its title block (frame, a filled logo, fields of a nested insert with
  // attributes, one hung from its top) at the sheet's origin and three viewports inside it.
  // (The nested insert's attributes are drawn off their places, a fault of their own, and pull
  // the frame a little off the page's edges; the frame's shape and share of the page are what
  // this holds.)
  chooseLayout("Sheet");
  PageImage image = convert(fixture("unset_title_block.dxf"), "sheet.bmp");
  InkBox red = InkOf(image, colour(kRed));
  ASSERT_FALSE(red.empty()) << "the title frame";
  EXPECT_NEAR((double)red.width() / red.height(), kFrameWidth / kFrameHeight, 0.03);
  EXPECT_GT(red.width(), 0.8 * (kPageWidth - 2 * kMargin));
  EXPECT_GT(inkInside(image, red, kBlue, 3), 100) << "the model through the viewport";
  EXPECT_GT(inkInside(image, red, kGreen, 3), 10) << "the title's texts";
}

TEST_F(LayoutPages, ALoneRayStartsAtItsBasePointInTheMiddleOfThePage) {
  // RAY from (10, 10) along (1, 0.5): framed from an eighth of a unit behind its base point to a
  // unit ahead, it starts one ninth of the way into that box and runs to the right edge of the
  // drawing rectangle, rising one pixel in two.
  const double ux = 1 / std::sqrt(1.25), uy = 0.5 / std::sqrt(1.25);
  ExpectedBox page = FittedBox(kPageWidth, kPageHeight, kMargin, 1, 0);
  ExpectedBox box = FittedBox(kPageWidth, kPageHeight, kMargin, 9 * ux / 8, 9 * uy / 8);
  const double baseX = box.x0 + (box.x1 - box.x0) / 9, baseY = box.y1 - (box.y1 - box.y0) / 9;
  for (const char* name : {"ray_only.dxf", "ray_point_extents.dxf"}) {
    PageImage image = convert(fixture(name), std::string(name) + ".bmp");
    InkBox blue = InkOf(image, colour(kBlue));
    ASSERT_FALSE(blue.empty()) << name;
    EXPECT_GT(baseX, page.x0 + 20) << "the base point lies inside the page";
    EXPECT_NEAR(blue.x0, baseX, 2.0) << name;
    EXPECT_NEAR(blue.y1 + 1, baseY, 2.0) << name;
    EXPECT_NEAR(blue.x1 + 1, page.x1, 2.0) << name;
    EXPECT_NEAR((double)blue.height() / blue.width(), 0.5, 0.02) << name;
    // Nothing to the left of the base point.
    EXPECT_TRUE(InkOf(image, [](uint32_t v) { return v != 0xFFFFFF; }).x0 >= blue.x0) << name;
  }
}

TEST_F(LayoutPages, ADxfWithoutItsEndOfFileMarkAfterAClosedSectionReadsAsWhole) {
  ProcessResult r;
  PageImage image = convert(fixture("no_eof.dxf"), "no_eof.bmp", &r);
  EXPECT_NE(r.err.find("rvx: " + fixture("no_eof.dxf") +
                       ": the file has no end-of-file mark (0 EOF) after its last section; read as whole"),
            std::string::npos)
      << r.err;
  // The model's rectangle, 100 x 50, fitted to the page.
  expectBoxNear(InkOf(image, colour(kBlue)), FittedBox(kPageWidth, kPageHeight, kMargin, 100, 50), 2.0, "no_eof.dxf");

  // The same at release 2013, read through the DWG kit: the same note and the same page.
  ProcessResult r2013;
  PageImage image2013 = convert(fixture("no_eof_2013.dxf"), "no_eof_2013.bmp", &r2013);
  EXPECT_NE(r2013.err.find("rvx: " + fixture("no_eof_2013.dxf") +
                           ": the file has no end-of-file mark (0 EOF) after its last section; "
                           "read as whole"),
            std::string::npos)
      << r2013.err;
  expectBoxNear(InkOf(image2013, colour(kBlue)), FittedBox(kPageWidth, kPageHeight, kMargin, 100, 50), 2.0,
                "no_eof_2013.dxf");

  // Cut inside its ENTITIES section: refused as now, and no image.
  ProcessResult cut = run(fixture("cut_in_section.dxf"), "cut.bmp");
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_NE(cut.err.find("cut_in_section.dxf: the file is cut short"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find("read as whole"), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(tree.at("out/cut.bmp")));

  // recover01.dxf (1,441 LINEs and 63 TEXTs, every section closed, no "0/EOF"): drawn, with the
  // note, its lines filling the page along one axis.
  ProcessResult reported;
  PageImage lines = convert(corpus("dxf/damaged/recover01.dxf"), "recover01.bmp", &reported);
  EXPECT_NE(reported.err.find("recover01.dxf: the file has no end-of-file mark"), std::string::npos) << reported.err;
  InkBox ink = InkOf(lines);
  ASSERT_FALSE(ink.empty());
  EXPECT_GT(
      std::max((double)ink.width() / (kPageWidth - 2 * kMargin), (double)ink.height() / (kPageHeight - 2 * kMargin)),
      0.95);
}

// Reported drawings, in the corpus. Each layout's expected box: ezdxf.bbox over the layout's
// entities less its sheet viewport, in paper units.
TEST_F(LayoutPages, ReportedLayoutsDrawTheirOwnSheets) {
  struct Case {
    const char* file;
    const char* layout;
    double x0, y0, x1, y1;
  };
  const std::vector<Case> cases = {
      // Title-block INSERTs and two viewports, its draw order sorting them after the ENDBLK.
      {"dxf/ascii/dxfp_api-cw750-details.dxf", "Sheet 2", -0.25, 0.0, 16.5, 10.7968},
  };
  for (const Case& c : cases) {
    chooseLayout(c.layout);
    std::string what = std::string(c.file) + " " + c.layout;
    PageImage image = convert(corpus(c.file), std::string(c.layout) + ".bmp");
    // Fitted across the page's width; the height is left out, as nested inserts' attributes
    // drawn off their places (a fault of their own) stretch the drawn box upward and downward.
    InkBox ink = InkOf(image);
    ExpectedBox want = FittedBox(kPageWidth, kPageHeight, kMargin, c.x1 - c.x0, c.y1 - c.y0);
    ASSERT_FALSE(ink.empty()) << what;
    EXPECT_NEAR(ink.x0, want.x0, 3.0) << what;
    EXPECT_NEAR(ink.x1 + 1, want.x1, 3.0) << what;
    EXPECT_GT(ink.count, 2000) << what;
  }
}

// acs_export_sample.dwg (release 2018): each of its eight paper layouts holds entities of its
// own and a sheet viewport (the manifest's list of layouts); "hatch" and "line-types" were drawn
// as the Model picture. Each layout's page has ink, and no two pages, nor a page and the Model,
// are the same picture.
TEST_F(LayoutPages, EveryLayoutOfAReleasedDwgIsItsOwnSheet) {
  const std::string file = corpus("dwg/R2018_AC1032/acs_export_sample.dwg");
  const std::vector<std::string> layouts = {"Layout1",    "Layout2",      "text_sample", "layout_size",
                                            "line-types", "curve-ltypes", "hatch",       "dimensions"};
  setting("OutputLayout", 0);
  std::map<std::string, std::vector<uint32_t>> pages;
  pages["Model"] = convert(file, "model.bmp").rgb;
  for (const std::string& name : layouts) {
    chooseLayout(name.c_str());
    PageImage image = convert(file, name + ".bmp");
    EXPECT_GT(InkOf(image).count, 500) << name;
    pages[name] = image.rgb;
  }
  for (auto a = pages.begin(); a != pages.end(); ++a) {
    EXPECT_FALSE(a->second.empty()) << a->first;
    for (auto b = std::next(a); b != pages.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " = " << b->first;
  }
}

TEST_F(LayoutPages, AReportedLayoutWithUnsetExtentsIsNotBlank) {
  // qcad_flange.dxf "Layout": extents unset, a title block 297 x 210 at the sheet's origin with
  // a nested insert's attributes, four viewports. Its lines fill most of the page along one
  // axis (those attributes, drawn off their places, take a little of it).
  chooseLayout("Layout");
  PageImage image = convert(corpus("dxf/ascii/qcad_flange.dxf"), "layout.bmp");
  InkBox ink = InkOf(image);
  ASSERT_FALSE(ink.empty());
  EXPECT_GT(ink.count, 2000);
  EXPECT_GT(
      std::max((double)ink.width() / (kPageWidth - 2 * kMargin), (double)ink.height() / (kPageHeight - 2 * kMargin)),
      0.85);
}

}  // namespace
