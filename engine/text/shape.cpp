// Glyph selection and the shape byte-code interpreter: one character code into lines and arcs
// through the published primitives.
#include "engine/text/shape.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/codepage.h"
#include "engine/core/drawing.h"
#include "engine/core/header_vars.h"
#include "engine/core/work_budget.h"
#include "engine/text/text.h"
#include "engine/text/truetype.h"

// Turns one character code into strokes. fontSelectGlyph picks the font that holds the code and
// leaves that font's read position at the glyph; shxDrawShape then runs the bytes from there, so
// selection has to come first. Vectors and arcs go out through the line and arc hooks, while
// TrueType glyphs are handed to other routines. GlyphDrawState carries the pen and scale between
// calls, and gText holds the pen-down flag, the position stack and the nesting depth that nested
// shapes share. The remaining functions choose substitute codes and look shapes up by name.
TextEngineState gText = {0, {}, {}, -1, 0, 0, {0, nullptr, 1, 0, 1.0}, 1, 0, {}, 0.0, 0, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Indexed by the low four bits of a vector byte, counter-clockwise from +x. The entries lie on a
// square, not a circle, so a diagonal of length 1 moves a full unit on both axes and the steps
// between move half a unit on one of them.
const double kDirections[16][2] = {{1, 0},  {1, 0.5},   {1, 1},   {0.5, 1},   {0, 1},  {-0.5, 1}, {-1, 1}, {-1, 0.5},
                                   {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

// Operand bytes are two's complement: 0xFE is a move of -2, not 254.
int8_t sbyte(uint8_t b) { return static_cast<int8_t>(b); }

// Reads the code of a subshape (after code 7). Sets extended when the big font's extended form
// introduced it.
uint16_t readSubshapeCode(FontRecord* font, bool* extended) {
  *extended = false;
  // The width of the code depends on the font that holds the calling shape, not on the one the
  // subshape is later found in. Each path must take exactly its own bytes, or the following
  // commands are read out of step.
  uint8_t k = fontBaseKind(font);
  if (k == FONT_KIND_UNIFONT) {
    // The high byte is read in a statement of its own because C++ does not fix the order in which
    // the two operands of | are evaluated.
    uint8_t hi = shxNextByte(font);
    return static_cast<uint16_t>((hi << 8) | shxNextByte(font));
  }
  uint8_t b = shxNextByte(font);
  if (k == FONT_KIND_BIG) {
    if (b == 0) {
      *extended = true;
      uint8_t hi = shxNextByte(font);
      return static_cast<uint16_t>((hi << 8) | shxNextByte(font));
    }
    // A byte inside an escape range is the lead of a two-byte code; another nonzero byte is a
    // complete code by itself.
    if (fontInEscapeRange(font, b)) return static_cast<uint16_t>((b << 8) | shxNextByte(font));
  }
  return b;
}

// Consumes one command with exactly the operand bytes its execution would read.
void skipCommand(FontRecord* font) {
  uint8_t c = shxNextByte(font);
  int n = 0;
  // The counts must stay in step with the operands runShape reads for the same command. A command
  // not listed here, vectors included, has no operands, so its one byte is already consumed.
  switch (c) {
    case 3:
    case 4:
      n = 1;
      break;
    case 8:
    case 10:
      n = 2;
      break;
    case 11:
      n = 5;
      break;
    case 12:
      n = 3;
      break;
    case 7: {
      bool extended;
      readSubshapeCode(font, &extended);
      // The extended form is followed by an x and y offset, a width and a height, one byte each.
      if (extended) n = 4;
      break;
    }
    case 9:
      // Pairs run up to a 0,0 pair. Past the end of the data shxNextByte gives zeros, which end
      // the loop too.
      for (int guard = 0; guard < 65536; ++guard) {
        uint8_t dx = shxNextByte(font), dy = shxNextByte(font);
        if (dx == 0 && dy == 0) break;
      }
      return;
    case 13:
      for (int guard = 0; guard < 65536; ++guard) {
        uint8_t dx = shxNextByte(font), dy = shxNextByte(font);
        if (dx == 0 && dy == 0) break;
        // The bulge byte follows only a nonzero pair; the closing 0,0 has none.
        shxNextByte(font);
      }
      return;
    default:
      break;
  }
  for (int i = 0; i < n; ++i) shxNextByte(font);
}

// The pen and drawing context of one running shape. The pen is a local copy that runShape writes
// back at the end, but the scale is read from st at each use, so a scale command acts on the very
// next stroke.
struct Interp {
  DrawingDb* db;
  GlyphDrawState* st;
  double* box;
  const Mat4* boxMatrix;
  double x, y;
  int16_t tracking;

  void segment(double nx, double ny) {
    // Scales blown up by a damaged shape give no stroke and leave the pen where it was.
    if (!std::isfinite(nx) || !std::isfinite(ny)) return;
    double a[3] = {x, y, 0}, b[3] = {nx, ny, 0};
    // The box grows by `tracking`, not by the pen-down flag. With penVisible 0 a shape is
    // therefore measured without being drawn, while moves made after code 2 count for neither.
    if (box && boxMatrix && tracking) textGrowExtents(a, b, box, boxMatrix);
    TextLineFn line = textLineHook();
    if (gText.penDown && line) line(db, a, b, st->matrices);
    x = nx;
    y = ny;
  }
  // Leaves the pen alone; octantArc and bulgeArc move it themselves. The pen-down and tracking
  // flags are passed on, so the hook gets pen-up arcs as well.
  void arc(double cx, double cy, double start, double end, double radius) {
    TextArcFn hook = textArcHook();
    if (!hook || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !std::isfinite(start) ||
        !std::isfinite(end))
      return;
    double c[3] = {cx, cy, 0};
    hook(db, c, start, end, radius, st->matrices, gText.penDown, tracking, box, boxMatrix, 1.0);
  }
  // The sign bit of octByte gives the direction, bits 4 to 6 the starting octant and the low four
  // bits the number of octants. 0x12 starts at 45 degrees and spans two octants counter-clockwise,
  // to 135. The pen lies on the arc's start, so the centre is worked out back from it.
  void octantArc(double radius, uint8_t octByte, double startOff, double endOff, bool fractional) {
    int8_t o = sbyte(octByte);
    bool cw = o < 0;
    int v = octByte & 0x7F;
    int s = (v >> 4) & 7;
    int n = v & 0x0F;
    // A count of 0 stands for all eight octants. Start and end angle then coincide, and the 2 pi
    // added further down makes the full circle.
    if (n == 0) n = 8;
    // With an end offset the last octant is only partly covered, so it is taken off the count and
    // the offset added instead. Start octant 1, count 2, offsets 64 and 128 give 1.25 * 45 = 56.25
    // and 2.5 * 45 = 112.5 degrees.
    if (fractional && endOff > 0) n -= 1;
    double sa, ea;
    if (!cw) {
      int e = s + n;
      if (e >= 8) e -= 8;
      sa = (s + startOff / 256.0) * kPi / 4;
      ea = (e + endOff / 256.0) * kPi / 4;
    } else {
      int e = s - n;
      if (e < 0) e += 8;
      sa = (s - startOff / 256.0) * kPi / 4;
      ea = (e - endOff / 256.0) * kPi / 4;
    }
    double cx = x - std::cos(sa) * st->scaleX * radius;
    double cy = y - std::sin(sa) * st->scaleY * radius;
    // Kept before the swap: the hook gets its angles in counter-clockwise order, but the pen must
    // end where the stroke ends, which for a clockwise arc is the smaller side of that pair.
    double finalAngle = ea;
    double a0 = sa, a1 = ea;
    if (cw) std::swap(a0, a1);
    // An arc across angle 0 has its end below its start. From octant 7 over two octants it runs
    // from 315 to 45 degrees, passed on as 315 to 405.
    if (!(a1 > a0)) a1 += 2 * kPi;
    arc(cx, cy, a0, a1, radius * st->scaleX);
    x = cx + std::cos(finalAngle) * st->scaleX * radius;
    y = cy + std::sin(finalAngle) * st->scaleX * radius;
  }
  // Returns false when dx = dy = 0 (code 13 ends there).
  bool bulgeArc(int8_t dxb, int8_t dyb, int8_t bulge) {
    double dx = dxb * st->scaleX, dy = dyb * st->scaleY;
    if (dx == 0 && dy == 0) return false;
    double ex = x + dx, ey = y + dy;
    if (bulge == 0) {
      segment(ex, ey);
      return true;
    }
    double d = std::hypot(dx, dy);
    // The height of the arc over its chord. A bulge of 127 gives half the chord, a semicircle;
    // smaller values are flatter.
    double h = d * bulge / 254.0;
    // The arc's middle lies on the right of S->E for a positive bulge.
    double mx = (x + ex) / 2 + h * (dy / d), my = (y + ey) / 2 - h * (dx / d);
    // Centre of the circle through S, M and E.
    double ax = x, ay = y, bx = mx, by = my, cx = ex, cy = ey;
    double den = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    // Three points on one line have no circle through them, and the divisions below would fail;
    // the chord is drawn instead.
    if (den == 0) {
      segment(ex, ey);
      return true;
    }
    double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    double ox = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / den;
    double oy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / den;
    double r = std::hypot(ax - ox, ay - oy);
    double sa = std::atan2(ay - oy, ax - ox), ea = std::atan2(ey - oy, ex - ox);
    // A negative bulge runs clockwise from start to end, so the ends are exchanged to keep the
    // sweep counter-clockwise for the hook.
    if (bulge < 0) std::swap(sa, ea);
    if (ea < sa) ea += 2 * kPi;
    arc(ox, oy, sa, ea, r);
    x = ex;
    y = ey;
    return true;
  }
};

// Declared ahead because runShape and drawSubshape call each other.
bool runShape(DrawingDb* db, FontRecord* font, GlyphDrawState* st, uint8_t lineBits, double* box,
              const Mat4* boxMatrix);

// Runs another glyph in the middle of the current one. A plain subshape starts at the pen with the
// current scale and hands its final pen back. An extended one is placed and scaled by its own
// operands, and the calling shape goes on from where it was.
void drawSubshape(Interp& in, FontRecord* font, uint8_t lineBits) {
  GlyphDrawState* st = in.st;
  bool extended;
  uint16_t code = readSubshapeCode(font, &extended);
  double saveSX = st->scaleX, saveSY = st->scaleY;
  double baseX = in.x, baseY = in.y;
  if (extended) {
    int8_t bx = sbyte(shxNextByte(font)), by = sbyte(shxNextByte(font));
    uint8_t w = shxNextByte(font), h = shxNextByte(font);
    in.x += bx;
    in.y += by;
    // The width and height bytes are measured against the font's height: a width of 8 in a font 16
    // high gives a scale of 0.5. Without a height the current scale stays, which avoids a division
    // by zero.
    if (font->bigHeight) {
      st->scaleX = static_cast<double>(w) / font->bigHeight;
      st->scaleY = static_cast<double>(h) / font->bigHeight;
    }
  }
  // Deep or cyclic subshapes are left out.
  if (gText.shapeDepth < TEXT_MAX_SHAPE_DEPTH && !engBudgetExceeded()) {
    // Taken after the operands and before the selection, because fontSelectGlyph moves the read
    // position, often of this very font.
    int32_t saved = shxGetPosition(font);
    FontRecord* sub = fontSelectGlyph(in.db, st->mainFont, st->bigFont, code, GLYPH_FORCE_BIG);
    if (sub && fontBaseKind(sub) != FONT_KIND_TRUETYPE) {
      int32_t subSaved = sub != font ? shxGetPosition(sub) : 0;
      int16_t penDown = gText.penDown;
      st->penX = in.x;
      st->penY = in.y;
      ++gText.shapeDepth;
      runShape(in.db, sub, st, lineBits, in.box, in.boxMatrix);
      --gText.shapeDepth;
      // runShape resets the shared pen-down flag and its commands change it; the caller's value
      // has to come back, or a pen lifted before the subshape would draw after it.
      gText.penDown = penDown;
      if (sub != font) shxSetPosition(sub, subSaved);
      if (!extended) {
        in.x = st->penX;
        in.y = st->penY;
      }
    }
    shxSetPosition(font, saved);
  }
  // Scale commands inside the subshape write to the shared state, so the caller's scale is put
  // back even for a plain subshape.
  st->scaleX = saveSX;
  st->scaleY = saveSY;
  if (extended) {
    in.x = baseX;
    in.y = baseY;
  }
}

// Interprets the glyph at the font's read position; leaves the final pen in the state.
bool runShape(DrawingDb* db, FontRecord* font, GlyphDrawState* st, uint8_t lineBits, double* box,
              const Mat4* boxMatrix) {
  // Tracking starts at 1 and the pen down if visible, as after code 1, so a shape may draw without
  // giving that command first.
  Interp in{db, st, box, boxMatrix, st->penX, st->penY, 1};
  gText.penDown = st->penVisible;
  bool vertical = (st->styleFlags & 4) != 0;
  // The shape's name.
  for (int guard = 0; guard < 65536 && shxNextByte(font) != 0; ++guard) {
  }
  // A damaged shape without its 0 byte ends with the font's data (shxNextByte gives 0 there);
  // the bound keeps a huge page table from taking forever. A step of the interpreter (one byte
  // of a vector, a pen move) costs a fraction of a segment drawn, which pays on its own: eight
  // steps spend one unit, so that a stroke glyph counts what it costs, not tens of units.
  for (long steps = 0; steps < 1000000 && engBudgetSpend((steps & (kShapeStepsPerUnit - 1)) == 0 ? 1 : 0); ++steps) {
    ++gWorkBudget.shapeSteps;
    uint8_t c = shxNextByte(font);
    if (c == 0) break;
    // The high four bits are the length and the low four the direction: 0x24 goes two units
    // straight up. Lengths start at 1 here, which leaves the values below 16 free for commands.
    if (c >= 16) {
      int len = c >> 4, dir = c & 15;
      in.segment(in.x + kDirections[dir][0] * len * st->scaleX, in.y + kDirections[dir][1] * len * st->scaleY);
      continue;
    }
    switch (c) {
      case 1:
        gText.penDown = st->penVisible;
        in.tracking = 1;
        break;
      case 2:
        gText.penDown = 0;
        in.tracking = 0;
        break;
      case 3: {
        uint8_t n = shxNextByte(font);
        // A divisor of 0 is read but ignored.
        if (n) {
          st->scaleX /= n;
          st->scaleY /= n;
        }
        break;
      }
      case 4: {
        uint8_t n = shxNextByte(font);
        st->scaleX *= n;
        st->scaleY *= n;
        break;
      }
      case 5:
        // A sixth position has no room: the push is refused.
        if (gText.stackTop < TEXT_STACK_SIZE - 1) {
          // Only the position is stacked; scale and pen state are not. The stack is shared with
          // nested shapes.
          ++gText.stackTop;
          gText.stackX[gText.stackTop] = in.x;
          gText.stackY[gText.stackTop] = in.y;
        }
        break;
      case 6:
        // A pop from the empty stack leaves the pen where it is.
        if (gText.stackTop >= 0 && gText.stackTop < TEXT_STACK_SIZE) {
          in.x = gText.stackX[gText.stackTop];
          in.y = gText.stackY[gText.stackTop];
          --gText.stackTop;
        }
        break;
      case 7:
        drawSubshape(in, font, lineBits);
        break;
      case 8: {
        int8_t dx = sbyte(shxNextByte(font)), dy = sbyte(shxNextByte(font));
        in.segment(in.x + dx * st->scaleX, in.y + dy * st->scaleY);
        break;
      }
      case 9:
        for (int guard = 0; guard < 65536; ++guard) {
          int8_t dx = sbyte(shxNextByte(font)), dy = sbyte(shxNextByte(font));
          if (dx == 0 && dy == 0) break;
          in.segment(in.x + dx * st->scaleX, in.y + dy * st->scaleY);
        }
        break;
      case 10: {
        uint8_t r = shxNextByte(font), o = shxNextByte(font);
        in.octantArc(r, o, 0, 0, false);
        break;
      }
      case 11: {
        uint8_t so = shxNextByte(font), eo = shxNextByte(font);
        // The radius takes two bytes, high first: 1 and 44 give 300. The octant byte comes last,
        // unlike the offsets, which precede the radius.
        uint8_t rh = shxNextByte(font), rl = shxNextByte(font), o = shxNextByte(font);
        in.octantArc(rh * 256.0 + rl, o, so, eo, true);
        break;
      }
      case 12: {
        int8_t dx = sbyte(shxNextByte(font)), dy = sbyte(shxNextByte(font)), b = sbyte(shxNextByte(font));
        in.bulgeArc(dx, dy, b);
        break;
      }
      case 13:
        for (int guard = 0; guard < 65536; ++guard) {
          int8_t dx = sbyte(shxNextByte(font)), dy = sbyte(shxNextByte(font));
          if (dx == 0 && dy == 0) break;
          int8_t b = sbyte(shxNextByte(font));
          in.bulgeArc(dx, dy, b);
        }
        break;
      case 14:
        // The command after code 14 is meant for vertical text only. There the loop simply runs it
        // next; in horizontal text it is consumed together with its operands.
        if (!vertical) skipCommand(font);
        break;
      default:
        break;
    }
  }
  // The final pen is the glyph's advance: the next glyph starts from it, and shxDrawShape ends its
  // lines there.
  st->penX = in.x;
  st->penY = in.y;
  return true;
}

// Shape names found per drawing: 10 slots, emptied when full.
struct ShapeNameEntry {
  std::string name;
  DbHandle style;
  uint16_t number;
};
// Valid for one drawing at a time, told apart by its address alone. A later drawing at the same
// address would be given the old entries, hence shxForgetShapeNames.
struct ShapeNameCache {
  const DrawingDb* db = nullptr;
  std::vector<ShapeNameEntry> entries;
};
ShapeNameCache gShapeNames;

}  // namespace

// A missing font or a zero height gives 1, so the result is not zero.
double fontAboveUnit(const FontRecord* font) { return font && font->above ? font->above : 1.0; }

// Both ends of a range belong to it. The count is also limited by the table size, so a larger one
// does not read past the array.
bool fontInEscapeRange(const FontRecord* big, uint16_t lead) {
  if (!big) return false;
  for (int i = 0; i < big->escapeRangeCount && i < FONT_MAX_ESCAPE_RANGES; ++i)
    if (big->escapeRanges[i].first <= lead && lead <= big->escapeRanges[i].last) return true;
  return false;
}

// The big font is tried first and the main font second, with '?' and then a space for a code the
// main font lacks. On success the returned SHX font stands at the glyph; a TrueType main font is
// returned at once with no position set. Null means nothing can be drawn.
FontRecord* fontSelectGlyph(DrawingDb* db, FontRecord* mainFont, FontRecord* bigFont, uint16_t code, int16_t flags) {
  if (!mainFont) return nullptr;
  if (fontBaseKind(mainFont) == FONT_KIND_TRUETYPE) return mainFont;
  if (bigFont && !(flags & GLYPH_NO_BIG) && bigFont->bigIndex && bigFont->bigReader) {
    uint8_t high = static_cast<uint8_t>(code >> 8), low = static_cast<uint8_t>(code);
    bool probe = (flags & GLYPH_FORCE_BIG) || (bigFont->escapeRangeCount > 0 && code < 222) ||
                 (flags & GLYPH_NO_ESCAPE_TEST) || fontInEscapeRange(bigFont, high);
    int32_t m = bigFont->bigIndexCount;
    if (probe && m > 0) {
      // The starting slot comes from the code with its bytes swapped. For 0x8140 and 100 entries,
      // 0x4081 is 16513, modulo 100 is 13, less 1 is slot 12. The scan goes forward from there to
      // the end of the table without wrapping round.
      int32_t start = ((low << 8) + high) % m - 1;
      if (start < 0 || start >= m - 2) start = 0;
      for (int32_t i = start; i < m; ++i) {
        const uint8_t* e = bigFont->bigIndex + FONT_BIG_ENTRY * i;
        // Entries are little-endian: two bytes of code, then three of file offset. Code 0 is
        // excluded, so a zeroed entry cannot match.
        if ((e[0] | (e[1] << 8)) == code && code != 0) {
          int32_t rel = e[2] | (e[3] << 8) | (e[4] << 16);
          blobSeek(bigFont->bigReader, rel);
          bigFont->blobPosition = rel;
          return bigFont;
        }
      }
    }
  }
  // A big font used as the main font was not found above, and it is not searched through the shape
  // index.
  if (fontBaseKind(mainFont) == FONT_KIND_BIG) return nullptr;
  uint16_t want = code;
  // The shapes of a Unicode font are numbered in Unicode, so a code-page code is converted first.
  // If that fails, the code is searched for as it is.
  if (fontBaseKind(mainFont) == FONT_KIND_UNIFONT && (flags & GLYPH_IN_CODEPAGE)) {
    uint16_t u = code;
    if (cpToUnicode(textCodePage(db), code, &u)) want = u;
  }
  const FontShapeEntry* index = mainFont->shapeIndex;
  int n = mainFont->shapeIndexCount;
  if (!index || n == 0) return nullptr;
  const uint16_t tries[3] = {want, 63, 32};
  for (uint16_t t : tries) {
    // The binary search relies on the index being in ascending order of shape number.
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      if (index[mid].number == t) {
        int32_t off = index[mid].offset;
        mainFont->page = static_cast<int16_t>(off / FONT_PAGE_SIZE);
        mainFont->offsetInPage = static_cast<int16_t>(off % FONT_PAGE_SIZE);
        mainFont->blobPosition = 0;
        return mainFont;
      }
      if (index[mid].number < t)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  }
  return nullptr;
}

// Gives 0 on a missing reader, a bad page or the end of the data. As 0 also ends a shape, a name
// and a coordinate list, the loops that read through here come to a stop on truncated data.
uint8_t shxNextByte(FontRecord* font) {
  if (fontBaseKind(font) == FONT_KIND_BIG) {
    uint8_t b = 0;
    if (!font->bigReader || !blobReadByte(font->bigReader, &b)) return 0;
    return b;
  }
  if (!font->pages || font->page < 0 || font->page >= font->pageCount) return 0;
  const FontPage& p = font->pages[font->page];
  // The end of the data actually read ends every shape.
  if (!p.data || font->offsetInPage < 0 || font->offsetInPage >= p.bytesRead) return 0;
  uint8_t b = p.data[font->offsetInPage];
  // Steps to the next page as soon as this one is used up, so a shape may straddle pages and the
  // offset stays below the page size.
  if (++font->offsetInPage >= FONT_PAGE_SIZE) {
    font->offsetInPage = 0;
    ++font->page;
  }
  return b;
}

// The value is a stream offset for a big font and a linear offset over the pages for the others;
// it is meaningful only when given back to shxSetPosition for the same font.
int32_t shxGetPosition(const FontRecord* font) {
  if (fontBaseKind(font) == FONT_KIND_BIG) return font->bigReader ? blobReadOffset(font->bigReader) : 0;
  return font->page * FONT_PAGE_SIZE + font->offsetInPage;
}

void shxSetPosition(FontRecord* font, int32_t position) {
  if (fontBaseKind(font) == FONT_KIND_BIG) {
    if (font->bigReader) blobSeek(font->bigReader, position);
    return;
  }
  font->page = static_cast<int16_t>(position / FONT_PAGE_SIZE);
  font->offsetInPage = static_cast<int16_t>(position % FONT_PAGE_SIZE);
}

namespace {

// The fallback font stands in for fonts that place their glyphs in vertical text themselves, but
// its glyphs hold no vertical placement: in vertical text each of its glyphs is centred on the
// line below the pen, hanging from it by the font's height, and the pen moves down by the font's
// height and depth.
void runFallbackVertical(DrawingDb* db, FontRecord* font, GlyphDrawState* st, uint8_t lineBits, double* box,
                         const Mat4* boxMatrix) {
  double x = st->penX, y = st->penY;
  int32_t at = shxGetPosition(font);
  int16_t stackTop = gText.stackTop;
  uint8_t visible = st->penVisible;
  // The glyph's advance, from a run that draws and measures nothing.
  st->penVisible = 0;
  runShape(db, font, st, lineBits, nullptr, nullptr);
  double advance = st->penX - x;
  st->penVisible = visible;
  // The measuring run may leave positions on the shared stack; without this the second run would
  // start with them and have less room.
  gText.stackTop = stackTop;
  shxSetPosition(font, at);
  // Half the advance to the left centres the glyph: with the pen at 10 and an advance of 6 it
  // covers 7 to 13.
  st->penX = x - advance / 2;
  st->penY = y - fontAboveUnit(font) * st->scaleY;
  runShape(db, font, st, lineBits, box, boxMatrix);
  // Back on the line's own x, so that the next glyph is centred on the same line.
  st->penX = x;
  st->penY = y - (fontAboveUnit(font) + font->below) * st->scaleY;
}

}  // namespace

void shxDrawShape(DrawingDb* db, uint16_t code, FontRecord* font, GlyphDrawState* st, uint8_t lineBits, double* box,
                  const Mat4* boxMatrix) {
  if (!font || !st) return;
  double startX = st->penX, startY = st->penY;
  double unit;
  if (fontBaseKind(font) == FONT_KIND_TRUETYPE && font == st->bigStandIn &&
      !(st->mainFont && fontBaseKind(st->mainFont) == FONT_KIND_TRUETYPE)) {
    textDrawStandInGlyph(db, code, font, st, box, boxMatrix);
    unit = st->unitHeight;
  } else if (st->mainFont && fontBaseKind(st->mainFont) == FONT_KIND_TRUETYPE) {
    if (TextGlyphFn glyph = textGlyphHook())
      glyph(st, code, &st->mainFont->trueTypeRequest, db, st->matrices, st->styleFlags & 4, box, boxMatrix, lineBits,
            st->penVisible);
    unit = 1000;
  } else {
    unit = st->unitHeight;
    // Each character starts a new nesting count; only drawSubshape raises it.
    gText.shapeDepth = 0;
    if ((st->styleFlags & 4) && fontIsFallback(font))
      runFallbackVertical(db, font, st, lineBits, box, boxMatrix);
    else
      runShape(db, font, st, lineBits, box, boxMatrix);
  }
  double a[3] = {startX, startY, 0}, b[3] = {st->penX, st->penY, 0};
  // Counts the whole advance, so that even a glyph without strokes, such as a space, can widen the
  // box.
  if (gText.advanceExtents && box && boxMatrix) textGrowExtents(a, b, box, boxMatrix);
  TextLineFn line = textLineHook();
  bool vertical = (st->styleFlags & 4) != 0;
  // Overline, underline and strike-through (through the middle of the capitals).
  const double factors[3] = {1.2, -0.2, 0.5};
  for (int i = 0; i < 3; ++i) {
    if (!(lineBits & (1 << i))) continue;
    // With a unit of 1000 the overline lies at 1200, the underline at -200 and the strike-through
    // at 500 from the pen.
    double f = factors[i] * unit;
    double p[3], q[3];
    if (!vertical) {
      p[0] = startX, p[1] = startY + f, q[0] = st->penX, q[1] = startY + f;
    } else {
      p[0] = q[0] = startX - 0.13 * unit;
      p[1] = startY + f, q[1] = st->penY + f;
    }
    p[2] = q[2] = 0;
    // Grown before the visibility test, so a measuring pass includes the lines as well.
    if (box && boxMatrix) textGrowExtents(p, q, box, boxMatrix);
    if (st->penVisible && line) line(db, p, q, st->matrices);
  }
}

uint16_t textStandInCode(const GlyphDrawState* st, uint16_t code, int16_t selectFlags) {
  const FontRecord* standIn = st ? st->bigStandIn : nullptr;
  if (!standIn || code < 256) return 0;
  if (selectFlags & GLYPH_IN_CODEPAGE) return code;
  // Unicode: the CJK blocks (radicals to ideographs, Hangul, compatibility and full-width forms).
  bool cjk = (code >= 0x2E80 && code < 0xA000) || (code >= 0xAC00 && code < 0xD7B0) ||
             (code >= 0xF900 && code < 0xFB00) || (code >= 0xFF00 && code < 0xFFF0);
  uint16_t out = 0;
  if (cjk && cpFromUnicode(code, standIn->standInCodePage, &out) && out > 255) return out;
  return 0;
}

// The first matching bit wins, so the order of the tests matters: a kind of 0x42 gives 126, not
// 127. The final 256 lies outside the single-byte codes.
uint16_t fontDegreeCode(uint8_t kind) {
  if (kind & 0x40) return 126;
  if (kind & 2) return 127;
  if (kind & 1) return 248;
  if (kind & (0x10 | 0x20)) return 176;
  return 256;
}

uint16_t fontPlusMinusCode(uint8_t kind) {
  if (kind & 0x80) return 177;
  if (kind & 0x40) return 96;
  if (kind & 2) return 128;
  if (kind & 1) return 241;
  if (kind & (0x10 | 0x20)) return 177;
  return 257;
}

uint16_t fontDiameterCode(uint8_t kind) {
  if (kind & 0x40) return 110;
  if (kind & 2) return 129;
  if (kind & 1) return 237;
  // Unlike in the two functions above, 0x20 and 0x10 are told apart here: 216 is the letter O with
  // stroke, 8709 the empty-set sign.
  if (kind & 0x20) return 216;
  if (kind & 0x10) return 8709;
  return 258;
}

void shxForgetShapeNames(const DrawingDb* db) {
  if (gShapeNames.db == db) {
    gShapeNames.db = nullptr;
    gShapeNames.entries.clear();
  }
}

// Searches the shape files in the order of the styles; the first shape whose name matches exactly,
// case included, wins. Hits are remembered, misses are not, so an unknown name is searched for
// again on each call.
int16_t shxFindShapeByName(DrawingDb* db, const char* name, const TextStyleInfo* styles, int styleCount,
                           DbHandle* styleOut, uint16_t* numberOut) {
  if (gShapeNames.db != db) {
    gShapeNames.db = db;
    gShapeNames.entries.clear();
  }
  for (const ShapeNameEntry& e : gShapeNames.entries)
    if (e.name == name) {
      *styleOut = e.style;
      *numberOut = e.number;
      return 1;
    }
  // Cleared before the search, so a failed one leaves no old handle or number behind.
  std::memset(styleOut, 0, sizeof *styleOut);
  *numberOut = 0;
  if (!db || !name) return 0;
  // The names come from the shape index that fontFind loaded; every copy is bounded.
  std::vector<const char*> missing;  // shape files that could not be searched
  for (int s = 0; s < styleCount; ++s) {
    const TextStyleInfo& style = styles[s];
    // Only styles with flag 1 and a file name are searched.
    if (!(style.styleFlags & 1) || !style.fontFile || !style.fontFile[0]) continue;
    FontRecord* font = fontFind(db, style.fontFile, FONT_WANT_SHAPE, nullptr, nullptr, -1);
    if (!font || fontIsFallback(font)) missing.push_back(style.fontFile);
    if (!font || fontBaseKind(font) == FONT_KIND_BIG || fontIsFallback(font)) continue;
    for (int i = 0; i < font->shapeIndexCount; ++i) {
      // The index offset leads to the shape's name, the same bytes runShape skips before drawing.
      // The search leaves the read position behind a name, so a glyph has to be selected again
      // before this font is drawn from.
      shxSetPosition(font, font->shapeIndex[i].offset);
      char shapeName[512];
      int n = 0;
      uint8_t b;
      while (n < 511 && (b = shxNextByte(font)) != 0) shapeName[n++] = static_cast<char>(b);
      shapeName[n] = 0;
      if (std::strcmp(shapeName, name) != 0) continue;
      if (gShapeNames.entries.size() >= 10) gShapeNames.entries.clear();
      gShapeNames.entries.push_back({name, style.handle, font->shapeIndex[i].number});
      *styleOut = style.handle;
      *numberOut = font->shapeIndex[i].number;
      return 1;
    }
  }
  // The shape may be one of a missing file's: nothing stands in for those.
  for (const char* file : missing) fontNoteShapesNotDrawn(file);
  return 0;
}
