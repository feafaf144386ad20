// Reads the generated vexinit.dat back with a parser of its own (not the engine's reader) and
// checks its layout, the two built-in fonts and the code-page tables; also runs the generator on
// broken input to see it refuse.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

std::string binDir() {
  const char* env = std::getenv("RVX_BIN_DIR");
  return env && *env ? env : RVX_BIN_DIR;
}
std::string sourceDir() {
  const char* env = std::getenv("RVX_SOURCE_DIR");
  return env && *env ? env : RVX_SOURCE_DIR;
}

// Layout constants of the file format: table slots, shape counts and data sizes of the fonts.
constexpr int kSlots = 38;
constexpr size_t kSimplexShapes = 100, kSimplexBytes = 4998;
constexpr size_t kGdtShapes = 103, kGdtBytes = 4832;

struct Font {
  std::vector<std::pair<uint16_t, int32_t>> index;
  std::vector<uint8_t> data;
  const std::pair<uint16_t, int32_t>* find(uint16_t code) const {
    for (const auto& e : index)
      if (e.first == code) return &e;
    return nullptr;
  }
};

struct Table {
  uint16_t single[128];
  std::vector<uint16_t> codes, unicode;
  size_t end = 0;  // file offset just past the table
};

// Bounds-checked little-endian reader over the file.
struct Cursor {
  const std::vector<uint8_t>& b;
  size_t pos;
  bool ok = true;
  uint8_t u8() {
    if (pos >= b.size()) {
      ok = false;
      return 0;
    }
    return b[pos++];
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(u8()) << (8 * k);
    return static_cast<int32_t>(v);
  }
};

struct VexFile {
  std::vector<uint8_t> bytes;
  size_t signatureLength = 0;  // including the 0 byte
  int32_t offsets[kSlots] = {};
  size_t fixedEnd = 0;  // first byte after the GDT data
  Font simplex, gdt;
  std::map<int, Table> tables;
  std::string error;
};

bool readFont(Cursor& c, size_t count, size_t bytes, Font& font) {
  for (size_t k = 0; k < count; ++k) {
    uint16_t code = c.u16();
    int32_t offset = c.i32();
    font.index.emplace_back(code, offset);
  }
  if (!c.ok || c.pos + bytes > c.b.size()) return false;
  font.data.assign(c.b.begin() + static_cast<long>(c.pos), c.b.begin() + static_cast<long>(c.pos + bytes));
  c.pos += bytes;
  return true;
}

VexFile load() {
  VexFile f;
  f.bytes = readBytes(binDir() + "/vexinit.dat");
  if (f.bytes.empty()) {
    f.error = "cannot read " + binDir() + "/vexinit.dat";
    return f;
  }
  size_t zero = 0;
  while (zero < f.bytes.size() && f.bytes[zero] != 0) ++zero;
  if (zero == f.bytes.size()) {
    f.error = "no 0 byte ends the signature";
    return f;
  }
  f.signatureLength = zero + 1;
  Cursor c{f.bytes, f.signatureLength};
  for (int k = 0; k < kSlots; ++k) f.offsets[k] = c.i32();
  if (!c.ok || !readFont(c, kSimplexShapes, kSimplexBytes, f.simplex) || !readFont(c, kGdtShapes, kGdtBytes, f.gdt)) {
    f.error = "file ends inside the fixed part";
    return f;
  }
  f.fixedEnd = c.pos;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (f.offsets[slot] < 0) continue;
    Cursor t{f.bytes, static_cast<size_t>(f.offsets[slot])};
    Table table;
    for (auto& u : table.single) u = t.u16();
    uint16_t n = t.u16();
    if (!t.ok || t.pos + 4u * n > f.bytes.size()) {
      f.error = "table of slot " + std::to_string(slot) + " runs past the end of the file";
      return f;
    }
    for (uint16_t k = 0; k < n; ++k) table.codes.push_back(t.u16());
    for (uint16_t k = 0; k < n; ++k) table.unicode.push_back(t.u16());
    table.end = t.pos;
    f.tables[slot] = std::move(table);
  }
  return f;
}

const VexFile& file() {
  static const VexFile f = load();
  return f;
}

// --- shape byte code ------------------------------------------------------------------------

// Finds the end of one shape starting at `pos` (its name first): returns the offset of the byte
// after the ending 0, or 0 when the data ends first. Operand bytes are stepped over, so a 0 that
// is an operand does not end the shape.
size_t shapeEnd(const std::vector<uint8_t>& d, size_t pos) {
  auto at = [&](size_t p) -> int { return p < d.size() ? d[p] : -1; };
  while (at(pos) > 0) ++pos;  // name
  if (at(pos) < 0) return 0;
  ++pos;
  for (;;) {
    int code = at(pos++);
    if (code < 0) return 0;
    switch (code) {
      case 0:
        return pos;
      case 3:
      case 4:
      case 7:
        pos += 1;
        break;
      case 8:
      case 10:
        pos += 2;
        break;
      case 11:
        pos += 5;
        break;
      case 12:
        pos += 3;
        break;
      case 9:
        for (;;) {
          int dx = at(pos), dy = at(pos + 1);
          if (dx < 0 || dy < 0) return 0;
          pos += 2;
          if (dx == 0 && dy == 0) break;
        }
        break;
      case 13:
        for (;;) {
          int dx = at(pos), dy = at(pos + 1);
          if (dx < 0 || dy < 0) return 0;
          pos += 2;
          if (dx == 0 && dy == 0) break;
          pos += 1;  // bulge
        }
        break;
      default:
        break;  // 1, 2, 5, 6, 14, 15 and vector bytes have no operands
    }
  }
}

struct Seg {
  double x0, y0, x1, y1;
  bool operator==(const Seg&) const = default;
};

struct Drawing {
  std::vector<Seg> segs;  // pen-down strokes, arcs as short chords
  double endX = 0, endY = 0;
  std::string error;
  double minY() const {
    double m = 1e300;
    for (const auto& s : segs) m = std::min({m, s.y0, s.y1});
    return m;
  }
  double maxY() const {
    double m = -1e300;
    for (const auto& s : segs) m = std::max({m, s.y0, s.y1});
    return m;
  }
  double minX() const {
    double m = 1e300;
    for (const auto& s : segs) m = std::min({m, s.x0, s.x1});
    return m;
  }
  double maxX() const {
    double m = -1e300;
    for (const auto& s : segs) m = std::max({m, s.x0, s.x1});
    return m;
  }
};

// Interprets the codes that stroke fonts use: pen up and down, displacements, runs of them and
// octant arcs. Other codes are reported, since the built-in fonts have no use for them.
Drawing draw(const Font& font, uint16_t code) {
  Drawing g;
  auto e = font.find(code);
  if (!e) {
    g.error = "no shape";
    return g;
  }
  const auto& d = font.data;
  size_t p = static_cast<size_t>(e->second);
  auto next = [&]() -> int { return p < d.size() ? d[p++] : -1; };
  auto sbyte = [](int b) { return b > 127 ? b - 256 : b; };
  while (p < d.size() && d[p]) ++p;
  ++p;
  static const double dirs[16][2] = {{1, 0},  {1, .5},   {1, 1},   {.5, 1},   {0, 1},  {-.5, 1}, {-1, 1}, {-1, .5},
                                     {-1, 0}, {-1, -.5}, {-1, -1}, {-.5, -1}, {0, -1}, {.5, -1}, {1, -1}, {1, -.5}};
  double x = 0, y = 0;
  bool down = true;
  auto moveTo = [&](double nx, double ny) {
    if (down) g.segs.push_back({x, y, nx, ny});
    x = nx;
    y = ny;
  };
  for (;;) {
    int c = next();
    if (c < 0) {
      g.error = "runs off the data";
      return g;
    }
    if (c == 0) break;
    if (c >= 16) {
      int len = c >> 4;
      moveTo(x + len * dirs[c & 15][0], y + len * dirs[c & 15][1]);
    } else if (c == 1) {
      down = true;
    } else if (c == 2) {
      down = false;
    } else if (c == 8) {
      int dx = sbyte(next()), dy = sbyte(next());
      moveTo(x + dx, y + dy);
    } else if (c == 9) {
      for (;;) {
        int dx = sbyte(next()), dy = sbyte(next());
        if (dx == 0 && dy == 0) break;
        moveTo(x + dx, y + dy);
      }
    } else if (c == 10) {
      int r = next(), oct = next();
      bool cw = oct & 0x80;
      int s = (oct >> 4) & 7, n = oct & 15;
      if (n == 0) n = 8;
      const double q = std::numbers::pi / 4;
      double a0 = s * q, cx = x - std::cos(a0) * r, cy = y - std::sin(a0) * r;
      double sweep = (cw ? -1 : 1) * n * q;
      const int steps = 8 * n;
      for (int k = 1; k <= steps; ++k) {
        double a = a0 + sweep * k / steps;
        moveTo(cx + r * std::cos(a), cy + r * std::sin(a));
      }
    } else {
      g.error = "unexpected shape code " + std::to_string(c);
      return g;
    }
  }
  g.endX = x;
  g.endY = y;
  return g;
}

void expectSameDrawing(const Font& a, uint16_t ca, const Font& b, uint16_t cb) {
  Drawing da = draw(a, ca), db = draw(b, cb);
  EXPECT_EQ(da.error, "");
  EXPECT_EQ(db.error, "");
  EXPECT_FALSE(da.segs.empty());
  EXPECT_TRUE(da.segs == db.segs) << "shapes " << ca << " and " << cb << " differ";
}

// --- layout ---------------------------------------------------------------------------------

TEST(VexInitFile, ParsesCompletely) { ASSERT_EQ(file().error, ""); }

TEST(VexInitFile, SignatureEndsWithHAndZero) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  ASSERT_GE(f.signatureLength, 2u);
  EXPECT_EQ(f.bytes[f.signatureLength - 2], 'H');
  EXPECT_EQ(f.bytes[f.signatureLength - 1], 0);
}

TEST(VexInitFile, OffsetTableNamesEveryTableSlotButTheBuiltInOnes) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  // Slots 0 and 1 are made in memory by the engine; every other slot has a table in the file.
  EXPECT_EQ(f.offsets[0], -1);
  EXPECT_EQ(f.offsets[1], -1);
  for (int slot = 2; slot < kSlots; ++slot) {
    EXPECT_GE(f.offsets[slot], static_cast<int32_t>(f.fixedEnd)) << "slot " << slot;
    EXPECT_LT(f.offsets[slot], static_cast<int32_t>(f.bytes.size())) << "slot " << slot;
  }
}

TEST(VexInitFile, FontBlocksHaveTheirExactSizes) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  // The fixed part is the offsets, then index and data of each font, nothing in between;
  // the first table starts right after it and the tables follow one another to the end.
  EXPECT_EQ(f.fixedEnd,
            f.signatureLength + 4 * kSlots + 6 * kSimplexShapes + kSimplexBytes + 6 * kGdtShapes + kGdtBytes);
  std::map<int32_t, int> bySlotOffset;
  for (int slot = 2; slot < kSlots; ++slot) bySlotOffset[f.offsets[slot]] = slot;
  ASSERT_EQ(bySlotOffset.size(), static_cast<size_t>(kSlots - 2)) << "two slots share a table";
  size_t expect = f.fixedEnd;
  for (auto [offset, slot] : bySlotOffset) {
    EXPECT_EQ(static_cast<size_t>(offset), expect) << "gap or overlap before slot " << slot;
    expect = f.tables.at(slot).end;
  }
  EXPECT_EQ(expect, f.bytes.size()) << "bytes after the last table";
}

void checkFont(const Font& font, size_t count) {
  ASSERT_EQ(font.index.size(), count);
  for (size_t k = 1; k < font.index.size(); ++k)
    EXPECT_LT(font.index[k - 1].first, font.index[k].first) << "index not ascending at " << k;
  // Shapes in data order: each one ends with its 0 byte before the next begins.
  std::vector<std::pair<int32_t, uint16_t>> byOffset;
  for (auto [code, offset] : font.index) {
    ASSERT_GE(offset, 0) << "shape " << code;
    ASSERT_LT(static_cast<size_t>(offset), font.data.size()) << "shape " << code;
    byOffset.emplace_back(offset, code);
  }
  std::sort(byOffset.begin(), byOffset.end());
  size_t lastEnd = 0;
  for (size_t k = 0; k < byOffset.size(); ++k) {
    auto [offset, code] = byOffset[k];
    EXPECT_GE(static_cast<size_t>(offset), lastEnd) << "shape " << code << " overlaps";
    size_t end;
    if (code == 0) {
      // The information shape: name, above, below, modes, 0.
      end = static_cast<size_t>(offset);
      while (end < font.data.size() && font.data[end]) ++end;
      end += 4;
      ASSERT_LE(end + 1, font.data.size());
      EXPECT_EQ(font.data[end - 3], 21);
      EXPECT_EQ(font.data[end - 2], 6);
      EXPECT_EQ(font.data[end - 1], 2);
      EXPECT_EQ(font.data[end], 0);
      ++end;
    } else {
      end = shapeEnd(font.data, static_cast<size_t>(offset));
      ASSERT_NE(end, 0u) << "shape " << code << " is not ended by 0";
    }
    if (k + 1 < byOffset.size()) {
      EXPECT_LE(end, static_cast<size_t>(byOffset[k + 1].first)) << "shape " << code;
    }
    lastEnd = end;
  }
  // What follows the last shape is padding.
  for (size_t p = lastEnd; p < font.data.size(); ++p) ASSERT_EQ(font.data[p], 0) << "at " << p;
}

TEST(VexInitFile, SimplexIndexAndShapes) {
  ASSERT_EQ(file().error, "");
  checkFont(file().simplex, kSimplexShapes);
}

TEST(VexInitFile, GdtIndexAndShapes) {
  ASSERT_EQ(file().error, "");
  checkFont(file().gdt, kGdtShapes);
}

TEST(VexInitFile, ShapeWalkStepsOverZeroOperands) {
  // Code 10 with octant byte 0 (a full circle) and code 9 pairs with one zero component.
  std::vector<uint8_t> d = {'n', 0, 10, 5, 0, 9, 0, 3, 4, 0, 0, 0, 8, 0, 0, 0, 0xFF};
  EXPECT_EQ(shapeEnd(d, 0), 16u);
  std::vector<uint8_t> unended = {0, 8, 1, 2, 9, 1, 0, 0};
  EXPECT_EQ(shapeEnd(unended, 0), 0u);
}

// --- the two fonts --------------------------------------------------------------------------

std::set<uint16_t> codesOf(const Font& font) {
  std::set<uint16_t> s;
  for (auto [code, offset] : font.index) s.insert(code);
  return s;
}

TEST(VexInitFonts, SimplexHoldsAsciiLineFeedAndItsSpecialCodes) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  std::set<uint16_t> want = {0, 10, 256, 257, 258};
  for (uint16_t c = 32; c <= 126; ++c) want.insert(c);
  EXPECT_EQ(codesOf(f.simplex), want);
}

TEST(VexInitFonts, GdtHoldsTheSimplexCodesAndThreeMore) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  auto gdt = codesOf(f.gdt);
  for (uint16_t c : codesOf(f.simplex)) EXPECT_TRUE(gdt.count(c)) << c;
}

TEST(VexInitFonts, FallbackGlyphsExist) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  for (const Font* font : {&f.simplex, &f.gdt}) {
    Drawing q = draw(*font, '?');
    EXPECT_EQ(q.error, "");
    EXPECT_FALSE(q.segs.empty());
    Drawing blank = draw(*font, ' ');
    EXPECT_EQ(blank.error, "");
    EXPECT_TRUE(blank.segs.empty());
    EXPECT_GT(blank.endX, 0);
    EXPECT_EQ(blank.endY, 0);
  }
}

TEST(VexInitFonts, SpecialCodesByKind) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  // A plain shape font (SIMPLEX) keeps degree, plus-minus and diameter at 256, 257, 258; the GDT
  // font has them at '~', '`' and 'n', so those must be the same drawings, not the ASCII glyphs.
  for (uint16_t c : {256, 257, 258}) {
    Drawing g = draw(f.simplex, c);
    EXPECT_EQ(g.error, "") << c;
    EXPECT_FALSE(g.segs.empty()) << c;
  }
  expectSameDrawing(f.simplex, 256, f.gdt, '~');
  expectSameDrawing(f.simplex, 257, f.gdt, '`');
  expectSameDrawing(f.simplex, 258, f.gdt, 'n');
  EXPECT_FALSE(draw(f.simplex, '~').segs == draw(f.gdt, '~').segs);
}

TEST(VexInitFonts, GdtLettersSelectSymbols) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  std::string symbols = "abcdefghijklmnprstu";
  for (char c = 'a'; c <= 'z'; ++c) {
    Drawing s = draw(f.simplex, static_cast<uint16_t>(c)), g = draw(f.gdt, static_cast<uint16_t>(c));
    EXPECT_EQ(g.error, "") << c;
    EXPECT_FALSE(g.segs.empty()) << c;
    bool replaced = !(s.segs == g.segs);
    EXPECT_EQ(replaced, symbols.find(c) != std::string::npos) << c;
  }
  for (char c = 'A'; c <= 'Z'; ++c)
    expectSameDrawing(f.simplex, static_cast<uint16_t>(c), f.gdt, static_cast<uint16_t>(c));
}

TEST(VexInitFonts, CapitalAStandsOnTheBaseline) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  for (const Font* font : {&f.simplex, &f.gdt}) {
    Drawing a = draw(*font, 'A');
    ASSERT_EQ(a.error, "");
    ASSERT_GE(a.segs.size(), 3u);  // two slants and the bar
    EXPECT_NEAR(a.minY(), 0, 0.5);
    EXPECT_NEAR(a.maxY(), 21, 0.5);  // the fonts' height of capitals
    EXPECT_GE(a.minX(), 0);
    EXPECT_LE(a.maxX(), a.endX);
    EXPECT_EQ(a.endY, 0);
  }
}

TEST(VexInitFonts, EveryGlyphDrawsSanely) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  for (const Font* font : {&f.simplex, &f.gdt}) {
    for (auto [code, offset] : font->index) {
      if (code == 0) continue;
      Drawing g = draw(*font, code);
      ASSERT_EQ(g.error, "") << "shape " << code;
      if (code == 10) {  // line feed: moves down a line, draws nothing
        EXPECT_TRUE(g.segs.empty());
        EXPECT_EQ(g.endX, 0);
        EXPECT_LT(g.endY, -21 - 6);
        continue;
      }
      EXPECT_GT(g.endX, 0) << "shape " << code;
      EXPECT_NEAR(g.endY, 0, 1e-9) << "shape " << code;
      if (code == ' ') continue;
      ASSERT_FALSE(g.segs.empty()) << "shape " << code;
      // Within the height of capitals and the descent, with room for brackets and descenders.
      EXPECT_LE(g.maxY(), 21 + 5) << "shape " << code;
      EXPECT_GE(g.minY(), -6 - 2) << "shape " << code;
      EXPECT_GE(g.minX(), -1) << "shape " << code;
      EXPECT_LE(g.maxX(), g.endX + 2) << "shape " << code;
    }
  }
}

// --- code-page tables -----------------------------------------------------------------------

// Slot numbers of the engine's code-page table.
constexpr int kIso8859_1 = 2, kDos437 = 11, kMacRoman = 22, kJohab = 23, kDos866 = 24, kAnsi1251 = 26, kAnsi1252 = 27,
              kAnsi1253 = 28, kAnsi932 = 34, kAnsi936 = 35, kAnsi949 = 36, kAnsi950 = 37;

// Converts like the engine: single bytes through the 256-entry table, two-byte codes by search.
bool toUnicode(const Table& t, uint16_t code, uint16_t& out) {
  if (code < 128) {
    out = code;
    return true;
  }
  if (code < 256) {
    out = t.single[code - 128];
    return true;
  }
  auto it = std::lower_bound(t.codes.begin(), t.codes.end(), code);
  if (it == t.codes.end() || *it != code) return false;
  out = t.unicode[static_cast<size_t>(it - t.codes.begin())];
  return true;
}

std::set<int> leadBytes(const Table& t) {
  std::set<int> s;
  for (uint16_t c : t.codes) s.insert(c >> 8);
  return s;
}

TEST(VexInitCodePages, Conversions) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  struct Case {
    int slot;
    uint16_t code, unicode;
  } cases[] = {
      {kAnsi1252, 0x80, 0x20AC},                              // euro sign
      {kAnsi1252, 0xE9, 0x00E9},  {kAnsi1252, 0x81, 0x0081},  // undefined in 1252: the byte itself
      {kAnsi1253, 0xAA, 0x00AA},                              // undefined in 1253
      {kIso8859_1, 0xA0, 0x00A0}, {kDos437, 0x80, 0x00C7},    {kDos866, 0x80, 0x0410},    {kAnsi1251, 0xC0, 0x0410},
      {kMacRoman, 0x80, 0x00C4},  {kAnsi932, 0xB1, 0xFF71},  // half-width katakana are single bytes
      {kAnsi932, 0x82A0, 0x3042},                            // hiragana a
      {kAnsi932, 0x8140, 0x3000}, {kAnsi936, 0xB0A1, 0x554A}, {kAnsi949, 0xB0A1, 0xAC00}, {kAnsi950, 0xA440, 0x4E00},
      {kJohab, 0x8861, 0xAC00},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(f.tables.count(c.slot)) << "slot " << c.slot;
    uint16_t u = 0;
    EXPECT_TRUE(toUnicode(f.tables.at(c.slot), c.code, u)) << std::hex << c.code;
    EXPECT_EQ(u, c.unicode) << "slot " << c.slot << " code " << std::hex << c.code;
  }
  uint16_t u = 0;
  EXPECT_FALSE(toUnicode(f.tables.at(kAnsi932), 0x8240, u)) << "0x8240 is not a cp932 character";
}

TEST(VexInitCodePages, DoubleByteTablesOnlyWhereThePageHasThem) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  std::set<int> doubleByte = {kJohab, kAnsi932, kAnsi936, kAnsi949, kAnsi950};
  for (const auto& [slot, t] : f.tables) {
    EXPECT_EQ(!t.codes.empty(), doubleByte.count(slot) == 1) << "slot " << slot;
  }
}

TEST(VexInitCodePages, CodesAscendWithLeadBytesInRange) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  for (const auto& [slot, t] : f.tables) {
    ASSERT_EQ(t.codes.size(), t.unicode.size());
    for (size_t k = 1; k < t.codes.size(); ++k) ASSERT_LT(t.codes[k - 1], t.codes[k]) << "slot " << slot << " at " << k;
    for (uint16_t c : t.codes) {
      ASSERT_GE(c >> 8, 0x81) << "slot " << slot;
      ASSERT_LE(c >> 8, 0xFE) << "slot " << slot;
    }
    EXPECT_LE(leadBytes(t).size(), 128u);
    // The last code converts like any other.
    if (!t.codes.empty()) {
      uint16_t u = 0;
      EXPECT_TRUE(toUnicode(t, t.codes.back(), u));
      EXPECT_EQ(u, t.unicode.back());
    }
  }
}

TEST(VexInitCodePages, Cp932LeadBytesAreTheWindowsRanges) {
  const auto& f = file();
  ASSERT_EQ(f.error, "");
  auto leads = leadBytes(f.tables.at(kAnsi932));
  EXPECT_EQ(leads.size(), 60u);
  std::set<int> want;
  for (int b = 0x81; b <= 0x9F; ++b) want.insert(b);
  for (int b = 0xE0; b <= 0xFC; ++b) want.insert(b);
  EXPECT_EQ(leads, want);
  // A lead byte without characters (0x85) is marked by one code standing for the page's
  // default character.
  const Table& t = f.tables.at(kAnsi932);
  size_t n = 0;
  for (size_t k = 0; k < t.codes.size(); ++k)
    if (t.codes[k] >> 8 == 0x85) {
      ++n;
      EXPECT_EQ(t.unicode[k], 0x30FB);
    }
  EXPECT_EQ(n, 1u);
}

// --- the generator's refusals ----------------------------------------------------------------

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vexinit-XXXXXX").string();
    path = mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }

// Runs mkvexinit; returns its exit status and leaves its messages in `messages`.
int runGenerator(const fs::path& dir, const std::string& simplex, const std::string& gdt, const fs::path& out,
                 std::string& messages) {
  fs::path log = dir / "log.txt";
  std::string cmd = "'" + binDir() + "/mkvexinit' --simplex '" + simplex + "' --gdt '" + gdt + "' --codepages '" +
                    sourceDir() + "/data/codepages.txt' --output '" + out.string() + "' >'" + log.string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  std::ifstream in(log);
  messages.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string realSimplex() { return sourceDir() + "/data/hershey/simplex.glyphs"; }
std::string realGdt() { return sourceDir() + "/data/hershey/gdt.glyphs"; }

TEST(VexInitGenerator, RebuildsTheSameFile) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  std::string messages;
  fs::path out = tmp.path / "vexinit.dat";
  ASSERT_EQ(runGenerator(tmp.path, realSimplex(), realGdt(), out, messages), 0) << messages;
  EXPECT_EQ(readBytes(out.string()), file().bytes);
}

TEST(VexInitGenerator, FailsWhenShapeDataExceedsTheBudget) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  // Same shapes as the real GDT, but every lower-case letter is a long zigzag that no vector
  // byte can express, so the data outgrows its 4832 bytes.
  std::ostringstream gdt;
  gdt << "176 = 256\n177 = 257\n216 = 258\n";
  for (int c = 'a'; c <= 'z'; ++c) {
    gdt << c << " 24 :";
    for (int k = 0; k < 120; ++k) gdt << ' ' << (k % 2 ? 3 : 0) << ',' << k * 7 % 20;
    gdt << '\n';
  }
  writeText(tmp.path / "big.glyphs", gdt.str());
  fs::path out = tmp.path / "vexinit.dat";
  writeText(out, "stale");
  std::string messages;
  EXPECT_NE(runGenerator(tmp.path, realSimplex(), (tmp.path / "big.glyphs").string(), out, messages), 0);
  EXPECT_NE(messages.find("budget"), std::string::npos) << messages;
  EXPECT_FALSE(fs::exists(out)) << "a failed run must not leave a file behind";
}

TEST(VexInitGenerator, FailsWhenTheShapeCountIsWrong) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  writeText(tmp.path / "short.glyphs", "126 = 256\n");  // GDT would have 100 shapes, not 103
  std::string messages;
  EXPECT_NE(
      runGenerator(tmp.path, realSimplex(), (tmp.path / "short.glyphs").string(), tmp.path / "vexinit.dat", messages),
      0);
  EXPECT_NE(messages.find("103"), std::string::npos) << messages;
}

TEST(VexInitGenerator, ReportsTheLineOfABadGlyph) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  writeText(tmp.path / "bad.glyphs", "176 = 256\n177 24 : arc 12,4 9 1 4\n");
  std::string messages;
  EXPECT_NE(
      runGenerator(tmp.path, realSimplex(), (tmp.path / "bad.glyphs").string(), tmp.path / "vexinit.dat", messages), 0);
  EXPECT_NE(messages.find("bad.glyphs:2:"), std::string::npos) << messages;
}

}  // namespace
