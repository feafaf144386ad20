// Raster canvas throughput on an A1 sheet at 300 dpi: thin and wide lines, filled polygons, and
// the peak memory against the bitmap size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/win/gdi.h"
// Draws a million short lines at each of two pen widths, then 100,000 filled polygons, on one
// 8-bit bitmap, and prints the wall time of each batch. Every batch draws its coordinates from one
// generator with a fixed seed, so the second width gets other positions than the first.
static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
int main() {
  const int W = 7016, H = 9933;
  std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * 4);
  BITMAPINFO* bi = (BITMAPINFO*)mem.data();
  bi->bmiHeader = {40, W, H, 1, 8, 0, 0, 0, 0, 256, 0};
  for (int i = 0; i < 256; i++) bi->bmiColors[i] = {(BYTE)i, (BYTE)(i * 3), (BYTE)(i * 7), 0};
  HDC dc = CreateCompatibleDC(GetDC(nullptr));
  void* bits;
  HBITMAP bm = CreateDIBSection(dc, bi, 0, &bits, nullptr, 0);
  SelectObject(dc, bm);
  RECT r = {0, 0, W, H};
  HBRUSH bg = CreateSolidBrush(RGB(255, 255, 255));
  // Filled before the clip and the mapping are set, so the background reaches the whole sheet,
  // including the 50-pixel border that later drawing cannot touch.
  FillRect(dc, &r, bg);
  HRGN rg = CreateRectRgn(50, 50, W - 50, H - 50);
  SelectClipRgn(dc, rg);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, H, nullptr);
  SetWindowExtEx(dc, 1, -1, nullptr);
  unsigned s = 1;
  auto rnd = [&](int m) {
    s = s * 1103515245 + 12345;
    // The shift drops the low bits, which repeat soonest in this kind of generator. The result
    // runs from 0 to m - 1, so m must be positive.
    return (int)((s >> 8) % m);
  };
  for (int width : {0, 3}) {
    HPEN p = CreatePen(PS_SOLID, width, RGB(200, 10, 10));
    HGDIOBJ o = SelectObject(dc, p);
    double t = now();
    for (int i = 0; i < 1000000; i++) {
      int x = rnd(W), y = rnd(H);
      MoveToEx(dc, x, y, nullptr);
      LineTo(dc, x + rnd(21) - 10, y + rnd(21) - 10);
    }
    printf("1M short lines width %d: %.3f s\n", width, now() - t);
    SelectObject(dc, o);
    DeleteObject(p);
  }
  HPEN p = CreatePen(PS_SOLID, 5, RGB(0, 0, 200));
  SelectObject(dc, p);
  HBRUSH b = CreateSolidBrush(RGB(10, 200, 10));
  SelectObject(dc, b);
  double t = now();
  for (int i = 0; i < 100000; i++) {
    int x = rnd(W), y = rnd(H);
    POINT pts[6];
    for (int k = 0; k < 6; k++) {
      // Each vertex lies within 20 units of the centre in x and y, in random order, so outlines
      // may cross themselves.
      pts[k] = {x + rnd(41) - 20, y + rnd(41) - 20};
    }
    Polygon(dc, pts, 6);
  }
  printf("100k filled polygons, 6 vertices, pen 5: %.3f s\n", now() - t);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in kilobytes. At one byte per pixel the bitmap is 7016 x 9933 bytes,
  // about 66.5 MB.
  printf("peak RSS %.1f MB (bitmap %.1f MB)\n", ru.ru_maxrss / 1024.0, W * (double)H / 1048576);
}
