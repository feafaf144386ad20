// The single-line texts of the text fixture, each drawn alone, against boxes computed here from
// the SIMPLEX glyph data the engine's font is built from and the text's own fields: the ink must
// start, end, rise and fall where the glyphs' strokes put it. These checks stand on their own;
// the checked device streams of test_text_golden only detect that anything changed.
//
// Each text is drawn in a copy of the fixture whose entities are that text and one red
// reference line from the lower left to the upper right corner of the drawing's extents; the
// reference line gives the scale and offset from drawing to device units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/reader.h"
#include "engine/regen/regen_state.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"
#include "tools/mkvexinit/glyphs.h"
#include "tests/support/read_file.h"

namespace {

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool empty() const { return x0 > x1; }
};

// One TEXT of the fixture: its pairs and the fields that place it.
struct TextEntity {
  std::vector<Pair> pairs;
  std::string text, style;
  double x = 0, y = 0, height = 1, rotation = 0, width = 1, oblique = 0;
  double ax = 0, ay = 0;  // the alignment point
  int generation = 0, halign = 0, valign = 0;
};

double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The fixture's pairs split at its ENTITIES section: what comes before the first entity, the
// entities, and what follows them (from the section's ENDSEC on).
struct SplitFixture {
  std::vector<Pair> head, tail;
  std::vector<std::vector<Pair>> entities;
};

SplitFixture split(const std::vector<Pair>& all) {
  SplitFixture f;
  size_t k = 0;
  for (; k < all.size(); ++k) {
    f.head.push_back(all[k]);
    if (all[k].code == "2" && all[k].value == "ENTITIES") break;
  }
  for (++k; k < all.size(); ++k) {
    if (all[k].code == "0" && all[k].value == "ENDSEC") break;
    if (all[k].code == "0") f.entities.emplace_back();
    if (!f.entities.empty()) f.entities.back().push_back(all[k]);
  }
  f.tail.assign(all.begin() + long(k), all.end());
  return f;
}

TextEntity textOf(const std::vector<Pair>& e) {
  TextEntity t;
  t.pairs = e;
  for (const Pair& p : e) {
    if (p.code == "1")
      t.text = p.value;
    else if (p.code == "7")
      t.style = p.value;
    else if (p.code == "10")
      t.x = number(p.value);
    else if (p.code == "20")
      t.y = number(p.value);
    else if (p.code == "40")
      t.height = number(p.value);
    else if (p.code == "50")
      t.rotation = number(p.value);
    else if (p.code == "41")
      t.width = number(p.value);
    else if (p.code == "51")
      t.oblique = number(p.value);
    else if (p.code == "71")
      t.generation = std::atoi(p.value.c_str());
    else if (p.code == "72")
      t.halign = std::atoi(p.value.c_str());
    else if (p.code == "73")
      t.valign = std::atoi(p.value.c_str());
    else if (p.code == "11")
      t.ax = number(p.value);
    else if (p.code == "21")
      t.ay = number(p.value);
  }
  return t;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kCapitalHeight = 21;  // SIMPLEX capitals in font units; the text height maps to it

// Where the strokes of the text's glyphs lie in drawing units: the pen starts at the start of the
// baseline, each glyph's points are scaled by height / 21 (x also by the width factor) and
// slanted by the oblique angle; the pen then moves on by the glyph's advance. A justified text is
// then placed from its alignment point by the extents of its strokes (centre, right, middle; top,
// middle and bottom with the font's descent of 6 units), an aligned or fit text is stretched
// between its two points (a fit text by its advance); last the text is mirrored about its anchor
// for backward and upside-down text and turned by the rotation.
Box expectedInk(const TextEntity& t, const mkvexinit::GlyphSet& glyphs, std::string* missing) {
  double s = t.height / kCapitalHeight;
  double slant = std::tan(t.oblique * kPi / 180);
  double pen = 0;
  std::vector<std::pair<double, double>> pts;
  Box plain;
  for (unsigned char ch : t.text) {
    auto g = glyphs.find(ch);
    if (g == glyphs.end()) {
      *missing += char(ch);
      continue;
    }
    for (const mkvexinit::Item& item : g->second.items) {
      if (item.kind != mkvexinit::Item::POLYLINE) {
        *missing += char(ch);
        continue;
      }
      for (const mkvexinit::Point& p : item.points) {
        pts.push_back({s * t.width * (pen + p.x + p.y * slant), s * p.y});
        plain.add(pts.back().first, pts.back().second);
      }
    }
    pen += g->second.advance.x;
  }
  double rotation = t.rotation * kPi / 180;
  double anchorX = t.x, anchorY = t.y, offX = 0, offY = 0, fx = 1, fy = 1;
  if (t.halign == 3 || t.halign == 5) {
    double minX = plain.x0, maxX = plain.x1;
    if (t.halign == 5) minX = std::min(minX, 0.0), maxX = std::max(maxX, s * t.width * pen);
    double span = std::hypot(t.ax - t.x, t.ay - t.y);
    rotation = std::atan2(t.ay - t.y, t.ax - t.x);
    fx = span / (maxX - minX);
    fy = t.halign == 3 ? fx : 1;
    if (t.generation & 2) anchorX = t.ax, anchorY = t.ay;
  } else if (t.halign || t.valign) {
    anchorX = t.ax, anchorY = t.ay;
    double w = (t.halign == 1 && plain.x0 > 0) ? plain.x1 + plain.x0 : plain.x1 - plain.x0;
    if (t.halign == 4) {
      offX = -w / 2, offY = -(plain.y0 + plain.y1) / 2;
    } else {
      offX = t.halign == 1 ? -w / 2 : t.halign == 2 ? -w : 0;
      offY = t.valign == 1 ? 6 * s : t.valign == 2 ? -plain.y1 / 2 : t.valign == 3 ? -plain.y1 : 0;
    }
  }
  double c = std::cos(rotation), sn = std::sin(rotation);
  double mx = (t.generation & 2) ? -1 : 1, my = (t.generation & 4) ? -1 : 1;
  Box box;
  for (auto [x, y] : pts) {
    double lx = mx * (x * fx + offX), ly = my * (y * fy + offY);
    box.add(anchorX + lx * c - ly * sn, anchorY + lx * sn + ly * c);
  }
  return box;
}

struct Drawn {
  Box ink;                       // device points of the text's strokes (colour 7)
  double ref[4] = {0, 0, 0, 0};  // the reference line's ends in device units
  int refPoints = 0;
};

Drawn parse(const std::vector<std::string>& lines) {
  Drawn d;
  for (const RecordedPen& p : readRecording(lines, 7).pen) {
    if (p.colour == 1) {
      if (d.refPoints < 2) d.ref[2 * d.refPoints] = p.x, d.ref[2 * d.refPoints + 1] = p.y;
      d.refPoints++;
    } else {
      d.ink.add(p.x, p.y);
    }
  }
  return d;
}

int fixtureFinder(char* name, char* pathOut, void*) {
  std::snprintf(pathOut, 512, "%.500s", name);
  return 1;
}

class TextPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.start(fixtureFinder)) << engine.error();
    std::string error;
    ASSERT_TRUE(mkvexinit::readGlyphText(std::string(RVX_SOURCE_DIR) + "/data/hershey/simplex.glyphs", glyphs, error))
        << error;
  }

  // Draws the model space of a drawing given as DXF text into a 1600 x 1200 device, the view
  // fitted to the drawing as the application fits it.
  std::vector<std::string> draw(const std::string& dxf) {
    DrawingDb* db = dbLoadDrawingMemory(dxf.data(), dxf.size(), "placement.dxf");
    if (!db) return {};
    std::vector<std::string> lines;
    recordModelFitted(db, {0, 0, 1600, 1200}, &lines);
    regenDestroyState(db);
    dbClose(db);
    return lines;
  }

  StartedEngine engine;
  mkvexinit::GlyphSet glyphs;
};

TEST_F(TextPlacement, EachTextInksTheBoxItsGlyphsGive) {
  std::vector<Pair> all = dxfPairs(readFile(std::string(GOLDEN_DIR) + "/text_fixture.dxf"));
  SplitFixture f = split(all);
  ASSERT_FALSE(f.entities.empty());
  ASSERT_FALSE(f.tail.empty());
  // The drawing's extents, from its header: the reference line runs corner to corner.
  double ext[4] = {0, 0, 0, 0};
  for (size_t k = 0; k + 2 < f.head.size(); ++k) {
    if (f.head[k].code != "9") continue;
    int at = f.head[k].value == "$EXTMIN" ? 0 : f.head[k].value == "$EXTMAX" ? 2 : -1;
    if (at < 0) continue;
    ext[at] = number(f.head[k + 1].value);
    ext[at + 1] = number(f.head[k + 2].value);
  }
  ASSERT_GT(ext[2] - ext[0], 0);
  ASSERT_GT(ext[3] - ext[1], 0);
  char buf[512];
  // Handle 8E: the fixture's next free handle ($HANDSEED).
  std::snprintf(buf, sizeof buf,
                "0\nLINE\n5\n8E\n330\n17\n100\nAcDbEntity\n8\n0\n62\n1\n100\nAcDbLine\n10\n%.17g\n20\n%.17g\n30\n0.0\n"
                "11\n%.17g\n21\n%.17g\n31\n0.0\n",
                ext[0], ext[1], ext[2], ext[3]);
  std::string reference = buf;

  int checked = 0;
  for (const std::vector<Pair>& e : f.entities) {
    if (e[0].value != "TEXT") continue;
    TextEntity t = textOf(e);
    // Percent codes stand for other shapes; the shape-file style draws no SIMPLEX glyphs.
    if (t.text.find('%') != std::string::npos || t.style == "SHAPES") continue;
    SCOPED_TRACE(t.text);
    std::string missing;
    Box want = expectedInk(t, glyphs, &missing);
    ASSERT_EQ(missing, "") << "glyphs without strokes in the font data";
    ASSERT_FALSE(want.empty());

    std::string dxf = dxfText(f.head) + reference + dxfText(t.pairs) + dxfText(f.tail);
    Drawn d = parse(draw(dxf));
    ASSERT_EQ(d.refPoints, 2) << "the reference line is one move and one line";
    ASSERT_FALSE(d.ink.empty()) << "the text drew nothing";
    double sx = (d.ref[2] - d.ref[0]) / (ext[2] - ext[0]);
    double sy = (d.ref[3] - d.ref[1]) / (ext[3] - ext[1]);
    ASSERT_GT(sx, 1);
    // One scale for both axes: the view keeps the drawing's proportions.
    EXPECT_NEAR(sx, std::fabs(sy), 0.01 * sx);
    auto devX = [&](double x) { return d.ref[0] + (x - ext[0]) * sx; };
    auto devY = [&](double y) { return d.ref[1] + (y - ext[1]) * sy; };
    double x0 = devX(want.x0), x1 = devX(want.x1);
    double y0 = devY(want.y0), y1 = devY(want.y1);
    if (y0 > y1) std::swap(y0, y1);
    // Device points are whole units: each end may be off by a rounding step and a half.
    const double tol = 1.5;
    EXPECT_NEAR(d.ink.x0, x0, tol) << "left";
    EXPECT_NEAR(d.ink.x1, x1, tol) << "right";
    EXPECT_NEAR(d.ink.y0, y0, tol) << "bottom";
    EXPECT_NEAR(d.ink.y1, y1, tol) << "top";
    ++checked;
  }
  // The fifteen justifications and the oblique, rotated, backward and upside-down texts.
  EXPECT_EQ(checked, 21);
}

}  // namespace
