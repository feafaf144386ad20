// Clipping two random contour sets of 10 000 vertices each (ten star-shaped contours of 1000
// vertices per set), as contours and as triangle strips; and single loops inside or outside the
// clip rectangle, through the clipper and through the paths that spare it the rectangle.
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
BENCHMARK(BM_ClipContours)
    ->Arg(POLY_DIFFERENCE)
    ->Arg(POLY_INTERSECTION)
    ->Arg(POLY_XOR)
    ->Arg(POLY_UNION)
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

// A thousand loops of 40 vertices (ellipses, as the bowls of glyphs are), inside the clip
// rectangle or wholly outside it, clipped one at a time as filled areas are: by the general
// clipper (arg 0) or by the direct path that answers for such loops (arg 1).
namespace {

std::vector<std::vector<PolyPoint>> ellipses(bool outside) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<PolyPoint>> loops(1000);
  for (auto& loop : loops) {
    double cx = 100 + u(rng) * 800 + (outside ? 2000 : 0), cy = 100 + u(rng) * 600, rx = 2 + u(rng) * 20,
           ry = 2 + u(rng) * 20;
    for (int i = 0; i < 40; ++i) {
      double a = 2 * M_PI * i / 40;
      loop.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
  }
  return loops;
}

void loopsInRect(benchmark::State& state, bool outside) {
  const double box[4] = {0, 0, 1000, 800};
  const PolyPoint corners[4] = {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}};
  auto loops = ellipses(outside);
  std::vector<PolyPoint> out(40);
  bool direct = state.range(0) != 0;
  for (auto _ : state) {
    int64_t vertices = 0;
    for (const auto& loop : loops) {
      if (direct) {
        vertices += polyLoopInsideRect(loop.data(), int32_t(loop.size()), box, out.data());
        continue;
      }
      ContourSet a{0, nullptr, nullptr}, rect{0, nullptr, nullptr}, r{0, nullptr, nullptr};
      polySetFromPoints(&a, int32_t(loop.size()), loop.data());
      polySetFromPoints(&rect, 4, corners);
      polyIntersect(&a, &rect, &r);
      vertices += r.count ? r.contours[0].count : 0;
      polyFreeContourSet(&a);
      polyFreeContourSet(&rect);
      polyFreeContourSet(&r);
    }
    benchmark::DoNotOptimize(vertices);
  }
}

void BM_LoopsInsideRect(benchmark::State& state) { loopsInRect(state, false); }
void BM_LoopsOutsideRect(benchmark::State& state) { loopsInRect(state, true); }
BENCHMARK(BM_LoopsInsideRect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopsOutsideRect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// A thousand star-shaped loops of 30 vertices (several valleys and peaks each, as most glyph
// outlines have) and a thousand combs of 8 teeth (as hatch loops of stepped outlines are), inside
// the clip rectangle: intersected with the rectangle by the clipper (arg 0), swept without the
// rectangle as their union with nothing (arg 1), or answered by polyLoopInsideRect, which sweeps
// such a loop by itself and leaves to the general sweep only what it cannot take (arg 2).
namespace {

std::vector<std::vector<PolyPoint>> stars() {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<PolyPoint>> loops(1000);
  for (auto& loop : loops) {
    double cx = 100 + u(rng) * 800, cy = 100 + u(rng) * 600;
    for (int i = 0; i < 30; ++i) {
      double a = 2 * M_PI * i / 30, r = 5 + 10 * u(rng);
      loop.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
  }
  return loops;
}

std::vector<std::vector<PolyPoint>> combs() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<PolyPoint>> loops(1000);
  for (auto& loop : loops) {
    double x = 100 + u(rng) * 800, y = 100 + u(rng) * 600, bar = 1 + u(rng) * 3;
    std::vector<PolyPoint> top;
    for (int t = 0; t < 8; ++t) {
      double w = 0.5 + u(rng) * 2, h = bar + 1 + u(rng) * 10;
      top.push_back({x, y + h});
      top.push_back({x + w, y + h});
      x += w;
      if (t < 7) {
        top.push_back({x, y + bar});
        top.push_back({x + 1, y + bar});
        x += 1;
      }
    }
    loop = {{top.front().x, y}, {top.back().x, y}};
    loop.insert(loop.end(), top.rbegin(), top.rend());
  }
  return loops;
}

void loopsWithValleys(benchmark::State& state, const std::vector<std::vector<PolyPoint>>& loops) {
  const double box[4] = {0, 0, 1000, 800};
  const PolyPoint corners[4] = {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}};
  std::vector<PolyPoint> out;
  int64_t way = state.range(0);
  for (auto _ : state) {
    int64_t vertices = 0;
    for (const auto& loop : loops) {
      int32_t n = int32_t(loop.size());
      if (way == 2) {
        out.resize(loop.size());
        int32_t got = polyLoopInsideRect(loop.data(), n, box, out.data());
        if (got >= 0) {
          vertices += got;
          continue;
        }
      }
      ContourSet a{0, nullptr, nullptr}, other{0, nullptr, nullptr}, r{0, nullptr, nullptr};
      polySetFromPoints(&a, n, loop.data());
      if (way != 0) {
        polyClip(POLY_UNION, &a, &other, &r);
      } else {
        polySetFromPoints(&other, 4, corners);
        polyIntersect(&a, &other, &r);
      }
      for (int32_t c = 0; c < r.count; ++c) vertices += r.contours[c].count;
      polyFreeContourSet(&a);
      polyFreeContourSet(&other);
      polyFreeContourSet(&r);
    }
    benchmark::DoNotOptimize(vertices);
  }
}

void BM_StarsInsideRect(benchmark::State& state) { loopsWithValleys(state, stars()); }
void BM_CombsInsideRect(benchmark::State& state) { loopsWithValleys(state, combs()); }
BENCHMARK(BM_StarsInsideRect)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombsInsideRect)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
