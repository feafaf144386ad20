// A dense pattern hatch: ANSI31 (45 degrees, 0.125 apart) over a 1000 x 1000 square with a
// circular island, drawn through the whole regeneration into a counting device. The argument
// is the pattern scale in thousandths (1000: 11 300 members; 250: 45 000 members).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/hatch_draw.h"
#include "engine/core/blob.h"

namespace {

MemBlob* boundary() {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  // The square.
  blobWriteInt(s, 2);
  blobWriteShort(s, 0);
  blobWriteShort(s, 1);
  blobWriteInt(s, 4);
  for (double v : {0.0, 0.0, 1000.0, 0.0, 1000.0, 1000.0, 0.0, 1000.0}) blobWriteDouble(s, v);
  blobWriteInt(s, 0);
  // The island: a whole circle as one arc edge.
  blobWriteInt(s, 0);
  blobWriteInt(s, 1);
  blobWriteByte(s, 2);
  for (double v : {500.0, 500.0, 200.0, 0.0, 2 * M_PI}) blobWriteDouble(s, v);
  blobWriteShort(s, 1);
  blobWriteInt(s, 0);
  blobCloseWrite(s);
  return b;
}

MemBlob* ansi31(double scale) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  double d = 0.125 * scale * std::sqrt(0.5);
  for (double v : {M_PI / 4, 0.0, 0.0, -d, d}) blobWriteDouble(s, v);
  blobWriteShort(s, 0);
  blobCloseWrite(s);
  return b;
}

void BM_DenseAnsi31(benchmark::State& state) {
  double scale = double(state.range(0)) / 1000.0;
  hatch_bench::drawHatch(state, 2, false, boundary, [scale] { return ansi31(scale); });
}
BENCHMARK(BM_DenseAnsi31)->Arg(1000)->Arg(250)->Unit(benchmark::kMillisecond);

// An outer square holding a grid of small square islands, each a polyline loop: the first
// argument is the number of loops, the second 1 for a solid fill, 0 for ANSI31 lines.
MemBlob* islandGrid(int loops) {
  MemBlob* b = blobCreate(4096);
  BlobStream* s = blobOpenWrite(b);
  auto square = [s](double x0, double y0, double x1, double y1) {
    blobWriteInt(s, 2);
    blobWriteShort(s, 0);
    blobWriteShort(s, 1);
    blobWriteInt(s, 4);
    for (double v : {x0, y0, x1, y0, x1, y1, x0, y1}) blobWriteDouble(s, v);
    blobWriteInt(s, 0);
  };
  square(0, 0, 1000, 1000);
  int side = (int)std::ceil(std::sqrt(double(loops - 1)));
  double pitch = 1000.0 / (side + 1);
  for (int i = 0; i < loops - 1; ++i) {
    double x = pitch * (1 + i % side), y = pitch * (1 + i / side);
    square(x - pitch / 4, y - pitch / 4, x + pitch / 4, y + pitch / 4);
  }
  blobCloseWrite(s);
  return b;
}

void BM_ManyIslands(benchmark::State& state) {
  int loops = (int)state.range(0);
  bool solid = state.range(1) != 0;
  hatch_bench::drawHatch(
      state, (uint32_t)loops, solid, [loops] { return islandGrid(loops); },
      [solid]() -> MemBlob* { return solid ? nullptr : ansi31(1.0); });
}
BENCHMARK(BM_ManyIslands)
    ->Args({10000, 1})
    ->Args({30000, 1})
    ->Args({10000, 0})
    ->Args({30000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
