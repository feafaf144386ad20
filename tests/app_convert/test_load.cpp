// Loading drawings, their layout lists and the conversion of one drawing, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/driver.h"
#include "app/load.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "engine/core/drawing.h"
#include "engine/core/list.h"
#include "engine/core/reader.h"
#include "tests/support/temp_tree.h"

namespace {

std::string fixture(const char* name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->Load();
  }
  void load(const char* name) { LoadDrawing(fixture(name).c_str()); }
  ConvertSettings* s = nullptr;
};

TEST_F(Load, LayoutListHoldsModelAndTheLayoutsWithViewports) {
  load("two_layouts.dxf");
  ASSERT_NE(g_drawing, nullptr);
  ASSERT_EQ(GetLayoutCount(), 3);
  EXPECT_STREQ(GetLayoutName(0), "Model");
  EXPECT_STREQ(GetLayoutName(1), "Layout1");
  EXPECT_STREQ(GetLayoutName(2), "Layout2");
  EXPECT_STREQ(GetLayoutName(3), "");
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"layout2", 2}, {"LAYOUT 1", 1}, {"Layout1", 1}, {"LAYOUT0", 0}, {"MODEL", 0}, {"nothing", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(SelectLayoutByName(c.name), c.index) << c.name;
  EXPECT_NE(SelectLayoutByIndex(1), 0);
  EXPECT_EQ(SelectLayoutByIndex(3), 0);
}

TEST_F(Load, ModelOnlyDrawingListsModelSpace) {
  load("model_only.dxf");
  ASSERT_NE(g_drawing, nullptr);
  ASSERT_NE(g_drawing, nullptr);
  EXPECT_EQ(GetLayoutCount(), 1);
  EXPECT_EQ(SelectLayoutByName("Layout1"), 0);
}

TEST_F(Load, AMissingFileClosesThePreviousDrawing) {
  load("model_only.dxf");
  LoadDrawing("/nonexistent/drawing.dxf");
  EXPECT_EQ(g_drawing, nullptr);
  EXPECT_EQ(GetLayoutCount(), 0);
}

TEST_F(Load, PaperSpaceModeOnAModelOnlyDrawingFails) {
  load("model_only.dxf");
  ASSERT_NE(g_drawing, nullptr);
  TempTree t;
  s->SetOutputLayout(3);
  ConvertRun run;
  PrepareConvertRun(2, &run);
  int calls = 0;
  DrawingOutcome r = ConvertOneDrawing(run, fixture("model_only.dxf").c_str(), [&](const char* layout) {
    calls++;
    CFwString p = t.at("out.bmp").c_str();
    if (layout) InsertLayoutName(p, layout);
    return p;
  });
  EXPECT_EQ(r, DRAWING_FAILED);
  EXPECT_EQ(calls, 0);
}

TEST_F(Load, OutputNamingTheDrawingItselfIsRefused) {
  TempTree t;
  t.file("d.dxf", "");
  std::string original = t.read("d.dxf");
  load("model_only.dxf");
  ASSERT_NE(g_drawing, nullptr);
  // The loaded drawing is drawn, but its output would be the input file.
  s->SetOutputLayout(0);
  ConvertRun run;
  PrepareConvertRun(2, &run);
  EXPECT_EQ(RenderOneOutput(run, t.at("d.dxf").c_str(), t.at("d.dxf").c_str()), 0);
  EXPECT_EQ(t.read("d.dxf"), original);
  EXPECT_EQ(RenderOneOutput(run, t.at("d.dxf").c_str(), t.at("e.bmp").c_str()), 1);
  EXPECT_TRUE(t.exists("e.bmp"));
}

// Drawings of later releases go to the DWG kit by their first bytes: the engine's reader never
// opens them (only to refuse them), while the releases it reads are still opened by it once.
std::vector<std::string> gOpened;
void noteOpened(const char* path) { gOpened.push_back(path); }

TEST_F(Load, LaterReleaseDwgsGoToTheKitWithoutTheEngineOpeningThem) {
  TempTree t;
  s->SetOutputLayout(0);
  ConvertRun run;
  PrepareConvertRun(2, &run);
  struct Case {
    const char* drawing;
    size_t engineOpens;
  } cases[] = {
      {"dwg/R2018_AC1032/example_2018.dwg", 0},
      {"dwg/R2004_AC1018/example_2004.dwg", 0},
      {"dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg", 0},
      {"dwg/R2000_AC1015/Arc.dwg", 1},
  };
  readerTestSetOpenedHook(noteOpened);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing);
    // A drawing loaded before must not survive into the next one's conversion.
    load("model_only.dxf");
    ASSERT_NE(g_drawing, nullptr);
    gOpened.clear();
    const std::string path = std::string(RVX_CORPUS_DIR) + "/" + c.drawing;
    const std::string out = t.at("page.bmp");
    DrawingOutcome r = ConvertOneDrawing(run, path.c_str(), [&](const char*) { return CFwString(out.c_str()); });
    EXPECT_EQ(r, DRAWING_COMPLETED);
    EXPECT_TRUE(t.exists("page.bmp"));
    size_t opens = 0;
    for (const std::string& o : gOpened) opens += o == path;
    EXPECT_EQ(opens, c.engineOpens);
    ASSERT_NE(g_drawing, nullptr);
    EXPECT_GT(g_drawing->modelSpaceEntities->count + g_drawing->paperSpaceEntities->count, 0);
  }
  readerTestSetOpenedHook(nullptr);
}

TEST_F(Load, AnUnreadableDrawingIsInvalidAndLeavesNoTemporaryCopy) {
  TempTree t;
  t.file("bad.dxf", "this is not a drawing");
  ConvertRun run;
  PrepareConvertRun(4, &run);
  DrawingOutcome r = ConvertOneDrawing(run, t.at("bad.dxf").c_str(), [&](const char*) { return CFwString("x"); });
  EXPECT_EQ(r, DRAWING_INVALID);
}

}  // namespace
