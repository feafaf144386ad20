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
                         const char* fontFile, const char* bigFontFile) {
  uint8_t hJust = params->horizAlign;
  if (hJust == 0 && vJust == 0) return 1;
  double box[8], descent = 0.0;
  if (!textMeasure(db, text, params, 0, fontFile, bigFontFile, 0, box, &descent)) return 0;
  double minX = box[0], minY = box[1], maxX = box[4], maxY = box[5];
  double w = (hJust == 1 && minX > 0) ? maxX + minX : maxX - minX;
  const double* a = params->align2;
  if (hJust == 3 || hJust == 5) {
    if (w != 0.0) {
      double f = regenDistance2D(insert, a) / w;
      if (hJust == 3) params->height *= f;
      else params->widthFactor *= f;
    }
    return 1;
  }
  double x = a[0], y = a[1];
  if (hJust == 4) {
    x = a[0] - w / 2;
    y = a[1] - (minY + maxY) / 2;
  } else {
    if (hJust == 1) x = a[0] - w / 2;
    else if (hJust == 2) x = a[0] - w;
    if (vJust == 1) y = a[1] - descent;
    else if (vJust == 2) y = a[1] - maxY / 2;
    else if (vJust == 3) y = a[1] - maxY;
  }
  insert[0] = x;
  insert[1] = y;
  regenRotateAboutPoint(insert, a, params->rotation);
  return 1;
}
