/*
 * Exercises the polygon sets behind clipping: point tests with tolerance and holes, building and
 * copying, and intersection. Sets start out empty, are filled by the poly functions and are
 * released with polySetFree. Intersections are compared by area, so the checks do not depend on
 * where a resulting contour starts or which way it runs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/regen/contour.h"

namespace {

// Sums each contour's shoelace area as a positive number and does not read the hole flags, so a
// hole would add to the total; it fits results made of external contours only.
double area(const ContourSet& s) {
  double total = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    const VertexList& c = s.contours[i];
    double a = 0;
    for (int32_t k = 0; k < c.count; ++k) {
      const PolyPoint& p = c.vertices[k];
      // The modulo joins the last vertex back to the first, since contours do not repeat their
      // starting point.
      const PolyPoint& q = c.vertices[(k + 1) % c.count];
      a += p.x * q.y - q.x * p.y;
    }
    total += std::fabs(a) / 2;
  }
  return total;
}

ContourSet square(double x0, double y0, double x1, double y1) {
  const PolyPoint pts[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  ContourSet s{0, nullptr, nullptr};
  polySetFromPoints(&s, 4, pts);
  return s;
}

TEST(Contour, PointInContourWithTolerance) {
  // The tolerance is a distance to the outline: (1.05, 0.5) is 0.05 from the edge x = 1 and counts
  // as inside at 0.1, (1.2, 0.5) is 0.2 away and does not. The point (-0.05, -0.05) is about 0.071
  // from the corner.
  const PolyPoint sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    PolyPoint p;
    double tol;
    int16_t inside;
  } cases[] = {
      {{0.5, 0.5}, 0.0, 1},                             // well inside
      {{1.5, 0.5}, 0.0, 0},                             // outside
      {{1.05, 0.5}, 0.1, 1},                            // outside but within the tolerance of an edge
      {{1.2, 0.5}, 0.1, 0},                             // beyond the tolerance
      {{1.0, 1.0}, 0.0, 1},                             // a vertex, even with tolerance 0
      {{0.0, 0.0}, 0.0, 1},  {{-0.05, -0.05}, 0.1, 1},  // near a corner
  };
  for (const Case& c : cases)
    EXPECT_EQ(polyPointInContour(&c.p, 4, sq, c.tol), c.inside) << c.p.x << "," << c.p.y << " tol " << c.tol;
}

TEST(Contour, PointInSetReadsHoleFlags) {
  ContourSet s = square(0, 0, 10, 10);
  const PolyPoint hole[4] = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  polyAddContour(&s, 4, hole, 1);
  const PolyPoint inHole{5, 5}, inRing{1, 1};
  // The external contour counts 1 and the hole takes 1 away, so the sum is 0 and the point is
  // outside.
  EXPECT_EQ(polyPointInSet(&inHole, &s, 0.0), 0);
  EXPECT_EQ(polyPointInSet(&inRing, &s, 0.0), 1);
  // A second external contour around the point makes the sum 2: inside.
  s.holes[1] = 0;
  EXPECT_EQ(polyPointInSet(&inHole, &s, 0.0), 1);
  polySetFree(&s);
}

TEST(Contour, BuildCopyAndAccessors) {
  ContourSet s{0, nullptr, nullptr};
  // A count of 0 needs no array of vertex counts and leaves both pointers null.
  polySetAllocate(&s, 0, nullptr);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.contours, nullptr);
  EXPECT_EQ(s.holes, nullptr);

  const int32_t counts[2] = {3, 4};
  polySetAllocate(&s, 2, counts);
  ASSERT_EQ(polySetCount(&s), 2);
  EXPECT_EQ(polySetVertexCount(&s, 1), 4);
  polySetVertices(&s, 0)[2] = {7, 8};

  ContourSet c{0, nullptr, nullptr};
  polySetCopy(&c, &s);
  ASSERT_EQ(polySetCount(&c), 2);
  // The copy has vertex storage of its own, which is why both sets are freed below, the source
  // first.
  EXPECT_NE(polySetVertices(&c, 0), polySetVertices(&s, 0));
  EXPECT_EQ(polySetVertices(&c, 0)[2].x, 7);
  EXPECT_EQ(polySetVertices(&c, 0)[2].y, 8);
  EXPECT_EQ(c.holes[0], 0);
  polySetFree(&s);
  polySetFree(&c);
  EXPECT_EQ(c.count, 0);
}

TEST(Contour, IntersectRectangles) {
  ContourSet a = square(0, 0, 1, 1);
  ContourSet b = square(0.5, 0.5, 1.5, 1.5);
  ContourSet r;
  ASSERT_EQ(polyIntersect(&a, &b, &r), 1);
  // The squares overlap from (0.5, 0.5) to (1, 1), which is 0.5 x 0.5.
  EXPECT_NEAR(area(r), 0.25, 1e-12);
  polySetFree(&r);

  ContourSet far = square(5, 5, 6, 6);
  // An empty intersection returns 0 and still resets the result, so there is nothing to free and
  // no stale pointer from the earlier one.
  EXPECT_EQ(polyIntersect(&a, &far, &r), 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.contours, nullptr);
  polySetFree(&a);
  polySetFree(&b);
  polySetFree(&far);
}

TEST(Contour, IntersectConcaveSubjectWithRectangle) {
  // An L shape cut by a rectangle over its corner: the rectangle's part of the L only.
  const PolyPoint l[6] = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
  ContourSet shape{0, nullptr, nullptr};
  polySetFromPoints(&shape, 6, l);
  // The 2 x 2 rectangle covers the L's notch from (1, 1) to (2, 2). Filling that notch, as a
  // convex treatment would, gives 4 instead of 3.
  ContourSet rect = square(0, 0, 2, 2);
  ContourSet r;
  ASSERT_EQ(polyIntersect(&shape, &rect, &r), 1);
  EXPECT_NEAR(area(r), 3.0, 1e-12);  // 2 x 1 along the bottom, 1 x 1 up the side
  polySetFree(&r);
  // The same with the operands the other way round.
  ASSERT_EQ(polyIntersect(&rect, &shape, &r), 1);
  EXPECT_NEAR(area(r), 3.0, 1e-12);
  polySetFree(&r);
  polySetFree(&shape);
  polySetFree(&rect);
}

}  // namespace
