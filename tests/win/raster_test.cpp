// Golden pictures of the raster device context: line widths and caps, fill rules, edge
// exclusion, clipping and far-away coordinates.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win/win_test_util.h"
#include "tests/support/lcg.h"

namespace {

const std::vector<COLORREF> kTable = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)};

void line(HDC dc, int width, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

TEST(RasterLines, CosmeticWidthsZeroAndOneLeaveOutTheLastPixel) {
  for (int width : {0, 1}) {
    TestCanvas c(8, 5, 8, kTable);
    line(c.dc, width, 1, 1, 6, 3);
    EXPECT_EQ(c.picture(), rows({"........", ".##.....", "...##...", ".....#..", "........"})) << "width " << width;
  }
}

TEST(RasterLines, SteepAndBackwardCosmeticLines) {
  TestCanvas c(6, 6, 8, kTable);
  line(c.dc, 0, 4, 5, 4, 1);  // upwards: (4,1) is the excluded end
  line(c.dc, 0, 3, 0, 0, 3);  // right to left along a diagonal
  EXPECT_EQ(c.picture(), rows({"...#..", "..#...", ".#..#.", "....#.", "....#.", "....#."}));
}

TEST(RasterLines, WidthThreeHasRoundCapsOnBothEnds) {
  TestCanvas c(12, 8, 8, kTable);
  line(c.dc, 3, 3, 4, 8, 4);
  EXPECT_EQ(c.picture(), rows({"............", "............", "............", "..########..", "..########..",
                               "..########..", "............", "............"}));
}

TEST(RasterLines, WidthFiveShowsTheRoundCap) {
  TestCanvas c(11, 9, 8, kTable);
  line(c.dc, 5, 4, 4, 6, 4);
  EXPECT_EQ(c.picture(), rows({"...........", "...........", "...#####...", "..#######..", "..#######..", "..#######..",
                               "...#####...", "...........", "..........."}));
}

TEST(RasterLines, WideZeroLengthLineIsADot) {
  TestCanvas c(7, 7, 8, kTable);
  line(c.dc, 3, 3, 3, 3, 3);
  EXPECT_EQ(c.picture(), rows({".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}));
}

void twoSquares(HDC dc, int mode) {
  const POINT pts[] = {{1, 1}, {7, 1}, {7, 7}, {1, 7}, {4, 4}, {10, 4}, {10, 10}, {4, 10}};
  const INT counts[] = {4, 4};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  SetPolyFillMode(dc, mode);
  PolyPolygon(dc, pts, counts, 2);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

TEST(RasterFill, WindingFillsTheOverlapAlternateLeavesItOut) {
  TestCanvas w(11, 11, 8, kTable);
  twoSquares(w.dc, WINDING);
  EXPECT_EQ(w.picture(), rows({"...........", ".aaaaaa....", ".aaaaaa....", ".aaaaaa....", ".aaaaaaaaa.", ".aaaaaaaaa.",
                               ".aaaaaaaaa.", "....aaaaaa.", "....aaaaaa.", "....aaaaaa.", "..........."}));
  TestCanvas a(11, 11, 8, kTable);
  twoSquares(a.dc, ALTERNATE);
  EXPECT_EQ(a.picture(), rows({"...........", ".aaaaaa....", ".aaaaaa....", ".aaaaaa....", ".aaa...aaa.", ".aaa...aaa.",
                               ".aaa...aaa.", "....aaaaaa.", "....aaaaaa.", "....aaaaaa.", "..........."}));
}

TEST(RasterFill, SelfCrossingPolygonFollowsTheFillMode) {
  // A star whose centre has winding number 2.
  const POINT star[] = {{5, 0}, {8, 10}, {0, 3}, {10, 3}, {2, 10}};
  for (int mode : {ALTERNATE, WINDING}) {
    TestCanvas c(11, 11, 8, kTable);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(c.dc, mode);
    Polygon(c.dc, star, 5);
    EXPECT_EQ(c.at(5, 5), mode == WINDING ? 1 : 0) << mode;
    EXPECT_EQ(c.at(5, 2), 1);  // a point of the star
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  }
}

TEST(RasterFill, RightAndBottomEdgesAreExcluded) {
  TestCanvas c(9, 8, 8, kTable);
  const POINT sq[] = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(c.dc, red);
  HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
  Polygon(c.dc, sq, 4);
  EXPECT_EQ(c.picture(), rows({".........", ".........", "..aaaa...", "..aaaa...", "..aaaa...", ".........",
                               ".........", "........."}));
  // With a one-pixel pen the outline covers the right and bottom edges too.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  Polygon(c.dc, sq, 4);
  RECT r = {0, 6, 3, 8};
  FillRect(c.dc, &r, red);
  EXPECT_EQ(c.picture(), rows({".........", ".........", "..#####..", "..#aaa#..", "..#aaa#..", "..#####..",
                               "aaa......", "aaa......"}));
  SelectObject(c.dc, oldPen);
  SelectObject(c.dc, oldBrush);
  DeleteObject(red);
}

TEST(RasterFill, WidePenOutlineHasRoundJoins) {
  TestCanvas c(12, 12, 8, kTable);
  const POINT tri[] = {{3, 3}, {8, 3}, {3, 8}};
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  SelectObject(c.dc, pen);
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Polygon(c.dc, tri, 3);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  // Each edge is the band of pixels within 1.5 of it: the diagonal covers x + y from 9 to 13.
  EXPECT_EQ(c.picture(),
            rows({"............", "............", "..########..", "..########..", "..########..", "..#######...",
                  "..######....", "..#####.....", "..####......", "..###.......", "............", "............"}));
}

// The canvas set-up of a render: clip between the margins in device pixels, then the
// y-up mapping with the viewport moved by the margin.
void renderSetup(HDC dc, int width, int height, int margin, int drawHeight) {
  HRGN rgn = CreateRectRgn(margin, margin, width - margin, height - margin);
  SelectClipRgn(dc, rgn);
  DeleteObject(rgn);
  OffsetViewportOrgEx(dc, margin, margin, nullptr);
  SetMapMode(dc, MM_ANISOTROPIC);
  SIZE ext;
  GetWindowExtEx(dc, &ext);
  SetWindowOrgEx(dc, 0, drawHeight, nullptr);
  SetWindowExtEx(dc, ext.cx, -ext.cy, nullptr);
}

TEST(RasterClip, MarginClipKeepsEverythingInside) {
  struct Case {
    int margin;
    RECT inside;
  };
  for (Case k : {Case{10, {10, 10, 190, 90}}, Case{60, {60, 40, 140, 60}}}) {
    TestCanvas c(200, 100, 8, kTable);
    renderSetup(c.dc, 200, 100, k.margin, 100 - 2 * k.margin);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    HPEN wide = CreatePen(PS_SOLID, 9, RGB(255, 0, 0));
    SelectObject(c.dc, wide);
    const POINT big[] = {{-1000000, -1000000}, {1000000, -1000000}, {1000000, 1000000}, {-1000000, 1000000}};
    Polygon(c.dc, big, 4);
    MoveToEx(c.dc, INT_MIN, INT_MIN, nullptr);
    LineTo(c.dc, INT_MAX, INT_MAX);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(wide);
    int inkInside = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        bool in = x >= k.inside.left && x < k.inside.right && y >= k.inside.top && y < k.inside.bottom;
        if (!in)
          ASSERT_EQ(c.at(x, y), 0) << "margin " << k.margin << " at " << x << "," << y;
        else
          inkInside += c.at(x, y) != 0;
      }
    EXPECT_EQ(inkInside, (k.inside.right - k.inside.left) * (k.inside.bottom - k.inside.top));
  }
}

TEST(RasterClip, EngineCoordinatesMapYUpIntoTheMargin) {
  TestCanvas c(200, 100, 8, kTable);
  renderSetup(c.dc, 200, 100, 10, 80);
  // Engine point (0, 0) is the bottom-left of the drawable area: pixel (10, 90).
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 5, 0);
  EXPECT_EQ(c.at(10, 90), 0);  // clipped: the drawable area ends at row 89
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 5, 1);
  for (int x = 10; x < 15; ++x) EXPECT_EQ(c.at(x, 89), 1) << x;
  EXPECT_EQ(c.at(15, 89), 0);
}

TEST(RasterClip, FarCoordinatesDrawTheVisiblePart) {
  TestCanvas c(16, 16, 8, kTable);
  line(c.dc, 0, -2000000000, -2000000000, 2000000000, 2000000000);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.at(i, i), 1) << i;
  line(c.dc, 4, INT_MIN, 8, INT_MAX, 8);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(c.at(x, 6), 1);
    EXPECT_EQ(c.at(x, 9), 1);
    EXPECT_EQ(c.at(x, 5), x == 5 ? 1 : 0);
  }
}

// Cutting geometry at the clip must not change a pixel inside it: the same random scene drawn
// with and without a clip agrees inside the clip, for both fill modes and for wide strokes.
TEST(RasterClip, ClippedDrawingEqualsUnclippedInsideTheClip) {
  Lcg32 lcg{12345};
  auto rnd = [&](int lo, int hi) { return lcg.between(lo, hi); };
  for (int round = 0; round < 40; ++round) {
    POINT pts[7];
    for (POINT& p : pts) p = {rnd(-300, 360), rnd(-300, 360)};
    int mode = round % 2 ? WINDING : ALTERNATE;
    int width = rnd(0, 9);
    TestCanvas plain(64, 64, 8, kTable), cut(64, 64, 8, kTable);
    for (TestCanvas* c : {&plain, &cut}) {
      if (c == &cut) {
        HRGN r = CreateRectRgn(17, 13, 45, 51);
        SelectClipRgn(c->dc, r);
        DeleteObject(r);
      }
      HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
      HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
      SelectObject(c->dc, pen);
      SelectObject(c->dc, brush);
      SetPolyFillMode(c->dc, mode);
      Polygon(c->dc, pts, 7);
      SelectObject(c->dc, GetStockObject(BLACK_PEN));
      SelectObject(c->dc, GetStockObject(WHITE_BRUSH));
      DeleteObject(pen);
      DeleteObject(brush);
    }
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        bool in = x >= 17 && x < 45 && y >= 13 && y < 51;
        ASSERT_EQ(cut.at(x, y), in ? plain.at(x, y) : 0) << "round " << round << " at " << x << "," << y;
      }
  }
}

// Extreme coordinates, widths and mapping scales finish at once and never write outside the clip.
TEST(RasterClip, ExtremeInputStaysInsideTheClip) {
  Lcg32 lcg{777};
  auto any = [&]() { return lcg.any(); };
  TestCanvas c(40, 30, 8, kTable);
  HRGN r = CreateRectRgn(5, 6, 35, 24);
  SelectClipRgn(c.dc, r);
  DeleteObject(r);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  for (int round = 0; round < 300; ++round) {
    if (round % 50 == 0) {
      SetWindowExtEx(c.dc, 1 + (round / 50) % 3, -1, nullptr);
      SetViewportExtEx(c.dc, round % 100 == 0 ? INT_MAX : 1, round % 150 == 0 ? INT_MIN + 1 : 1, nullptr);
      OffsetViewportOrgEx(c.dc, any(), any(), nullptr);
      SetWindowOrgEx(c.dc, any(), any(), nullptr);
    }
    int widths[] = {0, 1, 3, 50, INT_MAX};
    HPEN pen = CreatePen(PS_SOLID, widths[round % 5], RGB(0, 0, 0));
    SelectObject(c.dc, pen);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    MoveToEx(c.dc, any(), any(), nullptr);
    LineTo(c.dc, any(), any());
    POINT pts[5];
    for (POINT& p : pts) p = {any(), any()};
    SetPolyFillMode(c.dc, round % 2 ? WINDING : ALTERNATE);
    Polygon(c.dc, pts, 5);
    RECT rc = {any(), any(), any(), any()};
    FillRect(c.dc, &rc, (HBRUSH)GetStockObject(BLACK_BRUSH));
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (x < 5 || x >= 35 || y < 6 || y >= 24) {
        ASSERT_EQ(c.at(x, y), 0) << x << "," << y;
      }
}

TEST(RasterColour, NearestEntryWithLowestIndexOnTies) {
  // Duplicates as in the drawing palette: 1 and 10 red, 7 and 255 white, 8 and 252 grey.
  std::vector<COLORREF> table(256, RGB(0, 0, 128));
  table[0] = RGB(0, 0, 0);
  table[1] = table[10] = RGB(255, 0, 0);
  table[7] = table[255] = RGB(255, 255, 255);
  table[8] = table[252] = RGB(0x98, 0x98, 0x98);
  table[30] = RGB(255, 128, 0);
  struct Case {
    COLORREF color;
    int index;
  };
  const Case cases[] = {{RGB(255, 0, 0), 1},        {RGB(255, 255, 255), 7}, {RGB(0x98, 0x98, 0x98), 8},
                        {RGB(0x90, 0x9A, 0x98), 8}, {RGB(250, 140, 10), 30}, {RGB(0, 0, 100), 2},
                        {RGB(0, 0, 10), 0}};
  for (const Case& k : cases) {
    TestCanvas c(4, 2, 8, table);
    HBRUSH b = CreateSolidBrush(k.color);
    RECT r = {0, 0, 4, 1};
    FillRect(c.dc, &r, b);
    DeleteObject(b);
    HPEN p = CreatePen(PS_SOLID, 0, k.color);
    HGDIOBJ old = SelectObject(c.dc, p);
    MoveToEx(c.dc, 0, 1, nullptr);
    LineTo(c.dc, 4, 1);
    SelectObject(c.dc, old);
    DeleteObject(p);
    EXPECT_EQ(c.at(0, 0), k.index) << std::hex << k.color;
    EXPECT_EQ(c.at(3, 1), k.index) << std::hex << k.color;
  }
}

TEST(RasterColour, OneBitCanvasTakesBlackOrWhite) {
  struct Case {
    COLORREF color;
    int index;
  };
  const Case cases[] = {{RGB(255, 255, 255), 1}, {RGB(0, 0, 0), 0},   {RGB(200, 200, 200), 1},
                        {RGB(100, 100, 100), 0}, {RGB(255, 0, 0), 0}, {RGB(255, 255, 0), 1}};
  for (const Case& k : cases) {
    TestCanvas c(13, 3, 1, {RGB(0, 0, 0), RGB(255, 255, 255)});
    RECT all = {0, 0, 13, 3};
    HBRUSH bg = CreateSolidBrush(k.index ? RGB(0, 0, 0) : RGB(255, 255, 255));
    FillRect(c.dc, &all, bg);
    DeleteObject(bg);
    HBRUSH b = CreateSolidBrush(k.color);
    RECT r = {1, 1, 12, 2};  // crosses a byte boundary
    FillRect(c.dc, &r, b);
    DeleteObject(b);
    for (int x = 0; x < 13; ++x) {
      EXPECT_EQ(c.at(x, 1), (x >= 1 && x < 12) ? k.index : 1 - k.index) << x;
      EXPECT_EQ(c.at(x, 0), 1 - k.index);
    }
  }
}

TEST(RasterColour, ColoursFollowAReplacedTable) {
  TestCanvas c(2, 1, 8, {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0)});
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r = {0, 0, 1, 1};
  FillRect(c.dc, &r, red);
  RGBQUAD swapped[3] = {{0, 0, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
  SetDIBColorTable(c.dc, 0, 3, swapped);
  r = {1, 0, 2, 1};
  FillRect(c.dc, &r, red);
  DeleteObject(red);
  EXPECT_EQ(c.at(0, 0), 2);
  EXPECT_EQ(c.at(1, 0), 0);
}

}  // namespace

namespace {

// Rows of pixel x whose index is `index`.
int rowsOf(const TestCanvas& c, int x, int index) {
  int n = 0;
  for (int y = 0; y < c.height; ++y) n += c.at(x, y) == index;
  return n;
}

// A context keeps what it draws with from one call to the next; every change of pen, mapping,
// clip, bitmap or colour table must show in the very next line. Each step changes one thing and
// draws a horizontal line of its own row, device columns 0-9 (the last pixel left out).
TEST(RasterState, EveryChangeShowsInTheNextLine) {
  const std::vector<COLORREF> table = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0),
                                       RGB(0, 0, 255)};
  TestCanvas c(12, 40, 8, table);
  HPEN black = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  HPEN green = CreatePen(PS_SOLID, 0, RGB(0, 255, 0));
  HPEN wide = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
  auto draw = [&](HPEN pen, int y) {
    // The way the drawing device draws: its pen selected around the line, the old one back.
    HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, 0, y, nullptr);
    LineTo(c.dc, 10, y);
    SelectObject(c.dc, old);
  };
  auto expectRow = [&](int y, int from, int to, int index) {
    for (int x = 0; x < 12; ++x) EXPECT_EQ(c.at(x, y), x >= from && x < to ? index : 0) << "row " << y << " x " << x;
  };
  // Pens taken in turn, again and again, each with its own colour.
  const HPEN turns[] = {black, red, black, red, green, black, green, red};
  for (int i = 0; i < 8; ++i) draw(turns[i], i);
  const int colourOf[] = {1, 2, 1, 2, 3, 1, 3, 2};
  for (int i = 0; i < 8; ++i) expectRow(i, 0, 10, colourOf[i]);

  // A clip selected, then taken away.
  HRGN clip = CreateRectRgn(2, 0, 6, 40);
  SelectClipRgn(c.dc, clip);
  DeleteObject(clip);
  draw(red, 9);
  expectRow(9, 2, 6, 2);
  SelectClipRgn(c.dc, nullptr);
  draw(red, 10);
  expectRow(10, 0, 10, 2);

  // The colour table replaced: the same pen now finds its colour at another index.
  RGBQUAD swapped[2] = {{0, 255, 0, 0}, {0, 0, 255, 0}};  // index 2 green, index 3 red
  SetDIBColorTable(c.dc, 2, 2, swapped);
  draw(red, 11);
  expectRow(11, 0, 10, 3);

  // A wide pen: two device rows at one to one, four once the viewport doubles, two again after.
  draw(wide, 14);
  EXPECT_EQ(rowsOf(c, 5, 4), 2);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.dc, 1, 1, nullptr);
  SetViewportExtEx(c.dc, 2, 2, nullptr);
  HGDIOBJ old = SelectObject(c.dc, wide);
  MoveToEx(c.dc, 0, 10, nullptr);  // device row 20
  LineTo(c.dc, 5, 10);
  SelectObject(c.dc, old);
  EXPECT_EQ(rowsOf(c, 5, 4), 6);
  EXPECT_EQ(c.at(5, 18), 4);
  EXPECT_EQ(c.at(5, 21), 4);
  EXPECT_EQ(c.at(5, 22), 0);
  SetViewportExtEx(c.dc, 1, 1, nullptr);
  draw(wide, 30);
  EXPECT_EQ(rowsOf(c, 5, 4), 8);
  EXPECT_EQ(c.at(5, 29), 4);
  EXPECT_EQ(c.at(5, 31), 0);
  SetMapMode(c.dc, MM_TEXT);

  // Another bitmap selected: lines go to it, and back to the first once it is selected again.
  std::vector<uint8_t> mem(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  BITMAPINFO* info = (BITMAPINFO*)mem.data();
  info->bmiHeader = {40, 12, 4, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
  for (int i = 0; i < 256; ++i) info->bmiColors[i] = {255, 255, 255, 0};  // white but index 1
  info->bmiColors[1] = {0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP other = CreateDIBSection(c.dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(other, nullptr);
  HGDIOBJ first = SelectObject(c.dc, other);
  draw(black, 35);  // outside the small bitmap: nothing anywhere
  draw(black, 1);
  SelectObject(c.dc, first);
  draw(black, 36);
  const uint8_t* otherRow1 = (const uint8_t*)bits + (4 - 1 - 1) * 12;  // bottom-up rows of 12 bytes
  for (int x = 0; x < 12; ++x) EXPECT_EQ(otherRow1[x], x < 10 ? 1 : 0) << x;
  expectRow(35, 0, 0, 0);
  expectRow(36, 0, 10, 1);
  DeleteObject(other);
  for (HPEN p : {black, red, green, wide}) DeleteObject(p);
}

}  // namespace

namespace {

// A line drawn with a pen in one step, against the three steps it stands for: the pen selected,
// the line, the pen before selected again. Same pixels, position and selection, in each state the
// pens can be in.
struct PenRun {
  std::string picture;
  POINT position{};
  std::string selected;  // the role of the pen selected afterwards
};

enum class PenCase { Another, Same, LineDeletedElsewhere, SelectedDeleted, Dead, WideScaled };

PenRun runPenCase(PenCase which, bool oneStep) {
  const std::vector<COLORREF> table = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255)};
  TestCanvas c(12, 8, 8, table);
  TestCanvas elsewhere(2, 2, 8, table);
  HPEN before = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HPEN pen = CreatePen(PS_SOLID, which == PenCase::WideScaled ? 2 : 0,
                       which == PenCase::WideScaled ? RGB(0, 0, 255) : RGB(255, 0, 0));
  HGDIOBJ original = SelectObject(c.dc, which == PenCase::Same ? pen : before);
  switch (which) {
    case PenCase::LineDeletedElsewhere:
      SelectObject(elsewhere.dc, pen);
      DeleteObject(pen);  // waits: selected in the other context
      break;
    case PenCase::SelectedDeleted:
      DeleteObject(before);
      break;
    case PenCase::Dead:
      DeleteObject(pen);
      break;
    case PenCase::WideScaled:
      SetMapMode(c.dc, MM_ANISOTROPIC);
      SetWindowExtEx(c.dc, 1, 1, nullptr);
      SetViewportExtEx(c.dc, 2, 2, nullptr);
      break;
    default:
      break;
  }
  MoveToEx(c.dc, 0, 1, nullptr);
  for (POINT p : {POINT{5, 1}, POINT{5, 3}, POINT{1, 3}}) {
    if (oneStep) {
      LineToWithPen(c.dc, pen, p.x, p.y);
    } else {
      HGDIOBJ old = SelectObject(c.dc, pen);
      LineTo(c.dc, p.x, p.y);
      if (old) SelectObject(c.dc, old);
    }
  }
  PenRun r;
  r.picture = c.picture();
  GetCurrentPositionEx(c.dc, &r.position);
  HGDIOBJ now = GetCurrentObject(c.dc, OBJ_PEN);
  r.selected = now == (HGDIOBJ)pen      ? "line pen"
               : now == (HGDIOBJ)before ? "pen before"
               : now == original        ? "original"
                                        : "other";
  SelectObject(c.dc, original);
  SelectObject(elsewhere.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  DeleteObject(before);
  return r;
}

TEST(RasterState, ALineWithItsPenIsTheLineBetweenTwoSelections) {
  const struct {
    PenCase which;
    const char* name;
  } cases[] = {{PenCase::Another, "another pen selected"},
               {PenCase::Same, "the pen itself selected"},
               {PenCase::LineDeletedElsewhere, "the pen deleted while selected elsewhere"},
               {PenCase::SelectedDeleted, "the selected pen deleted while selected"},
               {PenCase::Dead, "a deleted pen"},
               {PenCase::WideScaled, "a wide pen under a doubled viewport"}};
  for (const auto& k : cases) {
    PenRun one = runPenCase(k.which, true), three = runPenCase(k.which, false);
    EXPECT_EQ(one.picture, three.picture) << k.name;
    EXPECT_EQ(one.position.x, three.position.x) << k.name;
    EXPECT_EQ(one.position.y, three.position.y) << k.name;
    EXPECT_EQ(one.selected, three.selected) << k.name;
  }
  // The plain case drawn where the three lines lie: (0,1)-(5,1), (5,1)-(5,3), (5,3)-(1,3), each
  // without its last pixel, in red (index 2); the pen before stays selected.
  PenRun plain = runPenCase(PenCase::Another, true);
  EXPECT_EQ(plain.picture, rows({"............", "aaaaaa......", ".....a......", "..aaaa......", "............",
                                 "............", "............", "............"}));
  EXPECT_EQ(plain.selected, "pen before");
  EXPECT_EQ(plain.position.x, 1);
  EXPECT_EQ(plain.position.y, 3);
  // A pen that cannot be selected leaves the line to the pen selected (black, index 1).
  PenRun dead = runPenCase(PenCase::Dead, true);
  EXPECT_EQ(dead.picture.substr(13, 6), "######");
}

}  // namespace

namespace {

// Thin lines against their rule worked out here: step k along the major axis lands on the pixel
// whose minor coordinate is the nearest to the line, halves rounded away from the start, that is
// v0 + sv * floor((2k|dv| + |du|) / 2|du|), for k = 0 .. |du| - 1 (the last pixel left out); only
// pixels inside the clip are set. Lines of every direction, starting and ending inside, outside
// and across the clip.
TEST(RasterLines, ThinLinesSetTheNearestPixelOfEveryStep) {
  const int W = 40, H = 30;
  const RECT clip = {3, 2, 35, 27};
  Lcg32 lcg{7};
  auto rnd = [&](int lo, int hi) { return lcg.between(lo, hi); };
  for (int bpp : {8, 1}) {
    for (int i = 0; i < 400; ++i) {
      int x0 = rnd(-20, W + 20), y0 = rnd(-20, H + 20);
      int x1 = i % 4 == 0 ? x0 + rnd(-3, 3) : rnd(-20, W + 20), y1 = i % 4 == 0 ? y0 + rnd(-3, 3) : rnd(-20, H + 20);
      TestCanvas c(W, H, bpp, kTable);
      HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
      SelectClipRgn(c.dc, region);
      DeleteObject(region);
      line(c.dc, 0, x0, y0, x1, y1);
      std::vector<std::string> want(H, std::string(W, '.'));
      int dx = x1 - x0, dy = y1 - y0;
      bool xMajor = std::abs(dx) >= std::abs(dy);
      int du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
      int su = du > 0 ? 1 : -1, sv = dv > 0 ? 1 : -1;
      long adu = std::abs(du), adv = std::abs(dv);
      for (long k = 0; k < adu; ++k) {
        long u = (xMajor ? x0 : y0) + su * k;
        long v = (xMajor ? y0 : x0) + sv * ((2 * k * adv + adu) / (2 * adu));
        long x = xMajor ? u : v, y = xMajor ? v : u;
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) want[y][x] = '#';
      }
      std::string expected;
      for (const std::string& row : want) expected += row + "\n";
      ASSERT_EQ(c.picture(), expected) << bpp << " bit, line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
  }
}

}  // namespace
