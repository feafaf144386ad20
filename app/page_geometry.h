// The page of a run: canvas size, margin, border, drawable size, colour mode and background,
// worked out once from the settings; and the table of the 80 standard sheets.
#pragma once
#include <cstdint>

struct PaperSize {
  float width;  // millimetres
  float height;
};

extern const PaperSize PaperSizeTable[80];

// The page, in pixels, a run falls back to when the settings give no usable size: an upright A4
// sheet at 96 dots an inch, in whole pixels.
constexpr int kFallbackPageWidth = 793;
constexpr int kFallbackPageHeight = 1122;

struct PageGeometry {
  float pageWidth;  // pixels, before truncation
  float pageHeight;
  int margin;
  int border;
  int colorMode;   // 0 colour, 1 grey scale, 2 black and white (after the metafile rule)
  int greyFlag;    // 1 when the setting asked for grey scale
  int background;  // 0x00BBGGRR
  int tiffCompression;
  int drawableOk;  // 0 when the margin leaves no drawable area (the drawing then fails)
};

struct DeviceRect {
  int left, top, right, bottom;
};

// right and bottom are the drawable width and height.
extern DeviceRect g_deviceRect;
inline int& g_drawWidth = g_deviceRect.right;
inline int& g_drawHeight = g_deviceRect.bottom;

// The millimetre factor: one step below the double nearest to 0.03937007875.
extern const double kMillimetreFactor;

// Units 0 millimetres, 1 inches, anything else pixels. Formed in extended precision.
long double LengthToPixels(long double value, int units, long double resolution);

// Reads the settings (GetSettings) and sets g_deviceRect.
PageGeometry ComputePageGeometry(int outputType);
// The same arithmetic on given values, with the operating-system code as a parameter.
struct PageSettings {
  int paperSizeBy, paperSizeId, width, height, units, resolution;
  int margin, marginUnits, outputColor, background, tiffComp;
};
PageGeometry ComputePageGeometryFrom(const PageSettings& s, int outputType, int osCode, DeviceRect* rect);

// The canvas size of a page side: the float truncated toward zero, in 64 bits.
int64_t PageCanvasSize(float side);
