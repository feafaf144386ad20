// HATCH boundaries as real files hold them: spline edges given by fit points only, loops of
// more vertices than 16 bits count, and pattern lines through boundary vertices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture_draw.h"

namespace {

struct Probe {
  double x, y;
  bool inside;
  const char* why;
};

void expectCoverage(const FixtureDrawing& f, const std::vector<Probe>& probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(f.coveredAt(p.x, p.y), p.inside) << p.why << " (" << p.x << ", " << p.y << ")";
}

// The left hatch: fit points (0,0) (3,4) (7,3) (10,0), leaving (0,0) straight up and arriving at
// (10,0) heading (1,-1), closed by the line back along y = 0. The right one: the same shape
// moved by 20 without tangents.
TEST(HatchFitSpline, EdgesOfFitPointsAreFilled) {
  FixtureDrawing f("hatch_fit_spline.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {15, 2, 0};
  ASSERT_TRUE(f.drawModel(target, 34));
  ASSERT_FALSE(f.polygons().empty());
  expectCoverage(f, {
                        {5, 2, true, "middle"},
                        {3, 3.6, true, "below the fit point (3,4)"},
                        {3, 4.4, false, "above the fit point (3,4)"},
                        {7, 2.6, true, "below the fit point (7,3)"},
                        {7, 3.4, false, "above the fit point (7,3)"},
                        {5, -0.4, false, "below the closing line"},
                        {0.15, 0.8, true, "beside the vertical start tangent"},
                        {-0.2, 0.5, false, "left of the start"},
                        // Along (1,-1) into (10,0): the curve passes near (9.5, 0.5).
                        {9.5, 0.25, true, "below the arrival along (1,-1)"},
                        {9.6, 0.8, false, "above the arrival along (1,-1)"},
                        {10.3, 0.2, false, "beyond the end"},
                        {25, 2, true, "middle, no tangents"},
                        {23, 3.6, true, "below the fit point (23,4)"},
                        {23, 4.4, false, "above the fit point (23,4)"},
                        {27, 2.6, true, "below the fit point (27,3)"},
                        {27, 3.4, false, "above the fit point (27,3)"},
                        {25, -0.4, false, "below the closing line, no tangents"},
                    });
}

// A solid hatch whose one polyline loop has 70,003 vertices: 70,001 along the bottom edge of the
// square (0,0)-(100,100), then its two top corners. Written as text here.
TEST(HatchLargeLoop, EveryVertexTakesPart) {
  const int bottom = 70001;
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("rvx_large_loop_" + std::to_string(::getpid()) + ".dxf");
  {
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fprintf(
        out,
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
        "0\nSECTION\n2\nCLASSES\n0\nCLASS\n1\nHATCH\n2\nAcDbHatch\n3\nObjectDBX Classes\n90\n0\n280\n0\n281\n1\n"
        "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nHATCH\n5\n100\n8\n0\n100\nAcDbEntity\n100\nAcDbHatch\n"
        "10\n0\n20\n0\n30\n0\n210\n0\n220\n0\n230\n1\n2\nSOLID\n70\n1\n71\n0\n91\n1\n92\n2\n72\n0\n73\n1\n93\n%d\n",
        bottom + 2);
    for (int i = 0; i < bottom; ++i) std::fprintf(out, "10\n%.6f\n20\n0\n", 100.0 * i / (bottom - 1));
    std::fprintf(out, "10\n100\n20\n100\n10\n0\n20\n100\n97\n0\n75\n0\n76\n1\n98\n0\n0\nENDSEC\n0\nEOF\n");
    std::fclose(out);
  }
  FixtureDrawing f(file.string());
  std::filesystem::remove(file);
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {50, 50, 0};
  ASSERT_TRUE(f.drawModel(target, 120));
  expectCoverage(f, {
                        {50, 50, true, "centre"},
                        {95, 95, true, "near the top right corner"},
                        {5, 95, true, "near the top left corner"},
                        {99, 2, true, "near the end of the long edge"},
                        {50, 102, false, "above the square"},
                        {102, 50, false, "right of the square"},
                    });
  // The filled area is the square's, 100 x 100.
  double a[2], b[2];
  f.toDevice(0, 0, 0, a);
  f.toDevice(100, 100, 0, b);
  double area = 0;
  for (const DevPoly& p : f.polygons()) {
    double s = 0;
    size_t n = p.xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      size_t j = (i + 1) % n;
      s += p.xy[2 * i] * p.xy[2 * j + 1] - p.xy[2 * j] * p.xy[2 * i + 1];
    }
    area += std::fabs(s) / 2;
  }
  double want = std::fabs((b[0] - a[0]) * (b[1] - a[1]));
  EXPECT_NEAR(area, want, 0.02 * want);
}

// Device pieces of hatch lines along the drawing row y, between x0 and x1: which of the sample
// points x0 + 0.25, x0 + 0.75, ... are drawn over.
std::vector<bool> inkAlong(const FixtureDrawing& f, double y, double x0, double x1) {
  double a[2], b[2];
  f.toDevice(x0, y, 0, a);
  f.toDevice(x1, y, 0, b);
  std::vector<bool> out;
  std::vector<DevSegment> segs = f.segments();
  for (double x = x0 + 0.25; x < x1; x += 0.5) {
    double d[2];
    f.toDevice(x, y, 0, d);
    bool ink = false;
    for (const DevSegment& s : segs)
      if (std::fabs(s.y0 - d[1]) <= 1 && std::fabs(s.y1 - d[1]) <= 1 && std::min(s.x0, s.x1) <= d[0] &&
          d[0] <= std::max(s.x0, s.x1))
        ink = true;
    out.push_back(ink);
  }
  (void)a, (void)b;
  return out;
}

int count(const std::vector<bool>& v) {
  int n = 0;
  for (bool b : v) n += b ? 1 : 0;
  return n;
}

// Horizontal pattern lines one unit apart. The diamond (0,5) (5,0) (10,5) (5,10): the line y = 5
// passes through its left and right vertices and runs inside from x = 0 to 10; y = 0 and y = 10
// only touch a vertex; y = 2 runs from x = 3 to 7. The notched square (20..30) x (0..10) with its
// tip at (25,5): y = 5 only touches the tip and runs the whole width; y = 0 and y = 10 run along
// its edges and touch.
TEST(HatchPatternVertices, CrossingsAtVertices) {
  FixtureDrawing f("pattern_vertices.dxf");
  ASSERT_NE(f.db(), nullptr);
  const double target[3] = {15, 5, 0};
  ASSERT_TRUE(f.drawModel(target, 34));
  struct Row {
    double y, x0, x1;
    int inked;  // samples of the 2 * (x1 - x0) along the row that must be drawn over (-1: all)
    const char* why;
  };
  const Row rows[] = {
      {5, 0, 10, -1, "diamond: through two vertices"},     {0, -1, 11, 0, "diamond: touching the bottom vertex"},
      {10, -1, 11, 0, "diamond: touching the top vertex"}, {5, 20, 30, -1, "notch: touching the tip"},
      {0, 19, 31, 0, "notch: along the bottom edge"},      {10, 19, 31, 0, "notch: along the top edges"},
  };
  for (const Row& r : rows) {
    std::vector<bool> ink = inkAlong(f, r.y, r.x0, r.x1);
    if (r.inked < 0)
      EXPECT_EQ(count(ink), int(ink.size())) << r.why;
    else
      EXPECT_EQ(count(ink), r.inked) << r.why;
  }
  // y = 2 crosses the diamond's sides at x = 3 and 7.
  std::vector<bool> two = inkAlong(f, 2, 0, 10);
  for (size_t i = 0; i < two.size(); ++i) {
    double x = 0.25 + 0.5 * double(i);
    EXPECT_EQ(two[i], x > 3 && x < 7) << "y = 2 at x = " << x;
  }
}

}  // namespace
