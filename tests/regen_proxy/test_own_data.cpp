// Class-based entities written without proxy graphics (ezdxf writes MULTILEADER and MPOLYGON so)
// are drawn from their own data once the drawing is loaded and its proxies exploded as the
// application does: leader lines, arrowheads, landings, MTEXT or block content, boundary loops
// and fills, each where the entity's data puts it and in the colour its groups give. A class
// entity with neither graphics nor such data is named on the notes channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/drawing.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/regen/proxy_explode.h"
#include "tests/support/fixture_draw.h"
#include "tests/support/dxf_pairs.h"
#include "tests/support/read_file.h"
#include "tests/regen_proxy/mpolygon_colours.h"

namespace {

std::string fixture(const std::string& name) { return std::string(REGEN_PROXY_FIXTURES) + "/" + name; }

std::vector<std::string> gNotes;
void keepNote(const char* text) { gNotes.push_back(text); }

// Explodes the class-based entities of model space as the application does after a load.
void explodeModel(DrawingDb* db) {
  static EntityHeader h;
  static EntityRecord r;
  std::vector<DbHandle> done;
  DbList* list = db->modelSpaceEntities;
  dbRewindEntities(list);
  while (dbNextEntity(list, &h, &r))
    if (h.kind > 497 && !dbIsNativeClassEntity(db, h.kind) && proxyExplodeGraphics(db, &h, &r, list, 5, &h.handle) == 1)
      done.push_back(h.handle);
  for (const DbHandle& e : done) dbDeleteEntity(db, list, &e, 1);
}

// What the device drew, each piece with the colour number in force.
struct Drawn {
  std::vector<std::pair<DevSegment, int>> segments;
  std::vector<std::pair<DevPoly, int>> polygons;
};

Drawn drawn(const FixtureDrawing& f) {
  Drawn d;
  RecordedStream r = readRecording(f.lines());
  for (const RecordedSegment& g : r.segments)
    d.segments.push_back({{double(g.x0), double(g.y0), double(g.x1), double(g.y1)}, g.colour});
  for (const RecordedFill& fill : r.fills)
    for (const auto& ring : fill.rings) {
      DevPoly p;
      for (const DevPoint& q : ring) p.xy.push_back(q.x), p.xy.push_back(q.y);
      d.polygons.push_back({p, fill.colour});
    }
  return d;
}

// The colour of a segment passing within a pixel of the drawing point, or -1.
int lineColourAt(const FixtureDrawing& f, const Drawn& d, double x, double y) {
  double p[2];
  f.toDevice(x, y, 0, p);
  for (const auto& [s, colour] : d.segments) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p[0] - s.x0) * dx + (p[1] - s.y0) * dy) / len2, 0.0, 1.0) : 0.0;
    if (std::hypot(s.x0 + t * dx - p[0], s.y0 + t * dy - p[1]) <= 1.0) return colour;
  }
  return -1;
}

// The colour of a filled area over the drawing point, or -1.
int fillColourAt(const FixtureDrawing& f, const Drawn& d, double x, double y) {
  double p[2];
  f.toDevice(x, y, 0, p);
  for (const auto& [poly, colour] : d.polygons)
    if (poly.contains(p[0], p[1])) return colour;
  return -1;
}

// A colour group of a MULTILEADER (method byte and value): the index it names, as the file
// gives it; 0 for BYBLOCK, 256 for BYLAYER.
int indexOfColourGroup(int64_t raw) {
  const uint32_t v = uint32_t(raw);
  if ((v >> 24) == 0xC3) return int(v & 0xFF);
  if ((v >> 24) == 0xC0) return 256;
  return 0;
}

// The value of the first group `code` of the MULTILEADER after the group (code, value) `after`.
int64_t groupAfter(const std::vector<Pair>& pairs, const std::string& afterCode, const std::string& afterValue,
                   const std::string& code) {
  bool seen = false;
  for (const Pair& p : pairs) {
    if (p.code == afterCode && p.value == afterValue)
      seen = true;
    else if (seen && p.code == code)
      return std::stoll(p.value);
  }
  ADD_FAILURE() << "no group " << code << " after " << afterCode << " " << afterValue;
  return 0;
}

TEST(OwnData, MultileaderWithMTextFromItsGroups) {
  const std::string path = fixture("mleader_mtext.dxf");
  const std::vector<Pair> pairs = dxfPairs(readFile(path));
  // Leader colour: the entity-level group 91 after the context; text colour: group 90 in it.
  const int leaderColour = indexOfColourGroup(groupAfter(pairs, "301", "}", "91"));
  const int textColour = indexOfColourGroup(groupAfter(pairs, "300", "CONTEXT_DATA{", "90"));
  ASSERT_EQ(leaderColour, 5);  // the generator's choices, read back from the file
  ASSERT_EQ(textColour, 1);
  FixtureDrawing f(path, true);
  ASSERT_NE(f.db(), nullptr);
  explodeModel(f.db());
  const double target[3] = {0, 0, 0};
  ASSERT_TRUE(f.drawModel(target, 50));
  const Drawn d = drawn(f);
  // The leader from its vertex (-20, -10) to where it meets the landing (0, 4), clear of the
  // arrowhead; the landing from (0, 4) along +x by the dogleg length 8.
  for (double t = 0.3; t < 0.95; t += 0.1)
    EXPECT_EQ(lineColourAt(f, d, -20 + 20 * t, -10 + 14 * t), leaderColour) << "leader at " << t;
  for (double t = 0.1; t < 0.95; t += 0.2) EXPECT_EQ(lineColourAt(f, d, 8 * t, 4), leaderColour) << "landing at " << t;
  // The arrowhead: filled, tip at the vertex, 4 long along the leader (context group 140).
  const double len = std::hypot(20.0, 14.0), ux = 20 / len, uy = 14 / len;
  EXPECT_EQ(fillColourAt(f, d, -20 + 2 * ux, -10 + 2 * uy), leaderColour);
  EXPECT_EQ(fillColourAt(f, d, -20 + 6 * ux, -10 + 6 * uy), -1);
  // "Hello", height 2, hangs from its top left corner at (10, 5): strokes in the text colour
  // inside that box, none left of it.
  int inside = 0, outside = 0;
  double lo[2], hi[2];
  f.toDevice(9.8, 2.8, 0, lo);
  f.toDevice(20, 5.2, 0, hi);
  for (const auto& [s, colour] : d.segments) {
    const bool in = std::min(s.x0, s.x1) >= lo[0] && std::max(s.x0, s.x1) <= hi[0] && std::min(s.y0, s.y1) >= lo[1] &&
                    std::max(s.y0, s.y1) <= hi[1];
    if (in && colour == textColour) ++inside;
    if (!in && colour == textColour) ++outside;
  }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

TEST(OwnData, MultileaderWithBlockContent) {
  FixtureDrawing f(fixture("mleader_block.dxf"), true);
  ASSERT_NE(f.db(), nullptr);
  explodeModel(f.db());
  const double target[3] = {-5, 10, 0};
  ASSERT_TRUE(f.drawModel(target, 50));
  const Drawn d = drawn(f);
  // The block MARK, a circle of radius 2, placed at the content location (10, 5).
  for (double a = 0; a < 6.2; a += 0.7)
    EXPECT_NE(lineColourAt(f, d, 10 + 2 * std::cos(a), 5 + 2 * std::sin(a)), -1) << "circle at " << a;
  // The leader from (-20, 20) to (0, 5) and its landing to (8, 5).
  for (double t = 0.3; t < 0.95; t += 0.2) EXPECT_NE(lineColourAt(f, d, -20 + 20 * t, 20 - 15 * t), -1) << t;
  EXPECT_NE(lineColourAt(f, d, 4, 5), -1);
}

TEST(OwnData, MPolygonLoopsAndFills) {
  FixtureDrawing f(fixture("mpolygon.dxf"), true);
  ASSERT_NE(f.db(), nullptr);
  explodeModel(f.db());
  const double target[3] = {15, 5, 0};
  ASSERT_TRUE(f.drawModel(target, 40));
  const Drawn d = drawn(f);
  // The colours of each MPOLYGON from its groups: 62 for its loops, 63 for its fill when
  // given (release 2000 files carry none), else the loops' colour.
  const std::vector<Pair> pairs = dxfPairs(readFile(fixture("mpolygon.dxf")));
  const std::vector<std::array<int, 2>> colours = mpolygonColours(pairs, 2);
  ASSERT_EQ(colours.size(), 2u);
  const int squareLoops = colours[0][0], squareFill = colours[0][1] > 0 ? colours[0][1] : colours[0][0];
  const int triangleColour = colours[1][0];
  ASSERT_GT(squareLoops, 0);
  ASSERT_GT(triangleColour, 0);
  // The square: its loops, its solid fill between the loops and not in the hole.
  EXPECT_EQ(lineColourAt(f, d, 5, 0), squareLoops);
  EXPECT_EQ(lineColourAt(f, d, 3, 5), squareLoops);
  EXPECT_EQ(fillColourAt(f, d, 1.5, 5), squareFill);
  EXPECT_EQ(fillColourAt(f, d, 8.5, 8.5), squareFill);
  EXPECT_EQ(fillColourAt(f, d, 5, 5), -1);
  // The triangle: its loop and ANSI31 lines (at 45 degrees) in its colour, within it.
  EXPECT_EQ(lineColourAt(f, d, 25, 0), triangleColour);
  double a[2], b[2], c[2];
  f.toDevice(20, 0, 0, a);
  f.toDevice(30, 0, 0, b);
  f.toDevice(25, 8, 0, c);
  int diagonal = 0;
  for (const auto& [s, colour] : d.segments) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    if (std::hypot(dx, dy) < 3 || std::fabs(std::fabs(dx) - std::fabs(dy)) > 0.2 * std::hypot(dx, dy)) continue;
    EXPECT_EQ(colour, triangleColour);
    const double mx = (s.x0 + s.x1) / 2, my = (s.y0 + s.y1) / 2;
    EXPECT_GE(mx, a[0] - 1);
    EXPECT_LE(mx, b[0] + 1);
    ++diagonal;
    (void)my;
    (void)c;
  }
  EXPECT_GT(diagonal, 5);
}

TEST(OwnData, OtherClassEntityWithoutGraphicsIsNoted) {
  gNotes.clear();
  engSetNoteSink(keepNote);
  FixtureDrawing f(fixture("no_graphics.dxf"), true);
  ASSERT_NE(f.db(), nullptr);
  explodeModel(f.db());
  engSetNoteSink(nullptr);
  // One line per entity reaches the sink, which drops repeats of a text: every line names the
  // class and says it is not drawn.
  ASSERT_FALSE(gNotes.empty());
  for (const std::string& n : gNotes) {
    EXPECT_NE(n.find("ACDBPOINTCLOUD"), std::string::npos) << n;
    EXPECT_NE(n.find("not drawn"), std::string::npos) << n;
  }
}

}  // namespace

namespace {

// A reported drawing: one ENTITIES section (no release stated) of three MULTILEADERs whose
// graphics hold UTF-16 texts and colours by true-colour method. Each leader's arrowhead is
// filled at the first vertex of its leader line, pointing away from the second.
TEST(OwnData, ReportedMultileadersWithoutHeaderDraw) {
  const std::string path = std::string(RVX_CORPUS_DIR) + "/dxf/ascii/dxfp_mleader.dxf";
  const std::vector<Pair> pairs = dxfPairs(readFile(path));
  std::vector<std::array<double, 4>> tips;  // x, y of the first two vertices
  for (size_t i = 0; i + 8 < pairs.size(); ++i)
    if (pairs[i].code == "304" && pairs[i].value == "LEADER_LINE{" && pairs[i + 1].code == "10" &&
        pairs[i + 4].code == "10")
      tips.push_back({std::stod(pairs[i + 1].value), std::stod(pairs[i + 2].value), std::stod(pairs[i + 4].value),
                      std::stod(pairs[i + 5].value)});
  ASSERT_EQ(tips.size(), 3u);
  // The arrowhead size: the context's group 140.
  double arrow = 0;
  for (size_t i = 0; i < pairs.size() && arrow == 0; ++i)
    if (pairs[i].code == "140") arrow = std::stod(pairs[i].value);
  ASSERT_GT(arrow, 0);
  FixtureDrawing f(path, true);
  ASSERT_NE(f.db(), nullptr);
  explodeModel(f.db());
  const double target[3] = {4000, 0, 0};
  ASSERT_TRUE(f.drawModel(target, 12000));
  const Drawn d = drawn(f);
  EXPECT_GT(d.segments.size(), 50u);  // leader lines and the strokes of three texts
  for (const auto& t : tips) {
    const double len = std::hypot(t[2] - t[0], t[3] - t[1]);
    ASSERT_GT(len, 0);
    // A point on the line half an arrowhead behind the tip: inside the arrowhead.
    const double x = t[0] + (t[2] - t[0]) / len * arrow / 2, y = t[1] + (t[3] - t[1]) / len * arrow / 2;
    EXPECT_NE(fillColourAt(f, d, x, y), -1) << "arrowhead at " << t[0] << ", " << t[1];
  }
}

}  // namespace
