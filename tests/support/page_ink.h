// Test helpers: the pixels of a written bitmap and where its ink lies.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A BMP of 1, 8 or 24 bits per pixel as RGB values (0xRRGGBB), row 0 at the top.
struct PageImage {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> index;     // of a 1- or 8-bit BMP: each pixel's colour table entry (else empty)
  std::vector<uint32_t> palette;  // of a 1- or 8-bit BMP: its colour table (0xRRGGBB)
  uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

bool ReadBmp(const std::string& path, PageImage* out);
// The same from the file's bytes already read.
bool ReadBmpBytes(const std::vector<uint8_t>& bytes, PageImage* out);

// The box of the pixels a test picks (by default every pixel that is not the white background).
struct InkBox {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  long count = 0;
  bool empty() const { return count == 0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

InkBox InkOf(const PageImage& image, const std::function<bool(uint32_t)>& pick = nullptr);

// Where content of the given size lands on a page of the given pixels with the default margin:
// scaled to the drawing rectangle (the page less the margins and the one-pixel border) and
// centred in it. {x0, y0, x1, y1} in pixels, y downward.
struct ExpectedBox {
  double x0, y0, x1, y1;
};
ExpectedBox FittedBox(int pageWidth, int pageHeight, int margin, double contentWidth, double contentHeight);
