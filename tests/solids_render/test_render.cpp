// Bodies drawn through the solid entry: what the callbacks receive for boxes, quadric, torus and
// B-spline faces, tolerances, body order, body transforms and face boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "recorder.h"
#include "solids/acis/acis_topology.h"
#include "solids/geom/plane_sphere_torus.h"
#include "solids/render/gl_renderer.h"
#include "solids/sat/sat_parser.h"

namespace {

std::string key(const aPoint& p) {
  std::ostringstream s;
  s << std::round(p.x * 1e6) << "," << std::round(p.y * 1e6) << "," << std::round(p.z * 1e6);
  return s.str();
}

TEST(SolidDraw, BoxGivesTwelvePairsEachEdgeOnce) {
  SolidRecorder r(readFixture("box.sat"));
  EXPECT_EQ(r.draw(), 0);
  EXPECT_EQ(r.maxAsked, 512);
  ASSERT_EQ(r.groups.size(), 12u);
  std::set<std::string> edges;
  for (const Group& g : r.groups) {
    EXPECT_EQ(g.mode, 1);
    EXPECT_TRUE(g.ended);
    ASSERT_EQ(g.points.size(), 2u);
    std::string a = key(g.points[0]), b = key(g.points[1]);
    edges.insert(a < b ? a + "|" + b : b + "|" + a);
    // Every edge of the 2 x 3 x 4 box runs along one axis.
    aVector d = g.points[1] - g.points[0];
    int moving = (std::fabs(d.x) > 0) + (std::fabs(d.y) > 0) + (std::fabs(d.z) > 0);
    EXPECT_EQ(moving, 1);
  }
  EXPECT_EQ(edges.size(), 12u);
}

TEST(SolidDraw, FullSphereFaceDrawsItsAxisCirclesAndSilhouette) {
  SolidRecorder r(readFixture("sphere.sat"), 8, 4);
  r.draw();
  // 3 circles per isoline count, and the silhouette circle, each whole.
  ASSERT_EQ(r.groups.size(), 13u);
  for (const Group& g : r.groups) {
    EXPECT_EQ(g.mode, 3);
    // A full circle is four quadratic pieces (9 control points): 8 x 8 / 2 steps.
    ASSERT_EQ(g.points.size(), 33u);
    for (const aPoint& p : g.points) EXPECT_NEAR(p.distance(aPoint(1, 2, 3)), 2.0, 1e-5);
    EXPECT_NEAR(g.points.front().distance(g.points.back()), 0, 1e-5);
  }
}

TEST(SolidDraw, HemisphereIsolinesStayOnTheFace) {
  // The upper half of a sphere: circles crossing the equator are cut there, the arc drawn runs
  // over the top (through the seam when needed), and circles below the equator are left out.
  SolidRecorder r(readFixture("hemisphere.sat"), 8, 4);
  r.draw();
  ASSERT_GE(r.groups.size(), 2u);
  const Group& equator = r.groups[0];
  for (const aPoint& p : equator.points) EXPECT_NEAR(p.z, 0, 1e-12);
  int halves = 0, parallels = 0;
  for (size_t i = 1; i < r.groups.size(); i++) {
    const Group& g = r.groups[i];
    EXPECT_EQ(g.mode, 3);
    for (const aPoint& p : g.points) {
      EXPECT_GE(p.z, -1e-9) << i;
      EXPECT_NEAR(p.distance(aPoint(0, 0, 0)), 2, 1e-5);
    }
    bool onEquator = std::fabs(g.points.front().z) < 1e-9 && std::fabs(g.points.back().z) < 1e-9;
    if (onEquator) {
      halves++;
      // Half a circle: the ends are opposite points of its circle.
      double top = 0;
      for (const aPoint& p : g.points) top = std::max(top, p.z);
      EXPECT_GT(top, 1.0) << i;
    } else {
      parallels++;
      EXPECT_NEAR(g.points.front().distance(g.points.back()), 0, 1e-9) << i;  // whole circle above
    }
  }
  // 8 of the 12 axis circles and the silhouette cross the equator; 2 of the 4 parallels are above.
  EXPECT_EQ(halves, 9);
  EXPECT_EQ(parallels, 2);
}

TEST(SolidDraw, CylinderRulingsRunBetweenItsCircles) {
  SolidRecorder r(readFixture("cylinder.sat"), 8, 4);
  r.draw();
  auto strips = r.withMode(3), lists = r.withMode(1);
  ASSERT_EQ(strips.size(), 2u);  // the two circle edges
  for (const Group* g : strips)
    for (const aPoint& p : g->points) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-5);
  ASSERT_EQ(lists.size(), 1u);  // all rulings of the face in one segment list
  const Group& rulings = *lists[0];
  // 4 isolines and 2 silhouette rulings, each one segment from circle to circle.
  ASSERT_EQ(rulings.points.size(), 12u);
  for (size_t i = 0; i < rulings.points.size(); i += 2) {
    const aPoint &a = rulings.points[i], &b = rulings.points[i + 1];
    EXPECT_NEAR(std::hypot(a.x, a.y), 1.0, 1e-6);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(std::fabs(a.z - b.z), 5.0, 1e-6);
  }
}

TEST(SolidDraw, CylinderWithoutIsolinesDrawsOnlyItsSilhouettes) {
  SolidRecorder r(readFixture("cylinder.sat"), 8, 0);
  r.draw();
  auto lists = r.withMode(1);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->points.size(), 4u);
}

TEST(SolidDraw, CylinderRulingsThatMeetNoEdgeAreNotDrawn) {
  SolidRecorder r(readFixture("cylinder_face.sat"), 8, 4);
  r.draw();
  EXPECT_TRUE(r.groups.empty());
}

TEST(SolidDraw, FullTorusFaceDrawsMajorAndMeridianCircles) {
  SolidRecorder r(readFixture("torus.sat"), 8, 4);
  r.draw();
  // Four major and four meridian circles, then the two silhouette curves for the view.
  ASSERT_EQ(r.groups.size(), 10u);
  for (size_t k = 0; k < r.groups.size(); ++k) {
    const Group& g = r.groups[k];
    EXPECT_EQ(g.mode, 3);
    ASSERT_GT(g.points.size(), 2u);
    // The silhouettes are polylines through points of the torus: their chords cut in a little.
    double tol = k < 8 ? 1e-5 : 5e-3;
    for (const aPoint& p : g.points) {
      double d = std::hypot(p.x, p.y) - 3;
      EXPECT_NEAR(d * d + p.z * p.z, 1.0, tol);
    }
  }
}

TEST(SolidDraw, NurbsFaceDrawsItsIsolinesWhole) {
  SolidRecorder r(readFixture("nurbs.sat"), 8, 4, 0, 2);
  r.draw();
  // Two isolines in each direction of the flat 10 x 10 patch.
  ASSERT_EQ(r.groups.size(), 4u);
  int alongX = 0, alongY = 0;
  for (const Group& g : r.groups) {
    EXPECT_EQ(g.mode, 3);
    ASSERT_GE(g.points.size(), 2u);
    for (const aPoint& p : g.points) {
      EXPECT_NEAR(p.z, 0, 1e-9);
      EXPECT_GE(p.x, -1e-6);
      EXPECT_LE(p.x, 10 + 1e-6);
    }
    aVector d = g.points.back() - g.points.front();
    EXPECT_NEAR(d.length(), 10, 1e-4);
    (std::fabs(d.x) > std::fabs(d.y) ? alongX : alongY)++;
  }
  EXPECT_EQ(alongX, 2);
  EXPECT_EQ(alongY, 2);
  // Without NURBS isolines the face draws nothing.
  SolidRecorder none(readFixture("nurbs.sat"), 8, 4, 0, 0);
  none.draw();
  EXPECT_TRUE(none.groups.empty());
}

TEST(SolidDraw, LaterBodyIsDrawnFirst) {
  SolidRecorder r(readFixture("two_boxes.sat"));
  r.draw();
  ASSERT_EQ(r.groups.size(), 24u);
  for (size_t i = 0; i < 12; i++) EXPECT_GE(r.groups[i].points[0].x, 10) << i;
  for (size_t i = 12; i < 24; i++) EXPECT_LE(r.groups[i].points[0].x, 1) << i;
}

TEST(SolidDraw, BodyTransformMovesTheDrawnPoints) {
  SolidRecorder r(readFixture("box_moved.sat"));
  r.draw();
  ASSERT_EQ(r.groups.size(), 12u);
  for (const Group& g : r.groups)
    for (const aPoint& p : g.points) {
      EXPECT_TRUE(p.x == 5 || p.x == 6) << p.x;
      EXPECT_TRUE(p.y == 6 || p.y == 7) << p.y;
      EXPECT_TRUE(p.z == 7 || p.z == 8) << p.z;
    }
}

TEST(SolidDraw, RefusedTextsDrawNothing) {
  for (const char* text :
       {"", "not a sat text\n", "400 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\nEnd-of-ACIS-data\n"}) {
    SolidRecorder r(text);
    EXPECT_EQ(r.draw(), 0);
    EXPECT_TRUE(r.groups.empty()) << text;
  }
}

TEST(SolidDraw, CoedgeRingThatNeverReturnsEnds) {
  // The third coedge of the first loop points back to the second: a -> b -> c -> b -> c ...
  std::string text = readFixture("box.sat");
  const std::string from = "-58 coedge $-1 $59 ", to = "-58 coedge $-1 $57 ";
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), to);
  SolidRecorder r(text);
  EXPECT_EQ(r.draw(), 0);
  EXPECT_LE(r.groups.size(), 12u);  // each edge still at most once
  EXPECT_GE(r.groups.size(), 8u);
}

TEST(SolidDraw, TruncatedTextsDrawWithoutFault) {
  // Every cut of the texts parses, draws or is refused; none may crash or hang.
  for (const char* name : {"cylinder.sat", "hemisphere.sat", "nurbs.sat", "box_moved.sat"}) {
    std::string text = readFixture(name);
    ASSERT_FALSE(text.empty()) << name;
    for (size_t n = 0; n < text.size(); n += 5) {
      SolidRecorder r(text.substr(0, n));
      EXPECT_EQ(r.draw(), 0);
      for (const Group& g : r.groups) EXPECT_TRUE(g.ended) << name << " cut at " << n;
    }
  }
}

TEST(Tolerances, LevelFiveWithRadiusTwo) {
  acisResetPointBox();
  acisPointBox.extend(aPoint(0, 0, 0));
  acisPointBox.extend(aPoint(0, 0, 4));  // diagonal 4: R = 2
  setTolerances(5);
  EXPECT_DOUBLE_EQ(BasicAngleTol, 0.001);
  EXPECT_DOUBLE_EQ(BasicDistanceTol, 0.0005);
  EXPECT_DOUBLE_EQ(BasicDistanceSquaredTol, 0.0005 * 4.0005);
  EXPECT_DOUBLE_EQ(BasicUnitTol, 1e-6);
  EXPECT_DOUBLE_EQ(getCoincTol(), 0.0005);
  setTolerances(10);
  EXPECT_DOUBLE_EQ(BasicAngleTol, 0.006);
  EXPECT_DOUBLE_EQ(BasicDistanceTol, 25 * 0.0005);
  setTolerances(1);
  EXPECT_DOUBLE_EQ(BasicDistanceTol, 2e-6);
  EXPECT_DOUBLE_EQ(BasicUnitTol, 1e-8);
}

TEST(Tolerances, LevelsOutsideOneToTenCountAsFive) {
  // The box spans 2 x 3 x 4: R = sqrt(29) / 2.
  const double R = std::sqrt(29.0) / 2;
  struct Case {
    int level;
    double angle, distance;
  } cases[] = {
      {0, 0.001, R * 0.00025}, {11, 0.001, R * 0.00025}, {-3, 0.001, R * 0.00025}, {10, 0.006, 25 * R * 0.00025}};
  for (const Case& c : cases) {
    SolidRecorder r(readFixture("box.sat"), 8, 4, c.level);
    r.draw();
    EXPECT_DOUBLE_EQ(BasicAngleTol, c.angle) << c.level;
    EXPECT_NEAR(BasicDistanceTol, c.distance, 1e-15) << c.level;
  }
}

// A recording-free output for driving the renderer on a parsed model.
struct NullOutput : GL_Output {};

TEST(FaceBox, EveryFaceBoxCoversAllItsVertices) {
  // The faces drawn last find all their edges drawn already; their boxes must still cover them
  // (the box only of the edges a face draws itself leaves the top face with no box at all).
  std::stringbuf buf(readFixture("box.sat"));
  satParser parser(&buf);
  acisResetPointBox();
  ASSERT_EQ(parser.parse(), satParser::kSuccess);
  acis_Body* body = parser.firstBody();
  ASSERT_NE(body, nullptr);
  NullOutput out;
  GL_RenderOptions options;
  GL_Renderer renderer(body, options, &out);
  renderer.render(0);
  int faces = 0;
  for (acis_Face* f = body->lump()->shell()->face(); f; f = f->next(), faces++) {
    ASSERT_TRUE(f->mFaceBoxValid) << faces;
    acis_CoEdge* first = f->loop()->coedge();
    int n = 0;
    for (acis_CoEdge* c = first; c && n < 8; c = c->next(), n++) {
      for (acis_Vertex* v : {c->edge()->start(), c->edge()->end()}) {
        aPoint p = v->getPoint();
        EXPECT_GE(p.x, f->mFaceBox[0]);
        EXPECT_GE(p.y, f->mFaceBox[1]);
        EXPECT_GE(p.z, f->mFaceBox[2]);
        EXPECT_LE(p.x, f->mFaceBox[3]);
        EXPECT_LE(p.y, f->mFaceBox[4]);
        EXPECT_LE(p.z, f->mFaceBox[5]);
      }
      if (c->next() == first) break;
    }
  }
  EXPECT_EQ(faces, 6);
}

TEST(Renderer, ArrayCapacityFromTheIsolineCounts) {
  struct Case {
    int quadric, sphere, nurbs, rotsur, torus;
    bool silhouettes;
    int capacity;
  } cases[] = {{4, 4, 0, 0, 4, true, 14},
               {4, 0, 0, 0, 0, false, 4},
               {0, 0, 5, 0, 0, true, 12},
               {0, 0, 0, 0, 0, false, 0},
               {1, 0, 0, 3, 2, false, 6}};
  NullOutput out;
  for (const Case& c : cases) {
    GL_RenderOptions o;
    o.quadricIsolines = c.quadric;
    o.sphereIsolines = c.sphere;
    o.nurbsIsolines = c.nurbs;
    o.rotsurIsolines = c.rotsur;
    o.torusIsolines = c.torus;
    o.addSilhouettes = c.silhouettes;
    GL_Renderer r(nullptr, o, &out);
    EXPECT_EQ(r.capacity(), c.capacity);
  }
}

}  // namespace
