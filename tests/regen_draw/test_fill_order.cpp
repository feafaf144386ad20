// Filled solids, draw order, contour clipping and BYBLOCK colour at the top of a layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/clip.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "tests/support/road_fixture.h"

namespace {

EntityHeader gH;
EntityRecord gR;

DbHandle addEntity(DrawingBuilder& b, int16_t kind, int16_t colour, const double (*p)[3], int n) {
  gH.kind = kind;
  dbInitEntityRecord(b.db(), &gH, &gR);
  gH.handle = b.next();
  gH.layer = b.layerZero();
  gH.colour = colour;
  if (kind == ENT_LINE) {
    std::memcpy(gR.line.p10, p[0], sizeof gR.line.p10);
    std::memcpy(gR.line.p11, p[1], sizeof gR.line.p11);
  } else {
    for (int i = 0; i < n; ++i) std::memcpy(gR.quad.corner[i], p[i], sizeof gR.quad.corner[i]);
  }
  dbAppendEntity(b.db(), b.db()->modelSpaceEntities, &gH, &gR);
  return gH.handle;
}

class FillOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { b_.addActiveView(50, 50, 100, 1.0); }
  TestEngine engine_;
  DrawingBuilder b_;
};

// Scale 8 about (50, 50) -> (500.5, 400.5) on a 1000 x 800 device.
TEST_F(FillOrderTest, SolidFillsInCornerOrderAndClipsToTheViewport) {
  b_.vars().FILLMODE = 1;
  const double inside[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
  addEntity(b_, ENT_SOLID, 1, inside, 4);
  const double across[4][3] = {{90, 40, 0}, {200, 40, 0}, {90, 50, 0}, {200, 50, 0}};
  addEntity(b_, ENT_SOLID, 2, across, 4);
  std::string s = drawLayout(b_.db(), nullptr, 1);
  EXPECT_NE(s.find("polygon 100,0 180,0 180,80 100,80"), std::string::npos) << s;
  // Right edge of the window: the clip rectangle's maximum less 0.5.
  double xmax = b_.db()->regenState->viewports[0].clipRect[2];
  std::string right = std::to_string(int(xmax - 0.5 + 0.1));
  EXPECT_NE(s.find("polygon 820,320 " + right + ",320 " + right + ",400 820,400"), std::string::npos) << s;
  b_.vars().FILLMODE = 0;
  s = drawLayout(b_.db(), nullptr, 1);
  EXPECT_EQ(s.find("polygon"), std::string::npos) << s;
  EXPECT_NE(s.find("move 100 0\nline 180 0\nline 180 80\nline 100 80\nline 100 0"), std::string::npos) << s;
}

TEST_F(FillOrderTest, SortentsTableOrdersTheBlock) {
  const double a[2][3] = {{0, 0, 0}, {1, 0, 0}};
  DbHandle first = addEntity(b_, ENT_LINE, 1, a, 2);
  addEntity(b_, ENT_LINE, 2, a, 2);
  addEntity(b_, ENT_LINE, 3, a, 2);
  DrawingDb* db = b_.db();
  // SORTENTSTABLE: the first line sorts after everything else. The block's extension dictionary
  // names it (the name in any case).
  ASSERT_TRUE(b_.sortModelSpace({first}, {testHandle(0x7FFFFFFF)}, "acad_sortents"));

  std::string out = drawLayout(db, nullptr, 1);
  size_t c1 = out.find("colour 1"), c2 = out.find("colour 2"), c3 = out.find("colour 3");
  ASSERT_NE(c1, std::string::npos);
  EXPECT_LT(c2, c3);
  EXPECT_LT(c3, c1) << out;
}

TEST_F(FillOrderTest, ByBlockColourAtTheTopIsSeven) {
  const double a[2][3] = {{0, 0, 0}, {1, 0, 0}};
  addEntity(b_, ENT_LINE, 0, a, 2);
  std::string s = drawLayout(b_.db(), nullptr, 1);
  EXPECT_NE(s.find("colour 7"), std::string::npos) << s;
}

// An unknown layer handle falls back to layer "0", not to the layer of the entity before; a colour
// beyond the palette draws in 7; an unknown linetype draws continuous.
TEST_F(FillOrderTest, UnknownLayerAndColourFallBack) {
  DbHandle red = b_.addLayer("RED");
  LayerRecord r;
  ASSERT_EQ(tblFindLayer(b_.db(), &red, &r), 1);
  r.colour = 1;
  tblReplaceLayer(b_.db(), &r);
  const double a[2][3] = {{0, 0, 0}, {1, 0, 0}};
  addEntity(b_, ENT_LINE, 256, a, 2);
  addEntity(b_, ENT_LINE, 256, a, 2);
  DrawingDb* db = b_.db();
  // The first goes to RED, the second to a layer and a linetype no table holds; a third has
  // colour 300.
  static EntityHeader h;
  static EntityRecord rec;
  dbRewindEntities(db->modelSpaceEntities);
  ASSERT_EQ(dbNextEntity(db->modelSpaceEntities, &h, &rec), 1);
  h.layer = red;
  ASSERT_EQ(dbUpdateEntity(db, db->modelSpaceEntities, &h.handle, &h, &rec), 1);
  dbRewindEntities(db->modelSpaceEntities);
  dbNextEntity(db->modelSpaceEntities, &h, &rec);
  ASSERT_EQ(dbNextEntity(db->modelSpaceEntities, &h, &rec), 1);
  h.layer = testHandle(0xDEAD);
  h.linetype = testHandle(0xBEEF);
  ASSERT_EQ(dbUpdateEntity(db, db->modelSpaceEntities, &h.handle, &h, &rec), 1);
  addEntity(b_, ENT_LINE, 300, a, 2);
  std::string s = drawLayout(db, nullptr, 1);
  size_t c1 = s.find("colour 1\n"), c7 = s.find("colour 7\n");
  ASSERT_NE(c1, std::string::npos) << s;
  ASSERT_NE(c7, std::string::npos) << s;
  EXPECT_LT(c1, c7);
  EXPECT_EQ(s.find("colour 44"), std::string::npos) << s;
  int lines = 0;
  for (size_t p = s.find("line "); p != std::string::npos; p = s.find("line ", p + 1)) ++lines;
  EXPECT_EQ(lines, 3) << s;
}

// A U-shaped clip level: a segment across both arms gives two pieces, start to end.
TEST_F(FillOrderTest, ContourClippingOfAUShape) {
  DrawingDb* db = b_.db();
  auto [v, rect, selected] = selectLayout(db, {0, 0, 100, 100});
  ASSERT_EQ(selected, 1);
  RegenState* st = db->regenState;
  const double u[8][3] = {{0, 0, 0},   {30, 0, 0},  {30, 30, 0}, {20, 30, 0},
                          {20, 10, 0}, {10, 10, 0}, {10, 30, 0}, {0, 30, 0}};
  MemBlob* boundary = blobCreate(512);
  BlobStream* s = blobOpenWrite(boundary);
  for (const auto& p : u) blobWritePoint3(s, p);
  blobCloseWrite(s);
  regenPushClip(st, boundary, nullptr);
  blobDestroy(boundary);
  ASSERT_NE(st->clipStack->below, nullptr);
  WorkBuffer buf{nullptr, 0};
  const double a[2] = {-5, 20}, b[2] = {35, 20};
  ASSERT_EQ(regenClipSegment(db, a, b, 0, &buf), 2);
  const double* p = static_cast<const double*>(buf.data);
  const double want[8] = {0, 20, 10, 20, 20, 20, 30, 20};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(p[k], want[k], 1e-9) << k;
  const double c[2] = {12, 20}, d[2] = {18, 20};  // wholly in the gap between the arms
  EXPECT_EQ(regenClipSegment(db, c, d, 0, &buf), 0);
  std::free(buf.data);
  regenPopClip(st);
}

}  // namespace

namespace {

// An INSERT with a SPATIAL_FILTER in its extension dictionary draws its block clipped to the
// filter's rectangle; the same filter on an empty block draws nothing and leaves no clip behind.
class InsertClipTest : public FillOrderTest {
 protected:
  DbHandle filter() {
    ObjectRecord f;
    std::memset(&f, 0, sizeof f);
    ObjSpatialFilter& sf = f.spatialFilter;
    sf.pointCount = 2;
    sf.points = blobCreate(64);
    const double corners[2][2] = {{-1, -1}, {10, 1}};
    BlobStream* s = blobOpenWrite(sf.points);
    for (const auto& c : corners) blobWritePoint2(s, c);
    blobCloseWrite(s);
    const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(sf.inverseBlock, identity, sizeof identity);
    std::memcpy(sf.clipTransform, identity, sizeof identity);
    sf.normal[2] = 1;
    sf.displayBoundary = 1;  // the clip is on
    DbHandle h = b_.addObject(DB_CLASS_SPATIAL_FILTER, 503, f);
    return b_.addDictionary("ACAD_FILTER", b_.addDictionary("SPATIAL", h));
  }
  void addBlockAndInsert(const char* name, bool withLine, const DbHandle& xdict) {
    DrawingDb* db = b_.db();
    BlockHeader bh;
    tblInitBlock(&bh);
    std::strcpy(bh.name, name);
    bh.handle = b_.next();
    dbAddBlock(db, &bh);
    auto put = [&](DbList* list, int16_t kind) {
      gH.kind = kind;
      dbInitEntityRecord(db, &gH, &gR);
      gH.handle = b_.next();
      gH.layer = b_.layerZero();
      if (kind == ENT_LINE) gR.line.p11[0] = 20;
      if (kind == ENT_INSERT) {
        gH.xdict = xdict;
        gR.insert.block = bh.handle;
        gR.insert.p10[0] = gR.insert.p10[1] = 50;
        gR.insert.scale[0] = gR.insert.scale[1] = gR.insert.scale[2] = 1;
        gR.insert.rows = gR.insert.columns = 1;
      }
      dbAppendEntity(db, list, &gH, &gR);
    };
    put(bh.entities, ENT_BLOCK);
    if (withLine) put(bh.entities, ENT_LINE);
    put(bh.entities, ENT_ENDBLK);
    put(db->modelSpaceEntities, ENT_INSERT);
  }
};

TEST_F(InsertClipTest, ClippedInsertAndEmptyBlock) {
  addBlockAndInsert("CLIPPED", true, filter());
  std::string s = drawLayout(b_.db(), nullptr, 1);
  EXPECT_NE(s.find("move 500 400\nline 580 400"), std::string::npos) << s;
  EXPECT_EQ(s.find("line 660 400"), std::string::npos) << s;
  EXPECT_EQ(b_.db()->regenState->xclipStack, nullptr);
}

TEST_F(InsertClipTest, EmptyBlockWithAClipDrawsNothing) {
  addBlockAndInsert("EMPTY", false, filter());
  std::string s = drawLayout(b_.db(), nullptr, 1);
  EXPECT_EQ(s.find("line "), std::string::npos) << s;
  EXPECT_EQ(b_.db()->regenState->xclipStack, nullptr);
  EXPECT_EQ(b_.db()->regenState->clipStack->below, nullptr);
}

}  // namespace
