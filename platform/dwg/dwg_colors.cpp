/*
 * Scans palette entries 1 to 255 linearly on each call, keeping the smallest squared distance.
 */
#include "platform/dwg/dwg_colors.h"

#include "platform/dwg/aci_rgb.h"

namespace rvx::dwg {

int dwgNearestAci(uint32_t rgb) {
  const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
  int best = 7;
  // Negative means nothing compared yet: entry 1 is always taken, replacing the initial 7.
  long bestDistance = -1;
  for (int i = 1; i < 256; ++i) {
    const uint32_t c = kAciRgb[i];
    const long dr = long(c >> 16 & 0xFF) - r, dg = long(c >> 8 & 0xFF) - g, db = long(c & 0xFF) - b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

}  // namespace rvx::dwg
