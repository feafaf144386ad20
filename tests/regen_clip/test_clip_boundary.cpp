// Viewport clip boundaries taken from entities, and a viewport clipped by a circle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/regen/clip.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/road_fixture.h"

namespace {

EntityHeader gH;
EntityRecord gR;

std::vector<std::pair<double, double>> points(MemBlob* b) {
  std::vector<std::pair<double, double>> v;
  BlobStream* s = blobOpenRead(b);
  double p[2];
  while (blobReadPoint2(s, p)) v.emplace_back(p[0], p[1]);
  blobClose(s);
  return v;
}

// The SAT text of a planar REGION: the rectangle (x0, y0)-(x1, y1) as one face of four edges.
std::string rectangleSat(double x0, double y0, double x1, double y1) {
  char b[2048];
  snprintf(b, sizeof b,
           "400 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n"
           "body $-1 $1 $-1 $-1 #\nlump $-1 $-1 $2 $0 #\nshell $-1 $-1 $-1 $3 $-1 $1 #\n"
           "face $-1 $-1 $21 $2 $-1 $4 forward single #\n"
           "plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"
           "edge $-1 $13 $14 $22 $9 forward #\nedge $-1 $14 $15 $23 $10 forward #\n"
           "edge $-1 $15 $16 $24 $11 forward #\nedge $-1 $16 $13 $25 $12 forward #\n"
           "straight-curve $-1 %g %g 0 1 0 0 I I #\nstraight-curve $-1 %g %g 0 0 1 0 I I #\n"
           "straight-curve $-1 %g %g 0 -1 0 0 I I #\nstraight-curve $-1 %g %g 0 0 -1 0 I I #\n"
           "vertex $-1 $5 $17 #\nvertex $-1 $5 $18 #\nvertex $-1 $6 $19 #\nvertex $-1 $7 $20 #\n"
           "point $-1 %g %g 0 #\npoint $-1 %g %g 0 #\npoint $-1 %g %g 0 #\npoint $-1 %g %g 0 #\n"
           "loop $-1 $-1 $22 $3 #\ncoedge $-1 $23 $25 $-1 $5 forward $21 $-1 #\n"
           "coedge $-1 $24 $22 $-1 $6 forward $21 $-1 #\ncoedge $-1 $25 $23 $-1 $7 forward $21 $-1 #\n"
           "coedge $-1 $22 $24 $-1 $8 forward $21 $-1 #\nEnd-of-ACIS-data\n",
           x0, y0, x1, y0, x1, y1, x0, y1, x0, y0, x1, y0, x1, y1, x0, y1);
  return b;
}

MemBlob* textBlob(const std::string& text) {
  MemBlob* b = blobCreate(4096);
  BlobStream* w = blobOpenWrite(b);
  blobWrite(w, text.data(), int32_t(text.size()));
  blobCloseWrite(w);
  return b;
}

class ClipBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    const double c[2] = {50, 50};
    b_.addVport("*ACTIVE", 0, c, 100, 1.0);
    b_.db()->classKinds[DB_CLASS_LWPOLYLINE] = 500;
    auto [v, rect, selected] = selectLayout(b_.db(), {0, 0, 100, 100});
    ASSERT_EQ(selected, 1);
    saved_ = gDevice->clipBoundaryQuality;
    gDevice->clipBoundaryQuality = 4;
  }
  void TearDown() override { gDevice->clipBoundaryQuality = saved_; }
  template <class Fill>
  DbHandle add(int16_t kind, Fill fill) {
    gH.kind = kind;
    dbInitEntityRecord(b_.db(), &gH, &gR);
    gH.handle = b_.next();
    gH.layer = b_.layerZero();
    gH.flags |= ENT_FLAG_PAPER;
    fill(gR);
    dbAppendEntity(b_.db(), b_.db()->paperSpaceEntities, &gH, &gR);
    return gH.handle;
  }
  uint8_t storedFlags(const DbHandle& h) {
    EXPECT_EQ(dbReadEntityByHandle(b_.db(), b_.db()->paperSpaceEntities, &h, &gH, &gR), 1);
    return gH.flags;
  }

  TestEngine engine_;
  DrawingBuilder b_{7, 0};
  int32_t saved_ = 0;
};

TEST_F(ClipBoundary, CircleGivesFourQPlusOnePointsAndMarksTheEntity) {
  DbHandle c = add(ENT_CIRCLE, [](EntityRecord& r) {
    r.circle.center[0] = 5, r.circle.center[1] = 4;
    r.circle.radius = 2;
  });
  MemBlob* b = regenClipBoundaryFromEntity(b_.db(), &c);
  ASSERT_NE(b, nullptr);
  auto p = points(b);
  ASSERT_EQ(p.size(), 17u);
  EXPECT_NEAR(p[0].first, 7, 1e-12);
  EXPECT_NEAR(p[4].first, 5, 1e-9);  // a quarter turn: straight above the centre
  EXPECT_NEAR(p[4].second, 6, 1e-9);
  EXPECT_NEAR(p[16].first, p[0].first, 1e-9);
  EXPECT_NEAR(p[16].second, p[0].second, 1e-9);
  for (auto& q : p) EXPECT_NEAR(std::hypot(q.first - 5, q.second - 4), 2, 1e-9);
  EXPECT_NE(storedFlags(c) & ENT_FLAG_CLIP_BOUNDARY, 0);
  blobDestroy(b);
}

TEST_F(ClipBoundary, RegionGivesOneClosedLoopAndMarksTheEntity) {
  DbHandle rg = add(ENT_REGION, [](EntityRecord& r) { r.solid.sat = textBlob(rectangleSat(1, 2, 5, 4)); });
  MemBlob* b = regenClipBoundaryFromEntity(b_.db(), &rg);
  ASSERT_NE(b, nullptr);
  auto p = points(b);
  // The four corners once each and the first again.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p.front(), p.back());
  for (auto& q : p) {
    EXPECT_TRUE(q.first == 1 || q.first == 5) << q.first;
    EXPECT_TRUE(q.second == 2 || q.second == 4) << q.second;
  }
  EXPECT_NE(storedFlags(rg) & ENT_FLAG_CLIP_BOUNDARY, 0);
  blobDestroy(b);

  // No SAT text, or text the modeller cannot read: no boundary, so the viewport stays unclipped.
  DbHandle bare = add(ENT_REGION, [](EntityRecord&) {});
  EXPECT_EQ(regenClipBoundaryFromEntity(b_.db(), &bare), nullptr);
  DbHandle junk = add(ENT_REGION, [](EntityRecord& r) { r.solid.sat = textBlob("not a modeller text"); });
  EXPECT_EQ(regenClipBoundaryFromEntity(b_.db(), &junk), nullptr);
}

TEST_F(ClipBoundary, EllipseRunsFromItsStartParameter) {
  DbHandle e = add(ENT_ELLIPSE, [](EntityRecord& r) {
    r.ellipse.majorAxis[1] = 4;  // major axis along y, length 4; minor 2
    r.ellipse.ratio = 0.5;
    r.ellipse.startParam = 0;
    r.ellipse.endParam = 2 * M_PI;
  });
  MemBlob* b = regenClipBoundaryFromEntity(b_.db(), &e);
  ASSERT_NE(b, nullptr);
  auto p = points(b);
  ASSERT_EQ(p.size(), 17u);
  EXPECT_NEAR(p[0].first, 0, 1e-12);
  EXPECT_NEAR(p[0].second, 4, 1e-12);
  EXPECT_NEAR(p[4].first, -2, 1e-9);  // parameter pi/2: the minor axis, to the left of y
  EXPECT_NEAR(p[4].second, 0, 1e-9);
  blobDestroy(b);
}

TEST_F(ClipBoundary, LwPolylineWithABulgeAndOtherKinds) {
  // (0,0) -> (2,0) with bulge 1 (a half circle below), -> (2,2) -> (0,2), closed straight.
  DbHandle pl = add(500, [](EntityRecord& r) {
    r.lwpolyline.vertexCount = 5;
    r.lwpolyline.flags = 0x200 | 0x10;
    r.lwpolyline.vertices = blobCreate(256);
    BlobStream* s = blobOpenWrite(r.lwpolyline.vertices);
    const double v[5][3] = {{0, 0, 1}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};  // one repeated vertex
    for (const auto& x : v) {
      blobWritePoint2(s, x);
      blobWriteDouble(s, x[2]);
    }
    blobCloseWrite(s);
  });
  MemBlob* b = regenClipBoundaryFromEntity(b_.db(), &pl);
  ASSERT_NE(b, nullptr);
  auto p = points(b);
  // The first vertex, the half circle at quality 4 (8 chords: its start again, then 8 points),
  // then (2, 2) and (0, 2); the repeated vertex adds nothing.
  ASSERT_EQ(p.size(), 1u + 9u + 2u) << p.size();
  EXPECT_NEAR(p[5].first, 1, 1e-9);
  EXPECT_NEAR(p[5].second, -1, 1e-9);
  EXPECT_NEAR(p[9].first, 2, 1e-9);
  EXPECT_NEAR(p[9].second, 0, 1e-9);
  EXPECT_EQ(p[10], std::make_pair(2.0, 2.0));
  EXPECT_EQ(p[11], std::make_pair(0.0, 2.0));
  blobDestroy(b);

  DbHandle line = add(ENT_LINE, [](EntityRecord&) {});
  EXPECT_EQ(regenClipBoundaryFromEntity(b_.db(), &line), nullptr);
  const DbHandle missing = b_.next();
  EXPECT_EQ(regenClipBoundaryFromEntity(b_.db(), &missing), nullptr);
}

TEST_F(ClipBoundary, PolylineSkipsFrameVerticesAndClosesWithItsArc) {
  DbHandle pl = add(ENT_POLYLINE, [](EntityRecord& r) { r.polyline.flags = 1; });
  auto vertex = [&](double x, double y, int16_t flags, double bulge) {
    add(ENT_VERTEX, [&](EntityRecord& r) {
      r.vertex.p10[0] = x, r.vertex.p10[1] = y;
      r.vertex.flags = flags;
      r.vertex.bulge = bulge;
    });
  };
  vertex(0, 0, 0, 0);
  vertex(9, 9, 16, 0);  // a spline frame point
  vertex(2, 0, 0, 1);   // a half circle from (2, 0) back to (0, 0), above
  add(ENT_SEQEND, [](EntityRecord&) {});
  MemBlob* b = regenClipBoundaryFromEntity(b_.db(), &pl);
  ASSERT_NE(b, nullptr);
  auto p = points(b);
  ASSERT_EQ(p.size(), 2u + 9u);
  EXPECT_EQ(p[1], std::make_pair(2.0, 0.0));
  EXPECT_NEAR(p[6].first, 1, 1e-9);
  EXPECT_NEAR(p[6].second, 1, 1e-9);
  EXPECT_NEAR(p[10].first, 0, 1e-9);
  EXPECT_NEAR(p[10].second, 0, 1e-9);
  blobDestroy(b);
}

// Layout1 of the road fixture with its model viewport clipped by a paper-space circle of radius
// 1.5 about the viewport's centre: device circle of radius 141 about (500.5, 400.5).
TEST(CircleViewport, ModelLinesStayInsideTheCircle) {
  TestEngine engine;
  RoadFixture f;
  DrawingDb* db = f.b.db();
  gH.kind = ENT_CIRCLE;
  dbInitEntityRecord(db, &gH, &gR);
  gH.handle = f.b.next();
  gH.layer = f.b.layerZero();
  gH.flags |= ENT_FLAG_PAPER;
  gR.circle.center[0] = 5.5, gR.circle.center[1] = 4.25;
  gR.circle.radius = 1.5;
  dbAppendEntity(db, db->paperSpaceEntities, &gH, &gR);
  const DbHandle circle = gH.handle;
  // The model viewport (id 2) takes the circle as its boundary.
  dbRewindEntities(db->paperSpaceEntities);
  DbHandle vp{};
  while (dbNextEntity(db->paperSpaceEntities, &gH, &gR))
    if (gH.kind == ENT_VIEWPORT && gR.viewport.id == 2) {
      gR.viewport.clipBoundary = circle;
      vp = gH.handle;
      ASSERT_EQ(dbUpdateEntity(db, db->paperSpaceEntities, &vp, &gH, &gR), 1);
      break;
    }
  ASSERT_FALSE(dbHandleIsNull(vp));
  std::string plain;
  {
    RoadFixture g;
    plain = drawLayout(g.b.db(), &g.b.db()->paperSpaceBlock, 0);
  }
  std::string s = drawLayout(db, &db->paperSpaceBlock, 0);
  // Unclipped the colour-1 line at device y 250 runs 350..651; 150 below the centre it lies
  // wholly outside the circle.
  EXPECT_NE(plain.find("move 350 250\nline 651 250"), std::string::npos) << plain;
  EXPECT_EQ(s.find(" 250\n"), std::string::npos) << s;
  // The colour-4 line from the left edge now starts on the circle, 141 left of the centre.
  EXPECT_NE(plain.find("colour 4\nmove 312 401\nline 501 401"), std::string::npos) << plain;
  EXPECT_NE(s.find("colour 4\nmove 359 401\nline 501 401"), std::string::npos) << s;
}

// The same viewport clipped by a paper-space REGION square of side 2 about the viewport's centre:
// 94 device units a side from the centre (500.5, 400.5).
TEST(RegionViewport, ModelLinesStayInsideTheSquare) {
  TestEngine engine;
  RoadFixture f;
  DrawingDb* db = f.b.db();
  gH.kind = ENT_REGION;
  dbInitEntityRecord(db, &gH, &gR);
  gH.handle = f.b.next();
  gH.layer = f.b.layerZero();
  gH.flags |= ENT_FLAG_PAPER;
  gR.solid.sat = textBlob(rectangleSat(4.5, 3.25, 6.5, 5.25));
  dbAppendEntity(db, db->paperSpaceEntities, &gH, &gR);
  const DbHandle region = gH.handle;
  dbRewindEntities(db->paperSpaceEntities);
  DbHandle vp{};
  while (dbNextEntity(db->paperSpaceEntities, &gH, &gR))
    if (gH.kind == ENT_VIEWPORT && gR.viewport.id == 2) {
      gR.viewport.clipBoundary = region;
      vp = gH.handle;
      ASSERT_EQ(dbUpdateEntity(db, db->paperSpaceEntities, &vp, &gH, &gR), 1);
      break;
    }
  ASSERT_FALSE(dbHandleIsNull(vp));
  std::string s = drawLayout(db, &db->paperSpaceBlock, 0);
  // The colour-1 line at device y 250 lies below the square.
  EXPECT_EQ(s.find(" 250\n"), std::string::npos) << s;
  // The colour-4 line from the left edge (unclipped from x 312) now starts on the square's left side.
  const std::string head = "colour 4\nmove ";
  size_t at = s.find(head);
  ASSERT_NE(at, std::string::npos) << s;
  int x = 0, y = 0;
  ASSERT_EQ(sscanf(s.c_str() + at + head.size(), "%d %d", &x, &y), 2);
  EXPECT_EQ(y, 401);
  EXPECT_NEAR(x, 500.5 - 94, 2);
  EXPECT_NE(s.find("line 501 401"), std::string::npos) << s;
}

}  // namespace
