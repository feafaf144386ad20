// HATCH entities drawn end to end: solid fills by style, edge loops, pattern families, and
// damaged boundary and pattern streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/core/entity.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/hatch.h"
#include "tests/regen_hatch/hatch_scene.h"
#include "tests/support/recording_device.h"

namespace {

constexpr double PI = 3.14159265358979323846;

std::vector<double> square(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y0, x1, y1, x0, y1}; }

double totalArea(const std::vector<DevPolygon>& ps) {
  double a = 0;
  for (const DevPolygon& p : ps) a += p.area();
  return a;
}

bool failed(const std::vector<std::string>& lines) {
  return !lines.empty() && (lines[0] == "draw failed" || lines[0] == "select failed");
}

TEST(HatchSolid, ASquareIsOneQuad) {
  HatchScene scene(5, 5, 20);
  BoundaryWriter w;
  w.polyline(square(0, 0, 10, 10));
  scene.addHatch(w, 1, 0);
  auto lines = scene.draw();
  auto ps = polygonsOf(lines);
  ASSERT_EQ(ps.size(), 1u);
  ASSERT_EQ(ps[0].xy.size(), 8u);
  double lo[2], hi[2];
  scene.toDevice(0, 0, lo);
  scene.toDevice(10, 10, hi);
  for (size_t i = 0; i < 8; i += 2) {
    EXPECT_TRUE(std::fabs(ps[0].xy[i] - lo[0]) <= 1 || std::fabs(ps[0].xy[i] - hi[0]) <= 1) << ps[0].xy[i];
    EXPECT_TRUE(std::fabs(ps[0].xy[i + 1] - lo[1]) <= 1 || std::fabs(ps[0].xy[i + 1] - hi[1]) <= 1);
  }
  EXPECT_NEAR(ps[0].area(), 100 * scene.scale() * scene.scale(), 0.01 * 100 * scene.scale() * scene.scale());
}

// Nested loops under the three styles: the filled area in drawing units.
TEST(HatchSolid, IslandsByStyle) {
  struct Case {
    int16_t style;
    int nested;  // loops: outer 0..10, island 3..7, innermost 4.5..5.5
    double area;
  };
  const Case cases[] = {
      {0, 2, 84}, {1, 2, 84}, {2, 2, 100}, {0, 3, 85}, {1, 3, 84}, {2, 3, 100}, {7, 3, 85},
  };
  for (const Case& c : cases) {
    HatchScene scene(5, 5, 20);
    BoundaryWriter w;
    w.polyline(square(0, 0, 10, 10));
    w.polyline(square(3, 3, 7, 7));
    if (c.nested == 3) w.polyline(square(4.5, 4.5, 5.5, 5.5));
    uint16_t loops;
    MemBlob* boundary = w.finish(&loops);
    scene.addHatch(boundary, loops, 1, c.style);
    double s2 = scene.scale() * scene.scale();
    EXPECT_NEAR(totalArea(polygonsOf(scene.draw())) / s2, c.area, 0.01 * c.area)
        << "style " << c.style << ", " << c.nested << " loops";
  }
}

// The same by style with many loops: 36 islands (side 1, centres 0.83 + 1.67 i) in the square
// 0..10, and again with a smaller island of side 0.5 inside each.
TEST(HatchSolid, ManyIslandsByStyle) {
  struct Case {
    int16_t style;
    bool inner;
    double area;
  };
  const double outer = 100, islands = 36 * 1.0, inners = 36 * 0.25;
  const Case cases[] = {
      {0, false, outer - islands},         {1, false, outer - islands}, {2, false, outer},
      {0, true, outer - islands + inners}, {1, true, outer - islands},  {2, true, outer},
  };
  for (const Case& c : cases) {
    HatchScene scene(5, 5, 20);
    BoundaryWriter w;
    w.polyline(square(0, 0, 10, 10));
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        double x = 10.0 / 12 + 10.0 / 6 * i, y = 10.0 / 12 + 10.0 / 6 * j;
        w.polyline(square(x - 0.5, y - 0.5, x + 0.5, y + 0.5));
        if (c.inner) w.polyline(square(x - 0.25, y - 0.25, x + 0.25, y + 0.25));
      }
    scene.addHatch(w, 1, c.style);
    double s2 = scene.scale() * scene.scale();
    EXPECT_NEAR(totalArea(polygonsOf(scene.draw())) / s2, c.area, 0.01 * c.area)
        << "style " << c.style << (c.inner ? ", with inner islands" : "");
  }
}

// Other sets of loops: duplicates, a loop that does not close, a text box of a solid hatch.
TEST(HatchSolid, LoopSelection) {
  struct Case {
    const char* name;
    std::function<void(BoundaryWriter&)> write;
    double area;
  };
  const Case cases[] = {
      {"two identical loops fill once",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.polyline(square(0, 0, 10, 10));
       },
       100},
      {"a loop open by 0.02 is not filled",
       [](BoundaryWriter& w) {
         w.polyline({0, 0, 10, 0, 10, 10, 0, 10, 0, 0.02}, {}, false);
       },
       0},
      {"an open polyline loop gets no closing segment",
       [](BoundaryWriter& w) { w.polyline(square(0, 0, 10, 10), {}, false); }, 0},
      {"a text box of a solid hatch is a hole",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.polyline(square(3, 3, 7, 7), {}, true, 2 | 8);
       },
       84},
      {"a text box over an island's edge leaves both empty",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.polyline(square(5, 1, 9, 9));
         w.polyline(square(3, 3, 7, 7), {}, true, 2 | 8);
       },
       100 - 32 - 8},
  };
  for (const Case& c : cases) {
    HatchScene scene(5, 5, 20);
    BoundaryWriter w;
    c.write(w);
    scene.addHatch(w, 1, 0);
    double s2 = scene.scale() * scene.scale();
    EXPECT_NEAR(totalArea(polygonsOf(scene.draw())) / s2, c.area, 0.01 * c.area + 1e-9) << c.name;
  }
}

// Curved loops: bulges, clockwise arcs, ellipses and spline edges, filled to their areas.
TEST(HatchSolid, CurvedLoopsFillTheirArea) {
  struct Case {
    const char* name;
    std::function<void(BoundaryWriter&)> write;
    double area;
    bool belowXAxis;  // every filled point has y <= 0
  };
  const Case cases[] = {
      {"bulge 1 from (0,0) to (2,0) is the lower half disc",
       [](BoundaryWriter& w) {
         w.polyline({0, 0, 2, 0}, {1, 0});
       },
       PI / 2, true},
      {"clockwise arc from 0 to 90 degrees runs through the fourth quadrant",
       [](BoundaryWriter& w) {
         w.beginEdges(3);
         w.arc(0, 0, 1, 0, PI / 2, false);
         w.line(0, -1, 0, 0);
         w.line(0, 0, 1, 0);
         w.endEdges();
       },
       PI / 4, true},
      {"whole ellipse",
       [](BoundaryWriter& w) {
         w.beginEdges(1);
         w.ellipse(0, 0, 2, 0, 0.5, 0, 2 * PI, true);
         w.endEdges();
       },
       2 * PI, false},
      {"degree-1 spline edge is its control polygon",
       [](BoundaryWriter& w) {
         w.beginEdges(1);
         w.spline(1, {0, 0, 1, 2, 3, 4, 4}, {-1, -1, 1, -1, 1, 1, -1, 1, -1, -1});
         w.endEdges();
       },
       4, false},
  };
  for (const Case& c : cases) {
    HatchScene scene(0, 0, 8);
    engSetArcQuality(16);
    BoundaryWriter w;
    c.write(w);
    scene.addHatch(w, 1, 0);
    auto ps = polygonsOf(scene.draw());
    double s2 = scene.scale() * scene.scale();
    EXPECT_NEAR(totalArea(ps) / s2, c.area, 0.02 * c.area) << c.name;
    if (c.belowXAxis) {
      double o[2];
      scene.toDevice(0, 0, o);
      for (const DevPolygon& p : ps)
        for (size_t i = 1; i < p.xy.size(); i += 2) EXPECT_LE(p.xy[i], o[1] + 1) << c.name;
    }
  }
}

TEST(HatchLoops, BulgeAndClockwiseArcSegments) {
  TestEngine engine;
  DrawingBuilder b;
  HatchLoop loop{};
  const double p0[2] = {0, 0}, p1[2] = {2, 0};
  ASSERT_EQ(hatchBulgeSegment(b.db(), p0, p1, 1.0, 4, &loop), 1);
  ASSERT_EQ(loop.count, 8u);
  double lowest = 0;
  for (uint32_t k = 0; k < loop.count; ++k) {
    const double* s = loop.seg + 4 * k;
    EXPECT_NEAR(std::hypot(s[2] - 1, s[3]), 1.0, 1e-12);
    lowest = std::min(lowest, s[3]);
  }
  EXPECT_NEAR(lowest, -1.0, 1e-12);
  EXPECT_NEAR(loop.seg[0], 0, 1e-12);
  EXPECT_NEAR(loop.seg[4 * 7 + 2], 2, 1e-12);
  hostFree(loop.seg);

  // Stored 0 to pi/2 clockwise: from 4 pi down to 3.5 pi, (1, 0) to (0, -1).
  HatchLoop arc{};
  const double c[2] = {0, 0};
  ASSERT_EQ(hatchArcEdge(b.db(), c, 1, 4 * PI, 3.5 * PI, 4, &arc), 1);
  ASSERT_EQ(arc.count, 4u);
  EXPECT_NEAR(arc.seg[0], 1, 1e-12);
  EXPECT_NEAR(arc.seg[1], 0, 1e-12);
  EXPECT_NEAR(arc.seg[4 * 3 + 2], 0, 1e-12);
  EXPECT_NEAR(arc.seg[4 * 3 + 3], -1, 1e-12);
  EXPECT_LT(arc.seg[5], 0);
  hostFree(arc.seg);
}

// A comb of 450 teeth: 900 segments are active at once and 1800 events are sorted.
TEST(HatchSolid, MoreThan806SegmentEnds) {
  const int T = 450;
  std::vector<double> xy = {0, 0};
  for (int i = 0; i < T; ++i) {
    double y0 = 2 * i, y1 = 2 * i + 1;
    xy.insert(xy.end(), {10, y0, 10, y1});
    if (i < T - 1)
      xy.insert(xy.end(), {1, y1, 1, y1 + 1});
    else
      xy.insert(xy.end(), {0, y1});
  }
  HatchScene scene(5, T, 2 * T + 2, 100000, 100000);
  BoundaryWriter w;
  w.polyline(xy);
  scene.addHatch(w, 1, 0);
  auto ps = polygonsOf(scene.draw());
  EXPECT_EQ(ps.size(), size_t(T + 1));
  double s2 = scene.scale() * scene.scale();
  double want = (2 * T - 1) + 9.0 * T;
  EXPECT_NEAR(totalArea(ps) / s2, want, 0.03 * want);
}

// Pattern families over the square 0..10.
struct PatternCase {
  const char* name;
  std::vector<PatternFamily> families;
  int16_t style;
  size_t segments;
  double length;  // total drawn length in drawing units
};

std::vector<std::vector<double>> drawPattern(HatchScene& scene, const std::vector<PatternFamily>& f, int16_t style,
                                             bool island = false) {
  BoundaryWriter w;
  w.polyline(square(0, 0, 10, 10));
  if (island) w.polyline(square(3, 3, 7, 7));
  scene.addHatch(w, 0, style, writePattern(f), uint16_t(f.size()));
  auto lines = scene.draw();
  EXPECT_FALSE(failed(lines));
  return segmentsOf(lines);
}

double lengthOf(const std::vector<std::vector<double>>& segs) {
  double l = 0;
  for (const auto& s : segs) l += std::hypot(s[2] - s[0], s[3] - s[1]);
  return l;
}

TEST(HatchPattern, Families) {
  const PatternCase cases[] = {
      // Members y = x + b for whole b in -9..9; b = +-10 touch a corner once and draw nothing.
      {"45 degrees, offset (0, 1)", {{PI / 4, {0, 0}, {0, 1}, {}}}, 0, 19, 0},
      {"vertical, offset (1, 0)", {{PI / 2, {0.5, 0}, {1, 0}, {}}}, 0, 10, 100},
      {"horizontal with dashes 1, -1", {{0, {0, 0.5}, {0, 1}, {1, -1}}}, 0, 50, 50},
      {"offset along the lines: spacing 0", {{PI / 4, {0, 0}, {1, 1}, {}}}, 0, 0, 0},
      {"horizontal, the offset also along x", {{0, {0, 0.5}, {3.25, 1}, {}}}, 0, 10, 100},
      {"style outside 0..2 goes as style 0", {{PI / 2, {0.5, 0}, {1, 0}, {}}}, 9, 10, 100},
      {"two families", {{0, {0, 0.5}, {0, 1}, {}}, {PI / 2, {0.5, 0}, {1, 0}, {}}}, 0, 20, 200},
  };
  for (const PatternCase& c : cases) {
    HatchScene scene(5, 5, 20);
    auto segs = drawPattern(scene, c.families, c.style);
    EXPECT_EQ(segs.size(), c.segments) << c.name;
    if (c.length > 0) {
      EXPECT_NEAR(lengthOf(segs) / scene.scale(), c.length, 0.01 * c.length) << c.name;
    }
    double lo[2], hi[2];
    scene.toDevice(0, 0, lo);
    scene.toDevice(10, 10, hi);
    for (const auto& s : segs)
      for (int k = 0; k < 4; k += 2) {
        EXPECT_GE(s[k], lo[0] - 1) << c.name;
        EXPECT_LE(s[k], hi[0] + 1) << c.name;
        EXPECT_GE(s[k + 1], lo[1] - 1) << c.name;
        EXPECT_LE(s[k + 1], hi[1] + 1) << c.name;
      }
  }
}

TEST(HatchPattern, FortyFiveDegreeMembersRunAtFortyFiveDegrees) {
  HatchScene scene(5, 5, 20);
  auto segs = drawPattern(scene, {{PI / 4, {0, 0}, {0, 1}, {}}}, 0);
  ASSERT_EQ(segs.size(), 19u);
  for (const auto& s : segs) {
    EXPECT_NEAR(s[2] - s[0], s[3] - s[1], 2.0);
    EXPECT_GT(s[2] - s[0], 0);
  }
}

// An island crossed by horizontal members: styles 0 and 1 leave it out, style 2 draws across.
TEST(HatchPattern, IslandByStyle) {
  const double want[3] = {10 * 10 - 4 * 4, 10 * 10 - 4 * 4, 100};
  for (int16_t style = 0; style < 3; ++style) {
    HatchScene scene(5, 5, 20);
    auto segs = drawPattern(scene, {{0, {0, 0.5}, {0, 1}, {}}}, style, true);
    EXPECT_NEAR(lengthOf(segs) / scene.scale(), want[style], 0.01 * want[style]) << "style " << style;
  }
}

// A grid of 5 x 5 islands (side 0.8, centres 1, 3, 5, 7, 9) in the square 0..10: enough
// segments that each member meets only those near it. Every member stops at every island it
// crosses, whatever the direction of the family; the lengths and counts come from the geometry.
TEST(HatchPattern, ManyIslandsStopEveryMember) {
  auto draw = [](const PatternFamily& f, int16_t style) {
    HatchScene scene(5, 5, 20);
    BoundaryWriter w;
    w.polyline(square(0, 0, 10, 10));
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) w.polyline(square(0.6 + 2 * i, 0.6 + 2 * j, 1.4 + 2 * i, 1.4 + 2 * j));
    scene.addHatch(w, 0, style, writePattern({f}), 1);
    auto lines = scene.draw();
    EXPECT_FALSE(failed(lines));
    auto segs = segmentsOf(lines);
    return std::make_pair(segs.size(), lengthOf(segs) / scene.scale());
  };
  // Members at 0.125 + 0.25 k, k = 0..39; those at |t - centre| < 0.4 cross a row of five islands.
  size_t crossing = 0;
  for (int k = 0; k < 40; ++k) {
    double t = 0.125 + 0.25 * k;
    for (int c = 0; c < 5; ++c) crossing += std::fabs(t - (1 + 2 * c)) < 0.4;
  }
  const size_t plainCount = 40 + 5 * crossing;
  const double plainLength = 40 * 10.0 - 5 * 0.8 * crossing;
  for (const PatternFamily& f :
       {PatternFamily{0, {0, 0.125}, {0, 0.25}, {}}, PatternFamily{PI / 2, {0.125, 0}, {0.25, 0}, {}}}) {
    for (int16_t style : {0, 1}) {
      auto [count, length] = draw(f, style);
      EXPECT_EQ(count, plainCount) << "angle " << f.angle << " style " << style;
      EXPECT_NEAR(length, plainLength, 0.01 * plainLength) << "angle " << f.angle << " style " << style;
    }
    // Style 2 leaves the islands out of the boundary: each member runs across the square whole.
    auto [count, length] = draw(f, 2);
    EXPECT_EQ(count, 40u);
    EXPECT_NEAR(length, 400.0, 4.0);
  }
  // At 45 degrees, 0.25 apart across the lines: the area outside the islands over the spacing.
  auto [count, length] = draw(PatternFamily{PI / 4, {0, 0}, {0, 0.25 * std::sqrt(2.0)}, {}}, 0);
  const double area = 100.0 - 25 * 0.64;
  EXPECT_NEAR(length, area / 0.25, 0.02 * area / 0.25);
  EXPECT_GT(count, 56u);  // at least one piece per member (2 * 10 / 0.25 * sqrt(2) / 2 = 56.6)
}

// A solid hatch whose last loop carries 0x20 is drawn with its pattern lines.
TEST(HatchPattern, LoopFlagForcesThePattern) {
  HatchScene scene(5, 5, 20);
  BoundaryWriter w;
  w.polyline(square(0, 0, 10, 10), {}, true, 2 | 0x20);
  uint16_t loops;
  MemBlob* b = w.finish(&loops);
  std::vector<PatternFamily> f = {{PI / 2, {0.5, 0}, {1, 0}, {}}};
  scene.addHatch(b, loops, 1, 0, writePattern(f), 1);
  auto lines = scene.draw();
  EXPECT_TRUE(polygonsOf(lines).empty());
  EXPECT_EQ(segmentsOf(lines).size(), 10u);
}

// Damaged streams: the loops read before the damage are drawn; nothing crashes or hangs.
TEST(HatchDamaged, BoundaryStreams) {
  struct Case {
    const char* name;
    std::function<void(BoundaryWriter&)> write;
    uint16_t claimLoops;  // 0: as written
    size_t polygons;
  };
  const Case cases[] = {
      {"more loops claimed than written", [](BoundaryWriter& w) { w.polyline(square(0, 0, 10, 10)); }, 3, 1},
      {"vertex count beyond the stream",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.rawInt(2);
         w.rawInt(0x00010001);
         w.rawInt(1000000000);
         w.rawDouble(1);
       },
       2, 1},
      {"negative edge count",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.rawInt(0);
         w.rawInt(-5);
       },
       2, 1},
      {"a non-finite vertex drops its loop",
       [](BoundaryWriter& w) {
         w.polyline(square(0, 0, 10, 10));
         w.polyline({20, 20, 30, 20, std::nan(""), 30, 20, 30});
       },
       0, 1},
      {"an arc of 1e300 radians",
       [](BoundaryWriter& w) {
         w.beginEdges(2);
         w.arc(5, 5, 5, 1e300, 0, true);
         w.line(0, 5, 10, 5);
         w.endEdges();
         w.polyline(square(0, 0, 10, 10));
       },
       0, 1},
      {"a spline edge of degree 40",
       [](BoundaryWriter& w) {
         w.beginEdges(1);
         w.spline(40, {}, {0, 0, 1, 0, 1, 1});
         w.endEdges();
         w.polyline(square(0, 0, 10, 10));
       },
       0, 1},
  };
  for (const Case& c : cases) {
    HatchScene scene(5, 5, 20);
    BoundaryWriter w;
    c.write(w);
    uint16_t loops;
    MemBlob* b = w.finish(&loops);
    scene.addHatch(b, c.claimLoops ? c.claimLoops : loops, 1, 0);
    auto lines = scene.draw();
    EXPECT_FALSE(failed(lines)) << c.name;
    EXPECT_EQ(polygonsOf(lines).size(), c.polygons) << c.name;
  }
}

TEST(HatchDamaged, PatternStreams) {
  // Ten families claimed, one written; a dash count beyond the stream; a family far too dense.
  HatchScene scene(5, 5, 20);
  BoundaryWriter w;
  w.polyline(square(0, 0, 10, 10));
  uint16_t loops;
  MemBlob* b = w.finish(&loops);
  MemBlob* p = writePattern({{PI / 2, {0.5, 0}, {1, 0}, {}}, {0, {0, 0}, {0, 1e-9}, {}}});
  BlobStream* s = blobOpenAppend(p);
  for (double v : {0.0, 0.0, 0.0, 0.0, 1.0}) blobWriteDouble(s, v);
  blobWriteShort(s, 30000);
  blobCloseAppend(s);
  scene.addHatch(b, loops, 0, 0, p, 10);
  auto lines = scene.draw();
  EXPECT_FALSE(failed(lines));
  EXPECT_EQ(segmentsOf(lines).size(), 10u);
}

}  // namespace

namespace {

MemBlob* contour(const std::vector<double>& xy) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  size_t n = xy.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    for (double v : {xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1]}) blobWriteDouble(s, v);
  }
  blobCloseWrite(s);
  return b;
}

// Glyph outlines: two contours go out as one poly-polygon when the host has that callback, and
// as one joined outline (the hole kept by the even-odd rule) when it has not.
TEST(HatchContours, TwoContoursWithAndWithoutPolyPolygon) {
  HatchScene scene(5, 5, 20);
  scene.draw();
  DrawingDb* db = scene.db();
  Mat4 m[1];
  std::memcpy(m[0], db->regenState->viewports[0].matrix, sizeof(Mat4));
  MemBlob* streams[2] = {contour(square(0, 0, 10, 10)), contour(square(3, 3, 7, 7))};
  const uint16_t counts[2] = {4, 4};
  gEngine->currentHeader->kind = ENT_TEXT;
  RecordingDevice rec;
  rec.install();
  hatchFillContours(db, m, 2, counts, streams);
  ASSERT_EQ(rec.lines().size(), 1u) << rec.text();
  EXPECT_EQ(rec.lines()[0].rfind("polypolygon 2 |", 0), 0u) << rec.text();
  rec.clear();
  gDevice->hostPolyPolygon = nullptr;
  hatchFillContours(db, m, 2, counts, streams);
  rec.uninstall();
  EXPECT_EQ(rec.text().find("polypolygon"), std::string::npos) << rec.text();
  double s2 = scene.scale() * scene.scale();
  EXPECT_NEAR(totalArea(polygonsOf(rec.lines())) / s2, 84, 1.0) << rec.text();
  for (MemBlob* b : streams) blobDestroy(b);
}

}  // namespace
