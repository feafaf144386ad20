// Kind routines: thickness outlines, 3DFACE edges, TRACE outlines, ellipses, and layers frozen in
// one viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/regen_state.h"
#include "tests/support/recording_device.h"
#include "tests/support/road_fixture.h"

namespace {

EntityHeader gH;
EntityRecord gR;

class KindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engSetArcQuality(2);
    b_.addActiveView(50, 50, 100, 1.0);
  }
  // Draws model space; drawOne adds one entity of kind filled in by fill first.
  std::string redraw() {
    std::string s = drawLayout(b_.db(), nullptr, 1);
    std::string out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("move ", 0) == 0 || l.rfind("line ", 0) == 0) out += l + "\n";
    return out;
  }
  std::string drawOne(int16_t kind, const std::function<void(EntityHeader&, EntityRecord&)>& fill) {
    gH.kind = kind;
    dbInitEntityRecord(b_.db(), &gH, &gR);
    gH.handle = b_.next();
    gH.layer = b_.layerZero();
    fill(gH, gR);
    dbAppendEntity(b_.db(), b_.db()->modelSpaceEntities, &gH, &gR);
    return redraw();
  }
  TestEngine engine_;
  DrawingBuilder b_;
};

// Scale 8 about (50, 50) -> (500.5, 400.5). In a top view the extruded copy of a line coincides
// with it: the outline a, b, b', a', a.
TEST_F(KindTest, LineWithThicknessDrawsItsOutline) {
  std::string s = drawOne(ENT_LINE, [](EntityHeader& h, EntityRecord& r) {
    h.thickness = 2;
    r.line.p10[0] = 50, r.line.p10[1] = 50;
    r.line.p11[0] = 60, r.line.p11[1] = 50;
  });
  EXPECT_EQ(s, "move 500 400\nline 580 400\nline 580 400\nline 500 400\nline 500 400\n");
}

TEST_F(KindTest, FaceEdgesFollowTheInvisibleFlagsUnlessSplframe) {
  auto face = [](EntityHeader&, EntityRecord& r) {
    const double c[4][3] = {{50, 50, 0}, {60, 50, 0}, {60, 60, 0}, {50, 60, 0}};
    std::memcpy(r.face.corner, c, sizeof c);
    r.face.invisibleEdges = 5;
  };
  EXPECT_EQ(drawOne(ENT_3DFACE, face), "move 580 400\nline 580 480\nmove 500 480\nline 500 400\n");
  b_.vars().SPLFRAME = 1;
  EXPECT_EQ(redraw(), "move 500 400\nline 580 400\nline 580 480\nline 500 480\nline 500 400\n");
}

TEST_F(KindTest, TraceWithoutFillmodeDrawsItsOutline) {
  b_.vars().FILLMODE = 0;
  std::string s = drawOne(ENT_TRACE, [](EntityHeader&, EntityRecord& r) {
    const double c[4][3] = {{50, 50, 0}, {60, 50, 0}, {50, 60, 0}, {60, 60, 0}};
    std::memcpy(r.quad.corner, c, sizeof c);
  });
  EXPECT_EQ(s, "move 500 400\nline 580 400\nline 580 480\nline 500 480\nline 500 400\n");
}

// A whole ellipse (equal parameters): 8 chords at ArcInt 2 from the start parameter 1:
// (50 + 20 cos 1, 50 + 10 sin 1) = (60.81, 58.41) -> (586, 467), and back to it.
TEST_F(KindTest, WholeEllipse) {
  std::string s = drawOne(ENT_ELLIPSE, [](EntityHeader&, EntityRecord& r) {
    r.ellipse.center[0] = 50, r.ellipse.center[1] = 50;
    r.ellipse.majorAxis[0] = 20;
    r.ellipse.ratio = 0.5;
    r.ellipse.startParam = r.ellipse.endParam = 1.0;
  });
  EXPECT_EQ(readRecording(s).segments.size(), 8u) << s;
  EXPECT_EQ(s.find("move 586 467\n"), 0u) << s;
  EXPECT_EQ(s.find("move", 1), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 13), "line 586 467\n") << s;
}

TEST(FrozenInViewport, ALayerFrozenInTheViewportIsNotDrawnThroughIt) {
  TestEngine engine;
  engSetArcQuality(2);
  RoadFixture f;
  DrawingDb* db = f.b.db();
  std::string before = drawLayout(db, &db->paperSpaceBlock, 0);
  // The same drawing with every model entity's layer frozen in the viewport.
  RoadFixture g;
  DrawingDb* gdb = g.b.db();
  DbHandle zero = g.b.layerZero();
  const double sheet[2] = {5.5, 4.25}, view[2] = {50, 50};
  g.b.addViewport(3, sheet, 2, 2, view, 100, 32800, 1, &zero, 1);
  std::string after = drawLayout(gdb, &gdb->paperSpaceBlock, 0);
  EXPECT_NE(before.find("colour 1"), std::string::npos);
  // Viewport 2 still shows the model; viewport 3 (frozen layer "0") adds only its frame.
  EXPECT_EQ(readRecording(after).segments.size(), readRecording(before).segments.size() + 4) << after;
}

}  // namespace

namespace {

// POLYLINE with its VERTEX entities: a closed triangle, and a spline-fit one whose control points
// are drawn as its frame only when SPLFRAME is set.
class PolylineTest : public KindTest {
 protected:
  void addPolyline(int16_t flags, const double (*pts)[3], const int16_t* vflags, int n) {
    DrawingDb* db = b_.db();
    auto put = [&](int16_t kind) {
      gH.kind = kind;
      dbInitEntityRecord(db, &gH, &gR);
      gH.handle = b_.next();
      gH.layer = b_.layerZero();
    };
    put(ENT_POLYLINE);
    gR.polyline.flags = flags;
    dbAppendEntity(db, db->modelSpaceEntities, &gH, &gR);
    for (int i = 0; i < n; ++i) {
      put(ENT_VERTEX);
      std::memcpy(gR.vertex.p10, pts[i], sizeof gR.vertex.p10);
      gR.vertex.flags = vflags ? vflags[i] : 0;
      dbAppendEntity(db, db->modelSpaceEntities, &gH, &gR);
    }
    put(ENT_SEQEND);
    dbAppendEntity(db, db->modelSpaceEntities, &gH, &gR);
  }
};

TEST_F(PolylineTest, ClosedPolylineReturnsToItsFirstVertex) {
  const double p[3][3] = {{50, 50, 0}, {60, 50, 0}, {60, 60, 0}};
  addPolyline(1, p, nullptr, 3);
  EXPECT_EQ(redraw(), "move 500 400\nline 580 400\nline 580 480\nline 500 400\n");
}

TEST_F(PolylineTest, SplineFrameShowsTheControlPoints) {
  const double p[4][3] = {{50, 50, 0}, {60, 60, 0}, {50, 50, 0}, {60, 50, 0}};
  const int16_t f[4] = {0x10, 0x10, 8, 8};  // two control points, two fitted vertices
  addPolyline(4, p, f, 4);
  EXPECT_EQ(redraw(), "move 500 400\nline 580 400\n");
  b_.vars().SPLFRAME = 1;
  EXPECT_EQ(redraw(), "move 500 400\nline 580 400\nmove 500 400\nline 580 480\n");
}

}  // namespace

namespace {

// A DIMENSION draws its anonymous block at its insertion point with points as dots; PDMODE and
// the dimension flag are put back afterwards. A block rotation never set skips it.
TEST_F(KindTest, DimensionDrawsItsBlock) {
  DrawingDb* db = b_.db();
  BlockHeader bh;
  tblInitBlock(&bh);
  std::strcpy(bh.name, "*D1");
  bh.handle = b_.next();
  ASSERT_EQ(dbAddBlock(db, &bh), 1);
  auto put = [&](DbList* list, int16_t kind) {
    gH.kind = kind;
    dbInitEntityRecord(db, &gH, &gR);
    gH.handle = b_.next();
    gH.layer = b_.layerZero();
    if (kind == ENT_LINE) gR.line.p10[0] = 50, gR.line.p10[1] = 50, gR.line.p11[0] = 60, gR.line.p11[1] = 50;
    dbAppendEntity(db, list, &gH, &gR);
  };
  put(bh.entities, ENT_BLOCK);
  put(bh.entities, ENT_LINE);
  put(bh.entities, ENT_ENDBLK);
  b_.vars().PDMODE = 3;
  std::string s = drawOne(ENT_DIMENSION, [&](EntityHeader&, EntityRecord& r) { r.dimension.block = bh.handle; });
  EXPECT_EQ(s, "move 500 400\nline 580 400\n");
  EXPECT_EQ(b_.vars().PDMODE, 3);
  EXPECT_EQ(gDevice->dispatcherFlag, 0);
  std::string skipped = drawOne(ENT_DIMENSION, [&](EntityHeader&, EntityRecord& r) {
    r.dimension.block = bh.handle;
    r.dimension.angle54 = 1e100;
  });
  EXPECT_EQ(skipped, s);  // the second DIMENSION adds nothing
}

}  // namespace

namespace {

// Damaged values draw little or nothing, and never hang: a MINSERT of a million cells, circles
// and arcs with non-finite sizes, a polyline claiming more vertices than it stores.
TEST_F(KindTest, DamagedValuesStayBounded) {
  DrawingDb* db = b_.db();
  db->classKinds[DB_CLASS_LWPOLYLINE] = 500;
  BlockHeader bh;
  tblInitBlock(&bh);
  std::strcpy(bh.name, "DOT");
  bh.handle = b_.next();
  ASSERT_EQ(dbAddBlock(db, &bh), 1);
  drawOne(ENT_INSERT, [&](EntityHeader&, EntityRecord& r) {
    r.insert.block = bh.handle;
    r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 1;
    r.insert.rows = r.insert.columns = 1000;
  });
  drawOne(ENT_CIRCLE, [](EntityHeader&, EntityRecord& r) { r.circle.radius = NAN; });
  drawOne(ENT_ARC, [](EntityHeader&, EntityRecord& r) {
    r.arc.radius = 1;
    r.arc.startAngle = -INFINITY;
  });
  drawOne(ENT_ARC, [](EntityHeader&, EntityRecord& r) {
    r.arc.radius = 1;
    r.arc.endAngle = 1e300;
  });
  std::string s = drawOne(500, [](EntityHeader&, EntityRecord& r) {
    r.lwpolyline.vertexCount = 1000000;
    r.lwpolyline.vertices = blobCreate(64);
    BlobStream* w = blobOpenWrite(r.lwpolyline.vertices);
    const double a[2] = {50, 50}, b[2] = {60, 50};
    blobWritePoint2(w, a);
    blobWritePoint2(w, b);
    blobCloseWrite(w);
  });
  const size_t lines = readRecording(s).segments.size();
  // The arcs hold to one turn (8 chords at ArcInt 2), the array and the NaN circle draw nothing.
  EXPECT_LE(lines, 2u * 8u + 1u) << s;
  EXPECT_NE(s.find("move 500 400\nline 580 400"), std::string::npos);
}

}  // namespace
