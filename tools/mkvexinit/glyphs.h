// Glyph text and its translation into shape byte code.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mkvexinit {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// One drawing item of a glyph, in font units (origin at the glyph start on the baseline, y up).
struct Item {
  enum Kind { POLYLINE, CIRCLE, ARC } kind = POLYLINE;
  std::vector<Point> points;  // POLYLINE: two or more points, drawn with the pen down
  Point centre;               // CIRCLE, ARC
  int radius = 0;             // CIRCLE, ARC
  int startOctant = 0;        // ARC: 0..7, even, so that both ends fall on whole units
  int octants = 0;            // ARC: 2, 4, 6 or 8; negative clockwise
};

struct Glyph {
  Point advance;  // where the pen goes after the glyph
  std::vector<Item> items;
};

// Glyphs by shape number; the map keeps them ascending, which is the order of the index.
using GlyphSet = std::map<int, Glyph>;

// Reads a glyph text file into `set`: a line "code advance[,dy] : items" puts the glyph in the set
// (replacing one of the same code), a line "code = other" copies a glyph already in the set.
// Returns false with a message naming the file and line on any error.
bool readGlyphText(const std::string& path, GlyphSet& set, std::string& error);

// The shape bytes of a glyph without its name: pen moves, strokes and arcs, ended by the 0 byte.
// False with a message when the glyph cannot be expressed (an operand out of range).
bool encodeGlyph(const Glyph& glyph, std::vector<uint8_t>& out, std::string& error);

}  // namespace mkvexinit
