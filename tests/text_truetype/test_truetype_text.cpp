// TrueType text drawn where its face's outlines put it: off the XY plane (a text with its own
// object coordinate system, seen in a 3D view) and in Unicode escapes beside a style whose big
// font is missing. The expectations come from the faces themselves, read here with FreeType (ink
// boxes and advances), and from reference lines of the fixture that give the device's frame.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "tests/support/font_faces.h"
#include "tests/support/read_file.h"
#include "tests/support/machine_faces.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

namespace {

struct Pt {
  double x, y;
};

// What the device received: the ends of lines by colour, and the points of filled polygons, one
// list per fill call (a TrueType glyph is filled in one call).
struct Drawn {
  std::vector<std::pair<int, Pt>> lineEnds;  // (colour, point)
  std::vector<std::vector<Pt>> fills;
};

class TrueTypeText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.start(engDefaultFileFinder, false)) << engine_.error();
    faces_.use();
  }

  // Draws the model space of a fixture in its stored view into a 1600 x 1200 device.
  Drawn draw(const std::string& name) {
    Drawn out;
    std::string dxf = readFile(std::string(TEXT_TRUETYPE_DIR) + "/" + name);
    DrawingDb* db = dbLoadDrawingMemory(dxf.data(), dxf.size(), name.c_str());
    if (!db) return out;
    ModelRecording r =
        recordModel(db, {.rect = {0, 0, 1600, 1200}, .fitted = true, .current = true, .measureFirst = true});
    regenDestroyState(db);
    dbClose(db);
    RecordedStream drawn = readRecording(r.lines, 7);
    for (const RecordedPen& p : drawn.pen) out.lineEnds.push_back({p.colour, {double(p.x), double(p.y)}});
    for (const RecordedFill& f : drawn.fills) {
      out.fills.emplace_back();
      for (const auto& ring : f.rings)
        for (const DevPoint& q : ring) out.fills.back().push_back({double(q.x), double(q.y)});
    }
    return out;
  }

  MachineFaces faces_;
  StartedEngine engine_;
};

// TEXT "A T M O S" 30 high with extrusion (1, 0, 0) in a 3D view: its glyphs lie in the world's
// y-z plane, along y and up along z. The red line (origin to y = 100) and the green one (origin
// to z = 100) are that plane's axes as the device sees them; through them every filled point is
// taken back into the text's own plane, where the ink must be what the face's outlines give at
// the pen: the capitals 'A' stand 30 high, the pen moves by the face's advances.
TEST_F(TrueTypeText, GlyphsOffThePlaneGoThroughTheTextsOwnCoordinates) {
  std::string file;
  int index = 0;
  ASSERT_TRUE(faceFile({"Liberation Sans"}, &file, &index, nullptr, true)) << "Liberation Sans not installed";
  Face face;
  ASSERT_TRUE(face.open(file, index));
  const double k = 30.0 / face.glyph(U'A').ink.y1;  // font units to drawing units
  Box want;
  double pen = 0;
  for (char32_t ch : std::u32string(U"A T M O S")) {
    FaceGlyph g = face.glyph(ch);
    if (!g.ink.empty()) {
      want.add(k * (pen + g.ink.x0), k * g.ink.y0);
      want.add(k * (pen + g.ink.x1), k * g.ink.y1);
    }
    pen += g.advance;
  }

  Drawn d = draw("ocs_text.dxf");
  ASSERT_FALSE(d.fills.empty()) << "no glyph filled";
  std::vector<Pt> red, green;
  for (const auto& [colour, p] : d.lineEnds) {
    if (colour == 1) red.push_back(p);
    if (colour == 3) green.push_back(p);
  }
  ASSERT_EQ(red.size(), 2u);
  ASSERT_EQ(green.size(), 2u);
  // The origin is the end the two lines share.
  auto same = [](Pt a, Pt b) { return std::fabs(a.x - b.x) <= 1 && std::fabs(a.y - b.y) <= 1; };
  if (!same(red[0], green[0]) && !same(red[0], green[1])) std::swap(red[0], red[1]);
  if (!same(red[0], green[0])) std::swap(green[0], green[1]);
  ASSERT_TRUE(same(red[0], green[0]));
  const Pt o = red[0];
  const Pt u{(red[1].x - o.x) / 100, (red[1].y - o.y) / 100}, v{(green[1].x - o.x) / 100, (green[1].y - o.y) / 100};
  const double det = u.x * v.y - u.y * v.x;
  ASSERT_GT(std::fabs(det), 1e-3) << "the text plane is seen edge on";
  Box got;
  for (const std::vector<Pt>& fill : d.fills)
    for (const Pt& p : fill) {
      double dx = p.x - o.x, dy = p.y - o.y;
      got.add((dx * v.y - dy * v.x) / det, (u.x * dy - u.y * dx) / det);
    }
  // Device points are whole pixels: two of them, in text-plane units along either axis.
  double tol = 2.5 / std::min(std::hypot(u.x, u.y), std::hypot(v.x, v.y));
  EXPECT_NEAR(got.x0, want.x0, tol) << "left";
  EXPECT_NEAR(got.x1, want.x1, tol) << "right";
  EXPECT_NEAR(got.y0, want.y0, tol) << "bottom";
  EXPECT_NEAR(got.y1, want.y1, tol) << "top";
}

// In a drawing of code page ANSI_1252 that also has a style whose big font (gbcbig.shx) is missing,
// ideographs written as \U+ escapes in a TrueType style (simsun.ttc, drawn with a CJK face) are
// those ideographs, in MTEXT and in TEXT alike. Each row must show four separate glyphs whose ink
// boxes are those of 中文字体 in the face at one common scale (fitted on the row's whole width).
TEST_F(TrueTypeText, UnicodeIdeographsBesideAMissingBigFontKeepTheirCharacters) {
  std::string file;
  int index = 0;
  ASSERT_TRUE(faceFile({"Noto Sans CJK SC", "Droid Sans Fallback"}, &file, &index, nullptr, true))
      << "no CJK face installed";
  Face face;
  ASSERT_TRUE(face.open(file, index));
  const std::u32string text = U"\u4E2D\u6587\u5B57\u4F53";
  std::vector<Box> want;  // font units, pen included
  double pen = 0;
  for (char32_t ch : text) {
    FaceGlyph g = face.glyph(ch);
    ASSERT_FALSE(g.ink.empty());
    Box b;
    b.add(pen + g.ink.x0, g.ink.y0);
    b.add(pen + g.ink.x1, g.ink.y1);
    want.push_back(b);
    pen += g.advance;
  }

  Drawn d = draw("cjk_unicode.dxf");
  std::vector<Pt> ref;
  for (const auto& [colour, p] : d.lineEnds)
    if (colour == 1) ref.push_back(p);
  ASSERT_EQ(ref.size(), 2u);
  if (ref[1].x < ref[0].x) std::swap(ref[0], ref[1]);
  // The reference line runs from (-10, -50) to (60, 40).
  const double sx = (ref[1].x - ref[0].x) / 70.0, sy = (ref[1].y - ref[0].y) / 90.0;
  ASSERT_GT(sx, 1);
  // Each glyph's box in drawing units, by row: the MTEXT (baseline -10) and the TEXT (baseline -40).
  std::vector<Box> rows[2];
  for (const std::vector<Pt>& fill : d.fills) {
    Box b;
    for (const Pt& p : fill) b.add(-10 + (p.x - ref[0].x) / sx, -50 + (p.y - ref[0].y) / sy);
    if (b.empty()) continue;
    if (b.y0 > -20 && b.y1 < 5)
      rows[0].push_back(b);
    else if (b.y0 > -50 && b.y1 < -25)
      rows[1].push_back(b);
    else
      ADD_FAILURE() << "ink away from both rows at y = " << b.y0 << " .. " << b.y1;
  }
  const char* names[2] = {"MTEXT", "TEXT"};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(names[r]);
    ASSERT_FALSE(rows[r].empty()) << "nothing filled";
    // The glyphs, left to right.
    std::vector<Box>& glyphs = rows[r];
    std::sort(glyphs.begin(), glyphs.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    ASSERT_EQ(glyphs.size(), want.size());
    const double s = (glyphs.back().x1 - glyphs.front().x0) / (want.back().x1 - want.front().x0);
    const double x0 = glyphs.front().x0 - s * want.front().x0;
    const double tol = 2.5 / sx;
    double baseline = glyphs.front().y0 - s * want.front().y0;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(glyphs[i].x0, x0 + s * want[i].x0, tol) << "left";
      EXPECT_NEAR(glyphs[i].x1, x0 + s * want[i].x1, tol) << "right";
      EXPECT_NEAR(glyphs[i].y0, baseline + s * want[i].y0, tol) << "bottom";
      EXPECT_NEAR(glyphs[i].y1, baseline + s * want[i].y1, tol) << "top";
    }
  }
}

}  // namespace
