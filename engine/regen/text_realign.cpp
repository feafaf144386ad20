#include "engine/regen/text_realign.h"

#include <cmath>

#include "engine/text/text.h"

double regenDistance2D(const double a[2], const double b[2]) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

void regenRotateAboutPoint(double p[2], const double c[2], double angle) {
  double s = std::sin(angle), k = std::cos(angle);
  double x = p[0] - c[0], y = p[1] - c[1];
  p[0] = x * k - y * s + c[0];
  p[1] = x * s + y * k + c[1];
}

int16_t regenTextRealign(DrawingDb* db, const char* text, double insert[3], TextParams* params, uint8_t vJust,
                         const char* fontFile, const char* bigFontFile, uint8_t styleGenFlags) {
  uint8_t hJust = params->horizAlign;
  if (hJust == 0 && vJust == 0) return 1;
  // The text is laid out as if it were not mirrored; a backwards or upside-down text is then the
  // mirror image of that layout about its alignment point, as CAD places it.
  uint8_t mirror = uint8_t((params->genFlags | styleGenFlags) & 6);
  TextParams plain = *params;
  plain.genFlags = 0;
  double box[8], descent = 0.0;
  // Measured in the font that draws it: a missing font is drawn, so measured, by the built-in one.
  if (!textMeasure(db, text, &plain, 0, fontFile, bigFontFile, 1, box, &descent)) return 0;
  double minX = box[0], minY = box[1], maxX = box[4], maxY = box[5];
  double w = (hJust == 1 && minX > 0) ? maxX + minX : maxX - minX;
  const double* a = params->align2;
  if (hJust == 3 || hJust == 5) {
    if (w != 0.0 && std::isfinite(w)) {
      double f = regenDistance2D(insert, a) / w;
      if (hJust == 3)
        params->height *= f;
      else
        params->widthFactor *= f;
      // The text runs from the first point to the second; a backwards one starts at the second.
      if (f > 0) {
        params->rotation = std::atan2(a[1] - insert[1], a[0] - insert[0]);
        if (mirror & 2) {
          insert[0] = a[0];
          insert[1] = a[1];
        }
      }
    }
    return 1;
  }
  double dx = 0.0, dy = 0.0;
  if (hJust == 4) {
    dx = -w / 2;
    dy = -(minY + maxY) / 2;
  } else {
    if (hJust == 1)
      dx = -w / 2;
    else if (hJust == 2)
      dx = -w;
    if (vJust == 1)
      dy = -descent;
    else if (vJust == 2)
      dy = -maxY / 2;
    else if (vJust == 3)
      dy = -maxY;
  }
  if (mirror & 2) dx = -dx;
  if (mirror & 4) dy = -dy;
  insert[0] = a[0] + dx;
  insert[1] = a[1] + dy;
  regenRotateAboutPoint(insert, a, params->rotation);
  return 1;
}
