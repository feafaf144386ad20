// True colours handed down blocks: BYBLOCK entities (nested too) take the RGB of the INSERT that
// draws them, BYLAYER entities on layer "0" that of the INSERT's layer, the same way as the colour
// number; and a display-list replay draws the same RGB as the draw that recorded it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixture_draw.h"

namespace {

// What the fixture file says, read from its group codes: each INSERT of block "B" in model
// space (its y, colour number and group 420), and each layer's colour number and group 420.
struct InsertSource {
  double y = 0;
  int colour = 256;
  long rgb = -1;
  std::string layer = "0";
};
struct LayerSource {
  int colour = 7;
  long rgb = -1;
};
struct Source {
  std::vector<InsertSource> inserts;
  std::map<std::string, LayerSource> layers;
};

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a);
}

Source readSource(const std::string& path) {
  Source src;
  std::ifstream f(path);
  std::string code, value, section, kind, block, name;
  InsertSource ins;
  LayerSource lay;
  auto finish = [&]() {
    if (section == "ENTITIES" && kind == "INSERT" && block == "B") src.inserts.push_back(ins);
    if (section == "TABLES" && kind == "LAYER" && !name.empty()) src.layers[name] = lay;
  };
  while (std::getline(f, code) && std::getline(f, value)) {
    const int c = std::atoi(trim(code).c_str());
    value = trim(value);
    if (c == 0) {
      finish();
      kind = value;
      ins = InsertSource{};
      lay = LayerSource{};
      block.clear();
      name.clear();
      continue;
    }
    if (kind == "SECTION" && c == 2) section = value;
    if (kind == "INSERT") {
      if (c == 2) block = value;
      if (c == 20) ins.y = std::atof(value.c_str());
      if (c == 62) ins.colour = std::atoi(value.c_str());
      if (c == 420) ins.rgb = std::atol(value.c_str());
      if (c == 8) ins.layer = value;
    }
    if (kind == "LAYER") {
      if (c == 2) name = value;
      if (c == 62) lay.colour = std::atoi(value.c_str());
      if (c == 420) lay.rgb = std::atol(value.c_str());
    }
  }
  finish();
  std::sort(src.inserts.begin(), src.inserts.end(),
            [](const InsertSource& a, const InsertSource& b) { return a.y < b.y; });
  return src;
}

// The drawn horizontal pieces, with the colour number and true colour (-1: none) in force.
std::vector<RecordedSegment> horizontalStrokes(const std::vector<std::string>& lines) {
  std::vector<RecordedSegment> out;
  for (const RecordedSegment& g : readRecording(lines).segments)
    if (std::abs(g.y1 - g.y0) < 1 && std::abs(g.x1 - g.x0) > 5) out.push_back(g);
  return out;
}

struct Expected {
  double y;  // drawing y of the line
  int colour;
  long rgb;
  std::string why;
};

// Block "B" at (0, y) draws its BYBLOCK line at y, its layer-"0" BYLAYER line at y + 2 and the
// BYBLOCK line of its BYBLOCK insert of "C" at y + 4.
std::vector<Expected> expectations(const Source& src) {
  std::vector<Expected> out;
  for (const InsertSource& i : src.inserts) {
    const std::string at = " of the insert at y " + std::to_string(int(i.y));
    const LayerSource& layer = src.layers.at(i.layer);
    out.push_back({i.y, i.colour, i.rgb, "BYBLOCK line" + at});
    out.push_back({i.y + 2, layer.colour, layer.rgb, "layer-0 BYLAYER line" + at});
    out.push_back({i.y + 4, i.colour, i.rgb, "nested BYBLOCK line" + at});
  }
  return out;
}

// Checks every stroke of the draw against the line it lies on. The device's y of drawing y is
// taken as linear, fixed by the lowest and highest lines drawn.
void checkDraw(const std::vector<std::string>& lines, const std::vector<Expected>& want, const char* draw) {
  SCOPED_TRACE(draw);
  std::vector<RecordedSegment> strokes = horizontalStrokes(lines);
  ASSERT_FALSE(strokes.empty());
  double lo = strokes[0].y1, hi = strokes[0].y1;
  for (const RecordedSegment& s : strokes) lo = std::min(lo, double(s.y1)), hi = std::max(hi, double(s.y1));
  double wlo = want[0].y, whi = want[0].y;
  for (const Expected& e : want) wlo = std::min(wlo, e.y), whi = std::max(whi, e.y);
  ASSERT_GT(std::fabs(hi - lo), 100) << "the lines are not spread over the device";
  const double scale = (hi - lo) / (whi - wlo);
  std::vector<int> seen(want.size(), 0);
  for (const RecordedSegment& s : strokes) {
    const double y = wlo + (s.y1 - lo) / scale;
    size_t k = 0;
    for (size_t j = 1; j < want.size(); ++j)
      if (std::fabs(want[j].y - y) < std::fabs(want[k].y - y)) k = j;
    ASSERT_LT(std::fabs(want[k].y - y), 0.5) << "a stroke at drawing y " << y << " that no line has";
    ++seen[k];
    EXPECT_EQ(s.colour, want[k].colour) << want[k].why;
    EXPECT_EQ(s.rgb, want[k].rgb) << want[k].why << std::hex << ": drawn " << s.rgb << ", given " << want[k].rgb;
  }
  for (size_t k = 0; k < want.size(); ++k) EXPECT_GT(seen[k], 0) << want[k].why << " is not drawn";
}

TEST(ByBlockTrueColour, InsertsHandTheirTrueColourDown) {
  const Source src = readSource(regenFixture("byblock_true.dxf"));
  ASSERT_EQ(src.inserts.size(), 3u);
  ASSERT_TRUE(src.layers.count("TL") && src.layers.count("0"));
  const std::vector<Expected> want = expectations(src);
  // The fixture has what the cases need: true colours on an insert on layer "0", on an insert on
  // a true-colour layer, and an insert with a colour number alone.
  ASSERT_GE(src.inserts[0].rgb, 0);
  ASSERT_GE(src.inserts[1].rgb, 0);
  ASSERT_GE(src.layers.at(src.inserts[1].layer).rgb, 0);
  ASSERT_LT(src.inserts[2].rgb, 0);

  FixtureDrawing f("byblock_true.dxf");
  ASSERT_NE(f.db(), nullptr);
  f.recordTrueColours();
  const double target[3] = {5, 22, 0};
  ASSERT_TRUE(f.drawModel(target, 60));
  checkDraw(f.lines(), want, "direct draw");
}

// Block "B" is drawn three times by the recording draw; the replay of the recording must give
// every line the colour number and RGB it had then.
TEST(ByBlockTrueColour, ReplayDrawsTheRecordedTrueColours) {
  const Source src = readSource(regenFixture("byblock_true.dxf"));
  ASSERT_EQ(src.inserts.size(), 3u);
  const std::vector<Expected> want = expectations(src);
  FixtureDrawing f("byblock_true.dxf");
  ASSERT_NE(f.db(), nullptr);
  f.recordTrueColours();
  const double target[3] = {5, 22, 0};
  ASSERT_TRUE(f.drawModelRecordedAndReplayed(target, 60));
  checkDraw(f.lines(), want, "recording draw");
  checkDraw(f.replayed(), want, "replay");
}

}  // namespace
