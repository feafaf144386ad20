/*
 * Computes and converts the values that the option pages show and store. CurrentPagePixels turns a
 * sheet row or a typed size into pixels, and CurrentSizeText prints them. ParseWidthList and
 * FormatWidthList translate between the bar-separated text and the 256 widths, while the Correct
 * functions replace an out-of-range entry with a default. The functions keep no state between
 * calls, so they need no particular order.
 */
#include "ui/options/options_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/device.h"
#include "app/page_geometry.h"

// The row number is what the settings store, and it also indexes PaperSizeTable, so moving or
// inserting a row changes the meaning of stored numbers. Each sheet takes two rows, portrait at
// the even one and landscape at the odd one after it: A4 has 8 and 9.
const char* const kPaperSizeNames[80] = {
    "A0 841 x 1189 mm (33.11 x 46.81 in.)",
    "A0 1189 x 841 mm (46.81 x 33.11 in.)",
    "A1 594 x 841 mm (23.39 x 33.11 in.)",
    "A1 841 x 594 mm (33.11 x 23.39 in.)",
    "A2 420 x 594 mm (16.54 x 23.39 in.)",
    "A2 594 x 420 mm (23.39 x 16.54 in.)",
    "A3 297 x 420 mm (11.69 x 16.54 in.)",
    "A3 420 x 297 mm (16.54 x 11.69 in.)",
    "A4 210 x 297 mm (8.27 x 11.69 in.)",
    "A4 297 x 210 mm (11.69 x 8.27 in.)",
    "A5 148 x 210 mm (5.83 x 8.27 in.)",
    "A5 210 x 148 mm (8.27 x 5.83 in.)",
    "A6 105 x 148 mm (4.13 x 5.83 in.)",
    "A6 148 x 105 mm (5.83 x 4.13 in.)",
    "A7 74 x 105 mm (2.91 x 4.13 in.)",
    "A7 105 x 74 mm (4.13 x 2.91 in.)",
    "B0 1000 x 1414 mm (39.37 x 55.67 in.)",
    "B0 1414 x 1000 mm (55.67 x 39.37 in.)",
    "B1 707 x 1000 mm (27.83 x 39.37 in.)",
    "B1 1000 x 707 mm (39.37 x 27.83 in.)",
    "B2 500 x 707 mm (19.69 x 27.83 in.)",
    "B2 707 x 500 mm (27.83 x 19.69 in.)",
    "B3 353 x 500 mm (13.90 x 19.69 in.)",
    "B3 500 x 353 mm (19.69 x 13.90 in.)",
    "B4 250 x 353 mm (9.84 x 13.90 in.)",
    "B4 353 x 250 mm (13.90 x 9.84 in.)",
    "B5 176 x 250 mm (6.93 x 9.84 in.)",
    "B5 250 x 176 mm (9.84 x 6.93 in.)",
    "B6 125 x 176 mm (4.92 x 6.93 in.)",
    "B6 176 x 125 mm (6.93 x 4.92 in.)",
    "C0 917 x 1297 mm (36 x 51.06 in.)",
    "C0 1297 x 917 mm (51.06 x 36 in.)",
    "C1 648 x 917 mm (25.60 x 36 in.)",
    "C1 917 x 648 mm (36 x 25.60 in.)",
    "C2 458 x 648 mm (18.03 x 25.51 in.)",
    "C2 648 x 458 mm (25.51 x 18.03 in.)",
    "C3 324 x 458 mm (12.75 x 18.03 in.)",
    "C3 458 x 324 mm (18.03 x 12.75 in.)",
    "C4 229 x 324 mm (9.02 x 12.76 in.)",
    "C4 324 x 229 mm (12.76 x 9.02 in.)",
    "C5 162 x 229 mm (6.38 x 9.02 in.)",
    "C5 229 x 162 mm (9.02 x 6.38 in.)",
    "C6 114 x 162 mm (4.49 x 6.38 in.)",
    "C6 162 x 114 mm (6.38 x 4.49 in.)",
    "ANSI A 8.5 x 11 in. (215.9 x 279.4 mm)",
    "ANSI A 11 x 8.5 in. (279.4 x 215.9 mm)",
    "ANSI B 11 x 17 in. (279.4 x 431.8 mm)",
    "ANSI B 17 x 11 in. (431.8 x 279.4 mm)",
    "ANSI C 17 x 22 in. (431.8 x 558.8 mm)",
    "ANSI C 22 x 17 in. (558.8 x 431.8 mm)",
    "ANSI D 22 x 34 in. (558.8 x 863.6 mm)",
    "ANSI D 34 x 22 in. (863.6 x 558.8 mm)",
    "ANSI E 34 x 44 in. (863.6 x 1117.6 mm)",
    "ANSI E 44 x 34 in. (1117.6 x 863.6 mm)",
    "ANSI F 28 x 40 in. (711.2 x 1016 mm)",
    "ANSI F 40 x 28 in. (1016 x 711.2 mm)",
    "ANSI E1 44 x 68 in. (1117.6 x 1727.2 mm)",
    "ANSI E1 68 x 44 in. (1727.2 x 1117.6 mm)",
    "ARCH A 9 x 12 in. (228.6 x 304.8 mm)",
    "ARCH A 12 x 9 in. (304.8 x 228.6 mm)",
    "ARCH B 12 x 18 in. (304.8 x 457.2 mm)",
    "ARCH B 18 x 12 in. (457.2 x 304.8 mm)",
    "ARCH C 18 x 24 in. (457.2 x 609.6 mm)",
    "ARCH C 24 x 18 in. (609.6 x 457.2 mm)",
    "ARCH D 24 x 36 in. (609.6 x 914.4 mm)",
    "ARCH D 36 x 24 in. (914.4 x 609.6 mm)",
    "ARCH E 36 x 48 in. (914.4 x 1219.2 mm)",
    "ARCH E 48 x 36 in. (1219.2 x 914.4 mm)",
    "Letter 8.50 x 11 in. (215.9 x 279.4 mm)",
    "Letter 11 x 8.50 in. (279.4 x 215.9 mm)",
    "Half Letter 5.5 x 8.5 in. (139.7 x 215.9 mm)",
    "Half Letter 8.5 x 5.5 in. (215.9 x 139.7 mm)",
    "Legal 8.50 x 14 in. (215.9 x 355.6 mm)",
    "Legal 14 x 8.50 in. (355.6 x 215.9 mm)",
    "Tabloid / Ledger 11 x 17 in. (279.4 x 431.8 mm)",
    "Tabloid / Ledger 17 x 11 in. (431.8 x 279.4 mm)",
    "Note 190.5 x 254 mm",
    "Note 254 x 190.5 mm",
    "Flsa 215.9 x 330.2 mm",
    "Flsa 330.2 x 215.9 mm",
};

// The shorter list is made by cutting the tail, so the sheets left out for Chinese, from Letter at
// row 68 on, must stay last.
int PaperListCount(int chinese) { return chinese ? 68 : 80; }

// Pixels must stay at index 2, because the sizes page compares with that number to switch off the
// resolution field.
const char* const kUnitNames[3] = {"mm", "inches", "pixels"};
const char* const kColorModeNames[3] = {"256 Colors/True Colors", "Gray-scale", "Black/White"};

namespace {

// Converting a floating-point value outside the int range is undefined in C++, so the limits are
// tested before the cast. NaN gives 0, and 2.9 and -2.9 give 2 and -2.
int truncSaturated(long double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0L) return INT32_MAX;
  if (v <= -2147483648.0L) return INT32_MIN;
  return (int)v;
}

}  // namespace

PagePixels CurrentPagePixels(int sizeBy, int paperIndex, int width, int height, int units, int resolution) {
  long double w, h;
  long double res = resolution;
  if (sizeBy == 0) {
    // The -1 of a list without a selection ends here as row 4, the A2 sheet of 420 x 594 mm.
    int row = (paperIndex >= 0 && paperIndex < 80) ? paperIndex : kFallbackPaperRow;
    w = res * (long double)PaperSizeTable[row].width * (long double)kMillimetreFactor;
    h = res * (long double)PaperSizeTable[row].height * (long double)kMillimetreFactor;
  } else {
    w = LengthToPixels(width, units, res);
    h = LengthToPixels(height, units, res);
  }
  // The float step can overflow to infinity for absurd entries; the saturation covers it.
  float wf = (float)w;
  // Only the width has been rounded to a float's 24 significant bits by now: 16777217 has become
  // 16777216, while the same height would stay exact.
  return PagePixels{std::isinf(wf) ? (wf > 0 ? INT32_MAX : INT32_MIN) : truncSaturated(wf), truncSaturated(h)};
}

CFwString CurrentSizeText(const PagePixels& px) {
  CFwString s;
  s.Format("%d x %d px", px.width, px.height);
  return s;
}

int CorrectResolution(int resolution) { return (resolution <= 0 || resolution > 1000) ? 96 : resolution; }

void ParseWidthList(const char* text, int widths[kAciCount]) {
  // Clearing first gives a null or short text its zeros. "5|60||7" yields 5, 0 (60 is over the
  // limit), 0 (an empty piece) and 7, and the other 252 entries stay 0.
  for (int i = 0; i < kAciCount; i++) widths[i] = 0;
  if (!text) return;
  const char* s = text;
  int entry = 0;
  while (entry < kAciCount) {
    const char* bar = s;
    while (*bar && *bar != '|') bar++;
    if (!*bar && !*s) break;  // nothing after the last bar
    // Like atoi: leading blanks, a sign, digits; saturate instead of overflowing.
    const char* p = s;
    while (p < bar && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) p++;
    int neg = 0;
    if (p < bar && (*p == '+' || *p == '-')) neg = *p++ == '-';
    long long v = 0;
    while (p < bar && *p >= '0' && *p <= '9') {
      // Once v reaches a million, further digits are skipped without being added; it is far above
      // 50 by then and ends as 0 anyway.
      if (v < 1000000) v = v * 10 + (*p - '0');
      p++;
    }
    if (neg) v = -v;
    widths[entry++] = (v < 0 || v > kMaxColorWidth) ? 0 : (int)v;
    if (!*bar) break;
    s = bar + 1;
  }
}

CFwString FormatWidthList(const int widths[kAciCount]) {
  CFwString s;
  for (int i = 0; i < kAciCount; i++) {
    char piece[16];
    // The longest int takes 11 characters, which with the bar and the terminator makes 13, so 16
    // bytes are enough.
    snprintf(piece, sizeof piece, "%d|", widths[i]);
    s += piece;
  }
  return s;
}

CFwString AciColorName(int index) {
  static const char* const kNamed[8] = {"Black", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta", "White"};
  if (index >= 0 && index < 8) return CFwString(kNamed[index]);
  if (index < 0 || index >= kAciCount) return CFwString();
  // A COLORREF keeps red in its lowest byte, so 0x003F7FFF is printed as FF7F3F.
  COLORREF c = g_aciPalette[index];
  CFwString s;
  s.Format("%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

// These three return a default instead of clamping to the nearer limit: a line width of 51 becomes
// 1, not 50.
int CorrectLineWidth(int v) { return (v < 1 || v > 50) ? 1 : v; }
int CorrectLineScale(int v) { return (v < 1 || v > 50) ? 6 : v; }
int CorrectCurveQuality(int v) { return (v < 1 || v > 50) ? 10 : v; }

CFwString JoinFolderList(const CFwString* entries, int count) {
  CFwString s;
  for (int i = 0; i < count; i++) {
    s += entries[i];
    s += '|';
  }
  // Each entry added a bar, so the last one is cut: "a" and "b" build "a|b|" and return "a|b".
  // With a count of 0 there is nothing to cut.
  if (!s.IsEmpty()) s = s.Left(s.GetLength() - 1);
  return s;
}
