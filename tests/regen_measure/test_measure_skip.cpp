// A layout is measured (to fit the page) without generating what can be bounded cheaply: hatches
// by their loops, texts by their cells, inserts and dimensions by their blocks' kept boxes. Those
// boxes may be larger than what is drawn, so the fit must come out exactly as when everything is
// generated: checked on every layout of the fixtures (make_measure_fixtures.py: such entities on
// every edge of the drawings, turned, mirrored, scaled unevenly, in the other plane, arrays,
// attributes, a dimension, a paper layout) and of every corpus drawing. And once through the
// program: a pattern hatch whose lines stop short of its boundary's apex is fitted by its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"
#include "engine/core/drawing.h"
#include "engine/regen/measure_skip.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/model_images.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const char* name) { return std::string(RVX_MEASURE_FIXTURES) + "/" + name; }

struct Fit {
  bool ok = false;
  ViewRecord view{};
  double extents[4] = {0, 0, 0, 0};  // what the measuring gathered, in device units
};

// The view the layout is fitted to, measured with or without passing over what boxes bound.
Fit fitLayout(int index, bool skipping) {
  regenSetMeasureSkipping(skipping ? 1 : 0);
  Fit f;
  if (!SelectLayoutByIndex(index)) return f;
  FitSelectedLayout();
  f.ok = viewGetRecord(g_drawing, &f.view) != 0;
  if (f.ok && g_drawing->regenState) std::memcpy(f.extents, g_drawing->regenState->extents, sizeof f.extents);
  regenSetMeasureSkipping(1);
  return f;
}

// Every layout of the loaded drawing fits the same both ways; how many layouts were compared.
int compareLayouts(const std::string& what) {
  int n = GetLayoutCount(), compared = 0;
  for (int i = 0; i < n; ++i) {
    Fit plain = fitLayout(i, false);
    Fit skipped = fitLayout(i, true);
    EXPECT_EQ(plain.ok, skipped.ok) << what << " layout " << i;
    if (!plain.ok || !skipped.ok) continue;
    ++compared;
    EXPECT_EQ(std::memcmp(plain.extents, skipped.extents, sizeof plain.extents), 0)
        << what << " layout " << GetLayoutName(i) << ": the measured extents differ (" << plain.extents[0] << " "
        << plain.extents[1] << " " << plain.extents[2] << " " << plain.extents[3] << " against " << skipped.extents[0]
        << " " << skipped.extents[1] << " " << skipped.extents[2] << " " << skipped.extents[3] << ")";
    EXPECT_EQ(std::memcmp(&plain.view, &skipped.view, sizeof plain.view), 0)
        << what << " layout " << GetLayoutName(i) << ": the fitted view differs";
  }
  return compared;
}

class MeasureSkip : public ::testing::Test {
 protected:
  void SetUp() override {
    ConvertSettings* s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->Load();
    ConvertRun run;
    PrepareConvertRun(OUTPUT_PNG, &run);
    ASSERT_GT(run.width, 0);
  }
  void TearDown() override {
    regenSetMeasureSkipping(1);
    CloseDrawing();
  }
};

TEST_F(MeasureSkip, FixturesFitTheSameAndMostOfThemIsNotGenerated) {
  struct Case {
    const char* file;
    int layouts;  // at least this many compared
  };
  for (Case c : {Case{"edge_hatches.dxf", 1}, Case{"triangle.dxf", 1}, Case{"edge_texts.dxf", 1},
                 Case{"edge_inserts.dxf", 1}, Case{"sheet.dxf", 2}}) {
    LoadDrawing(fixture(c.file).c_str());
    ASSERT_NE(g_drawing, nullptr) << c.file;
    regenResetMeasureCounts();
    EXPECT_GE(compareLayouts(c.file), c.layouts) << c.file;
    // The boxes did their work: entities were passed over, and some put aside then generated.
    EXPECT_GT(regenMeasureSkippedCount(), 10u) << c.file;
    EXPECT_GT(regenMeasureFinishedCount(), 0u) << c.file;
    CloseDrawing();
  }
}

TEST_F(MeasureSkip, CorpusDrawingsFitTheSame) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(RVX_CORPUS_DIR)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".dxf" || ext == ".dwg")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  int compared = 0;
  regenResetMeasureCounts();
  for (const fs::path& f : files) {
    LoadDrawing(f.c_str());
    if (!g_drawing) continue;
    compared += compareLayouts(f.filename().string());
    CloseDrawing();
  }
  EXPECT_GT(compared, int(files.size()) / 2);
  EXPECT_GT(regenMeasureSkippedCount(), 100u);
}

// The ink of an 8-bit bitmap of the program's, as a box in pixels (y downward).
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Ink inkBox(const std::string& bmp, int width, int height) {
  std::vector<bool> mask = compareInk(bmp, bmp).with;
  Ink ink;
  int stride = (width + 3) / 4 * 4;
  if (mask.size() < size_t(stride) * size_t(height)) return ink;
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      if (mask[size_t(row) * size_t(stride) + size_t(x)]) {
        int y = height - 1 - row;  // the rows are stored bottom up
        ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
        ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
      }
  return ink;
}

TEST(MeasureSkipProgram, APatternHatchIsFittedByItsLinesNotItsBoundary) {
  // The triangle (0,0) (100,0) (50,20) is hatched with horizontal lines 6 apart from y = 3: its
  // lines run from y = 3 (x 7.5 to 92.5) to y = 15, which ezdxf's hatching agrees with (the
  // fixture script checks it). Fitted by those lines, the 85 x 12 of them fill the width of a
  // 400 x 300 page less its 5-pixel margins and stand in its middle; fitted by the boundary's
  // 100 x 20 they would start 29 pixels in from the margin.
  constexpr int kWidth = 400, kHeight = 300, kMargin = 5;
  ModelImages images;
  images.setting("PaperSizeBy", 1);
  images.setting("PaperSizeUnits", 2);  // pixels
  images.setting("PaperSizeWidth", kWidth);
  images.setting("PaperSizeHeight", kHeight);
  std::string out = images.tree.at("triangle.bmp");
  ProcessResult r = images.convert(fixture("triangle.dxf"), out);
  ASSERT_EQ(r.status, 0) << r.err;
  Ink ink = inkBox(out, kWidth, kHeight);
  ASSERT_GE(ink.x1, ink.x0) << "no ink";
  double w = kWidth - 2.0 * kMargin - 1, h = kHeight - 2.0 * kMargin - 1;
  double scale = std::min(w / 85.0, h / 12.0);
  double x0 = kMargin + (w - 85.0 * scale) / 2, y0 = kMargin + (h - 12.0 * scale) / 2;
  EXPECT_NEAR(ink.x0, x0, 2.0);
  EXPECT_NEAR(ink.x1 + 1, x0 + 85.0 * scale, 2.0);
  EXPECT_NEAR(ink.y0, y0, 2.0);
  EXPECT_NEAR(ink.y1 + 1, y0 + 12.0 * scale, 2.0);
}

TEST(MeasureSkipProgram, FontsAreNamedInTheOrderTheirTextsCome) {
  // The first text (inside the frame the drawing ends with) asks for one missing shape font, the
  // second (past the frame's edge) for another: the line about font substitutes names them in the
  // order of the texts, whatever the measuring passes over or puts aside.
  ModelImages images;
  std::string out = images.tree.at("font_order.bmp");
  ProcessResult r = images.convert(fixture("font_order.dxf"), out);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t first = r.err.find("rvxmissingfirst.shx ->"), second = r.err.find("rvxmissingsecond.shx ->");
  ASSERT_NE(first, std::string::npos) << r.err;
  ASSERT_NE(second, std::string::npos) << r.err;
  EXPECT_LT(first, second) << r.err;
}

}  // namespace
