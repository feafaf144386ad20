// Text as the user sees it through the program: MTEXT columns side by side in the image, layout
// and reference names as UTF-8 in file names and notes, and a missing shape file told as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"
#include "tests/support/temp_tree.h"
#include "tests/support/page_ink.h"
#include "tests/support/program_sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string corpus(const std::string& rel) { return std::string(RVX_CORPUS_DIR) + "/" + rel; }
std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/text_names/" + name; }

class RvxText : public ::testing::Test {
 protected:
  void SetUp() override {
    box.tree.dir("out");
    box.setting("OutputLayout", 0);
  }
  ProgramSandbox box;
};

// The three MTEXTs of the reported drawing (ezdxf's example): static columns at x = 0, dynamic
// ones of automatic height 50 at x = 67 and dynamic ones of manual heights 20 and 30 at x = 134;
// each of three columns 20 wide with a gutter of 1, 1 high text. The image must show nine columns
// of ink whose left edges stand where the entities' data put the columns (x + i * 21, under one
// scale and offset for the whole page), all starting at one top, and the manual columns no taller
// than their heights.
TEST_F(RvxText, MtextColumnsStandSideBySide) {
  std::string out = box.tree.at("out/columns.bmp");
  ProcessResult r = box.run({"/InFile", corpus("dxf/ascii/mtext_columns_R2018.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  PageImage image;
  ASSERT_TRUE(ReadBmp(out, &image));
  // Columns of pixels with ink, and their runs; a gutter (1 unit) is several pixels wide.
  std::vector<int> inkTop(image.width, -1), inkBottom(image.width, -1);
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height; ++y)
      if ((image.at(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        if (inkTop[x] < 0) inkTop[x] = y;
        inkBottom[x] = y;
      }
  struct Run {
    int x0, x1, top, bottom;
  };
  std::vector<Run> runs;
  for (int x = 0; x < image.width; ++x) {
    if (inkTop[x] < 0) continue;
    if (runs.empty() || x > runs.back().x1 + 1) runs.push_back({x, x, inkTop[x], inkBottom[x]});
    Run& run = runs.back();
    run.x1 = x, run.top = std::min(run.top, inkTop[x]), run.bottom = std::max(run.bottom, inkBottom[x]);
  }
  ASSERT_EQ(runs.size(), 9u);
  const double starts[9] = {0, 21, 42, 67, 88, 109, 134, 155, 176};
  // Pixels per drawing unit and the page's offset, from the first and last column.
  double scale = (runs[8].x0 - runs[0].x0) / (starts[8] - starts[0]);
  ASSERT_GT(scale, 2);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // A line's ink starts within a glyph's side bearing of the column's edge.
    EXPECT_NEAR(runs[i].x0, runs[0].x0 + scale * starts[i], 0.25 * scale);
    // Each column holds its text within its width.
    EXPECT_LE(runs[i].x1 - runs[i].x0, 20.5 * scale);
    EXPECT_NEAR(runs[i].top, runs[0].top, 0.5 * scale);
  }
  // Dynamic columns of height 50; manual ones of 20 and 30 (the text's first line starts about a
  // line below the top).
  for (int i = 3; i < 6; ++i) EXPECT_LE(runs[i].bottom - runs[i].top, 50 * scale);
  EXPECT_LE(runs[6].bottom - runs[6].top, 20 * scale);
  EXPECT_GT(runs[6].bottom - runs[6].top, 15 * scale);
  EXPECT_LE(runs[7].bottom - runs[7].top, 30 * scale);
  EXPECT_GT(runs[7].bottom - runs[7].top, 25 * scale);
}

// Layout names are UTF-8 in a release-2013 DXF ("布局1", "布局2" in the reported drawing, whose
// code page is ANSI_936): the images of the layouts are named with them in UTF-8.
TEST_F(RvxText, LayoutNamesGoIntoFileNamesAsUtf8) {
  box.setting("OutputLayout", 3);  // every paper layout
  std::string out = box.tree.at("out/blocks.png");
  ProcessResult r = box.run({"/InFile", corpus("dxf/ascii/mlc_block-color.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(box.tree.at("out"))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocks_\xE5\xB8\x83\xE5\xB1\x80"
                                             "1.png",
                                             "blocks_\xE5\xB8\x83\xE5\xB1\x80"
                                             "2.png"}));
}

// An external reference 零件.dwg that is nowhere is named in its note in UTF-8, whether the
// drawing keeps its names in its code page (release 2000, GBK bytes) or in UTF-8 (release 2013).
TEST_F(RvxText, ReferenceNamesInNotesAreUtf8) {
  for (const char* drawing : {"xref_cjk.dxf", "xref_cjk_r2013.dxf"}) {
    SCOPED_TRACE(drawing);
    std::string out = box.tree.at("out/xref.png");
    ProcessResult r = box.run({"/InFile", fixture(drawing), "/OutFile", out, "/Hide"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = "rvx: " + fixture(drawing) + ": external reference \xE9\x9B\xB6\xE4\xBB\xB6.dwg not found";
    EXPECT_EQ(linesStarting(r.err, want).size(), 1u) << r.err;
  }
}

// A SHAPE whose shape file is missing is not drawn (no font can stand in for a shape file's
// shapes): the notes say so, and the line of font substitutes names only the text's font.
TEST_F(RvxText, MissingShapeFileIsToldAsNotDrawn) {
  std::string out = box.tree.at("out/shape.png");
  ProcessResult r = box.run({"/InFile", fixture("shape_missing.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Notes name the drawing by the path it was given as.
  const std::string head = "rvx: " + fixture("shape_missing.dxf") + ": ";
  EXPECT_EQ(linesStarting(r.err, head + "shape file ltypeshp.shx is missing; its shapes are not drawn").size(), 1u)
      << r.err;
  std::vector<std::string> subs = linesStarting(r.err, head + "font substitutes: ");
  ASSERT_EQ(subs.size(), 1u) << r.err;
  EXPECT_EQ(subs[0].find("ltypeshp"), std::string::npos) << subs[0];
  EXPECT_NE(subs[0].find("txt.shx -> the fallback stroke font"), std::string::npos) << subs[0];
}

}  // namespace
