// The shape interpreter: recorded line and arc calls for shapes whose results were worked out
// by hand (see fixtures/testshapes.shp; pen from 0,0, scale 1, identity matrices).
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

class Shapes : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    font = fontFind(db, fontPath("testshapes.shx").c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1);
    ASSERT_NE(font, nullptr);
  }
  std::vector<std::string> draw(uint16_t code, uint8_t styleFlags = 0) {
    recorded().clear();
    st = GlyphDrawState{};
    st.mainFont = font;
    st.scaleX = st.scaleY = 1;
    st.penVisible = 1;
    st.styleFlags = styleFlags;
    st.unitHeight = font->above;
    gText.stackTop = -1;
    FontRecord* g = fontSelectGlyph(db, font, nullptr, code, 0);
    EXPECT_EQ(g, font);
    if (g) shxDrawShape(db, code, g, &st, 0, nullptr, nullptr);
    return recorded();
  }
  FontRecord* font = nullptr;
  GlyphDrawState st{};
};

using Stream = std::vector<std::string>;

TEST_F(Shapes, GoldenStreams) {
  struct Case {
    uint16_t code;
    uint8_t styleFlags;
    Stream expected;
    double endX, endY;
  };
  const Case cases[] = {
      // 0x1C: (0,-1); 0x41: (+4,+2); pen up, 0x10 moves without drawing.
      {65, 0, {"L 0.0000 0.0000 0.0000 -1.0000", "L 0.0000 -1.0000 4.0000 1.0000"}, 5, 1},
      // Code 10, radius 2, octant byte 0: full circle about (-2,0), pen back at its start.
      {66, 0, {"A -2.0000 0.0000 r2.0000 0.0000 6.2832"}, 0, 0},
      // 0x94: clockwise from 45 degrees through 0 to 225 degrees; passed as 225..405 degrees.
      {67, 0, {"A -0.7071 -0.7071 r1.0000 3.9270 7.0686"}, -1.4142, -1.4142},
      // Code 14 skips "8,0,-5" in horizontal text ...
      {68, 0, {"L 0.0000 0.0000 1.0000 0.0000"}, 1, 0},
      // ... and runs it in vertical text.
      {68, 4, {"L 0.0000 0.0000 0.0000 -5.0000", "L 0.0000 -5.0000 1.0000 -5.0000"}, 1, -5},
      // Six pushes keep five; seven pops restore the first five and do nothing more.
      {69, 0, {"L 1.0000 0.0000 2.0000 0.0000"}, 2, 0},
      // Bulge 127 from (0,0) to (4,0): the half circle below the chord.
      {71, 0, {"A 2.0000 0.0000 r2.0000 3.1416 6.2832"}, 4, 0},
      // A subshape, then the pen goes on from its end (pen down again after the subshape).
      {72, 0, {"L 0.0000 0.0000 0.0000 -1.0000", "L 0.0000 -1.0000 4.0000 1.0000", "L 5.0000 1.0000 6.0000 1.0000"}, 6, 1},
      // Scale x3, then /3.
      {73, 0, {"L 0.0000 0.0000 3.0000 0.0000", "L 3.0000 0.0000 4.0000 0.0000"}, 4, 0},
      // Code 9 pairs until 0,0.
      {74, 0, {"L 0.0000 0.0000 2.0000 0.0000", "L 2.0000 0.0000 2.0000 2.0000"}, 2, 2},
      // The last shape has no 0 byte: the end of the data ends it.
      {1000, 0, {"L 0.0000 0.0000 1.0000 0.0000"}, 1, 0},
      // A level glyph: down, across, up, then the pen moves on without drawing.
      {77, 0, {"L 0.0000 0.0000 0.0000 -1.0000", "L 0.0000 -1.0000 3.0000 -1.0000", "L 3.0000 -1.0000 3.0000 0.0000"}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.code) + " flags " + std::to_string(c.styleFlags));
    EXPECT_EQ(draw(c.code, c.styleFlags), c.expected);
    EXPECT_NEAR(st.penX, c.endX, 1e-4);
    EXPECT_NEAR(st.penY, c.endY, 1e-4);
  }
}

TEST_F(Shapes, SelfReferencingSubshapeStopsAtTheDepthLimit) {
  Stream s = draw(70);
  EXPECT_EQ(s.size(), static_cast<size_t>(TEXT_MAX_SHAPE_DEPTH + 1));
  EXPECT_EQ(s.back(), "L 16.0000 0.0000 17.0000 0.0000");
}

TEST_F(Shapes, MissingCodeFallsBackToQuestionMarkThenBlank) {
  EXPECT_EQ(draw(90), Stream{"L 0.0000 0.0000 1.0000 0.0000"});  // '?' is shape 63
  FontRecord* simplexLike = gEngine->builtinSimplex;
  EXPECT_EQ(fontSelectGlyph(db, simplexLike, nullptr, 0xFFF0, 0), simplexLike);
}

TEST_F(Shapes, UnderlineAndOverlineFollowTheAdvance) {
  recorded().clear();
  st = GlyphDrawState{};
  st.mainFont = font;
  st.scaleX = st.scaleY = 1;
  st.penVisible = 1;
  st.unitHeight = 10;
  ASSERT_EQ(fontSelectGlyph(db, font, nullptr, 32, 0), font);
  shxDrawShape(db, 32, font, &st, 3, nullptr, nullptr);
  EXPECT_EQ(recorded(), (Stream{"L 0.0000 12.0000 6.0000 12.0000", "L 0.0000 -2.0000 6.0000 -2.0000"}));
}

TEST_F(Shapes, MeasuringGrowsTheBoxWithoutDrawing) {
  gEngine->publishedLine = nullptr;
  gEngine->publishedArc = reinterpret_cast<EngRoutine>(&textArcExtents);
  st = GlyphDrawState{};
  st.mainFont = font;
  st.scaleX = st.scaleY = 1;
  st.penVisible = 1;
  double box[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
  Mat4 id;
  matSetIdentity(id);
  recorded().clear();
  ASSERT_EQ(fontSelectGlyph(db, font, nullptr, 71, 0), font);
  shxDrawShape(db, 71, font, &st, 0, box, &id);
  EXPECT_TRUE(recorded().empty());
  EXPECT_NEAR(box[0], 0, 1e-9);
  EXPECT_NEAR(box[4], 4, 1e-9);
  EXPECT_NEAR(box[1], -2, 0.01);
  EXPECT_NEAR(box[5], 0, 1e-9);
}

TEST_F(Shapes, BigFontProbeAndEscapeRanges) {
  FontRecord* big = fontFind(db, fontPath("big.shx").c_str(), FONT_KIND_BIG, nullptr, nullptr, -1);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(fontSelectGlyph(db, font, big, 0x8145, 1), big);
  EXPECT_EQ(fontSelectGlyph(db, font, big, 0x8246, 1), big);
  // 65 is probed too (the big font has escape ranges) and found there.
  EXPECT_EQ(fontSelectGlyph(db, font, big, 0x41, 1), big);
  // 66 is not in the big index: the main font answers.
  EXPECT_EQ(fontSelectGlyph(db, font, big, 66, 1), font);
  // Flag 8: never the big font.
  EXPECT_EQ(fontSelectGlyph(db, font, big, 0x41, GLYPH_NO_BIG), font);
  // The glyph drawn from the big font: 0x18 = one unit in direction 8, (-1, 0).
  recorded().clear();
  st = GlyphDrawState{};
  st.mainFont = font;
  st.bigFont = big;
  st.scaleX = st.scaleY = 1;
  st.penVisible = 1;
  ASSERT_EQ(fontSelectGlyph(db, font, big, 0x8145, 1), big);
  shxDrawShape(db, 0x8145, big, &st, 0, nullptr, nullptr);
  EXPECT_EQ(recorded(), Stream{"L 0.0000 0.0000 -1.0000 0.0000"});
}

TEST_F(Shapes, UnicodeFontConvertsFromTheDrawingCodePage) {
  FontRecord* uni = fontFind(db, fontPath("uni.shx").c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1);
  ASSERT_NE(uni, nullptr);
  // In ansi_1251 the byte 0xC6 is U+0416.
  db->headerVars->DWGCODEPAGE = 29;
  recorded().clear();
  st = GlyphDrawState{};
  st.mainFont = uni;
  st.scaleX = st.scaleY = 1;
  st.penVisible = 1;
  ASSERT_EQ(fontSelectGlyph(db, uni, nullptr, 0xC6, GLYPH_IN_CODEPAGE), uni);
  shxDrawShape(db, 0xC6, uni, &st, 0, nullptr, nullptr);
  EXPECT_EQ(recorded(), Stream{"L 0.0000 0.0000 0.0000 1.0000"});
}

TEST_F(Shapes, SpecialCodesByKind) {
  EXPECT_EQ(fontDegreeCode(FONT_KIND_GDT | FONT_KIND_SHAPE_11), 126);
  EXPECT_EQ(fontDegreeCode(FONT_KIND_SHAPE_11), 256);
  EXPECT_EQ(fontDegreeCode(FONT_KIND_SHAPE_10), 127);
  EXPECT_EQ(fontDegreeCode(FONT_KIND_UNIFONT), 176);
  EXPECT_EQ(fontPlusMinusCode(FONT_KIND_SIMPLEX6 | FONT_KIND_SHAPE_11), 177);
  EXPECT_EQ(fontPlusMinusCode(FONT_KIND_SHAPE_127_248), 241);
  EXPECT_EQ(fontDiameterCode(FONT_KIND_UNIFONT), 8709);
  EXPECT_EQ(fontDiameterCode(FONT_KIND_TRUETYPE), 216);
  EXPECT_EQ(fontDiameterCode(FONT_KIND_SHAPE_11), 258);
}

TEST_F(Shapes, ShapeByNameSearchesTheLoadedIndexAndCaches) {
  std::string file = fontPath("testshapes.shx");
  TextStyleInfo styles[2] = {};
  styles[0].styleFlags = 0;  // not a shape style
  styles[0].fontFile = file.c_str();
  styles[1].styleFlags = 1;
  styles[1].fontFile = file.c_str();
  styles[1].handle.b[7] = 0x2A;
  DbHandle h{};
  uint16_t number = 99;
  EXPECT_EQ(shxFindShapeByName(db, "BULGE", styles, 2, &h, &number), 1);
  EXPECT_EQ(number, 71);
  EXPECT_EQ(h.b[7], 0x2A);
  EXPECT_EQ(shxFindShapeByName(db, "NOSUCH", styles, 2, &h, &number), 0);
  EXPECT_EQ(number, 0);
  // From the cache even when no style is passed.
  EXPECT_EQ(shxFindShapeByName(db, "BULGE", nullptr, 0, &h, &number), 1);
  EXPECT_EQ(number, 71);
}

}  // namespace
