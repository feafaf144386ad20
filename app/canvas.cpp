#include "app/canvas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void RenderToDC(HDC dc) {
  if (!g_drawing) return;
  g_deviceDc = dc;
  int oldMode = SetMapMode(dc, MM_ANISOTROPIC);
  SIZE ext{1, 1};
  GetWindowExtEx(dc, &ext);
  POINT oldOrg{0, 0};
  SIZE oldExt{1, 1};
  SetWindowOrgEx(dc, 0, g_drawHeight, &oldOrg);
  SetWindowExtEx(dc, ext.cx, -ext.cy, &oldExt);
  int oldFill = SetPolyFillMode(dc, ALTERNATE);
  DevRect rect = deviceRect();
  viewSetForDraw(g_drawing, &g_viewRecord, &rect, nullptr);
  regenInvalidateDisplayList(g_drawing);
  regenDrawLayout(g_drawing);
  if (oldFill) SetPolyFillMode(dc, oldFill);
  SetWindowOrgEx(dc, oldOrg.x, oldOrg.y, nullptr);
  SetWindowExtEx(dc, oldExt.cx, oldExt.cy, nullptr);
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
  void* pixels = nullptr;
  return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &pixels, nullptr, 0);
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

int SaveDibAsBmp(const char* path, HBITMAP bitmap, int) {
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

// The bitmap as the imaging kit holds it: rows top-down, the bits past a 1-bit row's width
// cleared, and the colour table's entries as the palette.
bool dibToImage(HBITMAP bitmap, CxImage* image) {
  BITMAPINFO* info = DibFromBitmap(bitmap);
  const uint8_t* pixels = static_cast<const uint8_t*>(GetBitmapInfo(bitmap));
  if (!info || !pixels) {
    free(info);
    return false;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int width = h.biWidth;
  bool topDown = h.biHeight < 0;
  int height = topDown ? -h.biHeight : h.biHeight;
  int bpp = h.biBitCount;
  if ((bpp != 1 && bpp != 8) || !image->Create(width, height, bpp)) {
    free(info);
    return false;
  }
  int64_t entries = DibColorTableBytes(&h) / 4;
  for (int64_t i = 0; i < entries && i < 256; i++) {
    const RGBQUAD& q = info->bmiColors[i];
    image->SetPaletteColor((int)i, KitColor{q.rgbRed, q.rgbGreen, q.rgbBlue});
  }
  image->SetPaletteSize(bpp == 1 ? 2 : 256);
  free(info);
  size_t srcStride = ((size_t)width * bpp + 31) / 32 * 4;
  size_t stride = image->GetStride();
  uint8_t lastMask = (bpp == 1 && (width & 7)) ? (uint8_t)(0xff00u >> (width & 7)) : 0xff;
  for (int r = 0; r < height; r++) {
    uint8_t* dst = image->MutableRow(topDown ? r : height - 1 - r);
    memcpy(dst, pixels + srcStride * (size_t)r, stride);
    dst[stride - 1] &= lastMask;
  }
  return true;
}

// Draws the selected layout into a new bitmap canvas; null when the canvas cannot be made.
// The bitmap is the caller's to delete.
HBITMAP renderBitmap(int width, int height, int margin, int mode, COLORREF background) {
  if (width <= 0) width = 793;
  if (height <= 0) height = 1122;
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

int RenderToImage(CxImage* image, int width, int height, int margin, int mode, COLORREF background) {
  if (!g_drawing || !image) return 0;
  HBITMAP bitmap = renderBitmap(width, height, margin, mode, background);
  if (!bitmap) return 0;
  // A drawing stopped by its work bound is incomplete: no image rather than part of one.
  int result = !engBudgetExceeded() && dibToImage(bitmap, image) ? 1 : 0;
  DeleteObject(bitmap);
  return result;
}

int RenderToDib(const char* path, int hidden, int width, int height, int margin, int mode, COLORREF background) {
  if (!g_drawing) return 0;
  HBITMAP bitmap = renderBitmap(width, height, margin, mode, background);
  if (!bitmap) return 0;
  // A drawing stopped by its work bound is incomplete: no image rather than part of one.
  int result = engBudgetExceeded() ? 0 : SaveDibAsBmp(path, bitmap, hidden);
  DeleteObject(bitmap);
  return result;
}

int ConvertEmfToWmf(HENHMETAFILE emf, const char* path) {
  HDC screen = GetDC(nullptr);
  UINT size = GetWinMetaFileBits(emf, 0, nullptr, MM_TEXT, screen);
  int ok = 0;
  if (size > 0) {
    std::vector<BYTE> bits(size, 0);
    if (GetWinMetaFileBits(emf, size, bits.data(), MM_TEXT, screen) == size) {
      HMETAFILE mf = SetMetaFileBitsEx(size, bits.data());
      if (mf) {
        HMETAFILE copy = CopyMetaFileA(mf, path);
        if (copy) {
          ok = 1;
          DeleteMetaFile(copy);
        }
        DeleteMetaFile(mf);
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

int RenderToMetafile(const char* path, int wmf, int width, int height, int margin, int mode) {
  if (!g_drawing || !path) return 0;
  // The enhanced metafile goes to a new name first: beside the output for EMF, in the
  // run's private folder when it is only the source of a WMF.
  std::string emfPath;
  if (wmf) {
    CFwString t = MakeTempFileName(path, ".emf");
    if (t.IsEmpty()) return 0;
    emfPath = t.c_str();
  } else {
    // The recorder reopens the name it is given (truncating, never through a link).
    int fd = createSibling(path, &emfPath);
    if (fd < 0) return 0;
    close(fd);
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateEnhMetaFileA(screen, emfPath.c_str(), nullptr, nullptr);
  if (!dc) {
    ReleaseDC(nullptr, screen);
    if (wmf) unlink(emfPath.c_str());
    else SysDiscardTempBeside(emfPath);
    return 0;
  }
  if (width <= 0) width = 793;
  if (height <= 0) height = 1122;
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
  if (!emf) {
    if (wmf) unlink(emfPath.c_str());
    else SysDiscardTempBeside(emfPath);
    return 0;
  }
  int ok = 1;
  if (wmf) {
    ok = ConvertEmfToWmf(emf, path);
    DeleteEnhMetaFile(emf);
    unlink(emfPath.c_str());
  } else {
    DeleteEnhMetaFile(emf);
    ok = SysCommitTempBeside(emfPath, path);
  }
  return ok;
}
