// MTEXT layout and drawing. Each line is laid out once to measure (and to find where it wraps)
// and once more at its place; both runs go through layoutLine, so measuring and drawing agree.
#include "engine/text/mtext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/text/text.h"
#include "engine/core/error_codes.h"
#include "platform/dwg/dwg_colors.h"

// Turns an MTEXT string with inline format codes into placed glyphs. mtextDrawEntity runs
// mtextDrawPass twice: pass 0 measures and leaves the width, height and column count in
// MtextParams, and pass 1 needs those numbers to place and draw. Each pass goes line by line
// through layoutLine, which takes tokens from mtextNextToken, keeps the running format and hands
// characters to placeGlyph. Ctx carries what the lines of one pass share: the brace stack, the
// matrix buffer and the last colour sent. The switches in gText and the output routines in gEngine
// are global, so code that changes them for a call puts them back.
TextSetColorFn textSetColorHook = nullptr;

int16_t mtextNearestAci(uint32_t rgb) { return int16_t(rvx::dwg::dwgNearestAci(rgb)); }

namespace {

constexpr double kPi = 3.14159265358979323846;
// Larger than any real coordinate. An empty box holds it as minimum and its negative as maximum,
// so the first point joined to the box replaces both.
constexpr double kEmpty = 1e300;

// Hex digits of \U+ and \M+ codes; libraries write them in lower case too.
bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Moves the caller's pointer past at most four digits and stops at the first character that is not
// hex, the closing zero included. "00b0" gives 176, while "41;" gives 0x41 and leaves the ';' to
// be read.
uint16_t readHex4(const uint8_t*& p) {
  uint16_t v = 0;
  for (int i = 0; i < 4 && isHex(*p); ++i, ++p)
    v = static_cast<uint16_t>(v * 16 + (*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10));
  return v;
}

// Up to 19 characters of digits . - x X; an x ends the number and marks it relative; a ';' after
// it is consumed.
double readNumber(const uint8_t*& p, uint8_t* relative) {
  // Holds the 19 characters the loop may take plus the closing zero.
  char buf[20];
  int n = 0;
  *relative = 0;
  while (n < 19) {
    uint8_t c = *p;
    // "2.5x;" gives 2.5 with relative set to 1; "2.5;" gives the same number with relative left at
    // 0.
    if (c == 'x' || c == 'X') {
      *relative = 1;
      ++p;
      break;
    }
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) break;
    buf[n++] = static_cast<char>(c);
    ++p;
  }
  buf[n] = 0;
  if (*p == ';') ++p;
  // strtod converts the longest valid start and gives 0 for an empty buffer, so a code without
  // digits yields 0. For \H and \W, layoutLine takes 0 as "no change".
  double v = std::strtod(buf, nullptr);
  return std::isfinite(v) ? v : 0;
}

// The eight numbers are two points of x, y, z, w: the minimum in 0 to 3 and the maximum in 4 to 7.
// Only x and y are set apart; z stays 0 and w stays 1.
void boxEmpty(double* b) {
  b[0] = b[1] = kEmpty;
  b[4] = b[5] = -kEmpty;
  b[2] = b[6] = 0;
  b[3] = b[7] = 1;
}
// Looking at x is enough, since a join sets both corners. A box of zero width, such as that of an
// upright stroke, has equal edges and counts as filled.
bool boxIsEmpty(const double* b) { return b[0] > b[4]; }

void matPlace(const MtextFormat& f, double x, double y, Mat4 m) {
  matSetIdentity(m);
  m[0][0] = f.heightScale * f.widthFactor;
  m[1][1] = f.heightScale;
  m[1][0] = f.oblique != 0 ? std::tan(f.oblique) * f.heightScale : 0;
  m[3][0] = x;
  m[3][1] = y;
}

// A whole copy of the brace stack. It is held by value so that layoutLine can go back to an
// earlier point of the line, across braces already read, by plain assignment.
struct StackSnapshot {
  MtextFormat saved[MTEXT_STACK_DEPTH];
  int depth;
};

// The state of one pass, built in mtextDrawPass. The brace stack lives here and not in layoutLine
// because a group may stay open over several lines.
struct Ctx {
  DrawingDb* db;
  MtextParams* mt;
  const double* entity;  // Mat4 of the entity
  int16_t layerColor, blockColor;
  bool wrapping;
  bool vertical;
  bool dxf;
  // The width at which lines wrap. It starts as the entity's reference width, and a column width
  // may replace it; 1e300 stands for no limit.
  double refWidth;
  // The entity's own text height. Line spacing is built on it, whatever \H codes do to single
  // characters.
  double nominal;
  uint8_t styleFlags;
  StackSnapshot stack;
  // One buffer for the whole pass. Each fillMatrices call overwrites it, so it has to be filled
  // right before the draw call that uses it.
  Mat4* vpm;  // per-viewport matrices buffer
  double insert[3];
  // The mapped colour last passed to the hook, kept so that equal colours in a row cause one call.
  int16_t lastColor;
};

// Gives the number of font units that make up the text height. With a big font beside a shape
// font, the big font's height counts, or 8 where it holds zero; a TrueType main font goes by its
// own measure.
double divisorOf(const FontRecord* mainFont, const FontRecord* big) {
  if (big && fontBaseKind(mainFont) != FONT_KIND_TRUETYPE) return big->bigHeight ? big->bigHeight : 8;
  return fontAboveUnit(mainFont);
}

// 256 takes the layer's colour and 0 the block's. This is done once, so a result still outside 0
// to 255 is dropped, which also keeps the engColorMap index in range.
void setColor(Ctx& c, int16_t color) {
  int16_t resolved = color == 256 ? c.layerColor : color == 0 ? c.blockColor : color;
  if (resolved < 0 || resolved > 255) return;
  int16_t mapped = engColorMap[resolved];
  if (mapped == c.lastColor) return;
  c.lastColor = mapped;
  if (textSetColorHook) textSetColorHook(c.db, mapped);
}

// Fills the per-viewport matrices for a glyph placed by m (MTEXT-local coordinates).
void fillMatrices(Ctx& c, const Mat4 m) {
  // The order is glyph placement, shift to the insertion point, entity matrix, viewport matrix.
  // With row vectors the earlier step is the left factor, so swapping the arguments would move the
  // text.
  Mat4 t, g;
  matSetIdentity(t);
  t[3][0] = c.insert[0];
  t[3][1] = c.insert[1];
  t[3][2] = c.insert[2];
  matMultiply(m, t, g);
  Mat4 e;
  std::memcpy(e, c.entity, sizeof(Mat4));
  Mat4 ge;
  matMultiply(g, e, ge);
  const TextViewSetup& v = gText.view;
  // No viewports counts as one. mtextDrawPass sizes the buffer by the same rule, so the two must
  // change together.
  uint16_t count = v.viewportCount ? v.viewportCount : 1;
  for (uint16_t i = 0; i < count; ++i) {
    if (v.viewportMatrices)
      matMultiply(ge, v.viewportMatrices[i], c.vpm[i]);
    else
      std::memcpy(c.vpm[i], ge, sizeof(Mat4));
  }
}

// Places one glyph with its origin at (x, y); measures into box (line-local) or draws. Returns
// the pen movement in MTEXT units.
void placeGlyph(Ctx& c, const MtextFormat& f, uint16_t code, int16_t flags, double x, double y, bool draw, double* box,
                double* dx, double* dy) {
  *dx = *dy = 0;
  // Starts from zero, so that the pen position read after the shape is drawn is the movement of
  // this glyph alone.
  GlyphDrawState st{};
  st.styleFlags = c.styleFlags;
  st.mainFont = f.mainFont;
  st.bigFont = f.bigFont;
  st.bigStandIn = f.bigStandIn;
  FontRecord* glyphFont;
  if (fontBaseKind(f.mainFont) == FONT_KIND_TRUETYPE) {
    glyphFont = f.mainFont;
  } else if (uint16_t standInCode = textStandInCode(&st, code, flags)) {
    code = standInCode;
    glyphFont = f.bigStandIn;
  } else {
    glyphFont = fontSelectGlyph(c.db, f.mainFont, f.bigFont, code, flags);
  }
  // Without a font the movement stays 0, so the character takes no room on the line.
  if (!glyphFont) return;
  st.unitHeight = f.mainFont->above;
  // When a big font is loaded, heightScale is counted in its units, so glyphs of another font need
  // this ratio. For a height of 10, a big font of 8 and a main font of 20, heightScale is 1.25 and
  // the ratio 0.4: 20 * 0.4 * 1.25 gives 10 again.
  double bigScale = f.bigFont ? (f.bigFont->bigHeight ? f.bigFont->bigHeight : 8) / fontAboveUnit(f.mainFont) : 1;
  st.scaleX = st.scaleY = (f.bigFont && glyphFont != f.bigFont) ? bigScale : 1.0;
  Mat4 m;
  matPlace(f, x, y + f.alignOffset, m);
  if (draw) {
    fillMatrices(c, m);
    st.matrices = c.vpm;
    st.penVisible = 1;
    double saved = gText.view.curveScale;
    // The curve scale is shared by all text, so the glyph's size goes into it for this one call
    // and the old value comes back right after.
    gText.view.curveScale *= std::fabs(f.heightScale);
    shxDrawShape(c.db, code, glyphFont, &st, f.lineBits, nullptr, nullptr);
    gText.view.curveScale = saved;
  } else {
    // Measuring runs the same shape code as drawing, but with the line routine taken out and the
    // arc routine replaced by one that collects extents. Both must be put back before this branch
    // is left, or later drawing would go to the measuring routine.
    EngRoutine savedLine = gEngine->publishedLine, savedArc = gEngine->publishedArc;
    gEngine->publishedLine = nullptr;
    gEngine->publishedArc = reinterpret_cast<EngRoutine>(&textArcExtents);
    st.penVisible = fontBaseKind(f.mainFont) == FONT_KIND_TRUETYPE ? 0 : 1;
    // Passing m makes the extents come back at the glyph's place and size, ready to be joined to
    // the box of a line or stack.
    shxDrawShape(c.db, code, glyphFont, &st, f.lineBits, box, &m);
    gEngine->publishedLine = savedLine;
    gEngine->publishedArc = savedArc;
  }
  // The pen's movement in font units, through the same placement without translation.
  *dx = st.penX * m[0][0] + st.penY * m[1][0];
  *dy = st.penY * m[1][1];
}

// A full stack ignores the push, so depth never passes MTEXT_STACK_DEPTH.
void pushFormat(Ctx& c, const MtextFormat& f) {
  if (c.stack.depth < MTEXT_STACK_DEPTH) c.stack.saved[c.stack.depth++] = f;
}
// With an empty stack f stays as it was, so a '}' without its '{' changes nothing.
bool popFormat(Ctx& c, MtextFormat& f) {
  if (c.stack.depth <= 0) return false;
  f = c.stack.saved[--c.stack.depth];
  return true;
}

// Needed after each change of font: the height stays and the units differ. At height 5, going from
// a font of 20 units to one of 10 moves the scale from 0.25 to 0.5.
void recomputeScale(MtextFormat& f) {
  double d = divisorOf(f.mainFont, f.bigFont);
  f.heightScale = f.height / d;
}

// Characters of one half with their selection flags. Storing them lets doStack measure both halves
// before it places either, without reading the text twice.
struct StackPart {
  std::vector<std::pair<uint16_t, int16_t>> codes;
};

// Reads a stacked text after \S: upper part, separator, lower part up to ';' or the end.
char readStack(Ctx& c, const uint8_t*& p, const MtextFormat& f, StackPart& up, StackPart& low) {
  // Stays 0 when no separator turns up. All characters are then in the upper part, and doStack
  // draws no lower one.
  char sep = 0;
  StackPart* part = &up;
  uint8_t kind = f.mainFont->kind;
  while (*p) {
    uint8_t ch = *p;
    if (ch == ';') {
      ++p;
      break;
    }
    // The first separator splits and later ones are plain characters: "1/2/3" gives "1" over
    // "2/3".
    if (!sep && (ch == '^' || ch == '/' || ch == '#')) {
      sep = static_cast<char>(ch);
      part = &low;
      ++p;
      // After '^' a following blank belongs to the separator in DXF drawings.
      if (ch == '^' && c.dxf && *p == ' ') ++p;
      continue;
    }
    uint16_t code;
    int16_t flags = GLYPH_IN_CODEPAGE;
    // An unknown letter after %% stands for itself, so "%%x" puts an x in the stack.
    if (ch == '%' && p[1] == '%' && p[2]) {
      uint8_t lc = static_cast<uint8_t>(p[2] | 0x20);
      code = lc == 'd'   ? fontDegreeCode(kind)
             : lc == 'p' ? fontPlusMinusCode(kind)
             : lc == 'c' ? fontDiameterCode(kind)
                         : p[2];
      p += 3;
    } else if (ch == '\\' && p[1] == 'U' && p[2] == '+' && isHex(p[3])) {
      p += 3;
      code = readHex4(p);
      // The value is Unicode and not a byte of the drawing's code page, so the code page flag is
      // taken off.
      flags = 0;
    } else if (ch == '\\' && p[1]) {
      // A backslash makes the next character plain: "\/" puts a slash in the stack without
      // splitting it, and "\;" does not end it.
      code = p[1];
      p += 2;
    } else {
      code = ch;
      ++p;
    }
    // Past 4096 characters the rest is still read up to the ';' but not kept, so the text after
    // the stack is found all the same.
    if (part->codes.size() < 4096) part->codes.push_back({code, flags});
  }
  return sep;
}

// Measures (box given) or draws a part of a stack from (x, y); returns the end of its last
// non-blank character (relative to x) and the whole advance.
double runPart(Ctx& c, const MtextFormat& f, const StackPart& part, double x, double y, bool draw, double* box,
               double* inkEnd) {
  double pen = 0;
  *inkEnd = 0;
  for (auto [code, flags] : part.codes) {
    // Each glyph gets a fresh box, so a blank, which leaves its box empty, does not stretch the
    // box of the part.
    double gb[8];
    boxEmpty(gb);
    double dx, dy;
    placeGlyph(c, f, code, flags, x + pen, y, draw, draw ? nullptr : gb, &dx, &dy);
    if (box && !draw && !boxIsEmpty(gb)) {
      double a[3] = {gb[0], gb[1], 0}, b[3] = {gb[4], gb[5], 0};
      textGrowExtents(a, b, box, nullptr);
    }
    // Tracking is the share added to each advance: 0.5 turns an advance of 4 into 6.
    pen += dx * (1 + f.tracking);
    if (code != ' ') *inkEnd = pen;
  }
  return pen;
}

// A stacked text at (x, y): measures into box, or draws; returns its width.
double doStack(Ctx& c, const MtextFormat& f, const uint8_t*& p, double x, double y, bool draw, double* lineBox,
               double* lineHeight) {
  // Measures both parts at the origin, works out their offsets from the two boxes, then draws if
  // asked. The measuring is repeated in a drawing run because the offsets depend on it. The
  // pointer p ends behind the stack's ';'.
  StackPart up, low;
  char sep = readStack(c, p, f, up, low);
  double ub[8], lb[8], uEnd, lEnd;
  boxEmpty(ub);
  boxEmpty(lb);
  runPart(c, f, up, 0, 0, false, ub, &uEnd);
  runPart(c, f, low, 0, 0, false, lb, &lEnd);
  // An empty part becomes a point at the origin. Left as an empty box, its huge values would get
  // into the sums below.
  if (boxIsEmpty(ub)) ub[0] = ub[1] = ub[4] = ub[5] = 0;
  if (boxIsEmpty(lb)) lb[0] = lb[1] = lb[4] = lb[5] = 0;
  double h = f.height;
  // The lower part stands on the line's baseline, so its bottom is the bottom of the stack.
  double left, right, top, bottom = lb[1];
  // With '#' the lower part begins where the upper one ends, and the upper one is lifted by the
  // lower one's top. So both the widths and the heights add up.
  if (sep == '#') {
    left = ub[0];
    right = ub[4] + lb[4];
    top = ub[5] + lb[5];
  } else {
    left = std::min(ub[0], lb[0]);
    right = std::max(ub[4], lb[4]);
    // Leaves a third of the height between the parts. With h = 3 and both tops at 3, top is 7 and
    // the upper part is raised by 4, which is 1 above the lower one.
    top = lb[5] + ub[5] + h / 3;
  }
  // Counted from the pen and not from the ink: ink from 0.2 to 3 is 3 wide, ink from -0.2 to 3 is
  // 3.2.
  double width = right - std::min(left, 0.0);
  if (lineBox) {
    // This box includes x and y, so layoutLine takes the line's origin off again before joining it
    // to its own box.
    double a[3] = {x + left, y + bottom, 0}, b[3] = {x + right, y + top, 0};
    textGrowExtents(a, b, lineBox, nullptr);
  }
  if (lineHeight && top - bottom > *lineHeight) *lineHeight = top - bottom;
  if (draw) {
    double raise = top - ub[5];
    if (sep == '#') raise = lb[5];
    double upX = x;
    // Centres each part within the wider one: with a right edge at 6 and a part ending at 4, the
    // part moves by 1.
    if (sep == '/') upX += (right - ub[4]) / 2;
    double ink;
    runPart(c, f, up, upX, y + raise, true, nullptr, &ink);
    double lowX = x;
    if (sep == '/') lowX += (right - lb[4]) / 2;
    // Begins at the end of the last non-blank character, so blanks before the '#' open no gap.
    if (sep == '#') lowX = upX + uEnd;
    if (sep) runPart(c, f, low, lowX, y, true, nullptr, &ink);
    TextLineFn line = textLineHook();
    if (line && (sep == '/' || sep == '#') && !low.codes.empty()) {
      Mat4 id;
      // The ends of the bar are already in MTEXT coordinates, so they need an identity placement.
      // The buffer still holds the matrices of the last glyph and has to be refilled.
      matSetIdentity(id);
      fillMatrices(c, id);
      double a[3], b[3];
      if (sep == '/') {
        // Halfway up the gap of h / 3: with the lower top at 3 and h = 3, the bar runs at 3.5.
        double by = y + lb[5] + h / 6;
        a[0] = x + left, a[1] = by, b[0] = x + right, b[1] = by;
      } else {
        // The slash is centred on the joint of the two parts, at the height of the raised
        // baseline. For h = 6 without slant it reaches 5 up and down and 3.5 to each side.
        double hh = 0.8333333333333334 * h, hw = (0.7 + std::tan(-f.oblique)) * hh;
        double cx = upX + uEnd, cy = y + raise;
        a[0] = cx - hw, a[1] = cy - hh, b[0] = cx + hw, b[1] = cy + hh;
      }
      a[2] = b[2] = 0;
      line(c.db, a, b, c.vpm);
    }
  }
  return width;
}

// What layoutLine tells mtextDrawPass about a line. The box is filled by a measuring run only; a
// drawing run leaves it empty, so placing has to use the measured result.
struct LineResult {
  // Points into the text passed in, at the first character of the following line; the drawing run
  // uses it as its limit.
  const char* next;
  // The format in force at next, with which the following line has to start.
  MtextFormat fmt;
  double box[8];
  double height;  // tallest character
  bool textEnd;   // nothing was left at the line's start
  bool byBreak;   // ended by a paragraph break
  bool byColumn;  // ended by a column break
  bool wrapped;
  // Pen position after the last non-blank character, which lets alignment leave trailing blanks
  // out.
  double inkEnd;
  bool anyChar;
};

// Tells whether a line may wrap after this code. Blanks and control codes allow it; with dbcsBreak
// set, so do double-byte characters such as 0x8140. The format codes lie within the same number
// range and are therefore excluded by hand.
bool isBreakChar(uint16_t code) {
  if (code < 33) return true;
  if (gText.dbcsBreak && ((code >= 0x8100 && code <= 0x9FFF) || (code >= 0xE000 && code <= 0xFCFF)))
    return code != MTEXT_NBSP && !(code >= 0xE001 && code <= MTEXT_STRIKE_OFF);
  return false;
}

// Lays out one line from start with format fmtIn at line-local origin (ox, oy). With limit
// the line ends there (the drawing run); without, it ends at a break or where it wraps.
void layoutLine(Ctx& c, const char* start, const MtextFormat& fmtIn, const char* limit, double ox, double oy, bool draw,
                LineResult& out) {
  MtextFormat f = fmtIn;
  const auto* p = reinterpret_cast<const uint8_t*>(start);
  // Blanks at the point of wrapping do not indent the new line. After a real break the flag is 0
  // and leading blanks are kept.
  if (f.wrappedStart)
    while (*p == ' ') ++p;
  f.wrappedStart = 0;
  f.lineStart = reinterpret_cast<const char*>(p);
  double pen = 0;
  double box[8];
  boxEmpty(box);
  double lineHeight = 0, inkEnd = 0;
  bool any = false;
  out.textEnd = false;
  out.byBreak = false;
  out.byColumn = false;
  out.wrapped = false;
  // All that has to be restored to end the line right after its latest break character. Whatever a
  // later token may change in the line's state belongs in here.
  struct BreakPoint {
    const uint8_t* p;
    MtextFormat f;
    StackSnapshot stack;
    double box[8];
    double pen, height, inkEnd;
  } brk{};
  bool haveBreak = false;
  bool first = true;
  for (;;) {
    const uint8_t* pre = p;
    // Tested before each token, so a drawing run reads the same tokens as the measuring run and
    // stops at its end, with no wrap decision of its own.
    if (limit && reinterpret_cast<const char*>(pre) >= limit) break;
    // Copied before the token is read, since a stack that does not fit has to be handed to the
    // next line unread.
    MtextFormat before = f;
    StackSnapshot stackBefore = c.stack;
    uint16_t code = 0;
    MtextToken tok{};
    int16_t flags;
    const char* cur = reinterpret_cast<const char*>(p);
    if (!mtextNextToken(c.db, &cur, f.mainFont->kind, f.bigFont, f.mainFont, &code, &tok, &flags, f.bigStandIn)) {
      // Set only if the first read fails. A line that has read something and then meets the end
      // reports false, and the next call reports true.
      if (first) out.textEnd = true;
      p = reinterpret_cast<const uint8_t*>(cur);
      break;
    }
    first = false;
    p = reinterpret_cast<const uint8_t*>(cur);
    if (tok.kind == MTEXT_TOKEN_BREAK || tok.kind == MTEXT_TOKEN_COLUMN) {
      out.byBreak = true;
      out.byColumn = tok.kind == MTEXT_TOKEN_COLUMN;
      break;
    }
    switch (tok.kind) {
      case 'H':
        if (tok.value != 0) {
          // "\H0.5x;" halves a height of 5 to 2.5. Height and scale take the same factor, so the
          // font's divisor need not be looked up.
          if (tok.relative) {
            f.height *= tok.value;
            f.heightScale *= tok.value;
          } else if (f.height != 0) {
            // The scale changes by the ratio of new to old height: from 5 to 10 it goes from 0.25
            // to 0.5. It must be worked out before the height is overwritten.
            f.heightScale *= tok.value / f.height;
            f.height = tok.value;
          }
        }
        continue;
      case 'Q':
        f.oblique = textNormaliseOblique(tok.value * kPi / 180);
        continue;
      case 'W':
        if (tok.value != 0) f.widthFactor = tok.value;
        continue;
      case 'T':
        // The code gives a factor and the format keeps the excess over 1, so "\T1.5;" is stored as
        // 0.5 and normal spacing is 0.
        f.tracking = tok.value - 1;
        continue;
      case 'A':
        f.alignment = tok.alignment;
        // The shift is taken from the tallest character so far. With 10 on the line and a height
        // of 4, centred text rises by 3 and top-aligned text by 6. At the start of a line there is
        // nothing to align to, and the offset stays.
        if (lineHeight > 0) {
          f.alignOffset = f.alignment == 1 ? (lineHeight - f.height) / 2 : f.alignment == 2 ? lineHeight - f.height : 0;
        }
        continue;
      case 'F': {
        // "main.shx,big.shx" names a shape font together with its big font.
        const char* comma = std::strchr(tok.fontName, ',');
        if (comma && !std::strchr(tok.fontName, '|')) {
          std::string mainName(static_cast<const char*>(tok.fontName), comma), bigName(comma + 1);
          FontRecord* big =
              bigName.empty() ? nullptr : fontFind(c.db, bigName.c_str(), FONT_KIND_BIG, nullptr, nullptr, -1);
          FontRecord* standIn = !big && !bigName.empty() ? fontFindBigStandIn(c.db, bigName.c_str()) : nullptr;
          FontRecord* nf = fontFind(c.db, mainName.c_str(), bigName.empty() ? FONT_WANT_MAIN : FONT_WANT_SHAPE,
                                    gEngine->builtinSimplex, nullptr, -1);
          if (nf) {
            f.mainFont = nf;
            f.bigFont = big;
            f.bigStandIn = standIn;
            recomputeScale(f);
          }
          continue;
        }
        // A single name changes the main font only. With a big font in use, the new one has to be
        // a shape font to go with it.
        FontRecord* nf = fontFind(c.db, tok.fontName, f.bigFont ? FONT_WANT_SHAPE : FONT_WANT_MAIN,
                                  gEngine->builtinSimplex, nullptr, -1);
        if (nf) {
          f.mainFont = nf;
          recomputeScale(f);
        }
        continue;
      }
      case '{':
        pushFormat(c, f);
        continue;
      case '}': {
        MtextFormat restored;
        if (popFormat(c, restored)) {
          f = restored;
          // The hook still has the colour used within the group, so the outer one must be sent
          // again. Measuring sends no colours.
          if (draw) setColor(c, f.color);
        }
        continue;
      }
      case MTEXT_TOKEN_PARAGRAPH:
        if (tok.alignment != MTEXT_PARA_KEEP) f.paraAlign = tok.alignment;
        continue;
      case MTEXT_TOKEN_COLOR:
        // Colours that could not be read arrive as -1 and are ignored here, as are those above
        // 256.
        if (tok.color >= 0 && tok.color <= 256) {
          f.color = static_cast<int16_t>(tok.color);
          if (draw) setColor(c, f.color);
        }
        continue;
      default:
        break;
    }
    // The three lines are bits of one value, 1 over, 2 under and 4 through, so they combine freely
    // and are saved and restored with braces.
    if (code == MTEXT_OVERLINE_ON)
      f.lineBits |= 1;
    else if (code == MTEXT_OVERLINE_OFF)
      f.lineBits &= static_cast<uint8_t>(~1);
    else if (code == MTEXT_UNDERLINE_ON)
      f.lineBits |= 2;
    else if (code == MTEXT_UNDERLINE_OFF)
      f.lineBits &= static_cast<uint8_t>(~2);
    else if (code == MTEXT_STRIKE_ON)
      f.lineBits |= 4;
    else if (code == MTEXT_STRIKE_OFF)
      f.lineBits &= static_cast<uint8_t>(~4);
    // These codes have no glyph and must not reach placeGlyph or count as characters of the line.
    if ((code >= MTEXT_OVERLINE_ON && code <= MTEXT_UNDERLINE_OFF) || code == MTEXT_STRIKE_ON ||
        code == MTEXT_STRIKE_OFF)
      continue;

    if (code == MTEXT_STACK) {
      double sb[8];
      boxEmpty(sb);
      double h = lineHeight;
      double w = doStack(c, f, p, ox + pen, oy, draw, draw ? nullptr : sb, &h);
      // With a width of 10 and the pen at 7, a stack 3 wide wraps: the small tolerance makes an
      // exact fit count as too wide. As the first thing on a line it stays, however wide, or the
      // loop would make no headway.
      if (!limit && c.wrapping && any && pen + w - c.refWidth > -1e-10 && pen > 0) {
        // The stack does not fit: it begins the next line.
        p = pre;
        f = before;
        c.stack = stackBefore;
        out.wrapped = true;
        f.wrappedStart = 1;
        break;
      }
      if (!draw && !boxIsEmpty(sb)) {
        double a[3] = {sb[0] - ox, sb[1] - oy, 0}, b[3] = {sb[4] - ox, sb[5] - oy, 0};
        textGrowExtents(a, b, box, nullptr);
      }
      // A stack lower than the current text height still gives the line that height.
      lineHeight = std::max(lineHeight, std::max(h, f.height));
      pen += w;
      inkEnd = pen;
      any = true;
      continue;
    }

    // Only the glyph becomes a blank. The original code stays in use for the wrap tests below, so
    // the line cannot break there.
    uint16_t glyphCode = code == MTEXT_NBSP ? ' ' : code;
    double gb[8];
    boxEmpty(gb);
    double dx, dy;
    // Measured first, so that an overflow is seen before anything is drawn.
    placeGlyph(c, f, glyphCode, flags, 0, 0, false, gb, &dx, &dy);
    // Vertical text moves down, which is negative y; the sign is turned so that the pen grows in
    // both directions of writing.
    double advance = c.vertical ? -dy : dx;
    double step = advance * (1 + f.tracking);
    // A word wider than the whole width is kept whole on its own line: with no break
    // opportunity on the line yet, it runs on past the width.
    if (!limit && c.wrapping && any && haveBreak && code != ' ' && pen + advance - c.refWidth > -1e-10) {
      // Goes back to the last break character. What was read since then belongs to the next line,
      // so its format changes, braces and share of the box have to go too.
      out.wrapped = true;
      p = brk.p;
      f = brk.f;
      c.stack = brk.stack;
      std::memcpy(box, brk.box, sizeof box);
      pen = brk.pen;
      lineHeight = brk.height;
      inkEnd = brk.inkEnd;
      f.wrappedStart = 1;
      break;
    }
    if (draw) {
      double ddx, ddy;
      placeGlyph(c, f, glyphCode, flags, ox + (c.vertical ? 0 : pen), oy - (c.vertical ? pen : 0), true, nullptr, &ddx,
                 &ddy);
    } else if (!boxIsEmpty(gb)) {
      double a[3] = {gb[0] + (c.vertical ? 0 : pen), gb[1] - (c.vertical ? pen : 0), 0};
      double b[3] = {gb[4] + (c.vertical ? 0 : pen), gb[5] - (c.vertical ? pen : 0), 0};
      textGrowExtents(a, b, box, nullptr);
    }
    any = true;
    pen += step;
    lineHeight = std::max(lineHeight, f.height);
    if (glyphCode != ' ') inkEnd = pen;
    if (isBreakChar(code)) {
      // The state is stored after the break character was added, so that character stays at the
      // end of this line.
      haveBreak = true;
      brk.p = p;
      brk.f = f;
      brk.stack = c.stack;
      std::memcpy(brk.box, box, sizeof box);
      brk.pen = pen;
      brk.height = lineHeight;
      brk.inkEnd = inkEnd;
    }
  }
  out.next = reinterpret_cast<const char*>(p);
  out.fmt = f;
  std::memcpy(out.box, box, sizeof box);
  out.height = lineHeight;
  out.inkEnd = inkEnd;
  out.anyChar = any;
}

}  // namespace

// Reads one token and moves the cursor behind it; returns 1, or 0 at the end of the text. A
// character comes back in code. Format changes come back in token->kind, except that line
// switches, the stack and the fixed blank are special values of code. For a stack only the "\S" is
// consumed, and the caller reads the rest.
int16_t mtextNextToken(DrawingDb* db, const char** cursor, uint8_t fontKind, const FontRecord* bigFont,
                       const FontRecord* mainFont, uint16_t* code, MtextToken* token, int16_t* selectFlags,
                       const FontRecord* bigStandIn) {
  const auto* p = reinterpret_cast<const uint8_t*>(*cursor);
  *selectFlags = GLYPH_IN_CODEPAGE;
  token->kind = MTEXT_TOKEN_CHAR;
  token->value = 0;
  token->relative = 0;
  token->fontName[0] = 0;
  *code = ENG_OK;
  bool unifont = (fontKind & FONT_KIND_UNIFONT) != 0;
  int16_t cp = textCodePage(db);
  for (;;) {
    // Line feeds are skipped while wrapping is on.
    while (gText.wrapping && *p == '\n') ++p;
    if (!*p) {
      *cursor = reinterpret_cast<const char*>(p);
      return 0;
    }
    // With format codes off, backslashes and braces are plain text. Only line ends and tabs are
    // treated, and a carriage return is skipped in favour of the character after it.
    if (!gText.formatCodes) {
      uint8_t ch = *p++;
      if (ch == '\r') {
        if (!*p) {
          *cursor = reinterpret_cast<const char*>(p);
          return 0;
        }
        ch = *p++;
      }
      if (ch == '\n')
        token->kind = MTEXT_TOKEN_BREAK;
      else
        *code = ch == '\t' ? ' ' : ch;
      break;
    }
    if (p[0] == '%' && p[1] == '%' && p[2]) {
      uint8_t lc = static_cast<uint8_t>(p[2] | 0x20);
      if (lc == 'd' || lc == 'p' || lc == 'c') {
        *code = lc == 'd'   ? fontDegreeCode(fontKind)
                : lc == 'p' ? fontPlusMinusCode(fontKind)
                            : fontDiameterCode(fontKind);
        // For these values the font kind gave a Unicode number, so the code page flag must go.
        if (*code == 176 || *code == 177 || *code == 8709) *selectFlags = 0;
        if (lc != 'c') *selectFlags = static_cast<int16_t>(*selectFlags + GLYPH_NO_BIG);
        p += 3;
        break;
      }
      // Any other letter after %% is not taken here, and the percent signs are then read as
      // ordinary characters.
      if (p[2] == 'v') {
        *code = ' ';
        p += 3;
        break;
      }
    }
    if (p[0] == '\\' && p[1]) {
      uint8_t k = p[1];
      // k is not zero here, which matters because strchr would also find the string's closing
      // zero.
      if (std::strchr("FHTQWAfhtqwa", k)) {
        // Clears the case bit, so layoutLine has to know the upper-case kinds only.
        token->kind = static_cast<int16_t>(k & ~0x20);
        p += 2;
        if (token->kind == 'F') {
          int n = 0;
          while (*p && *p != ';') {
            // A name that is too long is cut, but reading goes on to the ';' so that its tail does
            // not show up as text.
            if (n < MTEXT_FONT_NAME - 1) token->fontName[n++] = static_cast<char>(*p);
            ++p;
          }
          token->fontName[n] = 0;
          if (*p == ';') ++p;
        } else if (token->kind == 'A') {
          // The character is consumed even if it is not 0, 1 or 2; the alignment is then 0.
          if (*p) token->alignment = static_cast<uint8_t>(*p >= '0' && *p <= '2' ? *p - '0' : 0), ++p;
          if (*p == ';') ++p;
        } else {
          token->value = readNumber(p, &token->relative);
        }
        break;
      }
      if (k == 'C' || k == 'c') {
        p += 2;
        uint8_t rel;
        double v = readNumber(p, &rel);
        token->kind = MTEXT_TOKEN_COLOR;
        if (k == 'C') token->color = (v >= -1 && v <= 1000) ? static_cast<int32_t>(v) : -1;
        // \c gives a true colour (0xRRGGBB): drawn in the index colour nearest to it.
        else
          token->color = (v >= 0 && v <= 16777215.0) ? mtextNearestAci(static_cast<uint32_t>(v)) : -1;
        break;
      }
      if (k == 'p') {
        // Paragraph properties up to ';': "x" marks the extended form, "q" and a letter set
        // the alignment (l left, c centre, r right, j and d justified, * default); the
        // indents (i, l, r) and tab stops (t) are numbers that are read past.
        p += 2;
        token->kind = MTEXT_TOKEN_PARAGRAPH;
        token->alignment = MTEXT_PARA_KEEP;
        // "\pxqc;" centres the paragraph. If several q's occur the last one counts, and without
        // one the value stays MTEXT_PARA_KEEP, which layoutLine ignores.
        for (const uint8_t* q = p; *q && *q != ';'; ++q)
          if (*q == 'q' && q[1]) {
            uint8_t a = q[1];
            token->alignment = a == 'c'                             ? MTEXT_PARA_CENTRE
                               : a == 'r'                           ? MTEXT_PARA_RIGHT
                               : (a == 'l' || a == 'j' || a == 'd') ? MTEXT_PARA_LEFT
                                                                    : MTEXT_PARA_DEFAULT;
          }
        while (*p && *p != ';') ++p;
        if (*p == ';') ++p;
        break;
      }
      p += 2;
      switch (k) {
        case 'K':
          *code = MTEXT_STRIKE_ON;
          break;
        case 'k':
          *code = MTEXT_STRIKE_OFF;
          break;
        case 'L':
          *code = MTEXT_UNDERLINE_ON;
          break;
        case 'l':
          *code = MTEXT_UNDERLINE_OFF;
          break;
        case 'O':
          *code = MTEXT_OVERLINE_ON;
          break;
        case 'o':
          *code = MTEXT_OVERLINE_OFF;
          break;
        case 'S':
          *code = MTEXT_STACK;
          break;
        case '~':
          *code = MTEXT_NBSP;
          break;
        case 'P':
          token->kind = MTEXT_TOKEN_BREAK;
          break;
        case 'N':
          token->kind = MTEXT_TOKEN_COLUMN;
          break;
        case 'M':
          // The digit after '+' is checked and passed over, but its value is not used.
          if (p[0] == '+' && p[1] >= '0' && p[1] <= '5') {
            p += 2;
            *code = readHex4(p);
            // A big font would supply these characters by their double-byte codes. Without one,
            // five common signs are mapped to single codes and the rest are passed on as read.
            if (!bigFont) {
              switch (*code) {
                case 0x818B:
                  *code = fontDegreeCode(fontKind);
                  break;
                case 0x817D:
                  *code = fontPlusMinusCode(fontKind);
                  break;
                case 0x8180:
                  *code = 247;
                  break;
                case 0x8187:
                  *code = 8734;
                  break;
                case 0x8198:
                  *code = 167;
                  break;
                default:
                  *selectFlags = static_cast<int16_t>(*selectFlags + GLYPH_NO_ESCAPE_TEST);
                  break;
              }
            } else {
              *selectFlags = static_cast<int16_t>(*selectFlags + GLYPH_NO_ESCAPE_TEST);
            }
          } else {
            *code = '\\';
            --p;  // the letter is read next
          }
          break;
        case 'U':
          if (p[0] == '+' && isHex(p[1])) {
            ++p;
            *code = readHex4(p);
            *selectFlags = 0;
            // A TrueType font gets Cyrillic letters by their code page value; where the conversion
            // fails, the Unicode value stays.
            if (mainFont && fontBaseKind(mainFont) == FONT_KIND_TRUETYPE && *code >= 1024 && *code <= 1279) {
              uint16_t out;
              if (cpFromUnicode(*code, 29, &out)) *code = out;
            }
            // Each font kind keeps these three signs at its own place, so the Unicode value is
            // exchanged for the font's code.
            if (*code == 176 || *code == 177 || *code == 8709) {
              *code = *code == 176   ? fontDegreeCode(fontKind)
                      : *code == 177 ? fontPlusMinusCode(fontKind)
                                     : fontDiameterCode(fontKind);
              *selectFlags = static_cast<int16_t>(*selectFlags + GLYPH_NO_BIG);
            }
          } else {
            *code = '\\';
            --p;
          }
          break;
        // The backslash is dropped and the character shown, which is how "\\" and "\{" put a real
        // backslash or brace in the text.
        default:
          *code = k;
          break;
      }
      break;
    }
    if (*p == '{' || *p == '}') {
      // The brace itself serves as the kind, and layoutLine pushes or pops its format on it.
      token->kind = *p++;
      break;
    }
    // DXF files write control characters as a caret and a letter: "^I" a tab (drawn as a
    // blank), "^J" a line feed (a line break); "^ " is the caret itself.
    if (*p == '^' && db && db->fileKind != 0) {
      if (p[1] == 'I') {
        p += 2;
        *code = ' ';
        break;
      }
      if (p[1] == 'J') {
        p += 2;
        token->kind = MTEXT_TOKEN_BREAK;
        break;
      }
      if (p[1] == ' ') {
        p += 2;
        *code = '^';
        break;
      }
    }
    uint8_t ch = *p++;
    if (ch == ' ') {
      // Looks past a run of blanks without consuming it. If the text ends there, the blanks are
      // dropped; if a break follows, they go with it and do not widen the line. Otherwise just the
      // one blank is returned.
      const uint8_t* q = p;
      while (*q && *q < '!') ++q;
      if (!*q) {
        *cursor = reinterpret_cast<const char*>(q);
        return 0;
      }
      if (q[0] == '\\' && (q[1] == 'P' || q[1] == 'p')) {
        p = q + 2;
        token->kind = MTEXT_TOKEN_BREAK;
        break;
      }
      if (q[0] == '\\' && q[1] == 'N') {
        p = q + 2;
        token->kind = MTEXT_TOKEN_COLUMN;
        break;
      }
    }
    // Reached only with wrapping off, since line feeds were skipped above otherwise.
    if (ch == '\n') {
      token->kind = MTEXT_TOKEN_BREAK;
      break;
    }
    *code = ch;
    if (!unifont && (cp == 12 || cp == 30 || cp == 2)) {
      if (ch == 176)
        *code = fontDegreeCode(fontKind);
      else if (ch == 177)
        *code = fontPlusMinusCode(fontKind);
    }
    // A byte with the high bit may be the first of two. The test for a following byte keeps the
    // closing zero from being taken as its partner.
    if (ch & 0x80 && *p) {
      if (bigFont) {
        // With a big font, its own escape ranges decide on pairing, not the code page: 0x82 and
        // 0xA0 become 0x82A0.
        if (fontInEscapeRange(bigFont, ch))
          *code = static_cast<uint16_t>(ch * 256 + *p++);
        else
          *selectFlags = static_cast<int16_t>(*selectFlags + GLYPH_NO_ESCAPE_TEST);
      } else {
        bool join;
        if (fontKind & FONT_KIND_TRUETYPE) {
          int32_t key = mainFont ? mainFont->trueTypeRequest.styleKey : -1;
          int cs = (key >> 8) & 0xFF;
          // A double-byte drawing code page pairs its bytes whatever the style's character set.
          join = (key != -1 && (cs == 128 || cs == 129 || cs == 134 || cs == 136)) || cpIsLeadByte(ch, cp) != 0;
        } else if (bigStandIn) {
          join = cpIsLeadByte(ch, bigStandIn->standInCodePage) != 0;
        } else {
          join = cpIsLeadByte(ch, cp) != 0;
        }
        if (join) *code = static_cast<uint16_t>(ch * 256 + *p++);
      }
    }
    break;
  }
  *cursor = reinterpret_cast<const char*>(p);
  return 1;
}

// Runs one pass over the whole text: 0 measures, 1 draws. The return is 0 only if the matrix
// buffer cannot be had. The early exits for nothing to draw return 1 and leave width, height and
// box unwritten, so callers need to preset them.
int16_t mtextDrawPass(DrawingDb* db, MtextParams* mt, const TextStyleInfo* style, const Mat4 entityMatrix,
                      int16_t entityColor, int16_t layerColor, int16_t blockColor, int16_t pass, double* width,
                      double* height, double box[8]) {
  if (!db || !mt || !style || !gEngine) return 1;
  // The contents: trailing blanks cut (around a final '}'), "\P}" gets one more break.
  std::string text = mt->contents ? mt->contents : "";
  // The brace is taken off to reach the blanks before it and put back afterwards: "{abc  }"
  // becomes "{abc}".
  bool closing = !text.empty() && text.back() == '}';
  if (closing) text.pop_back();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (closing) {
    if (text.size() >= 2 && text[text.size() - 2] == '\\' && text[text.size() - 1] == 'P') text += "\\P";
    text += '}';
  }
  gText.wrapping = gText.formatCodes && !(dbGetFileVersion(db) == 5 && text.find('\n') != std::string::npos);
  bool blank = true;
  // Text of nothing but blanks, and line feeds where these are skipped, leaves before any font is
  // looked up.
  for (char ch : text)
    if (ch != ' ' && !(gText.wrapping && ch == '\n')) blank = false;
  if (blank) return 1;
  if (!std::isfinite(mt->height) || mt->height == 0) return 1;

  bool hasBig = style->bigFontFile && style->bigFontFile[0];
  FontRecord* mainFont = fontFind(db, style->fontFile, hasBig ? FONT_WANT_SHAPE : FONT_WANT_MAIN,
                                  gEngine->builtinSimplex, style->faceName, style->styleKey);
  if (!mainFont) return 1;
  FontRecord* bigFont = hasBig ? fontFind(db, style->bigFontFile, FONT_KIND_BIG, nullptr, nullptr, -1) : nullptr;
  FontRecord* standIn = hasBig && !bigFont ? fontFindBigStandIn(db, style->bigFontFile) : nullptr;

  Ctx c{};
  c.db = db;
  c.mt = mt;
  c.entity = &entityMatrix[0][0];
  c.layerColor = layerColor;
  c.blockColor = blockColor;
  c.wrapping = gText.wrapping;
  c.vertical = mt->direction == 3 || (style->styleFlags & 4);
  c.styleFlags = static_cast<uint8_t>(style->styleFlags | (c.vertical ? 4 : 0));
  c.dxf = db->fileKind != 0;
  c.refWidth = mt->refWidth;
  // Columns stand side by side, each as wide as the wrap width; vertical text has none.
  const bool columns = (mt->columnType == 1 || mt->columnType == 2) && !c.vertical;
  const double columnWidth = columns && std::isfinite(mt->columnWidth) && mt->columnWidth > 0 ? mt->columnWidth
                             : c.refWidth < 1e299                                             ? c.refWidth
                                                                                              : 0;
  const double gutter = columns && std::isfinite(mt->columnGutter) && mt->columnGutter > 0 ? mt->columnGutter : 0;
  // From here on each line wraps at the width of one column.
  if (columns && columnWidth > 0 && c.wrapping) c.refWidth = columnWidth;
  c.nominal = mt->height;
  c.lastColor = -1;
  std::memcpy(c.insert, mt->insert, sizeof c.insert);
  uint16_t vpCount = gText.view.viewportCount ? gText.view.viewportCount : 1;
  // Owned by this pass and released at its end. A return added between the two would have to free
  // it.
  c.vpm = static_cast<Mat4*>(hostMalloc(vpCount * sizeof(Mat4)));
  if (!c.vpm) {
    engReportNoMemory(ENG_ERR_MTEXT_MATRICES);
    return 0;
  }
  std::memset(c.vpm, 0, vpCount * sizeof(Mat4));

  MtextFormat f{};
  f.widthFactor = style->widthFactor != 0 && std::isfinite(style->widthFactor) ? style->widthFactor : 1;
  f.oblique = textNormaliseOblique(style->oblique);
  f.height = mt->height;
  f.mainFont = mainFont;
  f.bigFont = bigFont;
  f.bigStandIn = standIn;
  // Has to come after the height and the fonts are set, as it divides one by the measure of the
  // other.
  recomputeScale(f);
  f.tracking = 0;
  f.color = entityColor;
  f.alignment = 0;

  // Numbered row by row from the top left, 1 to 9; other values count as 1. Attachment 5 starts at
  // half the measured height and has (5 - 1) % 3 = 1, the centre.
  uint8_t att = (mt->attachment >= 1 && mt->attachment <= 9) ? mt->attachment : 1;
  bool draw = pass == 1;
  double startY = 0;
  if (att >= 4 && att <= 6) startY = mt->measuredHeight / 2;
  if (att >= 7) startY = mt->measuredHeight;
  int column = (att - 1) % 3;  // 0 left, 1 centre, 2 right
  // The height a column may fill before the text goes on in the next one (none: no limit),
  // and whether there is a next one to go on in.
  auto columnLimit = [&](int i) {
    double h = mt->definedHeight;
    if (mt->columnType == 2 && !mt->columnAutoHeight)
      h = mt->columnHeights && i < mt->columnHeightCount ? mt->columnHeights[i] : 0;
    return std::isfinite(h) && h > 0 ? h : 1e300;
  };
  auto mayFlow = [&](int i) { return (mt->columnType == 2 && mt->columnAutoHeight) || i + 1 < mt->columnCount; };
  // The columns' left edges; the attachment's column places the whole row of them.
  int usedColumns = std::max<int>(1, draw ? mt->measuredColumns : 1);
  // With three columns of width 10 and a gutter of 2 the row is 34 wide. Centred, it shifts by 12,
  // and the left edges are at -12, 0 and 12.
  double rowWidth = usedColumns * columnWidth + (usedColumns - 1) * gutter;
  double rowShift = column == 1 ? (rowWidth - columnWidth) / 2 : column == 2 ? rowWidth - columnWidth : 0;
  auto columnLeft = [&](int i) { return columns ? i * (columnWidth + gutter) - rowShift : 0.0; };
  int col = 0;
  double tallest = 0;
  double total = 0, prevHeight = 0, lastMinY = 0;
  double textBox[8];
  boxEmpty(textBox);
  const char* cursor = text.c_str();
  bool afterBreak = false;
  int line = 0;
  double f_ = std::isfinite(mt->spacingFactor) ? mt->spacingFactor : 1;
  if (draw && textSetColorHook) c.lastColor = engColorMap[entityColor >= 0 && entityColor < 256 ? entityColor : 7];
  // Every line takes at least one character or ends at a break, so this ends; the bound guards it.
  for (size_t guard = 0; guard <= text.size() + 1; ++guard) {
    LineResult lr;
    // The measuring run below opens and closes braces in c.stack, and the drawing run has to start
    // from the same state.
    StackSnapshot stackAtStart = c.stack;
    layoutLine(c, cursor, f, nullptr, 0, 0, false, lr);
    // After a paragraph break the empty last line still counts in the height; otherwise the end of
    // the text ends the loop.
    if (lr.textEnd && !afterBreak) break;
    double H = c.nominal;
    // The line's tallest character, or the running height for an empty line; tolerance text goes
    // by the nominal height throughout.
    double L = gText.toleranceMode ? H : (lr.height > 0 ? lr.height : f.height);
    auto advanceOf = [&](int lineInColumn) {
      if (c.vertical) return lineInColumn == 0 ? 0 : 2 * L * f_;
      // Style 1 lets tall characters push lines apart. When all heights are 3 and the factor is 1
      // this gives 1 + 1 + 3 = 5, the same as the fixed 3 * 1.666667 below.
      if (mt->spacingStyle == 1) return lineInColumn == 0 ? L : f_ * (prevHeight / 3 + H / 3 + L);
      return lineInColumn == 0 ? H : f_ * H * 1.666667;
    };
    double advance = advanceOf(line);
    // A line that would reach below its column's height begins the next column.
    if (columns && line > 0 && mayFlow(col) &&
        total + advance - (boxIsEmpty(lr.box) ? 0 : lr.box[1]) > columnLimit(col) + 1e-9) {
      tallest = std::max(tallest, total - lastMinY);
      ++col;
      line = 0;
      total = 0;
      lastMinY = 0;
      // Worked out again, because the first line of a column has no spacing above it.
      advance = advanceOf(0);
    }
    double lineBox[8];
    std::memcpy(lineBox, lr.box, sizeof lineBox);
    // A paragraph alignment places the line within the column the reference width gives (only
    // a text that wraps has one); otherwise the attachment point's column places it.
    uint8_t para = c.wrapping && c.refWidth < 1e299 && !c.vertical ? lr.fmt.paraAlign : MTEXT_PARA_DEFAULT;
    // Trailing blanks would push centred or right-aligned text to the left, so the right edge is
    // pulled back to the last ink.
    if ((column != 0 || para == MTEXT_PARA_CENTRE || para == MTEXT_PARA_RIGHT) && !boxIsEmpty(lineBox) && lr.anyChar)
      lineBox[4] = std::min(lineBox[4], lr.inkEnd);
    double xOff = 0;
    if (!boxIsEmpty(lineBox)) {
      double columnLeft = column == 0 ? 0 : column == 1 ? -c.refWidth / 2 : -c.refWidth;
      double w = lineBox[4] - lineBox[0];
      if (para == MTEXT_PARA_LEFT)
        xOff = columnLeft - lineBox[0];
      else if (para == MTEXT_PARA_CENTRE)
        xOff = columnLeft + (c.refWidth - w) / 2 - lineBox[0];
      else if (para == MTEXT_PARA_RIGHT)
        xOff = columnLeft + c.refWidth - lineBox[4];
      else if (column == 0)
        xOff = -lineBox[0];
      else if (column == 1)
        xOff = -w / 2;
      else
        xOff = -w;
    }
    total += advance;
    // Vertical lines run down and follow each other along x, so the advance goes into x here and
    // into y for horizontal text.
    double ox = c.vertical ? total + xOff : xOff + columnLeft(col);
    double oy = c.vertical ? startY : startY - total;
    if (draw) {
      c.stack = stackAtStart;
      LineResult dr;
      layoutLine(c, cursor, f, lr.next, ox, oy, true, dr);
    }
    if (!boxIsEmpty(lineBox)) {
      double a[3] = {lineBox[0] + ox, lineBox[1] + oy, 0}, b[3] = {lineBox[4] + ox, lineBox[5] + oy, 0};
      textGrowExtents(a, b, textBox, nullptr);
      // The lowest point of the line is kept so that the final height includes the descent of the
      // last line.
      lastMinY = lineBox[1];
    } else {
      lastMinY = 0;
    }
    prevHeight = L;
    ++line;
    f = lr.fmt;
    // A column break at the very end opens no empty line; one within the text moves on.
    afterBreak = lr.byBreak && !lr.byColumn;
    // Without columns such a break just ends the line and the text goes on below.
    if (lr.byColumn && columns) {
      tallest = std::max(tallest, total - lastMinY);
      ++col;
      line = 0;
      total = 0;
      lastMinY = 0;
    }
    if (lr.textEnd) break;
    // No character taken and no break or wrap: going on would lay out the same spot again.
    if (lr.next == cursor && !lr.byBreak && !lr.wrapped) break;
    cursor = lr.next;
  }
  double measuredWidth = boxIsEmpty(textBox) ? 0 : textBox[4] - textBox[0];
  // Takes the highest column. A last baseline at 10 with descenders to -1 gives a height of 11.
  double measuredHeight = std::max(tallest, total - lastMinY);
  // Set by the measuring pass alone, because the drawing pass needs it before its first line to
  // place the row of columns.
  if (pass == 0) mt->measuredColumns = static_cast<int16_t>(std::min(col + 1, 32767));
  if (width) *width = measuredWidth;
  if (height) *height = measuredHeight;
  if (box) std::memcpy(box, textBox, sizeof(double) * 8);

  DbHandle none{};
  // The frame belongs to the leader's own note: another MTEXT drawn while a request is pending
  // (a dimension's text, say) leaves it alone.
  const EntityHeader* current = gEngine ? gEngine->currentHeader : nullptr;
  bool frameIsOurs = current && std::memcmp(&current->handle, &gText.frameRequest, sizeof none) == 0;
  if (draw && std::memcmp(&gText.frameRequest, &none, sizeof none) != 0 && frameIsOurs && !gText.toleranceMode &&
      !boxIsEmpty(textBox)) {
    // Cleared before drawing, so one request gives one frame.
    gText.frameRequest = none;
    double g = gText.frameGap;
    double left = textBox[0] - g, right = textBox[4] + g;
    double top = startY + g, bottom = startY - measuredHeight - g;
    Mat4 id;
    matSetIdentity(id);
    fillMatrices(c, id);
    double pts[5][3] = {{left, bottom, 0}, {right, bottom, 0}, {right, top, 0}, {left, top, 0}, {left, bottom, 0}};
    if (TextLineFn ln = textLineHook())
      for (int i = 0; i < 4; ++i) ln(db, pts[i], pts[i + 1], c.vpm);
  }
  hostFree(c.vpm);
  return 1;
}

// Sets up the parameters, measures, stores the result and draws. The order is fixed, since the
// drawing pass takes its start height and column count from what the first pass stored in mt.
int16_t mtextDrawEntity(DrawingDb* db, MtextParams* mt, const TextStyleInfo* style, const Mat4 entityMatrix,
                        int16_t entityColor, int16_t layerColor, int16_t blockColor, int16_t formatCodes) {
  gText.formatCodes = formatCodes ? 1 : 0;
  if ((mt->columnType == 1 || mt->columnType == 2) && !(mt->refWidth > 0) && mt->columnWidth > 0)
    mt->refWidth = mt->columnWidth;
  // A width of at most a tenth of the height cannot hold text and means no wrapping: at height 5
  // that is 0.5 or less, zero included.
  if (mt->height / 10 >= mt->refWidth) mt->refWidth = 1e300;
  // Clears old measurements first, since the same structure may come back with values from an
  // earlier draw.
  mt->measuredColumns = 1;
  mt->measuredWidth = mt->refWidth;
  mt->measuredHeight = 0;
  double saved[3];
  std::memcpy(saved, mt->insert, sizeof saved);
  double w = 0, h = 0, box[8];
  mtextDrawPass(db, mt, style, entityMatrix, entityColor, layerColor, blockColor, 0, &w, &h, box);
  mt->measuredWidth = w;
  mt->measuredHeight = h;
  // Both passes have to start from the same insertion point.
  std::memcpy(mt->insert, saved, sizeof saved);
  mtextDrawPass(db, mt, style, entityMatrix, entityColor, layerColor, blockColor, 1, &w, &h, box);
  // The switch is global, and the usual state for other text is on.
  gText.formatCodes = 1;
  return 1;
}
