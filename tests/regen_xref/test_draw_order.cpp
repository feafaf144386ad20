// A SORTENTSTABLE that names only some entities of a block: those get the table's sort handles,
// the others sort by their own handles among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/xdata.h"
#include "tests/support/road_fixture.h"

namespace {

EntityHeader gH;
EntityRecord gR;

DbHandle lineOfColour(DrawingBuilder& b, int16_t colour) {
  gH.kind = ENT_LINE;
  dbInitEntityRecord(b.db(), &gH, &gR);
  gH.handle = b.next();
  gH.layer = b.layerZero();
  gH.colour = colour;
  gR.line.p11[0] = 1;
  dbAppendEntity(b.db(), b.db()->modelSpaceEntities, &gH, &gR);
  return gH.handle;
}

uint64_t value(const DbHandle& h) {
  uint64_t v = 0;
  for (uint8_t x : h.b) v = v << 8 | x;
  return v;
}

TEST(DrawOrder, PartialTableSortsTheRestByTheirOwnHandles) {
  TestEngine engine;
  DrawingBuilder b;
  b.addActiveView(50, 50, 100, 1.0);
  DrawingDb* db = b.db();
  // Four lines with gaps between their handles, so that sort handles can fall between them.
  DbHandle h[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = lineOfColour(b, int16_t(i + 1));
    b.next(), b.next(), b.next();
  }
  const DbHandle absent = b.next();  // names no entity of the block: dropped
  // Line 4 goes between lines 1 and 2, line 1 after line 3; lines 2 and 3 keep their handles.
  ASSERT_TRUE(b.sortModelSpace({h[3], absent, h[0]},
                               {testHandle(value(h[0]) + 1), testHandle(1), testHandle(value(h[2]) + 1)}));

  std::string out = drawLayout(db, nullptr, 1);
  std::vector<size_t> at;
  for (const char* k : {"colour 4\n", "colour 2\n", "colour 3\n", "colour 1\n"}) at.push_back(out.find(k));
  for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i << "\n" << out;
  EXPECT_LT(at[0], at[1]) << out;
  EXPECT_LT(at[1], at[2]) << out;
  EXPECT_LT(at[2], at[3]) << out;
}

}  // namespace
