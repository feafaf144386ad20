// The drawing device installed in the engine: the ACI palette, the pens and brushes with their
// rotating caches, the six drawing callbacks and the font-file and reference finders.
#pragma once
#include <cstdint>

#include "engine/core/device.h"
#include "platform/win/gdi.h"

// 256 ACI colours as Windows colour values (red in the low byte).
extern COLORREF g_aciPalette[256];

// Slots 0..7 hold ACI 0..7 at width 0; slots 8..15 are a cache that rotates from 8 to 15.
extern HPEN g_pens[16];
extern HBRUSH g_brushes[16];
extern HDC g_deviceDc;
extern int16_t g_penIndex;
extern int16_t g_brushIndex;
extern int16_t g_currentColor;
extern int16_t g_currentWidth;

// The background the drawing is made on: black in grey and black-and-white modes unless the
// chosen background is white.
COLORREF EffectiveBackground(int outputColor, COLORREF background);
// The same from the settings.
COLORREF DeviceEffectiveBackground();
COLORREF ComplementColor(COLORREF c);

// Creates (or re-creates) the 16 fixed pens for the background and resets the pen cache.
void DeviceBuildPens(COLORREF background);
// Creates the 16 brushes and resets the brush cache.
void DeviceBuildBrushes();
// Deletes every pen and brush (process end).
void DeviceReleaseObjects();
// The cache keys, for tests: ACI colour and width of pen slot i, colour of brush slot i.
int DevicePenKey(int slot, int* width);
int DeviceBrushKey(int slot);

void DevMoveTo(int32_t x, int32_t y, void* user);
void DevLineTo(int32_t x, int32_t y, void* user);
void DevPolygon(const DevIndexRange* range, const DevPoint* points, void* user);
void DevFillPolyPolygon(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
int16_t DevSetColor(int16_t color, void* user);
void DevSetLineweight(int32_t lineweight, void* user);
// An entity's true colour (0xRRGGBB) for what follows, drawn as such in the metafile outputs
// and in the nearest palette colour on the bitmap pages.
void DevTrueColor(uint32_t rgb, void* user);
// The entry of the ACI palette (0..255) nearest to 0xRRGGBB by squared distance in RGB; of
// entries equally near, the lowest.
int DeviceNearestPaletteIndex(uint32_t rgb);
// Finders: the answer buffer holds 512 bytes. A name found under a searched folder also
// replaces the caller's name (which has room for 512 bytes as well).
int DevFindFontFile(char* name, char* answer, void* user);
// The font finder answers a name it was asked for while the same drawing converts from what it
// found the first time; a drawing being loaded starts it over.
void DevForgetFoundFonts();
int DevFindXrefFile(char* name, char* answer, void* user);
// The width a LineWidthList gives ACI colour c: 0 when the list has no usable entry for it.
int LineWidthListEntry(const char* list, int color);
