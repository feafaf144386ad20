// External references drawn from the queue: host and reference once each, a missing one
// reported once, cycles ended, overlays inside a reference skipped, and the reference's tables
// and header as they were after the draw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/clip.h"
#include "engine/regen/proxy_stream.h"
#include "tests/support/road_fixture.h"
#include "tests/support/plot_file_writer.h"
#include "tests/support/plot_fixtures.h"
#include "tests/support/text_lines.h"
#include "tests/regen_proxy/proxy_writer.h"

namespace {

std::vector<std::string> gMissing;
void noteMissing(const char* name, void*) { gMissing.push_back(name); }

DbHandle insert(DrawingBuilder& b, const DbHandle& block, double x, double y, const DbHandle& xdict = {}) {
  return b.addInsert(block, x, y, [&](EntityHeader& h, EntityRecord&) { h.xdict = xdict; });
}

// An extension dictionary holding an insert clip: the rectangle (x0, y0)-(x1, y1) of block points.
DbHandle clipRectangle(DrawingBuilder& b, double x0, double y0, double x1, double y1) {
  return b.addInsertClip({{x0, y0}, {x1, y1}});
}

// The device x range of the line drawn along device row y, or (-1, -1).
std::pair<int, int> rowSpan(const std::string& s, int y) {
  int x0 = -1, x1 = -1;
  for (size_t at = s.find("move "); at != std::string::npos; at = s.find("move ", at + 1)) {
    int a = 0, ay = 0, e = 0, ey = 0;
    if (sscanf(s.c_str() + at, "move %d %d\nline %d %d", &a, &ay, &e, &ey) == 4 && ay == y && ey == y)
      x0 = std::min(a, e), x1 = std::max(a, e);
  }
  return {x0, x1};
}

// A line of the given colour from (x, y), 10 long, on layer.
void line(DrawingBuilder& b, int16_t colour, double x, double y, const DbHandle& layer) {
  b.addEntity(ENT_LINE, [&](EntityHeader& h, EntityRecord& r) {
    h.layer = layer;
    h.colour = colour;
    r.line.p10[0] = x, r.line.p10[1] = y;
    r.line.p11[0] = x + 10, r.line.p11[1] = y;
  });
}

std::vector<std::string> layerNames(DrawingDb* db) {
  std::vector<std::string> v;
  LayerRecord l;
  tblRewindLayers(db);
  while (tblNextLayer(db, &l)) v.push_back(std::string(l.name) + "/" + std::to_string(l.colour));
  return v;
}

class XrefDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("rvx_xrefdraw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* n : {"host.dxf", "a.dxf", "b.dxf", "c.dxf"}) std::ofstream(dir_ / n) << "0\nEOF\n";
    gMissing.clear();
    engSetXrefMissingCallback(noteMissing);
    const double c[2] = {50, 50};
    host_.addVport("*ACTIVE", 0, c, 100, 1.0);
    host_.db()->fileKind = 1;
    std::strcpy(host_.db()->fileName, path("host.dxf").c_str());
    DrawingBuilder* refs[3] = {&a_, &b_, &c_};
    const char* names[3] = {"a.dxf", "b.dxf", "c.dxf"};
    for (int i = 0; i < 3; ++i) {
      std::strcpy(refs[i]->db()->fileName, path(names[i]).c_str());
      host_.db()->xrefs[i] = refs[i]->db();
    }
    host_.db()->xrefCount = 3;
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) host_.db()->xrefs[i] = nullptr;  // each builder closes its own
    host_.db()->xrefCount = 0;
    engSetXrefMissingCallback(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  TestEngine engine_;
  std::filesystem::path dir_;
  DrawingBuilder host_, a_, b_, c_;
};

// Scale 8 about (50, 50) -> (500.5, 400.5) on the 1000 x 800 device.
TEST_F(XrefDraw, HostAndReferenceOnceTablesAndHeaderKept) {
  line(host_, 1, 0, 0, host_.layerZero());
  insert(host_, host_.addXrefBlock("A", path("a")), 20, 20);  // no extension: ".dxf" is added
  DbHandle walls = a_.addLayer("WALLS");
  line(a_, 2, 0, 0, walls);
  a_.vars().LTSCALE = 7;
  a_.vars().FILLMODE = 0;
  a_.vars().PDMODE = 3;
  host_.vars().FILLMODE = 1;
  const std::vector<std::string> before = layerNames(a_.db());

  std::string s = drawLayout(host_.db(), nullptr, 1);
  // Host line (0,0)-(10,0) -> 100..180 at y 0; the reference's at (20, 20) -> 260..340 at 160.
  EXPECT_EQ(countOf(s, "move 100 0\nline 180 0"), 1) << s;
  EXPECT_EQ(countOf(s, "move 260 160\nline 340 160"), 1) << s;
  EXPECT_EQ(countOf(s, "line "), 2) << s;
  EXPECT_TRUE(gMissing.empty());
  EXPECT_EQ(layerNames(a_.db()), before);
  EXPECT_EQ(a_.vars().LTSCALE, 7);
  EXPECT_EQ(a_.vars().FILLMODE, 0);
  EXPECT_EQ(a_.vars().PDMODE, 3);
  EXPECT_EQ(a_.db()->regenState, nullptr);
}

std::vector<uint32_t> gTrueColours;
void noteTrueColour(uint32_t rgb, void*) { gTrueColours.push_back(rgb); }

// The reference's layer "0" is the INSERT's layer: a BYLAYER line on it takes that layer's
// number and its true colour, not the true colour the reference's own layer "0" keeps.
TEST_F(XrefDraw, LayerZeroOfAReferenceTakesTheTrueColourOfTheInsertsLayer) {
  const uint32_t hostRgb = 0x123456, ownRgb = 0xABCDEF;
  LayerRecord l;
  DbHandle hostZero = host_.layerZero(), refZero = a_.layerZero();
  ASSERT_TRUE(tblFindLayer(host_.db(), &hostZero, &l));
  l.colour = 3;
  l.trueColour = LAYER_TRUE_COLOUR_SET | hostRgb;
  tblReplaceLayer(host_.db(), &l);
  ASSERT_TRUE(tblFindLayer(a_.db(), &refZero, &l));
  l.colour = 5;
  l.trueColour = LAYER_TRUE_COLOUR_SET | ownRgb;
  tblReplaceLayer(a_.db(), &l);
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 20, 20);  // on the host's layer "0"
  line(a_, 256, 0, 0, a_.layerZero());
  gTrueColours.clear();
  regenSetTrueColorSink(noteTrueColour);
  std::string s = drawLayout(host_.db(), nullptr, 1);
  regenSetTrueColorSink(nullptr);
  const size_t at = s.find("move 260 160\nline 340 160");
  ASSERT_NE(at, std::string::npos) << s;
  // The number in force for the line, and every true colour sent on the way (the INSERT's and
  // the line's): the host layer's.
  EXPECT_EQ(s.compare(s.rfind("colour ", at), 9, "colour 3\n"), 0) << s;
  EXPECT_EQ(countOf(s, "colour 5"), 0) << s;
  ASSERT_FALSE(gTrueColours.empty());
  for (uint32_t rgb : gTrueColours) EXPECT_EQ(rgb, hostRgb) << std::hex << rgb;
}

TEST_F(XrefDraw, MissingReferenceReachesItsSlotOnce) {
  insert(host_, host_.addXrefBlock("GONE", path("gone.Dxf")), 0, 0);
  line(host_, 1, 0, 0, host_.layerZero());
  std::string s = drawLayout(host_.db(), nullptr, 1);
  ASSERT_EQ(gMissing.size(), 1u);
  EXPECT_EQ(gMissing[0], path("gone.Dxf"));  // a mixed-case extension is kept as it is
  EXPECT_EQ(countOf(s, "line "), 1) << s;
}

TEST_F(XrefDraw, CycleBetweenTwoReferencesEnds) {
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 0, 0);
  line(a_, 2, 0, 0, a_.layerZero());
  insert(a_, a_.addXrefBlock("B", path("b.dxf")), 0, 10);
  line(b_, 3, 0, 0, b_.layerZero());
  insert(b_, b_.addXrefBlock("A", path("a.dxf")), 0, 10);  // back to a
  std::string s = drawLayout(host_.db(), nullptr, 1);
  EXPECT_EQ(countOf(s, "colour 2\n"), 1) << s;
  EXPECT_EQ(countOf(s, "colour 3\n"), 1) << s;
  EXPECT_EQ(countOf(s, "line "), 2) << s;
  EXPECT_TRUE(gMissing.empty());
}

TEST_F(XrefDraw, OverlayInsideAReferenceIsSkipped) {
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 0, 0);
  insert(host_, host_.addXrefBlock("C", path("c.dxf"), 4 | 8), 0, 30);  // an overlay of the host: drawn
  line(a_, 2, 0, 0, a_.layerZero());
  insert(a_, a_.addXrefBlock("C", path("c.dxf"), 4 | 8), 0, 10);  // nested overlay: not drawn
  line(c_, 4, 0, 0, c_.layerZero());
  std::string s = drawLayout(host_.db(), nullptr, 1);
  EXPECT_EQ(countOf(s, "colour 2\n"), 1) << s;
  // c is drawn once, for the host's overlay at y 30 -> 240.
  EXPECT_EQ(countOf(s, "line "), 2) << s;
  EXPECT_NE(s.find("move 100 240\nline 180 240"), std::string::npos) << s;
  EXPECT_TRUE(gMissing.empty());
}

// A class-based entity of a reference (not exploded: references are loaded during the draw)
// draws from its proxy graphics: a 2 x 3 mesh under a clip push of (0, 0)-(25, 25).
TEST_F(XrefDraw, ProxyEntityOfAReferenceDrawsFromItsGraphics) {
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 0, 0);
  host_.vars().FILLMODE = 1;
  ProxyStreamWriter w;
  w.begin(PROXY_OP_PUSH_CLIP).pt(0, 0, 1).pt(0, 0).i32(2).dbl(0).dbl(0).dbl(25).dbl(25);
  for (int k = 0; k < 32; ++k) w.dbl(k % 5 == 0 ? 1 : 0);
  w.i32(0).i32(0).dbl(0).dbl(0).i32(0).end();
  w.begin(PROXY_OP_MESH).i32(2).i32(3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) w.pt(10 + 10 * c, 10 + 10 * r);
  w.i32(0).i32(0).i32(0).end();
  a_.addEntity(530, [&](EntityHeader& h, EntityRecord& r) {  // a class without a drawer of its own
    h.colour = 3;
    r.proxy.blob1 = w.blob();
  });

  std::string s = drawLayout(host_.db(), nullptr, 1);
  // x 10, 20, 25 (the clip) -> 180, 260, 300; y 10, 20 -> 80, 160. Nothing reaches x 30 (340).
  EXPECT_NE(s.find("colour 3\nmove 180 80\nline 260 80\nline 300 80"), std::string::npos) << s;
  EXPECT_NE(s.find("move 180 160\nline 260 160\nline 300 160"), std::string::npos) << s;
  EXPECT_EQ(s.find("340"), std::string::npos) << s;
  EXPECT_EQ(countOf(s, "line "), 4 + 2) << s;  // row edges to the clip, two whole column edges
  EXPECT_EQ(countOf(s, "polygon "), 2) << s;   // the second face cut at the clip
  EXPECT_EQ(host_.db()->regenState->clipStack->below, nullptr);
}

// A clipped INSERT of a reference clips the reference's own drawing, its boundary moved with the
// reference's insertion base; the host's ink is not clipped. Scale 8 about (50, 50).
TEST_F(XrefDraw, ClippedReferenceInsertClipsTheReference) {
  line(host_, 1, 0, 0, host_.layerZero());
  DbHandle block = host_.addXrefBlock("A", path("a.dxf"));
  insert(host_, block, 20, 20, clipRectangle(host_, -1, -1, 5, 5));
  a_.vars().INSBASE.x = 1;
  line(a_, 2, 0, 2, a_.layerZero());  // (0, 2)-(10, 2): x 19..29 in the host, y 22 -> 176
  line(a_, 3, 0, 9, a_.layerZero());  // y 9 lies above the boundary: not drawn
  std::string s = drawLayout(host_.db(), nullptr, 1);
  EXPECT_EQ(countOf(s, "move 100 0\nline 180 0"), 1) << s;
  // Cut at block x 5, i.e. host x 24 -> 292; unclipped it would reach 29 -> 332.
  EXPECT_EQ(rowSpan(s, 176), std::make_pair(252, 292)) << s;
  EXPECT_EQ(rowSpan(s, 232), std::make_pair(-1, -1)) << s;
  EXPECT_EQ(countOf(s, "line "), 2) << s;
  EXPECT_TRUE(gMissing.empty());
  EXPECT_EQ(host_.db()->regenState->xclipStack, nullptr);
  EXPECT_EQ(host_.db()->regenState->clipStack->below, nullptr);
  EXPECT_EQ(gDevice->clipActive & CLIP_ACTIVE_INSERT, 0);
}

// With VISRETAIN on, the host's own records of the reference's layers ("A|WALLS", named in
// another letter case too) decide their colour and freezing; with it off the reference's do.
// The reference's lines lie on WALLS (colour 2) and DOORS (colour 3), both BYLAYER; the host has
// A|WALLS in colour 5 and a|doors frozen. Scale 8 about (50, 50): y 0 -> 0, y 10 -> 80.
TEST_F(XrefDraw, HostStateOfReferenceLayersWinsWithVisretain) {
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 0, 0);
  auto layer = [](DrawingBuilder& b, const char* name, int16_t colour, uint8_t flags) {
    DbHandle h = b.addLayer(name);
    LayerRecord r;
    EXPECT_EQ(tblFindLayer(b.db(), &h, &r), 1);
    r.colour = colour;
    r.flags = flags;
    tblReplaceLayer(b.db(), &r);
    return h;
  };
  line(a_, 256, 0, 0, layer(a_, "WALLS", 2, 0));
  line(a_, 256, 0, 10, layer(a_, "DOORS", 3, 0));
  layer(host_, "A|WALLS", 5, 0);
  layer(host_, "a|doors", 3, 1);
  struct Case {
    int16_t visretain;
    const char* wallColour;
    int lines;
  } cases[] = {{0, "colour 2\n", 2}, {1, "colour 5\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visretain);
    host_.vars().VISRETAIN = c.visretain;
    std::string s = drawLayout(host_.db(), nullptr, 1);
    EXPECT_NE(s.find(std::string(c.wallColour) + "move 100 0\nline 180 0"), std::string::npos) << s;
    EXPECT_EQ(countOf(s, "line "), c.lines) << s;
    EXPECT_EQ(countOf(s, "move 100 80\nline 180 80"), c.lines - 1) << s;
  }
}

// The host's plot-style table serves its references: the reference's colour 4 line gets the
// lineweight the table gives colour 4 (the heaviest), as the host's own colour 4 line does, and
// not the one of its colour 1 line (whose style keeps the entity's own lineweight).
TEST_F(XrefDraw, HostPlotStyleTableAppliesInsideReferences) {
  const std::string table = path("colours.ctb");
  ASSERT_TRUE(plotWriteFile(table, plotFixtureColourTable()));
  ObjectRecord lay{};
  std::strncpy(lay.layout.name, "Model", sizeof lay.layout.name - 1);
  std::strncpy(lay.layout.plot.styleSheet, table.c_str(), sizeof lay.layout.plot.styleSheet - 1);
  lay.layout.plot.flags = 0x20 | 0x200;
  const DbHandle layout = host_.addObject(DB_CLASS_LAYOUT, 520, lay);
  DbHandle model{};
  ASSERT_EQ(dbGetHeaderHandle(host_.db(), &model, 1), 1);
  BlockHeader blk;
  ASSERT_EQ(dbSeekBlock(host_.db(), &model, &blk), 1);
  blk.layout = layout;
  dbReplaceBlock(host_.db(), &blk);
  host_.vars().PSTYLEMODE = 1;  // styles by colour number
  line(host_, 4, 0, 0, host_.layerZero());
  insert(host_, host_.addXrefBlock("A", path("a.dxf")), 0, 0);
  line(a_, 1, 0, 10, a_.layerZero());
  line(a_, 4, 0, 20, a_.layerZero());
  std::string s = drawLayout(host_.db(), nullptr, 1);
  // The lineweight in force when the segment starting at `move` is drawn.
  auto weightAt = [&](const std::string& move) {
    size_t at = s.find(move);
    if (at == std::string::npos) return -100;
    size_t w = s.rfind("lineweight ", at);
    return w == std::string::npos ? -1 : std::atoi(s.c_str() + w + 11);
  };
  const int host4 = weightAt("move 100 0\n"), ref1 = weightAt("move 100 80\n"), ref4 = weightAt("move 100 160\n");
  ASSERT_NE(host4, -100) << s;
  ASSERT_NE(ref1, -100) << s;
  ASSERT_NE(ref4, -100) << s;
  EXPECT_EQ(ref4, host4) << s;
  EXPECT_GT(ref4, ref1) << s;
}

}  // namespace
