// Single-line text: control codes, glyph placement, the quick-text box and measuring.
#include "engine/text/text.h"

#include <cmath>
#include <cstring>

#include "engine/core/codepage.h"
#include "engine/core/drawing.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/error_codes.h"

namespace {

// Turns single-line text strings into glyph drawing, a plain quick-text box, or measured extents.
// The decoder textNextChar reads control codes, escapes and double-byte pairs one character at a
// time, and textDrawGlyphs passes each code to a font and on to the shape interpreter.
// textDrawString and textMeasure both set up fonts, scale and a GlyphDrawState before running that
// loop; the first draws through per-viewport matrices, the second swaps the published line and arc
// routines so that strokes only grow a box. Both work through the shared gText and gEngine state,
// so what they change there for a run has to be put back afterwards.
constexpr double kPi = 3.14159265358979323846;

// Hex digits of \U+ and \M+ codes; libraries write them in lower case too.
bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// Call only after isHex has accepted c. Setting bit 0x20 folds case, so 'B' (0x42) becomes 0x62
// and gives 11.
int hexValue(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Up to four upper-case hex digits from p; advances p.
uint16_t readHex4(const uint8_t*& p) {
  // Stops at the first character that is no hex digit, so "41 " gives 0x41 and leaves p on the
  // space. Four digits at most also means the 16-bit value cannot overflow.
  uint16_t v = 0;
  for (int i = 0; i < 4 && isHex(*p); ++i, ++p) v = static_cast<uint16_t>(v * 16 + hexValue(*p));
  return v;
}

// These matrices act on row vectors: x becomes x + t * y here, and a translation sits in row 3.
// Mixing in a column-vector matrix would transpose the effect.
void matShearX(double t, Mat4 m) {
  matSetIdentity(m);
  m[1][0] = t;
}
void matScaleXY(double sx, double sy, Mat4 m) {
  matSetIdentity(m);
  m[0][0] = sx;
  m[1][1] = sy;
}
void matRotation(double a, Mat4 m) {
  matSetIdentity(m);
  double c = std::cos(a), s = std::sin(a);
  m[0][0] = c;
  m[0][1] = s;
  m[1][0] = -s;
  m[1][1] = c;
}
void matTranslation(const double t[3], Mat4 m) {
  matSetIdentity(m);
  m[3][0] = t[0];
  m[3][1] = t[1];
  m[3][2] = t[2];
}
// m := m x b
void matThen(Mat4 m, const Mat4 b) {
  // The product goes to a temporary because m is both an input and the destination. With row
  // vectors, b takes effect after everything already in m.
  Mat4 out;
  matMultiply(m, b, out);
  std::memcpy(m, out, sizeof(Mat4));
}

// An empty string counts as blank too; tabs and other white space do not.
bool isBlankText(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p != ' ') return false;
  return true;
}

}  // namespace

int16_t textCodePage(DrawingDb* db) {
  // A missing drawing or missing header variables give code page 0 instead of a failure.
  HeaderVars* hv = db ? db->headerVars : nullptr;
  return hv ? hv->DWGCODEPAGE : 0;
}

namespace {

void putUtf8(std::string& out, uint32_t u) {
  // Zero, surrogates and values above 0x10FFFF become '?', so the output gains no embedded
  // terminator and stays valid UTF-8. For example 0xE9 takes the two-byte branch and is written as
  // C3 A9.
  if (u == 0 || (u >= 0xD800 && u < 0xE000) || u > 0x10FFFF) u = '?';
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The length of a well-formed UTF-8 sequence at p (shortest form, no surrogates), else 0.
int utf8Length(const uint8_t* p, uint32_t* u) {
  int n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
  if (!n) return 0;
  // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  uint32_t v = p[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    // The string's terminator fails this test as well, so a sequence cut off at the end is refused
    // without reading past it. On refusal *u keeps the caller's value.
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (p[i] & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v < 0xE000)) return 0;
  *u = v;
  return n;
}

bool hexDigit(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

}  // namespace

// Walks the bytes once and tries, in order, a \U+ escape, plain ASCII, then either UTF-8 or the
// drawing's code page, depending on whether a conversion table loads. Null text gives an empty
// string.
std::string textToUtf8(DrawingDb* db, const char* text) {
  std::string out;
  if (!text) return out;
  const int16_t cp = textCodePage(db);
  const bool table = cpLoadTable(cp) >= 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    // All four hex digits are required here, unlike in readHex4; with fewer, the backslash is
    // copied as ordinary text. The tests run left to right, so a short string stops them at its
    // terminator. "\U+00B0" gives 0xB0, written as C2 B0.
    if (p[0] == '\\' && (p[1] == 'U' || p[1] == 'u') && p[2] == '+' && hexDigit(p[3]) && hexDigit(p[4]) &&
        hexDigit(p[5]) && hexDigit(p[6])) {
      uint32_t u = 0;
      for (int i = 3; i < 7; ++i) u = u * 16 + (p[i] <= '9' ? p[i] - '0' : (p[i] | 0x20) - 'a' + 10);
      putUtf8(out, u);
      p += 7;
      continue;
    }
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    if (!table) {
      // Without a table a well-formed UTF-8 sequence is taken whole. Otherwise u keeps the raw
      // byte, which is then written as the character of the same number, and p moves on by one.
      uint32_t u = *p;
      int n = utf8Length(p, &u);
      putUtf8(out, u);
      p += n ? n : 1;
      continue;
    }
    uint16_t code = *p++;
    // A lead byte that ends the string stays a single code, so p never steps over the terminator.
    if (cpIsLeadByte(static_cast<uint8_t>(code), cp) && *p) code = static_cast<uint16_t>(code << 8 | *p++);
    uint16_t u = 0;
    putUtf8(out, cpToUnicode(cp, code, &u) ? u : '?');
  }
  return out;
}

double textNormaliseOblique(double angle) {
  if (!std::isfinite(angle)) return 0;
  // The slant repeats every pi; keep it in (-pi/2, pi/2].
  double a = std::fmod(angle, kPi);
  if (a > kPi / 2) a -= kPi;
  if (a <= -kPi / 2) a += kPi;
  // Slants steeper than about 85 degrees are dropped to upright, because callers take the tangent,
  // which grows without bound towards pi/2.
  if (std::fabs(a) > 1.4835) return 0;
  return a;
}

int16_t textAngleIsVertical(double angle) {
  // q counts the half turns away from pi/2, so a vertical direction gives a whole number: 3pi/2
  // gives 1 and -pi/2 gives -1. Rounding may leave q just under a whole number, which is why the
  // fraction is compared with 1 as well as 0.
  double q = (angle - kPi / 2) / kPi;
  double f = std::fabs(q - std::trunc(q));
  return (f < 1e-6 || std::fabs(1 - f) < 1e-6) ? 1 : 0;
}

// The box holds the minimum x and y in elements 0 and 1 and the maximum in 4 and 5; the other
// elements are left alone. The caller must seed it, as textMeasure does with inverted limits. A
// null matrix takes the points as they are.
void textGrowExtents(const double a[3], const double b[3], double* box, const Mat4* matrix) {
  if (!box) return;
  const double* pts[2] = {a, b};
  for (const double* p : pts) {
    double in[4] = {p[0], p[1], p[2], 1}, out[4];
    if (matrix)
      matTransformPoint(in, *matrix, out);
    else
      std::memcpy(out, in, sizeof out);
    if (out[0] < box[0]) box[0] = out[0];
    if (out[1] < box[1]) box[1] = out[1];
    if (out[0] > box[4]) box[4] = out[0];
    if (out[1] > box[5]) box[5] = out[1];
  }
}

// Takes the place of the published arc routine while textMeasure runs, which is why it carries
// parameters it does not use. The arc is split into chords whose end points grow the box, so the
// extents are those of the chords, not of the exact curve.
void textArcExtents(DrawingDb*, const double centre[3], double start, double end, double radius, Mat4*, int16_t,
                    int16_t tracking, double* box, const Mat4* boxMatrix, double) {
  if (!box || !tracking) return;
  double delta = end - start;
  if (!std::isfinite(delta) || !std::isfinite(radius)) return;
  // The factor is 32/pi, one chord for each pi/32 of sweep. A sweep of 1 radian gives 10.19, cut
  // to 10 chords of 0.1 radian each. The sign of delta is kept in the step, so clockwise arcs work
  // too.
  double chords = std::trunc(std::fabs(delta) * 10.185916357881302);
  if (chords < 1) return;  // shorter than pi/32: no chord (and no step to divide by)
  uint16_t count = static_cast<uint16_t>(chords > 65535 ? 65535 : chords);
  double step = delta / count;
  double a[3] = {centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start), centre[2]};
  for (uint16_t i = 1; i <= count; ++i) {
    // Each angle is worked out from start rather than added to the last one, so rounding errors do
    // not build up along the arc.
    double t = start + step * i;
    double b[3] = {centre[0] + radius * std::cos(t), centre[1] + radius * std::sin(t), centre[2]};
    textGrowExtents(a, b, box, boxMatrix);
    std::memcpy(a, b, sizeof a);
  }
}

// Counts a \U+ or \M+ escape, or a double-byte pair, as one character; textDrawString multiplies
// the count by height and width factor to size the quick-text box. The text must not be null.
int16_t textCountChars(const char* text, int16_t codePage) {
  int count = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    if (p[0] == '\\' && p[1] == 'U' && p[2] == '+' && isHex(p[3])) {
      p += 3;
      readHex4(p);
    } else if (p[0] == '\\' && p[1] == 'M' && p[2] == '+' && p[3] >= '0' && p[3] <= '5') {
      p += 4;
      readHex4(p);
    } else if ((*p & 0x80) && p[1] && cpIsLeadByte(*p, codePage)) {
      p += 2;
    } else {
      ++p;
    }
    // Saturates so that the 16-bit result cannot turn negative on very long text.
    if (count < 0x7FFF) ++count;
  }
  return static_cast<int16_t>(count);
}

// Decodes one character at the cursor and moves the cursor past it. Returns 0 at the end of the
// text, and also for a code written as zero such as %%000, which textDrawGlyphs treats as the end.
// The caller must keep lineBits between calls, since the underline and overline codes toggle it
// rather than set it.
uint16_t textNextChar(const char** cursor, uint8_t mainKind, const GlyphDrawState* state, int16_t codePage,
                      int16_t* selectFlags, uint8_t* lineBits) {
  const auto* p = reinterpret_cast<const uint8_t*>(*cursor);
  const FontRecord* big = state ? state->bigFont : nullptr;
  const FontRecord* mainFont = state ? state->mainFont : nullptr;
  bool unifont = (mainKind & FONT_KIND_UNIFONT) != 0;
  bool trueType = (mainKind & FONT_KIND_TRUETYPE) != 0;
  *selectFlags = GLYPH_IN_CODEPAGE;
  uint16_t code = 0;
  for (;;) {
    if (!*p) {
      *cursor = reinterpret_cast<const char*>(p);
      return 0;
    }
    if (p[0] == '\\' && p[1] == 'U' && p[2] == '+' && isHex(p[3])) {
      p += 3;
      code = readHex4(p);
      *selectFlags = 0;
      break;
    }
    if (p[0] == '\\' && p[1] == 'M' && p[2] == '+' && p[3] >= '0' && p[3] <= '5') {
      // The digit after \M+ is skipped and has no influence on the code.
      p += 4;
      code = readHex4(p);
      *selectFlags = 0;
      // With no big font loaded to hold these double-byte codes, five of them are redirected to
      // symbols requested from the main font. Other codes pass through unchanged.
      if (!big) {
        switch (code) {
          case 0x818B:
            code = fontDegreeCode(mainKind);
            break;
          case 0x817D:
            code = fontPlusMinusCode(mainKind);
            break;
          case 0x8180:
            code = 247;
            break;
          case 0x8187:
            code = 8734;
            break;
          case 0x8198:
            code = 167;
            break;
          default:
            break;
        }
      }
      break;
    }
    if (p[0] == '%' && p[1] == '%') {
      uint8_t c = p[2];
      if (c == '%') {
        p += 3;
        code = '%';
        break;
      }
      // Reads at most three digits, so "%%0657" gives 65 and leaves the 7 as the next character.
      // The largest value, 999, fits the code.
      if (c >= '0' && c <= '9') {
        p += 2;
        int v = 0, digits = 0;
        while (digits < 3 && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0'), ++digits;
        code = static_cast<uint16_t>(v);
        // A full three-digit code from 128 to 255 is marked as not belonging to the code page. So
        // %%176 reaches the symbol mapping at the end even for a unifont.
        if (digits == 3 && v >= 128 && v <= 255) *selectFlags = 0;
        break;
      }
      uint8_t lc = static_cast<uint8_t>(c | 0x20);
      if (lc == 'd' || lc == 'p' || lc == 'c') {
        p += 3;
        code = lc == 'd'   ? fontDegreeCode(mainKind)
               : lc == 'p' ? fontPlusMinusCode(mainKind)
                           : fontDiameterCode(mainKind);
        if (unifont) *selectFlags = 0;
        break;
      }
      if (lc == 'o' || lc == 'u') {
        p += 3;
        *lineBits ^= (lc == 'o') ? 1 : 2;
        // A toggle yields no character, so decoding carries on with what follows. In "%%uAB%%u"
        // both A and B are returned with bit 2 set, and the second toggle clears it before the end
        // is reported.
        continue;
      }
      if (!c) {
        // "%%" at the end: the percent signs themselves.
        p += 1;
        // Only one sign is consumed here; the next call finds the other as a plain character, so
        // both appear.
        code = '%';
        break;
      }
      // An unknown letter loses its percent signs and is returned alone: "%%x" gives x.
      p += 3;
      code = c;
      break;
    }
    // A plain character.
    code = *p++;
    if (!unifont && !trueType && (codePage == 12 || codePage == 30)) {
      if (code == 248)
        code = (mainKind & 0x40) ? 126 : (mainKind & 4) ? 256 : 127;
      else if (code == 241)
        code = (mainKind & 0x40) ? 96 : (mainKind & 4) ? 257 : 128;
      else if (code == 237)
        code = (mainKind & 4) ? 258 : 129;
    }
    // Pairing needs a second byte, so a lead byte at the very end stays single. A loaded big font
    // decides by its own escape ranges; otherwise the character set or code page of whichever face
    // will draw the bytes decides.
    if (*p) {
      if (big) {
        if (code && fontInEscapeRange(big, code)) code = static_cast<uint16_t>(code * 256 + *p++);
      } else if (code & 0x80 && code < 256) {
        bool join;
        if (trueType) {
          int charset = mainFont ? (mainFont->trueTypeRequest.styleKey >> 8) & 0xFF : 0;
          // A double-byte drawing code page pairs its bytes whatever the style's character set.
          join = (mainFont && mainFont->trueTypeRequest.styleKey != -1 &&
                  (charset == 128 || charset == 129 || charset == 134 || charset == 136)) ||
                 cpIsLeadByte(static_cast<uint8_t>(code), codePage) != 0;
        } else if (state && state->bigStandIn) {
          // The bytes of a missing big font pair by its stand-in's code page.
          join = cpIsLeadByte(static_cast<uint8_t>(code), state->bigStandIn->standInCodePage) != 0;
        } else {
          join = cpIsLeadByte(static_cast<uint8_t>(code), codePage) != 0;
        }
        // The first byte becomes the high one: 0x82 followed by 0xA0 gives 0x82A0.
        if (join) code = static_cast<uint16_t>(code * 256 + *p++);
      }
    }
    break;
  }
  *cursor = reinterpret_cast<const char*>(p);
  if (code == 0) return 0;
  // The degree, plus-minus and diameter characters are moved to the codes the main font's kind
  // uses for them, so \U+00B0 (176) becomes that font's degree code. A unifont's plain code-page
  // characters are exempt, because there 176 is still a byte of the code page and may mean
  // something else.
  if (!(unifont && *selectFlags == GLYPH_IN_CODEPAGE)) {
    if (code == 176)
      code = fontDegreeCode(mainKind);
    else if (code == 177)
      code = fontPlusMinusCode(mainKind);
    else if (code == 8709)
      code = fontDiameterCode(mainKind);
  }
  return code;
}

// Resets pen and scale, then decodes and draws until the text ends. Fonts, matrices and style
// flags must already be set in st. Returns 0 if some character has no font; the glyphs before it
// have been drawn by then.
int16_t textDrawGlyphs(DrawingDb* db, const char* text, GlyphDrawState* st, double bigScale, double* box,
                       const Mat4* boxMatrix, int16_t measureOnly) {
  st->penX = st->penY = 0;
  st->penVisible = measureOnly ? 0 : 1;
  st->scaleX = st->scaleY = 1;
  uint8_t lineBits = 0;
  const char* cursor = text;
  int16_t cp = textCodePage(db);
  for (;;) {
    int16_t flags;
    uint16_t code = textNextChar(&cursor, st->mainFont->kind, st, cp, &flags, &lineBits);
    if (!code) break;
    FontRecord* glyphFont;
    if (fontBaseKind(st->mainFont) == FONT_KIND_TRUETYPE) {
      glyphFont = st->mainFont;
    } else if (uint16_t standInCode = textStandInCode(st, code, flags)) {
      code = standInCode;
      glyphFont = st->bigStandIn;
    } else {
      glyphFont = fontSelectGlyph(db, st->mainFont, st->bigFont, code, flags);
    }
    if (!glyphFont) return 0;
    // With a big font, the glyph matrix is sized by the big font's height, so main font glyphs
    // need correcting. For text height 10, big height 8 and above value 16, the matrix scale is
    // 1.25 and bigScale 0.5, giving 0.625, which is 10/16.
    if (st->bigFont) st->scaleX = st->scaleY = (glyphFont == st->bigFont) ? 1.0 : bigScale;
    shxDrawShape(db, code, glyphFont, st, lineBits, box, boxMatrix);
  }
  return 1;
}

// Returns a matrix array that the caller must release with hostFree, or null after reporting that
// memory ran out.
Mat4* textViewportMatrices(const Mat4 glyphMatrix, int32_t errorCode) {
  const TextViewSetup& v = gText.view;
  uint16_t count = v.viewportCount ? v.viewportCount : 1;
  auto* out = static_cast<Mat4*>(hostMalloc(count * sizeof(Mat4)));
  if (!out) {
    engReportNoMemory(errorCode);
    return nullptr;
  }
  std::memset(out, 0, count * sizeof(Mat4));
  const EntityHeader* h = gEngine ? gEngine->currentHeader : nullptr;
  // In these cases only slot 0 is filled. Otherwise slot 0 stays all zero and the viewports from 1
  // up are filled: with a count of 3, slots 1 and 2.
  bool onlyFirst = v.modelSpace || v.singleViewport || count == 1 || (h && (h->flags & ENT_FLAG_PAPER));
  for (uint16_t i = onlyFirst ? 0 : 1; i < (onlyFirst ? 1 : count); ++i) {
    if (v.viewportMatrices)
      matMultiply(glyphMatrix, v.viewportMatrices[i], out[i]);
    else
      std::memcpy(out[i], glyphMatrix, sizeof(Mat4));
  }
  return out;
}

// Returns 0 only when the viewport matrices cannot be allocated; blank text, a missing main font
// or non-finite parameters count as done and give 1. The parameters are changed in place (oblique,
// height, width factor, rotation), so a caller that needs them again must keep a copy.
int16_t textDrawString(DrawingDb* db, const double insert[3], const char* text, const TextStyleInfo* style,
                       TextParams* prm, const Mat4 entityMatrix, double minHeight) {
  if (!db || !text || !style || !prm) return 1;
  prm->oblique = textNormaliseOblique(prm->oblique);
  // Taken before the height is scaled or negated below, so the comparison with minHeight uses the
  // size as given.
  double keptHeight = std::fabs(prm->height);
  if (!text[0] || isBlankText(text)) return 1;

  const char* faceName = style->faceName;
  int32_t key = style->styleKey;
  bool hasBig = style->bigFontFile && style->bigFontFile[0];
  FontRecord* mainFont =
      fontFind(db, style->fontFile, hasBig ? FONT_WANT_SHAPE : FONT_WANT_MAIN, gEngine->builtinSimplex, faceName, key);
  if (!mainFont) return 1;
  if (style->fontFile && (std::strstr(style->fontFile, ".PFB") || std::strstr(style->fontFile, ".pfb")))
    prm->height *= gEngine->pfbHeightFactor;
  FontRecord* bigFont = hasBig ? fontFind(db, style->bigFontFile, FONT_KIND_BIG, nullptr, nullptr, -1) : nullptr;
  FontRecord* standIn = hasBig && !bigFont ? fontFindBigStandIn(db, style->bigFontFile) : nullptr;
  double bigScale = 1;
  if (bigFont) bigScale = (bigFont->bigHeight ? bigFont->bigHeight : 8) / fontAboveUnit(mainFont);
  if (!std::isfinite(prm->height) || !std::isfinite(prm->widthFactor) || !std::isfinite(prm->rotation)) return 1;

  bool quick = dbGetHeaderVars(db) && dbGetHeaderVars(db)->QTEXTMODE != 0;
  if (quick || keptHeight < minHeight) {
    double length;
    if (prm->horizAlign == 5)
      length = std::fabs(prm->align2[0] - insert[0]);
    else
      length = textCountChars(text, textCodePage(db)) * prm->height * prm->widthFactor;
    if (prm->genFlags & 2) length = -length;
    // Three quarters of a turn makes the line of vertical text run downwards when the rotation is
    // 0.
    if (style->styleFlags & 4) prm->rotation += 3 * kPi / 2;
    // The box is no text: kind 3 keeps it from being treated as glyph strokes.
    if (gEngine->currentHeader) gEngine->currentHeader->kind = 3;
    // The box points are computed from the insertion point directly, so only the entity matrix
    // applies here, not the glyph matrix built further down.
    Mat4* m = textViewportMatrices(entityMatrix, 258);
    if (!m) return 0;
    double c = std::cos(prm->rotation), s = std::sin(prm->rotation);
    double end[3] = {insert[0] + length * c, insert[1] + length * s, insert[2]};
    TextLineFn line = textLineHook();
    if (line) line(db, insert, end, m);
    // Text below minHeight is reduced to its base line alone; quick text of sufficient height gets
    // the other three sides.
    if (keptHeight >= minHeight && line) {
      double h = prm->height;
      if (prm->genFlags & 4) h = -h;
      // The offset is perpendicular to the base line: at rotation 0 it is (0, h), straight up, or
      // down once h has been negated.
      double off[2] = {-s * h, c * h};
      double a[3] = {insert[0] + off[0], insert[1] + off[1], insert[2]};
      double b[3] = {end[0] + off[0], end[1] + off[1], end[2]};
      line(db, insert, a, m);
      line(db, a, b, m);
      line(db, b, end, m);
    }
    hostFree(m);
    return 1;
  }

  uint8_t gen = prm->genFlags | style->genFlags;
  bool backwards = gen & 2, upside = gen & 4;
  if (upside) prm->height = -prm->height;
  // The height scales both axes through u, so negating it alone would mirror x as well.
  // Upside-down text therefore negates the width factor too, leaving x positive and y negative;
  // with both flags set, both axes end up negative.
  if (backwards != upside) prm->widthFactor = -prm->widthFactor;
  bool trueType = fontBaseKind(mainFont) == FONT_KIND_TRUETYPE;
  double divisor = (bigFont && !trueType) ? (bigFont->bigHeight ? bigFont->bigHeight : 8) : fontAboveUnit(mainFont);
  double u = prm->height / divisor;

  Mat4 g, t;
  // The order matters: scale, slant, rotate, then move to the insertion point, followed by
  // extrusion and the entity matrix. Moving first would make the rotation swing the text about the
  // origin instead of its insertion point.
  matScaleXY(u * prm->widthFactor, u, g);
  if (prm->oblique != 0) {
    matShearX(std::tan(prm->oblique), t);
    matThen(g, t);
  }
  if (prm->rotation != 0) {
    matRotation(prm->rotation, t);
    matThen(g, t);
  }
  matTranslation(insert, t);
  matThen(g, t);
  EntityHeader* h = gEngine->currentHeader;
  if (h && (h->flags & ENT_FLAG_EXTRUSION)) matThen(g, gEngine->extrusionMatrix);
  matThen(g, entityMatrix);
  Mat4* m = textViewportMatrices(g, 258);
  if (!m) return 0;

  int16_t savedKind = h ? h->kind : 0;
  if (h) h->kind = ENT_TEXT;
  gText.stackTop = -1;
  double savedScale = gText.view.curveScale;
  // Curves are judged at the text's real size while its glyphs are drawn. The absolute value is
  // needed because u is negative for upside-down text.
  gText.view.curveScale *= std::fabs(u);
  GlyphDrawState st{};
  st.styleFlags = style->styleFlags;
  st.matrices = m;
  st.mainFont = mainFont;
  st.bigFont = bigFont;
  st.bigStandIn = standIn;
  st.unitHeight = mainFont->above;
  textDrawGlyphs(db, text, &st, bigScale, nullptr, nullptr, 0);
  gText.view.curveScale = savedScale;
  if (h) h->kind = savedKind;
  hostFree(m);
  return 1;
}

// Runs the same glyph loop as drawing, but collects extents in the text's own frame: no rotation
// or insertion point is applied. Returns 0 with gEngine->errorCode set when a font is missing. The
// box, descent and params pointers must be valid.
int16_t textMeasure(DrawingDb* db, const char* text, const TextParams* params, int16_t vertical, const char* fontFile,
                    const char* bigFontFile, int16_t useDefault, double box[8], double* descent) {
  bool hasBig = bigFontFile && bigFontFile[0];
  FontRecord* mainFont = fontFind(db, fontFile, hasBig ? FONT_WANT_SHAPE : FONT_WANT_MAIN,
                                  useDefault ? gEngine->builtinSimplex : nullptr, nullptr, -1);
  if (!mainFont) {
    gEngine->errorCode = ENG_ERR_FONT_NOT_FOUND;
    return 0;
  }
  // A copy, so the sign changes below do not reach the caller. The descent is computed before
  // those changes and uses the height as given.
  TextParams p = *params;
  *descent = -(mainFont->below * p.height / fontAboveUnit(mainFont));
  FontRecord* bigFont = nullptr;
  FontRecord* standIn = nullptr;
  double bigScale = 1;
  if (hasBig) {
    bigFont = fontFind(db, bigFontFile, FONT_KIND_BIG, nullptr, nullptr, -1);
    // A missing big font is measured in the face that draws its characters.
    if (!bigFont) standIn = fontFindBigStandIn(db, bigFontFile);
    if (!bigFont && !standIn) {
      gEngine->errorCode = ENG_ERR_BIG_FONT_NOT_FOUND;
      return 0;
    }
    if (bigFont) bigScale = (bigFont->bigHeight ? bigFont->bigHeight : 8) / fontAboveUnit(mainFont);
  }
  if (p.genFlags & 4) p.height = -p.height;
  if (((p.genFlags & 2) != 0) != ((p.genFlags & 4) != 0)) p.widthFactor = -p.widthFactor;
  double oblique = textNormaliseOblique(p.oblique);
  double u = p.height / (bigFont ? (bigFont->bigHeight ? bigFont->bigHeight : 8) : fontAboveUnit(mainFont));
  Mat4 m, t;
  matSetIdentity(m);
  if (oblique != 0) {
    matShearX(std::tan(oblique), t);
    matThen(m, t);
  }
  matScaleXY(u * p.widthFactor, u, t);
  matThen(m, t);

  GlyphDrawState st{};
  st.styleFlags = vertical ? 4 : 0;
  st.mainFont = mainFont;
  st.bigFont = bigFont;
  st.bigStandIn = standIn;
  st.unitHeight = mainFont->above;
  gText.stackTop = -1;
  // Both published routines are shared by the whole engine. An early return added between here and
  // the restoring lines would leave other drawing without its line routine.
  EngRoutine savedLine = gEngine->publishedLine, savedArc = gEngine->publishedArc;
  gEngine->publishedLine = nullptr;
  gEngine->publishedArc = reinterpret_cast<EngRoutine>(&textArcExtents);
  // Inverted limits let the first point replace all four. If nothing is measured they remain
  // inverted, which a caller can recognise by minimum exceeding maximum. The remaining elements
  // make the two corners points with z 0 and w 1.
  box[0] = box[1] = 1e300;
  box[4] = box[5] = -1e300;
  box[2] = box[6] = 0;
  box[3] = box[7] = 1;
  if (p.horizAlign == 5) gText.advanceExtents = 1;
  // The pen is off only for a TrueType main font; other fonts run with it on. The state's matrices
  // stay null here, and m is passed as the box matrix instead.
  textDrawGlyphs(db, text, &st, bigScale, box, &m, fontBaseKind(mainFont) == FONT_KIND_TRUETYPE);
  // Cleared whatever the alignment was, so the setting cannot leak into the next string drawn.
  gText.advanceExtents = 0;
  gEngine->publishedLine = savedLine;
  gEngine->publishedArc = savedArc;
  return 1;
}
