// The colour table the canvas gives the bitmap selected into a context: black and white for one
// bit a pixel, the colour-number palette for eight. For tests that draw into such bitmaps.
#pragma once
#include "app/device.h"

inline void setCanvasColourTable(HDC dc, int bits) {
  RGBQUAD colours[256];
  if (bits == 1) {
    colours[0] = RGBQUAD{0, 0, 0, 0};
    colours[1] = RGBQUAD{255, 255, 255, 0};
    SetDIBColorTable(dc, 0, 2, colours);
  } else {
    for (int i = 0; i < 256; i++)
      colours[i] = RGBQUAD{GetBValue(g_aciPalette[i]), GetGValue(g_aciPalette[i]), GetRValue(g_aciPalette[i]), 0};
    SetDIBColorTable(dc, 0, 256, colours);
  }
}
