// The main road end to end: layouts of the fixture drawing drawn into a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/regen_state.h"
#include "tests/support/road_fixture.h"
#include "tests/support/recording_device.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

std::string golden(const char* name) { return readFile(std::string(RVX_SOURCE_DIR) + "/tests/regen_draw/" + name); }

// The pen-down strokes and the pen moves of a recorded stream.
int strokes(const std::string& text) { return int(readRecording(text).segments.size()); }
int moves(const std::string& text) {
  int n = 0;
  for (const RecordedPen& p : readRecording(text).pen) n += !p.down;
  return n;
}

size_t indexOf(const std::string& text, const std::string& line) {
  size_t p = text.find(line + "\n");
  return p == std::string::npos ? text.find(line) : p;
}

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override { engSetArcQuality(2); }
  TestEngine engine_;
};

// The streams were checked by hand against the worked numbers in the comments of the fixture
// and below, then frozen.
TEST_F(RoadTest, ModelGoldenStream) {
  RoadFixture f;
  std::string s = drawLayout(f.b.db(), nullptr, 1);
  EXPECT_EQ(s, golden("golden_model.txt")) << s;
}

TEST_F(RoadTest, Layout1GoldenStream) {
  RoadFixture f;
  std::string s = drawLayout(f.b.db(), &f.b.db()->paperSpaceBlock, 0);
  EXPECT_EQ(s, golden("golden_layout1.txt")) << s;
}

TEST_F(RoadTest, ViewportsFirstFlagDrawsModelSpaceBeforeTheSheet) {
  RoadFixture plain(false), first(true);
  std::string a = drawLayout(plain.b.db(), &plain.b.db()->paperSpaceBlock, 0);
  std::string b = drawLayout(first.b.db(), &first.b.db()->paperSpaceBlock, 0);
  // Colour 2 is the paper line, colour 1 the first model entity.
  ASSERT_NE(indexOf(a, "colour 2"), std::string::npos);
  ASSERT_NE(indexOf(a, "colour 1"), std::string::npos);
  EXPECT_LT(indexOf(a, "colour 2"), indexOf(a, "colour 1"));
  EXPECT_GT(indexOf(b, "colour 2"), indexOf(b, "colour 1"));
  EXPECT_EQ(strokes(a), strokes(b));
}

TEST_F(RoadTest, ACircleGetsFourTimesArcIntChords) {
  for (int q : {1, 10}) {
    engSetArcQuality(q);
    DrawingBuilder b;
    b.addActiveView(0, 0, 100, 1.0);
    b.addEntity(ENT_CIRCLE, [](EntityHeader&, EntityRecord& r) { r.circle.radius = 10; });
    std::string s = drawLayout(b.db(), nullptr, 1);
    EXPECT_EQ(strokes(s), 4 * q) << s;
    EXPECT_EQ(moves(s), 1);
  }
}

// 350 to 10 degrees: 2 pi is added to the end, so the arc runs 20 degrees through 0 (at ArcInt 10,
// trunc(20 / 360 x 40 + 0.5) = 2 chords) and its middle point is the rightmost of the circle.
TEST_F(RoadTest, AnArcEndingBelowItsStartRunsThroughZero) {
  engSetArcQuality(10);
  DrawingBuilder b;
  b.addActiveView(0, 0, 100, 1.0);
  b.addEntity(ENT_ARC, [](EntityHeader&, EntityRecord& r) {
    r.arc.radius = 40;
    r.arc.startAngle = 350 * M_PI / 180;
    r.arc.endAngle = 10 * M_PI / 180;
  });
  std::string s = drawLayout(b.db(), nullptr, 1);
  EXPECT_EQ(strokes(s), 2) << s;
  // The view: 100 units high on 800 device units, centred at (500.5, 400.5): x = 500.5 + 8 * 40.
  EXPECT_NE(s.find("line 820 400"), std::string::npos) << s;
}

TEST_F(RoadTest, BlockRecursionThroughTwoBlocksEnds) {
  DrawingBuilder b;
  b.addActiveView(0, 0, 100, 1.0);
  DrawingDb* db = b.db();
  BlockHeader A, B;
  tblInitBlock(&A);
  tblInitBlock(&B);
  std::strcpy(A.name, "A");
  std::strcpy(B.name, "B");
  A.handle = b.next();
  B.handle = b.next();
  ASSERT_EQ(dbAddBlock(db, &A), 1);
  ASSERT_EQ(dbAddBlock(db, &B), 1);
  auto add = [&](DbList* list, int16_t kind, const DbHandle* block) {
    b.addEntity(
        kind,
        [&](EntityHeader&, EntityRecord& r) {
          if (kind == ENT_LINE) r.line.p11[0] = 10;
          if (block) {
            r.insert.block = *block;
            r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 1;
            r.insert.rows = r.insert.columns = 1;
          }
        },
        list);
  };
  add(A.entities, ENT_BLOCK, nullptr);
  add(A.entities, ENT_INSERT, &B.handle);
  add(A.entities, ENT_ENDBLK, nullptr);
  add(B.entities, ENT_BLOCK, nullptr);
  add(B.entities, ENT_LINE, nullptr);
  add(B.entities, ENT_INSERT, &A.handle);
  add(B.entities, ENT_ENDBLK, nullptr);
  add(db->modelSpaceEntities, ENT_INSERT, &A.handle);
  std::string s = drawLayout(db, nullptr, 1);
  EXPECT_EQ(strokes(s), 1) << s;
}

TEST_F(RoadTest, OffAndFrozenLayers) {
  RoadFixture f;
  DrawingDb* db = f.b.db();
  LayerRecord zero;
  DbHandle z = f.b.layerZero();
  ASSERT_EQ(tblFindLayer(db, &z, &zero), 1);
  zero.colour = int16_t(-zero.colour);  // off: only INSERTs (and their blocks' own layers) go on
  tblReplaceLayer(db, &zero);
  std::string off = drawLayout(db, nullptr, 1);
  EXPECT_EQ(strokes(off), 0) << off;
  zero.colour = int16_t(-zero.colour);
  zero.flags |= 1;  // frozen
  tblReplaceLayer(db, &zero);
  std::string frozen = drawLayout(db, nullptr, 1);
  EXPECT_EQ(strokes(frozen), 0) << frozen;
}

}  // namespace
