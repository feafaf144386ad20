// Metafiles: the enhanced metafile is checked record by record by a reader written here from
// the format (types, sizes, header, handle table), replayed onto a raster canvas and compared
// with the direct drawing; the Windows metafile is checked the same way and rasterised by
// libwmf's wmf2gd, a program from outside this project.
#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/support/lcg.h"
#include "tests/support/metafile_reader.h"
#include "tests/win/win_test_util.h"
#include "tests/support/read_file.h"

namespace {

using namespace mfread;

const std::vector<COLORREF> kTable = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)};

std::string tempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/rvx_win_" + std::to_string(getpid()) + "_" + name;
}

// The scene of a 200 x 100 page with margin 10, drawn as a render does. `outsidePen` was made
// before the context and is deleted while the context is still open.
void drawScene(HDC dc, HPEN outsidePen) {
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT page = {0, 0, 200, 100};
  FillRect(dc, &page, white);
  DeleteObject(white);
  HRGN rgn = CreateRectRgn(10, 10, 190, 90);
  SelectClipRgn(dc, rgn);
  DeleteObject(rgn);
  OffsetViewportOrgEx(dc, 10, 10, nullptr);
  SetMapMode(dc, MM_ANISOTROPIC);
  SIZE ext;
  GetWindowExtEx(dc, &ext);
  SetWindowOrgEx(dc, 0, 80, nullptr);
  SetWindowExtEx(dc, ext.cx, -ext.cy, nullptr);
  SetPolyFillMode(dc, ALTERNATE);

  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  HPEN red = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(dc, green);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  const POINT huge[] = {{-100000000, 75}, {100000000, 75}, {0, 100000000}};
  Polygon(dc, huge, 3);

  SelectObject(dc, outsidePen);
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 170, 70);
  LineTo(dc, 170, 5);
  SelectObject(dc, red);
  MoveToEx(dc, 20, 60, nullptr);
  LineTo(dc, 80, 60);
  MoveToEx(dc, INT_MIN + 1, 40, nullptr);
  LineTo(dc, INT_MAX, 40);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(outsidePen);

  SetPolyFillMode(dc, WINDING);
  const POINT tri[] = {{100, 10}, {160, 10}, {130, 35}};
  Polygon(dc, tri, 3);
  SetPolyFillMode(dc, ALTERNATE);

  SelectObject(dc, black);
  SelectObject(dc, GetStockObject(NULL_PEN));
  const POINT rings[] = {{20, 10}, {60, 10}, {60, 40}, {20, 40}, {30, 20}, {50, 20}, {50, 30}, {30, 30}};
  const INT counts[] = {4, 4};
  PolyPolygon(dc, rings, counts, 2);

  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(red);
  DeleteObject(green);
  DeleteObject(black);
}

struct Files {
  std::string emf = tempPath("scene.emf"), wmf = tempPath("scene.wmf"), png = tempPath("scene.png");
  ~Files() {
    remove(emf.c_str());
    remove(wmf.c_str());
    remove(png.c_str());
  }
};

HENHMETAFILE recordScene(const std::string& path) {
  HPEN outside = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HDC dc = CreateEnhMetaFileA(GetDC(nullptr), path.c_str(), nullptr, nullptr);
  EXPECT_NE(dc, nullptr);
  drawScene(dc, outside);
  return CloseEnhMetaFile(dc);
}

TEST(EnhancedMetafile, RecordsFollowTheFormatAndTheObjectTableRules) {
  Files f;
  HENHMETAFILE emf = recordScene(f.emf);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> b = readBytes(f.emf);
  EmfCheck c = checkEmf(b);
  // Bounds cover the page, from the background fill; the frame follows from the reference device.
  EXPECT_EQ(i32(b, 8), 0);
  EXPECT_EQ(i32(b, 12), 0);
  EXPECT_EQ(i32(b, 16), 199);
  EXPECT_EQ(i32(b, 20), 99);
  // In hundredths of a millimetre, inclusive: 200 px of 271 mm / 1024 px is 5292.97.
  EXPECT_EQ(i32(b, 24), 0);
  EXPECT_EQ(i32(b, 32), 5293 - 1);
  EXPECT_EQ(i32(b, 36), 2643 - 1);  // 100 px of 203 mm / 768 px is 2643.23
  // The pen made before the metafile gets its create record at its first selection, and its
  // deletion is recorded.
  uint32_t outsideSlot = 0;
  for (size_t i = 0; i + 1 < c.records.size(); ++i) {
    if (c.records[i].first == 38 && c.records[i + 1].first == 37) {
      int32_t width = i32(b, c.records[i].second + 16);
      if (width == 0) outsideSlot = u32(b, c.records[i].second + 8);
    }
  }
  ASSERT_NE(outsideSlot, 0u);
  EXPECT_TRUE(c.deleted.count(outsideSlot));
  EXPECT_TRUE(DeleteEnhMetaFile(emf));
  EXPECT_FALSE(DeleteEnhMetaFile(emf));
}

TEST(EnhancedMetafile, ReplayDrawsWhatTheRasterCanvasDraws) {
  Files f;
  HENHMETAFILE emf = recordScene(f.emf);
  ASSERT_NE(emf, nullptr);
  DeleteEnhMetaFile(emf);
  TestCanvas direct(200, 100, 8, kTable);
  drawScene(direct.dc, CreatePen(PS_SOLID, 0, RGB(0, 0, 0)));
  TestCanvas replay(200, 100, 8, kTable);
  playEmf(readBytes(f.emf), replay.dc);
  EXPECT_EQ(replay.picture(), direct.picture());
  // The scene's parts are where they should be (y up, margin 10).
  EXPECT_EQ(direct.at(100, 12), 3);  // far-away polygon: green band at the top
  EXPECT_EQ(direct.at(100, 50), 2);  // far-away wide line
  EXPECT_EQ(direct.at(40, 70), 1);   // ring of the polygon pair
  EXPECT_EQ(direct.at(50, 65), 0);   // its hole
  EXPECT_EQ(direct.at(140, 75), 3);  // triangle
  EXPECT_EQ(direct.at(5, 5), 0);     // margin
}

// A line drawn with its pen in one step records what the three steps it stands for record: the
// pen selected, the line, the pen before selected again.
TEST(EnhancedMetafile, ALineWithItsPenRecordsTheSelectionsAroundIt) {
  Files f;
  std::string three = tempPath("three.emf");
  for (bool oneStep : {true, false}) {
    HDC dc = CreateEnhMetaFileA(GetDC(nullptr), oneStep ? f.emf.c_str() : three.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    MoveToEx(dc, 0, 0, nullptr);
    for (int x : {10, 20}) {
      if (oneStep) {
        LineToWithPen(dc, red, x, x);
      } else {
        HGDIOBJ old = SelectObject(dc, red);
        LineTo(dc, x, x);
        if (old) SelectObject(dc, old);
      }
    }
    DeleteObject(red);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  }
  std::vector<uint8_t> one = readBytes(f.emf), other = readBytes(three);
  remove(three.c_str());
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one, other);
  // Each line between a selection of its pen and one of the pen before.
  EmfCheck c = checkEmf(one);
  int lines = 0;
  for (size_t i = 0; i < c.records.size(); ++i) {
    if (c.records[i].first != 54) continue;  // EMR_LINETO
    ++lines;
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, c.records.size());
    EXPECT_EQ(c.records[i + 1].first, 37u) << "selection after line " << lines;  // EMR_SELECTOBJECT
    size_t k = i - 1;
    while (k > 0 && c.records[k].first == 27) --k;  // EMR_MOVETOEX restating the position
    EXPECT_EQ(c.records[k].first, 37u) << "selection before line " << lines;
  }
  EXPECT_EQ(lines, 2);
}

TEST(EnhancedMetafile, UnwritablePathGivesNoContext) {
  EXPECT_EQ(CreateEnhMetaFileA(nullptr, "/nonexistent-folder/x.emf", nullptr, nullptr), nullptr);
}

TEST(EnhancedMetafile, AContextDeletedUnclosedLeavesNoFile) {
  Files f;
  HDC dc = CreateEnhMetaFileA(nullptr, f.emf.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 10, 10);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(fopen(f.emf.c_str(), "rb"), nullptr);
}

// ---- Windows metafile

std::vector<uint8_t> wmfBitsOf(HENHMETAFILE emf) {
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, GetDC(nullptr));
  EXPECT_GT(size, 0u);
  std::vector<uint8_t> bits(size);
  EXPECT_EQ(GetWinMetaFileBits(emf, size, bits.data(), MM_TEXT, GetDC(nullptr)), size);
  return bits;
}

// Rasterises a 200 x 100 page Windows metafile with libwmf and compares its colours with the
// raster canvas where that is uniform over a 5 x 5 neighbourhood, so that the two programs'
// different edge rules do not count.
void compareWithLibwmf(const std::vector<uint8_t>& wmf, const TestCanvas& direct, int minInked) {
  Files f;
  {
    std::ofstream out(f.wmf, std::ios::binary);
    out.write((const char*)wmf.data(), (std::streamsize)wmf.size());
  }
  std::string cmd =
      "wmf2gd --maxwidth=200 --maxheight=100 --maxsize -t png -o '" + f.png + "' '" + f.wmf + "' >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << "libwmf-bin (wmf2gd) must be installed";
  Png png = readPng(f.png);
  ASSERT_TRUE(png.ok);
  ASSERT_GT(png.width, 0);
  int compared = 0, agreed = 0, inked = 0, inkAgreed = 0;
  for (int y = 2; y < 98; ++y)
    for (int x = 2; x < 198; ++x) {
      int v = direct.at(x, y);
      bool uniform = true;
      for (int dy = -2; dy <= 2 && uniform; ++dy)
        for (int dx = -2; dx <= 2 && uniform; ++dx) uniform = direct.at(x + dx, y + dy) == v;
      if (!uniform) continue;
      int px = (int)((x + 0.5) * png.width / 200), py = (int)((y + 0.5) * png.height / 100);
      const uint8_t* c = &png.rgb[((size_t)py * png.width + px) * 3];
      int best = 0, bestDist = INT_MAX;
      for (int i = 0; i < 4; ++i) {
        int dr = c[0] - GetRValue(kTable[i]), dg = c[1] - GetGValue(kTable[i]), db = c[2] - GetBValue(kTable[i]);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) bestDist = d, best = i;
      }
      ++compared;
      agreed += best == v;
      if (v != 0) {
        ++inked;
        inkAgreed += best == v;
      }
    }
  ASSERT_GT(compared, 10000);
  EXPECT_GE(agreed * 100, compared * 99) << agreed << " of " << compared;
  ASSERT_GT(inked, minInked);
  EXPECT_GE(inkAgreed * 100, inked * 98) << inkAgreed << " of " << inked << " inked";
}

TEST(WindowsMetafile, SceneParsesAndLibwmfDrawsWhatTheRasterCanvasDraws) {
  Files f;
  HENHMETAFILE emf = recordScene(f.emf);
  ASSERT_NE(emf, nullptr);
  // As the canvas converts: bits, a metafile from them, a copy on the same path.
  std::vector<uint8_t> bits = wmfBitsOf(emf);
  HMETAFILE mf = SetMetaFileBitsEx((UINT)bits.size(), bits.data());
  ASSERT_NE(mf, nullptr);
  HMETAFILE copy = CopyMetaFileA(mf, f.emf.c_str());
  ASSERT_NE(copy, nullptr);
  DeleteMetaFile(copy);
  DeleteMetaFile(mf);
  DeleteEnhMetaFile(emf);
  std::vector<uint8_t> w = readBytes(f.emf);
  ASSERT_EQ(w, bits);  // the path now holds the Windows metafile
  std::vector<WmfRecord> recs = checkWmf(w);
  // Page mapping: anisotropic, window origin 0,0 and extent 200 x 100 (no placeable header).
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[0].function, 0x0103);
  EXPECT_EQ(recs[2].function, 0x020C);
  EXPECT_EQ(i16(w, recs[2].at), 100);
  EXPECT_EQ(i16(w, recs[2].at + 2), 200);

  TestCanvas direct(200, 100, 8, kTable);
  drawScene(direct.dc, CreatePen(PS_SOLID, 0, RGB(0, 0, 0)));
  compareWithLibwmf(w, direct, 1000);
}

// A chain of lines whose pen changes between them, each starting where the last one ended: in
// the Windows metafile the position is written again after every selection, before the next
// line, so that a reader ending its path at a selection (Inkscape) still draws every line.
TEST(WindowsMetafile, ThePositionIsWrittenAgainAfterEverySelection) {
  Files f;
  HDC dc = CreateEnhMetaFileA(GetDC(nullptr), f.emf.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  HPEN pens[2] = {CreatePen(PS_SOLID, 0, RGB(255, 0, 0)), CreatePen(PS_SOLID, 3, RGB(0, 0, 255))};
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  const POINT chain[] = {{10, 10}, {50, 90}, {90, 10}, {130, 90}, {170, 10}};
  MoveToEx(dc, chain[0].x, chain[0].y, nullptr);
  for (int i = 1; i < 5; ++i) {
    if (i == 3) SelectObject(dc, brush);  // a brush change too
    LineToWithPen(dc, pens[i % 2], chain[i].x, chain[i].y);
  }
  for (HPEN p : pens) DeleteObject(p);
  DeleteObject(brush);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> w = wmfBitsOf(emf);
  DeleteEnhMetaFile(emf);
  std::vector<WmfRecord> recs = checkWmf(w);
  ASSERT_FALSE(recs.empty());
  // Walk the records: a line after a selection must have a position written since it.
  bool selected = false, placed = false;
  int lines = 0;
  for (const WmfRecord& r : recs) {
    if (r.function == 0x012D) {  // META_SELECTOBJECT
      selected = true;
      placed = false;
    } else if (r.function == 0x0214) {  // META_MOVETO: y, x
      placed = true;
      // Always where the line before ended (the chain's point).
      EXPECT_EQ(i16(w, r.at + 2), chain[lines].x);
      EXPECT_EQ(i16(w, r.at), chain[lines].y);
    } else if (r.function == 0x0213) {  // META_LINETO: y, x
      EXPECT_TRUE(!selected || placed) << "line " << lines + 1 << " follows a selection without a position";
      ++lines;
      ASSERT_LT(lines, 5);
      EXPECT_EQ(i16(w, r.at + 2), chain[lines].x);
      EXPECT_EQ(i16(w, r.at), chain[lines].y);
    }
  }
  EXPECT_EQ(lines, 4);
}

TEST(WindowsMetafile, FarCoordinatesAreCutNotWrapped) {
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  RECT page = {0, 0, 300, 200};
  FillRect(dc, &page, (HBRUSH)GetStockObject(WHITE_BRUSH));
  HRGN clip = CreateRectRgn(0, 0, 300, 200);  // as a render clips, which keeps the bounds on the page
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  MoveToEx(dc, INT_MIN, 100, nullptr);
  LineTo(dc, INT_MAX, 100);
  const POINT tri[] = {{-2000000000, 0}, {2000000000, 0}, {0, 2000000000}};
  Polygon(dc, tri, 3);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> w = wmfBitsOf(emf);
  DeleteEnhMetaFile(emf);
  for (const WmfRecord& r : checkWmf(w)) {
    if (r.function == 0x0213 || r.function == 0x0214) {  // line to, move to: y, x
      EXPECT_GE(i16(w, r.at + 2), -10);
      EXPECT_LE(i16(w, r.at + 2), 310);
      EXPECT_EQ(i16(w, r.at), 100);
    }
    if (r.function == 0x0324) {
      for (int i = 0; i < u16(w, r.at); ++i) {
        EXPECT_GE(i16(w, r.at + 2 + 4 * i), -10);
        EXPECT_LE(i16(w, r.at + 2 + 4 * i), 310);
        EXPECT_LE(i16(w, r.at + 4 + 4 * i), 210);
      }
    }
  }
}

TEST(WindowsMetafile, PagesBeyondSixteenBitsAreScaledThroughTheWindowExtent) {
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  RECT page = {0, 0, 70000, 40000};
  FillRect(dc, &page, (HBRUSH)GetStockObject(WHITE_BRUSH));
  MoveToEx(dc, 60000, 30000, nullptr);
  LineTo(dc, 69000, 39000);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> w = wmfBitsOf(emf);
  DeleteEnhMetaFile(emf);
  std::vector<WmfRecord> recs = checkWmf(w);
  ASSERT_GE(recs.size(), 3u);
  int ex = i16(w, recs[2].at + 2), ey = i16(w, recs[2].at);
  ASSERT_GT(ex, 0);
  int scale = (int)std::lround(70000.0 / ex);
  EXPECT_GE(scale, 3);
  EXPECT_EQ(ey, std::lround(40000.0 / scale));
  bool sawLine = false;
  for (const WmfRecord& r : recs)
    if (r.function == 0x0213) {
      sawLine = true;
      EXPECT_EQ(i16(w, r.at + 2), std::lround(69000.0 / scale));
      EXPECT_EQ(i16(w, r.at), std::lround(39000.0 / scale));
    }
  EXPECT_TRUE(sawLine);
}

TEST(WindowsMetafile, BadBitsAreRefused) {
  const BYTE junk[20] = {7, 0, 9, 0};
  EXPECT_EQ(SetMetaFileBitsEx(sizeof junk, junk), nullptr);
  EXPECT_EQ(GetWinMetaFileBits(nullptr, 0, nullptr, MM_TEXT, nullptr), 0u);
}

TEST(WindowsMetafile, CopyToAnUnwritablePlaceFailsVisibly) {
  HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  LineTo(dc, 5, 5);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> bits = wmfBitsOf(emf);
  DeleteEnhMetaFile(emf);
  HMETAFILE mf = SetMetaFileBitsEx((UINT)bits.size(), bits.data());
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(CopyMetaFileA(mf, "/nonexistent-folder/x.wmf"), nullptr);
  EXPECT_EQ(GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, nullptr), 0u);  // deleted handle
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_FALSE(DeleteMetaFile(mf));
}

// A clip replaced and removed again: the later drawing must not stay inside the first clip.
void clipScene(HDC dc) {
  RECT page = {0, 0, 200, 100};
  FillRect(dc, &page, (HBRUSH)GetStockObject(WHITE_BRUSH));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
  const POINT all[] = {{-50, -50}, {250, -50}, {250, 150}, {-50, 150}};
  SelectObject(dc, GetStockObject(NULL_PEN));
  HRGN r = CreateRectRgn(0, 0, 100, 50);
  SelectClipRgn(dc, r);
  DeleteObject(r);
  SelectObject(dc, red);
  Polygon(dc, all, 4);
  r = CreateRectRgn(100, 50, 200, 100);
  SelectClipRgn(dc, r);
  DeleteObject(r);
  SelectObject(dc, green);
  Polygon(dc, all, 4);
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  const POINT box[] = {{20, 60}, {60, 60}, {60, 90}, {20, 90}};
  Polygon(dc, box, 4);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(red);
  DeleteObject(green);
}

TEST(WindowsMetafile, ClipChangesSurviveTheConversion) {
  HDC dc = CreateEnhMetaFileA(GetDC(nullptr), nullptr, nullptr, nullptr);
  clipScene(dc);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  ASSERT_NE(emf, nullptr);
  std::vector<uint8_t> w = wmfBitsOf(emf);
  DeleteEnhMetaFile(emf);
  checkWmf(w);
  TestCanvas direct(200, 100, 8, kTable);
  clipScene(direct.dc);
  EXPECT_EQ(direct.at(50, 25), 2);
  EXPECT_EQ(direct.at(150, 75), 3);
  EXPECT_EQ(direct.at(40, 75), 1);
  EXPECT_EQ(direct.at(150, 25), 0);
  compareWithLibwmf(w, direct, 3000);
}

}  // namespace

namespace {

// Extreme mapping and coordinates recorded into a metafile convert without crashing, and the
// result, when there is one, is a well-formed Windows metafile.
TEST(WindowsMetafile, ExtremeInputConvertsOrFailsCleanly) {
  Lcg32 lcg{99};
  auto any = [&]() { return lcg.any(); };
  for (int run = 0; run < 6; ++run) {
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    RECT page = {0, 0, 300, 200};
    FillRect(dc, &page, (HBRUSH)GetStockObject(WHITE_BRUSH));
    if (run % 2) {
      HRGN r = CreateRectRgn(10, 10, 290, 190);
      SelectClipRgn(dc, r);
      DeleteObject(r);
    }
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, run + 1, -1, nullptr);
    SetViewportExtEx(dc, run == 2 ? INT_MAX : 1, 1, nullptr);
    OffsetViewportOrgEx(dc, any(), any(), nullptr);
    for (int i = 0; i < 50; ++i) {
      HPEN pen = CreatePen(PS_SOLID, i % 3 == 0 ? INT_MAX : i % 7, RGB(0, 0, 0));
      SelectObject(dc, pen);
      MoveToEx(dc, any(), any(), nullptr);
      LineTo(dc, any(), any());
      POINT pts[4];
      for (POINT& p : pts) p = {any(), any()};
      const INT counts[] = {2, 2};
      PolyPolygon(dc, pts, counts, 2);
      SelectObject(dc, GetStockObject(BLACK_PEN));
      DeleteObject(pen);
    }
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    ASSERT_NE(emf, nullptr);
    UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, nullptr);
    if (size) {
      std::vector<uint8_t> w(size);
      ASSERT_EQ(GetWinMetaFileBits(emf, size, w.data(), MM_TEXT, nullptr), size);
      checkWmf(w);
    }
    DeleteEnhMetaFile(emf);
  }
}

}  // namespace
