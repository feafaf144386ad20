// Texts reach the device through the published line primitive, inside the layout's viewports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/text_realign.h"
#include "engine/text/text.h"
#include "tests/support/road_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

namespace {

class TextKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.start(nullptr)) << engine_.error();
    curveAdaptFactor = 0.0;
  }
  StartedEngine engine_;
};

// A text style "Standard" of width factor 1 on the font file (none: the style's default).
StyleRecord addStandardStyle(DrawingBuilder& b, const char* fontFile = nullptr) {
  DrawingDb* db = b.db();
  StyleRecord style;
  tblInitStyle(&style);
  std::strcpy(style.name, "Standard");
  if (fontFile) std::strcpy(style.fontFile, fontFile);
  style.widthFactor = 1.0;
  style.handle = b.next();
  tblAppendRecord(db, db->styles, &style.handle, &style, sizeof style);
  return style;
}

// The pen-down strokes of a recorded stream.
int strokes(const std::string& text) { return int(readRecording(text).segments.size()); }

TEST_F(TextKindsTest, TextDrawsStrokesAboveItsInsertionPoint) {
  DrawingBuilder b;
  DrawingDb* db = b.db();
  b.addActiveView(0, 0, 20, 1.0);
  const StyleRecord style = addStandardStyle(b, "no-such-font.shx");  // falls back to the built-in font
  b.addEntity(ENT_TEXT, [&](EntityHeader&, EntityRecord& r) {
    r.text.place.height = 2;
    r.text.place.widthFactor = 1;
    r.text.place.style = style.handle;
    std::strcpy(r.text.text, "HI");
  });
  std::string s = drawLayout(db, nullptr, 1);
  int lines = strokes(s);
  EXPECT_GT(lines, 2) << s;
  // "HI" sits right of and above its insertion point (the view centre, device (500, 400)).
  for (const RecordedSegment& g : readRecording(s).segments) {
    EXPECT_GE(g.x1, 499) << g.x1 << "," << g.y1;
    EXPECT_GE(g.y1, 399) << g.x1 << "," << g.y1;
    EXPECT_LE(g.y1, 400 + 2 * 40 + 2) << g.x1 << "," << g.y1;  // 40 device units per drawing unit, height 2
  }
}

// MTEXT draws through the MTEXT code; RTEXT shows the contents of the file its text names.
TEST_F(TextKindsTest, MtextAndRtext) {
  DrawingBuilder b;
  DrawingDb* db = b.db();
  db->classKinds[DB_CLASS_RTEXT] = 504;
  b.addActiveView(0, 0, 20, 1.0);
  const StyleRecord style = addStandardStyle(b);
  b.addEntity(ENT_MTEXT, [&](EntityHeader& h, EntityRecord& r) {
    h.colour = 1;
    r.mtext.height = 2;
    r.mtext.xAxis[0] = 1;
    r.mtext.attachment = 1;
    r.mtext.direction = 1;
    r.mtext.lineSpacingStyle = 1;
    r.mtext.lineSpacingFactor = 1;
    r.mtext.style = style.handle;
    std::strcpy(r.mtext.text, "MT");
  });
  std::string file = std::string(::testing::TempDir()) + "rvx_rtext.txt";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("RT", f);
    std::fclose(f);
  }
  b.addEntity(504, [&](EntityHeader& h, EntityRecord& r) {
    h.colour = 2;
    r.rtext.height = 2;
    r.rtext.p10[1] = -5;
    r.rtext.style = style.handle;
    std::strncpy(r.rtext.text, file.c_str(), sizeof r.rtext.text - 1);
  });
  std::string s = drawLayout(db, nullptr, 1);
  std::remove(file.c_str());
  size_t c1 = s.find("colour 1\n"), c2 = s.find("colour 2\n");
  ASSERT_NE(c1, std::string::npos) << s;
  ASSERT_NE(c2, std::string::npos) << s;
  EXPECT_GT(strokes(s.substr(c1, c2 - c1)), 2) << s;
  EXPECT_GT(strokes(s.substr(c2)), 2) << s;
}

// Realignment: a left/baseline text is left alone without being measured; a justified one whose
// font cannot be had is measured in the built-in font that draws it; one whose big font cannot
// be had reports the failure and keeps its point.
TEST_F(TextKindsTest, TextRealignment) {
  DrawingBuilder b;
  DrawingDb* db = b.db();
  TextParams p{};
  p.height = 1;
  p.widthFactor = 1;
  double insert[3] = {3, 4, 0};
  EXPECT_EQ(regenTextRealign(db, "AB", insert, &p, 0, "no-such-font.shx", nullptr), 1);
  EXPECT_EQ(insert[0], 3);
  p.horizAlign = 2;
  p.align2[0] = 10, p.align2[1] = 10;
  EXPECT_EQ(regenTextRealign(db, "AB", insert, &p, 0, "no-such-font.shx", "no-such-big.shx"), 0);
  EXPECT_EQ(insert[0], 3);
  EXPECT_EQ(insert[1], 4);
  // Right justified: the baseline ends at the alignment point, the text runs to its left.
  EXPECT_EQ(regenTextRealign(db, "AB", insert, &p, 0, "no-such-font.shx", nullptr), 1);
  EXPECT_LT(insert[0], 10 - 1.0);
  EXPECT_EQ(insert[1], 10);
  double q[2] = {2, 1};
  const double c[2] = {1, 1};
  regenRotateAboutPoint(q, c, M_PI / 2);
  EXPECT_NEAR(q[0], 1, 1e-12);
  EXPECT_NEAR(q[1], 2, 1e-12);
  const double a0[2] = {0, 0}, a1[2] = {3, 4};
  EXPECT_EQ(regenDistance2D(a0, a1), 5);
}

// An INSERT's attributes follow it: drawn with the INSERT's colour when BYBLOCK, and not at all
// with ATTMODE 0.
TEST_F(TextKindsTest, AttributesFollowTheirInsert) {
  DrawingBuilder b;
  DrawingDb* db = b.db();
  b.addActiveView(0, 0, 20, 1.0);
  const StyleRecord style = addStandardStyle(b);
  BlockHeader bh;
  tblInitBlock(&bh);
  std::strcpy(bh.name, "EMPTY");
  bh.handle = b.next();
  ASSERT_EQ(dbAddBlock(db, &bh), 1);
  auto add = [&](DbList* list, int16_t kind, int16_t colour) {
    b.addEntity(
        kind,
        [&](EntityHeader& h, EntityRecord& r) {
          h.colour = colour;
          if (kind == ENT_INSERT) {
            r.insert.block = bh.handle;
            r.insert.scale[0] = r.insert.scale[1] = r.insert.scale[2] = 1;
            r.insert.rows = r.insert.columns = 1;
            r.insert.attribsFollow = 1;
          }
          if (kind == ENT_ATTRIB) {
            r.attrib.place.height = 2;
            r.attrib.place.widthFactor = 1;
            r.attrib.place.style = style.handle;
            std::strcpy(r.attrib.tag, "T");
            std::strcpy(r.attrib.value, "A");
          }
        },
        list);
  };
  add(bh.entities, ENT_BLOCK, 256);
  add(bh.entities, ENT_ENDBLK, 256);
  add(db->modelSpaceEntities, ENT_INSERT, 5);
  add(db->modelSpaceEntities, ENT_ATTRIB, 0);
  add(db->modelSpaceEntities, ENT_SEQEND, 256);
  b.vars().ATTMODE = 1;
  std::string s = drawLayout(db, nullptr, 1);
  // The BLOCK and SEQEND entities send their own colour (7); the attribute's strokes all come
  // after the INSERT's colour is sent again for it.
  size_t insertColour = s.find("colour 5\n");
  size_t attribColour = s.find("colour 5\n", insertColour + 1);
  ASSERT_NE(attribColour, std::string::npos) << s;
  size_t after = s.find("colour 7\n", attribColour);
  ASSERT_NE(after, std::string::npos) << s;
  EXPECT_EQ(strokes(s.substr(0, attribColour)), 0) << s;
  EXPECT_GT(strokes(s.substr(attribColour, after - attribColour)), 1) << s;
  EXPECT_EQ(strokes(s.substr(after)), 0) << s;
  b.vars().ATTMODE = 0;
  s = drawLayout(db, nullptr, 1);
  EXPECT_EQ(strokes(s), 0) << s;
}

}  // namespace
