// MTEXT: line spacing, wrapping, format codes, colours, stacks, frames and attachment.
#include "engine/core/device.h"
#include "engine/core/entity.h"
#include "engine/text/mtext.h"
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

using Stream = std::vector<std::string>;

void recordColor(DrawingDb*, int16_t c) { recorded().push_back("C " + std::to_string(c)); }

class Mtext : public ShapeStyleTest {
 protected:
  void SetUp() override {
    ShapeStyleTest::SetUp();
    for (int i = 0; i < 256; ++i) engColorMap[i] = static_cast<int16_t>(i);
    textSetColorHook = recordColor;
  }
  void TearDown() override {
    textSetColorHook = nullptr;
    gText.frameRequest = DbHandle{};
    ShapeStyleTest::TearDown();
  }
  Stream draw(const char* text, double refWidth = 0, int16_t spacing = 2, uint8_t attachment = 1) {
    mt = MtextParams{};
    mt.height = 10;
    mt.refWidth = refWidth;
    mt.attachment = attachment;
    mt.spacingStyle = spacing;
    mt.spacingFactor = 1;
    mt.contents = text;
    recorded().clear();
    EXPECT_EQ(mtextDrawEntity(db, &mt, &style, entity, 7, 5, 3, 1), 1);
    return recorded();
  }
  // The distinct baselines of the level glyph 'M' (its first stroke goes down from the baseline).
  static std::vector<std::string> baselines(const Stream& s) {
    std::vector<std::string> ys;
    for (const std::string& l : s) {
      if (l[0] != 'L') continue;
      std::stringstream ss(l.substr(2));
      double x1, y1, x2, y2;
      ss >> x1 >> y1 >> x2 >> y2;
      if (x1 != x2 || std::fabs(y1 - y2 - 1) > 1e-9) continue;
      std::string y = fmt(y1);
      if (std::find(ys.begin(), ys.end(), y) == ys.end()) ys.push_back(y);
    }
    return ys;
  }
  MtextParams mt{};
};

TEST_F(Mtext, ExactSpacingPlacesTheSecondParagraph) {
  Stream s = draw("A\\PA");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], "L 0.0000 -10.0000 0.0000 -11.0000");
  EXPECT_EQ(s[2], "L 0.0000 -26.6667 0.0000 -27.6667");
  EXPECT_NEAR(mt.measuredHeight, 10 + 16.66667 + 1, 1e-4);
  EXPECT_NEAR(mt.measuredWidth, 4, 1e-9);
}

TEST_F(Mtext, AtLeastSpacingUsesLineHeights) {
  Stream s = draw("A\\PA", 0, 1);
  // Second line: f x (P/3 + H/3 + L) = 10/3 + 10/3 + 10 below the first.
  EXPECT_EQ(s[2], "L 0.0000 -26.6667 0.0000 -27.6667");
  s = draw("{\\H2x;A}A", 0, 1);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], "L 0.0000 -20.0000 0.0000 -22.0000");    // twice the height
  EXPECT_EQ(s[2], "L 10.0000 -20.0000 10.0000 -21.0000");  // back to the height before the brace
}

TEST_F(Mtext, WrapsAtTheLastBlank) {
  // M advances 4, the blank 6: "MMM " is 18 wide and the next M would end at 22.
  Stream s = draw("MMM MMM", 20);
  EXPECT_EQ(baselines(s), (std::vector<std::string>{"-10.0000", "-26.6667"}));
  EXPECT_EQ(s.size(), 18u);
  // The second line starts at the left edge.
  EXPECT_EQ(s[9], "L 0.0000 -26.6667 0.0000 -27.6667");
}

// A word wider than the wrap width is not broken: it takes a line of its own and runs past the
// width, and the words around it wrap as usual. Each M advances 4 and a blank 6.
TEST_F(Mtext, AWordWiderThanTheWidthStaysWhole) {
  struct Case {
    const char* text;
    double width;
    std::vector<size_t> wordsPerLine;  // the M-words of each line, in order
  };
  const Case cases[] = {
      {"MMMMMMMM", 10, {1}},              // 32 wide: one line
      {"MMMMMMMM", 1.5, {1}},             // narrower than one M
      {"MM MMMMMMMM MM", 10, {1, 1, 1}},  // the long word alone between the short ones
      {"MMMMMMMM MM MM", 24, {1, 2}},     // "MM MM" is 8 + 6 + 8 = 22: fits after the long word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stream s = draw(c.text, c.width);
    std::vector<std::string> lines = baselines(s);
    ASSERT_EQ(lines.size(), c.wordsPerLine.size());
    // Every M of the text is drawn (three strokes each), none lost or repeated at a break.
    size_t ms = 0;
    for (const char* p = c.text; *p; ++p) ms += *p == 'M';
    EXPECT_EQ(s.size(), 3 * ms);
    // Each line starts at the left edge with an M: its first stroke is at x = 0.
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string first = "L 0.0000 " + lines[i] + " 0.0000 ";
      bool found = false;
      for (const std::string& l : s) found = found || l.rfind(first, 0) == 0;
      EXPECT_TRUE(found) << "line " << i;
    }
    // The words of each line: the gaps of 6 between Ms on the same baseline mark a new word.
    for (size_t i = 0; i < lines.size(); ++i) {
      std::vector<double> xs;
      for (const std::string& l : s) {
        std::stringstream ss(l.substr(2));
        double x1, y1, x2, y2;
        ss >> x1 >> y1 >> x2 >> y2;
        if (fmt(y1) == lines[i] && x1 == x2 && std::fabs(y1 - y2 - 1) < 1e-9) xs.push_back(x1);
      }
      std::sort(xs.begin(), xs.end());
      size_t words = xs.empty() ? 0 : 1;
      for (size_t k = 1; k < xs.size(); ++k) words += xs[k] - xs[k - 1] > 5 ? 1 : 0;
      EXPECT_EQ(words, c.wordsPerLine[i]) << "line " << i;
    }
  }
}

TEST_F(Mtext, NarrowReferenceWidthNeverWraps) {
  Stream s = draw("MMM MMM", 1.0);  // a tenth of the height: no wrapping
  EXPECT_EQ(baselines(s).size(), 1u);
}

TEST_F(Mtext, ColourCodesKeepTheirOwnField) {
  Stream s = draw("\\C1;A\\C256;A");
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], "C 1");
  EXPECT_EQ(s[3], "C 5");  // the layer colour
  // 513 would be the overline code if colours shared the character codes: nothing happens.
  s = draw("\\C513;A");
  EXPECT_EQ(s.size(), 2u);
  s = draw("{\\C2;A}A");
  EXPECT_EQ(s[0], "C 2");
  EXPECT_EQ(s[3], "C 7");  // the brace restores the entity colour
}

TEST_F(Mtext, OverlineAndUnderlineCodes) {
  Stream s = draw("\\LA\\lA");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[2], "L 0.0000 -12.0000 5.0000 -12.0000");
}

TEST_F(Mtext, StackedFractionDrawsItsBar) {
  Stream s = draw("\\S1/2;");
  // '1' and '2' are not in the font: '?' stands in, one unit long.
  EXPECT_NE(std::find(s.begin(), s.end(), "L 0.0000 -8.3333 1.0000 -8.3333"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), "L 0.0000 -6.6667 1.0000 -6.6667"), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), "L 0.0000 -10.0000 1.0000 -10.0000"), s.end());
  s = draw("\\S1^2;");
  EXPECT_EQ(s.size(), 2u);  // no bar
}

TEST_F(Mtext, PendingFrameIsDrawnOnceAroundItsOwnNote) {
  EntityHeader other{}, note{};
  other.handle.b[0] = 2;
  note.handle.b[0] = 1;
  EntityHeader* saved = gEngine->currentHeader;
  gText.frameRequest.b[0] = 1;
  gText.frameGap = 1;
  // Another MTEXT drawn while the leader's request is pending gets no frame.
  gEngine->currentHeader = &other;
  EXPECT_EQ(draw("A").size(), 2u);
  EXPECT_FALSE(dbHandleIsNull(gText.frameRequest));
  gEngine->currentHeader = &note;
  Stream s = draw("A");
  gEngine->currentHeader = saved;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[2], "L -1.0000 -12.0000 5.0000 -12.0000");
  EXPECT_EQ(s[4], "L 5.0000 1.0000 -1.0000 1.0000");
  EXPECT_TRUE(dbHandleIsNull(gText.frameRequest));
}

TEST_F(Mtext, MiddleCentreAttachment) {
  Stream s = draw("A", 0, 2, 5);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "L -2.0000 -4.5000 -2.0000 -5.5000");
}

TEST_F(Mtext, BlanksAndTrailingBreaks) {
  EXPECT_TRUE(draw("    ").empty());
  EXPECT_TRUE(draw("").empty());
  // A blank before \P goes with the break.
  Stream s = draw("M \\PM");
  EXPECT_EQ(baselines(s).size(), 2u);
  // A final "\P}" gets one more line, which counts in the height.
  draw("{A\\P}");
  double withBreak = mt.measuredHeight;
  draw("{A}");
  EXPECT_GT(withBreak, mt.measuredHeight + 10);
}

TEST_F(Mtext, DeepBracesAndLongFontNames) {
  Stream s = draw("{{{{{{{{{\\H2x;A}A}}}}}}}}A");
  EXPECT_EQ(s.size(), 6u);
  std::string longFont = "\\F" + std::string(500, 'q') + ";A";
  s = draw(longFont.c_str());
  EXPECT_FALSE(s.empty());  // the unknown font falls back to SIMPLEX
}

TEST_F(Mtext, UnformattedTextTakesCodesLiterally) {
  mt = MtextParams{};
  mt.height = 10;
  mt.attachment = 1;
  mt.spacingStyle = 2;
  mt.spacingFactor = 1;
  mt.contents = "M\nM";
  recorded().clear();
  mtextDrawEntity(db, &mt, &style, entity, 7, 5, 3, 0);
  EXPECT_EQ(baselines(recorded()).size(), 2u);
  EXPECT_EQ(gText.formatCodes, 1);
}

TEST_F(Mtext, TokensOfEveryKind) {
  struct Case {
    const char* text;
    int16_t kind;
    uint16_t code;
    double value;
    const char* rest;
  };
  const Case cases[] = {
      {"\\H2.5x;Z", 'H', 0, 2.5, "Z"},
      {"\\Q15;Z", 'Q', 0, 15, "Z"},
      {"\\T1.2Z", 'T', 0, 1.2, "Z"},
      {"\\PZ", MTEXT_TOKEN_BREAK, 0, 0, "Z"},
      {"\\~Z", 0, MTEXT_NBSP, 0, "Z"},
      {"\\SZ", 0, MTEXT_STACK, 0, "Z"},
      {"\\\\Z", 0, '\\', 0, "Z"},
      {"\\UZ", 0, '\\', 0, "UZ"},
      {"{Z", '{', 0, 0, "Z"},
      {"  ", 0, 0, 0, ""},
      {" \\PZ", MTEXT_TOKEN_BREAK, 0, 0, "Z"},
      {"%%vZ", 0, ' ', 0, "Z"},
      {"\\U+0041Z", 0, 0x41, 0, "Z"},
  };
  FontRecord* f = fontFind(db, file.c_str(), FONT_WANT_MAIN, nullptr, nullptr, -1);
  ASSERT_NE(f, nullptr);
  gText.formatCodes = 1;
  gText.wrapping = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cur = c.text;
    uint16_t code = 0;
    MtextToken tok{};
    int16_t flags;
    int16_t r = mtextNextToken(db, &cur, f->kind, nullptr, f, &code, &tok, &flags);
    if (!*c.rest && c.kind == 0 && c.code == 0) {
      EXPECT_EQ(r, 0);
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(tok.kind, c.kind);
    EXPECT_EQ(code, c.code);
    EXPECT_NEAR(tok.value, c.value, 1e-12);
    EXPECT_STREQ(cur, c.rest);
  }
}

}  // namespace

namespace {

// The x of the first stroke of each M (its downward stroke from the baseline) on each baseline.
std::vector<std::pair<std::string, double>> mStarts(const std::vector<std::string>& s) {
  std::vector<std::pair<std::string, double>> out;
  for (const std::string& l : s) {
    if (l[0] != 'L') continue;
    std::stringstream ss(l.substr(2));
    double x1, y1, x2, y2;
    ss >> x1 >> y1 >> x2 >> y2;
    if (x1 == x2 && std::fabs(y1 - y2 - 1) < 1e-9) out.push_back({fmt(y1), x1});
  }
  return out;
}

}  // namespace

// Paragraph codes (\p...;) are read, not drawn: their alignment places each line of a wrapping
// text within the reference width (M's ink spans 3 of its advance of 4, so "MM" inks 7 wide),
// and their indents and tab stops draw nothing.
TEST_F(Mtext, ParagraphCodesAlignLinesInTheReferenceWidth) {
  struct Case {
    const char* text;
    double width;
    uint8_t attachment;
    std::vector<double> firstM;  // the first M's x on each line
  };
  const Case cases[] = {
      {"\\pxqr;MM", 20, 1, {13}},   // 20 - 7
      {"\\pxqc;MM", 20, 1, {6.5}},  // (20 - 7) / 2
      {"\\pxql;MM", 20, 1, {0}},
      {"\\pxi-3,l4t4;MM", 20, 1, {0}},           // indents only: by the attachment
      {"\\pxqr;MM\\P\\pq*;MM", 20, 1, {13, 0}},  // back to the attachment's alignment
      {"\\pxqr;MM", 20, 2, {-10 + 13}},          // the column of a centred text: -10 .. 10
      {"\\pxqc;MM", 20, 3, {-20 + 6.5}},         // of a right-attached text: -20 .. 0
      {"\\pxqr;MM", 0, 1, {0}},                  // no reference width: no column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stream s = draw(c.text, c.width, 2, c.attachment);
    auto starts = mStarts(s);
    size_t ms = 0;
    for (const char* p = c.text; *p; ++p) ms += *p == 'M';
    // Only the Ms draw: three strokes each.
    EXPECT_EQ(s.size(), 3 * ms);
    std::vector<std::string> lines;
    std::vector<double> first;
    for (auto& [y, x] : starts)
      if (std::find(lines.begin(), lines.end(), y) == lines.end()) lines.push_back(y), first.push_back(x);
    ASSERT_EQ(first.size(), c.firstM.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], c.firstM[i], 1e-9) << "line " << i;
  }
}

// \K and \k switch a line through the middle of the capitals on and off, like \L and \O: it runs
// along the glyphs' advances (M: 4) half the font's height (10) above the baseline (-10).
TEST_F(Mtext, StrikeThroughCodes) {
  Stream s = draw("\\KMM\\kM");
  ASSERT_EQ(s.size(), 9u + 2u);
  EXPECT_EQ(std::count(s.begin(), s.end(), "L 0.0000 -5.0000 4.0000 -5.0000"), 1);
  EXPECT_EQ(std::count(s.begin(), s.end(), "L 4.0000 -5.0000 8.0000 -5.0000"), 1);
  for (const std::string& l : s) EXPECT_EQ(l.find("8.0000 -5.0000 12.0000"), std::string::npos) << l;
}

// In a DXF drawing "^I" is a tab (drawn as a blank, 6 wide), "^J" a line break and "^ " the caret
// itself (a glyph this font lacks: its '?', 1 wide); in a DWG drawing they are plain characters.
TEST_F(Mtext, CaretCodesOfDxfFiles) {
  struct Case {
    const char* text;
    std::vector<std::pair<size_t, double>> ms;  // (line, x) of each M
  };
  const Case cases[] = {
      {"M^IM", {{0, 0}, {0, 10}}},
      {"M^JM", {{0, 0}, {1, 0}}},
      {"M^ M", {{0, 0}, {0, 5}}},
  };
  uint8_t savedKind = db->fileKind;
  db->fileKind = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto starts = mStarts(draw(c.text));
    std::vector<std::string> lines;
    std::vector<std::pair<size_t, double>> got;
    for (auto& [y, x] : starts) {
      auto at = std::find(lines.begin(), lines.end(), y);
      if (at == lines.end()) at = lines.insert(lines.end(), y);
      got.push_back({size_t(at - lines.begin()), x});
    }
    EXPECT_EQ(got, c.ms);
  }
  db->fileKind = 0;
  // A DWG drawing's text holds real control characters; a caret there is a caret: "M" (4), '^'
  // as '?' (1), 'I' (the font's shape 73 moves 3 at triple scale and 1: 4), "M".
  auto starts = mStarts(draw("M^IM"));
  db->fileKind = savedKind;
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(starts[1].second, 9, 1e-9);
}

// Columns stand side by side, each the wrap width wide with the gutter between them. The text goes
// on at the top of the next column after a column break (\N, which prints nothing) or when a line
// would reach below the column's height; static columns and manual heights stop at their count,
// dynamic columns of automatic height take as many as the text needs. The place of each A (its
// first stroke runs from the baseline one unit down) is worked out from the column data: column i
// starts at i x (width + gutter), lines are 10 and then 16.6667 apart, an A reaches 1 below its
// baseline.
TEST_F(Mtext, ColumnsStandSideBySide) {
  struct Case {
    const char* what;
    const char* text;
    uint8_t type, autoHeight, attachment;
    int16_t count;
    double definedHeight;
    std::vector<double> heights;
    std::vector<std::pair<double, double>> starts;  // (x, baseline) of each A in order
  };
  const Case cases[] = {
      {"static, column breaks", "A\\NA\\NA", 1, 0, 1, 3, 0, {}, {{0, -10}, {25, -10}, {50, -10}}},
      {"static, full column flows on", "A\\PA\\PA", 1, 0, 1, 2, 12, {}, {{0, -10}, {25, -10}, {25, -26.6667}}},
      {"dynamic, automatic height", "A\\PA\\PA", 2, 1, 1, 0, 30, {}, {{0, -10}, {0, -26.6667}, {25, -10}}},
      {"dynamic, more columns than counted",
       "A\\PA\\PA\\PA\\PA",
       2,
       1,
       1,
       1,
       12,
       {},
       {{0, -10}, {25, -10}, {50, -10}, {75, -10}, {100, -10}}},
      {"dynamic, manual heights", "A\\PA\\PA", 2, 0, 1, 2, 100, {12, 0}, {{0, -10}, {25, -10}, {25, -26.6667}}},
      {"a column break starts the next column at its top",
       "A\\PA\\NA",
       2,
       0,
       1,
       2,
       0,
       {50, 50},
       {{0, -10}, {0, -26.6667}, {25, -10}}},
      {"centred row", "A\\NA", 1, 0, 2, 2, 0, {}, {{-14.5, -10}, {10.5, -10}}},
      {"no columns: a break", "A\\NA", 0, 0, 1, 0, 0, {}, {{0, -10}, {0, -26.6667}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mt = MtextParams{};
    mt.height = 10;
    mt.refWidth = 20;
    mt.attachment = c.attachment;
    mt.spacingStyle = 2;
    mt.spacingFactor = 1;
    mt.contents = c.text;
    mt.columnType = c.type;
    mt.columnAutoHeight = c.autoHeight;
    mt.columnCount = c.count;
    mt.columnWidth = 20;
    mt.columnGutter = 5;
    mt.definedHeight = c.definedHeight;
    mt.columnHeights = c.heights.data();
    mt.columnHeightCount = int16_t(c.heights.size());
    recorded().clear();
    ASSERT_EQ(mtextDrawEntity(db, &mt, &style, entity, 7, 5, 3, 1), 1);
    Stream s = recorded();
    // Two strokes per A and nothing else: the column break draws no letter.
    ASSERT_EQ(s.size(), 2 * c.starts.size());
    for (size_t i = 0; i < c.starts.size(); ++i) {
      auto [x, y] = c.starts[i];
      EXPECT_EQ(s[2 * i], "L " + fmt(x) + " " + fmt(y) + " " + fmt(x) + " " + fmt(y - 1)) << "A " << i;
    }
  }
}

TEST_F(Mtext, ColumnBreakAtTheEndAddsNothing) {
  draw("A");
  double one = mt.measuredHeight;
  Stream s = draw("A\\N");
  EXPECT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(mt.measuredHeight, one);
  // A blank before \N goes with it, as before \P.
  s = draw("A \\NA");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2], "L 0.0000 -26.6667 0.0000 -27.6667");
}
