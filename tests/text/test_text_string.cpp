// Single-line text: control codes, placement, mirroring, oblique, the quick-text box, measuring.
#include "engine/core/codepage.h"
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

using Stream = std::vector<std::string>;

class TextString : public ShapeStyleTest {
 protected:
  TextParams params(double height) {
    TextParams p{};
    p.height = height;
    p.widthFactor = 1;
    return p;
  }
  Stream draw(const char* text, TextParams p, double minHeight = 0) {
    recorded().clear();
    double insert[3] = {100, 50, 0};
    EXPECT_EQ(textDrawString(db, insert, text, &style, &p, entity, minHeight), 1);
    return recorded();
  }
};

// In a drawing of a double-byte code page, a TrueType style pairs lead and trail bytes into one
// code whatever the character set its style names; a single-byte drawing keeps them apart.
TEST_F(TextString, DoubleByteDrawingsPairTrueTypeBytes) {
  int16_t gbk = cpFromWindowsCodePage(936), ansi = cpFromWindowsCodePage(1252);
  ASSERT_GT(gbk, 0);
  struct Case {
    int16_t codePage;
    int32_t key;
    uint16_t first;
  };
  const Case cases[] = {
      {gbk, -1, 0xD6D0},        // the GBK code of U+4E2D
      {gbk, 0, 0xD6D0},         // a style of the Western character set
      {gbk, 134 << 8, 0xD6D0},  // and of the Chinese one
      {ansi, -1, 0xD6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage * 1000 + c.key);
    FontRecord fake{};
    fake.kind = FONT_KIND_TRUETYPE;
    fake.trueTypeRequest.styleKey = c.key;
    GlyphDrawState st{};
    st.mainFont = &fake;
    const char* cursor = "\xD6\xD0";
    int16_t flags;
    uint8_t bits = 0;
    EXPECT_EQ(textNextChar(&cursor, FONT_KIND_TRUETYPE, &st, c.codePage, &flags, &bits), c.first);
  }
}

TEST_F(TextString, NextCharCodes) {
  struct Case {
    const char* text;
    uint8_t kind;
    uint16_t code;
    int16_t flags;
    const char* rest;
  };
  const uint8_t simplex = FONT_KIND_SHAPE_11, gdt = FONT_KIND_GDT | FONT_KIND_SHAPE_11;
  const Case cases[] = {
      {"%%%x", simplex, '%', 1, "x"},
      {"%%d", simplex, 256, 1, ""},
      {"%%D", gdt, 126, 1, ""},
      {"%%p", simplex, 257, 1, ""},
      {"%%c", simplex, 258, 1, ""},
      {"%%065B", simplex, 65, 1, "B"},
      {"%%200", simplex, 200, 0, ""},
      {"%%x", simplex, 'x', 1, ""},
      {"%", simplex, '%', 1, ""},
      {"\\U+0041Z", simplex, 0x41, 0, "Z"},
      {"\\U+00B0", simplex, 256, 0, ""},  // the degree sign becomes the font's degree shape
      {"\\M+18145", simplex, 0x8145, 0, ""},
      {"\\M+1818B", simplex, 256, 0, ""},
      {"\xF1", FONT_KIND_TRUETYPE, 241, 1, ""},  // ansi_1252: TrueType keeps 241
      {"\xF1", simplex, 257, 1, ""},
      {"\xF8", FONT_KIND_SHAPE_10, 127, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    int16_t flags = -1;
    uint8_t bits = 0;
    FontRecord fake{};
    fake.kind = c.kind;
    fake.trueTypeRequest.styleKey = -1;
    GlyphDrawState st{};
    st.mainFont = &fake;
    EXPECT_EQ(textNextChar(&cursor, c.kind, &st, 30, &flags, &bits), c.code);
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(cursor, c.rest);
  }
}

TEST_F(TextString, UnderlineToggleCoversTheWord) {
  TextParams p = params(10);
  Stream s = draw("%%uA%%u", p);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], "L 100.0000 48.0000 105.0000 48.0000");
}

TEST_F(TextString, PlacementObliqueAndMirroring) {
  struct Case {
    const char* name;
    double obliqueDeg;
    uint8_t genFlags;
    Stream expected;
  };
  const Case cases[] = {
      {"plain", 0, 0, {"L 100.0000 50.0000 100.0000 49.0000", "L 100.0000 49.0000 104.0000 51.0000"}},
      {"oblique 45", 45, 0, {"L 100.0000 50.0000 99.0000 49.0000", "L 99.0000 49.0000 105.0000 51.0000"}},
      {"oblique 86 is upright", 86, 0, {"L 100.0000 50.0000 100.0000 49.0000", "L 100.0000 49.0000 104.0000 51.0000"}},
      {"oblique 90 is upright", 90, 0, {"L 100.0000 50.0000 100.0000 49.0000", "L 100.0000 49.0000 104.0000 51.0000"}},
      {"oblique 405 is 45", 405, 0, {"L 100.0000 50.0000 99.0000 49.0000", "L 99.0000 49.0000 105.0000 51.0000"}},
      {"backwards", 0, 2, {"L 100.0000 50.0000 100.0000 49.0000", "L 100.0000 49.0000 96.0000 51.0000"}},
      {"upside down", 0, 4, {"L 100.0000 50.0000 100.0000 51.0000", "L 100.0000 51.0000 104.0000 49.0000"}},
      {"both", 0, 6, {"L 100.0000 50.0000 100.0000 51.0000", "L 100.0000 51.0000 96.0000 49.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextParams p = params(10);
    p.oblique = c.obliqueDeg * 3.14159265358979323846 / 180;
    p.genFlags = c.genFlags;
    EXPECT_EQ(draw("A", p), c.expected);
  }
  // The style's generation flags count too.
  style.genFlags = 2;
  EXPECT_EQ(draw("A", params(10))[1], "L 100.0000 49.0000 96.0000 51.0000");
}

TEST_F(TextString, RotationTurnsAboutTheInsertionPoint) {
  TextParams p = params(10);
  p.rotation = 3.14159265358979323846 / 2;
  EXPECT_EQ(draw("A", p), (Stream{"L 100.0000 50.0000 101.0000 50.0000", "L 101.0000 50.0000 99.0000 54.0000"}));
}

TEST_F(TextString, BoxFormsStandInForSmallAndQuickText) {
  // Below the minimum height: only the baseline, characters x height x width factor long.
  Stream s = draw("AB", params(0.5), 3);
  EXPECT_EQ(s, Stream{"L 100.0000 50.0000 101.0000 50.0000"});
  // Quick text: baseline, left side, top, right side.
  db->headerVars->QTEXTMODE = 1;
  s = draw("AB", params(10));
  EXPECT_EQ(s, (Stream{"L 100.0000 50.0000 120.0000 50.0000", "L 100.0000 50.0000 100.0000 60.0000",
                       "L 100.0000 60.0000 120.0000 60.0000", "L 120.0000 60.0000 120.0000 50.0000"}));
  // Upside down: the box lies below the baseline.
  TextParams p = params(10);
  p.genFlags = 4;
  s = draw("AB", p);
  EXPECT_EQ(s[1], "L 100.0000 50.0000 100.0000 40.0000");
}

TEST_F(TextString, BlankTextDrawsNothing) {
  EXPECT_TRUE(draw("   ", params(10)).empty());
  EXPECT_TRUE(draw("", params(10)).empty());
}

TEST_F(TextString, DamagedNumbersDrawNothingOrSafely) {
  TextParams p = params(std::nan(""));
  EXPECT_TRUE(draw("A", p).empty());
  p = params(10);
  p.oblique = std::numeric_limits<double>::infinity();
  EXPECT_EQ(draw("A", p).size(), 2u);
  p.oblique = 1e300;
  EXPECT_EQ(draw("A", p).size(), 2u);
}

TEST_F(TextString, MissingFontFallsBackToSimplex) {
  style.fontFile = "nosuchfont";
  Stream s = draw("A", params(21));
  EXPECT_FALSE(s.empty());
}

TEST_F(TextString, MeasureWorksOnACopy) {
  TextParams p = params(10);
  p.genFlags = 4;
  double box[8], descent = 0;
  ASSERT_EQ(textMeasure(db, "AA", &p, 0, file.c_str(), nullptr, 0, box, &descent), 1);
  EXPECT_EQ(p.height, 10);  // unchanged
  EXPECT_NEAR(descent, -2, 1e-12);
  // Upside down in its own frame: the strokes span y -1..2 (the second A starts one unit up),
  // mirrored to -2..1; x 0..9.
  EXPECT_NEAR(box[0], 0, 1e-9);
  EXPECT_NEAR(box[4], 9, 1e-9);
  EXPECT_NEAR(box[1], -2, 1e-9);
  EXPECT_NEAR(box[5], 1, 1e-9);
  EXPECT_TRUE(recorded().empty());
  // Then drawing the same record draws it upside down.
  Stream s = draw("A", p);
  EXPECT_EQ(s[0], "L 100.0000 50.0000 100.0000 51.0000");
}

TEST_F(TextString, MeasureFailsWithoutFonts) {
  TextParams p = params(10);
  double box[8] = {7, 7, 7, 7, 7, 7, 7, 7}, descent = 0;
  EXPECT_EQ(textMeasure(db, "A", &p, 0, "nosuch", nullptr, 0, box, &descent), 0);
  EXPECT_EQ(gEngine->errorCode, 296);
  EXPECT_EQ(box[0], 7);
  EXPECT_EQ(textMeasure(db, "A", &p, 0, file.c_str(), "nosuchbig", 0, box, &descent), 0);
  EXPECT_EQ(gEngine->errorCode, 297);
}

TEST_F(TextString, FitMeasureCountsTheAdvance) {
  TextParams p = params(10);
  p.horizAlign = 5;
  double box[8], descent;
  ASSERT_EQ(textMeasure(db, "A ", &p, 0, file.c_str(), nullptr, 0, box, &descent), 1);
  EXPECT_NEAR(box[4], 11, 1e-9);  // 5 for A, 6 for the blank
}

TEST_F(TextString, VerticalAngles) {
  const double pi = 3.14159265358979323846;
  EXPECT_EQ(textAngleIsVertical(pi / 2), 1);
  EXPECT_EQ(textAngleIsVertical(3 * pi / 2), 1);
  EXPECT_EQ(textAngleIsVertical(-pi / 2), 1);
  EXPECT_EQ(textAngleIsVertical(89.9 * pi / 180), 0);
  EXPECT_EQ(textAngleIsVertical(0), 0);
}

TEST_F(TextString, ArcExtentsSkipsArcsBelowOneChord) {
  double box[8] = {1e300, 1e300, 0, 1, -1e300, -1e300, 0, 1};
  double c[3] = {0, 0, 0};
  textArcExtents(db, c, 0, 0.05, 1, nullptr, 1, 1, box, nullptr, 1);
  EXPECT_EQ(box[0], 1e300);
  textArcExtents(db, c, 0, 3.14159265358979323846, 1, nullptr, 1, 1, box, nullptr, 1);
  EXPECT_NEAR(box[5], 1, 1e-9);
  EXPECT_NEAR(box[0], -1, 1e-9);
}

TEST_F(TextString, CountChars) {
  EXPECT_EQ(textCountChars("AB\\U+00B0C", 30), 4);
  EXPECT_EQ(textCountChars("\\M+18145x", 30), 2);
}

}  // namespace

namespace {

TEST_F(TextString, DegreeCodeDrawsTheBuiltinDegreeShape) {
  style.fontFile = "";  // the built-in SIMPLEX
  TextParams p = params(21);
  Stream viaCode = draw("%%d", p);
  ASSERT_FALSE(viaCode.empty());
  // The same strokes as shape 256 of SIMPLEX drawn directly at the insertion point.
  recorded().clear();
  GlyphDrawState st{};
  st.mainFont = gEngine->builtinSimplex;
  st.scaleX = st.scaleY = 1;
  st.penVisible = 1;
  st.unitHeight = 21;
  ASSERT_EQ(fontSelectGlyph(db, st.mainFont, nullptr, 256, 0), st.mainFont);
  shxDrawShape(db, 256, st.mainFont, &st, 0, nullptr, nullptr);
  ASSERT_EQ(recorded().size(), viaCode.size());
  // Both through the GDT font: shape 126 there.
  style.fontFile = "gdt";
  EXPECT_EQ(draw("%%d", p).size(), viaCode.size());
}

}  // namespace
