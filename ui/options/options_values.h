// Values behind the option pages that need no window: the list texts, the page size shown while
// editing, the per-colour width list and the folder lists in their stored forms.
#pragma once
#include "fw/fw_string.h"

// Entries of the sheet list: rows 0..67 always, rows 68..79 (the US sheets) only on systems
// whose language is not Chinese.
extern const char* const kPaperSizeNames[80];
int PaperListCount(int chinese);

// The unit lists (index = units code) and the colour-mode list (index = OutputColor).
extern const char* const kUnitNames[3];
extern const char* const kColorModeNames[3];

// The sheet the drivers fall back to when the stored row is not offered.
constexpr int kFallbackPaperRow = 4;

// The page size in pixels that the sizes page shows. sizeBy 0: the sheet paperIndex at the
// resolution (a row outside the table shows the fallback sheet); sizeBy 1: width and height in
// units at the resolution. The width passes through a 32-bit float, the height does not; both
// are truncated toward zero (saturating at the int range).
struct PagePixels {
  int width;
  int height;
};
PagePixels CurrentPagePixels(int sizeBy, int paperIndex, int width, int height, int units, int resolution);
// "%d x %d px".
CFwString CurrentSizeText(const PagePixels& px);

// The resolution stored on OK: 96 for a value outside 1..1000.
int CorrectResolution(int resolution);

// Per-colour pen widths: 256 entries of 0..50, 0 keeping the drawing's width.
constexpr int kAciCount = 256;
constexpr int kMaxColorWidth = 50;
// Reads "w|w|...": each piece read like atoi (leading blanks and a sign, up to the first other
// character); a value outside 0..50 becomes 0; at most 256 pieces; missing entries stay 0.
void ParseWidthList(const char* text, int widths[kAciCount]);
// "%d|" for each of the 256 entries.
CFwString FormatWidthList(const int widths[kAciCount]);

// The name of an ACI colour as the line-width list shows it: the eight named colours, else the
// palette colour as RRGGBB in upper-case hexadecimal.
CFwString AciColorName(int index);

// The line-width page's corrections on OK.
int CorrectLineWidth(int v);     // outside 1..50 -> 1
int CorrectLineScale(int v);     // outside 1..50 -> 6
int CorrectCurveQuality(int v);  // outside 1..50 -> 10

// Folder lists: the stored string cut at each '|' (every piece before a bar, empty ones
// included, and the rest when it is not empty); and the pieces joined with '|'. Entries are
// kept whole whatever their length (a cut entry would name another folder).
template <typename F>
void SplitFolderList(const CFwString& stored, F&& add);
CFwString JoinFolderList(const CFwString* entries, int count);

template <typename F>
void SplitFolderList(const CFwString& stored, F&& add) {
  const char* s = stored.c_str();
  for (;;) {
    const char* bar = s;
    while (*bar && *bar != '|') bar++;
    if (!*bar) {
      if (*s) add(CFwString(s, (int)(bar - s)));
      return;
    }
    add(CFwString(s, (int)(bar - s)));
    s = bar + 1;
  }
}
