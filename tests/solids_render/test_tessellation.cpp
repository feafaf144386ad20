// B-spline tessellation, rational basis values and conic arcs of the output adapter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solids/geom/line_conic.h"
#include "solids/render/solid_draw.h"

namespace {

// Runs tessellateNURBS into an in-memory output that counts strips and keeps their vertices, so
// step counts and end points can be compared directly. Spline supplies curves whose end points are
// known beforehand, and its knots also serve the direct calls of rationalBasis. The last two tests
// use a SolidContext instead, whose callbacks reach the counters and containers of the test
// through the user data.
struct StripOutput : GL_Output {
  int samples = 8;
  int begins = 0, ends = 0, mode = 0;
  std::vector<aPoint> pts;
  void begin(int m) override {
    begins++;
    mode = m;
  }
  void end() override { ends++; }
  void vertex(double x, double y, double z) override { pts.emplace_back(x, y, z); }
  int sampleCount() override { return samples; }
};

// Clamped uniform knots for n control points of order k, with homogeneous points on a line.
struct Spline {
  std::vector<float> knots, pts;
  // Yields n + k knots. For n = 5 and k = 3 they are 0 0 0 1 2 3 3 3; for k = 4 they are 0 0 0 0 1
  // 2 2 2 2.
  Spline(int n, int k) {
    for (int i = 0; i < k; i++) knots.push_back(0);
    for (int i = 1; i < n - k + 1; i++) knots.push_back(static_cast<float>(i));
    for (int i = 0; i < k; i++) knots.push_back(static_cast<float>(n - k + 1));
    for (int i = 0; i < n; i++) {
      // Weights alternate between 1 and 1.5 and are already multiplied into the coordinates, so
      // dividing by w puts control point i at (i, 2i, 0).
      float w = 1 + 0.5f * (i % 2);
      pts.insert(pts.end(), {w * i, w * 2.0f * i, 0, w});
    }
  }
  int knotCount() const { return static_cast<int>(knots.size()); }
};

// A strip has one vertex more than it has steps, since both ends are emitted: 16 steps give 17
// vertices.
TEST(Tessellation, StepCountsFollowOrderAndSampleCount) {
  struct Case {
    int order, samples, vertices;
  } cases[] = {
      {3, 8, 17},                               // 8 x 4 / 2 steps
      {3, 0, 13},                               // 3 x 4
      {3, -2, 13},                              // negative counts as none for order 3
      {4, 8, 33},                               // 8 x 4
      {4, 0, 17},                               // 4 x 4
      {2, 8, 9},                                // order 2 ignores the sample count: 2 x 4
      {4, 1 << 28, kMaxTessellationSteps + 1},  // a huge count is capped
  };
  for (const Case& c : cases) {
    Spline s(5, c.order);
    StripOutput out;
    out.samples = c.samples;
    tessellateNURBS(&out, s.knotCount(), s.knots.data(), 4, s.pts.data(), c.order);
    EXPECT_EQ(out.begins, 1) << c.order << "/" << c.samples;
    EXPECT_EQ(out.ends, 1);
    EXPECT_EQ(out.mode, 3);
    ASSERT_EQ(static_cast<int>(out.pts.size()), c.vertices) << c.order << "/" << c.samples;
    // The strip ends exactly on the last control point of the clamped curve.
    EXPECT_EQ(out.pts.back().x, 4.0);
    // Exact comparison works here because the last of the five points has weight 1 and the
    // coordinates 4 and 8, which float holds without rounding.
    EXPECT_EQ(out.pts.back().y, 8.0);
    EXPECT_NEAR(out.pts.front().x, 0.0, 1e-12);
  }
}

// Each case must be turned down before begin is called, so no empty strip reaches the output. Six
// knots at order 5 leave 6 - 5 = 1 control point. A negative sample count is refused at order 4,
// although order 3 accepts it as none.
TEST(Tessellation, DegenerateCurvesDrawNothingAndEnd) {
  Spline good(5, 4);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> knots;
    int order, samples;
  } cases[] = {
      {"all knots equal", std::vector<float>(9, 1.0f), 4, 8},  {"single control point", {0, 0, 0, 1, 1, 1}, 5, 8},
      {"negative sample count, order 4", good.knots, 4, -3},   {"non-finite knot", {0, 0, 0, 0, nan, 2, 2, 2, 2}, 4, 8},
      {"decreasing range", {2, 2, 2, 2, 1, 0, 0, 0, 0}, 4, 8},
  };
  for (const Case& c : cases) {
    StripOutput out;
    out.samples = c.samples;
    tessellateNURBS(&out, static_cast<int>(c.knots.size()), c.knots.data(), 4, good.pts.data(), c.order);
    EXPECT_EQ(out.begins, 0) << c.what;
    EXPECT_TRUE(out.pts.empty()) << c.what;
  }
}

TEST(RationalBasis, SumsToOneAndEndsOnTheLastPoint) {
  Spline s(5, 3);
  double w[5] = {1, 2, 1, 0.5, 1}, out[5];
  for (double t : {0.0, 0.3, 1.0, 1.7, 2.5}) {
    ASSERT_EQ(rationalBasis(3, t, 5, s.knots.data(), w, out), 0);
    double sum = 0;
    for (double v : out) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12) << t;
  }
  // The knot range ends at 3.0, a value that half-open knot spans leave out, so it gets its own
  // check: the last point must take the whole weight.
  ASSERT_EQ(rationalBasis(3, 3.0, 5, s.knots.data(), w, out), 0);
  EXPECT_EQ(out[4], 1.0);
  EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 0.0);
  // All weights zero: every value is 0, nothing is divided.
  double zero[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(rationalBasis(3, 1.5, 5, s.knots.data(), zero, out), 0);
  for (double v : out) EXPECT_EQ(v, 0.0);
}

TEST(AdapterCurve, EqualEndsDrawTheFullCircle) {
  SolidContext ctx{};
  std::vector<aPoint> pts;
  int begins = 0;
  ctx.beginCallback = [](int, void* u) {
    ++*static_cast<int*>(static_cast<void**>(u)[0]);
    return 0;
  };
  ctx.vertexCallback = [](double x, double y, double z, void* u) {
    static_cast<std::vector<aPoint>*>(static_cast<void**>(u)[1])->emplace_back(x, y, z);
    return 0;
  };
  // The slot order must match the indices in the callbacks: 0 for the counter, 1 for the points.
  void* user[2] = {&begins, &pts};
  ctx.userData = user;
  ctx.curveSamples = 8;
  GL_OutputAdapter out(&ctx);
  c_Ellipse e(aPoint(1, 2, 0), aVector(1, 0, 0), aVector(0, 0, 1), 3, 3);
  // Start and end are the same parameter, which has to mean a full turn and not an empty arc.
  out.drawCurve(&e, 0.5, 0.5, nullptr);
  EXPECT_EQ(begins, 1);
  ASSERT_GT(pts.size(), 8u);
  double maxGap = 0;
  for (size_t i = 0; i < pts.size(); i++) {
    EXPECT_NEAR(pts[i].distance(aPoint(1, 2, 0)), 3.0, 1e-5);
    if (i) maxGap = std::max(maxGap, pts[i].distance(pts[i - 1]));
  }
  EXPECT_NEAR(pts.front().distance(pts.back()), 0.0, 1e-5);  // closed: a full turn
  // A chord as long as the radius spans 60 degrees, so neighbouring points must lie closer
  // together than that.
  EXPECT_LT(maxGap, 3.0);
}

TEST(SatStream, ReadsAtMost512BytesAndStopsAtZero) {
  SolidContext ctx{};
  int asked = 0, calls = 0;
  std::pair<int*, int*> user{&asked, &calls};
  ctx.readCallback = [](char* buf, int max, void* u) {
    auto* p = static_cast<std::pair<int*, int*>*>(u);
    *p->first = std::max(*p->first, max);
    // The first three calls fill the buffer completely and the fourth reports the end with 0,
    // hence the expected 3 x 512 = 1536 characters.
    if ((*p->second)++ >= 3) return 0;
    for (int i = 0; i < max; i++) buf[i] = 'a';
    return max;
  };
  ctx.userData = &user;
  satStreamBuf buf(&ctx);
  std::istream in(&buf);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(asked, 512);
  EXPECT_EQ(all.size(), 3u * 512u);
}

}  // namespace
