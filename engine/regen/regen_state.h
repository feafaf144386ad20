// The regeneration state of one drawing: everything regeneration keeps between draws, created
// when a layout is selected and destroyed with a new selection or the drawing.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/core/handle.h"
#include "engine/regen/matrix.h"
#include "engine/regen/views.h"
#include "engine/core/blocks.h"
#include "engine/regen/display_list.h"

struct DrawingDb;
struct DbList;
struct ClipLevel;
struct XclipRecord;
struct PlotStyleTable;
struct RegenWork;

struct RegenState {
  uint8_t extentsKnown;
  ViewRecord layoutView;
  double extentsWidth, extentsHeight;
  int32_t entitySerial;
  int32_t lineSerial;
  double drawScale;
  double displayListZoom;
  uint8_t displayListMode;
  DbHandle layerZeroHandle;
  int32_t entityTotal, entitiesDone;
  int16_t lastPercent;
  DbList* xrefQueue;
  uint8_t fileKind;
  DrawingDb* ownerDrawing;
  ViewRecord lastView;
  double extents[4];  // min x, min y, max x, max y (device)
  char xrefName[512];
  Mat4 viewMatrix;
  Mat4 fitMatrix;
  DbHandle insertLayerHandle;
  int16_t polyline3d;
  uint8_t paperSpace;
  int16_t viewportsInUse;
  uint8_t paperPass;
  int16_t primitiveCount;
  double curveScale;
  uint8_t viewportMask[8];
  int16_t viewportTotal;
  uint8_t targetSet[8];
  uint8_t dashAdjust;
  uint8_t viewParallelMask[8];
  double linetypeWidth;
  uint8_t linetypeWidthZero;
  double ltscaleCopy;
  uint8_t linetypeRestart;
  ViewportEntry viewports[REGEN_MAX_VIEWPORTS];
  uint8_t displayListValid;
  int16_t lastColor;
  int32_t lastColorAux;
  int32_t lastLineweight;
  ObjPlotSettings plotSettings;
  PlotStyleTable* plotStyles;
  ClipLevel* clipStack;
  XclipRecord* xclipStack;
  uint8_t xclipFrame;
  uint8_t rasterFrame;
  uint8_t wipeoutFrame;
  // The layout whose viewports were set up, and the block drawn as its paper space.
  DbHandle layoutHandle;
  DbHandle layoutBlock;
  // The drawing's "ACAD" application handle, or null.
  DbHandle acadAppId;
  // Kept by the entity walk: the first (continuous) linetype, the length in drawing units of
  // three device units, the sheet viewport already met, an INSERT of an external reference
  // pending its BLOCK, and the polyline being drawn.
  DbHandle firstLinetypeHandle;
  double threeUnits;
  uint8_t firstViewportSeen;
  uint8_t sheetMade;  // the layout has no sheet viewport: one was made, and no VIEWPORT entity is it
  uint8_t xrefInsert;
  void* polylineHeader;
  // The display list: virtual device, recorded view, visible window and buckets.
  DisplayListState dl;
  // Work records of the walk's steps (regen_work.h), made and freed with the state.
  RegenWork* work;
};

struct EntityHeader;
struct EntityRecord;

int16_t regenSelectLayout(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect* dlRect,
                          const DbHandle* layout);
int16_t regenCreateState(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect* dlRect, DrawingDb* owner,
                         const DbHandle* layout);
DrawingDb* regenDestroyState(DrawingDb* db);
// Fits the selected layout's view (what viewGetRecord hands out) to what the layout really
// draws: a draw that sends nothing to the device measures it, and the measured box stands in for
// the stored extents whenever they do not frame it. 0 when the layout draws nothing.
int16_t regenFitToDrawing(DrawingDb* db, const DevRect* rect);
void regenSetPaperSpace(DrawingDb* db, uint8_t flag);
int16_t regenNextEntity(DrawingDb* db, DbList* list, int16_t inherit);
void regenSkipToSeqEnd(DrawingDb* db, DbList* list);
DrawingDb* regenFindOrLoadXref(DrawingDb* host, const char* name);
inline void regenOrMask8(uint8_t* mask, const uint8_t* other) {
  uint64_t a, b;
  std::memcpy(&a, mask, 8);
  std::memcpy(&b, other, 8);
  a |= b;
  std::memcpy(mask, &a, 8);
}

int16_t engRegenExtentsKnown(DrawingDb* db);
void engGetExtentsSize(DrawingDb* db, double* a, double* b);
double (*engGetViewMatrix(DrawingDb* db))[4];
void engWorldToDevice(DrawingDb* db, const double p[3], double out[2]);
// 0 when viewport 0's matrix cannot be inverted (out is then left alone).
int16_t engDeviceToWorld(DrawingDb* db, const double q[2], double out[3]);
