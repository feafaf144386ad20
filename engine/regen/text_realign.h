// Re-placing a justified TEXT or ATTRIB by the extents its string really has in its font.
#pragma once
#include <cstdint>

struct DrawingDb;
struct TextParams;

// vJust: 0 baseline, 1 bottom, 2 middle, 3 top. styleGenFlags: the generation flags of the text's
// style (2 backwards, 4 upside down), joined with the text's own. Aligned and fit texts get the
// direction from their first point to their second as rotation. 1 done (or nothing to do), 0 when
// the text cannot be measured.
int16_t regenTextRealign(DrawingDb* db, const char* text, double insert[3], TextParams* params, uint8_t vJust,
                         const char* fontFile, const char* bigFontFile, uint8_t styleGenFlags = 0);
double regenDistance2D(const double a[2], const double b[2]);
void regenRotateAboutPoint(double p[2], const double centre[2], double angle);
