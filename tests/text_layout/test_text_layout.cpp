// The text layout fixture (make_text_layout.py: TEXT in every justification with the alignment
// point stored as the insertion point, mirrored texts, texts of extrusion (0,0,-1), attributes of
// mirrored references, accented, Greek and Cyrillic letters in a shape font the machine lacks)
// drawn whole; every entity's strokes must land on the vertices that the
// script computed from the font's stroke data with ezdxf's coordinate systems.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/entity.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "tests/support/recording_device.h"
#include "tests/support/started_engine.h"

namespace {

struct Pt {
  double x, y;
  int colour = -1;
};

// Every shape font the drawing names is drawn with the program's fallback shape font, as the
// program's font finder answers for the fonts the machine lacks.
int fallbackFinder(char* name, char* pathOut, void*) {
  std::string n = name;
  bool shape = n.size() > 4 && (n.compare(n.size() - 4, 4, ".SHX") == 0 || n.compare(n.size() - 4, 4, ".shx") == 0);
  std::string path = std::string(RVX_BIN_DIR) + "/fonts/rvxfallback.shx";
  std::snprintf(pathOut, 512, "%.500s", shape ? path.c_str() : name);
  return 1;
}

class TextLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.start(fallbackFinder)) << engine.error();
    db = engine.load(std::string(TEXT_LAYOUT_DIR) + "/text_layout.dxf");
    ASSERT_NE(db, nullptr) << engine.error();
  }

  // Draws model space on a large device and maps the drawn points back to the world.
  void draw() {
    ASSERT_TRUE(fitModel(db, {0, 0, 30000, 22000}));
    RecordingDevice rec;
    rec.install();
    rec.recordEntities();
    bool drawn = regenDrawLayout(db) != 0;
    rec.uninstall();
    ASSERT_TRUE(drawn);
    // The device points by the handle of the entity being drawn, each with the colour set last.
    drawn_.clear();
    std::string current;
    int colour = -1;
    for (const std::string& l : rec.lines()) {
      std::istringstream words(l);
      std::string what;
      words >> what;
      if (what == "entity") {
        words >> current;
      } else if (what == "colour") {
        words >> colour;
      } else if (what == "move" || what == "line") {
        Pt p;
        words >> p.x >> p.y;
        p.colour = colour;
        drawn_[current].push_back(p);
      }
    }
    const Mat4& m = db->regenState->viewports[0].matrix;
    // device = (x, y) * M: invert the plane part.
    double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1], det = a * d - b * c;
    ASSERT_GT(std::fabs(det), 1e-12);
    unit_ = std::sqrt(std::fabs(det));
    for (auto& [h, pts] : drawn_)
      for (Pt& p : pts) {
        double u = p.x - m[3][0], w = p.y - m[3][1];
        p = {(u * d - w * c) / det, (-u * b + w * a) / det, p.colour};
      }
  }

  StartedEngine engine;
  DrawingDb* db = nullptr;
  std::map<std::string, std::vector<Pt>> drawn_;  // device points, then world points, by entity
  double unit_ = 1;                               // device units per drawing unit
};

// Distance from p to the segment a-b.
double segmentDistance(const Pt& p, const Pt& a, const Pt& b) {
  double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Every vertex of the expected strokes is drawn, and every drawn point lies on an expected stroke
// (the font splits long strokes into shorter vectors, so points along a stroke are drawn too).
TEST_F(TextLayout, EveryStrokeLandsWhereTheFontDataPutsIt) {
  draw();
  ASSERT_GT(unit_, 50) << "the device must be fine enough for the comparison";
  std::ifstream in(std::string(TEXT_LAYOUT_DIR) + "/text_layout_expected.txt");
  ASSERT_TRUE(in) << "missing expectation file";
  // Two device units of rounding, in drawing units.
  const double tol = 2.5 / unit_;
  int entities = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("colours", 0) == 0) continue;
    std::istringstream s(line);
    std::string handle, item;
    s >> handle;
    std::vector<std::vector<Pt>> strokes(1);
    while (s >> item) {
      if (item == "|") {
        strokes.emplace_back();
        continue;
      }
      Pt p{std::stod(item), 0};
      s >> p.y;
      strokes.back().push_back(p);
    }
    SCOPED_TRACE("entity " + handle);
    ++entities;
    const std::vector<Pt>& got = drawn_[handle];
    if (got.empty()) {
      ADD_FAILURE() << "nothing drawn";
      continue;
    }
    int missing = 0, stray = 0;
    std::string firstMissing, firstStray;
    for (const auto& st : strokes)
      for (const Pt& w : st) {
        bool found = false;
        for (const Pt& q : got) found = found || (std::fabs(w.x - q.x) <= tol && std::fabs(w.y - q.y) <= tol);
        if (!found && !missing++) firstMissing = "(" + std::to_string(w.x) + ", " + std::to_string(w.y) + ")";
      }
    for (const Pt& p : got) {
      bool on = false;
      for (const auto& st : strokes)
        for (size_t i = 0; !on && i + 1 < st.size(); ++i) on = segmentDistance(p, st[i], st[i + 1]) <= tol;
      if (!on && !stray++) firstStray = "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    }
    EXPECT_EQ(missing, 0) << "first vertex not drawn " << firstMissing << "; first drawn point (" << got[0].x << ", "
                          << got[0].y << "), first expected (" << strokes[0][0].x << ", " << strokes[0][0].y << ")";
    EXPECT_EQ(stray, 0) << "first drawn point off every stroke " << firstStray;
  }
  EXPECT_GE(entities, 30) << "the expectation file lists the fixture's texts";
}

// MTEXT colour codes reach the device: \C with an index colour, \c with a true colour drawn in
// the nearest index colour, and the entity's colour again after the braces.
TEST_F(TextLayout, MtextColourCodesChangeTheDrawingColour) {
  draw();
  std::ifstream in(std::string(TEXT_LAYOUT_DIR) + "/text_layout_expected.txt");
  ASSERT_TRUE(in) << "missing expectation file";
  std::string line;
  while (std::getline(in, line) && line.rfind("colours", 0) != 0) {
  }
  std::istringstream s(line);
  std::string word, handle;
  s >> word >> handle;
  std::vector<int> want;
  for (int c; s >> c;) want.push_back(c);
  ASSERT_EQ(want.size(), 3u) << line;
  std::vector<int> runs;
  for (const Pt& p : drawn_[handle])
    if (runs.empty() || runs.back() != p.colour) runs.push_back(p.colour);
  EXPECT_EQ(runs, want);
}

}  // namespace
