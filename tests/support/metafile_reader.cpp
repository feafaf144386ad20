/*
 * Reads metafile and PNG bytes for tests. checkEmf and checkWmf walk the records by the size each
 * one states, test sizes, object slots and the header's totals with gtest expectations, and return
 * the records they passed. A failed expectation does not stop a walk, but a record size that would
 * lose the place does. playEmf repeats an enhanced metafile's records as GDI calls without
 * checking them, so its bytes should pass checkEmf first.
 */
#include "tests/support/metafile_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <map>

namespace mfread {

// at() throws when an offset lies past the end, so a cut-off record raises an exception instead of
// yielding stray bytes.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b.at(at) | (uint32_t)b.at(at + 1) << 8 | (uint32_t)b.at(at + 2) << 16 | (uint32_t)b.at(at + 3) << 24;
}
int32_t i32(const std::vector<uint8_t>& b, size_t at) { return (int32_t)u32(b, at); }
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b.at(at) | b.at(at + 1) << 8); }
int16_t i16(const std::vector<uint8_t>& b, size_t at) { return (int16_t)u16(b, at); }

namespace {

// Expected size of a fixed-size record, 0 for variable ones.
uint32_t fixedSize(uint32_t type) {
  switch (type) {
    case 9:
    case 10:
    case 11:
    case 12:
    case 27:
    case 54:
      return 16;  // extents, origins, move, line
    case 17:
    case 19:
    case 37:
    case 40:
      return 12;  // modes, select, delete
    case 38:
      return 28;  // create pen
    case 39:
      return 24;  // create brush
    case 76:
      return 100;  // bitblt without a source
    case 14:
      return 20;  // eof
    default:
      return 0;
  }
}

}  // namespace

// Walks an enhanced metafile as the format lays it out and checks every rule it can.
EmfCheck checkEmf(const std::vector<uint8_t>& b) {
  EmfCheck out;
  EXPECT_GE(b.size(), 108u);
  if (b.size() < 108) return out;
  EXPECT_EQ(u32(b, 0), 1u);  // EMR_HEADER
  uint32_t headerSize = u32(b, 4);
  EXPECT_GE(headerSize, 88u);
  EXPECT_EQ(u32(b, 40), 0x464D4520u);  // " EMF"
  EXPECT_EQ(u32(b, 44), 0x10000u);
  EXPECT_EQ(u32(b, 48), b.size());  // nBytes
  uint32_t nRecords = u32(b, 52);
  uint16_t nHandles = u16(b, 56);
  // The reference device: a size in pixels and in millimetres (its resolution), and the same
  // size again in micrometres.
  EXPECT_GT(i32(b, 72), 0);  // szlDevice
  EXPECT_GT(i32(b, 76), 0);
  EXPECT_GT(i32(b, 80), 0);  // szlMillimeters
  EXPECT_GT(i32(b, 84), 0);
  // The micrometre fields exist only in headers of 108 bytes or more; shorter ones, from 88 bytes,
  // are accepted without them.
  if (headerSize >= 108) {
    EXPECT_EQ(u32(b, 100), u32(b, 80) * 1000);  // szlMicrometers
    EXPECT_EQ(u32(b, 104), u32(b, 84) * 1000);
  }
  std::set<uint32_t> live;
  uint32_t highest = 0;
  const std::set<uint32_t> known = {3, 8, 9, 10, 11, 12, 14, 17, 19, 27, 37, 38, 39, 40, 54, 75, 76, 86, 91};
  size_t at = headerSize;
  // The header counts as the first record, since nRecords includes it; the walk itself starts
  // behind it.
  out.records.push_back({1, 0});
  while (at < b.size()) {
    EXPECT_LE(at + 8, b.size());
    uint32_t type = u32(b, at), size = u32(b, at + 4);
    EXPECT_GE(size, 8u);
    EXPECT_EQ(size % 4, 0u) << "record " << type;
    EXPECT_LE(at + size, b.size());
    // The expectations above only report. Without this break a size of 0 would keep the loop on
    // one record for ever.
    if (size < 8 || at + size > b.size()) break;
    EXPECT_TRUE(known.count(type)) << "unexpected record " << type;
    if (uint32_t f = fixedSize(type)) {
      EXPECT_EQ(size, f) << "record " << type;
    }
    switch (type) {
      case 38:
      case 39: {
        uint32_t slot = u32(b, at + 8);
        EXPECT_GE(slot, 1u);  // slot 0 is the metafile's own
        EXPECT_FALSE(live.count(slot)) << "slot " << slot << " made twice";
        live.insert(slot);
        highest = std::max(highest, slot);
        break;
      }
      case 37: {
        uint32_t h = u32(b, at + 8);
        // The top bit marks a stock object, which no record makes; the rest of the number is its
        // index.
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
        // 28 bytes precede the points: type, size, bounds and count. Five 16-bit points give 28 +
        // 20 = 48.
        EXPECT_EQ(size, (28 + pt * n + 3) / 4 * 4);
        break;
      }
      case 8:
      case 91: {
        uint32_t polys = u32(b, at + 24), n = u32(b, at + 28);
        uint32_t pt = type == 8 ? 8 : 4;
        // Each polygon adds a 4-byte count ahead of the points: two rings of four 16-bit points
        // give 32 + 8 + 32 = 72.
        EXPECT_EQ(size, (32 + 4 * polys + pt * n + 3) / 4 * 4);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < polys; ++i) sum += u32(b, at + 32 + 4 * i);
        EXPECT_EQ(sum, n);
        break;
      }
      case 75: {
        uint32_t cb = u32(b, at + 8);
        EXPECT_EQ(size, 16 + cb);
        // A region of no bytes is allowed and has no header to check; playEmf takes it as removing
        // the clip.
        if (cb) {
          EXPECT_EQ(u32(b, at + 16), 32u);  // RGNDATAHEADER size
          EXPECT_EQ(u32(b, at + 20), 1u);   // rectangles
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
  // Handles are counted with the reserved slot 0, so a highest slot of 2 needs 3.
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
    // Parameter i of the record as a signed 32-bit value: p(0) lies 8 bytes in, behind type and
    // size.
    auto p = [&](int i) { return i32(b, at + 8 + 4 * i); };
    switch (type) {
      case 17:
        SetMapMode(dc, p(0));
        break;
      case 10:
        SetWindowOrgEx(dc, p(0), p(1), nullptr);
        break;
      case 9:
        SetWindowExtEx(dc, p(0), p(1), nullptr);
        break;
      case 12:
        SetViewportOrgEx(dc, p(0), p(1), nullptr);
        break;
      case 19:
        SetPolyFillMode(dc, p(0));
        break;
      case 75:
        if (p(0) == 0) {
          SelectClipRgn(dc, nullptr);
        } else {
          // p(6) to p(9) start 32 bytes into the record, at the bounding rectangle in the region
          // header. SelectClipRgn works with a copy, so the region can be deleted at once.
          HRGN r = CreateRectRgn(p(6), p(7), p(8), p(9));
          SelectClipRgn(dc, r);
          DeleteObject(r);
        }
        break;
      case 38:
        // p(3) is passed over: the pen width is stored as a point and its x alone counts.
        table[(uint32_t)p(0)] = CreatePen(p(1), p(2), (COLORREF)p(4));
        break;
      case 39:
        table[(uint32_t)p(0)] = p(1) == 1 ? GetStockObject(NULL_BRUSH) : CreateSolidBrush((COLORREF)p(2));
        break;
      case 37: {
        uint32_t h = (uint32_t)p(0);
        SelectObject(dc, (h & 0x80000000u) ? GetStockObject((int)(h & 0xFF)) : table[h]);
        break;
      }
      case 40:
        DeleteObject(table[(uint32_t)p(0)]);
        break;
      case 27:
        MoveToEx(dc, p(0), p(1), nullptr);
        break;
      case 54:
        LineTo(dc, p(0), p(1));
        break;
      case 3:
      case 86:
      case 8:
      case 91: {
        // Types 86 and 91 hold points of two 16-bit numbers, 3 and 8 points of two 32-bit ones. A
        // single polygon gets a count list of one entry, and q moves past the counts only when the
        // record holds them.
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
        if (poly)
          PolyPolygon(dc, pts.data(), counts.data(), (int)polys);
        else
          Polygon(dc, pts.data(), (int)n);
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

std::vector<WmfRecord> checkWmf(const std::vector<uint8_t>& b) {
  std::vector<WmfRecord> out;
  EXPECT_GE(b.size(), 18u);
  if (b.size() < 18) return out;
  EXPECT_EQ(u16(b, 0), 1);  // in memory / disk
  EXPECT_EQ(u16(b, 2), 9);  // header words
  EXPECT_EQ(u16(b, 4), 0x0300);
  // Sizes in this format count 16-bit words, hence the doubling here and in the walk.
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
      // After slots 0, 1 and 2 are made and 1 is deleted, the next object gets 1 again.
      int slot = 0;
      while (live.count(slot)) ++slot;  // the lowest free slot is taken
      live.insert(slot);
      EXPECT_LT(slot, objects);
    } else if (fn == 0x01F0) {
      // erase gives the number removed, so this both frees the slot and reports a delete of one
      // that was not live.
      EXPECT_TRUE(live.erase(i16(b, at + 6)));
    } else if (fn == 0x012D) {
      EXPECT_TRUE(live.count(i16(b, at + 6)));
    } else if (fn == 0x0324) {
      EXPECT_EQ(words, 4u + 2 * u16(b, at + 6));
    } else if (fn == 0x0538) {
      uint16_t polys = u16(b, at + 6);
      uint32_t n = 0;
      for (int i = 0; i < polys; ++i) n += u16(b, at + 8 + 2 * i);
      // Three words of size and function, one for the polygon count, one per polygon and two per
      // point: two triangles take 4 + 2 + 12 = 18.
      EXPECT_EQ(words, 4u + polys + 2 * n);
    }
    at += words * 2;
    // Function 0 ends the records; the size test after the loop then fails if bytes follow it.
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

Png readPng(const std::string& path) {
  Png out;
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
  img.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  // On this failure rgb already has its full length while the size stays 0, so callers must go by
  // ok.
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return out;
  out.width = (int)img.width;
  out.height = (int)img.height;
  out.ok = true;
  return out;
}
}  // namespace mfread
