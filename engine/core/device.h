// The device callback table: every primitive, colour change, progress report and file lookup
// leaves the engine through these slots. Beside it live the engine-wide drawing parameters the
// host sets and the work buffers of the drawing code.
#pragma once
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/handle.h"

struct DrawingDb;
struct MemBlob;
struct RasterImageCache;
struct PictureAreaRecord;
struct PlotStyle;
struct SolidRequest;
struct DashState;

// A point handed to the polygon slots, and the index range of a polygon.
struct DevPoint {
  int32_t x, y;
};
struct DevIndexRange {
  int16_t first, last;
};

// What slot 11 is told about the reference being started.
struct XrefBeginInfo {
  DrawingDb* owner;
  DbHandle insertHandle;
};

// A growable scratch buffer; its capacity only grows, in multiples of 1024 bytes.
struct WorkBuffer {
  void* data;
  uint32_t capacity;
};

using DevMoveToFn = void (*)(int32_t x, int32_t y, void* user);
using DevPolygonFn = void (*)(const DevIndexRange* range, const DevPoint* points, void* user);
using DevPolyPolygonFn = void (*)(const DevPoint* points, const uint16_t* counts, int32_t n, void* user);
using DevFillFn = void (*)(const DevPoint* points, int32_t count, void* user);
using DevSetColorFn = int16_t (*)(int16_t color, void* user);
using DevProgressFn = void (*)(int32_t percent, void* user);
using DevYieldFn = void (*)(void* user);
using DevFileNoticeFn = void (*)(const char* fileName, void* user);
using DevFileFinderFn = int (*)(char* name, char* pathOut, void* user);  // pathOut holds 512 bytes
using DevXrefBeginFn = void (*)(const char* fileName, const XrefBeginInfo* info, void* user);
using DevDrawingNoticeFn = void (*)(DrawingDb* drawing, void* user);
using DevEntityFilterFn = int (*)(void* header, void* record, void* user);
using DevEntityResolvedFn = int (*)(void* header, void* record, int16_t color, void* linetypeWork,
                                    const PlotStyle* plotStyle, void* user);
using DevImageLoadFn = int (*)(const char* fileName, MemBlob** cache, void* user);
using DevRasterStreamFn = void (*)(const uint8_t* buffer, int32_t length, void* user);
using DevPictureAreaFn = void (*)(PictureAreaRecord* area, void* user);
using DevImageDrawFn = void (*)(RasterImageCache* image, void* user);
using DevImageOpenFn = int (*)(const char* fileName, void** imageHandle, void* user);
using DevOle2FrameFn = int (*)(MemBlob* oleData, MemBlob** pictureOut, void* user);
using DevGlyphOutlineFn = int (*)(uint16_t code, double* advance, void* fontDescription, void* outline, void* user);
using DevSetLineweightFn = void (*)(int32_t width, void* user);
using DevSolidRendererFn = int (*)(SolidRequest* request, int32_t* result);

struct DeviceCallbacks {
  DevMoveToFn moveTo;                  // 0
  DevMoveToFn lineTo;                  // 1
  DevPolygonFn polygon;                // 2: the engine relay in front of slot 23
  DevPolyPolygonFn polyPolygon;        // 3: the engine relay in front of slot 24
  DevFillFn fillTriangles;             // 4
  DevSetColorFn setColor;              // 5
  DevProgressFn progress;              // 6
  DevYieldFn yield;                    // 7
  DevFileNoticeFn xrefMissing;         // 8
  DevFileFinderFn supportFileFinder;   // 9
  DevFileFinderFn xrefFileFinder;      // 10
  DevXrefBeginFn xrefBegin;            // 11
  DevDrawingNoticeFn xrefLoaded;       // 12
  DevDrawingNoticeFn xrefDone;         // 13
  DevEntityFilterFn entityFilter;      // 14
  DevEntityResolvedFn entityResolved;  // 15
  DevImageLoadFn imageLoad;            // 16
  DevRasterStreamFn rasterStream;      // 17
  DevPictureAreaFn pictureArea;        // 18
  DevImageDrawFn imageDraw;            // 19
  DevImageOpenFn imageOpen;            // 20
  // The host's own callbacks, kept while recorders stand in the live slots.
  DevMoveToFn hostMoveTo;                // 21
  DevMoveToFn hostLineTo;                // 22
  DevPolygonFn hostPolygon;              // 23
  DevPolyPolygonFn hostPolyPolygon;      // 24
  DevSetColorFn hostSetColor;            // 25
  DevRasterStreamFn hostRasterStream;    // 26
  DevPictureAreaFn hostPictureArea;      // 27
  DevImageDrawFn hostImageDraw;          // 28
  DevSetLineweightFn hostSetLineweight;  // 29
  DevOle2FrameFn ole2Frame;              // 30
  DevGlyphOutlineFn glyphOutline;        // 31
  DevFileFinderFn plotStyleFileFinder;   // 32
  DevSetLineweightFn setLineweight;      // 33
  DevSolidRendererFn solidRenderer;      // 34
  uint8_t dispatcherFlag;                // 1 while the block of a DIMENSION is walked

  double dimensionPoint[3];
  // Work fields of the display-list replay and the image expander.
  int32_t replayWork;
  int32_t imageRowState[4];
  uint8_t clipActive;  // 1: ray, xline or image frame; 2: insert clip in force
  uint8_t displayListMode;
  uint8_t* cellPairTable;  // 64 x 64
  uint8_t closingByte;     // of a closed wide polyline
  uint8_t xrefPass;        // 1 while queued external references are drawn
  DevPoint imageFrame[5];
  char xrefName[512];
  void* tableRecordBuffer;  // one symbol-table record of the largest kind
  void* auxRecordBuffer;    // one xdata item
  double mtextPlacement[4][4];
  int32_t penX, penY;
  int32_t defaultLineweight;
  double lineweightScale;
  double plotUnitScale;
  int32_t textRealign;
  int32_t rawLineweights;
  WorkBuffer clipBuffer;
  WorkBuffer pointBuffer;
  WorkBuffer displayListBuffer;
  int32_t clipBoundaryQuality;
  int32_t arcQuality;
  int32_t proxySolids;
  int32_t mtextOption;
  DrawingDb* currentDrawing;
};

extern DeviceCallbacks* gDevice;

// Engine-wide values beside the table.
extern int16_t engColorMap[256];
extern void* regenWorkArea;
extern DashState* regenDashState;  // one record per viewport index
extern double curveAdaptFactor;
extern int16_t regenYieldInterval;
extern int16_t regenContinue;
extern int16_t curveSegmentLimit;
extern double viewZoomFactor;
extern int16_t regenLineSwitch;

constexpr int ENG_DASH_STATES = 49;

int16_t engStartDevice();
void engStopDevice();
int16_t engIdentityColor(int16_t color, void* user);
DrawingDb* engGetCurrentDrawing();
void engSetMtextOption(int32_t option);

void engSetMoveToCallback(DevMoveToFn fn);
void engSetLineToCallback(DevMoveToFn fn);
void engSetPolygonCallback(DevPolygonFn fn);
void engSetPolyPolygonCallback(DevPolyPolygonFn fn);
void engSetFillCallback(DevFillFn fn);
void engSetColorCallback(DevSetColorFn fn);
void engSetProgressCallback(DevProgressFn fn);
void engSetYieldCallback(DevYieldFn fn);
void engSetXrefMissingCallback(DevFileNoticeFn fn);
void engSetSupportFileFinder(DevFileFinderFn fn);
void engSetXrefFileFinder(DevFileFinderFn fn);
void engSetXrefBeginCallback(DevXrefBeginFn fn);
void engSetXrefLoadedCallback(DevDrawingNoticeFn fn);
void engSetXrefDoneCallback(DevDrawingNoticeFn fn);
void engSetEntityFilter(DevEntityFilterFn fn);
void engSetEntityResolvedCallback(DevEntityResolvedFn fn);
void engSetImageLoadCallback(DevImageLoadFn fn);
void engSetRasterStreamCallback(DevRasterStreamFn fn);
void engSetPictureAreaCallback(DevPictureAreaFn fn);
void engSetImageDrawCallback(DevImageDrawFn fn);
void engSetImageOpenCallback(DevImageOpenFn fn);
void engSetOle2FrameCallback(DevOle2FrameFn fn);
void engSetGlyphOutlineCallback(DevGlyphOutlineFn fn);
void engSetPlotStyleFileFinder(DevFileFinderFn fn);
void engSetLineweightCallback(DevSetLineweightFn fn);
void engSetSolidRenderer(DevSolidRendererFn fn);
void engSetDefaultLineweight(int32_t value);
void engSetLineweightScale(double value);
void engSetPlotUnitScale(double value);
void engSetTextStyleMode(int32_t value);
void engSetRawLineweightMode(int32_t value);
void engSetClipBoundaryQuality(int32_t value);
int32_t engGetClipBoundaryQuality();
void engSetArcQuality(int32_t value);
int32_t engGetArcQuality();
void engSetEntityHookFlag(int32_t value);
int32_t engGetEntityHookFlag();
void regenSetDisplayListMode(uint8_t mode);
