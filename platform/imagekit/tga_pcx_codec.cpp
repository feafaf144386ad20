// TGA (uncompressed, top-left origin) and PCX (version 5, run-length encoded).
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/imagekit/codecs.h"

namespace imagekit {

bool tgaEncode(const CxImage& img, int fd, std::string& err) {
  FileWriter out(fd);
  const int w = img.GetWidth();
  const int h = img.GetHeight();
  const int bpp = img.GetBpp();
  if (w > 65535 || h > 65535) {
    err = "image too large for TGA";
    return false;
  }
  // Type 3 grey, type 1 colour-mapped with a 24-bit map, type 2 true colour.
  const bool grey = bpp == 8 && img.IsGrayRamp();
  const uint8_t imageType = bpp == 24 ? 2 : (grey ? 3 : 1);
  const uint16_t mapLength = imageType == 1 ? (bpp == 1 ? 2 : 256) : 0;
  out.u8(0);                       // no image id
  out.u8(imageType == 1 ? 1 : 0);  // colour map present
  out.u8(imageType);
  out.u16(0);  // first map entry
  out.u16(mapLength);
  out.u8(imageType == 1 ? 24 : 0);  // map entry bits
  out.u16(0);                       // x origin
  out.u16(0);                       // y origin
  out.u16(static_cast<uint16_t>(w));
  out.u16(static_cast<uint16_t>(h));
  out.u8(bpp == 24 ? 24 : 8);
  // Top-left origin (descriptor bit 5) with the rows top-down: some readers in use (ImageMagick
  // 6) show a bottom-left file upside down, none shows this one so. No alpha bits.
  out.u8(0x20);
  for (int i = 0; i < mapLength; ++i) {
    KitColor c = img.GetPaletteColor(i);
    uint8_t bgr[3] = {c.b, c.g, c.r};
    out.bytes(bgr, 3);
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * (bpp == 24 ? 3 : 1));
  for (int y = 0; y < h; ++y) {
    if (bpp == 24) {
      const uint8_t* src = img.GetRow(y);
      for (int x = 0; x < w; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else {
      unpackRow(img, y, row.data());
    }
    out.bytes(row.data(), row.size());
  }
  return out.finish(err);
}

namespace {

// One scan line of one plane: runs of up to 63 equal bytes; a single byte below 0xC0 is
// written as itself.
void pcxPackLine(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    uint8_t v = p[i];
    size_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

bool pcxEncode(const CxImage& img, int fd, std::string& err) {
  FileWriter out(fd);
  const int w = img.GetWidth();
  const int h = img.GetHeight();
  const int bpp = img.GetBpp();
  if (w > 65535 || h > 65535) {
    err = "image too large for PCX";
    return false;
  }
  const int planes = bpp == 24 ? 3 : 1;
  const int bitsPerPlane = bpp == 1 ? 1 : 8;
  size_t lineBytes = (static_cast<size_t>(w) * bitsPerPlane + 7) / 8;
  lineBytes += lineBytes & 1;  // even, as the format requires
  if (lineBytes > 65535) {
    err = "image too large for PCX";
    return false;
  }
  out.u8(0x0A);  // manufacturer
  out.u8(5);     // version
  out.u8(1);     // run-length encoding
  out.u8(static_cast<uint8_t>(bitsPerPlane));
  out.u16(0);
  out.u16(0);
  out.u16(static_cast<uint16_t>(w - 1));
  out.u16(static_cast<uint16_t>(h - 1));
  // Dots per inch (0: unknown), held to the 16-bit fields.
  const int dpi = img.GetResolution() > 65535 ? 65535 : img.GetResolution();
  out.u16(static_cast<uint16_t>(dpi));
  out.u16(static_cast<uint16_t>(dpi));
  // 16-entry header palette: a 1-bit image keeps its two colours there.
  for (int i = 0; i < 16; ++i) {
    KitColor c = (bpp == 1 && i < 2) ? img.GetPaletteColor(i) : KitColor{};
    uint8_t rgb[3] = {c.r, c.g, c.b};
    out.bytes(rgb, 3);
  }
  out.u8(0);
  out.u8(static_cast<uint8_t>(planes));
  out.u16(static_cast<uint16_t>(lineBytes));
  out.u16(img.IsGrayRamp() ? 2 : 1);
  out.u16(0);
  out.u16(0);
  out.zeros(54);

  std::vector<uint8_t> plane(lineBytes * planes, 0);
  std::vector<uint8_t> packed;
  packed.reserve(plane.size() * 2);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = img.GetRow(y);
    if (bpp == 24) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) plane[c * lineBytes + x] = src[3 * x + c];
    } else {
      std::memcpy(plane.data(), src, img.GetStride());
    }
    packed.clear();
    for (int c = 0; c < planes; ++c) pcxPackLine(plane.data() + c * lineBytes, lineBytes, packed);
    out.bytes(packed.data(), packed.size());
  }
  if (bpp == 8) {
    out.u8(0x0C);
    for (int i = 0; i < 256; ++i) {
      KitColor c = img.GetPaletteColor(i);
      uint8_t rgb[3] = {c.r, c.g, c.b};
      out.bytes(rgb, 3);
    }
  }
  return out.finish(err);
}

}  // namespace imagekit
