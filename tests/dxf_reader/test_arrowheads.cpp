// Arrowhead blocks and the pre-2000 fit split.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/list.h"
#include "engine/core/reader.h"
#include "engine/regen/arrowheads.h"
#include "tests/support/engine_session.h"

namespace {

// Gives each test a freshly loaded drawing with an empty ENTITIES section. TearDown closes it
// while session_ still exists, since members are destroyed only after TearDown has run.
class ArrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.startHandlesAtOne();
    const char* dxf = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    db = dbLoadDrawingMemory(dxf, std::strlen(dxf), "empty.dxf");
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override { dbClose(db); }
  // Kinds of the block's entities in order.
  std::string kinds(const DbHandle& block) {
    // An unknown block gives an empty string, which matches none of the expected lists.
    DbList* list = dbFindBlockEntry(db, &block);
    std::string out;
    if (!list) return out;
    EntityHeader h;
    static EntityRecord r;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) out += std::to_string(h.kind) + " ";
    return out;
  }
  DrawingDb* db = nullptr;

 private:
  EngineSession session_;
};

// Each list is framed by 12 and 13, the block's begin and end, so "_NONE" holds nothing between
// them. Names work with or without the underscore and in mixed case.
TEST_F(ArrowTest, NamedArrowheadsMakeTheirGeometry) {
  struct {
    const char* name;
    const char* kinds;
  } cases[] = {
      {"_CLOSED", "12 1 1 1 1 13 "},    {"closed", "12 1 1 1 1 13 "},    {"_NONE", "12 13 "},
      {"_Dot", "12 19 20 20 17 1 13 "}, {"_ORIGIN", "12 3 1 13 "},       {"_BoxFilled", "12 11 1 13 "},
      {"INTEGRAL", "12 8 8 13 "},       {"_DATUMBLANK", "12 1 1 1 13 "},
  };
  static BlockHeader work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbHandle h{};
    ASSERT_EQ(arrowCreateBlock(db, &work, c.name, &h), 1);
    EXPECT_FALSE(dbHandleIsNull(h));
    EXPECT_EQ(kinds(h), c.kinds);
    DbHandle found{};
    EXPECT_EQ(dbFindBlockByName(db, c.name, &found), 1);
  }
  for (const char* bad : {"", "_NOSUCH"}) {
    DbHandle h{};
    // The handle starts out non-null, so the check below proves that a failed call clears it.
    h.b[7] = 9;
    EXPECT_EQ(arrowCreateBlock(db, &work, bad, &h), 0);
    EXPECT_TRUE(dbHandleIsNull(h));
  }
}

TEST_F(ArrowTest, ClosedArrowLinesAreTheUnitGeometry) {
  static BlockHeader work;
  DbHandle h{};
  ASSERT_EQ(arrowCreateBlock(db, &work, "_CLOSED", &h), 1);
  DbList* list = dbFindBlockEntry(db, &h);
  ASSERT_NE(list, nullptr);
  EntityHeader eh;
  static EntityRecord r;
  dbRewindEntities(list);
  ASSERT_EQ(dbNextEntity(list, &eh, &r), 1);  // BLOCK
  ASSERT_EQ(dbNextEntity(list, &eh, &r), 1);
  EXPECT_EQ(eh.kind, ENT_LINE);
  // Colour 0, lineweight -2 and the ByBlock linetype all mean ByBlock: the arrowhead takes its
  // looks from whatever inserts it.
  EXPECT_EQ(eh.colour, 0);
  EXPECT_EQ(eh.lineweight, -2);
  EXPECT_EQ(dbHandleCompare(eh.linetype, db->byBlockLinetype), 0);
  EXPECT_DOUBLE_EQ(r.line.p10[0], -1.0);
  // The stored value is the six-digit decimal, not 1.0 / 6, which this comparison would reject.
  EXPECT_DOUBLE_EQ(r.line.p10[1], 0.166667);
  EXPECT_DOUBLE_EQ(r.line.p11[0], 0.0);
}

// Old fit values 4 and 5 split into fit 3 plus a text movement of 1 or 2, while 0 and 3 pass
// through with movement 0. An input of -1 comes out as 255 because the result is unsigned.
TEST(DimSplitFit, Table) {
  struct {
    int8_t in;
    uint8_t fit;
    int16_t move;
  } cases[] = {{0, 0, 0}, {3, 3, 0}, {4, 3, 1}, {5, 3, 2}, {-1, 255, 0}};
  for (const auto& c : cases) {
    // 99 is no expected result, so an output left unwritten fails the test.
    uint8_t fit = 99;
    int16_t move = 99;
    dimSplitFit(c.in, &fit, &move);
    // Without the cast, an int8_t would print as a character.
    EXPECT_EQ(fit, c.fit) << int(c.in);
    EXPECT_EQ(move, c.move) << int(c.in);
  }
}

}  // namespace
