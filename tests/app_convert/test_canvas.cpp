// BMP files as the canvas writes them, the canvas limits and the kit tables of the driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/device.h"
#include "app/driver.h"
#include "app/load.h"
#include "tests/app_convert/canvas_colours.h"
#include "tests/support/temp_tree.h"
#include "tests/support/read_file.h"

namespace {

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }

// A bitmap with its colour table set as the canvas sets it.
HBITMAP tableBitmap(int w, int h, int bits) {
  HBITMAP bm = MakeDibSection(w, h, bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  setCanvasColourTable(dc, bits);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

TEST(Bmp, OneBitLayout) {
  TempTree t;
  HBITMAP bm = tableBitmap(10, 3, 1);
  ASSERT_NE(bm, nullptr);
  uint8_t* px = static_cast<uint8_t*>(GetBitmapInfo(bm));
  px[0] = 0xA5;  // bottom row, first byte
  ASSERT_EQ(SaveDibAsBmp(t.at("a.bmp").c_str(), bm, 0), 1);
  DeleteObject(bm);
  std::vector<uint8_t> b = readBytes(t.at("a.bmp"));
  // Rows of 10 pixels at 1 bit take 4 bytes each.
  ASSERT_EQ(b.size(), 14u + 40 + 8 + 12);
  EXPECT_EQ(u16(b, 0), 0x4D42);
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u16(b, 6), 0);
  EXPECT_EQ(u16(b, 8), 0);
  EXPECT_EQ(u32(b, 10), 62u);
  EXPECT_EQ(u32(b, 14), 40u);
  EXPECT_EQ(u32(b, 18), 10u);
  EXPECT_EQ(u32(b, 22), 3u);
  EXPECT_EQ(u16(b, 26), 1);
  EXPECT_EQ(u16(b, 28), 1);
  EXPECT_EQ(u32(b, 30), 0u);
  EXPECT_EQ(u32(b, 34), 12u);
  EXPECT_EQ(u32(b, 38), 0u);
  EXPECT_EQ(u32(b, 42), 0u);
  EXPECT_EQ(u32(b, 46), 0u);  // colours used
  EXPECT_EQ(u32(b, 50), 0u);
  EXPECT_EQ(u32(b, 54), 0u);           // black
  EXPECT_EQ(u32(b, 58), 0x00FFFFFFu);  // white
  EXPECT_EQ(b[62], 0xA5);
}

TEST(Bmp, EightBitLayout) {
  TempTree t;
  HBITMAP bm = tableBitmap(3, 2, 8);
  ASSERT_NE(bm, nullptr);
  uint8_t* px = static_cast<uint8_t*>(GetBitmapInfo(bm));
  px[0] = 1;
  px[4] = 5;  // second row starts after 4 bytes (3 padded)
  ASSERT_EQ(SaveDibAsBmp(t.at("b.bmp").c_str(), bm, 1), 1);
  DeleteObject(bm);
  std::vector<uint8_t> b = readBytes(t.at("b.bmp"));
  ASSERT_EQ(b.size(), 14u + 40 + 1024 + 8);
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u32(b, 10), 1078u);
  EXPECT_EQ(u16(b, 28), 8);
  EXPECT_EQ(u32(b, 34), 8u);
  EXPECT_EQ(u32(b, 46), 256u);
  // Entry 1 is red, written blue, green, red, 0.
  EXPECT_EQ(b[54 + 4], 0);
  EXPECT_EQ(b[54 + 5], 0);
  EXPECT_EQ(b[54 + 6], 255);
  EXPECT_EQ(b[54 + 7], 0);
  EXPECT_EQ(b[1078], 1);
  EXPECT_EQ(b[1082], 5);
}

TEST(Bmp, UnwritablePathFailsAndLeavesNothing) {
  TempTree t;
  HBITMAP bm = tableBitmap(4, 4, 8);
  EXPECT_EQ(SaveDibAsBmp(t.at("missing/x.bmp").c_str(), bm, 0), 0);
  EXPECT_FALSE(t.exists("missing/x.bmp"));
  DeleteObject(bm);
}

TEST(Bmp, HeaderSizes) {
  BITMAPINFOHEADER h{};
  h.biWidth = 262141;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 8;
  // 64-bit row arithmetic: no 16-bit truncation of the row word count.
  EXPECT_EQ(DibImageBytes(&h), (int64_t)262144 * 2);
  EXPECT_EQ(DibColorTableBytes(&h), 1024);
  h.biBitCount = 1;
  EXPECT_EQ(DibColorTableBytes(&h), 8);
  h.biBitCount = 24;
  EXPECT_EQ(DibColorTableBytes(&h), 0);
  h.biBitCount = 8;
  h.biClrUsed = 16;
  EXPECT_EQ(DibColorTableBytes(&h), 64);
  EXPECT_EQ(DibPackedBytes(&h), 40 + 64 + (int64_t)262144 * 2);
}

TEST(Canvas, TooLargeOrEmptyBitmapsAreRefused) {
  EXPECT_EQ(MakeDibSection(100000, 100000, 8), nullptr);
  EXPECT_EQ(MakeDibSection(0, 10, 8), nullptr);
  EXPECT_EQ(MakeDibSection(10, 10, 4), nullptr);
}

TEST(Canvas, NothingIsWrittenWithoutADrawing) {
  TempTree t;
  CloseDrawing();
  EXPECT_EQ(RenderToDib(t.at("x.bmp").c_str(), 0, 100, 100, 0, 0, 0xFFFFFF), 0);
  EXPECT_EQ(RenderToMetafile(t.at("x.emf").c_str(), 0, 100, 100, 0, 0), 0);
  EXPECT_FALSE(t.exists("x.bmp"));
  EXPECT_FALSE(t.exists("x.emf"));
}

TEST(Canvas, ColourCubePalette) {
  HPALETTE pal = CreateColorCubePalette();
  ASSERT_NE(pal, nullptr);
  PALETTEENTRY e[256];
  ASSERT_EQ(GetPaletteEntries(pal, 0, 256, e), 256u);
  EXPECT_EQ(e[0].peRed, 0);
  EXPECT_EQ(e[9].peRed, 32);
  EXPECT_EQ(e[9].peGreen, 32);
  EXPECT_EQ(e[200].peBlue, 192);
  DeleteObject(pal);
}

TEST(Driver, TiffCompressionTable) {
  struct Case {
    int comp, mode, code;
  } cases[] = {{0, 0, 1},     {1, 0, 3},     {2, 0, 4},     {3, 0, 2}, {4, 0, 5}, {4, 1, 5},
               {4, 2, 32946}, {5, 0, 32946}, {6, 0, 32773}, {7, 0, 1}, {-1, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(TiffCompressionCode(c.comp, c.mode), c.code) << c.comp << "/" << c.mode;
}

TEST(Driver, KitTypes) {
  const int expected[9] = {5, 3, 1, 2, 4, 6, 7, 0, 0};
  for (int t = 0; t < 9; t++) EXPECT_EQ(ImageKitTypeOf(t), expected[t]) << t;
}

}  // namespace

namespace {

// A Windows metafile made by hand: the 9-word header, a window origin and extent, EOF.
std::vector<uint8_t> windowMetafile(int orgX, int orgY, int extX, int extY) {
  std::vector<uint8_t> b;
  auto w16 = [&](int v) {
    b.push_back((uint8_t)(v & 0xFF));
    b.push_back((uint8_t)((v >> 8) & 0xFF));
  };
  auto w32 = [&](uint32_t v) {
    w16((int)(v & 0xFFFF));
    w16((int)(v >> 16));
  };
  w16(1), w16(9), w16(0x0300), w32(9 + 5 + 5 + 3), w16(0), w32(5), w16(0);
  w32(5), w16(0x020B), w16(orgY), w16(orgX);  // window origin: y, x
  w32(5), w16(0x020C), w16(extY), w16(extX);  // window extent: y, x
  w32(3), w16(0);                             // end
  return b;
}

}  // namespace

// The placeable header of a Windows metafile: its key, the window as bounding box, the units per
// inch of the page (a page too large for 16 bits is held at a smaller scale) and the checksum.
TEST(WmfPlaceableHeader, BoxUnitsAndChecksumFollowTheWindowAndThePage) {
  struct Case {
    int orgX, orgY, extX, extY, pagePixels, dpi;
  } cases[] = {
      {0, 0, 1182, 709, 1182, 150},      // one unit per pixel
      {0, 0, 29528, 20878, 59055, 300},  // a large page held at half scale: 150 units per inch
      {-10, 5, 800, -600, 800, 96},      // an upward window: the box is still top-left to bottom-right
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> wmf = windowMetafile(c.orgX, c.orgY, c.extX, c.extY), out;
    ASSERT_TRUE(WmfAddPlaceableHeader(wmf.data(), wmf.size(), c.pagePixels, c.dpi, &out)) << c.extX;
    ASSERT_EQ(out.size(), wmf.size() + 22);
    auto u16 = [&](size_t at) { return (unsigned)(out[at] | out[at + 1] << 8); };
    auto i16 = [&](size_t at) { return (int)(int16_t)u16(at); };
    EXPECT_EQ(u16(0) | u16(2) << 16, 0x9AC6CDD7u);
    EXPECT_EQ(i16(6), std::min(c.orgX, c.orgX + c.extX));
    EXPECT_EQ(i16(8), std::min(c.orgY, c.orgY + c.extY));
    EXPECT_EQ(i16(10), std::max(c.orgX, c.orgX + c.extX));
    EXPECT_EQ(i16(12), std::max(c.orgY, c.orgY + c.extY));
    EXPECT_NEAR((double)u16(14), (double)c.dpi * c.extX / c.pagePixels, 0.5);
    unsigned sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= u16(2 * (size_t)i);
    EXPECT_EQ(u16(20), sum);
    EXPECT_TRUE(std::equal(wmf.begin(), wmf.end(), out.begin() + 22));
  }
  // Bits that set up no window give no header.
  std::vector<uint8_t> bare = windowMetafile(0, 0, 0, 0), out;
  EXPECT_FALSE(WmfAddPlaceableHeader(bare.data(), bare.size(), 100, 96, &out));
}
