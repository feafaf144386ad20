#include "app/canvas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/command_line.h"
#include "app/load.h"
#include "app/output_names.h"
#include "app/page_geometry.h"
#include "app/settings.h"
#include "engine/core/work_budget.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/views.h"
#include "platform/imagekit/cximage.h"
#include "platform/win/sysfiles.h"

namespace {

constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

DevRect deviceRect() { return DevRect{g_deviceRect.left, g_deviceRect.top, g_deviceRect.right, g_deviceRect.bottom}; }

// A new file beside path with a unique name, opened exclusively; -1 on failure.
int createSibling(const char* path, std::string* tempPath) { return SysCreateTempBeside(path, tempPath); }

bool writeAll(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void fillBackground(HDC dc, int width, int height, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  RECT r{0, 0, width, height};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Clips to the area inside the margins and moves the origin by the margin; the region is
// returned for deletion.
HRGN clipToMargins(HDC dc, int width, int height, int margin) {
  int x0 = margin, y0 = margin, x1 = width - margin, y1 = height - margin;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  HRGN region = CreateRectRgn(x0, y0, x1, y1);
  if (region) SelectClipRgn(dc, region);
  int m = GetOsVersionCode() < 4 ? margin + 1 : margin;
  OffsetViewportOrgEx(dc, m, m, nullptr);
  return region;
}

}  // namespace

int MetafileResolution() {
  int dpi = 96;
  if (ConvertSettings* s = GetSettings()) s->GetPaperSizeResolution(dpi);
  return dpi >= 1 && dpi <= 100000 ? dpi : 96;
}

void RenderToDC(HDC dc) {
  if (!g_drawing) return;
  FitSelectedLayout();
  g_deviceDc = dc;
  int oldMode = SetMapMode(dc, MM_ANISOTROPIC);
  SIZE ext{1, 1};
  GetWindowExtEx(dc, &ext);
  POINT oldOrg{0, 0};
  SIZE oldExt{1, 1};
  SetWindowOrgEx(dc, 0, g_drawHeight, &oldOrg);
  SetWindowExtEx(dc, ext.cx, -ext.cy, &oldExt);
  // The viewport extent is stated too, though it keeps its value: metafile readers that take a
  // missing one for the page's size would otherwise turn the y flip into a shift off the page.
  SIZE oldViewportExt{1, 1};
  GetViewportExtEx(dc, &oldViewportExt);
  SetViewportExtEx(dc, oldViewportExt.cx, oldViewportExt.cy, nullptr);
  int oldFill = SetPolyFillMode(dc, ALTERNATE);
  DevRect rect = deviceRect();
  viewSetForDraw(g_drawing, &g_viewRecord, &rect, nullptr);
  regenInvalidateDisplayList(g_drawing);
  regenDrawLayout(g_drawing);
  if (oldFill) SetPolyFillMode(dc, oldFill);
  SetWindowOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
  SetWindowExtEx(dc, oldExt.cx, oldExt.cy, nullptr);
  SetViewportExtEx(dc, oldViewportExt.cx, oldViewportExt.cy, nullptr);
  SetMapMode(dc, oldMode ? oldMode : MM_TEXT);
}

HBITMAP MakeDibSection(int width, int height, int bits) {
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 8)) return nullptr;
  int64_t bytes = ((int64_t)width * bits + 31) / 32 * 4 * height;
  if (bytes > kCanvasMaxBytes) return nullptr;
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  BITMAPINFO* info = reinterpret_cast<BITMAPINFO*>(block.data());
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = (WORD)bits;
  h.biCompression = BI_RGB;
  h.biClrUsed = bits == 8 ? 256 : 0;
  RGBQUAD* colours = info->bmiColors;
  if (bits == 1) {
    colours[0] = RGBQUAD{0, 0, 0, 0};
    colours[1] = RGBQUAD{255, 255, 255, 0};
  } else {
    for (int i = 0; i < 256; i++)
      colours[i] = RGBQUAD{(BYTE)((i / 64) * 64), (BYTE)(((i / 8) % 8) * 32), (BYTE)((i % 8) * 32), 0};
  }
  // The pixels are not asked for: a section whose pixels no one holds is known to be blank,
  // so a background of index 0 needs no fill.
  return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

int64_t DibColorTableBytes(const BITMAPINFOHEADER* h) {
  int64_t colours = h->biClrUsed;
  if (colours == 0 && h->biBitCount <= 8) colours = (int64_t)1 << h->biBitCount;
  if (colours > 256) colours = 256;
  return 4 * colours + (h->biCompression == BI_BITFIELDS ? 12 : 0);
}

int64_t DibImageBytes(const BITMAPINFOHEADER* h) {
  if (h->biCompression == BI_RLE8 || h->biCompression == BI_RLE4) return h->biSizeImage;
  int64_t height = h->biHeight < 0 ? -(int64_t)h->biHeight : h->biHeight;
  return ((int64_t)h->biWidth * h->biBitCount * h->biPlanes + 31) / 32 * 4 * height;
}

int64_t DibPackedBytes(const BITMAPINFOHEADER* h) { return 40 + DibColorTableBytes(h) + DibImageBytes(h); }

BITMAPINFO* DibFromBitmap(HBITMAP bitmap) {
  DIBSECTION ds;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds) return nullptr;
  size_t size = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 3 * sizeof(DWORD);
  BITMAPINFO* info = static_cast<BITMAPINFO*>(calloc(1, size));
  if (!info) return nullptr;
  info->bmiHeader = ds.dsBmih;
  if (ds.dsBmih.biBitCount <= 8) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    GetDIBColorTable(dc, 0, 1u << ds.dsBmih.biBitCount, info->bmiColors);
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
  } else {
    for (int i = 0; i < 256; i++)
      info->bmiColors[i] = RGBQUAD{(BYTE)((i / 64) * 64), (BYTE)(((i / 8) % 8) * 32), (BYTE)((i % 8) * 32), 0};
    info->bmiHeader.biClrUsed = 256;
  }
  return info;
}

void* GetBitmapInfo(HBITMAP bitmap) {
  DIBSECTION ds;
  if (!bitmap || GetObjectA(bitmap, sizeof ds, &ds) != (int)sizeof ds) return nullptr;
  return ds.dsBm.bmBits;
}

HPALETTE CreateColorCubePalette() {
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  LOGPALETTE* pal = reinterpret_cast<LOGPALETTE*>(block.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = 256;
  for (int i = 0; i < 256; i++)
    pal->palPalEntry[i] = PALETTEENTRY{(BYTE)((i % 8) * 32), (BYTE)(((i / 8) % 8) * 32), (BYTE)((i / 64) * 64), 0};
  return CreatePalette(pal);
}

int SaveDibAsBmp(const char* path, HBITMAP bitmap, int, int dotsPerInch) {
  // Hidden and system attributes have no Linux form; the intermediate files live in the
  // run's private folder instead.
  BITMAPINFO* info = DibFromBitmap(bitmap);
  const uint8_t* pixels = static_cast<const uint8_t*>(GetBitmapInfo(bitmap));
  if (!info || !pixels || !path) {
    free(info);
    return 0;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int64_t table = DibColorTableBytes(&h);
  int64_t image = DibImageBytes(&h);
  int64_t fileSize = 14 + 40 + table + image;
  if (fileSize > 0xFFFFFFFFLL) {
    free(info);
    return 0;
  }
  uint8_t head[14 + 40];
  memset(head, 0, sizeof head);
  put16(head, 0x4D42);
  put32(head + 2, (uint32_t)fileSize);
  put32(head + 10, (uint32_t)(14 + 40 + table));
  uint8_t* ih = head + 14;
  put32(ih, 40);
  put32(ih + 4, (uint32_t)h.biWidth);
  put32(ih + 8, (uint32_t)h.biHeight);
  put16(ih + 12, 1);
  put16(ih + 14, h.biBitCount);
  put32(ih + 16, h.biCompression);
  put32(ih + 20, (uint32_t)image);
  const uint32_t perMetre = dotsPerInch > 0 ? (uint32_t)std::lround(dotsPerInch / 0.0254) : 0;
  put32(ih + 24, perMetre);
  put32(ih + 28, perMetre);
  put32(ih + 32, h.biBitCount == 8 ? 256 : 0);
  std::vector<uint8_t> colours((size_t)table);
  for (int64_t i = 0; i < table / 4; i++) {
    const RGBQUAD& q = info->bmiColors[i];
    colours[(size_t)i * 4 + 0] = q.rgbBlue;
    colours[(size_t)i * 4 + 1] = q.rgbGreen;
    colours[(size_t)i * 4 + 2] = q.rgbRed;
    colours[(size_t)i * 4 + 3] = 0;
  }
  free(info);

  std::string temp;
  int fd = createSibling(path, &temp);
  if (fd < 0) return 0;
  bool ok = writeAll(fd, head, sizeof head) && writeAll(fd, colours.data(), colours.size()) &&
            writeAll(fd, pixels, (size_t)image);
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    SysDiscardTempBeside(temp);
    return 0;
  }
  return SysCommitTempBeside(temp, path);
}

namespace {

// The bitmap as the imaging kit holds it: rows top-down over the bitmap's bottom-up rows, the
// bits past a 1-bit row's width cleared, and the colour table's entries as the palette.
bool dibToImage(HBITMAP bitmap, CxImage* image) {
  BITMAPINFO* info = DibFromBitmap(bitmap);
  uint8_t* pixels = static_cast<uint8_t*>(GetBitmapInfo(bitmap));
  if (!info || !pixels) {
    free(info);
    return false;
  }
  const BITMAPINFOHEADER h = info->bmiHeader;
  RGBQUAD colours[256];
  int64_t entries = DibColorTableBytes(&h) / 4;
  if (entries > 256) entries = 256;
  memcpy(colours, info->bmiColors, (size_t)entries * sizeof(RGBQUAD));
  free(info);
  int width = h.biWidth;
  bool topDown = h.biHeight < 0;
  int height = topDown ? -h.biHeight : h.biHeight;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 8) return false;
  ptrdiff_t srcStride = (ptrdiff_t)(((size_t)width * bpp + 31) / 32 * 4);
  uint8_t* first = topDown ? pixels : pixels + srcStride * (height - 1);
  if (!image->Wrap(first, width, height, bpp, topDown ? srcStride : -srcStride)) return false;
  for (int64_t i = 0; i < entries; i++)
    image->SetPaletteColor((int)i, KitColor{colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue});
  image->SetPaletteSize(bpp == 1 ? 2 : 256);
  if (bpp == 1 && (width & 7)) {
    uint8_t lastMask = (uint8_t)(0xff00u >> (width & 7));
    size_t stride = image->GetStride();
    for (int y = 0; y < height; y++) image->MutableRow(y)[stride - 1] &= lastMask;
  }
  return true;
}

// Draws the selected layout into a new bitmap canvas; null when the canvas cannot be made.
// The bitmap is the caller's to delete.
HBITMAP renderBitmap(int width, int height, int margin, int mode, COLORREF background) {
  if (width <= 0) width = kFallbackPageWidth;
  if (height <= 0) height = kFallbackPageHeight;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  int bits = mode == 2 ? 1 : 8;
  HBITMAP bitmap = dc ? MakeDibSection(width, height, bits) : nullptr;
  if (!bitmap) {
    if (dc) DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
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
  fillBackground(dc, width, height, EffectiveBackground(mode, background));
  HRGN region = clipToMargins(dc, width, height, margin);
  RenderToDC(dc);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
  if (region) DeleteObject(region);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

}  // namespace

RenderedImage::~RenderedImage() {
  image.Destroy();
  if (bitmap) DeleteObject(bitmap);
}

int RenderToImage(RenderedImage* out, int width, int height, int margin, int mode, COLORREF background) {
  if (!g_drawing || !out) return 0;
  out->image.Destroy();
  if (out->bitmap) DeleteObject(out->bitmap);
  out->bitmap = renderBitmap(width, height, margin, mode, background);
  if (!out->bitmap) return 0;
  // A drawing stopped by its work bound is incomplete: no image rather than part of one.
  return !engBudgetExceeded() && dibToImage(out->bitmap, &out->image) ? 1 : 0;
}

int RenderToDib(const char* path, int hidden, int width, int height, int margin, int mode, COLORREF background) {
  if (!g_drawing) return 0;
  HBITMAP bitmap = renderBitmap(width, height, margin, mode, background);
  if (!bitmap) return 0;
  // A drawing stopped by its work bound is incomplete: no image rather than part of one.
  int result = engBudgetExceeded() ? 0 : SaveDibAsBmp(path, bitmap, hidden, MetafileResolution());
  DeleteObject(bitmap);
  return result;
}

int ConvertEmfToWmf(HENHMETAFILE emf, const char* path, int pagePixelsWide, int dotsPerInch) {
  HDC screen = GetDC(nullptr);
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, screen);
  int ok = 0;
  if (size > 0) {
    std::vector<BYTE> bits(size, 0);
    if (GetWinMetaFileBits(emf, size, bits.data(), MM_TEXT, screen) == size) {
      HMETAFILE mf = SetMetaFileBitsEx(size, bits.data());
      if (mf) {
        // A metafile file carries the placeable header: without it readers cannot tell the
        // page's size and show a thumbnail.
        std::vector<uint8_t> file;
        if (WmfAddPlaceableHeader(bits.data(), size, pagePixelsWide, dotsPerInch, &file)) {
          std::string temp;
          int fd = createSibling(path, &temp);
          if (fd >= 0) {
            bool written = writeAll(fd, file.data(), file.size());
            written = (close(fd) == 0) && written;
            if (!written)
              SysDiscardTempBeside(temp);
            else
              ok = SysCommitTempBeside(temp, path);
          }
        }
        DeleteMetaFile(mf);
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

bool WmfAddPlaceableHeader(const uint8_t* wmf, size_t size, int pagePixelsWide, int dotsPerInch,
                           std::vector<uint8_t>* out) {
  if (!wmf || size < 18 || dotsPerInch <= 0 || !out) return false;
  auto u16 = [&](size_t at) { return (uint32_t)wmf[at] | (uint32_t)wmf[at + 1] << 8; };
  auto i16 = [&](size_t at) { return (int32_t)(int16_t)u16(at); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The page is the window the metafile sets up: its origin and extent in logical units.
  bool haveOrg = false, haveExt = false;
  int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;
  size_t at = (size_t)u16(2) * 2;
  while (at + 6 <= size && !(haveOrg && haveExt)) {
    uint32_t words = u32(at);
    uint32_t fn = u16(at + 4);
    if (words < 3 || words > (size - at) / 2 || fn == 0) break;
    if (fn == 0x020B && words >= 5) {  // window origin: y, x
      orgY = i16(at + 6), orgX = i16(at + 8);
      haveOrg = true;
    } else if (fn == 0x020C && words >= 5) {  // window extent: y, x
      extY = i16(at + 6), extX = i16(at + 8);
      haveExt = true;
    }
    at += (size_t)words * 2;
  }
  if (!haveExt || extX == 0 || extY == 0) return false;
  int32_t left = std::min(orgX, orgX + extX), right = std::max(orgX, orgX + extX);
  int32_t top = std::min(orgY, orgY + extY), bottom = std::max(orgY, orgY + extY);
  if (left < -32768 || right > 32767 || top < -32768 || bottom > 32767) return false;
  // Logical units per inch: the page's pixels are dotsPerInch to the inch, and a page too
  // large for 16 bits was brought into logical units at a smaller scale.
  int32_t pagePixels = pagePixelsWide > 0 ? pagePixelsWide : std::abs(extX);
  double inch = (double)dotsPerInch * std::abs(extX) / pagePixels;
  uint32_t unitsPerInch = (uint32_t)std::clamp(std::lround(inch), 1L, 65535L);
  uint8_t h[22];
  put32(h, 0x9AC6CDD7u);  // key
  put16(h + 4, 0);        // no handle
  put16(h + 6, (uint16_t)(int16_t)left);
  put16(h + 8, (uint16_t)(int16_t)top);
  put16(h + 10, (uint16_t)(int16_t)right);
  put16(h + 12, (uint16_t)(int16_t)bottom);
  put16(h + 14, (uint16_t)unitsPerInch);
  put32(h + 16, 0);  // reserved
  uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= (uint16_t)(h[2 * i] | h[2 * i + 1] << 8);
  put16(h + 20, sum);
  out->assign(h, h + sizeof h);
  out->insert(out->end(), wmf, wmf + size);
  return true;
}

int RenderToMetafile(const char* path, int wmf, int width, int height, int margin, int mode) {
  if (!g_drawing || !path) return 0;
  if (width <= 0) width = kFallbackPageWidth;
  if (height <= 0) height = kFallbackPageHeight;
  int dpi = MetafileResolution();
  // The frame is the page at the resolution of the settings, in hundredths of a millimetre.
  RECT frame{0, 0, (LONG)std::llround(width * 2540.0 / dpi) - 1, (LONG)std::llround(height * 2540.0 / dpi) - 1};
  // The enhanced metafile is recorded in memory and written through the descriptor of the
  // temporary that was created for it: a name, once made, is never opened again, so that
  // another user of the folder cannot swap it for a FIFO or a link in between.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateEnhMetaFileA(screen, nullptr, &frame, nullptr);
  if (dc) SetEnhMetaFileResolution(dc, dpi);
  if (!dc) {
    ReleaseDC(nullptr, screen);
    return 0;
  }
  int background = 0xFFFFFF;
  if (ConvertSettings* s = GetSettings()) s->GetOutputBackground(background);
  fillBackground(dc, width, height, EffectiveBackground(mode, (COLORREF)background));
  HRGN region = clipToMargins(dc, width, height, margin);
  RenderToDC(dc);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (region) DeleteObject(region);
  ReleaseDC(nullptr, screen);
  if (emf && engBudgetExceeded()) {
    // Stopped by the work bound: no partial metafile is left.
    DeleteEnhMetaFile(emf);
    emf = nullptr;
  }
  if (!emf) return 0;
  int ok = 0;
  if (wmf) {
    ok = ConvertEmfToWmf(emf, path, width, dpi);
  } else {
    std::vector<BYTE> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    std::string temp;
    int fd = bytes.empty() || GetEnhMetaFileBits(emf, (UINT)bytes.size(), bytes.data()) != bytes.size()
                 ? -1
                 : createSibling(path, &temp);
    if (fd >= 0) {
      bool written = writeAll(fd, bytes.data(), bytes.size());
      written = (close(fd) == 0) && written;
      if (!written) {
        int saved = errno;
        SysDiscardTempBeside(temp);
        errno = saved;
      } else {
        ok = SysCommitTempBeside(temp, path);
      }
    }
  }
  int saved = errno;  // the write's reason, for the note
  DeleteEnhMetaFile(emf);
  errno = saved;
  return ok;
}
