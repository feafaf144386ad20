// Clipping two random contour sets of 10 000 vertices each (ten star-shaped contours of 1000
// vertices per set), as contours and as triangle strips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/regen/clipper.h"
#include "engine/regen/tristrip.h"

namespace {

ContourSet randomSet(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  ContourSet s{0, nullptr, nullptr};
  for (int c = 0; c < 10; ++c) {
    double cx = u(rng) * 100, cy = u(rng) * 100, radius = 10 + u(rng) * 30;
    std::vector<PolyPoint> pts(1000);
    for (int i = 0; i < 1000; ++i) {
      double a = 2 * M_PI * i / 1000, r = radius * (0.6 + 0.4 * u(rng));
      pts[size_t(i)] = {cx + r * std::cos(a), cy + r * std::sin(a)};
    }
    polyAddContour(&s, 1000, pts.data(), 0);
  }
  return s;
}

void BM_ClipContours(benchmark::State& state) {
  ContourSet a = randomSet(1), b = randomSet(2);
  int32_t op = int32_t(state.range(0));
  for (auto _ : state) {
    ContourSet r;
    polyClip(op, &a, &b, &r);
    benchmark::DoNotOptimize(r.count);
    polyFreeContourSet(&r);
  }
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}
BENCHMARK(BM_ClipContours)->Arg(POLY_DIFFERENCE)->Arg(POLY_INTERSECTION)->Arg(POLY_XOR)->Arg(POLY_UNION)
    ->Unit(benchmark::kMillisecond);

void BM_ClipStrips(benchmark::State& state) {
  ContourSet a = randomSet(1), b = randomSet(2);
  for (auto _ : state) {
    TriStripSet t;
    polyTriStripClip(POLY_INTERSECTION, &a, &b, &t);
    benchmark::DoNotOptimize(t.count);
    polyFreeTriStrips(&t);
  }
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
}
BENCHMARK(BM_ClipStrips)->Unit(benchmark::kMillisecond);

}  // namespace
