// The GDI services the application's drawing device and canvases call, on Linux: device
// contexts over 1- and 8-bit DIB sections, a screen reference, enhanced metafile recording,
// pens, brushes, rectangular clip regions, MM_TEXT and MM_ANISOTROPIC mapping, and the
// enhanced-to-Windows metafile conversion. Behaviour follows GDI where the program relies on it.
//
// Reference device (the "screen"): 1024 x 768 pixels at 96 dpi, 271 x 203 mm, 8 bits per pixel.
// It fixes the physical frame that enhanced metafiles carry.
#pragma once
#include "platform/win/wintypes.h"

struct GdiObjectTag;
struct GdiDcTag;
struct GdiEnhMetaTag;
struct GdiMetaTag;
typedef GdiObjectTag* HGDIOBJ;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HPALETTE;
typedef HGDIOBJ HFONT;
typedef GdiDcTag* HDC;
typedef GdiEnhMetaTag* HENHMETAFILE;
typedef GdiMetaTag* HMETAFILE;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

// Callers allocate room for as many colours as they pass.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  uintptr_t lbHatch;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// Callers allocate room for palNumEntries entries.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

// Pen and brush styles.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;

// Object kinds for GetCurrentObject.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_PAL = 5;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;

constexpr int MM_TEXT = 1;
constexpr int MM_ANISOTROPIC = 8;
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Region results.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// GetDeviceCaps indexes.
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// Device contexts.
HDC GetDC(void* window);  // only the screen (null window) is known here
int ReleaseDC(void* window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Objects.
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HPALETTE CreatePalette(const LOGPALETTE* palette);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// Only DIB_RGB_COLORS, BI_RGB, 1 or 8 bits per pixel; the pixel memory starts zeroed.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
int GetObjectA(HGDIOBJ object, int size, void* out);
inline int GetObject(HGDIOBJ object, int size, void* out) { return GetObjectA(object, size, out); }
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
int SelectClipRgn(HDC dc, HRGN region);

// Mapping.
int GetMapMode(HDC dc);
int SetMapMode(HDC dc, int mode);
BOOL GetWindowExtEx(HDC dc, SIZE* size);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old);
BOOL GetWindowOrgEx(HDC dc, POINT* point);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportExtEx(HDC dc, SIZE* size);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old);
BOOL GetViewportOrgEx(HDC dc, POINT* point);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);

// Drawing.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL GetCurrentPositionEx(HDC dc, POINT* at);
// LineTo drawn with the given pen, as SelectObject(pen), LineTo, SelectObject(the pen before)
// would do it: a metafile context records those same steps; a raster context whose selection the
// steps would leave as it was draws the line without selecting anything.
BOOL LineToWithPen(HDC dc, HPEN pen, int x, int y);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Metafiles. A metafile context opens its file at once and writes it when closed; a file that
// cannot be written completely is removed and the close gives null.
HDC CreateEnhMetaFileA(HDC reference, const char* path, const RECT* frame, const char* description);
// Records the metafile against a reference device of the given resolution rather than the
// screen's: the header's device and millimetre sizes then state that resolution, so that a
// reader shows the page's pixels at the page's size. FALSE for a context that is no metafile.
BOOL SetEnhMetaFileResolution(HDC dc, int dotsPerInch);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// The enhanced metafile's bytes: its size when bits is null, else the bytes copied when size
// holds them (0 when it does not).
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits);
// Windows-metafile bits of an enhanced metafile (no placeable header). Coordinates are page
// pixels; a page or drawing too large for 16 bits is scaled down through the window extent.
// Returns the size, or 0 when the metafile cannot be converted.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits, INT mapMode, HDC reference);
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
// Writes the metafile to the path (through a temporary name, so no partial file is left).
HMETAFILE CopyMetaFileA(HMETAFILE metafile, const char* path);
BOOL DeleteMetaFile(HMETAFILE metafile);

// Font objects. The font layer makes them; the object table holds them so that SelectObject,
// GetCurrentObject and DeleteObject treat them like every other object. `destroy` runs when the
// object is finally deleted. A context starts with the stock system font, whose payload is null:
// GDI's raster system font has no outlines. Metafile contexts take fonts without recording them.
HFONT gdiCreateFontObject(void* payload, void (*destroy)(void*));
void* gdiFontPayload(HFONT font);
void* gdiSelectedFontPayload(HDC dc);
