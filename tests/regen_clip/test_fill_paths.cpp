// Filled areas under clip contours: the contour and triangle paths, loops with islands, and the
// rectangle clipper's inside test that does not hang on the first three points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/regen/clip.h"
#include "engine/regen/fill.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/recording_device.h"

namespace {

struct Pt {
  double x, y;
};

// The points of every "polygon" line of a recorded stream.
std::vector<std::vector<Pt>> polygons(const std::string& s) {
  std::vector<std::vector<Pt>> out;
  for (const RecordedFill& f : readRecording(s).fills) {
    if (f.multi) continue;
    std::vector<Pt> p;
    for (const auto& ring : f.rings)
      for (const DevPoint& q : ring) p.push_back({double(q.x), double(q.y)});
    out.push_back(p);
  }
  return out;
}

double area(const std::vector<Pt>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt& u = p[i];
    const Pt& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return std::fabs(a) / 2;
}

bool covers(const std::vector<Pt>& t, Pt q) {
  bool in = false;
  for (size_t i = 0, j = t.size() - 1; i < t.size(); j = i++)
    if ((t[i].y > q.y) != (t[j].y > q.y) && q.x < (t[j].x - t[i].x) * (q.y - t[i].y) / (t[j].y - t[i].y) + t[i].x)
      in = !in;
  return in;
}

// One device unit per drawing unit on a 100 x 100 device, offset 0.5.
class FillPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.addActiveView(50, 50, 100, 1.0);
    auto [v, rect, selected] = selectLayout(b_.db(), {0, 0, 100, 100});
    ASSERT_EQ(selected, 1);
    viewSetup(b_.db(), &v, &rect);
    st()->extentsKnown = 1;
    b_.vars().FILLMODE = 1;
    std::memset(&h_, 0, sizeof h_);
    h_.kind = ENT_SOLID;
    saved_ = gEngine->currentHeader;
    gEngine->currentHeader = &h_;
    std::memcpy(vps_[0], st()->viewports[0].matrix, sizeof(Mat4));
    rec_.install();
  }
  void TearDown() override {
    rec_.uninstall();
    gEngine->currentHeader = saved_;
  }
  RegenState* st() { return b_.db()->regenState; }
  // Pushes a clip level of a polygon (device points).
  void pushClip(const std::vector<Pt>& p) {
    MemBlob* b = blobCreate(4096);
    BlobStream* s = blobOpenWrite(b);
    for (const Pt& q : p) {
      const double xyz[3] = {q.x, q.y, 0};
      blobWritePoint3(s, xyz);
    }
    blobCloseWrite(s);
    regenPushClip(st(), b, nullptr);
    blobDestroy(b);
  }

  TestEngine engine_;
  DrawingBuilder b_;
  EntityHeader h_;
  EntityHeader* saved_ = nullptr;
  Mat4 vps_[1];
  RecordingDevice rec_;
};

TEST_F(FillPaths, QuadUnderATriangleClipIsCutToIt) {
  pushClip({{10, 10}, {90, 10}, {10, 90}});
  const double p0[3] = {0, 0, 0}, p1[3] = {49.5, 0, 0}, p2[3] = {0, 49.5, 0}, p3[3] = {49.5, 49.5, 0};
  regenFillQuad(b_.db(), p0, p1, p2, p3, vps_);
  regenPopClip(st());
  auto polys = polygons(rec_.text());
  ASSERT_EQ(polys.size(), 1u) << rec_.text();
  // The square 0.5..50 cut by the triangle: 10..50 in both axes less the corner beyond x + y = 100.
  EXPECT_NEAR(area(polys[0]), 40.0 * 40.0, 80.0) << rec_.text();
  for (const Pt& q : polys[0]) {
    EXPECT_GE(q.x, 10);
    EXPECT_GE(q.y, 10);
    EXPECT_LE(q.x + q.y, 100.5);
  }
}

TEST_F(FillPaths, ClippedAreaOfManyPointsGoesOutAsTriangles) {
  std::vector<Pt> circle;
  for (int k = 0; k < 32; ++k) circle.push_back({50 + 30 * std::cos(k * M_PI / 16), 50 + 30 * std::sin(k * M_PI / 16)});
  pushClip(circle);
  const double p0[3] = {0, 0, 0}, p1[3] = {99, 0, 0}, p2[3] = {0, 99, 0}, p3[3] = {99, 99, 0};
  regenFillQuad(b_.db(), p0, p1, p2, p3, vps_);
  regenPopClip(st());
  auto polys = polygons(rec_.text());
  ASSERT_GT(polys.size(), 20u) << rec_.text();
  double sum = 0;
  for (const auto& t : polys) {
    EXPECT_EQ(t.size(), 3u);
    sum += area(t);
  }
  EXPECT_NEAR(sum, area(circle), area(circle) * 0.02);  // device points are truncated
}

TEST_F(FillPaths, IslandStaysOpenWithAndWithoutThePolyPolygonSlot) {
  const double pts[8][3] = {{10, 10, 0}, {90, 10, 0}, {90, 90, 0}, {10, 90, 0},
                            {40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}};
  const uint16_t counts[2] = {4, 4};
  ASSERT_EQ(regenFillPolyPolygon(b_.db(), pts, counts, 2, vps_), 1);
  std::string s = rec_.text();
  EXPECT_EQ(s.rfind("polypolygon 2 |", 0), 0u) << s;
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 0) << s;

  // Without the host's poly-polygon slot the even-odd area goes out as triangles.
  rec_.clear();
  DevPolyPolygonFn savedHost = gDevice->hostPolyPolygon;
  gDevice->hostPolyPolygon = nullptr;
  ASSERT_EQ(regenFillPolyPolygon(b_.db(), pts, counts, 2, vps_), 1);
  gDevice->hostPolyPolygon = savedHost;
  auto tris = polygons(rec_.text());
  ASSERT_FALSE(tris.empty()) << rec_.text();
  double sum = 0;
  for (const auto& t : tris) {
    sum += area(t);
    EXPECT_FALSE(covers(t, {50, 50})) << rec_.text();
  }
  EXPECT_NEAR(sum, 80.0 * 80.0 - 20.0 * 20.0, 1e-6);

  const uint16_t none[1] = {0};
  EXPECT_EQ(regenFillPolyPolygon(b_.db(), pts, none, 1, vps_), 0);
}

// The inside of the window comes from the window's own edges, so a polygon whose first three
// points are collinear is clipped like any other.
TEST(RectClip, CollinearStartIsStillClipped) {
  const double in[10] = {-50, 20, 50, 20, 300, 20, 300, 80, -50, 80};
  const double rect[4] = {0, 0, 100, 100};
  double out[2 * 12];
  int32_t k = regenClipPolygonToRect(in, 5, rect, out);
  ASSERT_EQ(k, 5);  // the collinear (50, 20) stays
  for (int32_t i = 0; i < k; ++i) {
    EXPECT_GE(out[2 * i], 0);
    EXPECT_LE(out[2 * i], 99.5);
  }
  // Reversed, and wholly outside.
  const double rev[10] = {-50, 80, 300, 80, 300, 20, 50, 20, -50, 20};
  EXPECT_EQ(regenClipPolygonToRect(rev, 5, rect, out), 5);
  const double away[6] = {200, 0, 300, 0, 250, 50};
  EXPECT_EQ(regenClipPolygonToRect(away, 3, rect, out), 0);
}

}  // namespace
