// Per-call cost of the drawing services as the drawing device uses them: a short line the way the
// device draws one (select its pen, read the position, draw, select the old pen back), a filled
// polygon with brush and pen selected around it, and TrueType glyph requests of a line of text
// (the same characters met again and again, as in a drawing's texts).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/host.h"
#include "engine/text/font.h"
#include "engine/text/truetype.h"
#include "platform/win/gdi.h"
#include "services/fonts.h"

namespace {

// Times single drawing calls on an 8-bit memory bitmap with a clip and an upward y axis, and glyph
// outline requests that need no canvas. The line and polygon benches build a Canvas before their
// timed loop, so its cost is not counted, and put back in each iteration what they select. They
// delete their own pens and brushes before the Canvas destructor runs.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  Canvas() {
    const int w = 2000, h = 1500;
    std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bi = reinterpret_cast<BITMAPINFO*>(mem.data());
    bi->bmiHeader = {40, w, h, 1, 8, 0, 0, 0, 0, 256, 0};
    for (int i = 0; i < 256; i++) bi->bmiColors[i] = {BYTE(i), BYTE(i * 3), BYTE(i * 7), 0};
    dc = CreateCompatibleDC(GetDC(nullptr));
    void* bits;
    bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
    HRGN clip = CreateRectRgn(10, 10, w - 10, h - 10);
    // The context keeps a copy of the region, so the handle can be deleted at once.
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    // Set first, because GDI ignores the extents in its fixed mapping modes. Device y becomes 1500
    // - y with x unchanged, so y 1400 lands on row 100.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, h, nullptr);
    SetWindowExtEx(dc, 1, -1, nullptr);
    SetViewportExtEx(dc, 1, 1, nullptr);
  }
  ~Canvas() {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteDC(dc);
    // GDI does not delete a bitmap still selected in a context, so the context goes first.
    DeleteObject(bitmap);
  }
};

void BM_DeviceLine(benchmark::State& state) {
  Canvas c;
  HPEN pens[4];
  for (int i = 0; i < 4; i++) pens[i] = CreatePen(PS_SOLID, 0, RGB(40 * i, 10, 200));
  SelectObject(c.dc, pens[0]);
  unsigned seed = 1;
  int i = 0;
  for (auto _ : state) {
    seed = seed * 1103515245 + 12345;
    int x = int((seed >> 8) % 1900), y = int((seed >> 4) % 1400);
    // The pen changes every 64 lines: i 0 to 63 takes pens[0], 64 to 127 pens[1], and 256 starts
    // over. The pen put back is pens[0], selected before the loop.
    HGDIOBJ old = SelectObject(c.dc, pens[(i++ >> 6) & 3]);
    MoveToEx(c.dc, x, y, nullptr);
    POINT at;
    GetCurrentPositionEx(c.dc, &at);
    LineTo(c.dc, x + 7, y + 3);
    if (old) SelectObject(c.dc, old);
  }
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  for (HPEN p : pens) DeleteObject(p);
}
BENCHMARK(BM_DeviceLine);

void BM_DevicePolygon(benchmark::State& state) {
  Canvas c;
  HBRUSH brush = CreateSolidBrush(RGB(0, 120, 0));
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  unsigned seed = 7;
  for (auto _ : state) {
    seed = seed * 1103515245 + 12345;
    int x = int((seed >> 8) % 1900), y = int((seed >> 4) % 1400);
    POINT pts[4] = {{x, y}, {x + 12, y + 2}, {x + 10, y + 9}, {x + 1, y + 11}};
    HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    Polygon(c.dc, pts, 4);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
  }
  DeleteObject(brush);
  DeleteObject(pen);
}
BENCHMARK(BM_DevicePolygon);

void BM_GlyphRequests(benchmark::State& state) {
  TrueTypeFontRequest req{};
  std::strcpy(req.altFaceName, "Liberation Sans");
  req.styleKey = -1;
  if (FindTrueTypeFace(&req) != 1 || !req.altFaceName[0]) {
    state.SkipWithError("Liberation Sans is not installed");
    return;
  }
  const char* text = "The quick brown fox jumps over the lazy dog 0123456789";
  size_t n = std::strlen(text), at = 0;
  double origin[2] = {0, 0};
  for (auto _ : state) {
    GlyphOutlineReply r{};
    DevGlyphOutline(uint8_t(text[at]), origin, &req, &r, nullptr);
    origin[0] += r.advance;
    // Each reply's contours belong to the caller: the blobs go first, then the array that holds
    // their pointers.
    for (uint32_t i = 0; i < r.contourCount; ++i) blobDestroy(r.contours[i]);
    hostFree(r.contours);
    hostFree(r.pointCounts);
    if (++at == n) at = 0, origin[0] = 0;
  }
  fontsReset();
}
BENCHMARK(BM_GlyphRequests);

}  // namespace
