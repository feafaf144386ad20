// Scanline rasteriser of the raster device contexts: writes palette indices into 1- and 8-bit
// pixel memory. Geometry arrives in device pixels; the point (x, y) is the centre of pixel (x, y).
// Every entry clips before scan conversion, so coordinates far outside the surface cost nothing.
// Fill rule: a pixel is inside when its centre is; centres on a left or top edge are inside, on a
// right or bottom edge outside.
#pragma once
#include <cstddef>
#include <cstdint>

struct RasterSurface {
  uint8_t* bits;
  int width;
  int height;
  int bpp;  // 1 or 8
  ptrdiff_t stride;
  bool bottomUp;
  // Clip rectangle in device pixels, right and bottom exclusive, inside the surface.
  int clipLeft;
  int clipTop;
  int clipRight;
  int clipBottom;
};

struct RasterPoint {
  double x;
  double y;
};

// Pixels [x0, x1) of row y.
void rasterFillSpan(const RasterSurface& s, int y, int x0, int x1, uint8_t index);
// Pixels of [left, right) x [top, bottom).
void rasterFillRect(const RasterSurface& s, int64_t left, int64_t top, int64_t right, int64_t bottom, uint8_t index);
// One-pixel line from (x0, y0) to (x1, y1) without its last pixel: per step along the major
// axis the nearest pixel, halves rounded away from the start (close to GDI's diamond-exit rule,
// which differs only on exact halves).
void rasterThinLine(const RasterSurface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t index);
// Geometric stroke of the given width with round caps at both ends.
void rasterWideLine(const RasterSurface& s, double x0, double y0, double x1, double y1, double width, uint8_t index);
// Fills rings as one area: non-zero winding when `winding`, else even-odd across all rings.
void rasterFillRings(const RasterSurface& s, const RasterPoint* points, const int* counts, int rings, bool winding,
                     uint8_t index);
