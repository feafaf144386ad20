// Topology records and the classification of points against faces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solids/geom/curve_intersection.h"
#include "tests/solids_sat/sat_builder.h"
#include "tests/solids_sat/sat_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Checks how topology records are linked and whether points count as inside, outside or undecided
// on a face. Most texts come from satFaceText, whose face has index 3; parseFace reads them,
// insists on a silent success and returns that face. Tests then ask classify, which chooses its
// own rays, or hand one chosen ray to traceRay through trace. The ray code shares global state:
// gRayQueryParam has to be set before a ray is traced, and enlarged tolerances have to be
// restored. The last test checks the references in the generated texts without the reader.
acis_Face* parseFace(SatText& t) {
  CaptureStderr();
  int r = t.parse();
  std::string err = GetCapturedStderr();
  EXPECT_EQ(r, satParser::kSuccess);
  EXPECT_EQ(err, "");
  return t.at<acis_Face>(3);
}

// Runs one ray through traceRay the way a classification pass does.
int trace(acis_Face& f, const aPoint& p, const c_Curve& ray) {
  // Hits are measured from this parameter. A spline ray runs through the query point somewhere
  // along its length, while the lines used here start at it, so 0 fits them.
  gRayQueryParam = ray.isA("c_NURBSCurve") ? ray.getParameterOf(p) : 0;
  // The wider tolerances are global and apply to the trace alone; without the restore later tests
  // would compare points more loosely.
  enlargeTolerances();
  int r = f.traceRay(p, ray);
  restoreTolerances();
  return r;
}

const char* kPlaneZ = "plane-surface $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I";

}  // namespace

TEST(FaceClassify, TriangleLinkage) {
  SatText t(satFaceText(kPlaneZ, {satPolygon({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}})}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->loop(), nullptr);
  acis_CoEdge* c = f->loop()->coedge();
  ASSERT_NE(c, nullptr);
  // Three steps lead back to the start because the coedges form a ring, and the previous one is
  // therefore two steps ahead.
  EXPECT_EQ(c->next()->next()->next(), c);
  EXPECT_EQ(c->previous(), c->next()->next());
  // Neighbouring edges share the same vertex object, so pointers are compared and not coordinates.
  EXPECT_EQ(c->edge()->end(), c->next()->edge()->start());
  EXPECT_DOUBLE_EQ(c->next()->edge()->start()->getPoint().x, 4);
  EXPECT_EQ(f->distinctCurveCount(), 3);
  EXPECT_EQ(f->mSense, 0);
  EXPECT_EQ(f->mSidedness, 0);
  // The face text ends after "single" with no containment word, which leaves the value 2.
  EXPECT_EQ(f->mContainment, 2);
  EXPECT_FALSE(f->allLoopsWithoutGeometry());
  EXPECT_TRUE(c->followsCurve());
  // A plane offers no rays: undecided.
  EXPECT_EQ(f->classify(aPoint(2, 1, 0)), kFaceUndecided);
}

TEST(FaceClassify, EdgePointClasses) {
  SatText t(satFaceText(kPlaneZ, {satPolygon({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}}),
                                  satCircleLoop(aPoint(10, 0, 0), aVector(0, 0, 1), aVector(1, 0, 0), "forward")}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  acis_Edge* ab = f->loop()->coedge()->edge();
  EXPECT_EQ(ab->classifyPoint(aPoint(0, 0, 0)), ecOnStartV);
  EXPECT_EQ(ab->classifyPoint(aPoint(4, 0, 0)), ecOnEndV);
  EXPECT_EQ(ab->classifyPoint(aPoint(1, 0, 0)), ecIn);
  // The point lies on the edge's line but beyond its end, so the range decides; the next point is
  // off the line altogether.
  EXPECT_EQ(ab->classifyPoint(aPoint(5, 0, 0)), ecOut);
  EXPECT_EQ(ab->classifyPoint(aPoint(1, 1, 0)), ecOut);
  acis_Edge* circle = f->loop()->next()->coedge()->edge();
  ASSERT_EQ(circle->start(), circle->end());
  EXPECT_EQ(circle->classifyPoint(aPoint(11, 0, 0)), ecOnStartAndEndV);
  EXPECT_EQ(circle->classifyPoint(aPoint(9, 0, 0)), ecIn);  // no parameter test on a closed edge
  // The triangle's three lines and the circle of the second loop are counted together.
  EXPECT_EQ(f->distinctCurveCount(), 4);
}

TEST(FaceClassify, VertexGrazeIsUndecidedAndACrossingDecides) {
  // The corners run counterclockwise about the plane's normal +z, so the face lies to the left of
  // each edge.
  SatText t(satFaceText(kPlaneZ, {satPolygon({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}})}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  // Touches the triangle only at its apex: the two coedges there disagree.
  c_Line graze(aPoint(-1, 2, 0), aVector(1, 0, 0));
  EXPECT_EQ(trace(*f, aPoint(-1, 2, 0), graze), kFaceUndecided);
  // Through the apex into the triangle: both coedges agree that the start is outside.
  c_Line through(aPoint(2, 3, 0), aVector(0, -1, 0));
  EXPECT_EQ(trace(*f, aPoint(2, 3, 0), through), kFaceOutside);
  // An edge crossing: the nearest hit decides.
  c_Line across(aPoint(2, 1, 0), aVector(1, 0, 0));
  // At y = 1 the triangle reaches from x = 1 to x = 3. Both crossings are 1 away from x = 2, and
  // both say inside.
  EXPECT_EQ(trace(*f, aPoint(2, 1, 0), across), kFaceInside);
  // The triangle lies behind the start of this line, so hits at negative parameters have to count
  // too: x = 3 is 3 away and x = 1 is 5 away.
  c_Line outside(aPoint(6, 1, 0), aVector(1, 0, 0));
  EXPECT_EQ(trace(*f, aPoint(6, 1, 0), outside), kFaceOutside);
  EXPECT_DOUBLE_EQ(coincTol, 0.007);  // tolerances are back
}

TEST(FaceClassify, FaceWithoutLoopsOrCurvesIsInside) {
  // With an empty loop list the face refers to no loop, so nothing bounds the sphere and a point
  // on it is inside.
  SatText t(satFaceText("sphere-surface $-1 0 0 0 1 1 0 0 0 0 1 forward_v I I I I", {}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->classify(aPoint(0, 0, 1)), kFaceInside);
}

TEST(FaceClassify, PointEdgeHit) {
  // A loop whose only edge has no curve and one vertex for both ends.
  SatLoopSpec L;
  L.vertices.push_back(aPoint(0, 0, 1));
  SatEdgeSpec e;
  e.curve = "mystery-curve $-1";  // skipped: the edge's curve stays null
  L.edges.push_back(e);
  SatLoopSpec ring = satCircleLoop(aPoint(0, 0, 0.5), aVector(0, 0, 1), aVector(std::sqrt(0.75), 0, 0), "reversed");
  SatText t(satFaceText("sphere-surface $-1 0 0 0 1 1 0 0 0 0 1 forward_v I I I I", {ring, L}));
  // The unknown curve record may be reported, so the text is captured and dropped, and parseFace,
  // which demands silence, is not used.
  CaptureStderr();
  t.parse();
  GetCapturedStderr();
  acis_Face* f = t.at<acis_Face>(3);
  ASSERT_NE(f, nullptr);
  c_Circle ray(aPoint(0, 0, 0), aVector(0, 0, 1), aVector(0, 1, 0), 1);
  // The ring alone would put the pole outside, as SphereWithAHole shows for the same circle. Here
  // the pole is itself the vertex of the curveless edge, and that hit makes the answer inside.
  EXPECT_EQ(trace(*f, aPoint(0, 0, 1), ray), kFaceInside);
}

TEST(FaceClassify, SphereWithAHole) {
  // The sphere without its cap above z = 0.5; the boundary circle runs clockwise seen from +z.
  double r = std::sqrt(0.75);
  SatText t(satFaceText("sphere-surface $-1 0 0 0 1 1 0 0 0 0 1 forward_v I I I I",
                        {satCircleLoop(aPoint(0, 0, 0.5), aVector(0, 0, 1), aVector(r, 0, 0), "reversed")}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  // The first three points lie below z = 0.5 and the last three above it, with one pole in each
  // group.
  struct Case {
    aPoint p;
    int expected;
  } cases[] = {
      {aPoint(0, 0, -1), kFaceInside}, {aPoint(1, 0, 0), kFaceInside},      {aPoint(0, -0.8, -0.6), kFaceInside},
      {aPoint(0, 0, 1), kFaceOutside}, {aPoint(0.6, 0, 0.8), kFaceOutside}, {aPoint(0, -0.6, 0.8), kFaceOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p.z);
    EXPECT_EQ(f->classify(c.p), c.expected);
  }
  // classify changes the global tolerances while it works, so both are checked to be back
  // afterwards.
  EXPECT_DOUBLE_EQ(coincTol, 0.007);
  EXPECT_DOUBLE_EQ(BasicDistanceTol, 1e-6);
}

TEST(FaceClassify, ConeFrustumBoundedByTwoCircles) {
  // Cone of half angle 45 degrees about +z, apex at z = -1: circles of radius 1 at z = 0 and 2 at z = 1.
  const char* cone = "cone-surface $-1 0 0 0 0 0 1 1 0 0 1 I I 0.7071067811865476 0.7071067811865476 1 forward I I I I";
  SatText t(satFaceText(cone, {satCircleLoop(aPoint(0, 0, 0), aVector(0, 0, 1), aVector(1, 0, 0), "forward"),
                               satCircleLoop(aPoint(0, 0, 1), aVector(0, 0, 1), aVector(2, 0, 0), "reversed")}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->getCryphSurface(), nullptr);
  EXPECT_STREQ(f->getCryphSurface()->className(), "c_Cone");
  // The radius at height z is z + 1. With s the first point has distance 1.5 from the axis at z =
  // 0.5, so it lies on the cone between the two circles.
  double s = std::sqrt(0.5);
  EXPECT_EQ(f->classify(aPoint(1.5 * s, 1.5 * s, 0.5)), kFaceInside);
  EXPECT_EQ(f->classify(aPoint(0, -1.25, 0.25)), kFaceInside);
  // This point and the next still lie on the cone, one above the upper circle and one between the
  // apex and the lower circle.
  EXPECT_EQ(f->classify(aPoint(0, 2.5, 1.5)), kFaceOutside);
  EXPECT_EQ(f->classify(aPoint(-0.5, 0, -0.5)), kFaceOutside);
}

TEST(FaceClassify, CylinderOffersNoRays) {
  SatText t(satFaceText("cone-surface $-1 0 0 0 0 0 1 1 0 0 1 I I 0 1 1 forward I I I I",
                        {satCircleLoop(aPoint(0, 0, 0), aVector(0, 0, 1), aVector(1, 0, 0), "forward"),
                         satCircleLoop(aPoint(0, 0, 2), aVector(0, 0, 1), aVector(1, 0, 0), "reversed")}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->getCryphSurface()->className(), "c_Cylinder");
  EXPECT_EQ(f->classify(aPoint(1, 0, 1)), kFaceUndecided);
  // classify2 gives outside where classify is undecided, even for this point between the two
  // circles. A caller that must tell the two apart needs classify.
  EXPECT_EQ(f->classify2(aPoint(1, 0, 1)), kFaceOutside);
}

TEST(FaceClassify, SeamEdgeHitTwiceIsInside) {
  // A whole sphere bounded by one meridian seam used by two coedges.
  SatLoopSpec L;
  L.vertices = {aPoint(0, 0, -1), aPoint(0, 0, 1)};
  SatEdgeSpec e;
  e.curve = satCircle(aPoint(0, 0, 0), aVector(0, 1, 0), aVector(1, 0, 0));
  e.v0 = 0;
  e.v1 = 1;
  L.edges.push_back(e);
  SatEdgeSpec back = e;
  back.coedgeSense = "reversed";
  // The copied curve and vertex numbers go unused: the builder takes the edge of entry 0 and
  // writes only a second coedge for it.
  back.sameEdgeAs = 0;
  L.edges.push_back(back);
  SatText t(satFaceText("sphere-surface $-1 0 0 0 1 1 0 0 0 0 1 forward_v I I I I", {L}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  acis_CoEdge* c = f->loop()->coedge();
  // Both coedges hold the same edge object and run along it in opposite senses, so the face lies
  // on both sides of the seam and crossing it does not lead outside.
  ASSERT_EQ(c->edge(), c->next()->edge());
  EXPECT_EQ(f->distinctCurveCount(), 1);
  EXPECT_EQ(f->classify(aPoint(0, 1, 0)), kFaceInside);
  EXPECT_EQ(f->classify(aPoint(0.6, -0.8, 0)), kFaceInside);
}

TEST(FaceClassify, NearestHitIsMeasuredFromTheQueryPointOnASplineRay) {
  // A flat spline square 0..10 with a square hole 2..4 x 4..6; the query point lies in the hole.
  const char* patch =
      "spline-surface $-1 forward { exactsur nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 "
      "0 0 0 10 0 0 0 10 0 10 10 0 } I I I I";
  // The outer square runs counterclockwise and the hole clockwise, so the face is on the left of
  // both loops.
  SatText t(satFaceText(patch, {satPolygon({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
                                satPolygon({{2, 4, 0}, {2, 6, 0}, {4, 6, 0}, {4, 4, 0}})}));
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  c_Surface* s = f->getCryphSurface();
  ASSERT_NE(s, nullptr);
  const aPoint p(3, 5, 0);
  // The rays belong to the caller and are deleted at the end of the test.
  c_Curve* rays[7] = {};
  int n = s->curvesThroughPoint(p, rays, 7);
  ASSERT_GE(n, 1);
  ASSERT_TRUE(rays[0]->isA("c_NURBSCurve"));
  const c_Curve& ray = *rays[0];
  const double q = ray.getParameterOf(p);
  // Both rules would pick the same hit if the point lay at the start of the ray, so its parameter
  // has to be well away from 0.
  ASSERT_GT(q, 0.2);

  // The rule that keeps the hit of smallest |t| picks the outer edge at parameter 0 ...
  enlargeTolerances();
  // The ray is the line x = 3 and meets the edges at y = 0, 4, 6 and 10. Seen from y = 5 the
  // hole's edges are 1 away and the outer ones 5, yet the smallest absolute parameter belongs to y
  // = 0.
  double bestT = 1e300;
  acis_CoEdge* best = nullptr;
  aPoint bestPoint;
  for (acis_Loop* l = f->loop(); l; l = l->next()) {
    acis_CoEdge* first = l->coedge();
    acis_CoEdge* c = first;
    do {
      c_IntersectionResult x(ray, *c->getCryphCurve());
      for (int i = 0; i < x.list().count; i++) {
        aPoint h(x.list().items[i].point[0], x.list().items[i].point[1], x.list().items[i].point[2]);
        // The intersection works on whole curves, so hits beyond the ends of an edge are dropped
        // here.
        if (c->classifyPoint(h) == ecOut) continue;
        double th = ray.getParameterOf(h);
        if (std::fabs(th) < std::fabs(bestT)) {
          bestT = th;
          best = c;
          bestPoint = h;
        }
      }
      c = c->next();
    } while (c && c != first);
  }
  // Comes before the assertions, because a failed ASSERT leaves the test at once and the global
  // tolerances would stay enlarged.
  restoreTolerances();
  ASSERT_NE(best, nullptr);
  EXPECT_NEAR(bestPoint.y, 0, 1e-3);
  // The crossing analysis reads this global, which trace would otherwise have set.
  gRayQueryParam = q;
  // ... whose crossing says inside, although the point lies in the hole.
  EXPECT_EQ(f->analyzeEdgeCrossing(ray, bestPoint, bestT, best), 1);

  // Measured from the query point's own parameter, the hole's edge is nearest: outside.
  EXPECT_EQ(trace(*f, p, ray), kFaceOutside);
  EXPECT_EQ(f->classify(p), kFaceOutside);
  // At x = 7 the ray misses the hole. At (3, 2) the outer edge and the hole's edge are both 2
  // away, and both say inside.
  EXPECT_EQ(f->classify(aPoint(7, 5, 0)), kFaceInside);
  EXPECT_EQ(f->classify(aPoint(3, 2, 0)), kFaceInside);
  for (int i = 0; i < n; i++) delete rays[i];
}

TEST(FaceClassify, CyclicCoedgeRingsAreWalkedBoundedly) {
  // Coedge 6 leads into a ring 7 -> 8 -> 7 that never returns to it.
  std::string text = satFaceText(kPlaneZ, {satPolygon({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}})});
  size_t at = text.find("-8 coedge $-1 $6");
  ASSERT_NE(at, std::string::npos);
  // Coedge 8 is the triangle's last one. Its next now names 7 where it named 6, so a walk that
  // waits to meet its first coedge again would not end.
  text.replace(at, 16, "-8 coedge $-1 $7");
  SatText t(text);
  acis_Face* f = parseFace(t);
  ASSERT_NE(f, nullptr);
  // Coedges in the ring may be met more than once, so just a lower bound is fixed. What matters
  // here and below is that the calls return.
  EXPECT_GE(f->distinctCurveCount(), 3);
  c_Line across(aPoint(2, 1, 0), aVector(1, 0, 0));
  int r = trace(*f, aPoint(2, 1, 0), across);
  EXPECT_TRUE(r == kFaceInside || r == kFaceOutside || r == kFaceUndecided);
}

TEST(FaceClassify, VersionDependentTopologyFields) {
  // Version 104: int face sense, shell without wire pointer; version 500: edge parameters and convexity.
  SatText old(
      "104 0 1 0\n"
      "body $-1 $1 $-1 $-1 #\n"
      "lump $-1 $-1 $2 $0 #\n"
      "shell $-1 $-1 $-1 $3 $1 #\n"
      "face $-1 $-1 $-1 $2 $-1 $-1 1 #\n"
      "face $-1 $-1 $-1 $2 $-1 $-1 7 #\n"
      "wire $-1 $-1 $-1 $0 #\n");
  CaptureStderr();
  ASSERT_EQ(old.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(), "*** ERROR: Bad face orientation int: 7\n");
  ASSERT_NE(old.at<acis_Shell>(2), nullptr);
  EXPECT_EQ(old.at<acis_Shell>(2)->mLump, old.parser->entityAt(1));
  EXPECT_EQ(old.at<acis_Shell>(2)->face(), old.at<acis_Face>(3));
  EXPECT_EQ(old.at<acis_Face>(3)->mSense, 1);
  EXPECT_EQ(old.at<acis_Face>(3)->mSidedness, 0);
  // An unknown face sense is kept as 3, apart from 0 for forward and 1 for reversed, and is
  // reported on stderr.
  EXPECT_EQ(old.at<acis_Face>(4)->mSense, 3);
  // This version's wire record has no side word, which leaves 1; the word "in" in the later text
  // gives 2.
  EXPECT_EQ(old.at<acis_Wire>(5)->mSide, 1);

  SatText v500(
      "500 0 1 0\n1 a 1 b 1 c\n1 1e-06 1e-10\n"
      "body $-1 $-1 $-1 $-1 #\n"
      "edge $-1 $2 -1.5 $2 2.5 $3 $-1 reversed 7 unknown #\n"
      "vertex $-1 $1 $-1 #\n"
      "coedge $-1 $-1 $-1 $-1 $1 1 $-1 $-1 #\n"
      "coedge $-1 $-1 $-1 $-1 $1 sideways $-1 $-1 #\n"
      "face $-1 $-1 $-1 $-1 $-1 $-1 reversed double in #\n"
      "face $-1 $-1 $-1 $-1 $-1 $-1 backwards double maybe #\n"
      "wire $-1 $-1 $-1 $0 $-1 in #\n");
  CaptureStderr();
  ASSERT_EQ(v500.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(),
            "*** ERROR: Bad edge direction enum: sideways\n*** ERROR: Bad face orientation string: backwards\n");
  acis_Edge* e = v500.at<acis_Edge>(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start(), v500.at<acis_Vertex>(2));
  EXPECT_EQ(e->end(), v500.at<acis_Vertex>(2));
  EXPECT_EQ(e->mCoEdge, v500.parser->entityAt(3));
  EXPECT_EQ(e->mSense, 1);
  EXPECT_EQ(v500.at<acis_CoEdge>(3)->mSense, 1);
  // An unknown coedge sense becomes -1, not the 3 used for faces, so the two must be tested
  // differently.
  EXPECT_EQ(v500.at<acis_CoEdge>(4)->mSense, -1);
  EXPECT_EQ(v500.at<acis_Face>(5)->mSense, 1);
  EXPECT_EQ(v500.at<acis_Face>(5)->mSidedness, 1);
  EXPECT_EQ(v500.at<acis_Face>(5)->mContainment, 1);
  EXPECT_EQ(v500.at<acis_Face>(6)->mSense, 3);
  // An unknown containment word becomes 4 without a message, as the expected stderr text shows.
  EXPECT_EQ(v500.at<acis_Face>(6)->mContainment, 4);
  EXPECT_EQ(v500.at<acis_Wire>(7)->mSide, 2);
  EXPECT_EQ(v500.at<acis_Vertex>(2)->getPoint().x, 0);  // no point record: the origin
}

namespace {

// Checks, apart from the reader, that every reference of a topology record names a record of
// the kind its field expects.
std::string checkReferences(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::map<int, std::vector<std::string>> records;
  while (std::getline(in, line)) {
    // Records begin with a minus sign and their index; header lines and the closing line do not.
    if (line.empty() || line[0] != '-') continue;
    // The leading minus is cut off, so that "-3" is read as index 3.
    std::istringstream ls(line.substr(1));
    int index;
    ls >> index;
    std::vector<std::string> tokens;
    std::string tok;
    while (ls >> tok && tok != "#") tokens.push_back(tok);
    records[index] = tokens;
  }
  // Expected kinds of the fields after the attribute reference; "" accepts any record.
  const std::map<std::string, std::vector<std::string>> fields = {
      {"body", {"lump", "wire", "transform"}},
      {"lump", {"lump", "shell", "body"}},
      {"shell", {"shell", "subshell", "face", "wire", "lump"}},
      {"face", {"face", "loop", "shell", "subshell", ""}},
      {"loop", {"loop", "coedge", "face"}},
      {"coedge", {"coedge", "coedge", "coedge", "edge", "", "loop", "pcurve"}},
      {"edge", {"vertex", "vertex", "coedge", ""}},
      {"vertex", {"edge", "point"}},
  };
  for (const auto& [index, tokens] : records) {
    if (tokens.empty()) return "record " + std::to_string(index) + " has no name";
    auto f = fields.find(tokens[0]);
    // Surfaces, curves and points are not in the table, and their own fields go unchecked.
    if (f == fields.end()) continue;
    // Tokens 0 and 1 are the name and the attribute reference, so field k is token k + 2. A record
    // shorter than its list is checked as far as it goes.
    for (size_t k = 0; k < f->second.size() && k + 2 < tokens.size(); k++) {
      const std::string& tok = tokens[k + 2];
      // Words such as a coedge's sense stand among the references and are passed over.
      if (tok[0] != '$') continue;
      int n = std::stoi(tok.substr(1));
      // $-1 means no reference and fits a field of any kind.
      if (n < 0) continue;
      auto target = records.find(n);
      if (target == records.end()) return "record " + std::to_string(index) + " names missing " + tok;
      if (!f->second[k].empty() && target->second[0] != f->second[k])
        return "record " + std::to_string(index) + " field " + std::to_string(k) + " names a " + target->second[0];
    }
  }
  return "";
}

}  // namespace

// Two loops are used so that the link from loop 5 to loop 21 is checked, along with a ring of a
// single coedge.
TEST(FaceClassify, GeneratedTextsReferToRecordsOfTheRightKind) {
  EXPECT_EQ(checkReferences(
                satFaceText(kPlaneZ, {satPolygon({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}}),
                                      satCircleLoop(aPoint(9, 0, 0), aVector(0, 0, 1), aVector(1, 0, 0), "forward")})),
            "");
  // The checker itself notices a wrong kind and a missing record.
  EXPECT_NE(checkReferences("-0 body $-1 $0 $-1 $-1 #\n"), "");
  EXPECT_NE(checkReferences("-0 body $-1 $5 $-1 $-1 #\n"), "");
}
