/*
 * Reads stroke glyphs from a line-based text and encodes them as shape bytecode. readGlyphText
 * parses each line into a glyph of polylines, circles and arcs, and encodeGlyph relies on the
 * limits checked there, such as even octants and one-byte radii. The encoder takes the items in
 * order, tracks where the pen is and whether it is down, lifts it between items that do not join
 * and finishes at the advance. Straight moves go through emitMoves, which picks the shortest mix
 * of codes. A failure returns false with a message and can leave partial output.
 */
#include "tools/mkvexinit/glyphs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace mkvexinit {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends read the same.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Empty pieces are kept, so "a||b" gives three parts and the empty one is reported as an error
// instead of being skipped.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool parseInt(const std::string& s, int& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The limit of 100000 either way keeps the later sums, differences and doublings of coordinates
  // far from int overflow.
  if (*end != '\0' || v < -100000 || v > 100000) return false;
  value = static_cast<int>(v);
  return true;
}

// "x,y"
bool parsePoint(const std::string& s, Point& p) {
  auto xy = split(s, ',');
  return xy.size() == 2 && parseInt(xy[0], p.x) && parseInt(xy[1], p.y);
}

// A first word other than "circle" or "arc" makes the item a polyline, so a misspelt keyword is
// reported as a bad point.
bool parseItem(const std::string& text, Item& item, std::string& why) {
  auto w = words(text);
  if (w.empty()) {
    why = "empty item";
    return false;
  }
  if (w[0] == "circle") {
    item.kind = Item::CIRCLE;
    if (w.size() != 3 || !parsePoint(w[1], item.centre) || !parseInt(w[2], item.radius)) {
      why = "expected \"circle cx,cy r\"";
      return false;
    }
  } else if (w[0] == "arc") {
    item.kind = Item::ARC;
    if (w.size() != 5 || !parsePoint(w[1], item.centre) || !parseInt(w[2], item.radius) ||
        !parseInt(w[3], item.startOctant) || !parseInt(w[4], item.octants)) {
      why = "expected \"arc cx,cy r start-octant octants\"";
      return false;
    }
    // Odd octant boundaries lie at irrational positions; the pen then could not come back
    // to whole font units with the integer moves that follow.
    if (item.startOctant < 0 || item.startOctant > 7 || item.startOctant % 2 != 0 || item.octants == 0 ||
        item.octants < -8 || item.octants > 8 || item.octants % 2 != 0) {
      why = "arc octants must be even: start 0, 2, 4 or 6, count +-2, 4, 6 or 8";
      return false;
    }
  } else {
    item.kind = Item::POLYLINE;
    for (const auto& s : w) {
      Point p;
      if (!parsePoint(s, p)) {
        why = "bad point \"" + s + "\"";
        return false;
      }
      // Repeated points are dropped because emitMoves refuses a zero displacement: "0,0 0,0 5,0"
      // becomes one move.
      if (!item.points.empty() && item.points.back() == p) continue;
      item.points.push_back(p);
    }
    if (item.points.size() < 2) {
      why = "a polyline needs two distinct points";
      return false;
    }
    return true;
  }
  // Circles and arcs both end up here; the radius has to fit a single unsigned operand byte.
  if (item.radius < 1 || item.radius > 255) {
    why = "radius must be 1..255";
    return false;
  }
  return true;
}

// Vector directions of the shape code, doubled so that the half steps are whole numbers.
constexpr int kDir2[16][2] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2}, {-2, 2}, {-2, 1},
                              {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {2, -1}};

// Direction and length when (dx, dy) is an exact multiple of one of the 16 vector directions.
bool vectorOf(Point d, int& dir, int& length) {
  for (int k = 0; k < 16; ++k) {
    int ux = kDir2[k][0], uy = kDir2[k][1];
    // One component of a direction is always +-1 (doubled: +-2) and fixes the length.
    int len = (ux == 2 || ux == -2) ? 2 * d.x / ux : 2 * d.y / uy;
    if (len <= 0) continue;
    if (len * ux == 2 * d.x && len * uy == 2 * d.y) {
      dir = k;
      length = len;
      return true;
    }
  }
  return false;
}

// One vector byte carries a length of up to 15 in its high four bits, so 15 takes one byte and 16
// takes two.
int vectorBytes(int length) { return (length + 14) / 15; }

bool fitsSigned(Point d) { return d.x >= -128 && d.x <= 127 && d.y >= -128 && d.y <= 127; }

// A quarter of the int range, so that adding a few bytes to it cannot overflow.
constexpr int kInf = std::numeric_limits<int>::max() / 4;

// Emits a chain of displacements in the fewest bytes: vector bytes where a displacement lies
// on one of the 16 directions, code 8 for a single other one, code 9 runs for several.
bool emitMoves(const std::vector<Point>& moves, std::vector<uint8_t>& out, std::string& error) {
  const size_t n = moves.size();
  if (n == 0) return true;
  // cost[i][s]: bytes for the first i moves, ending outside (0) or inside (1) a code 9 run.
  std::vector<std::array<int, 2>> cost(n + 1, {kInf, kInf});
  std::vector<std::array<int, 2>> from(n + 1, {0, 0});
  cost[0][0] = 0;
  for (size_t i = 0; i < n; ++i) {
    Point d = moves[i];
    // Inside a code 9 run the pair 0,0 is the end mark, so a zero move would cut the run short.
    if (d == Point{}) {
      error = "zero displacement";
      return false;
    }
    // A displacement beyond the signed operand bytes can only be a chain of vector bytes.
    int dir, len;
    int single = kInf;
    if (vectorOf(d, dir, len)) single = vectorBytes(len);
    // Code 8 takes three bytes, so it replaces longer vector chains: (60, 0) would need four
    // vector bytes. On a tie the vectors stay. The output loop below must apply the same rule, or
    // the bytes would not match the costs.
    if (fitsSigned(d) && single > 3) single = 3;
    int pair = fitsSigned(d) ? 2 : kInf;
    // Neither form works for a displacement such as (200, 1), while (200, 0) still passes as 14
    // vector bytes. Nothing has been written to out at this point.
    if (single >= kInf) {
      error = "displacement out of range";
      return false;
    }
    auto relax = [&](int s, int t, int c) {
      if (cost[i][s] >= kInf || c >= kInf) return;
      if (cost[i][s] + c < cost[i + 1][t]) {
        cost[i + 1][t] = cost[i][s] + c;
        from[i + 1][t] = s;
      }
    };
    // The four steps are: stay outside a run, open one (the 9 plus a pair), go on inside it (a
    // pair), or close it with two zero bytes before a single move.
    relax(0, 0, single);
    relax(0, 1, pair < kInf ? 1 + pair : kInf);
    relax(1, 1, pair);
    relax(1, 0, single < kInf ? 2 + single : kInf);
  }
  // An open run still owes its two closing bytes. Three moves that need code 8 cost 9 bytes either
  // way and stay single; with four, the run wins by 11 to 12.
  int state = (cost[n][1] < kInf && cost[n][1] + 2 < cost[n][0]) ? 1 : 0;
  std::vector<int> states(n + 1);
  states[n] = state;
  // The choices are traced backwards from the cheapest end state, since from holds the state
  // before each move.
  for (size_t i = n; i > 0; --i) states[i - 1] = from[i][states[i]];
  for (size_t i = 0; i < n; ++i) {
    Point d = moves[i];
    int a = states[i], b = states[i + 1];
    if (a == 1 && b == 0) {
      out.push_back(0);
      out.push_back(0);
    }
    if (b == 1) {
      if (a == 0) out.push_back(9);
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(d.x)));
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(d.y)));
      continue;
    }
    int dir, len;
    if (vectorOf(d, dir, len) && (vectorBytes(len) <= 3 || !fitsSigned(d))) {
      // A length of 21 in direction 4 splits into 15 and 6, giving bytes F4 and 64.
      while (len > 0) {
        int piece = len > 15 ? 15 : len;
        out.push_back(static_cast<uint8_t>(piece << 4 | dir));
        len -= piece;
      }
    } else {
      out.push_back(8);
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(d.x)));
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(d.y)));
    }
  }
  if (state == 1) {
    out.push_back(0);
    out.push_back(0);
  }
  return true;
}

// Point of an even octant boundary on a circle.
Point octantPoint(Point c, int r, int octant) {
  // The double remainder brings negative octants into 0 to 7, so -2 becomes 6. Odd octants would
  // fall into the default case; parseItem does not let them through.
  switch (((octant % 8) + 8) % 8) {
    case 0:
      return {c.x + r, c.y};
    case 2:
      return {c.x, c.y + r};
    case 4:
      return {c.x - r, c.y};
    default:
      return {c.x, c.y - r};
  }
}

Point startOf(const Item& item) {
  switch (item.kind) {
    case Item::POLYLINE:
      return item.points.front();
    case Item::CIRCLE:
      return octantPoint(item.centre, item.radius, 0);
    case Item::ARC:
      return octantPoint(item.centre, item.radius, item.startOctant);
  }
  return {};
}

}  // namespace

// The set may already hold glyphs from an earlier file, and a new line for the same number
// replaces them. On an error the glyphs of the lines before it stay in the set.
bool readGlyphText(const std::string& path, GlyphSet& set, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  std::map<int, int> definedHere;  // code -> line, to catch a glyph given twice in one file
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    auto where = [&] { return path + ":" + std::to_string(lineNo) + ": "; };
    std::string line = trim(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    size_t colon = line.find(':');
    size_t equals = line.find('=');
    std::string head = trim(line.substr(0, std::min(colon, equals)));
    auto hw = words(head);
    int code = 0;
    if (hw.empty() || !parseInt(hw[0], code) || code < 1 || code > 32767) {
      error = where() + "expected a shape number 1..32767";
      return false;
    }
    if (definedHere.count(code)) {
      error = where() + "shape " + std::to_string(code) + " already given on line " + std::to_string(definedHere[code]);
      return false;
    }
    definedHere[code] = lineNo;
    // A missing separator is npos, larger than any position, so this holds only when an equals
    // sign comes before any colon. With neither present, the colon check below reports the line.
    if (equals < colon) {
      int other = 0;
      auto rest = words(line.substr(equals + 1));
      if (hw.size() != 1 || rest.size() != 1 || !parseInt(rest[0], other)) {
        error = where() + "expected \"code = other-code\"";
        return false;
      }
      auto it = set.find(other);
      if (it == set.end()) {
        error = where() + "shape " + std::to_string(other) + " is not defined yet";
        return false;
      }
      // The alias takes the glyph as it stands now; a later redefinition of the other number does
      // not reach it.
      set[code] = it->second;
      continue;
    }
    if (colon == std::string::npos || hw.size() != 2) {
      error = where() + "expected \"code advance[,dy] : items\"";
      return false;
    }
    Glyph glyph;
    auto adv = split(hw[1], ',');
    if (adv.size() == 1) {
      if (!parseInt(adv[0], glyph.advance.x)) adv.clear();
    } else if (adv.size() != 2 || !parsePoint(hw[1], glyph.advance)) {
      // An emptied list marks a bad advance for the check below. A single number sets only the
      // horizontal part.
      adv.clear();
    }
    if (adv.empty()) {
      error = where() + "bad advance \"" + hw[1] + "\"";
      return false;
    }
    std::string items = trim(line.substr(colon + 1));
    // A glyph without items is valid and only moves the pen, as a space does.
    if (!items.empty()) {
      for (const auto& part : split(items, '|')) {
        Item item;
        std::string why;
        if (!parseItem(part, item, why)) {
          error = where() + why;
          return false;
        }
        glyph.items.push_back(std::move(item));
      }
    }
    set[code] = std::move(glyph);
  }
  return true;
}

bool encodeGlyph(const Glyph& glyph, std::vector<uint8_t>& out, std::string& error) {
  Point pen;
  bool penDown = true;  // a shape starts with the pen down
  auto moveUpTo = [&](Point target) {
    // An item that starts where the last one ended needs no move, so the pen stays down and no pen
    // codes are written.
    if (target == pen) return true;
    if (penDown) out.push_back(2);
    penDown = false;
    bool ok = emitMoves({{target.x - pen.x, target.y - pen.y}}, out, error);
    pen = target;
    return ok;
  };
  for (const Item& item : glyph.items) {
    if (!moveUpTo(startOf(item))) return false;
    if (!penDown) out.push_back(1);
    penDown = true;
    switch (item.kind) {
      case Item::POLYLINE: {
        std::vector<Point> moves;
        for (size_t k = 1; k < item.points.size(); ++k)
          moves.push_back({item.points[k].x - item.points[k - 1].x, item.points[k].y - item.points[k - 1].y});
        if (!emitMoves(moves, out, error)) return false;
        pen = item.points.back();
        break;
      }
      case Item::CIRCLE:
        // Code 10 with octant byte 0: start octant 0, eight octants; the pen comes back.
        out.push_back(10);
        out.push_back(static_cast<uint8_t>(item.radius));
        out.push_back(0);
        break;
      case Item::ARC: {
        int count = item.octants < 0 ? -item.octants : item.octants;
        // The start octant sits in bits 4 to 6 and the count in the low three bits, where 8
        // becomes 0 and means a full circle. The top bit marks a negative direction. Start 2 with
        // count -4 gives 24, then A4 (hex), and the pen ends at octant -2, the bottom of the
        // circle.
        uint8_t octByte = static_cast<uint8_t>(item.startOctant << 4 | (count & 7));
        if (item.octants < 0) octByte |= 0x80;
        out.push_back(10);
        out.push_back(static_cast<uint8_t>(item.radius));
        out.push_back(octByte);
        pen = octantPoint(item.centre, item.radius, item.startOctant + item.octants);
        break;
      }
    }
  }
  // The pen is lifted for this move, so the advance draws nothing. The final 0 ends the shape.
  if (!moveUpTo(glyph.advance)) return false;
  out.push_back(0);
  return true;
}

}  // namespace mkvexinit
