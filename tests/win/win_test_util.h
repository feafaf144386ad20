// Helpers of the GDI tests: small 8- and 1-bit canvases read back as text pictures.
#pragma once
#include <string>
#include <vector>

#include "platform/win/gdi.h"

struct TestCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  uint8_t* bits = nullptr;
  int width = 0, height = 0, bpp = 8;

  // An 8-bit canvas with the given colour table (rest black), or a 1-bit black-and-white one.
  TestCanvas(int w, int h, int bitsPerPixel, const std::vector<COLORREF>& table)
      : width(w), height(h), bpp(bitsPerPixel) {
    std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    BITMAPINFO* info = (BITMAPINFO*)mem.data();
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = h;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = (WORD)bitsPerPixel;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biClrUsed = bitsPerPixel == 8 ? 256 : 0;
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = (uint8_t*)p;
    oldBitmap = SelectObject(dc, bitmap);
    std::vector<RGBQUAD> colors(bitsPerPixel == 8 ? 256 : 2, RGBQUAD{0, 0, 0, 0});
    for (size_t i = 0; i < table.size() && i < colors.size(); ++i)
      colors[i] = {GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
    SetDIBColorTable(dc, 0, (UINT)colors.size(), colors.data());
  }
  ~TestCanvas() {
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }

  int stride() const { return ((width * bpp + 31) / 32) * 4; }
  // Palette index of pixel (x, y), y counted from the top.
  int at(int x, int y) const {
    const uint8_t* row = bits + (size_t)(height - 1 - y) * stride();
    if (bpp == 8) return row[x];
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  // Rows of characters: '.' for index 0, then '#', 'a'... for indexes 1, 2...
  std::string picture() const {
    std::string s;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int v = at(x, y);
        s += v == 0 ? '.' : v == 1 ? '#' : (char)('a' + v - 2);
      }
      s += '\n';
    }
    return s;
  }
};

inline std::string rows(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}
