// Canvases: the selected layout drawn into a 1- or 8-bit bitmap written as BMP, or into an
// enhanced metafile written as EMF or converted to WMF.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/imagekit/cximage.h"
#include "platform/win/gdi.h"

// Largest pixel memory a bitmap canvas may take; a larger page fails the drawing.
constexpr int64_t kCanvasMaxBytes = (int64_t)1 << 30;

void RenderToDC(HDC dc);
// 1 when the BMP file was written completely; 0 when no drawing is loaded, the canvas cannot
// be made or the file cannot be written (nothing is then left under the path).
int RenderToDib(const char* path, int hidden, int width, int height, int margin, int mode, COLORREF background);
// A page drawn like RenderToDib, as the imaging kit's image over the bitmap's own pixels (no
// copy of the page), with the pixels and colours a BMP of it would load with.
struct RenderedImage {
  CxImage image;
  HBITMAP bitmap = nullptr;
  RenderedImage() = default;
  RenderedImage(const RenderedImage&) = delete;
  RenderedImage& operator=(const RenderedImage&) = delete;
  ~RenderedImage();
};
// 1 on success.
int RenderToImage(RenderedImage* out, int width, int height, int margin, int mode, COLORREF background);
// 1 when the metafile was written completely (EMF, or WMF when wmf is set); 0 otherwise,
// with nothing left under the path.
int RenderToMetafile(const char* path, int wmf, int width, int height, int margin, int mode);
// Writes the Windows-metafile form of the enhanced metafile to path, after a placeable header
// that gives the page (pagePixelsWide pixels at dotsPerInch); 1 on success.
int ConvertEmfToWmf(HENHMETAFILE emf, const char* path, int pagePixelsWide, int dotsPerInch);
// Windows-metafile bits with the 22-byte placeable header put before them: the bounding box is
// the window the metafile sets up, the units per inch those of a page pagePixelsWide pixels wide
// at dotsPerInch (the window may hold it at a smaller scale). False when the bits set no window.
bool WmfAddPlaceableHeader(const uint8_t* wmf, size_t size, int pagePixelsWide, int dotsPerInch,
                           std::vector<uint8_t>* out);
// The page's resolution in the settings (96 when unusable): metafiles are made at it, and the
// raster files state it.
int MetafileResolution();

HBITMAP MakeDibSection(int width, int height, int bits);
// A heap block with the section's header and room for 256 colours (plus three masks for
// bit-field compression); the caller frees it with free().
BITMAPINFO* DibFromBitmap(HBITMAP bitmap);
int64_t DibColorTableBytes(const BITMAPINFOHEADER* header);
int64_t DibImageBytes(const BITMAPINFOHEADER* header);
int64_t DibPackedBytes(const BITMAPINFOHEADER* header);
void* GetBitmapInfo(HBITMAP bitmap);
HPALETTE CreateColorCubePalette();
// Writes the bitmap as a BMP file: through a new file beside the path that replaces it only
// when complete. dotsPerInch goes into the resolution fields (0: unknown). 1 written, 0 failed.
int SaveDibAsBmp(const char* path, HBITMAP bitmap, int hidden, int dotsPerInch = 0);
