// shxc: shape source text (and glyph text) to SHX shape, unicode-shape and big-font files.
//
//   shxc --kind shape10|shape11|unifont|bigfont --out FILE [--source FILE.shp]... [--glyphs FILE]...
//        [--above N] [--below N] [--modes N] [--no-info] [--escape FIRST-LAST]... [--big-height N]
//        [--big-width N] [--info-name NAME]
//
// Shape source: "*code,count,name" starts a shape (code decimal or 0x hex; count is ignored and
// computed), the following lines hold its bytes, comma-separated: decimal, 0xNN, or negative
// values (two's complement); parentheses are ignored; a ';' starts a comment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mkvexinit/glyphs.h"

namespace {

// The name is held without a terminator; body() puts the 0 between name and byte code when the
// shape is written.
struct Shape {
  std::string name;
  std::vector<uint8_t> bytes;  // byte code, ending in 0
};

// Takes the whole text as one number or fails, and writes *out on success alone. The base is
// picked by hand, so "010" is decimal 10, not octal, and "0x1F" is 31. A bare "0x" is read as
// decimal, stops at the 'x' and is refused. Ranges are left to the callers.
bool parseNumber(const std::string& t, long* out) {
  if (t.empty()) return false;
  char* end = nullptr;
  long v = (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ? std::strtol(t.c_str() + 2, &end, 16)
                                                                         : std::strtol(t.c_str(), &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Adds the shapes of one source file to the map. On an error the map keeps what was read up to
// that line, so the caller must stop there.
bool readSource(const std::string& path, std::map<int, Shape>& shapes, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::string line;
  int lineNo = 0;
  // Points into the map. Inserting into a std::map does not move its nodes, so the pointer stays
  // good while shapes are added.
  Shape* cur = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    // The comment is cut off before anything else is looked at, so a ';' inside a shape name ends
    // the name too.
    size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    line = trim(line);
    if (line.empty()) continue;
    std::string where = path + ":" + std::to_string(lineNo) + ": ";
    if (line[0] == '*') {
      std::stringstream ss(line.substr(1));
      std::string codeText, countText, name;
      std::getline(ss, codeText, ',');
      std::getline(ss, countText, ',');
      // Without a delimiter this takes the rest of the line, so a name may itself contain commas.
      std::getline(ss, name);
      long code;
      if (!parseNumber(trim(codeText), &code) || code < 0 || code > 0xFFFF) {
        error = where + "bad shape code";
        return false;
      }
      // A code seen before starts over: the assignment below drops its old name and bytes, whether
      // they came from a source or a glyph file.
      cur = &shapes[static_cast<int>(code)];
      *cur = Shape{trim(name), {}};
      continue;
    }
    if (!cur) {
      error = where + "bytes before the first shape";
      return false;
    }
    std::string item;
    std::stringstream ss(line);
    while (std::getline(ss, item, ',')) {
      std::string t;
      for (char ch : item)
        if (ch != '(' && ch != ')' && ch != ' ' && ch != '\t') t += ch;
      // A trailing comma or a lone parenthesis leaves an empty item, which adds no byte: "(3,-4),"
      // gives 0x03 and 0xFC.
      if (t.empty()) continue;
      long v;
      // The range joins signed and unsigned bytes, so -1 and 255 both end up as 0xFF.
      if (!parseNumber(t, &v) || v < -128 || v > 255) {
        error = where + "bad byte '" + t + "'";
        return false;
      }
      cur->bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  }
  return true;
}

// Low byte first, with bits above 16 dropped: 0x1234 is written as 34 12.
void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pads with spaces to 23 characters and adds 0x1A, so the header takes 24 bytes whatever the text.
// "rvx shapes 1.1" with its line end is 16 characters and gets 7 spaces.
void signature(std::vector<uint8_t>& out, const std::string& text) {
  std::string s = text;
  s.resize(23, ' ');
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0x1A);
}

// A shape as stored in the file. The sizes written beside the codes count this whole block: name
// "G65" and 5 bytes of code make 3 + 1 + 5 = 9.
std::vector<uint8_t> body(const Shape& s) {
  std::vector<uint8_t> b(s.name.begin(), s.name.end());
  b.push_back(0);
  b.insert(b.end(), s.bytes.begin(), s.bytes.end());
  return b;
}

}  // namespace

// Gathers the shapes into one map, lays out the chosen kind in memory and writes it at the end, so
// a failure before that leaves the output file untouched. Returns 2 for a bad command line and 1
// for a failure in the work itself.
int main(int argc, char** argv) {
  std::string kind = "shape11", out, infoName = "rvx test font";
  std::vector<std::string> sources, glyphFiles;
  int above = 21, below = 7, modes = 0, bigHeight = 21, bigWidth = 21;
  bool info = true;
  std::vector<std::pair<int, int>> escapes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "shxc: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--kind")
      kind = next();
    else if (a == "--out")
      out = next();
    else if (a == "--source")
      sources.push_back(next());
    else if (a == "--glyphs")
      glyphFiles.push_back(next());
    else if (a == "--above")
      above = std::atoi(next().c_str());
    else if (a == "--below")
      below = std::atoi(next().c_str());
    else if (a == "--modes")
      modes = std::atoi(next().c_str());
    else if (a == "--no-info")
      info = false;
    else if (a == "--info-name")
      infoName = next();
    else if (a == "--big-height")
      bigHeight = std::atoi(next().c_str());
    else if (a == "--big-width")
      bigWidth = std::atoi(next().c_str());
    else if (a == "--escape") {
      // Split at the first '-', and each side may be hex: "0x81-0xFE" gives 129 and 254. A leading
      // '-' leaves the first number empty and is refused.
      std::string r = next();
      size_t dash = r.find('-');
      long f, l;
      if (dash == std::string::npos || !parseNumber(r.substr(0, dash), &f) || !parseNumber(r.substr(dash + 1), &l)) {
        std::cerr << "shxc: bad escape range " << r << "\n";
        return 2;
      }
      escapes.push_back({static_cast<int>(f), static_cast<int>(l)});
    } else {
      std::cerr << "shxc: unknown switch " << a << "\n";
      return 2;
    }
  }
  if (out.empty() || (kind != "shape10" && kind != "shape11" && kind != "unifont" && kind != "bigfont")) {
    std::cerr << "shxc: --out and a --kind of shape10, shape11, unifont or bigfont are needed\n";
    return 2;
  }

  std::map<int, Shape> shapes;
  std::string error;
  // Glyph files make one set: a later file replaces or copies glyphs of the earlier ones.
  mkvexinit::GlyphSet set;
  for (const std::string& g : glyphFiles)
    if (!mkvexinit::readGlyphText(g, set, error)) {
      std::cerr << "shxc: " << error << "\n";
      return 1;
    }
  for (const auto& [code, glyph] : set) {
    Shape s;
    s.name = "G" + std::to_string(code);
    if (!mkvexinit::encodeGlyph(glyph, s.bytes, error)) {
      std::cerr << "shxc: glyph " << code << ": " << error << "\n";
      return 1;
    }
    shapes[code] = s;
  }
  // Sources are read after the glyphs are stored, so a source shape replaces a glyph of the same
  // code.
  for (const std::string& src : sources)
    if (!readSource(src, shapes, error)) {
      std::cerr << "shxc: " << error << "\n";
      return 1;
    }
  // Code 0 is kept for the font information built from the switches, so a shape 0 from the input
  // is dropped, even with --no-info.
  shapes.erase(0);

  std::vector<uint8_t> file;
  if (kind == "shape10" || kind == "shape11") {
    std::map<int, Shape> all = shapes;
    if (info)
      all[0] = Shape{infoName,
                     {static_cast<uint8_t>(above), static_cast<uint8_t>(below), static_cast<uint8_t>(modes), 0, 0}};
    signature(file, kind == "shape10" ? "rvx shapes 1.0\r\n" : "rvx shapes 1.1\r\n");
    // Lowest code, highest code and count; the map is ascending, so its ends give the first two.
    // With the information shape in, the lowest is 0.
    put16(file, all.empty() ? 0 : all.begin()->first);
    put16(file, all.empty() ? 0 : all.rbegin()->first);
    put16(file, static_cast<unsigned>(all.size()));
    // The code and size pairs come first and the shape blocks follow in the same order. No offsets
    // are stored, so a block is found by adding up the sizes before it: after blocks of 9 and 12
    // bytes the third starts at 21.
    std::vector<uint8_t> data;
    for (const auto& [code, s] : all) {
      std::vector<uint8_t> b = body(s);
      put16(file, code);
      put16(file, static_cast<unsigned>(b.size()));
      data.insert(data.end(), b.begin(), b.end());
    }
    file.insert(file.end(), data.begin(), data.end());
  } else if (kind == "unifont") {
    signature(file, "unifont 1.0\r\n");
    // Here each record carries its code, size and block together, with no separate index. The
    // information record is counted and goes first.
    put16(file, static_cast<unsigned>(shapes.size() + (info ? 1 : 0)));
    if (info) {
      std::vector<uint8_t> b(infoName.begin(), infoName.end());
      b.push_back(0);
      for (int v : {above, below, modes, 0, 0}) b.push_back(static_cast<uint8_t>(v));
      put16(file, 0);
      put16(file, static_cast<unsigned>(b.size()));
      file.insert(file.end(), b.begin(), b.end());
    }
    for (const auto& [code, s] : shapes) {
      std::vector<uint8_t> b = body(s);
      put16(file, code);
      put16(file, static_cast<unsigned>(b.size()));
      file.insert(file.end(), b.begin(), b.end());
    }
  } else {
    // Big font: the index is probed from ((low << 8) + high) mod M - 1 onwards without wrapping,
    // so each code sits at or after its start slot.
    size_t m = shapes.size() * 2 + 3;
    std::vector<int> slots;
    // Tries a table size and, if a code cannot be placed, starts again with a larger one: 10
    // shapes begin with 23 slots, then 47.
    for (;; m = m * 2 + 1) {
      slots.assign(m, -1);
      bool ok = true;
      for (const auto& [code, s] : shapes) {
        // With 23 slots, code 0x8141 gives (0x4100 + 0x81) % 23 = 16769 % 23 = 2, so it starts at
        // slot 1.
        long start = static_cast<long>((((code & 0xFF) << 8) + (code >> 8)) % m) - 1;
        // Remainders 0 and m - 1 fall outside the range and start at slot 0. Code 0x8140 with 23
        // slots has remainder 22, giving 21, which becomes 0.
        if (start < 0 || start >= static_cast<long>(m) - 2) start = 0;
        size_t k = static_cast<size_t>(start);
        while (k < m && slots[k] != -1) ++k;
        if (k == m) {
          ok = false;
          break;
        }
        slots[k] = code;
      }
      size_t freeSlot = 0;
      while (freeSlot < m && slots[freeSlot] != -1) ++freeSlot;
      if (ok && (!info || freeSlot < m)) {
        // The marker lies above the 16-bit codes readSource() accepts, so it cannot be mistaken
        // for one of them; the index stores it as code 0.
        if (info) slots[freeSlot] = 0x10000;  // the font information
        break;
      }
      if (m > 60000) {
        std::cerr << "shxc: too many big-font shapes\n";
        return 1;
      }
    }
    signature(file, "rvx bigfont 1.0\r\n");
    put16(file, 0);
    put16(file, static_cast<unsigned>(m));
    put16(file, static_cast<unsigned>(escapes.size()));
    for (auto [f, l] : escapes) {
      put16(file, static_cast<unsigned>(f));
      put16(file, static_cast<unsigned>(l));
    }
    // Offsets count from the start of the file, so this must come after the header and escape
    // ranges are in. An index entry takes 8 bytes: with one escape range and 23 slots the data
    // starts at 34 + 184 = 218.
    uint32_t dataStart = static_cast<uint32_t>(file.size() + 8 * m);
    std::vector<uint8_t> data;
    std::vector<uint8_t> index;
    for (int code : slots) {
      if (code == -1) {
        // A free slot still takes its 8 bytes, or the later entries would move away from their
        // probed positions.
        put16(index, 0), put16(index, 0), put32(index, 0);
        continue;
      }
      std::vector<uint8_t> b;
      if (code == 0x10000) {
        b.assign(infoName.begin(), infoName.end());
        b.push_back(0);
        for (int v : {bigHeight, bigWidth, modes, 0, 0}) b.push_back(static_cast<uint8_t>(v));
        put16(index, 0);
      } else {
        b = body(shapes[code]);
        put16(index, static_cast<unsigned>(code));
      }
      put16(index, static_cast<unsigned>(b.size()));
      // Must be taken before the block is appended, while data.size() is still where the block
      // begins.
      put32(index, dataStart + static_cast<uint32_t>(data.size()));
      data.insert(data.end(), b.begin(), b.end());
    }
    file.insert(file.end(), index.begin(), index.end());
    file.insert(file.end(), data.begin(), data.end());
  }

  // Written under another name and renamed once complete, so a failed write does not leave a
  // partial output file.
  std::string tmp = out + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::cerr << "shxc: cannot write " << out << "\n";
    return 1;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose comes first in the expression so that it runs even after a short write; it can also
  // report errors from the buffered data.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::cerr << "shxc: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
