/*
 * Follows a layout's plot settings from the drawing to a loaded plot-style table. LayoutFixture
 * builds a drawing in memory plus a temporary folder for the style files, and each test selects
 * the layout, reads its settings into the regen state and then loads the table those settings
 * name. The load depends on the settings read just before it, and the selection decides which
 * layout they come from. The loaded table hangs on the regen state until freeTable releases it.
 * The tests vary the flags, the stored name, the file finder and the drawing's version to see when
 * a table is kept.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/xdata.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/regen_state.h"
#include "tests/support/plot_file_writer.h"
#include "tests/support/plot_fixtures.h"
#include "tests/support/drawing_builder.h"

namespace {

constexpr int16_t kLayoutKind = 520;
constexpr int16_t kWithDefaultKind = 521;

// A paper-space drawing of release 2000 whose layout names a plot-style file, with the
// dictionaries that give the named styles their handles.
struct LayoutFixture {
  DrawingBuilder b{7, 0};
  std::string dir;
  DbHandle normalName, thickName, layout;

  // Bit 0x20 asks for plot styles: a layout given 0x200 alone loads no table.
  explicit LayoutFixture(const char* styleSheet, int16_t flags = 0x20 | 0x200) {
    char pattern[] = "/tmp/rvx_plotlayout_XXXXXX";
    // mkdtemp writes the final name into the array, so it cannot be a string literal.
    if (mkdtemp(pattern)) dir = pattern;
    b.vars().PEXTMIN = {0, 0, 0};
    b.vars().PEXTMAX = {11, 8.5, 0};
    const double c0[2] = {5.5, 4.25};
    b.addViewport(1, c0, 11, 8.5, c0, 8.5);

    ObjectRecord lay{};
    std::strncpy(lay.layout.name, "Layout1", sizeof lay.layout.name - 1);
    std::strncpy(lay.layout.plot.styleSheet, styleSheet, sizeof lay.layout.plot.styleSheet - 1);
    lay.layout.plot.flags = flags;
    lay.layout.plot.paperUnits = 1;
    layout = b.addObject(DB_CLASS_LAYOUT, kLayoutKind, lay);
    // The settings are reached from the paper-space block through its layout handle, so the layout
    // object is added first and its handle then stored in the block header.
    BlockHeader blk;
    dbSeekBlock(b.db(), &b.db()->paperSpaceBlock, &blk);
    blk.layout = layout;
    dbReplaceBlock(b.db(), &blk);

    // ACAD_PLOTSTYLENAME -> a dictionary with default, by localized name.
    normalName = b.next();
    // No object is added under these name handles; the dictionary entries alone tie a name to a
    // handle.
    thickName = b.next();
    ObjectRecord names{};
    const DbHandle absent = b.next();
    xdDictAdd(b.db(), &names.dictionary, "Normal", &normalName);
    xdDictAdd(b.db(), &names.dictionary, "Dick", &thickName);
    xdDictAdd(b.db(), &names.dictionary, "Absent", &absent);
    names.dictionary.defaultEntry = normalName;
    const DbHandle namesHandle = b.addObject(DB_CLASS_ACDBDICTIONARYWDFLT, kWithDefaultKind, names);

    addDictionary({{"ACAD_GROUP", b.next()}});
    addDictionary({{"ACAD_LAYOUT", b.next()}, {"ACAD_PLOTSTYLENAME", namesHandle}});
  }
  ~LayoutFixture() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  }

  void addDictionary(std::initializer_list<std::pair<const char*, DbHandle>> entries) {
    ObjectRecord d{};
    for (const auto& e : entries) xdDictAdd(b.db(), &d.dictionary, e.first, &e.second);
    ObjectHeader h{};
    h.handle = b.next();
    h.kind = OBJ_DICTIONARY;
    dbAddObject(b.db(), &h, &d);
  }

  // The 1100 x 850 device rectangle has the proportions of the 11 x 8.5 sheet, 100 device units to
  // the unit.
  bool select() {
    ViewRecord v;
    const DevRect rect{0, 0, 1100, 850};
    return regenSelectLayout(b.db(), &v, &rect, &rect, nullptr) == 1;
  }

  // The driver's calling order before a draw.
  int16_t readAndLoad() {
    RegenState* st = b.db()->regenState;
    std::memset(&st->plotSettings, 0, sizeof st->plotSettings);
    // Only forgets the pointer. A table from an earlier call must go through freeTable first, or
    // it is leaked.
    st->plotStyles = nullptr;
    if (!regenReadLayoutPlotSettings(b.db())) return 0;
    return plotLoadStyleTable(b.db());
  }
  void freeTable() {
    plotFreeStyleTable(b.db()->regenState->plotStyles);
    b.db()->regenState->plotStyles = nullptr;
  }
};

class PlotLayoutTest : public ::testing::Test {
 protected:
  // The finder is set for the engine as a whole, so one left in place would answer in the next
  // test too.
  void TearDown() override { engSetPlotStyleFileFinder(nullptr); }
  TestEngine engine_;
};

// Fixture 3: a named table gets the handles of the drawing's plot-style name objects, and an
// entity's plot-style handle finds its style.
TEST_F(PlotLayoutTest, NamedTableTakesTheDrawingsNameHandles) {
  // Starts with an empty name because the folder is created inside the constructor; the full path
  // is written into the layout object afterwards.
  LayoutFixture f("");
  const std::string file = f.dir + "/named.stb";
  ASSERT_TRUE(plotWriteFile(file, plotFixtureNamedTable()));
  ObjectHeader h;
  ObjectRecord r;
  ASSERT_EQ(dbSeekObject(f.b.db(), &f.layout, &h, &r), 1);
  std::strncpy(r.layout.plot.styleSheet, file.c_str(), sizeof r.layout.plot.styleSheet - 1);
  ASSERT_EQ(dbReplaceObject(f.b.db(), &h, &r), 1);
  ASSERT_TRUE(f.select());

  ASSERT_EQ(f.readAndLoad(), 1);
  const RegenState* st = f.b.db()->regenState;
  EXPECT_STREQ(st->plotSettings.styleSheet, file.c_str());
  EXPECT_EQ(st->plotSettings.flags, 0x220);
  EXPECT_EQ(st->plotSettings.paperUnits, 1);
  PlotStyleTable* t = st->plotStyles;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->aciStyles, nullptr);

  PlotStyle* s = nullptr;
  // The drawing calls this entry "Dick" while the style in the file is "Thick", so the match goes
  // by the localized name and the handle leads to the style.
  ASSERT_EQ(plotFindStyleByHandle(&f.thickName, t, &s), 1);
  EXPECT_STREQ(s->name, "Thick");
  EXPECT_EQ(s->lineweight, 17);
  // Lineweight numbers count from 1: 17 is entry 16 of the table.
  EXPECT_DOUBLE_EQ(t->customLineweights[s->lineweight - 1], 0.65);
  ASSERT_EQ(plotFindStyleByHandle(&f.normalName, t, &s), 1);
  EXPECT_STREQ(s->name, "Normal");
  ASSERT_EQ(plotFindStyleByName("Thin", t, &s), 1);
  EXPECT_TRUE(dbHandleIsNull(s->nameHandle));  // no name object of that localized name
  f.freeTable();
}

// Colour-dependent drawings keep a table only when it has the ACI flag; the finder of slot 32
// turns the stored name into the path.
std::string gFinderRoot;
std::string gFinderAsked;
int testFinder(char* name, char* pathOut, void*) {
  // Remembers the name, so a test can tell what was asked for, or that nothing was.
  gFinderAsked = name;
  std::snprintf(pathOut, 512, "%s/%s", gFinderRoot.c_str(), name);
  return 1;
}
int emptyFinder(char*, char* pathOut, void*) {
  pathOut[0] = '\0';
  return 0;
}

TEST_F(PlotLayoutTest, ColourDependentDrawingsKeepOnlyTablesWithTheAciFlag) {
  LayoutFixture f("colours.ctb");
  f.b.vars().PSTYLEMODE = 1;
  ASSERT_TRUE(plotWriteFile(f.dir + "/colours.ctb", plotFixtureColourTable()));
  ASSERT_TRUE(plotWriteFile(f.dir + "/names.ctb", plotFixtureNamedTable()));
  ASSERT_TRUE(f.select());
  gFinderRoot = f.dir;
  engSetPlotStyleFileFinder(testFinder);

  ASSERT_EQ(f.readAndLoad(), 1);
  EXPECT_EQ(gFinderAsked, "colours.ctb");
  PlotStyleTable* t = f.b.db()->regenState->plotStyles;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->aciStyles, nullptr);
  // The array counts from 0 and the colours from 1, so index 1 is colour 2.
  EXPECT_STREQ(t->aciStyles[1]->name, "Color_2");
  EXPECT_TRUE(dbHandleIsNull(t->aciStyles[1]->nameHandle));  // colour tables are not mapped by name
  f.freeTable();

  // The same layout naming a table without the flag: loaded, then dropped.
  ObjectHeader h;
  ObjectRecord r;
  ASSERT_EQ(dbSeekObject(f.b.db(), &f.layout, &h, &r), 1);
  std::strcpy(r.layout.plot.styleSheet, "names.ctb");
  ASSERT_EQ(dbReplaceObject(f.b.db(), &h, &r), 1);
  // The result is 1 although no table is kept: it reports the load, so a caller has to look at
  // plotStyles as well.
  EXPECT_EQ(f.readAndLoad(), 1);
  EXPECT_EQ(f.b.db()->regenState->plotStyles, nullptr);

  // A finder that answers nothing loads nothing.
  engSetPlotStyleFileFinder(emptyFinder);
  EXPECT_EQ(f.readAndLoad(), 0);
  EXPECT_EQ(f.b.db()->regenState->plotStyles, nullptr);
}

TEST_F(PlotLayoutTest, NoTableWithoutTheFlagANameOrALayout) {
  {
    LayoutFixture f("colours.ctb", 0x200);  // plot styles not asked for
    ASSERT_TRUE(plotWriteFile(f.dir + "/colours.ctb", plotFixtureColourTable()));
    gFinderRoot = f.dir;
    engSetPlotStyleFileFinder(testFinder);
    ASSERT_TRUE(f.select());
    // Cleared after the selection, so that an empty string below speaks for the read and the load
    // alone.
    gFinderAsked.clear();
    // Reading succeeds without the flag; it is the load that declines, before it asks the finder.
    EXPECT_EQ(regenReadLayoutPlotSettings(f.b.db()), 1);
    EXPECT_EQ(plotLoadStyleTable(f.b.db()), 0);
    EXPECT_TRUE(gFinderAsked.empty());
  }
  {
    LayoutFixture f("");
    ASSERT_TRUE(f.select());
    EXPECT_EQ(regenReadLayoutPlotSettings(f.b.db()), 1);
    EXPECT_EQ(plotLoadStyleTable(f.b.db()), 0);
  }
  {
    // A missing file: no table, the read's code stays.
    LayoutFixture f("/nonexistent/folder/none.ctb");
    ASSERT_TRUE(f.select());
    // Reset so that the 3 expected below can only come from this failed read.
    gEngine->errorCode = 0;
    EXPECT_EQ(f.readAndLoad(), 0);
    EXPECT_EQ(gEngine->errorCode, 3);
    EXPECT_EQ(f.b.db()->regenState->plotStyles, nullptr);
  }
  {
    // Before release 2000 no plot settings are read.
    LayoutFixture f("colours.ctb");
    ASSERT_TRUE(f.select());
    // Lowered after the selection, so that only the settings read meets the older version.
    f.b.db()->versionCode = 6;
    EXPECT_EQ(regenReadLayoutPlotSettings(f.b.db()), 0);
    EXPECT_EQ(f.b.db()->regenState->plotSettings.styleSheet[0], '\0');
  }
  {
    // A block without a layout object.
    LayoutFixture f("colours.ctb");
    BlockHeader blk;
    ASSERT_EQ(dbSeekBlock(f.b.db(), &f.b.db()->paperSpaceBlock, &blk), 1);
    // A null handle cuts the link from block to layout, though the layout object itself stays in
    // the drawing.
    blk.layout = DbHandle{};
    ASSERT_EQ(dbReplaceBlock(f.b.db(), &blk), 1);
    ASSERT_TRUE(f.select());
    EXPECT_EQ(regenReadLayoutPlotSettings(f.b.db()), 0);
  }
}

}  // namespace
