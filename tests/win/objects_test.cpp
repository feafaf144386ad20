// Object rules of the GDI layer: selection, deletion while selected, stale handles, bitmap
// sections, mapping state and the global memory blocks.
#include <gtest/gtest.h>

#include "platform/win/globalmem.h"
#include "tests/win/win_test_util.h"

namespace {

// Checks the object side of the GDI layer through its calls: what a selection returns, when a
// deleted object really goes, how sections are laid out, and how mapping state, palettes, fonts
// and memory blocks read back. Pixel checks compare table indices, here white 0, black 1 and red
// 2. A selected object outlives its deletion, so tests either put the earlier handle back before
// deleting or delete early on purpose to watch the wait. The fill test at the end uses PageSection
// instead, whose own table has black at 0 and white at 1.
const std::vector<COLORREF> kTable = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0)};

TEST(GdiObjects, SelectingANullOrDeadHandleKeepsTheOldObject) {
  TestCanvas c(4, 4, 8, kTable);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  HGDIOBJ first = SelectObject(c.dc, pen);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SelectObject(c.dc, nullptr), nullptr);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), pen);
  HPEN gone = CreatePen(PS_SOLID, 0, 0);
  ASSERT_TRUE(DeleteObject(gone));
  EXPECT_FALSE(DeleteObject(gone));
  EXPECT_EQ(SelectObject(c.dc, gone), nullptr);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), pen);
  // Getting pen back here shows that neither failed selection replaced it, and it frees the pen
  // for the deletion below.
  EXPECT_EQ(SelectObject(c.dc, first), pen);
  DeleteObject(pen);
}

TEST(GdiObjects, DeletingASelectedPenWaitsForItsDeselection) {
  TestCanvas c(4, 2, 8, kTable);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, pen);
  EXPECT_TRUE(DeleteObject(pen));
  // Still usable where it is selected.
  MoveToEx(c.dc, 0, 0, nullptr);
  // The end point is left out, so the line covers x 0 to 3 and (2, 0) must hold red, index 2.
  LineTo(c.dc, 4, 0);
  EXPECT_EQ(c.at(2, 0), 2);
  LOGPEN lp;
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), (int)sizeof lp);
  // The handle is still returned although this same call carries out the waiting deletion, so the
  // value names an object that is already gone.
  EXPECT_EQ(SelectObject(c.dc, old), pen);
  // Gone once deselected.
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0);
  EXPECT_FALSE(DeleteObject(pen));
}

TEST(GdiObjects, BrushAndPenDescriptionsReadBack) {
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  LOGBRUSH lb = {};
  ASSERT_EQ(GetObject(b, sizeof lb, &lb), (int)sizeof lb);
  EXPECT_EQ(lb.lbStyle, BS_SOLID);
  EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
  DeleteObject(b);
  HPEN p = CreatePen(PS_SOLID, 7, RGB(9, 8, 7));
  LOGPEN lp = {};
  ASSERT_EQ(GetObject(p, sizeof lp, &lp), (int)sizeof lp);
  // A pen's width is held in the x of a POINT.
  EXPECT_EQ(lp.lopnWidth.x, 7);
  EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
  DeleteObject(p);
  EXPECT_EQ(CreatePen(3, 1, 0), nullptr);  // only solid and null pens exist here
  LOGBRUSH nb = {};
  GetObject(GetStockObject(NULL_BRUSH), sizeof nb, &nb);
  EXPECT_EQ(nb.lbStyle, BS_NULL);
  EXPECT_TRUE(DeleteObject(GetStockObject(NULL_PEN)));  // stock objects stay
  EXPECT_NE(SelectObject(GetDC(nullptr), GetStockObject(NULL_PEN)), nullptr);
  // GetDC(nullptr) hands out one shared context, so a null pen left in it would carry over to
  // whoever draws there next.
  SelectObject(GetDC(nullptr), GetStockObject(BLACK_PEN));
}

TEST(GdiObjects, DibSectionLayoutAndColourTable) {
  TestCanvas c(13, 5, 8, kTable);
  DIBSECTION ds = {};
  ASSERT_EQ(GetObject(c.bitmap, sizeof ds, &ds), (int)sizeof ds);
  EXPECT_EQ(ds.dsBm.bmWidth, 13);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // rows padded to 4 bytes
  EXPECT_EQ(ds.dsBm.bmBits, c.bits);
  EXPECT_EQ(ds.dsBmih.biHeight, 5);  // bottom-up
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  EXPECT_EQ(ds.dsBmih.biClrUsed, 256u);
  // 13 bytes a row pad to 16, and 16 times 5 rows is 80.
  EXPECT_EQ(ds.dsBmih.biSizeImage, 80u);
  RGBQUAD q[3];
  ASSERT_EQ(GetDIBColorTable(c.dc, 0, 3, q), 3u);
  EXPECT_EQ(q[2].rgbRed, 255);
  EXPECT_EQ(q[2].rgbBlue, 0);
  // The pixel memory starts zeroed.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(c.bits[i], 0);

  // 33 pixels at one bit need 33 bits, which round up to two 32-bit words, hence 8 bytes a row.
  TestCanvas mono(33, 2, 1, {RGB(0, 0, 0), RGB(255, 255, 255)});
  ASSERT_EQ(GetObject(mono.bitmap, sizeof ds, &ds), (int)sizeof ds);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
  EXPECT_EQ(ds.dsBmih.biClrUsed, 2u);
}

TEST(GdiObjects, UnsupportedOrOversizedSectionsAreRefused) {
  struct Case {
    LONG w, h;
    WORD bpp;
    DWORD compression;
  };
  // Each case breaks one rule: the depth, a zero width, a zero height, the compression, the total
  // size (100000 x 100000 is 10,000,000,000 bytes) and a negative width.
  const Case cases[] = {{10, 10, 24, BI_RGB}, {0, 10, 8, BI_RGB},          {10, 0, 8, BI_RGB},
                        {10, 10, 8, 1},       {100000, 100000, 8, BI_RGB}, {-5, 10, 1, BI_RGB}};
  for (const Case& k : cases) {
    BITMAPINFO info = {};
    info.bmiHeader = {40, k.w, k.h, 1, k.bpp, k.compression, 0, 0, 0, 0, 0};
    // Starts as a non-null value so that the check below proves the failed call cleared it.
    void* bits = (void*)1;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << k.w << "x" << k.h;
    EXPECT_EQ(bits, nullptr);
  }
}

TEST(GdiObjects, ABitmapLivesInOneContextAtATime) {
  TestCanvas c(4, 4, 8, kTable);
  HDC other = CreateCompatibleDC(nullptr);
  // The bitmap is still selected in the canvas, so the second context refuses it and keeps its
  // own.
  EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
  HGDIOBJ stock = GetCurrentObject(other, OBJ_BITMAP);
  EXPECT_NE(stock, nullptr);
  // Deleting it while selected leaves the canvas drawable.
  EXPECT_TRUE(DeleteObject(c.bitmap));
  RECT r = {0, 0, 4, 4};
  // Drawing still works because the deletion waits for the bitmap to leave the canvas.
  EXPECT_EQ(FillRect(c.dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH)), 1);
  EXPECT_EQ(c.at(3, 3), 1);
  DeleteDC(other);
  EXPECT_EQ(SelectObject(c.dc, c.oldBitmap), c.bitmap);
  DIBSECTION ds;
  EXPECT_EQ(GetObject(c.bitmap, sizeof ds, &ds), 0);
  c.oldBitmap = SelectObject(c.dc, c.oldBitmap);  // keep the destructor's restore harmless
}

TEST(GdiMapping, TextModeIgnoresExtentsAnisotropicKeepsThem) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  SIZE s;
  // In text mode the call reports success but changes nothing: the extents stay 1 by 1.
  EXPECT_TRUE(SetWindowExtEx(dc, 5, 7, nullptr));
  GetWindowExtEx(dc, &s);
  EXPECT_EQ(s.cx, 1);
  EXPECT_EQ(s.cy, 1);
  EXPECT_EQ(SetMapMode(dc, MM_ANISOTROPIC), MM_TEXT);
  EXPECT_TRUE(SetWindowExtEx(dc, 5, -7, &s));
  EXPECT_EQ(s.cx, 1);
  GetWindowExtEx(dc, &s);
  EXPECT_EQ(s.cy, -7);
  // A zero extent is refused, since mapping divides by the window extent.
  EXPECT_FALSE(SetWindowExtEx(dc, 0, 3, nullptr));
  EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_ANISOTROPIC);
  GetWindowExtEx(dc, &s);
  EXPECT_EQ(s.cx, 1);
  EXPECT_EQ(SetMapMode(dc, 99), 0);
  POINT p;
  OffsetViewportOrgEx(dc, 3, 4, nullptr);
  // The point receives the origin from before the call, (3, 4); the two offsets together give (6,
  // 8).
  OffsetViewportOrgEx(dc, 3, 4, &p);
  EXPECT_EQ(p.x, 3);
  GetViewportOrgEx(dc, &p);
  EXPECT_EQ(p.y, 8);
  EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
  // An unknown mode returns 0 and leaves the WINDING set just above in place.
  EXPECT_EQ(SetPolyFillMode(dc, 7), 0);
  EXPECT_EQ(GetPolyFillMode(dc), WINDING);
  DeleteDC(dc);
}

TEST(GdiMapping, ScaledMappingScalesWidePens) {
  TestCanvas c(12, 6, 8, kTable);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.dc, 1, 1, nullptr);
  SetViewportExtEx(c.dc, 2, 2, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));  // 4 device pixels
  SelectObject(c.dc, pen);
  MoveToEx(c.dc, 2, 1, nullptr);
  LineTo(c.dc, 4, 1);  // device (4,2)-(8,2)
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  // Counts black rows in a column midway along the line. Four pixels centred on device row 2 cover
  // rows 0 to 3, so row 4 stays clear.
  int rows = 0;
  for (int y = 0; y < 6; ++y) rows += c.at(6, y) == 1;
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(c.at(6, 0), 1);
  EXPECT_EQ(c.at(6, 4), 0);
}

TEST(GdiScreen, ReferenceContextAndPalette) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDC(nullptr), screen);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
  // Millimetres follow from the other two values: 1024 / 96 * 25.4 is 270.9, rounded to 271.
  EXPECT_EQ(GetDeviceCaps(screen, HORZSIZE), 271);
  EXPECT_FALSE(DeleteDC(screen));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  // LOGPALETTE already contains one entry, so 255 more make room for 256.
  std::vector<uint8_t> mem(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  LOGPALETTE* lp = (LOGPALETTE*)mem.data();
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i)
    lp->palPalEntry[i] = {(BYTE)((i % 8) * 32), (BYTE)(((i / 8) % 8) * 32), (BYTE)((i / 64) * 64), 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  PALETTEENTRY e[2];
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 256u);
  // Entry 73 has 73 % 8 = 1 for red, (73 / 8) % 8 = 1 for green and 73 / 64 = 1 for blue, giving
  // 32, 32 and 64.
  EXPECT_EQ(GetPaletteEntries(pal, 73, 2, e), 2u);
  EXPECT_EQ(e[0].peRed, 32);
  EXPECT_EQ(e[0].peGreen, 32);
  EXPECT_EQ(e[0].peBlue, 64);
  EXPECT_TRUE(DeleteObject(pal));
}

TEST(GdiObjects, FontObjectsFollowTheSelectionRules) {
  // Static so that the lambdas can count without a capture and still convert to plain function
  // pointers; it is reset below because a repeated run would keep the old count.
  static int destroyed = 0;
  destroyed = 0;
  int a = 1, b = 2;
  HFONT fa = gdiCreateFontObject(&a, [](void*) { ++destroyed; });
  HFONT fb = gdiCreateFontObject(&b, [](void*) { ++destroyed; });
  HDC dc = CreateCompatibleDC(GetDC(nullptr));
  EXPECT_EQ(gdiSelectedFontPayload(dc), nullptr);  // the system font has no outlines
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(dc, fa), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(gdiSelectedFontPayload(dc), &a);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), fa);
  EXPECT_TRUE(DeleteObject(fa));  // selected: kept until replaced
  EXPECT_EQ(destroyed, 0);
  // Replacing fa completes its waiting deletion, so its callback runs inside this call.
  EXPECT_EQ(SelectObject(dc, fb), fa);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(gdiFontPayload(fa), nullptr);
  EXPECT_EQ(gdiFontPayload(fb), &b);
  // The context goes with fb still selected. That must release the font, or the deletion below
  // would wait and the count would stay at 1.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(fb));
  EXPECT_EQ(destroyed, 2);
}

TEST(GlobalMemory, MovableZeroedBlocks) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(GlobalSize(g), 100u);
  uint8_t* p = (uint8_t*)GlobalLock(g);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  GlobalUnlock(g);
  EXPECT_EQ(GlobalFree(g), nullptr);
  // The cast comes first because shifting a plain int by 40 is undefined.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, (size_t)1 << 40), nullptr);
}

}  // namespace

namespace {

// A section made as the page canvas makes it (its pixels not asked for), selected into a new
// context with black as entry 0 and white as entry 1.
struct PageSection {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width, height, bpp;
  PageSection(int w, int h, int bitsPerPixel) : width(w), height(h), bpp(bitsPerPixel) {
    // Room for the header and the 256 colours of an 8-bit table; zeroed, so each entry starts
    // black.
    std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    BITMAPINFO* info = (BITMAPINFO*)mem.data();
    info->bmiHeader = {40, w, h, 1, (WORD)bitsPerPixel, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    old = SelectObject(dc, bitmap);
    RGBQUAD colours[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Works on the bitmap selected in the context, so it has to follow the selection.
    SetDIBColorTable(dc, 0, 2, colours);
  }
  // The bitmap leaves the context first, otherwise its deletion would have to wait.
  ~PageSection() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void fill(COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    RECT r = {0, 0, width, height};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  void line(int x0, int y0, int x1, int y1) {
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    HGDIOBJ was = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, was);
    DeleteObject(pen);
  }
  // Asking for the description hands out the pixel pointer, after which the section can no longer
  // be taken as blank. Gives null if the full description is not returned.
  uint8_t* pixels() {
    DIBSECTION ds = {};
    return GetObject(bitmap, sizeof ds, &ds) == (int)sizeof ds ? (uint8_t*)ds.dsBm.bmBits : nullptr;
  }
  // Rows round up to 32 bits: 12 pixels at 8 bits are 96 bits, so 12 bytes, and 5 rows make 60.
  size_t bytes() const { return (size_t)(((width * bpp + 31) / 32) * 4) * (size_t)height; }
  // How many bytes differ from v.
  size_t bytesOtherThan(uint8_t v) {
    const uint8_t* p = pixels();
    size_t n = 0;
    for (size_t i = 0; i < bytes(); ++i) n += p[i] != v;
    return n;
  }
};

}  // namespace

// A new section's pixels are zero: a fill with entry 0 may leave them be, but only while
// nothing has drawn on the section or been handed its pixels (rows without padding, so that every
// byte is a pixel). Small sections come from the
// heap, large ones (over 2 MB) from a mapping of their own.
TEST(GdiObjects, FillsOfANewSectionGiveThePixelsOfAFill) {
  struct Case {
    int w, h, bpp;
  };
  // Both depths in both sizes: 60 and 24 bytes are small, while 2,400,000 and 2,256,000 lie above
  // the 2 MB limit.
  for (const Case& k : {Case{12, 5, 8}, Case{64, 3, 1}, Case{2000, 1200, 8}, Case{6016, 3000, 1}}) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << "x" << k.bpp);
    // White is index 1: a whole byte at 8 bits, but eight set bits at one bit per pixel.
    const uint8_t white = k.bpp == 8 ? 1 : 0xFF;
    {
      PageSection s(k.w, k.h, k.bpp);
      s.fill(RGB(0, 0, 0));
      EXPECT_EQ(s.bytesOtherThan(0), 0u);
    }
    {
      PageSection s(k.w, k.h, k.bpp);
      s.fill(RGB(255, 255, 255));
      EXPECT_EQ(s.bytesOtherThan(white), 0u);
      // No longer blank: black must now be written.
      s.fill(RGB(0, 0, 0));
      EXPECT_EQ(s.bytesOtherThan(0), 0u);
    }
    {
      PageSection s(k.w, k.h, k.bpp);
      s.line(0, 0, k.w - 1, k.h - 1);
      EXPECT_GT(s.bytesOtherThan(0), 0u);
      s.fill(RGB(0, 0, 0));
      EXPECT_EQ(s.bytesOtherThan(0), 0u);
    }
    {
      // Pixels written by whoever was handed them.
      PageSection s(k.w, k.h, k.bpp);
      uint8_t* p = s.pixels();
      ASSERT_NE(p, nullptr);
      // Marks the first and last byte, so a fill that is skipped or stops short at either end is
      // noticed.
      p[0] = p[s.bytes() - 1] = white;
      s.fill(RGB(0, 0, 0));
      EXPECT_EQ(s.bytesOtherThan(0), 0u);
    }
  }
}
