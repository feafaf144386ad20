// Proxy graphics drawn straight from the stream: colours by layer and by block, a 2 x 3 mesh,
// polygons by fill mode, shells with holes, a clip push and the state restored afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/proxy_draw.h"
#include "engine/regen/proxy_stream.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/road_fixture.h"
#include "tests/regen_proxy/proxy_writer.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"
#include "tests/support/text_lines.h"

namespace {

ProxyStreamWriter& noBodyData(ProxyStreamWriter& w) { return w.i32(0).i32(0).i32(0); }

// One device unit per drawing unit on a 100 x 100 device, offset 0.5.
class ProxyDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const double c[2] = {50, 50};
    b_.addVport("*ACTIVE", 0, c, 100, 1.0);
    DbHandle l1 = b_.addLayer("ONE");
    DbHandle l2 = b_.addLayer("TWO");
    LayerRecord r;
    ASSERT_EQ(tblFindLayer(b_.db(), &l2, &r), 1);
    r.colour = 5;
    tblReplaceLayer(b_.db(), &r);
    (void)l1;
    auto [v, rect, selected] = selectLayout(b_.db(), {0, 0, 100, 100});
    ASSERT_EQ(selected, 1);
    viewSetup(b_.db(), &v, &rect);
    st()->extentsKnown = 1;
    b_.vars().FILLMODE = 1;
  }
  RegenState* st() { return b_.db()->regenState; }
  std::string draw(const ProxyStreamWriter& w, int16_t* result = nullptr) {
    MemBlob* blob = w.blob();
    Mat4 id, vps[1];
    matSetIdentity(id);
    std::memcpy(vps[0], st()->viewports[0].matrix, sizeof(Mat4));
    EntityHeader h{};
    h.ltscale = 1;
    RecordingDevice rec;
    rec.install();
    int16_t r = regenDrawProxyGraphics(b_.db(), blob, id, vps, nullptr, b_.db(), 3, 1, &h);
    rec.uninstall();
    if (result) *result = r;
    blobDestroy(blob);
    return rec.text();
  }

  TestEngine engine_;
  DrawingBuilder b_;
};

TEST_F(ProxyDrawTest, MeshOfTwoByThreeDrawsSevenEdgesAndTwoFaces) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_MESH).i32(2).i32(3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) w.pt(10 + 10 * c, 10 + 10 * r);
  noBodyData(w).end();
  std::string s = draw(w);
  // Row edges first, then column edges, then the faces in corner order.
  EXPECT_EQ(s.rfind("move 10 10\nline 20 10\nline 30 10\nmove 10 20\nline 20 20\nline 30 20\n"
                    "move 10 10\nline 10 20\nmove 20 10\nline 20 20\nmove 30 10\nline 30 20\n",
                    0),
            0u)
      << s;
  EXPECT_EQ(countOf(s, "line "), 7) << s;
  EXPECT_NE(s.find("polygon 10,10 20,10 20,20 10,20"), std::string::npos) << s;
  EXPECT_NE(s.find("polygon 20,10 30,10 30,20 20,20"), std::string::npos) << s;
  EXPECT_EQ(countOf(s, "polygon"), 2) << s;

  b_.vars().FILLMODE = 0;  // the faces as outlines: 4 more segments each, no fill
  s = draw(w);
  EXPECT_EQ(countOf(s, "polygon"), 0) << s;
  EXPECT_EQ(countOf(s, "line "), 7 + 8) << s;
}

TEST_F(ProxyDrawTest, HiddenEdgesKeepTheNumbering) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_MESH).i32(2).i32(3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) w.pt(10 + 10 * c, 10 + 10 * r);
  w.i32(0x40);
  const int32_t vis[7] = {1, 1, 1, 1, 0, 1, 1};  // the first column edge is hidden
  for (int32_t v : vis) w.i32(v);
  w.i32(0).i32(0).end();
  b_.vars().FILLMODE = 0;
  std::string s = draw(w);
  EXPECT_EQ(s.find("move 10 10\nline 10 20"), std::string::npos) << s;
  EXPECT_NE(s.find("move 20 10\nline 20 20"), std::string::npos) << s;
  EXPECT_NE(s.find("move 30 10\nline 30 20"), std::string::npos) << s;
}

TEST_F(ProxyDrawTest, ColoursByLayerAndByBlock) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_LAYER).i32(2).end();  // the third layer: "TWO", colour 5
  w.begin(PROXY_OP_COLOR).i32(256).end();
  w.begin(PROXY_OP_COLOR).i32(0).end();
  w.begin(PROXY_OP_COLOR).i32(300).end();  // off the map
  w.begin(PROXY_OP_COLOR).i32(2).end();
  std::string s = draw(w);
  EXPECT_EQ(s, "colour 5\ncolour 3\ncolour 7\ncolour 2") << s;
}

// A table's stream drawn straight: fill on, a colour by index given as a true colour
// (0xC30000A5 = index 165) and a four-vertex shell make the filled title row in 165; then, fill
// off, lines in an RGB (drawn in the palette's nearest entry: 30 is 255,127,0), by layer (the
// layer "TWO" the stream chose, colour 5), by block (the caller's 3) and by index 4.
TEST_F(ProxyDrawTest, TrueColourMethodsAndFillModeOfATable) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_LAYER).i32(2).end();
  w.begin(PROXY_OP_FILL).i32(1).end();
  w.begin(PROXY_OP_TRUE_COLOR).i32(int32_t(0xC30000A5u)).end();
  w.begin(PROXY_OP_SHELL).i32(4).pt(10, 10).pt(40, 10).pt(40, 20).pt(10, 20);
  w.i32(5).i32(4).i32(0).i32(1).i32(2).i32(3);
  noBodyData(w).end();
  w.begin(PROXY_OP_FILL).i32(0).end();
  for (uint32_t v : {0xC2FF8000u, 0xC0000000u, 0xC1000000u, 0xC3000004u}) {
    w.begin(PROXY_OP_TRUE_COLOR).i32(int32_t(v)).end();
    w.begin(PROXY_OP_POLYLINE).i32(2).pt(10, 30).pt(40, 30).end();
  }
  std::string s = draw(w);
  // The colour of each piece, fills and strokes in stream order.
  const RecordedStream r = readRecording(s);
  std::map<size_t, int> pieces;
  for (const RecordedFill& f : r.fills) pieces[f.at] = f.colour;
  for (const RecordedSegment& g : r.segments) pieces[g.at] = g.colour;
  std::vector<std::string> kinds;
  for (const auto& [at, colour] : pieces) kinds.push_back(colour < 0 ? "" : "colour " + std::to_string(colour));
  EXPECT_EQ(countOf(s, "polypolygon 1 |"), 1) << s;
  EXPECT_EQ(countOf(s, "line "), 4) << s;
  // Each piece in the colour that was current when it was drawn.
  std::vector<std::string> want = {"colour 165", "colour 30", "colour 5", "colour 3", "colour 4"};
  EXPECT_EQ(kinds, want) << s;
}

TEST_F(ProxyDrawTest, PolygonFilledOnlyInFillModeOne) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_POLYGON).i32(4).pt(10, 10).pt(40, 10).pt(40, 40).pt(10, 40).end();
  std::string s = draw(w);
  EXPECT_EQ(countOf(s, "polypolygon 1 | 40,10 10,10 10,40 40,40"), 1) << s;
  EXPECT_EQ(countOf(s, "line "), 0) << s;
  b_.vars().FILLMODE = 2;
  s = draw(w);
  EXPECT_EQ(countOf(s, "polygon"), 0) << s;
  EXPECT_EQ(countOf(s, "line "), 4) << s;
  EXPECT_EQ(b_.vars().FILLMODE, 2);
}

TEST_F(ProxyDrawTest, FillCommandLastsOnlyForTheStream) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_FILL).i32(0).end();
  w.begin(PROXY_OP_POLYGON).i32(3).pt(10, 10).pt(40, 10).pt(40, 40).end();
  std::string s = draw(w);
  EXPECT_EQ(countOf(s, "line "), 3) << s;
  EXPECT_EQ(b_.vars().FILLMODE, 1);
}

TEST_F(ProxyDrawTest, ShellHoleEdgesAreCountedNotDrawn) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_SHELL).i32(6);
  const double v[6][2] = {{10, 10}, {40, 10}, {25, 40}, {20, 15}, {30, 15}, {25, 25}};
  for (const auto& p : v) w.pt(p[0], p[1]);
  w.i32(8).i32(3).i32(0).i32(1).i32(2).i32(-3).i32(3).i32(4).i32(5);
  // Edge visibility: the third edge of the face hidden; the hole's edges would be shown.
  w.i32(0x40);
  const int32_t vis[6] = {1, 1, 0, 1, 1, 1};
  for (int32_t x : vis) w.i32(x);
  w.i32(0).i32(0).end();
  std::string s = draw(w);
  EXPECT_EQ(countOf(s, "line "), 2) << s;
  EXPECT_EQ(s.find("20 15\n"), std::string::npos) << s;
}

TEST_F(ProxyDrawTest, ClipPushCutsTheFollowingGeometryAndIsPoppedAtTheEnd) {
  ClipLevel* base = st()->clipStack;
  ProxyStreamWriter w;
  w.begin(PROXY_OP_PUSH_CLIP).pt(0, 0, 1).pt(0, 0).i32(2).dbl(0).dbl(0).dbl(20).dbl(20);
  for (int k = 0; k < 32; ++k) w.dbl(k % 5 == 0 ? 1 : 0);
  w.i32(0).i32(0).dbl(0).dbl(0).i32(0).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(5, 5).pt(50, 5).end();
  // A move by (0, 5), as the files keep it (translation in the fourth column); the clip pushed
  // before it stays where it was.
  const double up[16] = {1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1};
  w.pushMatrix(up);
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(5, 5).pt(50, 5).end();
  int16_t r = 0;
  std::string s = draw(w, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(s, "move 5 5\nline 20 5\nmove 5 10\nline 20 10") << s;
  EXPECT_EQ(st()->clipStack, base);
}

// Drawn straight from the stream, the matrix stack places the geometry as the explosion does:
// the inner matrix first, then the outer; a pop returns to the enclosing matrix. Expected
// device points: the stored matrices applied to column vectors (one device unit per unit).
TEST_F(ProxyDrawTest, MatrixStackPlacesLinesArcsAndPops) {
  const double outer[16] = {1, 0, 0, 40, 0, 1, 0, 30, 0, 0, 1, 0, 0, 0, 0, 1};
  const double inner[16] = {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  auto apply = [](const double* m, double x, double y) {
    return std::pair<double, double>{m[0] * x + m[1] * y + m[3], m[4] * x + m[5] * y + m[7]};
  };
  ProxyStreamWriter w;
  w.pushMatrix(outer);
  w.pushMatrix(inner);
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(1, 0).pt(5, 0).end();
  w.begin(PROXY_OP_CIRCLE).pt(0, 0).dbl(4).pt(0, 0, 1).end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(1, 0).pt(5, 0).end();
  w.begin(PROXY_OP_POP_MATRIX).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(1, 2).pt(5, 2).end();
  std::string s = draw(w);
  auto pt = [](std::pair<double, double> p) {
    return std::to_string(std::lround(p.first)) + " " + std::to_string(std::lround(p.second));
  };
  auto both = [&](double x, double y) {
    auto q = apply(inner, x, y);
    return apply(outer, q.first, q.second);
  };
  const std::string first = "move " + pt(both(1, 0)) + "\nline " + pt(both(5, 0)) + "\n";
  EXPECT_EQ(s.rfind(first, 0), 0u) << s;
  EXPECT_NE(s.find("move " + pt(apply(outer, 1, 0)) + "\nline " + pt(apply(outer, 5, 0)) + "\n"), std::string::npos)
      << s;
  EXPECT_NE(s.find("move 1 2\nline 5 2"), std::string::npos) << s;
  // The circle: radius 4 scaled by 2 about the outer move's point.
  long minX = 1000, maxX = -1000, minY = 1000, maxY = -1000;
  int arcPoints = 0;
  for (const RecordedPen& p : readRecording(s.substr(first.size())).pen) {
    if (!p.down && arcPoints > 0) break;
    ++arcPoints;
    minX = std::min(minX, long(p.x)), maxX = std::max(maxX, long(p.x));
    minY = std::min(minY, long(p.y)), maxY = std::max(maxY, long(p.y));
  }
  const auto c = apply(outer, 0, 0);
  EXPECT_GT(arcPoints, 8) << s;
  EXPECT_NEAR((minX + maxX) / 2.0, c.first, 1.0) << s;
  EXPECT_NEAR((minY + maxY) / 2.0, c.second, 1.0) << s;
  EXPECT_NEAR(maxX - minX, 16, 1.0) << s;
  EXPECT_NEAR(maxY - minY, 16, 1.0) << s;
}

// Ray and construction-line commands draw: a ray from (10, 20) through (20, 20) runs to the
// device's right edge; a construction line through (30, 40) and (30, 50) crosses the whole
// device top to bottom (one device unit per drawing unit, 100 x 100).
TEST_F(ProxyDrawTest, RayAndConstructionLineCommandsDraw) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_RAY).pt(10, 20).pt(20, 20).end();
  w.begin(PROXY_OP_XLINE).pt(30, 40).pt(30, 50).end();
  std::string s = draw(w);
  int rayFrom = -1, rayTo = -1, xFrom = 1000, xTo = -1;
  for (const RecordedSegment& g : readRecording(s).segments) {
    if (g.y0 == 20 && g.y1 == 20) rayFrom = std::min(g.x0, g.x1), rayTo = std::max(g.x0, g.x1);
    if (g.x0 == 30 && g.x1 == 30) xFrom = std::min({xFrom, g.y0, g.y1}), xTo = std::max({xTo, g.y0, g.y1});
  }
  EXPECT_EQ(rayFrom, 10) << s;
  EXPECT_GE(rayTo, 99) << s;
  EXPECT_LE(xFrom, 0) << s;
  EXPECT_GE(xTo, 99) << s;
}

TEST_F(ProxyDrawTest, MalformedOrMissingStreams) {
  int16_t r = 1;
  Mat4 id, vps[1];
  matSetIdentity(id);
  std::memcpy(vps[0], st()->viewports[0].matrix, sizeof(Mat4));
  EntityHeader h{};
  EXPECT_EQ(regenDrawProxyGraphics(b_.db(), nullptr, id, vps, nullptr, b_.db(), 3, 1, &h), 0);
  ProxyStreamWriter w;
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(5, 5).pt(50, 5).end();
  w.begin(PROXY_OP_POLYLINE).i32(1000).pt(5, 5).endWithSize(0);  // a size of 0 ends the stream
  std::string s = draw(w, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(countOf(s, "line "), 1) << s;

  // A mesh whose counts pass the limits is refused whole; the next command still draws.
  ProxyStreamWriter m;
  m.begin(PROXY_OP_MESH).i32(300).i32(300).pt(1, 2).pt(3, 4).i32(0).i32(0).i32(0).end();
  m.begin(PROXY_OP_SHELL).i32(40000).pt(1, 2).end();
  m.begin(PROXY_OP_POLYLINE).i32(2).pt(5, 5).pt(50, 5).end();
  s = draw(m, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(s, "move 5 5\nline 50 5") << s;
}

// The model of a drawing whose one entity, of a class no drawer of its own takes, carries the
// stream as its proxy graphics, drawn by the walk; `colour` is the entity's (0: its default).
std::string drawClassEntity(const ProxyStreamWriter& w, int16_t colour = 0) {
  DrawingBuilder b;
  b.addActiveView(50, 50, 100, 1.0);
  DrawingDb* db = b.db();
  EntityHeader h{};
  EntityRecord r{};
  h.kind = 530;
  dbInitEntityRecord(db, &h, &r);
  h.handle = b.next();
  h.layer = b.layerZero();
  if (colour) h.colour = colour;
  r.proxy.blob1 = w.blob();
  dbAppendEntity(db, db->modelSpaceEntities, &h, &r);
  return drawLayout(db, nullptr, 1);
}

// A class-based entity met by the walk draws from its proxy graphics, once.
TEST(ProxyEntity, WalkDrawsTheGraphicsOfAClassEntity) {
  TestEngine engine;
  ProxyStreamWriter w;
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(50, 50).pt(60, 50).end();
  std::string s = drawClassEntity(w, 2);
  // Scale 8 about (50, 50) -> (500.5, 400.5).
  EXPECT_NE(s.find("colour 2\nmove 500 400\nline 580 400"), std::string::npos) << s;
  EXPECT_EQ(countOf(s, "line "), 1) << s;
}

// Texts of the stream, drawn by the walk with the engine's own font: scale 8 about (50, 50) ->
// (500.5, 400.5), so a text at (50, 50) of height 10 stands 80 device units tall.
class ProxyTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.start(nullptr, false)) << engine_.error(); }
  struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30), strokes = 0;
  };
  // The box of every point the device was sent for a class entity carrying the stream, and the
  // number of line strokes.
  Ink draw(const ProxyStreamWriter& w) {
    Ink ink;
    for (const RecordedPen& p : readRecording(drawClassEntity(w)).pen) {
      if (p.down) ++ink.strokes;
      ink.x0 = std::min(ink.x0, p.x), ink.x1 = std::max(ink.x1, p.x);
      ink.y0 = std::min(ink.y0, p.y), ink.y1 = std::max(ink.y1, p.y);
    }
    return ink;
  }

  StartedEngine engine_;
};

TEST_F(ProxyTextTest, TextRunsAlongItsDirectionInThePlaneOfItsNormal) {
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  struct Case {
    const char* name;
    const double* normal;
    double dx, dy;
    int x0, y0, x1, y1;  // the box the ink must lie in
  } cases[] = {
      {"along x", up, 1, 0, 499, 399, 700, 482},
      {"along y", up, 0, 1, 418, 399, 502, 600},            // turned a quarter: upward, its height to the left
      {"seen from below", down, 1, 0, 499, 318, 700, 402},  // runs along x, its height downward
  };
  for (const Case& c : cases) {
    ProxyStreamWriter w;
    w.begin(PROXY_OP_TEXT).pt(50, 50).pt(c.normal[0], c.normal[1], c.normal[2]).pt(c.dx, c.dy);
    w.dbl(10).dbl(1).dbl(0).str("HH").end();
    Ink ink = draw(w);
    EXPECT_GT(ink.strokes, 3) << c.name;
    EXPECT_GE(ink.x0, c.x0) << c.name;
    EXPECT_GE(ink.y0, c.y0) << c.name;
    EXPECT_LE(ink.x1, c.x1) << c.name;
    EXPECT_LE(ink.y1, c.y1) << c.name;
    // Two letters of height 10 fill most of the box each way.
    EXPECT_GT(std::max(ink.x1 - ink.x0, ink.y1 - ink.y0), 100) << c.name;
    EXPECT_GE(std::min(ink.x1 - ink.x0, ink.y1 - ink.y0), 60) << c.name;
  }
}

TEST_F(ProxyTextTest, Text2WithSurplusBytesIsDrawnAndTheNextCommandFollows) {
  ProxyStreamWriter w;
  w.begin(PROXY_OP_TEXT2).pt(50, 50).pt(0, 0, 1).pt(1, 0).str("HH").i32(-1).i32(0);
  w.dbl(10).dbl(1).dbl(0).dbl(0).i32(0).i32(0).i32(0).i32(0).i32(0).str("").str("").bytes(12).end();
  w.begin(PROXY_OP_POLYLINE).i32(2).pt(10, 90).pt(90, 90).end();  // device y 720, x 180..820
  Ink ink = draw(w);
  EXPECT_GT(ink.strokes, 3);
  EXPECT_EQ(ink.x0, 180);
  EXPECT_GE(ink.y0, 399);
  EXPECT_EQ(ink.x1, 820);
  EXPECT_EQ(ink.y1, 720);
  ProxyStreamWriter none;
  none.begin(PROXY_OP_TEXT2).pt(50, 50).pt(0, 0, 1).pt(1, 0).str("").i32(-1).i32(0);
  none.dbl(10).dbl(1).dbl(0).dbl(0).i32(0).i32(0).i32(0).i32(0).i32(0).str("").str("").end();
  EXPECT_EQ(draw(none).strokes, 0);  // an empty text draws nothing
}

}  // namespace
