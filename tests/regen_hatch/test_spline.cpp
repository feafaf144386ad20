// Splines as chords: control polygons, generated and stored knots, rational weights, fit-point
// interpolation, and the data that cannot describe a curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/regen/spline.h"
#include "tests/regen_hatch/hatch_scene.h"

namespace {

struct SplineData {
  int16_t degree = 3;
  bool rational = false;
  std::vector<double> knots;
  std::vector<double> controls;  // x, y, z
  std::vector<double> weights;
  std::vector<double> fits;  // x, y, z
};

// A record with its data blob; the blob is destroyed with the object.
struct SplineRecord {
  EntSpline sp{};
  explicit SplineRecord(const SplineData& d) {
    sp.degree = d.degree;
    sp.flags = d.rational ? 4 : 0;
    sp.knotCount = int16_t(d.knots.size());
    sp.controlCount = int16_t(d.controls.size() / 3);
    sp.fitCount = int16_t(d.fits.size() / 3);
    sp.data = blobCreate(4096);
    BlobStream* s = blobOpenWrite(sp.data);
    for (double k : d.knots) blobWriteDouble(s, k);
    for (size_t i = 0; i < d.controls.size() / 3; ++i) {
      for (int a = 0; a < 3; ++a) blobWriteDouble(s, d.controls[3 * i + a]);
      if (d.rational) blobWriteDouble(s, d.weights[i]);
    }
    for (double f : d.fits) blobWriteDouble(s, f);
    blobCloseWrite(s);
  }
  ~SplineRecord() { blobDestroy(sp.data); }
};

// Collecting mode: the pieces as {x0, y0, x1, y1}, read back from the stream.
struct Collected {
  int16_t result = 0;
  int32_t counter = 0;
  std::vector<double> v;
  size_t pieces() const { return v.size() / 4; }
};

Collected collect(const SplineData& d, int32_t perSpan) {
  SplineRecord r(d);
  MemBlob* out = blobCreate(4096);
  BlobStream* w = blobOpenWrite(out);
  Collected c;
  c.result = curveDrawSpline(nullptr, &r.sp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, perSpan, w,
                             &c.counter);
  blobCloseWrite(w);
  c.v.resize(size_t(blobLength(out)) / 8);
  BlobStream* rd = blobOpenRead(out);
  if (!c.v.empty()) blobReadDoubles(rd, c.v.data(), int32_t(c.v.size()));
  blobClose(rd);
  blobDestroy(out);
  return c;
}

class SplineTest : public ::testing::Test {
 protected:
  TestEngine engine_;
};

TEST_F(SplineTest, DegreeOneIsTheControlPolygon) {
  SplineData d;
  d.degree = 1;
  d.controls = {0, 0, 0, 4, 0, 0, 4, 3, 0, 9, 3, 0};
  d.knots = {0, 0, 1, 2, 3, 3};
  Collected c = collect(d, 7);
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.counter, 3);
  EXPECT_EQ(c.v, (std::vector<double>{0, 0, 4, 0, 4, 0, 4, 3, 4, 3, 9, 3}));
}

// Without stored knots, four control points of degree 3 are one Bezier span.
TEST_F(SplineTest, FourControlPointsWithoutKnotsAreOneSpan) {
  SplineData d;
  d.controls = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  Collected c = collect(d, 8);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.counter, 8);
  ASSERT_EQ(c.pieces(), 8u);
  for (int j = 0; j < 8; ++j) {
    double t = (j + 1) / 8.0, u = 1 - t;
    double x = 3 * u * u * t * 1 + 3 * u * t * t * 3 + t * t * t * 4;
    double y = 3 * u * u * t * 2 + 3 * u * t * t * 2;
    EXPECT_NEAR(c.v[4 * j + 2], x, 1e-9) << j;
    EXPECT_NEAR(c.v[4 * j + 3], y, 1e-9) << j;
    if (j > 0) {
      EXPECT_EQ(c.v[4 * j], c.v[4 * j - 2]);
    }
  }
  EXPECT_EQ(c.v[0], 0.0);
  EXPECT_EQ(c.v[1], 0.0);
}

TEST_F(SplineTest, SegmentsPerSpanZeroOrNegativeMeansTen) {
  SplineData d;
  d.controls = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  EXPECT_EQ(collect(d, 0).counter, 10);
  EXPECT_EQ(collect(d, -3).counter, 10);
}

// Stored clamped knots with a repeated interior knot: the empty span gives no pieces.
TEST_F(SplineTest, RepeatedKnotsGiveNoEmptyPieces) {
  SplineData d;
  d.controls = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0, 5, 1, 0};
  d.knots = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
  Collected c = collect(d, 4);
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.counter, 8);
  for (size_t j = 0; j < c.pieces(); ++j)
    EXPECT_FALSE(c.v[4 * j] == c.v[4 * j + 2] && c.v[4 * j + 1] == c.v[4 * j + 3]) << j;
  EXPECT_NEAR(c.v.back() - 1, 0.0, 1e-12);
  EXPECT_NEAR(c.v[c.v.size() - 2], 5.0, 1e-12);
}

TEST_F(SplineTest, WeightsAllOneEqualTheNonRationalCurve) {
  SplineData d;
  d.controls = {0, 0, 0, 1, 3, 0, 2, -1, 0, 4, 2, 0, 5, 0, 0};
  Collected plain = collect(d, 6);
  d.rational = true;
  d.weights = {1, 1, 1, 1, 1};
  Collected weighted = collect(d, 6);
  ASSERT_EQ(plain.result, 1);
  ASSERT_EQ(weighted.result, 1);
  ASSERT_EQ(plain.v.size(), weighted.v.size());
  for (size_t i = 0; i < plain.v.size(); ++i) EXPECT_NEAR(plain.v[i], weighted.v[i], 1e-12) << i;
}

// A rational quadratic with the middle weight cos 45 degrees is an exact quarter circle.
TEST_F(SplineTest, RationalQuadraticIsAQuarterCircle) {
  SplineData d;
  d.degree = 2;
  d.rational = true;
  d.controls = {1, 0, 0, 1, 1, 0, 0, 1, 0};
  d.weights = {1, std::sqrt(0.5), 1};
  d.knots = {0, 0, 0, 1, 1, 1};
  Collected c = collect(d, 16);
  ASSERT_EQ(c.counter, 16);
  for (size_t i = 0; i < c.v.size(); i += 2) EXPECT_NEAR(std::hypot(c.v[i], c.v[i + 1]), 1.0, 1e-12) << i;
  EXPECT_NEAR(c.v[c.v.size() - 2], 0.0, 1e-12);
  EXPECT_NEAR(c.v.back(), 1.0, 1e-12);
}

// Two fit points: a straight cubic with its inner control points at the thirds, so the pieces
// divide the chord evenly.
TEST_F(SplineTest, TwoFitPointsGiveAStraightLine) {
  SplineData d;
  d.fits = {1, 1, 0, 7, 4, 0};
  Collected c = collect(d, 6);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.counter, 6);
  for (int j = 0; j < 6; ++j) {
    double t = (j + 1) / 6.0;
    EXPECT_NEAR(c.v[4 * j + 2], 1 + 6 * t, 1e-9) << j;
    EXPECT_NEAR(c.v[4 * j + 3], 1 + 3 * t, 1e-9) << j;
  }
}

TEST_F(SplineTest, ARepeatedFitPointIsDropped) {
  SplineData d;
  d.fits = {1, 1, 0, 7, 4, 0, 7, 4, 0};
  Collected c = collect(d, 6);
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.counter, 6);
  EXPECT_NEAR(c.v[c.v.size() - 2], 7.0, 1e-12);
}

// The interpolating cubic passes through every fit point at the span ends.
TEST_F(SplineTest, FitPointsAreInterpolated) {
  SplineData d;
  d.fits = {0, 0, 0, 2, 3, 0, 5, 1, 0, 6, 4, 0, 9, 2, 0};
  const int per = 5;
  Collected c = collect(d, per);
  ASSERT_EQ(c.result, 1);
  ASSERT_EQ(c.counter, 4 * per);
  EXPECT_NEAR(c.v[0], 0, 1e-9);
  EXPECT_NEAR(c.v[1], 0, 1e-9);
  for (int k = 1; k <= 4; ++k) {
    size_t piece = size_t(k * per - 1);
    EXPECT_NEAR(c.v[4 * piece + 2], d.fits[3 * k], 1e-9) << k;
    EXPECT_NEAR(c.v[4 * piece + 3], d.fits[3 * k + 1], 1e-9) << k;
  }
}

// A caller's fit arrays (point k at index k + 1) are used as given and released.
TEST_F(SplineTest, CallerFitArraysAreTakenOver) {
  auto take = [](std::initializer_list<double> v) {
    double* a = static_cast<double*>(hostMalloc(12 * sizeof(double)));
    std::memset(a, 0, 12 * sizeof(double));
    int i = 1;
    for (double x : v) a[i++] = x;
    return a;
  };
  EntSpline sp{};
  sp.degree = 3;
  sp.fitCount = 2;
  MemBlob* out = blobCreate(4096);
  BlobStream* w = blobOpenWrite(out);
  int32_t counter = 0;
  EXPECT_EQ(curveDrawSpline(nullptr, &sp, nullptr, nullptr, take({0, 3}), take({0, 0}), take({0, 0}), nullptr, nullptr,
                            3, w, &counter),
            1);
  blobCloseWrite(w);
  EXPECT_EQ(counter, 3);
  blobDestroy(out);
}

// Data that cannot describe a curve: nothing is collected, the call fails with the error code,
// and the control points are never read past the blob.
TEST_F(SplineTest, InvalidSplinesAreSkipped) {
  struct Case {
    const char* name;
    SplineData d;
    int16_t controlsClaimed;
  };
  SplineData quad;
  quad.controls = {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0};
  std::vector<Case> cases;
  Case c0{"degree 0", quad, 0};
  c0.d.degree = 0;
  Case c1{"degree 30", quad, 0};
  c1.d.degree = 30;
  Case c2{"fewer controls than degree + 1", quad, 0};
  c2.d.degree = 4;
  Case c3{"counts beyond the data", quad, 40};
  Case c4{"one fit point", SplineData{}, 0};
  c4.d.fits = {1, 1, 0};
  Case c5{"two equal fit points", SplineData{}, 0};
  c5.d.fits = {1, 1, 0, 1, 1, 0};
  Case c6{"non-finite control point", quad, 0};
  c6.d.controls[4] = std::nan("");
  for (const Case* c : {&c0, &c1, &c2, &c3, &c4, &c5, &c6}) {
    SplineRecord r(c->d);
    if (c->controlsClaimed) r.sp.controlCount = c->controlsClaimed;
    MemBlob* out = blobCreate(4096);
    BlobStream* w = blobOpenWrite(out);
    int32_t counter = 0;
    gEngine->errorCode = 0;
    EXPECT_EQ(
        curveDrawSpline(nullptr, &r.sp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, w, &counter),
        0)
        << c->name;
    blobCloseWrite(w);
    EXPECT_EQ(counter, 0) << c->name;
    EXPECT_EQ(blobLength(out), 0) << c->name;
    EXPECT_EQ(gEngine->errorCode, SPLINE_ERR_BAD_DATA) << c->name;
    blobDestroy(out);
  }
}

// A stored knot vector that does not fit the control points gives way to the generated one.
TEST_F(SplineTest, AKnotVectorThatDoesNotFitIsRegenerated) {
  SplineData d;
  d.controls = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  Collected generated = collect(d, 5);
  d.knots = {0, 0, 0, 5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  Collected wrong = collect(d, 5);
  ASSERT_EQ(wrong.result, 1);
  EXPECT_EQ(wrong.v, generated.v);
}

// Degrees far above three with an unclamped knot vector stay inside their arrays.
TEST_F(SplineTest, HighDegreeUnclampedKnots) {
  SplineData d;
  d.degree = 9;
  for (int i = 0; i < 12; ++i) d.controls.insert(d.controls.end(), {double(i), double(i % 3), 0});
  for (int i = 0; i < 12 + 9 + 1; ++i) d.knots.push_back(i);
  Collected c = collect(d, 3);
  ASSERT_EQ(c.result, 1);
  EXPECT_GT(c.counter, 0);
  for (double v : c.v) EXPECT_TRUE(std::isfinite(v));
}

// Drawing mode: a SPLINE entity reaches the device as its chords.
TEST(SplineEntity, DrawsItsChordsThroughTheLinePrimitive) {
  HatchScene scene(5, 5, 20);
  engSetArcQuality(3);
  SplineData d;
  d.controls = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
  SplineRecord r(d);
  EntSpline sp = r.sp;
  r.sp.data = blobCreate(16);  // the drawing owns the data blob from here
  scene.addSpline(sp);
  auto segs = segmentsOf(scene.draw());
  ASSERT_EQ(segs.size(), 3u);
  double a[2], b[2];
  scene.toDevice(0, 0, a);
  scene.toDevice(4, 0, b);
  EXPECT_NEAR(segs.front()[0], a[0], 1.0);
  EXPECT_NEAR(segs.front()[1], a[1], 1.0);
  EXPECT_NEAR(segs.back()[2], b[0], 1.0);
  EXPECT_NEAR(segs.back()[3], b[1], 1.0);
}

}  // namespace
