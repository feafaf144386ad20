// IMAGE entities: the picture's frame or clip outline, and, on a device that loads images as BMP
// bytes (slots 16 and 17), its pixels as a stream of raster commands.
#pragma once
#include <cstdint>

#include "engine/regen/matrix.h"

struct DrawingDb;
struct EntImage;
struct MemBlob;
struct RegenWalk;

// What the BMP reader makes of a file's headers.
struct BmpInfo {
  int32_t paletteLength;  // 0 (24-bit) to 256
  int32_t error;          // 0 none, 1 not a BMP we read, 2 an OS/2 bitmap-array or icon type
  int32_t width, height;  // height positive; topDown tells the row order
  uint8_t topDown;
  int16_t bitCount;     // 1, 4, 8 or 24
  int32_t compression;  // 0 none, 1 RLE8, 2 RLE4
  int32_t headerSize;
  int32_t dataOffset;
  uint32_t palette[256];  // 0x00RRGGBB
};

// Raster command words and sizes.
constexpr int32_t IMG_CMD_HEADER = 0x01000000;
constexpr int32_t IMG_CMD_PIECE = 0x02000000;
constexpr int32_t IMG_CMD_ROW = 0x03000000;
constexpr int32_t IMG_STREAM_BUFFER = 32768;
constexpr int32_t IMG_STREAM_FLUSH = 16001;
// Bitmaps above this many pixels are not decoded.
constexpr int64_t IMG_MAX_PIXELS = int64_t(1) << 24;

// A WIPEOUT: its boundary filled in the page's background colour, so that what was drawn
// before it under the boundary disappears; then its frame when the drawing shows frames.
void regenDrawWipeoutEntity(RegenWalk* w);
// 1 for an IMAGE drawn or handed over; 0 when its IMAGEDEF is missing.
int16_t imgDrawImage(RegenWalk* w, EntImage* image);
// Reads the file and info headers and the palette of the BMP bytes (length n): 1 when the
// picture can be decoded, else 0 with info->error set.
int16_t imgReadBmpHeader(const uint8_t* bytes, int32_t n, BmpInfo* info);
// The pixels as rows of one palette index per byte (RLE8, RLE4 and 4-bit pictures), bottom row
// first, each (width + 3) & ~3 bytes; null when the data is broken or memory runs out.
uint8_t* imgExpandIndexed(const uint8_t* bytes, int32_t n, const BmpInfo* info);
// Drawing point of a pixel corner: insertion + x U + (height - 1 - y) V.
void imgPixelToDrawing(double point[3], const EntImage* image);
