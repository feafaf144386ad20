// The drawing device's colour and width rules, drawn on the GDI stand-in.
#include <gtest/gtest.h>

#include "app/canvas.h"
#include "app/device.h"
#include "app/load.h"
#include "app/settings.h"
#include "services/fonts.h"
#include "tests/app_convert/canvas_colours.h"
#include "tests/support/xorshift.h"

namespace {

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->SetOutputType(4);
    s->SetOutputColor(0);
    s->SetOutputBackground(0xFFFFFF);
    s->SetLineWidthOpt(0);
    s->SetLineWidth(0);
    s->SetLineWidthList("");
    g_currentWidth = 0;
  }
  void TearDown() override {
    if (dc) {
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
    DeviceReleaseObjects();
  }
  // A canvas of the given depth with a white background, drawn on by the device.
  void canvas(int bits, int w = 40, int h = 40) {
    DeviceBuildPens(DeviceEffectiveBackground());
    DeviceBuildBrushes();
    dc = CreateCompatibleDC(nullptr);
    bitmap = MakeDibSection(w, h, bits);
    ASSERT_NE(bitmap, nullptr);
    old = SelectObject(dc, bitmap);
    setCanvasColourTable(dc, bits);
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, white);
    DeleteObject(white);
    g_deviceDc = dc;
    width = w;
  }
  // The palette index of pixel (x, y) counted from the top row.
  int pixel(int x, int y) {
    DIBSECTION ds;
    GetObjectA(bitmap, sizeof ds, &ds);
    const uint8_t* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    int rowY = ds.dsBm.bmHeight - 1 - y;  // bottom-up rows
    const uint8_t* row = bits + (size_t)rowY * ds.dsBm.bmWidthBytes;
    if (ds.dsBm.bmBitsPixel == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    return row[x];
  }
  COLORREF penColour(int slot) {
    LOGPEN lp{};
    GetObjectA(g_pens[slot], sizeof lp, &lp);
    return lp.lopnColor;
  }
  int penWidth(int slot) {
    LOGPEN lp{};
    GetObjectA(g_pens[slot], sizeof lp, &lp);
    return lp.lopnWidth.x;
  }

  ConvertSettings* s = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width = 0;
};

TEST_F(Device, PaletteHoldsTheAciColours) {
  EXPECT_EQ(g_aciPalette[1], RGB(0xFF, 0, 0));
  EXPECT_EQ(g_aciPalette[7], RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(g_aciPalette[21], RGB(0xFF, 0x9F, 0x80));
  EXPECT_EQ(g_aciPalette[142], RGB(0x00, 0x7C, 0xA6));
  EXPECT_EQ(g_aciPalette[250], RGB(0x54, 0x54, 0x54));
  EXPECT_EQ(g_aciPalette[255], RGB(0xFF, 0xFF, 0xFF));
}

// A true colour on a 256-colour page takes the palette entry nearest to it by squared distance
// in RGB, the lowest of equals: a colour of the table gives its first entry, and for colours
// across the cube no entry is nearer and no lower entry as near.
TEST_F(Device, TrueColoursTakeTheNearestPaletteEntry) {
  struct Exact {
    uint32_t rgb;
    int entry;
  } exact[] = {{0xFF0000, 1}, {0xFFFFFF, 7}, {0x000000, 0}, {0xFF8000, 30}, {0x545454, 250}};
  for (const Exact& e : exact) EXPECT_EQ(DeviceNearestPaletteIndex(e.rgb), e.entry) << std::hex << e.rgb;
  auto distance = [](uint32_t rgb, int i) {
    const long dr = long(GetRValue(g_aciPalette[i])) - long((rgb >> 16) & 0xFF),
               dg = long(GetGValue(g_aciPalette[i])) - long((rgb >> 8) & 0xFF),
               db = long(GetBValue(g_aciPalette[i])) - long(rgb & 0xFF);
    return dr * dr + dg * dg + db * db;
  };
  XorShift64 next(0x5EEDC0105ULL);
  for (int n = 0; n < 3000; ++n) {
    const uint32_t rgb = uint32_t(next()) & 0xFFFFFF;
    const int k = DeviceNearestPaletteIndex(rgb);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 255);
    for (int i = 0; i < 256; ++i) {
      if (i < k)
        ASSERT_GT(distance(rgb, i), distance(rgb, k)) << std::hex << rgb << " entry " << std::dec << i;
      else
        ASSERT_GE(distance(rgb, i), distance(rgb, k)) << std::hex << rgb << " entry " << std::dec << i;
    }
  }
}

// On the bitmap page a true colour sent after a colour number draws in the entry nearest to it,
// in colour and grey pages alike; a black-and-white page keeps drawing everything black.
TEST_F(Device, TrueColourDrawsInItsNearestEntryOnTheBitmap) {
  const uint32_t rgb = 0x008080;  // teal
  const int entry = DeviceNearestPaletteIndex(rgb);
  ASSERT_NE(entry, 7);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    s->SetOutputColor(mode);
    canvas(8);
    DevSetColor(7, nullptr);
    DevTrueColor(rgb, nullptr);
    DevMoveTo(2, 20, nullptr);
    DevLineTo(30, 20, nullptr);
    EXPECT_EQ(pixel(10, 20), entry);
    // The next colour number draws as itself again.
    DevSetColor(5, nullptr);
    DevMoveTo(2, 25, nullptr);
    DevLineTo(30, 25, nullptr);
    EXPECT_EQ(pixel(10, 25), 5);
    TearDown();
    dc = nullptr;
  }
  s->SetOutputColor(2);
  canvas(1);
  DevSetColor(3, nullptr);
  DevTrueColor(rgb, nullptr);
  DevMoveTo(2, 20, nullptr);
  DevLineTo(30, 20, nullptr);
  EXPECT_EQ(pixel(10, 20), 0);  // black
}

TEST_F(Device, BlackAndWhiteOnWhiteDrawsEverythingInBlack) {
  s->SetOutputColor(2);
  canvas(1);
  EXPECT_EQ(DevSetColor(1, nullptr), 7);
  EXPECT_EQ(g_currentColor, 7);
  EXPECT_EQ(g_penIndex, 7);
  EXPECT_EQ(penColour(7), RGB(0, 0, 0));  // white on white is complemented
  DevMoveTo(2, 20, nullptr);
  DevLineTo(30, 20, nullptr);
  EXPECT_EQ(pixel(10, 20), 0);  // black
  EXPECT_EQ(pixel(10, 10), 1);  // white background kept
}

TEST_F(Device, BlackAndWhiteOnAnotherBackgroundGoesBlackWithWhiteLines) {
  s->SetOutputColor(2);
  s->SetOutputBackground(0x00FF00);
  EXPECT_EQ(DeviceEffectiveBackground(), 0u);
  DeviceBuildPens(DeviceEffectiveBackground());
  EXPECT_EQ(penColour(7), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(penColour(0), RGB(0xFF, 0xFF, 0xFF));  // black on black is complemented
}

TEST_F(Device, GreyMetafileCountsAsBlackAndWhite) {
  s->SetOutputColor(1);
  s->SetOutputType(8);
  canvas(8);
  EXPECT_EQ(DevSetColor(3, nullptr), 7);
  s->SetOutputType(4);
  EXPECT_EQ(DevSetColor(3, nullptr), 3);
}

TEST_F(Device, NinthCachedColourReusesTheFirstSlot) {
  canvas(8);
  for (int i = 0; i < 8; i++) {
    DevSetColor((int16_t)(20 + i), nullptr);
    EXPECT_EQ(g_penIndex, 8 + i);
    EXPECT_EQ(g_brushIndex, 8 + i);
  }
  DevSetColor(28, nullptr);
  EXPECT_EQ(g_penIndex, 8);
  EXPECT_EQ(DevicePenKey(8, nullptr), 28);
  EXPECT_EQ(DeviceBrushKey(8), 28);
  // The first colour lost its slot: it is made again, in the next one.
  DevSetColor(20, nullptr);
  EXPECT_EQ(g_penIndex, 9);
  EXPECT_EQ(penColour(9), g_aciPalette[20]);
  // A colour still cached is a hit.
  DevSetColor(25, nullptr);
  EXPECT_EQ(g_penIndex, 13);
}

TEST_F(Device, FixedSlotsServeColoursBelowEightAtWidthZero) {
  canvas(8);
  DevSetColor(3, nullptr);
  EXPECT_EQ(g_penIndex, 3);
  EXPECT_EQ(g_brushIndex, 3);
  g_currentWidth = 4;
  DevSetColor(3, nullptr);
  EXPECT_EQ(g_penIndex, 8);
  EXPECT_EQ(penWidth(8), 4);
  EXPECT_EQ(g_brushIndex, 3);
}

TEST_F(Device, LineWidthListGivesWidthsPerColour) {
  s->SetLineWidthOpt(3);
  s->SetLineWidthList("0|3|60");
  canvas(8);
  g_currentWidth = 2;
  DevSetColor(1, nullptr);  // entry 3
  int w = -1;
  EXPECT_EQ(DevicePenKey(g_penIndex, &w), 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(penWidth(g_penIndex), 3);
  DevSetColor(2, nullptr);  // 60 reads as 0: the lineweight width stays
  EXPECT_EQ(DevicePenKey(g_penIndex, &w), 2);
  EXPECT_EQ(w, 2);
  DevSetColor(3, nullptr);  // no entry
  EXPECT_EQ(DevicePenKey(g_penIndex, &w), 3);
  EXPECT_EQ(w, 2);
  g_currentWidth = 0;
  DevSetColor(0, nullptr);  // entry 0 is 0: keeps width 0, fixed slot
  EXPECT_EQ(g_penIndex, 0);
}

TEST_F(Device, LineWidthListEntries) {
  struct Case {
    const char* list;
    int colour;
    int width;
  } cases[] = {{"0|3|60", 1, 3}, {"0|3|60", 2, 0}, {"0|3|60", 3, 0}, {"5", 0, 5},
               {"|7", 1, 7},     {"-1|2", 0, 0},   {"50|51", 0, 50}, {"", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(LineWidthListEntry(c.list, c.colour), c.width) << c.list << " " << c.colour;
}

TEST_F(Device, OneWidthForAll) {
  s->SetLineWidthOpt(2);
  s->SetLineWidth(5);
  canvas(8);
  DevSetColor(1, nullptr);
  EXPECT_EQ(penWidth(g_penIndex), 5);
}

TEST_F(Device, PolygonOfTheBackgroundColourIsFilledInItsComplement) {
  canvas(8);
  DevSetColor(7, nullptr);  // white on a white page
  DevPoint pts[4] = {{5, 5}, {30, 5}, {30, 30}, {5, 30}};
  DevIndexRange range{0, 3};
  DevPolygon(&range, pts, nullptr);
  EXPECT_EQ(g_aciPalette[pixel(17, 17)], RGB(0, 0, 0));
  EXPECT_EQ(g_aciPalette[pixel(35, 35)], RGB(0xFF, 0xFF, 0xFF));
}

TEST_F(Device, PolyPolygonFillsWithoutOutlineAndComplementsTheBackground) {
  canvas(8);
  DevSetColor(1, nullptr);
  DevPoint pts[4] = {{5, 5}, {30, 5}, {30, 30}, {5, 30}};
  uint16_t counts[1] = {4};
  DevFillPolyPolygon(pts, counts, 1, nullptr);
  EXPECT_EQ(g_aciPalette[pixel(17, 17)], RGB(0xFF, 0, 0));
  DevSetColor(7, nullptr);
  DevPoint inner[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  counts[0] = 4;
  DevFillPolyPolygon(inner, counts, 1, nullptr);
  EXPECT_EQ(g_aciPalette[pixel(15, 15)], RGB(0, 0, 0));
}

TEST_F(Device, FontFinderSearchesTheShxFoldersByLastComponent) {
  char dir[] = "/tmp/rvx-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string font = std::string(dir) + "/romans.shx";
  FILE* f = fopen(font.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  s->SetShx((std::string("/nonexistent|") + dir).c_str());
  char name[512] = "c:\\x\\romans.shx";
  char answer[512] = {};
  EXPECT_EQ(DevFindFontFile(name, answer, nullptr), 1);
  EXPECT_EQ(std::string(answer), font);
  EXPECT_EQ(std::string(name), font);
  // A shape font that is nowhere is answered with the program's fallback shape font (beside the
  // program in fonts/), and the substitution is noted for the drawing's line about fonts.
  fontsTakeSubstitutions();
  char missing[512] = "c:\\x\\NOTHERE.SHX";
  EXPECT_EQ(DevFindFontFile(missing, answer, nullptr), 1);
  EXPECT_EQ(std::string(answer), std::string(RVX_BIN_DIR) + "/fonts/rvxfallback.shx");
  auto subs = fontsTakeSubstitutions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].first, "nothere.shx");
  // A big font and a file of another kind stay missing.
  char big[512] = "c:\\x\\gbcbig.shx";
  EXPECT_EQ(DevFindFontFile(big, answer, nullptr), 0);
  EXPECT_EQ(std::string(answer), "c:\\x\\gbcbig.shx");
  char pfb[512] = "c:\\x\\nothere.pfb";
  EXPECT_EQ(DevFindFontFile(pfb, answer, nullptr), 0);
  // An over-long name is not found and does not overflow the answer.
  char longName[512];
  memset(longName, 'a', 511);
  longName[511] = 0;
  EXPECT_EQ(DevFindXrefFile(longName, answer, nullptr), 0);
  EXPECT_EQ(strlen(answer), 511u);
  unlink(font.c_str());
  rmdir(dir);
  s->SetShx("");
}

// A drawing asks for its fonts many times: the finder answers it from its first search, the
// fallback's note included, and the next drawing searches again (a font put in place between
// two drawings of a run is found).
TEST_F(Device, FontFinderAnswersADrawingFromItsFirstSearchAndTheNextDrawingSearchesAgain) {
  char dir[] = "/tmp/rvx-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  s->SetShx(dir);
  const std::string fallback = std::string(RVX_BIN_DIR) + "/fonts/rvxfallback.shx";
  const std::string font = std::string(dir) + "/later.shx";
  auto ask = [](std::string* answerOut, std::string* nameOut) {
    char name[512] = "c:\\x\\later.shx";
    char answer[512] = {};
    int result = DevFindFontFile(name, answer, nullptr);
    *answerOut = answer;
    *nameOut = name;
    return result;
  };
  std::string answer, name;
  LoadDrawing("/nonexistent/first.dxf");
  fontsTakeSubstitutions();
  EXPECT_EQ(ask(&answer, &name), 1);
  EXPECT_EQ(answer, fallback);
  EXPECT_EQ(name, "c:\\x\\later.shx");
  EXPECT_EQ(fontsTakeSubstitutions().size(), 1u);

  FILE* f = fopen(font.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(ask(&answer, &name), 1);
  EXPECT_EQ(answer, fallback);
  auto again = fontsTakeSubstitutions();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].first, "later.shx");

  LoadDrawing("/nonexistent/second.dxf");
  EXPECT_EQ(ask(&answer, &name), 1);
  EXPECT_EQ(answer, font);
  EXPECT_EQ(name, font);
  EXPECT_TRUE(fontsTakeSubstitutions().empty());
  unlink(font.c_str());
  rmdir(dir);
  s->SetShx("");
}

}  // namespace
