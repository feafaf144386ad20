/*
 * Tests the C-style intersection solvers, which return a code and fill a fixed-capacity
 * IntersectionList, and then the c_IntersectionResult layer built on them. lineRec and planeRec
 * build input records with unit directions. The code and the number of items have to be read
 * together, because 0 with an empty list is how the solvers report that one figure lies in the
 * other. The upper layer turns the case of two equal lines into a single whole item.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/vec_solvers.h"

namespace {

LineRecord lineRec(double px, double py, double pz, double dx, double dy, double dz) {
  LineRecord r{};
  r.point[0] = px, r.point[1] = py, r.point[2] = pz;
  // vecUnit leaves its output alone when the vector is too short, so a zero direction stays at the
  // zeros set above. planeRec treats its normal in the same way.
  vecUnit(dx, dy, dz, r.direction);
  return r;
}

PlaneRecord planeRec(double px, double py, double pz, double nx, double ny, double nz) {
  PlaneRecord r{};
  r.point[0] = px, r.point[1] = py, r.point[2] = pz;
  vecUnit(nx, ny, nz, r.normal);
  return r;
}

TEST(VectorHelpers, Basics) {
  const double a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
  double d[3];
  vecSubtract(a, b, d);  // b - a
  EXPECT_DOUBLE_EQ(d[0], 3);
  EXPECT_DOUBLE_EQ(d[1], 4);
  EXPECT_DOUBLE_EQ(vecDistance(a, b), 5);
  double tiny[3] = {1e-8, 0, 0};
  // A return of 0 means that the vector was too short and was not changed, so callers must test it
  // before relying on unit length.
  EXPECT_EQ(vecNormalize(tiny), 0);
  EXPECT_DOUBLE_EQ(tiny[0], 1e-8);
  double out[3] = {9, 9, 9};
  EXPECT_DOUBLE_EQ(vecUnit(0, 0, 0, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 9);  // left unchanged
  const double near[3] = {1 + 5e-8, 2, 3};
  EXPECT_TRUE(vecPointsCoincide(a, near));
  const double far[3] = {1 + 2e-7, 2, 3};
  EXPECT_FALSE(vecPointsCoincide(a, far));
  double w[3] = {0, 0, 3}, u[3], v[3];
  // w is normalised in place and u and v are filled so that w cross u equals v. A zero w gives
  // false, as there is no direction to build on.
  ASSERT_TRUE(vecFrame(w, u, v));
  EXPECT_DOUBLE_EQ(w[2], 1);
  EXPECT_NEAR(vecDot(u, w), 0, 1e-15);
  EXPECT_NEAR(vecDot(u, u), 1, 1e-15);
  double c[3];
  vecCross(w, u, c);
  EXPECT_NEAR(vecDot(c, v), 1, 1e-15);
  double z[3] = {0, 0, 0};
  EXPECT_FALSE(vecFrame(z, u, v));
  // (9 + 16 - 25) / (2 * 3 * 4) = 0, the cosine of the right angle in a 3-4-5 triangle.
  EXPECT_DOUBLE_EQ(cosineRule(3, 4, 5), 0);
  EXPECT_DOUBLE_EQ(maxOf(2, 7), 7);
}

struct LineLineCase {
  const char* name;
  LineRecord a, b;
  int code;
  int points;
};

TEST(LineSolvers, LineLineCodes) {
  // Code 1 means skew and -6 parallel but apart. Equal lines give 0 with no points, whichever way
  // they run and even with the same base point.
  const LineLineCase cases[] = {
      {"crossing", lineRec(0, 0, 0, 1, 0, 0), lineRec(2, -1, 0, 0, 1, 0), 0, 1},
      {"skew", lineRec(0, 0, 0, 1, 0, 0), lineRec(2, -1, 1, 0, 1, 0), 1, 0},
      {"parallel", lineRec(0, 0, 0, 1, 0, 0), lineRec(0, 1, 0, -1, 0, 0), -6, 0},
      {"same line", lineRec(0, 0, 0, 1, 0, 0), lineRec(5, 0, 0, -1, 0, 0), 0, 0},
      {"same base point", lineRec(0, 0, 0, 1, 0, 0), lineRec(0, 0, 0, 1, 0, 0), 0, 0},
  };
  for (const LineLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionList list;
    list.count = 3;  // solvers empty the list first
    EXPECT_EQ(intersectLines(c.a, c.b, list), c.code);
    EXPECT_EQ(list.count, c.points);
  }
  IntersectionList list;
  // The first line is y = x and the second x = 2, so they meet at (2,2).
  intersectLines(lineRec(0, 0, 0, 1, 1, 0), lineRec(2, 0, 0, 0, 1, 0), list);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.items[0].kind, kOldPoint);
  EXPECT_EQ(list.items[0].flag, 0);
  EXPECT_NEAR(list.items[0].point[0], 2, 1e-12);
  EXPECT_NEAR(list.items[0].point[1], 2, 1e-12);
}

TEST(LineSolvers, LinePlaneCodes) {
  struct Case {
    const char* name;
    LineRecord line;
    PlaneRecord plane;
    int code;
    // Number of items left in the list. A line inside the plane gives code 0 and none, while -7 is
    // kept for a parallel line off the plane.
    int points;
  } cases[] = {
      {"crossing", lineRec(1, 1, 5, 0, 0, -1), planeRec(0, 0, 2, 0, 0, 1), 0, 1},
      {"parallel off the plane", lineRec(0, 0, 1, 1, 0, 0), planeRec(0, 0, 0, 0, 0, 1), -7, 0},
      {"in the plane", lineRec(0, 0, 0, 1, 1, 0), planeRec(3, 3, 0, 0, 0, 1), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionList list;
    EXPECT_EQ(intersectLinePlane(c.line, c.plane, list), c.code);
    EXPECT_EQ(list.count, c.points);
  }
  IntersectionList list;
  // The line starts at z = 5 and runs straight down to the plane z = 2, keeping x = y = 1.
  intersectLinePlane(cases[0].line, cases[0].plane, list);
  EXPECT_DOUBLE_EQ(list.items[0].point[2], 2);
  EXPECT_DOUBLE_EQ(list.items[0].point[0], 1);
}

TEST(IntersectionLists, TooManyPointsAreDroppedWithAMessage) {
  IntersectionList list;
  for (int i = 0; i < kIntersectionCapacity; ++i) addPoint(i, 0, 0, 0, list);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // One point more than the list holds. It is dropped, the count stays, and the last stored item
  // is still the one added in the loop.
  addPoint(99, 0, 0, 1, list);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.count, kIntersectionCapacity);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "*\n*\n*\n***** TOO MANY INTERSECTION POINTS\n*\n*\n*\n\n");
  EXPECT_DOUBLE_EQ(list.items[kIntersectionCapacity - 1].point[0], kIntersectionCapacity - 1);

  // Curve appends never write past the end either.
  const double p[3] = {0, 0, 0}, d[3] = {1, 0, 0};
  testing::internal::CaptureStderr();
  addLine(p, d, 0, list);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.count, kIntersectionCapacity);
}

TEST(IntersectionLists, AppendsAndCopies) {
  IntersectionList a, b;
  const double c[3] = {1, 2, 3}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, w[3] = {0, 0, 1};
  addCircle(c, u, v, w, 4, 1, a);
  addEllipse(c, u, v, w, 5, 3, 0, a);
  addParabola(c, u, v, w, 2, 0, a);
  addHyperbola(c, u, v, w, 1, 2, 0, a);
  ASSERT_EQ(a.count, 4);
  EXPECT_EQ(a.items[0].kind, kOldCircle);
  EXPECT_EQ(a.items[0].flag, 1);
  EXPECT_DOUBLE_EQ(itemAsCircle(a.items[0]).radius, 4);
  EXPECT_DOUBLE_EQ(itemAsEllipse(a.items[1]).b, 3);
  EXPECT_EQ(a.items[2].kind, kOldParabola);
  EXPECT_EQ(a.items[3].kind, kOldHyperbola);
  for (int i = 0; i < 18; ++i) addPoint(i, 0, 0, 0, b);
  // Items are taken from the front of a until b is full: 18 points leave room for the circle and
  // the ellipse, so slot 19 holds the ellipse.
  appendIntersectionItems(a, b);  // only two fit
  EXPECT_EQ(b.count, kIntersectionCapacity);
  EXPECT_EQ(b.items[19].kind, kOldEllipse);
  // Copying replaces the contents of the second list rather than adding to it, so its count falls
  // from full to 4.
  copyIntersectionList(a, b);
  EXPECT_EQ(b.count, 4);
}

TEST(IntersectionResult, LinesThroughTheOldLayer) {
  c_Line a(aPoint(0, 0, 0), aVector(1, 0, 0)), b(aPoint(3, -2, 0), aVector(0, 2, 0));
  c_IntersectionResult r(a, b);
  EXPECT_EQ(r.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(r.count(), 1);
  IntersectionCursor cur(r, 0);
  EXPECT_EQ(cur.kind(), IntersectionCursor::kPointItem);
  aPoint p;
  ASSERT_TRUE(cur.point(p));
  EXPECT_NEAR(p.x, 3, 1e-12);
  c_Line l;
  // The item is a point, so asking for a line fails, yet l is still written: a default line points
  // along z, and afterwards it points along x.
  EXPECT_FALSE(cur.line(l));
  EXPECT_DOUBLE_EQ(l.direction().x, 1);
  // An index past the last item gives an empty cursor instead of an error.
  EXPECT_EQ(IntersectionCursor(r, 1).kind(), IntersectionCursor::kNone);

  // The solver reports equal lines as 0 with an empty list; here that becomes found with a count
  // of 1, so a caller looping over the items has to expect a whole item that carries no point.
  c_IntersectionResult same(a, c_Line(aPoint(7, 0, 0), aVector(-1, 0, 0)));
  EXPECT_EQ(same.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(same.count(), 1);  // whole
  EXPECT_EQ(IntersectionCursor(same, 0).kind(), IntersectionCursor::kWhole);

  c_IntersectionResult parallel(a, c_Line(aPoint(0, 1, 0), aVector(1, 0, 0)));
  EXPECT_EQ(parallel.status(), c_IntersectionResult::kNothing);
  EXPECT_EQ(parallel.count(), 0);
  EXPECT_EQ(IntersectionCursor(parallel, 0).kind(), IntersectionCursor::kNone);
  EXPECT_FALSE(IntersectionCursor(parallel, 0).point(p));
}

TEST(IntersectionResult, UnhandledPairsAndRecordDispatch) {
  OldStyleHolder line, plane;
  makeLineRecord(lineRec(0, 0, 5, 0, 0, 1), line);
  makePlaneRecord(planeRec(0, 0, 1, 0, 0, 1), plane);
  IntersectionList list;
  // Dispatch goes by the kinds stored in the records and expects the curve first. A null record or
  // a plane in the curve's place gives 1 for an unhandled pair.
  EXPECT_EQ(intersectCurveSurfaceRecords(line.handle.get(), plane.handle.get(), list), 0);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(intersectCurveRecords(line.handle.get(), nullptr, list), 1);
  EXPECT_EQ(intersectCurveSurfaceRecords(plane.handle.get(), line.handle.get(), list), 1);
}

TEST(ChordIntersection, OnlyInsideBothChords) {
  aPoint x;
  EXPECT_TRUE(c_Line::chordIntersection(aPoint(0, 0, 0), aPoint(2, 2, 0), aPoint(0, 2, 0), aPoint(2, 0, 0), x));
  EXPECT_NEAR(x.x, 1, 1e-12);
  EXPECT_NEAR(x.y, 1, 1e-12);
  // The full lines y = x and x + y = 4 meet at (2,2), inside the second chord but beyond the end
  // (1,1) of the first, so there is no intersection.
  EXPECT_FALSE(c_Line::chordIntersection(aPoint(0, 0, 0), aPoint(1, 1, 0), aPoint(0, 4, 0), aPoint(4, 0, 0), x));
  // Meeting at a shared end counts.
  EXPECT_TRUE(c_Line::chordIntersection(aPoint(0, 0, 0), aPoint(1, 1, 0), aPoint(1, 1, 0), aPoint(2, 0, 0), x));
}

}  // namespace
