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

#include "tests/win/win_test_util.h"

namespace {

const std::vector<COLORREF> kTable = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)};

std::string tempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/rvx_win_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b.at(at) | (uint32_t)b.at(at + 1) << 8 | (uint32_t)b.at(at + 2) << 16 | (uint32_t)b.at(at + 3) << 24;
}
int32_t i32(const std::vector<uint8_t>& b, size_t at) { return (int32_t)u32(b, at); }
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b.at(at) | b.at(at + 1) << 8); }
int16_t i16(const std::vector<uint8_t>& b, size_t at) { return (int16_t)u16(b, at); }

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

// Expected size of a fixed-size record, 0 for variable ones.
uint32_t fixedSize(uint32_t type) {
  switch (type) {
    case 9: case 10: case 11: case 12: case 27: case 54: return 16;    // extents, origins, move, line
    case 17: case 19: case 37: case 40: return 12;                     // modes, select, delete
    case 38: return 28;                                                // create pen
    case 39: return 24;                                                // create brush
    case 76: return 100;                                               // bitblt without a source
    case 14: return 20;                                                // eof
    default: return 0;
  }
}

struct EmfCheck {
  std::vector<std::pair<uint32_t, size_t>> records;  // type, offset
  std::set<uint32_t> deleted;
};

// Walks an enhanced metafile as the format lays it out and checks every rule it can.
EmfCheck checkEmf(const std::vector<uint8_t>& b) {
  EmfCheck out;
  EXPECT_GE(b.size(), 108u);
  if (b.size() < 108) return out;
  EXPECT_EQ(u32(b, 0), 1u);                    // EMR_HEADER
  uint32_t headerSize = u32(b, 4);
  EXPECT_GE(headerSize, 88u);
  EXPECT_EQ(u32(b, 40), 0x464D4520u);          // " EMF"
  EXPECT_EQ(u32(b, 44), 0x10000u);
  EXPECT_EQ(u32(b, 48), b.size());             // nBytes
  uint32_t nRecords = u32(b, 52);
  uint16_t nHandles = u16(b, 56);
  EXPECT_EQ(u32(b, 72), 1024u);                // szlDevice
  EXPECT_EQ(u32(b, 76), 768u);
  EXPECT_EQ(u32(b, 80), 271u);                 // szlMillimeters
  EXPECT_EQ(u32(b, 84), 203u);
  std::set<uint32_t> live;
  uint32_t highest = 0;
  const std::set<uint32_t> known = {3, 8, 9, 10, 11, 12, 14, 17, 19, 27, 37, 38, 39, 40, 54, 75, 76, 86, 91};
  size_t at = headerSize;
  out.records.push_back({1, 0});
  while (at < b.size()) {
    EXPECT_LE(at + 8, b.size());
    uint32_t type = u32(b, at), size = u32(b, at + 4);
    EXPECT_GE(size, 8u);
    EXPECT_EQ(size % 4, 0u) << "record " << type;
    EXPECT_LE(at + size, b.size());
    if (size < 8 || at + size > b.size()) break;
    EXPECT_TRUE(known.count(type)) << "unexpected record " << type;
    if (uint32_t f = fixedSize(type)) {
      EXPECT_EQ(size, f) << "record " << type;
    }
    switch (type) {
      case 38:
      case 39: {
        uint32_t slot = u32(b, at + 8);
        EXPECT_GE(slot, 1u);                   // slot 0 is the metafile's own
        EXPECT_FALSE(live.count(slot)) << "slot " << slot << " made twice";
        live.insert(slot);
        highest = std::max(highest, slot);
        break;
      }
      case 37: {
        uint32_t h = u32(b, at + 8);
        if (!(h & 0x80000000u)) {
          EXPECT_TRUE(live.count(h)) << "select of unknown slot " << h;
        } else {
          EXPECT_LE(h & 0x7FFFFFFFu, 18u);
        }
        break;
      }
      case 40: {
        uint32_t h = u32(b, at + 8);
        EXPECT_TRUE(live.count(h));
        live.erase(h);
        out.deleted.insert(h);
        break;
      }
      case 3:
      case 86: {
        uint32_t n = u32(b, at + 24);
        uint32_t pt = type == 3 ? 8 : 4;
        EXPECT_EQ(size, (28 + pt * n + 3) / 4 * 4);
        break;
      }
      case 8:
      case 91: {
        uint32_t polys = u32(b, at + 24), n = u32(b, at + 28);
        uint32_t pt = type == 8 ? 8 : 4;
        EXPECT_EQ(size, (32 + 4 * polys + pt * n + 3) / 4 * 4);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < polys; ++i) sum += u32(b, at + 32 + 4 * i);
        EXPECT_EQ(sum, n);
        break;
      }
      case 75: {
        uint32_t cb = u32(b, at + 8);
        EXPECT_EQ(size, 16 + cb);
        if (cb) {
          EXPECT_EQ(u32(b, at + 16), 32u);       // RGNDATAHEADER size
          EXPECT_EQ(u32(b, at + 20), 1u);        // rectangles
          EXPECT_EQ(cb, 32 + 16 * u32(b, at + 24));
        }
        break;
      }
      case 76:
        EXPECT_EQ(u32(b, at + 40), 0x00F00021u);  // PATCOPY
        EXPECT_EQ(u32(b, at + 88), 0u);           // no source bitmap
        break;
      case 14:
        EXPECT_EQ(at + size, b.size()) << "EOF is not last";
        EXPECT_EQ(u32(b, at + 16), 20u);
        break;
    }
    out.records.push_back({type, at});
    at += size;
  }
  EXPECT_EQ(out.records.size(), nRecords);
  EXPECT_EQ(nHandles, highest + 1);
  return out;
}

// Plays an enhanced metafile onto a context with the GDI calls, record by record.
void playEmf(const std::vector<uint8_t>& b, HDC dc) {
  std::map<uint32_t, HGDIOBJ> table;
  size_t at = u32(b, 4);
  std::vector<POINT> pts;
  std::vector<INT> counts;
  while (at + 8 <= b.size()) {
    uint32_t type = u32(b, at), size = u32(b, at + 4);
    auto p = [&](int i) { return i32(b, at + 8 + 4 * i); };
    switch (type) {
      case 17: SetMapMode(dc, p(0)); break;
      case 10: SetWindowOrgEx(dc, p(0), p(1), nullptr); break;
      case 9: SetWindowExtEx(dc, p(0), p(1), nullptr); break;
      case 12: SetViewportOrgEx(dc, p(0), p(1), nullptr); break;
      case 19: SetPolyFillMode(dc, p(0)); break;
      case 75:
        if (p(0) == 0) {
          SelectClipRgn(dc, nullptr);
        } else {
          HRGN r = CreateRectRgn(p(6), p(7), p(8), p(9));
          SelectClipRgn(dc, r);
          DeleteObject(r);
        }
        break;
      case 38: table[(uint32_t)p(0)] = CreatePen(p(1), p(2), (COLORREF)p(4)); break;
      case 39:
        table[(uint32_t)p(0)] = p(1) == 1 ? GetStockObject(NULL_BRUSH) : CreateSolidBrush((COLORREF)p(2));
        break;
      case 37: {
        uint32_t h = (uint32_t)p(0);
        SelectObject(dc, (h & 0x80000000u) ? GetStockObject((int)(h & 0xFF)) : table[h]);
        break;
      }
      case 40: DeleteObject(table[(uint32_t)p(0)]); break;
      case 27: MoveToEx(dc, p(0), p(1), nullptr); break;
      case 54: LineTo(dc, p(0), p(1)); break;
      case 3: case 86: case 8: case 91: {
        bool poly = type == 8 || type == 91, small = type == 86 || type == 91;
        uint32_t polys = poly ? u32(b, at + 24) : 1, n = u32(b, at + (poly ? 28 : 24));
        size_t q = at + (poly ? 32 : 28);
        counts.clear();
        for (uint32_t i = 0; i < polys; ++i) counts.push_back(poly ? (INT)u32(b, q + 4 * i) : (INT)n);
        if (poly) q += 4 * polys;
        pts.clear();
        for (uint32_t i = 0; i < n; ++i)
          pts.push_back(small ? POINT{i16(b, q + 4 * i), i16(b, q + 4 * i + 2)}
                              : POINT{i32(b, q + 8 * i), i32(b, q + 8 * i + 4)});
        if (poly) PolyPolygon(dc, pts.data(), counts.data(), (int)polys);
        else Polygon(dc, pts.data(), (int)n);
        break;
      }
      case 76: {
        RECT r = {p(4), p(5), p(4) + p(6), p(5) + p(7)};
        FillRect(dc, &r, (HBRUSH)GetCurrentObject(dc, OBJ_BRUSH));
        break;
      }
    }
    at += size;
  }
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
  std::vector<uint8_t> b = readFile(f.emf);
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
  playEmf(readFile(f.emf), replay.dc);
  EXPECT_EQ(replay.picture(), direct.picture());
  // The scene's parts are where they should be (y up, margin 10).
  EXPECT_EQ(direct.at(100, 12), 3);  // far-away polygon: green band at the top
  EXPECT_EQ(direct.at(100, 50), 2);  // far-away wide line
  EXPECT_EQ(direct.at(40, 70), 1);   // ring of the polygon pair
  EXPECT_EQ(direct.at(50, 65), 0);   // its hole
  EXPECT_EQ(direct.at(140, 75), 3);  // triangle
  EXPECT_EQ(direct.at(5, 5), 0);     // margin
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

struct WmfRecord {
  uint16_t function;
  size_t at;  // offset of the parameters
  uint32_t words;
};

std::vector<WmfRecord> checkWmf(const std::vector<uint8_t>& b) {
  std::vector<WmfRecord> out;
  EXPECT_GE(b.size(), 18u);
  if (b.size() < 18) return out;
  EXPECT_EQ(u16(b, 0), 1);       // in memory / disk
  EXPECT_EQ(u16(b, 2), 9);       // header words
  EXPECT_EQ(u16(b, 4), 0x0300);
  EXPECT_EQ(u32(b, 6) * 2, b.size());
  uint16_t objects = u16(b, 10);
  uint32_t maxRecord = u32(b, 12), seenMax = 0;
  size_t at = 18;
  std::set<int> live;
  while (at + 6 <= b.size()) {
    uint32_t words = u32(b, at);
    uint16_t fn = u16(b, at + 4);
    EXPECT_GE(words, 3u);
    EXPECT_LE(at + words * 2, b.size());
    if (words < 3 || at + words * 2 > b.size()) break;
    seenMax = std::max(seenMax, words);
    out.push_back({fn, at + 6, words});
    if (fn == 0x02FA || fn == 0x02FC) {
      int slot = 0;
      while (live.count(slot)) ++slot;  // the lowest free slot is taken
      live.insert(slot);
      EXPECT_LT(slot, objects);
    } else if (fn == 0x01F0) {
      EXPECT_TRUE(live.erase(i16(b, at + 6)));
    } else if (fn == 0x012D) {
      EXPECT_TRUE(live.count(i16(b, at + 6)));
    } else if (fn == 0x0324) {
      EXPECT_EQ(words, 4u + 2 * u16(b, at + 6));
    } else if (fn == 0x0538) {
      uint16_t polys = u16(b, at + 6);
      uint32_t n = 0;
      for (int i = 0; i < polys; ++i) n += u16(b, at + 8 + 2 * i);
      EXPECT_EQ(words, 4u + polys + 2 * n);
    }
    at += words * 2;
    if (fn == 0) break;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_FALSE(out.empty());
  if (!out.empty()) {
    EXPECT_EQ(out.back().function, 0);
  }
  EXPECT_EQ(seenMax, maxRecord);
  return out;
}

std::vector<uint8_t> wmfBitsOf(HENHMETAFILE emf) {
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, GetDC(nullptr));
  EXPECT_GT(size, 0u);
  std::vector<uint8_t> bits(size);
  EXPECT_EQ(GetWinMetaFileBits(emf, size, bits.data(), MM_TEXT, GetDC(nullptr)), size);
  return bits;
}

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool ok = false;
};

Png readPng(const std::string& path) {
  Png out;
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return out;
  out.width = (int)img.width;
  out.height = (int)img.height;
  out.ok = true;
  return out;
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
  std::string cmd = "wmf2gd --maxwidth=200 --maxheight=100 --maxsize -t png -o '" + f.png + "' '" + f.wmf +
                    "' >/dev/null 2>&1";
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
  std::vector<uint8_t> w = readFile(f.emf);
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
  unsigned seed = 99;
  auto any = [&]() {
    seed = seed * 1103515245u + 12345u;
    unsigned hi = seed;
    seed = seed * 1103515245u + 12345u;
    return (int)((hi & 0xFFFF0000u) | (seed >> 16));
  };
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
