/*
 * Decodes uncompressed BMP files of 1, 8 or 24 bits into top-down 0xRRGGBB pixels and measures
 * where their ink lies. ReadBmp loads the bytes and hands them to ReadBmpBytes, whose image InkOf
 * reduces to a box and a pixel count. FittedBox works out, from page, margin and content size, the
 * box that content fitted and centred on the page would fill.
 */
#include "tests/support/page_ink.h"

#include <algorithm>
#include <cstdio>

namespace {

uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

bool ReadBmp(const std::string& path, PageImage* out) {
  std::vector<uint8_t> b;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return ReadBmpBytes(b, out);
}

bool ReadBmpBytes(const std::vector<uint8_t>& b, PageImage* out) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  uint32_t offset = le(b, 10, 4);
  int32_t width = (int32_t)le(b, 18, 4), height = (int32_t)le(b, 22, 4);
  int bits = (int)le(b, 28, 2);
  if (width <= 0 || height == 0 || (bits != 1 && bits != 8 && bits != 24) || le(b, 30, 4) != 0) return false;
  bool bottomUp = height > 0;
  int rows = bottomUp ? height : -height;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits need 30 bytes and take (240 + 31) / 32 * 4 =
  // 32.
  size_t stride = ((size_t)width * bits + 31) / 32 * 4;
  if (offset + stride * rows > b.size()) return false;
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A colour count of 0 stands for the full palette of 2^bits entries.
    size_t colours = le(b, 46, 4) ? le(b, 46, 4) : (1u << bits);
    for (size_t i = 0; i < colours && 54 + 4 * i + 3 <= b.size(); i++)
      palette.push_back((uint32_t)b[54 + 4 * i + 2] << 16 | (uint32_t)b[54 + 4 * i + 1] << 8 | b[54 + 4 * i]);
  }
  out->width = width;
  out->height = rows;
  out->rgb.assign((size_t)width * rows, 0);
  out->index.assign(bits <= 8 ? (size_t)width * rows : 0, 0);
  out->palette = palette;
  for (int r = 0; r < rows; r++) {
    const uint8_t* row = b.data() + offset + stride * r;
    int y = bottomUp ? rows - 1 - r : r;
    for (int x = 0; x < width; x++) {
      uint32_t v;
      if (bits == 24) {
        v = (uint32_t)row[3 * x + 2] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x];
      } else {
        size_t index = bits == 8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
        // By now out is partly filled, so its contents mean nothing after a false result.
        if (index >= palette.size()) return false;
        v = palette[index];
        out->index[(size_t)y * width + x] = uint8_t(index);
      }
      out->rgb[(size_t)y * width + x] = v;
    }
  }
  return true;
}

InkBox InkOf(const PageImage& image, const std::function<bool(uint32_t)>& pick) {
  InkBox box;
  box.x0 = image.width, box.y0 = image.height;
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++) {
      uint32_t v = image.at(x, y);
      if (pick ? !pick(v) : v == 0xFFFFFF) continue;
      box.count++;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  if (box.empty()) box = InkBox{};
  return box;
}

ExpectedBox FittedBox(int pageWidth, int pageHeight, int margin, double contentWidth, double contentHeight) {
  // One less than the free pixels, as the box runs from the first pixel to the last. For a 101 x
  // 51 page, no margin and 10 x 10 content, the scale is min(10, 5) = 5 and the box runs from (25,
  // 0) to (75, 50).
  double w = pageWidth - 2.0 * margin - 1, h = pageHeight - 2.0 * margin - 1;
  // A zero extent yields 1e300, which leaves the scale to the other direction.
  double scale = std::min(contentWidth > 0 ? w / contentWidth : 1e300, contentHeight > 0 ? h / contentHeight : 1e300);
  double cw = contentWidth * scale, ch = contentHeight * scale;
  double x0 = margin + (w - cw) / 2, y0 = margin + (h - ch) / 2;
  return {x0, y0, x0 + cw, y0 + ch};
}
