// The shape interpreter: recorded line and arc calls for shapes whose results were worked out
// by hand (see fixtures/testshapes.shp; pen from 0,0, scale 1, identity matrices).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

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

// A change detector: the exact calls for each shape, written down by hand. The independent check
// of what the shapes draw is DrawnInkMatchesBoxesTracedFromTheShapeSource below.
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
      {72,
       0,
       {"L 0.0000 0.0000 0.0000 -1.0000", "L 0.0000 -1.0000 4.0000 1.0000", "L 5.0000 1.0000 6.0000 1.0000"},
       6,
       1},
      // Scale x3, then /3.
      {73, 0, {"L 0.0000 0.0000 3.0000 0.0000", "L 3.0000 0.0000 4.0000 0.0000"}, 4, 0},
      // Code 9 pairs until 0,0.
      {74, 0, {"L 0.0000 0.0000 2.0000 0.0000", "L 2.0000 0.0000 2.0000 2.0000"}, 2, 2},
      // The last shape has no 0 byte: the end of the data ends it.
      {1000, 0, {"L 0.0000 0.0000 1.0000 0.0000"}, 1, 0},
      // A level glyph: down, across, up, then the pen moves on without drawing.
      {77,
       0,
       {"L 0.0000 0.0000 0.0000 -1.0000", "L 0.0000 -1.0000 3.0000 -1.0000", "L 3.0000 -1.0000 3.0000 0.0000"},
       4,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.code) + " flags " + std::to_string(c.styleFlags));
    EXPECT_EQ(draw(c.code, c.styleFlags), c.expected);
    EXPECT_NEAR(st.penX, c.endX, 1e-4);
    EXPECT_NEAR(st.penY, c.endY, 1e-4);
  }
}

// Ink boxes worked out here from the fixture source, apart from the interpreter: a small reading of
// the vector codes (lengths and directions, 1/2 pen, 3/4 scale, 5/6 stack, 7 subshape, 8/9
// displacements, 10 octant arcs) traces each shape, and the box of the traced ink must match the box
// of the lines and arcs the interpreter hands to the device.
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool empty() const { return x0 > x1; }
};

void addArc(Box& b, double cx, double cy, double r, double from, double sweep) {
  const int n = 720;
  for (int i = 0; i <= n; ++i) {
    double a = from + sweep * i / n;
    b.add(cx + r * std::cos(a), cy + r * std::sin(a));
  }
}

// The shape source: "*number,bytes,name" then comma-separated bytes (decimal, 0x hex, signed,
// parentheses ignored).
std::map<int, std::vector<int>> readShapeSource(const std::string& path) {
  std::ifstream in(path);
  std::map<int, std::vector<int>> shapes;
  std::string line;
  int current = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '*') {
      current = std::stoi(line.substr(1), nullptr, 0);
      continue;
    }
    std::string tok;
    std::stringstream ss(line);
    while (std::getline(ss, tok, ',')) {
      tok.erase(std::remove_if(tok.begin(), tok.end(), [](char c) { return c == '(' || c == ')' || c == ' '; }),
                tok.end());
      if (!tok.empty()) shapes[current].push_back(static_cast<int>(std::stol(tok, nullptr, 0)));
    }
  }
  return shapes;
}

struct Tracer {
  explicit Tracer(const std::map<int, std::vector<int>>& s) : shapes(s) {}
  const std::map<int, std::vector<int>>& shapes;
  Box ink;
  double x = 0, y = 0, scale = 1;
  bool down = true;
  std::vector<std::pair<double, double>> stack;

  void moveBy(double dx, double dy) {
    double nx = x + dx * scale, ny = y + dy * scale;
    if (down) ink.add(x, y), ink.add(nx, ny);
    x = nx, y = ny;
  }
  static int sbyte(int v) { return v > 127 ? v - 256 : v; }
  void run(int code, int depth) {
    static const double dir[16][2] = {{1, 0},  {1, .5},   {1, 1},   {.5, 1},   {0, 1},  {-.5, 1}, {-1, 1}, {-1, .5},
                                      {-1, 0}, {-1, -.5}, {-1, -1}, {-.5, -1}, {0, -1}, {.5, -1}, {1, -1}, {1, -.5}};
    auto it = shapes.find(code);
    ASSERT_NE(it, shapes.end()) << code;
    const std::vector<int>& b = it->second;
    for (size_t i = 0; i < b.size(); ++i) {
      int op = b[i] & 0xFF;
      if (op == 0) return;
      if (op >= 0x10) {
        moveBy(dir[op & 15][0] * (op >> 4), dir[op & 15][1] * (op >> 4));
      } else if (op == 1 || op == 2) {
        down = op == 1;
      } else if (op == 3 || op == 4) {
        double f = b.at(++i);
        scale = op == 4 ? scale * f : scale / f;
      } else if (op == 5) {
        stack.emplace_back(x, y);
      } else if (op == 6) {
        if (!stack.empty()) x = stack.back().first, y = stack.back().second, stack.pop_back();
      } else if (op == 7) {
        ASSERT_LT(depth, 4);
        run(b.at(++i), depth + 1);
        down = true;
      } else if (op == 8) {
        double dx = sbyte(b.at(i + 1) & 0xFF), dy = sbyte(b.at(i + 2) & 0xFF);
        i += 2;
        moveBy(dx, dy);
      } else if (op == 9) {
        while (b.at(i + 1) != 0 || b.at(i + 2) != 0) {
          moveBy(sbyte(b.at(i + 1) & 0xFF), sbyte(b.at(i + 2) & 0xFF));
          i += 2;
        }
        i += 2;
      } else if (op == 10) {
        double r = b.at(i + 1) * scale;
        int oct = b.at(i + 2) & 0xFF;
        i += 2;
        bool cw = oct & 0x80;
        int first = (oct >> 4) & 7, count = oct & 7 ? oct & 7 : 8;
        double a0 = first * M_PI / 4, sweep = (cw ? -1 : 1) * count * M_PI / 4;
        double cx = x - r * std::cos(a0), cy = y - r * std::sin(a0);
        if (down) addArc(ink, cx, cy, r, a0, sweep);
        x = cx + r * std::cos(a0 + sweep), y = cy + r * std::sin(a0 + sweep);
      } else {
        FAIL() << "code " << op << " is outside this reading";
      }
    }
  }
};

// The box of what reached the device: line ends and points along each arc (angles in radians,
// counter-clockwise from start to end).
Box streamBox(const Stream& s) {
  Box b;
  for (const std::string& e : s) {
    std::istringstream in(e);
    char kind = 0;
    in >> kind;
    if (kind == 'L') {
      double ax, ay, bx, by;
      in >> ax >> ay >> bx >> by;
      b.add(ax, ay), b.add(bx, by);
    } else if (kind == 'A') {
      double cx, cy, s0, s1;
      std::string r;
      in >> cx >> cy >> r >> s0 >> s1;
      addArc(b, cx, cy, std::stod(r.substr(1)), s0, s1 - s0);
    }
  }
  return b;
}

TEST_F(Shapes, DrawnInkMatchesBoxesTracedFromTheShapeSource) {
  const auto shapes = readShapeSource(std::string(TEXT_FIXTURE_DIR) + "/testshapes.shp");
  ASSERT_FALSE(shapes.empty());
  for (int code : {65, 66, 67, 69, 72, 73, 74, 77, 1000}) {
    SCOPED_TRACE("shape " + std::to_string(code));
    Tracer t(shapes);
    t.run(code, 0);
    ASSERT_FALSE(t.ink.empty());
    Box got = streamBox(draw(static_cast<uint16_t>(code)));
    ASSERT_FALSE(got.empty());
    const double tol = 1e-3;
    EXPECT_NEAR(got.x0, t.ink.x0, tol);
    EXPECT_NEAR(got.y0, t.ink.y0, tol);
    EXPECT_NEAR(got.x1, t.ink.x1, tol);
    EXPECT_NEAR(got.y1, t.ink.y1, tol);
    // The pen ends where the traced shape ends.
    EXPECT_NEAR(st.penX, t.x, tol);
    EXPECT_NEAR(st.penY, t.y, tol);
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
