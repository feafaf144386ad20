// Texts whose style names a big font the machine lacks: their double-byte characters are drawn
// with a CJK TrueType face, converted by the big font's code page (known by its name) or the
// drawing's, so that each ideograph stands as high as the text; the single-byte characters stay
// with the shape font. The expectation is read here from the face's outlines with FreeType (the
// ink box of each character at its pen, the pen moving by the face's advances) and from the
// stroke data of the built-in shape font for the Latin letter.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "services/fonts.h"
#include "tests/support/machine_faces.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"
#include "tools/mkvexinit/glyphs.h"
#include "tests/support/font_faces.h"
#include "tests/support/read_file.h"

namespace {

// Where a run of ideographs inks, in drawing units, from the pen at (x, y): each ideograph's
// box scaled so that the full ideograph U+570B stands as high as the text.
Box ideographInk(Face& face, const std::u32string& text, double x, double y, double height) {
  FaceGlyph square = face.glyph(U'\u570B');
  double s = height / (square.ink.y1 - square.ink.y0);
  Box box;
  double pen = 0;
  for (char32_t ch : text) {
    FaceGlyph g = face.glyph(ch);
    EXPECT_FALSE(g.ink.empty()) << "the face lacks U+" << std::hex << uint32_t(ch);
    box.add(x + s * (pen + g.ink.x0), y + s * g.ink.y0);
    box.add(x + s * (pen + g.ink.x1), y + s * g.ink.y1);
    pen += g.advance;
  }
  return box;
}

// What the device received, in drawing units, by the row of texts it falls in.
struct Row {
  Box strokes;  // lines of the text colour (shape-font glyphs)
  Box fills;    // filled polygons (TrueType glyphs)
};

class BigFontStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.start(engDefaultFileFinder, false)) << engine_.error();
    faces_.use();
  }

  // Draws the model space into a 1600 x 1200 device; the device lines of the drawing.
  std::vector<std::string> draw(const std::string& dxf) {
    DrawingDb* db = dbLoadDrawingMemory(dxf.data(), dxf.size(), "bigfont.dxf");
    if (!db) return {};
    ModelRecording r = recordModel(db, {.rect = {0, 0, 1600, 1200}, .fitted = true, .current = true});
    regenDestroyState(db);
    dbClose(db);
    return r.lines;
  }

  MachineFaces faces_;
  StartedEngine engine_;
};

TEST_F(BigFontStandIn, IdeographsInkWhereTheCjkFaceOutlinesPutThem) {
  std::string sc, tc, scFamily, tcFamily;
  int scIndex = 0, tcIndex = 0;
  ASSERT_TRUE(faceFile({"Noto Sans CJK SC", "Droid Sans Fallback"}, &sc, &scIndex, &scFamily))
      << "no CJK face installed (scripts/setup.sh installs one)";
  ASSERT_TRUE(faceFile({"Noto Sans CJK TC", "Droid Sans Fallback"}, &tc, &tcIndex, &tcFamily));
  Face simplified, traditional;
  ASSERT_TRUE(simplified.open(sc, scIndex));
  ASSERT_TRUE(traditional.open(tc, tcIndex));
  mkvexinit::GlyphSet strokes;
  std::string error;
  ASSERT_TRUE(mkvexinit::readGlyphText(std::string(RVX_SOURCE_DIR) + "/data/hershey/simplex.glyphs", strokes, error))
      << error;

  std::vector<std::string> lines = draw(readFile(std::string(TEXT_CJK_DIR) + "/bigfont.dxf"));
  ASSERT_FALSE(lines.empty());
  // The reference line from (-10, -10) to (60, 80) gives the device's scale and offset.
  std::vector<std::pair<int, int>> ref;
  std::vector<std::pair<int, int>> strokePts;
  std::vector<std::pair<int, int>> fillPts;
  RecordedStream drawn = readRecording(lines, 7);
  for (const RecordedPen& p : drawn.pen) (p.colour == 1 ? ref : strokePts).push_back({p.x, p.y});
  for (const RecordedFill& f : drawn.fills)
    for (const auto& ring : f.rings)
      for (const DevPoint& q : ring) fillPts.push_back({q.x, q.y});
  ASSERT_EQ(ref.size(), 2u);
  // Its ends may come in either order: the one further left is (-10, -10).
  if (ref[1].first < ref[0].first) std::swap(ref[0], ref[1]);
  double sx = (ref[1].first - ref[0].first) / 70.0, sy = (ref[1].second - ref[0].second) / 90.0;
  ASSERT_GT(sx, 1);
  auto toDrawing = [&](std::pair<int, int> p) {
    return std::make_pair(-10 + (p.first - ref[0].first) / sx, -10 + (p.second - ref[0].second) / sy);
  };
  // Rows of texts at y = 0, 20, 40 and 60.
  // Rows of texts at y = 0, 20, 40 and 60 left of x = 30; the MTEXT right of it.
  Row rows[4], mtext;
  auto rowOf = [](double y) { return int(std::floor((y + 5) / 20)); };
  for (auto p : strokePts) {
    auto [x, y] = toDrawing(p);
    if (x > 30) {
      mtext.strokes.add(x, y);
      continue;
    }
    int r = rowOf(y);
    ASSERT_TRUE(r >= 0 && r < 4) << y;
    rows[r].strokes.add(x, y);
  }
  for (auto p : fillPts) {
    auto [x, y] = toDrawing(p);
    if (x > 30) {
      mtext.fills.add(x, y);
      continue;
    }
    int r = rowOf(y);
    ASSERT_TRUE(r >= 0 && r < 4) << y;
    rows[r].fills.add(x, y);
  }

  // The Latin capital of the built-in stroke font: 21 units high, its strokes and advance.
  double latin = 10.0 / 21;
  auto a = strokes.find('A');
  ASSERT_NE(a, strokes.end());
  Box aInk;
  for (const mkvexinit::Item& item : a->second.items)
    for (const mkvexinit::Point& p : item.points) aInk.add(latin * p.x, 20 + latin * p.y);

  struct Expect {
    const char* what;
    Box fills, strokes;
  };
  Expect want[4] = {
      {"GBK text, gbcbig.shx", ideographInk(simplified, U"\u4E2D\u6587", 0, 0, 10), {}},
      {"A and an ideograph", ideographInk(simplified, U"\u4E2D", latin * a->second.advance.x, 20, 10), aInk},
      {"a big font without code page in its name", ideographInk(simplified, U"\u4E2D\u6587", 0, 40, 10), {}},
      {"Big5 bytes, chineset.shx", ideographInk(traditional, U"\u4E2D\u6587", 0, 60, 10), {}},
  };
  // Device points are whole units and the outlines' curves are drawn as short chords.
  double tol = 2.5 / sx;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(want[r].what);
    ASSERT_FALSE(rows[r].fills.empty()) << "no ideograph drawn";
    EXPECT_NEAR(rows[r].fills.x0, want[r].fills.x0, tol) << "left";
    EXPECT_NEAR(rows[r].fills.x1, want[r].fills.x1, tol) << "right";
    EXPECT_NEAR(rows[r].fills.y0, want[r].fills.y0, tol) << "bottom";
    EXPECT_NEAR(rows[r].fills.y1, want[r].fills.y1, tol) << "top";
    // Strokes only where a Latin letter is: no question mark or other stand-in shape.
    EXPECT_EQ(rows[r].strokes.empty(), want[r].strokes.empty());
    if (!want[r].strokes.empty() && !rows[r].strokes.empty()) {
      EXPECT_NEAR(rows[r].strokes.x0, want[r].strokes.x0, tol) << "A left";
      EXPECT_NEAR(rows[r].strokes.x1, want[r].strokes.x1, tol) << "A right";
      EXPECT_NEAR(rows[r].strokes.y1, want[r].strokes.y1, tol) << "A top";
    }
  }

  // The MTEXT's font code "simplex.shx,gbcbig.shx" brings the big font: its first line's baseline
  // lies one text height below the insertion point (35, 80), and a left-attached line starts
  // where its ink starts.
  {
    SCOPED_TRACE("MTEXT font code with a big font");
    Box one = ideographInk(simplified, U"\u4E2D", 0, 70, 10);
    ASSERT_FALSE(mtext.fills.empty()) << "no ideograph drawn";
    EXPECT_TRUE(mtext.strokes.empty()) << "a stand-in shape was drawn";
    EXPECT_NEAR(mtext.fills.x0, 35, tol) << "left";
    EXPECT_NEAR(mtext.fills.x1, 35 + one.x1 - one.x0, tol) << "right";
    EXPECT_NEAR(mtext.fills.y0, one.y0, tol) << "bottom";
    EXPECT_NEAR(mtext.fills.y1, one.y1, tol) << "top";
  }

  // The drawing's line about fonts names the faces that drew the big fonts.
  std::vector<std::pair<std::string, std::string>> subs = fontsTakeSubstitutions();
  auto drawnWith = [&](const std::string& name) {
    for (const auto& s : subs)
      if (s.first == name) return s.second;
    return std::string();
  };
  EXPECT_EQ(drawnWith("gbcbig.shx").rfind(scFamily, 0), 0u) << drawnWith("gbcbig.shx");
  EXPECT_EQ(drawnWith("chineset.shx").rfind(tcFamily, 0), 0u) << drawnWith("chineset.shx");
  EXPECT_FALSE(drawnWith("nosuchbig.shx").empty());
}

}  // namespace
