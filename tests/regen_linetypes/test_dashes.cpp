// Linetype dashes: centring, solid fallbacks, continuity by serial, per-viewport measuring.
#include <cmath>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/regen/curves.h"
#include "engine/regen/wide.h"
#include "tests/regen_linetypes/lt_fixture.h"

namespace {

// The strokes a dashed horizontal line at device height y is expected to give: the first dash,
// then a dash every period, then the closing piece, each truncated as the device receives it.
std::vector<Stroke> expectedDashes(double first, double dash, double gap, int fullPasses, double end, int y) {
  std::vector<Stroke> s;
  s.push_back({0, y, int(first), y});
  double at = first + gap;
  for (int i = 0; i < fullPasses; ++i) {
    s.push_back({int(at), y, int(at + dash), y});
    at += dash + gap;
  }
  s.push_back({int(at), y, int(end), y});
  return s;
}

void expectStrokes(const std::vector<Stroke>& got, const std::vector<Stroke>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].x0, want[i].x0) << i;
    EXPECT_EQ(got[i].y0, want[i].y0) << i;
    EXPECT_EQ(got[i].x1, want[i].x1) << i;
    EXPECT_EQ(got[i].y1, want[i].y1) << i;
  }
}

TEST_F(LinetypeTest, TenUnitLineIsCentredWithThirteenPasses) {
  // s = 10, P' = 7.5, total 100: 13 passes, r = 2.5; first dash 3.75, closing piece 3.75.
  linetype({0.5, -0.25});
  line(0, 0, 10, 0, 1);
  expectStrokes(strokes(), expectedDashes(3.75, 5.0, 2.5, 12, 100, 50));
  std::vector<Stroke> s = strokes();
  EXPECT_EQ(s.front().x1 - s.front().x0, 3);       // 3.75 device units
  EXPECT_EQ(s.back().x1 - s.back().x0, 100 - 96);  // from 96.25: the same 3.75
}

TEST_F(LinetypeTest, ElementWithoutItsStyleLeavesTheLineAlone) {
  // A text element whose style the drawing lacks draws nothing; the dashes stay as they were.
  linetype({0.5, -0.25});
  lt_.elements[1].flags = 2;
  lt_.elements[1].style = testHandle(0x7777);
  std::strcpy(lt_.textArea, "GAS");
  lt_.elements[1].textOffset = 0;
  line(0, 0, 10, 0, 1);
  expectStrokes(strokes(), expectedDashes(3.75, 5.0, 2.5, 12, 100, 50));
  EXPECT_EQ(header_.kind, ENT_LINE);  // the element's kind switch is undone
}

TEST_F(LinetypeTest, SolidFallbacks) {
  struct Case {
    const char* what;
    std::initializer_list<double> pattern;
    double scale, length;
    std::vector<Stroke> want;
  } cases[] = {
      // The average element (0.375 device units) is below 2.
      {"dense", {0.5, -0.25}, 1, 10, {{0, 50, 10, 50}}},
      // Shorter than one pass (5 < 7.5).
      {"short", {0.5, -0.25}, 10, 0.5, {{0, 50, 5, 50}}},
      // Gaps and dots only, no whole pass (5 < 8): a dot at each end.
      {"gaps", {0.0, -0.8}, 10, 0.5, {{0, 50, 0, 50}, {5, 50, 5, 50}}},
      // Dash and dot is drawn continuous.
      {"dash-dot", {1.0, 0.0}, 10, 10, {{0, 50, 100, 50}}},
  };
  int32_t serial = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.clear();
    setViewport(0, c.scale, 0, 50);
    linetype(c.pattern);
    line(0, 0, c.length, 0, ++serial);
    expectStrokes(strokes(), c.want);
  }
}

TEST_F(LinetypeTest, GapsAndDotsKeepTheirDecisionForTheWholeSerial) {
  linetype({0.0, -0.8});
  line(0, 0, 0.5, 0, 7);
  line(0.5, 0, 1.0, 0, 7);  // the same entity goes on
  expectStrokes(strokes(), {{0, 50, 0, 50}, {5, 50, 5, 50}, {5, 50, 5, 50}, {10, 50, 10, 50}});
}

TEST_F(LinetypeTest, TextStrokesAndThreeDLinesAreNeverDashed) {
  linetype({0.5, -0.25});
  for (int16_t kind : {ENT_TEXT, ENT_SOLID, ENT_3DLINE, ENT_3DFACE}) {
    rec_.clear();
    header_.kind = kind;
    line(0, 0, 10, 0, kind + 100);
    expectStrokes(strokes(), {{0, 50, 100, 50}});
  }
}

TEST_F(LinetypeTest, ACircleIsCentredOnceOverItsChords) {
  linetype({0.5, -0.25});
  header_.kind = ENT_CIRCLE;
  gDevice->arcQuality = 10;  // 40 chords
  const double radius = 10 / CURVE_TWO_PI, centre[3] = {radius, 0, 0};
  curveDrawArc(db(), centre, 0, CURVE_TWO_PI, radius, identity_, viewports_, 1, 0, &lt_, nullptr, nullptr, nullptr,
               1.0);
  // The scale is fitted to 14 whole passes over the circumference; dashes run across the
  // chords (chords of 2.5 device units, drawn alone, would each be solid: one stroke).
  int moves = 0;
  for (const std::string& l : rec_.lines()) moves += l.rfind("move", 0) == 0;
  EXPECT_GE(moves, 13);
  EXPECT_LE(moves, 16);
}

// A polyline of three 10-unit segments through the polyline drawer.
void drawThreeSegments(DrawingDb* db, LinetypeRecord* lt, uint8_t restart, Mat4 vps[], const Mat4 block) {
  RegenState* st = db->regenState;
  static int polylineMarker;
  st->polylineHeader = &polylineMarker;
  st->linetypeRestart = restart;
  plineWideBegin(db, 0);
  const double pts[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (const auto& p : pts) {
    WideVertex v{};
    v.p[0] = p[0], v.p[1] = p[1];
    v.startDir = v.endDir = -10000.0;
    plineDrawWide(db, &v, block, vps, lt, nullptr);
  }
  plineFinishWide(db, block, vps, lt, nullptr);
  st->polylineHeader = nullptr;
  st->linetypeRestart = 0;
}

// The first stroke that starts at device point (x, y).
const Stroke* strokeFrom(const std::vector<Stroke>& s, int x, int y) {
  for (const Stroke& k : s)
    if (k.x0 == x && k.y0 == y && (k.x1 != x || k.y1 != y)) return &k;
  return nullptr;
}

TEST_F(LinetypeTest, PlinegenRunsOnePatternAcrossVertices) {
  linetype({0.5, -0.25});
  header_.kind = ENT_POLYLINE;
  st()->entitySerial = 1;
  // Without PLINEGEN each segment is centred on itself: the second starts with 3.75.
  drawThreeSegments(db(), &lt_, 1, viewports_, identity_);
  std::vector<Stroke> off = strokes();
  EXPECT_EQ(off.size(), 3u * 14u);
  const Stroke* second = strokeFrom(off, 100, 50);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->y1, 53);
  // With PLINEGEN the dash begun at 96.25 on the first segment ends 1.25 into the second.
  rec_.clear();
  drawThreeSegments(db(), &lt_, 0, viewports_, identity_);
  std::vector<Stroke> on = strokes();
  EXPECT_EQ(on.front().x1, 3);
  second = strokeFrom(on, 100, 50);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->y1, 51);
}

TEST_F(LinetypeTest, PsltscaleGivesEqualDashesInViewportsOfDifferentZoom) {
  // A sheet (viewport 0, 10 device units per unit) with two model viewports at 10 and 20.
  st()->paperSpace = 1;
  st()->paperPass = 0;
  st()->viewportsInUse = 3;
  std::memset(st()->targetSet, 0xFF, sizeof st()->targetSet);
  std::memset(st()->viewportMask, 0, sizeof st()->viewportMask);
  setViewport(0, 10, 0, 0);
  setViewport(1, 10, 0, 100);
  setViewport(2, 20, 0, 300);
  linetype({0.5, -0.25});
  auto secondDashLength = [&](int y) {
    std::vector<Stroke> s;
    for (const Stroke& k : strokes())
      if (k.y0 == y) s.push_back(k);
    return s.size() > 1 ? s[1].x1 - s[1].x0 : -1;
  };
  b_.vars().PSLTSCALE = 1;
  line(0, 0, 10, 0, 21);
  EXPECT_EQ(secondDashLength(100), 5);
  EXPECT_EQ(secondDashLength(300), 5);
  rec_.clear();
  b_.vars().PSLTSCALE = 0;
  line(0, 0, 10, 0, 22);
  EXPECT_EQ(secondDashLength(100), 5);
  EXPECT_EQ(secondDashLength(300), 10);  // measured on the sheet: scales with the zoom
}

}  // namespace
