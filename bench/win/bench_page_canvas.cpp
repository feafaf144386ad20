// A new page canvas as a conversion makes one: an A3 sheet at 600 dpi (9921 x 7016, 8 bits, 70 MB)
// made, cleared to the background, every row read once (as an encoder reads the page) and
// deleted. Argument 0: a white background (an entry other than the first); 1: black, the first
// entry of the table. CPU time counts the page faults of the fresh memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/win/gdi.h"

namespace {

void BM_NewA3PageAt600Dpi(benchmark::State& state) {
  const int w = 9921, h = 7016;
  const COLORREF background = state.range(0) ? RGB(0, 0, 0) : RGB(255, 255, 255);
  std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* bi = reinterpret_cast<BITMAPINFO*>(mem.data());
  bi->bmiHeader = {40, w, h, 1, 8, 0, 0, 0, 0, 256, 0};
  bi->bmiColors[0] = {0, 0, 0, 0};
  for (int i = 1; i < 256; i++) bi->bmiColors[i] = {255, 255, 255, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  uint64_t sum = 0;
  for (auto _ : state) {
    HBITMAP bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!bitmap) {
      state.SkipWithError("no canvas");
      break;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    RECT r = {0, 0, w, h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DIBSECTION ds = {};
    GetObject(bitmap, sizeof ds, &ds);
    const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    for (int y = 0; y < h; ++y) sum += bits[(size_t)y * ds.dsBm.bmWidthBytes + (size_t)(y % w)];
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_NewA3PageAt600Dpi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
