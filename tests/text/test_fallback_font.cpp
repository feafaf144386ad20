// The fallback shape font (bin/fonts/rvxfallback.shx, compiled from the project's stroke data):
// accented Latin, Greek and Cyrillic letters are drawn with the strokes their glyph text gives,
// reached both from the drawing's code page and from \U+ codes.
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/codepage.h"
#include "tests/text/text_fixture.h"

using namespace texttest;

namespace {

using Strokes = std::vector<std::vector<std::pair<double, double>>>;

// The strokes of every glyph of the glyph text files (later files replace earlier glyphs).
std::map<int, Strokes> readGlyphs(const std::vector<std::string>& files) {
  std::map<int, Strokes> out;
  for (const std::string& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) {
      line = line.substr(0, line.find('#'));
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      int code = std::atoi(line.c_str());
      Strokes strokes(1);
      std::istringstream items(line.substr(colon + 1));
      bool curves = false;
      for (std::string item; !curves && items >> item;) {
        curves = item == "circle" || item == "arc";  // not among the letters compared here
        if (curves) break;
        if (item == "|") {
          strokes.emplace_back();
          continue;
        }
        size_t comma = item.find(',');
        strokes.back().push_back({std::stod(item.substr(0, comma)), std::stod(item.substr(comma + 1))});
      }
      if (!curves) out[code] = strokes;
    }
  }
  return out;
}

double distanceToStroke(double x, double y, const Strokes& s) {
  double best = 1e300;
  for (const auto& st : s)
    for (size_t i = 0; i + 1 < st.size(); ++i) {
      double ax = st[i].first, ay = st[i].second, dx = st[i + 1].first - ax, dy = st[i + 1].second - ay;
      double l2 = dx * dx + dy * dy, t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
  return best;
}

class FallbackFont : public TextTest {};

TEST_F(FallbackFont, LettersBeyondAsciiDrawTheirStrokes) {
  std::string font = std::string(RVX_BIN_DIR) + "/fonts/rvxfallback.shx";
  std::string data = std::string(RVX_SOURCE_DIR) + "/data/hershey/";
  std::map<int, Strokes> glyphs = readGlyphs({data + "simplex.glyphs", data + "fallback.glyphs"});
  TextStyleInfo style{};
  style.fontFile = font.c_str();
  style.widthFactor = 1;
  style.styleKey = -1;
  Mat4 identity;
  matSetIdentity(identity);
  int16_t ansi1252 = cpFromWindowsCodePage(1252), ansi1251 = cpFromWindowsCodePage(1251);
  struct Case {
    const char* text;
    int16_t codePage;
    int unicode;
  };
  const Case cases[] = {
      {"\xC4", ansi1252, 0xC4},       // A with diaeresis
      {"\xE9", ansi1252, 0xE9},       // e with acute
      {"\xC6", ansi1251, 0x416},      // Cyrillic capital ZHE
      {"\\U+03A9", ansi1252, 0x3A9},  // Greek capital omega
      {"\\U+0142", ansi1252, 0x142},  // l with stroke
      {"\\U+044F", ansi1252, 0x44F},  // Cyrillic small ya
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(glyphs.count(c.unicode)) << "the glyph text lacks the letter";
    const Strokes& want = glyphs[c.unicode];
    db->headerVars->DWGCODEPAGE = c.codePage;
    recorded().clear();
    TextParams p{};
    p.height = 21;  // one drawing unit per font unit: the font's capitals are 21 high
    p.widthFactor = 1;
    double insert[3] = {0, 0, 0};
    ASSERT_EQ(textDrawString(db, insert, c.text, &style, &p, identity, 0), 1);
    ASSERT_FALSE(recorded().empty());
    std::vector<std::pair<double, double>> drawn;
    for (const std::string& l : recorded()) {
      double ax, ay, bx, by;
      ASSERT_EQ(std::sscanf(l.c_str(), "L %lf %lf %lf %lf", &ax, &ay, &bx, &by), 4) << l;
      drawn.push_back({ax, ay});
      drawn.push_back({bx, by});
    }
    for (const auto& [x, y] : drawn) EXPECT_LT(distanceToStroke(x, y, want), 1e-6) << x << "," << y;
    for (const auto& st : want)
      for (const auto& [x, y] : st) {
        bool found = false;
        for (const auto& d : drawn) found = found || (std::fabs(d.first - x) < 1e-6 && std::fabs(d.second - y) < 1e-6);
        EXPECT_TRUE(found) << "vertex " << x << "," << y << " not drawn";
      }
  }
}

}  // namespace

namespace {

// The advance of a glyph of the glyph text files ("code advance[,dy] : strokes").
double glyphAdvance(const std::vector<std::string>& files, int code) {
  double advance = -1;
  for (const std::string& f : files) {
    std::ifstream in(f);
    for (std::string line; std::getline(in, line);) {
      line = line.substr(0, line.find('#'));
      if (line.find(':') == std::string::npos) continue;
      std::istringstream head(line.substr(0, line.find(':')));
      int c;
      double a;
      if (head >> c >> a && c == code) advance = a;
    }
  }
  return advance;
}

}  // namespace

// The fonts the fallback stands in for place their glyphs in vertical text; the fallback's
// glyphs are placed for them: each centred on the line (moved left by half its advance), its
// capitals hanging from the pen (21 down), and the next glyph 21 + 6 (the font's height and
// depth) further down.
TEST_F(FallbackFont, VerticalTextStacksItsGlyphsDownTheLine) {
  std::string font = std::string(RVX_BIN_DIR) + "/fonts/rvxfallback.shx";
  std::string data = std::string(RVX_SOURCE_DIR) + "/data/hershey/";
  std::vector<std::string> files = {data + "simplex.glyphs", data + "fallback.glyphs"};
  std::map<int, Strokes> glyphs = readGlyphs(files);
  TextStyleInfo style{};
  style.fontFile = font.c_str();
  style.widthFactor = 1;
  style.styleKey = -1;
  style.styleFlags = 4;  // vertical
  Mat4 identity;
  matSetIdentity(identity);
  recorded().clear();
  TextParams p{};
  p.height = 21;
  p.widthFactor = 1;
  double insert[3] = {0, 0, 0};
  ASSERT_EQ(textDrawString(db, insert, "HIL", &style, &p, identity, 0), 1);
  // Each glyph's strokes, where they must land.
  Strokes want;
  double y = 0;
  for (int code : {'H', 'I', 'L'}) {
    double advance = glyphAdvance(files, code);
    ASSERT_GT(advance, 0);
    for (auto st : glyphs[code]) {
      for (auto& [px, py] : st) px -= advance / 2, py += y - 21;
      want.push_back(st);
    }
    y -= 27;
  }
  ASSERT_FALSE(recorded().empty());
  for (const std::string& l : recorded()) {
    double ax, ay, bx, by;
    ASSERT_EQ(std::sscanf(l.c_str(), "L %lf %lf %lf %lf", &ax, &ay, &bx, &by), 4) << l;
    EXPECT_LT(distanceToStroke(ax, ay, want), 1e-6) << l;
    EXPECT_LT(distanceToStroke(bx, by, want), 1e-6) << l;
  }
  // The last glyph's foot: L's strokes reach down to its baseline at -54 - 21.
  bool lowest = false;
  for (const std::string& l : recorded()) lowest = lowest || l.find(" -75.0000") != std::string::npos;
  EXPECT_TRUE(lowest);
}
