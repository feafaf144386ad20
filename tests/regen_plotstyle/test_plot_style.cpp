#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/plot_style.h"
#include "tests/support/plot_file_writer.h"
#include "tests/support/plot_fixtures.h"
#include "tests/support/drawing_builder.h"
#include "tools/mk_plotstyle_seeds/plotstyle_seeds.h"

namespace {

class PlotStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rvx_plotstyle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    hostTestFailAllocAfter(-1);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Writes the text as a file and reads it back; null when the read fails.
  PlotStyleTable* load(const std::string& text, const PlotFileOptions& o = {}) {
    std::string p = path("t.ctb");
    EXPECT_TRUE(plotWriteFile(p, text, o));
    PlotStyleTable* t = nullptr;
    if (!plotReadStyleTable(p.c_str(), &t)) return nullptr;
    return t;
  }

  TestEngine engine_;
  std::string dir_;
};

struct TableDeleter {
  void operator()(PlotStyleTable* t) const { plotFreeStyleTable(t); }
};
using TablePtr = std::unique_ptr<PlotStyleTable, TableDeleter>;

// Fixture 1: colour-dependent, no ACI section, lineweight indexes 0, 1, 9 and 27. Style k serves
// colour k; the custom list replaces the standard widths.
TEST_F(PlotStyleTest, ColourDependentTableMapsStylesInOrder) {
  TablePtr t(load(plotFixtureColourTable()));
  ASSERT_TRUE(t);
  EXPECT_EQ(plotDumpTable(t.get()),
            "table desc=\"Fixture colours\" aci=1 apply=0 scale=1.5 units=1 styles=4\n"
            "style \"Color_1\" loc=\"Color_1\" desc=\"\" color=-1 policy=1 pen=0/0 screen=100 size=0.5 "
            "lt=31 adaptive=1 lw=0 fill=73 end=4 join=5\n"
            "style \"Color_2\" loc=\"Color_2\" desc=\"\" color=-1 policy=1 pen=0/0 screen=100 size=0.5 "
            "lt=31 adaptive=1 lw=1 fill=73 end=4 join=5\n"
            "style \"Color_3\" loc=\"Color_3\" desc=\"\" color=-1 policy=1 pen=0/0 screen=100 size=0.5 "
            "lt=31 adaptive=1 lw=9 fill=73 end=4 join=5\n"
            "style \"Color_4\" loc=\"Color_4\" desc=\"\" color=-1 policy=1 pen=0/0 screen=100 size=0.5 "
            "lt=31 adaptive=1 lw=27 fill=73 end=4 join=5\n"
            "aci 1=Color_1 2=Color_2 3=Color_3 4=Color_4\n"
            "lineweights 1=0.05 2=0.09 3=0.1 8=0.25 26=2.11\n");
  // The style serving colour 3 names position 9 of the standard list, the 0.25 mm slot.
  ASSERT_NE(t->aciStyles[2], nullptr);
  EXPECT_EQ(t->aciStyles[2]->lineweight, 9);
  EXPECT_DOUBLE_EQ(t->customLineweights[t->aciStyles[2]->lineweight - 1], 0.25);
  EXPECT_EQ(t->aciStyles[4], nullptr);
}

// Fixture 2: an ACI section names the styles; a quoted name keeps its closing quote on both sides.
TEST_F(PlotStyleTest, AciSectionMapsByNameKeepingTheClosingQuote) {
  std::string text =
      "description=named aci\n"
      "aci_table{\n"
      " 0=Red\n"
      " 1=\"Special\"\n"
      " 2=Nowhere\n"
      " 4=Red\n"
      "255=Red\n"
      "-1=Red\n"
      "x=Red\n"
      " 4=Special\"\n"
      "}\n"
      "plot_style{\n"
      "\n"
      " 0{\n"
      "  name=Red\n"
      " }\n"
      " 1{\n"
      "  name=\"Special\"\n"
      " }\n"
      "}\n";
  gEngine->errorCode = 0;
  TablePtr t(load(text));
  ASSERT_TRUE(t);
  EXPECT_EQ(plotDumpTable(t.get()),
            "table desc=\"named aci\" aci=0 apply=0 scale=0 units=0 styles=2\n"
            "style \"Red\" loc=\"\" desc=\"\" color=0 policy=0 pen=0/0 screen=0 size=0 lt=0 adaptive=0 lw=0 "
            "fill=0 end=0 join=0\n"
            "style \"Special\"\" loc=\"\" desc=\"\" color=0 policy=0 pen=0/0 screen=0 size=0 lt=0 adaptive=0 lw=0 "
            "fill=0 end=0 join=0\n"
            "aci 1=Red 2=Special\" 5=Special\"\n");
  EXPECT_EQ(gEngine->errorCode, 2);  // "Nowhere" found no style; the read still succeeds
}

// Fixture 7: the stored values, one rule per row.
TEST_F(PlotStyleTest, StyleValuesFollowTheirStorageRules) {
  std::string text =
      "aci_table_available=TRUE\n"
      "custom_lineweight_display_units=70001\n"
      "plot_style{\n"
      " 0{\n"
      "  name=Values\n"
      "  physical_pen_number=7\n"
      "  screen=70000\n"
      "  virtual_pen_number=-3\n"
      "  color=16777216\n"
      "  linetype=12\n"
      "  linetype=abc\n"
      "  lineweight= 14\n"
      "  linepattern_size=\"2.25\n"
      "  unknown_key=5\n"
      "name=ignored without the blanks\n"
      " }\n"
      " 1{\n"
      "  name=\n"
      "  color=1\n"
      " }\n"
      " 2{\n"
      "  color=16777215\n"
      "  name=Last\n"
      "  adaptive_linetype=true\n"
      " }\n"
      "}\n";
  TablePtr t(load(text));
  ASSERT_TRUE(t);
  EXPECT_EQ(plotDumpTable(t.get()),
            "table desc=\"\" aci=1 apply=0 scale=0 units=4465 styles=2\n"
            "style \"Values\" loc=\"\" desc=\"\" color=16777216 policy=0 pen=7/-3 screen=4464 size=2.25 lt=12 "
            "adaptive=0 lw=14 fill=0 end=0 join=0\n"
            "style \"Last\" loc=\"\" desc=\"\" color=-1 policy=0 pen=0/0 screen=0 size=0 lt=0 adaptive=0 lw=0 "
            "fill=0 end=0 join=0\n"
            "aci 1=Values 2=Last\n");
}

// Fixture 5: CR stays part of every line, so "TRUE\r" is not TRUE and nothing maps by colour.
TEST_F(PlotStyleTest, CarriageReturnsStayInTheLines) {
  std::string text = plotFixtureColourTable();
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TablePtr t(load(crlf));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->aci_table_available, 0);
  EXPECT_EQ(t->aciStyles, nullptr);
  EXPECT_STREQ(t->description, "Fixture colours\r");
  // "custom_lineweight_table{" still begins its line, but "}\r" lines do too: no width is read
  // past the first closing line.
  for (PlotStyle* s = t->firstStyle; s; s = s->nextStyle) {
    EXPECT_EQ(s->adaptive_linetype, 0);
    EXPECT_EQ(s->name[std::strlen(s->name) - 1], '\r');
  }
}

// Fixture 4, and the section ends: no custom section leaves every width 0; a style section
// without its "}" ends with the text; the 256th style serves no colour.
TEST_F(PlotStyleTest, SectionsEndWhereTheTextEnds) {
  std::string text = "aci_table_available=TRUE\nplot_style{\n";
  for (int i = 0; i < 256; ++i) text += " " + std::to_string(i) + "{\n  name=S" + std::to_string(i + 1) + "\n }\n";
  TablePtr t(load(text));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->styleCount, 256);
  for (double w : t->customLineweights) EXPECT_EQ(w, 0.0);
  ASSERT_NE(t->aciStyles, nullptr);
  EXPECT_STREQ(t->aciStyles[0]->name, "S1");
  EXPECT_STREQ(t->aciStyles[254]->name, "S255");
  PlotStyle* found = nullptr;
  ASSERT_EQ(plotFindStyleByName("S256", t.get(), &found), 1);
  for (PlotStyle* s : std::vector<PlotStyle*>(t->aciStyles, t->aciStyles + PLOT_ACI_COUNT)) EXPECT_NE(s, found);
}

// The 16-bit count bounds the table: styles past 32767 are read over and not kept.
TEST_F(PlotStyleTest, StylesPastTheCountRangeAreNotKept) {
  std::string text = "plot_style{\n";
  for (int i = 1; i <= 32769; ++i) text += "{\n  name=S" + std::to_string(i) + "\n}\n";
  text += "}\ncustom_lineweight_table{\n 4=0.5\n}\n";
  TablePtr t(load(text));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->styleCount, PLOT_MAX_STYLES);
  int listed = 0;
  const PlotStyle* last = nullptr;
  for (const PlotStyle* s = t->firstStyle; s; s = s->nextStyle, ++listed) last = s;
  EXPECT_EQ(listed, 32767);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "S32767");
  EXPECT_EQ(t->customLineweights[4], 0.5);  // the sections after the styles are still read
}

TEST_F(PlotStyleTest, TablesWithoutStylesOrFlagBuildNoColourArray) {
  TablePtr a(load("aci_table_available=TRUE\nplot_style{\n}\n"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->styleCount, 0);
  EXPECT_EQ(a->aciStyles, nullptr);
  TablePtr b(load("aci_table_available=FALSE\nplot_style{\n 0{\n  name=A\n }\n}\n"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->styleCount, 1);
  EXPECT_EQ(b->aciStyles, nullptr);
  // A line without "=" where a section should open ends the read; what was read stays.
  TablePtr c(load("description=stop\nsomething else\nplot_style{\n 0{\n  name=A\n }\n}\n"));
  ASSERT_TRUE(c);
  EXPECT_STREQ(c->description, "stop");
  EXPECT_EQ(c->styleCount, 0);
}

TEST_F(PlotStyleTest, CustomLineweightLinesOutsideTheRangeAreIgnored) {
  std::string text =
      "plot_style{\n}\n"
      "custom_lineweight_table{\n"
      " 0=0.125\n"
      "26=3.5\n"
      "27=9\n"
      "-1=9\n"
      " 5=abc\n"
      " 6 =0.7\n"
      " 7=\n"
      "0.8\n"
      "no equals sign\n"
      " 8=  0.3 mm\n"
      "}\n"
      " 9=1.0\n";
  TablePtr t(load(text));
  ASSERT_TRUE(t);
  EXPECT_EQ(plotDumpTable(t.get()),
            "table desc=\"\" aci=0 apply=0 scale=0 units=0 styles=0\n"
            "lineweights 0=0.125 8=0.3 26=3.5\n");
}

// The text ends at its first NUL, at the declared size, or where a short stream stops.
TEST_F(PlotStyleTest, TextEndsAtNulDeclaredSizeOrShortStream) {
  std::string base = "description=abcdef\naci_table_available=TRUE\n";
  TablePtr nul(load(std::string("description=abc\0def\naci_table_available=TRUE\n", 45)));
  ASSERT_TRUE(nul);
  EXPECT_STREQ(nul->description, "abc");
  EXPECT_EQ(nul->aci_table_available, 0);

  PlotFileOptions shortText;
  shortText.declaredText = 15;
  TablePtr cut(load(base, shortText));
  ASSERT_TRUE(cut);
  EXPECT_STREQ(cut->description, "abc");

  std::string longText = plotFixtureColourTable();
  std::vector<uint8_t> whole = plotFileBytes(longText);
  PlotFileOptions early;
  early.cutStream = int64_t(whole.size() - 60) / 2;
  TablePtr half(load(longText, early));
  ASSERT_TRUE(half);
  EXPECT_STREQ(half->description, "Fixture colours");
  EXPECT_LT(half->styleCount, 4);
}

struct DamagedCase {
  const char* what;
  PlotFileOptions options;
  int32_t code;
};

// Fixture 6 and the header checks: every damaged file is refused with its code, the out
// parameter untouched.
TEST_F(PlotStyleTest, DamagedFilesAreRefusedWithTheirCodes) {
  const std::string text = plotFixtureColourTable();
  const int64_t packed = int64_t(plotFileBytes(text).size()) - 60;
  const DamagedCase cases[] = {
      {"both sizes 0", {0, 0, -1, -1, -1}, 4},
      {"text size 0", {0, -1, -1, -1, -1}, 4},
      {"stream size 0", {-1, 0, -1, -1, -1}, 4},
      {"shorter than the header", {-1, -1, 40, -1, -1}, 4},
      {"sizes cut in half", {-1, -1, 58, -1, -1}, 4},
      {"header only", {-1, -1, 60, -1, -1}, 30},
      {"stream size past the end", {-1, packed + 1, -1, -1, -1}, 30},
      {"stream size of 4 GB", {-1, 0xFFFFFFF0, -1, -1, -1}, 30},
      {"file cut inside the stream", {-1, -1, 60 + packed / 2, -1, -1}, 30},
      {"text size of 4 GB", {0xFFFFFFFF, -1, -1, -1, -1}, 4},
      {"text size past the bound", {int64_t(PLOT_MAX_TEXT_SIZE) + 1, -1, -1, -1, -1}, 4},
      {"corrupt stream header", {-1, -1, -1, -1, 0}, 2},
      {"corrupt deflate block", {-1, -1, -1, -1, 2}, 2},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = path("bad.ctb");
    ASSERT_TRUE(plotWriteFile(p, text, c.options));
    gEngine->errorCode = 0;
    auto* sentinel = reinterpret_cast<PlotStyleTable*>(uintptr_t(0x1234));
    PlotStyleTable* t = sentinel;
    EXPECT_EQ(plotReadStyleTable(p.c_str(), &t), 0);
    EXPECT_EQ(t, sentinel);
    EXPECT_EQ(gEngine->errorCode, c.code);
  }
  PlotStyleTable* t = nullptr;
  EXPECT_EQ(plotReadStyleTable(path("missing.ctb").c_str(), &t), 0);
  EXPECT_EQ(gEngine->errorCode, 3);
  ASSERT_TRUE(plotWriteBytes(path("empty.ctb"), {}));
  EXPECT_EQ(plotReadStyleTable(path("empty.ctb").c_str(), &t), 0);
  EXPECT_EQ(gEngine->errorCode, 4);
  EXPECT_EQ(t, nullptr);
}

// Every allocation of a read may fail: the read then fails with 136 and keeps nothing (the
// sanitizer build sees any leak).
TEST_F(PlotStyleTest, AllocationFailuresLeaveNothingBehind) {
  std::string text = plotFixtureNamedTable();
  text.insert(0, "aci_table{\n 0=Normal\n}\n");
  std::string p = path("alloc.stb");
  ASSERT_TRUE(plotWriteFile(p, text));
  int failures = 0;
  for (int n = 0; n < 20; ++n) {
    hostTestFailAllocAfter(n);
    gEngine->errorCode = 0;
    PlotStyleTable* t = nullptr;
    int16_t ok = plotReadStyleTable(p.c_str(), &t);
    hostTestFailAllocAfter(-1);
    if (ok) {
      plotFreeStyleTable(t);
      break;
    }
    ++failures;
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(gEngine->errorCode, 136) << "after " << n << " allocations";
  }
  EXPECT_GT(failures, 4);
  EXPECT_LT(failures, 20);
}

TEST_F(PlotStyleTest, LookupsByNameLocalizedNameAndHandle) {
  TablePtr t(load(plotFixtureNamedTable()));
  ASSERT_TRUE(t);
  PlotStyle* s = nullptr;
  ASSERT_EQ(plotFindStyleByName("Thick", t.get(), &s), 1);
  EXPECT_STREQ(s->localized_name, "Dick");
  ASSERT_EQ(plotFindStyleByLocalizedName("Dick", t.get(), &s), 1);
  EXPECT_STREQ(s->name, "Thick");
  gEngine->errorCode = 0;
  EXPECT_EQ(plotFindStyleByName("thick", t.get(), &s), 0);
  EXPECT_EQ(gEngine->errorCode, 2);

  s->nameHandle = testHandle(0x77);
  PlotStyle* byHandle = nullptr;
  const DbHandle h = testHandle(0x77), other = testHandle(0x78), none{};
  ASSERT_EQ(plotFindStyleByHandle(&h, t.get(), &byHandle), 1);
  EXPECT_EQ(byHandle, s);
  gEngine->errorCode = 0;
  EXPECT_EQ(plotFindStyleByHandle(&other, t.get(), &byHandle), 0);
  EXPECT_EQ(gEngine->errorCode, 2);
  byHandle = nullptr;
  EXPECT_EQ(plotFindStyleByHandle(&none, t.get(), &byHandle), 1);
  EXPECT_EQ(byHandle, nullptr);
  EXPECT_EQ(plotFreeStyleTable(nullptr), 1);
}

// The fuzz target's seeds (written by tools/mk_plotstyle_seeds) read as the fixtures they are
// made from: a reader change that refuses them, or a fixture change they miss, shows here.
TEST_F(PlotStyleTest, FuzzSeedsReadAsTheirFixtures) {
  for (const PlotStyleSeed& s : plotStyleSeeds()) {
    SCOPED_TRACE(s.file);
    std::string seed = std::string(RVX_SOURCE_DIR) + "/fuzz/seeds/fuzz_plotstyle/" + s.file;
    PlotStyleTable* read = nullptr;
    ASSERT_EQ(plotReadStyleTable(seed.c_str(), &read), 1);
    TablePtr fromSeed(read);
    TablePtr fromFixture(load(s.text));
    ASSERT_TRUE(fromFixture);
    EXPECT_EQ(plotDumpTable(fromSeed.get()), plotDumpTable(fromFixture.get()));
  }
}

}  // namespace
