/*
 * Checks the polygon clipper and its triangle-strip output against areas and point membership
 * worked out here. Small helpers build contour sets from plain rings, measure them, and decide
 * membership by the even-odd rule without calling the engine. The tests go from squares with known
 * results through aliased operands, the text form, random pairs and degenerate numbers to
 * simulated allocation failures. Sets and strips own memory, so a non-empty one has to be freed
 * before its variable takes a new result, unless it is itself an operand of that call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/clipper.h"
#include "engine/regen/contour_ops.h"
#include "tests/support/drawing_builder.h"

namespace {

using Ring = std::vector<PolyPoint>;

// Starts from an empty set because polyAddContour extends what is there. The last argument leaves
// the ring unmarked as a hole, so a test that wants one sets holes[] itself. The caller frees the
// set.
ContourSet makeSet(const std::vector<Ring>& rings) {
  ContourSet s{0, nullptr, nullptr};
  for (const Ring& r : rings) polyAddContour(&s, int32_t(r.size()), r.data(), 0);
  return s;
}

// Corners run counter-clockwise with y up, starting at (x0, y0), so ringArea gives a positive
// value. square(0.5, 0.5, 1) spans 0.5 to 1.5 on both axes.
Ring square(double x0, double y0, double size) {
  return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Signed area by the shoelace sum; the index wraps, so the ring need not repeat its first point.
// The unit square sums to 2 and returns 1. With n = 0 the loop does not run and the result is 0.
double ringArea(const PolyPoint* v, int32_t n) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) {
    const PolyPoint& a = v[i];
    const PolyPoint& b = v[(i + 1) % n];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

// Area of a clipper result: external contours add, holes subtract.
double resultArea(const ContourSet& s) {
  double a = 0;
  for (int32_t i = 0; i < s.count; ++i) {
    // The winding is discarded so that only the hole flag decides the sign: a 4 x 4 square with a
    // 2 x 2 hole gives 16 - 4 = 12.
    double r = std::fabs(ringArea(s.contours[i].vertices, s.contours[i].count));
    a += s.holes[i] ? -r : r;
  }
  return a;
}

// Each vertex from the third on closes a triangle with the two before it, so four vertices make
// two triangles. Their winding alternates along a strip, hence the absolute value. Overlapping
// triangles would be counted twice, so a match with resultArea also speaks against overlap.
double stripArea(const TriStripSet& t) {
  double a = 0;
  for (int32_t i = 0; i < t.count; ++i) {
    const VertexList& s = t.strips[i];
    for (int32_t k = 0; k + 2 < s.count; ++k) a += std::fabs(ringArea(&s.vertices[k], 3));
  }
  return a;
}

// Even-odd membership, independent of the engine's routines.
bool insideRing(const PolyPoint* v, int32_t n, double x, double y) {
  bool in = false;
  // j trails i and starts at the last vertex, so the closing edge is counted too.
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    // An edge counts only when its ends lie on different sides of y. This skips horizontal edges,
    // which would divide by zero, and counts a vertex shared by two edges consistently.
    if ((v[i].y > y) != (v[j].y > y) && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x) in = !in;
  }
  return in;
}

bool insideSet(const ContourSet& s, double x, double y) {
  bool in = false;
  for (int32_t i = 0; i < s.count; ++i)
    if (insideRing(s.contours[i].vertices, s.contours[i].count, x, y)) in = !in;
  return in;
}

// True when some triangle of some strip holds the point; unlike insideSet, a second triangle over
// the same point does not cancel the first.
bool insideStrips(const TriStripSet& t, double x, double y) {
  for (int32_t i = 0; i < t.count; ++i)
    for (int32_t k = 0; k + 2 < t.strips[i].count; ++k)
      if (insideRing(&t.strips[i].vertices[k], 3, x, y)) return true;
  return false;
}

// The reference rule for one sample point; the default case is the union.
bool combine(int op, bool subject, bool clip) {
  switch (op) {
    case POLY_DIFFERENCE:
      return subject && !clip;
    case POLY_INTERSECTION:
      return subject && clip;
    case POLY_XOR:
      return subject != clip;
    default:
      return subject || clip;
  }
}

double segmentDistance(const PolyPoint& a, const PolyPoint& b, double x, double y) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  // A repeated vertex makes a segment of length zero; t = 0 then measures the distance to that
  // point instead of dividing by zero.
  double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
  return std::sqrt(ex * ex + ey * ey);
}

// An empty set gives infinity, so a caller that skips points close to an edge skips none on its
// account.
double distanceToEdges(const ContourSet& s, double x, double y) {
  double d = std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < s.count; ++i)
    for (int32_t k = 0; k < s.contours[i].count; ++k)
      d = std::min(
          d, segmentDistance(s.contours[i].vertices[k], s.contours[i].vertices[(k + 1) % s.contours[i].count], x, y));
  return d;
}

struct SquareCase {
  int op;
  double area;
  int contours;  // expected contour count, -1 when any
};

// The unit squares share a 0.5 x 0.5 corner, 0.25. The union is therefore 2 - 0.25 = 1.75, the
// exclusive part 1.75 - 0.25 = 1.5 and the difference 1 - 0.25 = 0.75.
TEST(PolyClip, OverlappingSquares) {
  const SquareCase cases[] = {
      {POLY_INTERSECTION, 0.25, 1}, {POLY_UNION, 1.75, 1}, {POLY_XOR, 1.5, -1}, {POLY_DIFFERENCE, 0.75, 1}};
  for (const SquareCase& c : cases) {
    SCOPED_TRACE(c.op);
    ContourSet a = makeSet({square(0, 0, 1)});
    ContourSet b = makeSet({square(0.5, 0.5, 1)});
    ContourSet r;
    polyClip(c.op, &a, &b, &r);
    EXPECT_NEAR(resultArea(r), c.area, 1e-12);
    if (c.contours >= 0) {
      EXPECT_EQ(r.count, c.contours);
    }
    for (int32_t i = 0; i < r.count; ++i) {
      // This holds for XOR as well, whose two L shapes touch at (1, 0.5) and (0.5, 1): the parts
      // must come back as external contours, not as an outline with a hole.
      EXPECT_EQ(r.holes[i], 0);
      EXPECT_GE(r.contours[i].count, 3);
    }
    if (c.op == POLY_INTERSECTION) {
      ASSERT_EQ(r.contours[0].count, 4);
      for (int32_t k = 0; k < 4; ++k) {
        const PolyPoint& p = r.contours[0].vertices[k];
        EXPECT_TRUE((p.x == 0.5 || p.x == 1) && (p.y == 0.5 || p.y == 1));
      }
    }
    if (c.op == POLY_DIFFERENCE) {
      EXPECT_EQ(r.contours[0].count, 6);  // the L shape
    }
    polyFreeContourSet(&a);
    polyFreeContourSet(&b);
    polyFreeContourSet(&r);
  }
}

// The clip square touches no edge of the subject, so the result needs a second contour flagged as
// a hole: 16 outside, 4 inside, 12 left.
TEST(PolyClip, InnerSquareBecomesAHole) {
  ContourSet a = makeSet({square(0, 0, 4)});
  ContourSet b = makeSet({square(1, 1, 2)});
  ContourSet r;
  polyClip(POLY_DIFFERENCE, &a, &b, &r);
  ASSERT_EQ(r.count, 2);
  int holes = 0;
  for (int32_t i = 0; i < r.count; ++i) {
    double area = std::fabs(ringArea(r.contours[i].vertices, r.contours[i].count));
    if (r.holes[i]) {
      ++holes;
      EXPECT_DOUBLE_EQ(area, 4);
    } else {
      EXPECT_DOUBLE_EQ(area, 16);
    }
  }
  EXPECT_EQ(holes, 1);
  EXPECT_DOUBLE_EQ(resultArea(r), 12);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
  polyFreeContourSet(&r);
}

TEST(PolyClip, EmptyOperands) {
  ContourSet a = makeSet({square(0, 0, 1)});
  ContourSet empty{0, nullptr, nullptr};
  ContourSet r;
  polyClip(POLY_DIFFERENCE, &a, &empty, &r);
  EXPECT_DOUBLE_EQ(resultArea(r), 1);
  EXPECT_EQ(r.count, 1);
  polyFreeContourSet(&r);
  polyClip(POLY_INTERSECTION, &a, &empty, &r);
  EXPECT_EQ(r.count, 0);
  // An empty result carries null pointers, so r can go into the next call without being freed
  // first.
  EXPECT_EQ(r.contours, nullptr);
  EXPECT_EQ(r.holes, nullptr);
  polyClip(POLY_UNION, &empty, &a, &r);
  EXPECT_DOUBLE_EQ(resultArea(r), 1);
  polyFreeContourSet(&r);
  polyClip(POLY_DIFFERENCE, &empty, &a, &r);
  EXPECT_EQ(r.count, 0);
  // After four operations the operand must still be as it was built.
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.contours[0].count, 4);
  polyFreeContourSet(&a);
}

// The square at (10, 10) cannot meet the subject. Leaving it out of the work must not show in the
// caller's set, which the second operation uses again.
TEST(PolyClip, DistantClipContourIsIgnoredAndLeftIntact) {
  ContourSet a = makeSet({square(0, 0, 1)});
  ContourSet b = makeSet({square(0.5, 0.5, 1), square(10, 10, 1)});
  ContourSet r;
  polyClip(POLY_INTERSECTION, &a, &b, &r);
  EXPECT_NEAR(resultArea(r), 0.25, 1e-12);
  EXPECT_EQ(b.contours[0].count, 4);
  EXPECT_EQ(b.contours[1].count, 4);
  EXPECT_EQ(a.contours[0].count, 4);
  polyFreeContourSet(&r);
  polyClip(POLY_DIFFERENCE, &a, &b, &r);
  EXPECT_NEAR(resultArea(r), 0.75, 1e-12);
  polyFreeContourSet(&r);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}

TEST(PolyClip, SameSquareBothSidesAndHorizontalRuns) {
  // Collinear vertices on the horizontal edges are dropped; coincident edges bundle.
  Ring s = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.25, 1}, {0, 1}};
  ContourSet a = makeSet({s});
  ContourSet b = makeSet({square(0, 0, 1)});
  ContourSet r;
  polyClip(POLY_INTERSECTION, &a, &b, &r);
  ASSERT_EQ(r.count, 1);
  // The subject's six vertices come down to four: (0.5, 0) and (0.25, 1) lie inside horizontal
  // edges.
  EXPECT_EQ(r.contours[0].count, 4);
  EXPECT_DOUBLE_EQ(resultArea(r), 1);
  polyFreeContourSet(&r);
  polyClip(POLY_XOR, &a, &b, &r);
  EXPECT_EQ(r.count, 0);
  polyFreeContourSet(&r);
  polyClip(POLY_UNION, &a, &b, &r);
  EXPECT_DOUBLE_EQ(resultArea(r), 1);
  polyFreeContourSet(&r);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}

// The result may overwrite an operand, so the clipper has to finish reading its inputs, and
// release the old contours, before it stores the new ones.
TEST(PolyClip, ResultMayBeAnOperand) {
  ContourSet a = makeSet({square(0, 0, 1)});
  ContourSet b = makeSet({square(0.5, 0.5, 1)});
  polyClip(POLY_UNION, &a, &b, &a);
  EXPECT_NEAR(resultArea(a), 1.75, 1e-12);
  polyClip(POLY_INTERSECTION, &a, &b, &b);
  // a already holds the union, which contains all of b, so the intersection is b itself with area
  // 1.
  EXPECT_NEAR(resultArea(b), 1, 1e-12);
  polyClip(POLY_XOR, &a, &a, &a);  // one object as both operands and the result
  EXPECT_EQ(a.count, 0);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}

TEST(PolyClip, TextForm) {
  ContourSet a = makeSet({square(0, -1, 2)});
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The 1 asks for a hole flag after each vertex count. The text therefore opens with the number
  // of contours, the number of vertices and the flag; the reader must be given the same choice.
  ASSERT_EQ(polyWriteContourSet(f, 1, &a), 1);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  EXPECT_EQ(text,
            "1\n4\n0\n"
            " 0.000000000000000 -1.000000000000000\n"
            " 2.000000000000000 -1.000000000000000\n"
            " 2.000000000000000  1.000000000000000\n"
            " 0.000000000000000  1.000000000000000\n");
  std::rewind(f);
  ContourSet back;
  ASSERT_EQ(polyReadContourSet(f, 1, &back), 1);
  ASSERT_EQ(back.count, 1);
  ASSERT_EQ(back.contours[0].count, 4);
  EXPECT_EQ(back.contours[0].vertices[2].x, 2);
  EXPECT_EQ(back.contours[0].vertices[2].y, 1);
  polyFreeContourSet(&back);
  std::fclose(f);

  // Damaged texts are refused and leave an empty set: a vertex missing, a negative count, a
  // huge count with nothing behind it.
  const char* bad[] = {"1\n4\n0 0\n1 0\n1 1\n", "1\n-3\n", "1\n2000000000\n0 0\n", "2\n3\n0 0 1 0 1 1\nx"};
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    FILE* g = std::tmpfile();
    ASSERT_NE(g, nullptr);
    std::fputs(t, g);
    std::rewind(g);
    ContourSet s;
    // Read without hole flags, so the numbers after a vertex count are taken as coordinates at
    // once.
    EXPECT_EQ(polyReadContourSet(g, 0, &s), 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.contours, nullptr);
    std::fclose(g);
  }
  polyFreeContourSet(&a);
}

// Adding a list copies the caller's vertices, but contours already in the set keep their vertex
// arrays. Pointers to those vertices stay valid across an addition, which the saved pointer
// proves.
TEST(PolyClip, AddVertexListKeepsOldContours) {
  ContourSet s{0, nullptr, nullptr};
  Ring r1 = square(0, 0, 1), r2 = square(2, 2, 1);
  VertexList v1{4, r1.data()}, v2{4, r2.data()};
  ASSERT_NE(polyAddVertexList(&s, &v1, 0), nullptr);
  PolyPoint* first = s.contours[0].vertices;
  ASSERT_NE(polyAddVertexList(&s, &v2, 1), nullptr);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.contours[0].vertices, first);  // moved over unchanged
  EXPECT_NE(s.contours[1].vertices, r2.data());
  EXPECT_EQ(s.contours[1].vertices[3].y, 3);
  EXPECT_EQ(s.holes[0], 0);
  EXPECT_EQ(s.holes[1], 1);
  polyFreeContourSet(&s);
}

Ring randomRing(std::mt19937& rng, int n, double lattice) {
  std::uniform_real_distribution<double> u(0, 1);
  Ring r;
  for (int i = 0; i < n; ++i)
    r.push_back({std::round(u(rng) * lattice) / lattice, std::round(u(rng) * lattice) / lattice});
  return r;
}

// Random pairs of (possibly self-intersecting) polygons on a coarse lattice, so that shared
// vertices, coincident and horizontal edges occur often. Every sample point away from the
// input edges must agree with the even-odd combination of the operands; the area must agree
// with a grid count of the same combination.
TEST(PolyClip, RandomPairsAgreeWithEvenOddReference) {
  // The fixed seed lets a failure be repeated from the pair and op numbers in the trace.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> nv(3, 9);
  int checkedPoints = 0;
  for (int pair = 0; pair < 400; ++pair) {
    // A quarter of the pairs on a very coarse lattice: many edges meet in one point.
    double lattice = pair % 4 == 3 ? 6 : 64;
    std::vector<Ring> ra = {randomRing(rng, nv(rng), lattice)};
    std::vector<Ring> rb = {randomRing(rng, nv(rng), lattice)};
    // The second rings come at different periods, so the sets vary between one and two rings on
    // either side; pair 0 has two on both.
    if (pair % 3 == 0) rb.push_back(randomRing(rng, nv(rng), lattice));
    if (pair % 5 == 0) ra.push_back(randomRing(rng, nv(rng), lattice));
    ContourSet a = makeSet(ra), b = makeSet(rb);
    for (int op = 0; op < 4; ++op) {
      SCOPED_TRACE(testing::Message() << "pair " << pair << " op " << op);
      ContourSet r;
      polyClip(op, &a, &b, &r);
      TriStripSet t;
      polyTriStripClip(op, &a, &b, &t);
      const int grid = 160;
      int cells = 0;
      for (int gy = 0; gy < grid; ++gy)
        for (int gx = 0; gx < grid; ++gx) {
          // Cell centres can fall on the lattice: 2.5/160 is exactly 1/64. The small, unequal
          // shifts in x and y move the samples off such edges, where membership would be
          // arbitrary.
          double x = (gx + 0.5) / grid + 1e-7, y = (gy + 0.5) / grid + 3e-7;
          if (combine(op, insideSet(a, x, y), insideSet(b, x, y))) ++cells;
        }
      // The rings lie within the unit square, so the share of the 25600 cells that are covered
      // approximates the area. The tolerance of 0.02 is 512 cells.
      double ref = double(cells) / (grid * grid);
      double area = resultArea(r);
      EXPECT_NEAR(area, ref, 0.02);
      // Both figures come from the engine for the same operation, so they are held to rounding
      // error rather than to the grid's coarse tolerance.
      EXPECT_NEAR(stripArea(t), area, 1e-9 + 1e-9 * std::fabs(area));
      for (int k = 0; k < 60; ++k) {
        double x = u(rng), y = u(rng);
        // Next to an input edge rounding may decide the side, so such a point proves nothing and
        // is not counted.
        if (distanceToEdges(a, x, y) < 1e-6 || distanceToEdges(b, x, y) < 1e-6) continue;
        bool want = combine(op, insideSet(a, x, y), insideSet(b, x, y));
        // The contours, the engine's own point test and the strips must each give the expected
        // answer for the same point.
        ASSERT_EQ(insideSet(r, x, y), want) << x << " " << y;
        const PolyPoint pt{x, y};
        ASSERT_EQ(polyPointInSet(&pt, &r, 0) != 0, want) << x << " " << y;
        ASSERT_EQ(insideStrips(t, x, y), want) << x << " " << y;
        ++checkedPoints;
      }
      polyFreeTriStrips(&t);
      polyFreeContourSet(&r);
    }
    polyFreeContourSet(&a);
    polyFreeContourSet(&b);
  }
  // At most 400 * 4 * 60 = 96000 points can be checked. The lower bound keeps the test from
  // passing because nearly all were skipped.
  EXPECT_GT(checkedPoints, 50000);
}

// Pairs every input with every other and itself under each operation. Areas mean nothing for NaN
// or huge coordinates, so only the least size of a contour or strip is checked; the rest of the
// test is that the calls return.
TEST(PolyClip, DegenerateInputsGiveNoCrash) {
  const double big = 1e300;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<Ring>> inputs = {
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}},                      // collinear
      {{{0, 0}, {0, 0}, {0, 0}}},                              // one point repeated
      {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}}},      // duplicates
      {{{0, 0}, {5, 0}, {9, 0}}},                              // all on one y
      {{{0, 0}, {1, 1}}},                                      // two points
      {{{-big, -big}, {big, -big}, {big, big}, {-big, big}}},  // huge
      {{{-big, 0}, {big, 1e-300}, {0, big}}},
      {{{0, 0}, {nan, 1}, {1, 1}}},
      {{{0, 0}, {inf, 1}, {1, 2}}},
      {{{0, 0}, {2, 2}, {0, 2}, {2, 0}}, {{1, 1}, {1, 1}, {1, 1}}},  // bow tie and a point
  };
  ContourSet sq = makeSet({square(0, 0, 1)});
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (size_t j = 0; j < inputs.size(); ++j) {
      ContourSet a = makeSet(inputs[i]);
      ContourSet b = makeSet(inputs[j]);
      for (int op = 0; op < 4; ++op) {
        ContourSet r;
        polyClip(op, &a, &b, &r);
        for (int32_t c = 0; c < r.count; ++c) EXPECT_GE(r.contours[c].count, 3);
        polyFreeContourSet(&r);
        polyClip(op, &a, &sq, &r);
        polyFreeContourSet(&r);
        TriStripSet t;
        polyTriStripClip(op, &a, &b, &t);
        for (int32_t c = 0; c < t.count; ++c) EXPECT_GE(t.strips[c].count, 3);
        polyFreeTriStrips(&t);
      }
      polyFreeContourSet(&a);
      polyFreeContourSet(&b);
    }
  }
  // Contours whose vertices are null with a count are skipped, not read.
  VertexList broken{5, nullptr};
  int32_t hole = 0;
  // This set points at local variables and must not be passed to polyFreeContourSet.
  ContourSet b{1, &hole, &broken};
  ContourSet r;
  polyClip(POLY_UNION, &sq, &b, &r);
  EXPECT_DOUBLE_EQ(resultArea(r), 1);
  polyFreeContourSet(&r);
  // A count without a contour array counts as empty.
  ContourSet hollow{3, nullptr, nullptr};
  for (int op = 0; op < 4; ++op) {
    polyClip(op, &sq, &hollow, &r);
    // With nothing to clip against, the unit square survives every operation but the intersection.
    EXPECT_DOUBLE_EQ(resultArea(r), op == POLY_INTERSECTION ? 0 : 1);
    polyFreeContourSet(&r);
    TriStripSet t;
    polyTriStripClip(op, &hollow, &sq, &t);
    // Here the empty set is the subject, so difference and intersection give nothing and only XOR
    // and union keep the square. The comparison relies on those two having the higher operation
    // numbers.
    EXPECT_DOUBLE_EQ(stripArea(t), op >= POLY_XOR ? 1 : 0);
    polyFreeTriStrips(&t);
  }
  polyFreeContourSet(&sq);
}

// The point test counts edges past 65535: a long contour's far edges still count.
TEST(PolyPointTests, LongContourAndHoleSum) {
  const int n = 70000;
  Ring ring;
  for (int i = 0; i < n; ++i) ring.push_back({double(i), 0});  // along the bottom
  ring.push_back({double(n), 10});
  ring.push_back({0, 10});
  ContourSet s = makeSet({ring});
  // The right side runs from (69999, 0) to (70000, 10) and is at x = 69999.5 when y is 5. The
  // first point thus lies on that edge, number 69999 counting from 0, and must count as in; the
  // second lies beyond it.
  const PolyPoint inside{n - 0.5, 5}, outside{n + 1.0, 5};
  EXPECT_EQ(polyPointInSet(&inside, &s, 1e-9), 1);
  EXPECT_EQ(polyPointInSet(&outside, &s, 1e-9), 0);
  polyFreeContourSet(&s);

  ContourSet holed = makeSet({square(0, 0, 4), square(1, 1, 2)});
  // External contours add one and holes take one away: (2, 2) gives 1 - 1 = 0, while (0.5, 2) lies
  // only in the outer square and gives 1.
  holed.holes[1] = 1;
  const PolyPoint inHole{2, 2}, inRing{0.5, 2};
  EXPECT_EQ(polyPointInSet(&inHole, &holed, 1e-9), 0);
  EXPECT_EQ(polyPointInSet(&inRing, &holed, 1e-9), 1);
  holed.holes[1] = 0;  // two nested external contours: the sum is 2
  // The answer is a plain yes or no, so a sum of 2 is still reported as 1.
  EXPECT_EQ(polyPointInSet(&inHole, &holed, 1e-9), 1);
  polyFreeContourSet(&holed);
}

TEST(PolyClip, OutOfMemoryGivesEmptyResultAndErrorCode) {
  // The error code is read through gEngine, so an engine has to exist before the first call.
  TestEngine engine;
  ContourSet a = makeSet({square(0, 0, 4), square(1, 1, 2)});
  ContourSet b = makeSet({square(0.5, 0.5, 1), square(3, -1, 2)});
  ContourSet full;
  polyClip(POLY_XOR, &a, &b, &full);
  const double fullArea = resultArea(full);
  ASSERT_GT(fullArea, 1);
  polyFreeContourSet(&full);
  bool sawFailure = false, sawSuccess = false;
  // Raises the number of allocations allowed before the failure by one each round, so each
  // allocation of the operation gets its turn to fail, until a run completes.
  for (int allow = 0; allow < 200 && !sawSuccess; ++allow) {
    gEngine->errorCode = 0;
    ContourSet r;
    hostTestFailAllocAfter(allow);
    polyClip(POLY_XOR, &a, &b, &r);
    // Ends the simulated failure before the checks and the clean-up, so that only the call under
    // test is affected.
    hostTestFailAllocAfter(-1);
    if (gEngine->errorCode == 0) {
      sawSuccess = true;
      EXPECT_NEAR(resultArea(r), fullArea, 1e-12);
    } else {
      // A failed operation leaves an empty result, never a partial one.
      EXPECT_EQ(gEngine->errorCode, POLY_ERROR_NO_MEMORY);
      EXPECT_EQ(r.count, 0);
      EXPECT_EQ(r.contours, nullptr);
      sawFailure = true;
    }
    polyFreeContourSet(&r);
  }
  // The same sweep for the strip output, ending at the first run without an error.
  for (int allow = 0; allow < 200; ++allow) {
    gEngine->errorCode = 0;
    TriStripSet t;
    hostTestFailAllocAfter(allow);
    polyTriStripClip(POLY_XOR, &a, &b, &t);
    hostTestFailAllocAfter(-1);
    bool failed = gEngine->errorCode != 0;
    if (failed) {
      EXPECT_EQ(t.count, 0);
    } else {
      EXPECT_NEAR(stripArea(t), fullArea, 1e-9);
    }
    polyFreeTriStrips(&t);
    if (!failed) break;
  }
  EXPECT_TRUE(sawFailure);
  EXPECT_TRUE(sawSuccess);
  // With the result in place of an operand, a failure still frees that operand exactly once.
  for (int allow = 0; allow < 40; ++allow) {
    // Built afresh each round, since the call replaces c with its result or, on failure, with an
    // empty set.
    ContourSet c = makeSet({square(0, 0, 4), square(1, 1, 2)});
    gEngine->errorCode = 0;
    hostTestFailAllocAfter(allow);
    polyClip(POLY_UNION, &c, &b, &c);
    hostTestFailAllocAfter(-1);
    if (gEngine->errorCode) {
      EXPECT_EQ(c.count, 0);
    }
    polyFreeContourSet(&c);
  }
  // The operands that were not also results must have survived all the failed runs.
  EXPECT_EQ(a.contours[0].count, 4);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}

// ---- Triangle strips ----

TEST(TriStrips, ConvexQuadrilateralIsOneStrip) {
  // With two distinct y values the strip is the four corners; otherwise the sweep adds the
  // points where each vertex's scan line meets the other side.
  struct QuadCase {
    Ring quad;
    int32_t vertices;
  };
  // The second quadrilateral has its corners at y = 0, 1, 3 and 4. The scan line of (4, 1) meets
  // the left side at x = 1/3 and that of (1, 3) meets the right side at x = 14/3, so the strip has
  // 4 + 2 = 6 vertices.
  const QuadCase cases[] = {{{{0, 0}, {4, 0}, {3, 2}, {1, 2}}, 4}, {{{0, 0}, {4, 1}, {5, 4}, {1, 3}}, 6}};
  for (const QuadCase& c : cases) {
    ContourSet a = makeSet({c.quad});
    TriStripSet t;
    polyToTriStrips(&a, &t);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(t.strips[0].count, c.vertices);
    EXPECT_NEAR(stripArea(t), std::fabs(ringArea(a.contours[0].vertices, 4)), 1e-12);
    for (int32_t k = 0; k < t.strips[0].count; ++k) {
      const PolyPoint& p = t.strips[0].vertices[k];
      // Strip vertices lie on the outline, some at computed crossings, so the point test needs a
      // small tolerance.
      EXPECT_TRUE(polyPointInSet(&p, &a, 1e-12));
    }
    polyFreeTriStrips(&t);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.strips, nullptr);
    polyFreeTriStrips(&t);  // freeing an empty set again is harmless
    EXPECT_EQ(t.count, 0);
    polyFreeContourSet(&a);
  }
}

TEST(TriStrips, OverlapAndRingWithHole) {
  ContourSet a = makeSet({square(0, 0, 1)});
  ContourSet b = makeSet({square(0.5, 0.5, 1)});
  TriStripSet t;
  EXPECT_EQ(polyIntersectToStrips(&a, &b, &t), t.count);
  EXPECT_NEAR(stripArea(t), 0.25, 1e-12);
  EXPECT_TRUE(insideStrips(t, 0.75, 0.75));
  EXPECT_FALSE(insideStrips(t, 0.25, 0.25));
  for (int32_t i = 0; i < polyStripsCount(&t); ++i) {
    EXPECT_GE(polyStripVertexCount(&t, i), 3);
    // The accessor hands out the strip's own array, not a copy, so the pointer is of no use after
    // polyStripsFree.
    EXPECT_EQ(polyStripVertices(&t, i), t.strips[i].vertices);
  }
  polyStripsFree(&t);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);

  // Neither square is flagged as a hole; the even-odd rule alone leaves the middle empty, 16 - 4 =
  // 12.
  ContourSet ring = makeSet({square(0, 0, 4), square(1, 1, 2)});
  polySetToStrips(&ring, &t);
  EXPECT_NEAR(stripArea(t), 12, 1e-12);
  EXPECT_FALSE(insideStrips(t, 2, 2));
  EXPECT_FALSE(insideStrips(t, 1.5, 2.7));
  EXPECT_TRUE(insideStrips(t, 0.5, 2));
  EXPECT_TRUE(insideStrips(t, 3.5, 3.5));
  polyStripsFree(&t);
  polyFreeContourSet(&ring);
}

// Squares that do not meet give a count of 0 and null pointers, so neither result needs freeing
// here.
TEST(TriStrips, DisjointIntersectionIsEmpty) {
  ContourSet a = makeSet({square(0, 0, 1)});
  ContourSet b = makeSet({square(5, 5, 1)});
  TriStripSet t;
  EXPECT_EQ(polyIntersectToStrips(&a, &b, &t), 0);
  EXPECT_EQ(t.strips, nullptr);
  ContourSet r;
  polyClip(POLY_INTERSECTION, &a, &b, &r);
  EXPECT_EQ(r.count, 0);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}

}  // namespace
