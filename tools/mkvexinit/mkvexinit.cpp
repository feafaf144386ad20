// mkvexinit: writes the engine's initialisation data file, vexinit.dat.
//
//   mkvexinit --simplex simplex.glyphs --gdt gdt.glyphs --codepages codepages.txt --output vexinit.dat
//
// The file holds a signature ending in 'H' and a 0 byte, 38 little-endian int32 offsets of the
// code-page tables (one per table slot, -1 for none), the two built-in shape fonts as fixed-size
// blocks (SIMPLEX: 100 index entries of {int16 shape number, int32 offset} and 4998 bytes of
// shape data; GDT: 103 entries and 4832 bytes), then the code-page tables. The engine reads the
// font blocks by those exact sizes, so a font that does not fit them fails the build here rather
// than producing a file the engine misreads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/mkvexinit/codepages.h"
#include "tools/mkvexinit/glyphs.h"

namespace mkvexinit {
namespace {

const char kSignature[] = "VEXINIT 1 H";  // the engine wants 'H' just before the first 0 byte

struct FontBudget {
  const char* name;
  size_t shapeCount;
  size_t dataBytes;
};
constexpr FontBudget kSimplex = {"SIMPLEX", 100, 4998};
constexpr FontBudget kGdt = {"GDT", 103, 4832};

// Metrics of both built-in fonts, also stored in their information shapes (code 0):
// capitals 21 units high, descent 6, modes 2 (horizontal only).
constexpr uint8_t kAbove = 21, kBelow = 6, kModes = 2;

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void i32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) u8(static_cast<uint8_t>(u >> (8 * k)));
  }
  void put(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
  void patchI32(size_t at, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(u >> (8 * k));
  }
  std::vector<uint8_t> bytes;
};

struct EncodedFont {
  std::vector<std::pair<int, int32_t>> index;  // shape number, offset into the data
  std::vector<uint8_t> data;
};

bool encodeFont(const FontBudget& budget, const GlyphSet& glyphs, EncodedFont& font, std::string& error) {
  // The information shape: its name, then above, below and modes.
  font.index.emplace_back(0, 0);
  for (const char* p = budget.name; *p; ++p) font.data.push_back(static_cast<uint8_t>(*p));
  font.data.insert(font.data.end(), {0, kAbove, kBelow, kModes, 0});
  for (const auto& [code, glyph] : glyphs) {
    font.index.emplace_back(code, static_cast<int32_t>(font.data.size()));
    font.data.push_back(0);  // empty shape name
    std::string why;
    if (!encodeGlyph(glyph, font.data, why)) {
      error = std::string(budget.name) + " shape " + std::to_string(code) + ": " + why;
      return false;
    }
  }
  if (font.index.size() != budget.shapeCount) {
    error = std::string(budget.name) + " has " + std::to_string(font.index.size()) +
            " shapes; the engine reads exactly " + std::to_string(budget.shapeCount);
    return false;
  }
  if (font.data.size() > budget.dataBytes) {
    error = std::string(budget.name) + " shape data needs " + std::to_string(font.data.size()) +
            " bytes; the budget is " + std::to_string(budget.dataBytes);
    return false;
  }
  return true;
}

void writeFont(Writer& w, const FontBudget& budget, const EncodedFont& font) {
  for (const auto& [code, offset] : font.index) {
    w.i16(static_cast<int16_t>(code));
    w.i32(offset);
  }
  w.put(font.data);
  for (size_t k = font.data.size(); k < budget.dataBytes; ++k) w.u8(0);
}

int usage() {
  std::cerr << "usage: mkvexinit --simplex FILE --gdt FILE --codepages FILE --output FILE\n";
  return 2;
}

int fail(const std::string& message) {
  std::cerr << "mkvexinit: " << message << "\n";
  return 1;
}

int run(int argc, char** argv) {
  std::string simplexPath, gdtPath, codePagePath, outPath;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (k + 1 >= argc) return usage();
    if (a == "--simplex")
      simplexPath = argv[++k];
    else if (a == "--gdt")
      gdtPath = argv[++k];
    else if (a == "--codepages")
      codePagePath = argv[++k];
    else if (a == "--output")
      outPath = argv[++k];
    else
      return usage();
  }
  if (simplexPath.empty() || gdtPath.empty() || codePagePath.empty() || outPath.empty()) return usage();
  // A failed run must not leave an older file behind for the build to use.
  std::remove(outPath.c_str());

  std::string error;
  GlyphSet simplex;
  if (!readGlyphText(simplexPath, simplex, error)) return fail(error);
  GlyphSet gdt = simplex;  // GDT is SIMPLEX with the symbols put in
  if (!readGlyphText(gdtPath, gdt, error)) return fail(error);

  EncodedFont simplexFont, gdtFont;
  if (!encodeFont(kSimplex, simplex, simplexFont, error)) return fail(error);
  if (!encodeFont(kGdt, gdt, gdtFont, error)) return fail(error);

  std::vector<CodePageSpec> specs;
  if (!readCodePageList(codePagePath, specs, error)) return fail(error);
  std::vector<CodePageTable> tables(specs.size());
  for (size_t k = 0; k < specs.size(); ++k)
    if (!buildCodePageTable(specs[k], tables[k], error)) return fail(error);

  Writer w;
  for (const char* p = kSignature; *p; ++p) w.u8(static_cast<uint8_t>(*p));
  w.u8(0);
  size_t offsetTable = w.bytes.size();
  for (int slot = 0; slot < kSlotCount; ++slot) w.i32(-1);
  writeFont(w, kSimplex, simplexFont);
  writeFont(w, kGdt, gdtFont);
  // Tables in slot order, each placed where the file has got to.
  std::vector<size_t> order(specs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return specs[a].slot < specs[b].slot; });
  size_t doubleByte = 0;
  for (size_t k : order) {
    if (w.bytes.size() > 0x7FFFFFFF) return fail("file too large for 32-bit offsets");
    w.patchI32(offsetTable + 4 * specs[k].slot, static_cast<int32_t>(w.bytes.size()));
    const CodePageTable& t = tables[k];
    for (uint16_t u : t.single) w.u16(u);
    w.u16(static_cast<uint16_t>(t.codes.size()));
    for (uint16_t c : t.codes) w.u16(c);
    for (uint16_t u : t.unicode) w.u16(u);
    if (!t.codes.empty()) ++doubleByte;
  }

  std::string tmpPath = outPath + ".tmp";
  {
    std::ofstream out(tmpPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    out.close();
    if (!out) {
      std::remove(tmpPath.c_str());
      return fail(tmpPath + ": cannot write");
    }
  }
  if (std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    std::remove(tmpPath.c_str());
    return fail(outPath + ": cannot write");
  }
  std::cout << "mkvexinit: " << outPath << ": SIMPLEX " << simplexFont.index.size() << " shapes, "
            << simplexFont.data.size() << "/" << kSimplex.dataBytes << " bytes; GDT " << gdtFont.index.size()
            << " shapes, " << gdtFont.data.size() << "/" << kGdt.dataBytes << " bytes; " << specs.size()
            << " code-page tables (" << doubleByte << " double-byte); " << w.bytes.size() << " bytes\n";
  return 0;
}

}  // namespace
}  // namespace mkvexinit

int main(int argc, char** argv) { return mkvexinit::run(argc, argv); }
