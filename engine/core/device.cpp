/*
 * Creates and releases the one global device: the callback table, the work buffers and the current
 * entity records that drawing code shares. engStartDevice must come first, with gEngine already
 * set; it allocates everything, installs defaults and resets the regeneration globals. The host
 * then adjusts the device through the setters, which do nothing while gDevice is null.
 * engStopDevice gives the memory back and clears the pointers.
 */
#include "engine/core/device.h"

#include <cstring>

#include "engine/core/host.h"
#include "engine/core/record_sizes.h"
#include "engine/regen/display_list.h"
#include "engine/regen/solid_bridge.h"
#include "engine/text/truetype.h"

// Null while no device is started; functions here test it before use.
DeviceCallbacks* gDevice = nullptr;

int16_t engColorMap[256];
void* regenWorkArea = nullptr;
DashState* regenDashState = nullptr;
// These start values are repeated in engStartDevice, so a change to a default has to be made in
// both places.
double curveAdaptFactor = 2.0;
int16_t regenYieldInterval = 100;
int16_t regenContinue = 1;
int16_t curveSegmentLimit = 0;
double viewZoomFactor = 1.0;
int16_t regenLineSwitch = 1;

namespace {
constexpr size_t CELL_PAIR_TABLE_BYTES = 64 * 64;
}

// Returns the colour unchanged and ignores the second argument. Installed as the default so that
// setColor can be called before the host supplies its own.
int16_t engIdentityColor(int16_t color, void*) { return color; }

// Returns 1, or 0 without an engine or when memory runs out. The blocks are first held in locals,
// so a failed start leaves an already running device untouched.
int16_t engStartDevice() {
  if (!gEngine) return 0;
  // Taken in this order and given back in reverse when one fails.
  struct Block {
    void** slot;
    size_t size;
  };
  void* table = nullptr;
  void* work = nullptr;
  void* header = nullptr;
  void* record = nullptr;
  void* tableRecord = nullptr;
  void* aux = nullptr;
  void* dash = nullptr;
  void* cells = nullptr;
  const Block blocks[] = {
      {&table, sizeof(DeviceCallbacks)},
      {&work, regenWorkAreaSize},
      {&header, engEntityHeaderSize},
      {&record, engEntityRecordSize},
      {&tableRecord, engTableRecordSize},
      {&aux, engAuxRecordSize},
      {&dash, regenDashStateSize * ENG_DASH_STATES},
      {&cells, CELL_PAIR_TABLE_BYTES},
  };
  const int n = int(sizeof blocks / sizeof blocks[0]);
  // On a failure at index 3, blocks 2, 1 and 0 are freed again. Each block is zeroed, so callbacks
  // not set below start as null.
  for (int i = 0; i < n; ++i) {
    *blocks[i].slot = hostMalloc(blocks[i].size);
    if (!*blocks[i].slot) {
      for (int k = i - 1; k >= 0; --k) {
        hostFree(*blocks[k].slot);
        *blocks[k].slot = nullptr;
      }
      return 0;
    }
    std::memset(*blocks[i].slot, 0, blocks[i].size);
  }

  // A device started twice lets go of the first one.
  if (gDevice) engStopDevice();

  // From here the globals own the blocks, and engStopDevice releases them.
  gDevice = static_cast<DeviceCallbacks*>(table);
  regenWorkArea = work;
  gEngine->currentHeader = static_cast<EntityHeader*>(header);
  gEngine->currentRecord = static_cast<EntityRecord*>(record);
  gDevice->tableRecordBuffer = tableRecord;
  gDevice->auxRecordBuffer = aux;
  regenDashState = static_cast<DashState*>(dash);
  gDevice->cellPairTable = static_cast<uint8_t*>(cells);

  // Colours 0 to 16 map to themselves and all higher ones to 15: 16 stays 16, 17 and 255 become
  // 15.
  for (int i = 0; i < 256; ++i) engColorMap[i] = int16_t(i <= 16 ? i : 15);

  // Set again because an earlier device may have left other values in these globals.
  viewZoomFactor = 1.0;
  curveAdaptFactor = 2.0;
  regenYieldInterval = 100;
  regenLineSwitch = 1;
  regenContinue = 1;
  curveSegmentLimit = 0;

  DeviceCallbacks& d = *gDevice;
  d.displayListMode = 1;
  d.dispatcherFlag = 0;
  d.defaultLineweight = 25;
  d.lineweightScale = -1.0;
  d.plotUnitScale = 1.0;
  d.textRealign = 0;
  d.proxySolids = 0;
  d.rawLineweights = 0;
  d.supportFileFinder = engDefaultFileFinder;
  d.xrefFileFinder = engDefaultFileFinder;
  d.setColor = engIdentityColor;
  d.hostSetColor = engIdentityColor;

  // The cast only stores the address; a caller has to cast it back to the function's real type
  // before calling it.
  gEngine->glyphRoutine = reinterpret_cast<EngRoutine>(&textDrawTrueTypeGlyph);
  regenBuildCellPairTable(d.cellPairTable);

  d.clipBuffer = WorkBuffer{nullptr, 0};
  d.pointBuffer = WorkBuffer{nullptr, 0};
  d.displayListBuffer = WorkBuffer{nullptr, 0};
  d.clipBoundaryQuality = 10;
  d.arcQuality = 10;
  d.mtextOption = 0;
  d.solidRenderer = regenDrawSatSolid;
  return 1;
}

// Members are freed before the structure that holds them, and gDevice goes last. The drawing in
// currentDrawing is not released here.
void engStopDevice() {
  if (gDevice) {
    hostFree(gDevice->cellPairTable);
    hostFree(gDevice->auxRecordBuffer);
  }
  // These two records hang on gEngine, so they are freed even when no device exists.
  if (gEngine) {
    hostFree(gEngine->currentRecord);
    hostFree(gEngine->currentHeader);
    gEngine->currentRecord = nullptr;
    gEngine->currentHeader = nullptr;
  }
  if (gDevice) {
    hostFree(gDevice->tableRecordBuffer);
    hostFree(gDevice->clipBuffer.data);
    hostFree(gDevice->pointBuffer.data);
    hostFree(gDevice->displayListBuffer.data);
    hostFree(gDevice);
    gDevice = nullptr;
  }
  hostFree(regenWorkArea);
  regenWorkArea = nullptr;
  hostFree(regenDashState);
  regenDashState = nullptr;
}

// Returns the device's own pointer, or null without a device.
DrawingDb* engGetCurrentDrawing() { return gDevice ? gDevice->currentDrawing : nullptr; }

void engSetMtextOption(int32_t option) {
  if (gDevice) gDevice->mtextOption = option;
}

// Setters. Without a started device they do nothing.
#define RVX_DEVICE_SET(name, type, field) \
  void name(type value) {                 \
    if (gDevice) gDevice->field = value;  \
  }
// Stores the value twice, in the live field and in a host copy, so the host's choice stays
// readable if the live field is changed later.
#define RVX_DEVICE_SET_PAIR(name, type, live, kept) \
  void name(type value) {                           \
    if (!gDevice) return;                           \
    gDevice->live = value;                          \
    gDevice->kept = value;                          \
  }

RVX_DEVICE_SET_PAIR(engSetMoveToCallback, DevMoveToFn, moveTo, hostMoveTo)
RVX_DEVICE_SET_PAIR(engSetLineToCallback, DevMoveToFn, lineTo, hostLineTo)
RVX_DEVICE_SET_PAIR(engSetColorCallback, DevSetColorFn, setColor, hostSetColor)
RVX_DEVICE_SET_PAIR(engSetRasterStreamCallback, DevRasterStreamFn, rasterStream, hostRasterStream)
RVX_DEVICE_SET_PAIR(engSetPictureAreaCallback, DevPictureAreaFn, pictureArea, hostPictureArea)
RVX_DEVICE_SET_PAIR(engSetImageDrawCallback, DevImageDrawFn, imageDraw, hostImageDraw)
RVX_DEVICE_SET_PAIR(engSetLineweightCallback, DevSetLineweightFn, setLineweight, hostSetLineweight)

void engSetPolygonCallback(DevPolygonFn fn) {
  if (!gDevice) return;
  // The host's function goes into its own field, while the live one gets a thunk, so calls through
  // polygon reach regenPolygonThunk first.
  gDevice->hostPolygon = fn;
  gDevice->polygon = regenPolygonThunk;
}

void engSetPolyPolygonCallback(DevPolyPolygonFn fn) {
  if (!gDevice) return;
  gDevice->hostPolyPolygon = fn;
  gDevice->polyPolygon = regenPolyPolygonThunk;
}

// Values are stored unchecked. Set them after engStartDevice, as a restart builds a new table and
// loses earlier settings.
RVX_DEVICE_SET(engSetFillCallback, DevFillFn, fillTriangles)
RVX_DEVICE_SET(engSetProgressCallback, DevProgressFn, progress)
RVX_DEVICE_SET(engSetYieldCallback, DevYieldFn, yield)
RVX_DEVICE_SET(engSetXrefMissingCallback, DevFileNoticeFn, xrefMissing)
RVX_DEVICE_SET(engSetSupportFileFinder, DevFileFinderFn, supportFileFinder)
RVX_DEVICE_SET(engSetXrefFileFinder, DevFileFinderFn, xrefFileFinder)
RVX_DEVICE_SET(engSetXrefBeginCallback, DevXrefBeginFn, xrefBegin)
RVX_DEVICE_SET(engSetXrefLoadedCallback, DevDrawingNoticeFn, xrefLoaded)
RVX_DEVICE_SET(engSetXrefDoneCallback, DevDrawingNoticeFn, xrefDone)
RVX_DEVICE_SET(engSetEntityFilter, DevEntityFilterFn, entityFilter)
RVX_DEVICE_SET(engSetEntityResolvedCallback, DevEntityResolvedFn, entityResolved)
RVX_DEVICE_SET(engSetImageLoadCallback, DevImageLoadFn, imageLoad)
RVX_DEVICE_SET(engSetImageOpenCallback, DevImageOpenFn, imageOpen)
RVX_DEVICE_SET(engSetOle2FrameCallback, DevOle2FrameFn, ole2Frame)
RVX_DEVICE_SET(engSetGlyphOutlineCallback, DevGlyphOutlineFn, glyphOutline)
RVX_DEVICE_SET(engSetPlotStyleFileFinder, DevFileFinderFn, plotStyleFileFinder)
RVX_DEVICE_SET(engSetSolidRenderer, DevSolidRendererFn, solidRenderer)
RVX_DEVICE_SET(engSetDefaultLineweight, int32_t, defaultLineweight)
RVX_DEVICE_SET(engSetLineweightScale, double, lineweightScale)
RVX_DEVICE_SET(engSetPlotUnitScale, double, plotUnitScale)
RVX_DEVICE_SET(engSetTextStyleMode, int32_t, textRealign)
RVX_DEVICE_SET(engSetRawLineweightMode, int32_t, rawLineweights)
RVX_DEVICE_SET(engSetEntityHookFlag, int32_t, proxySolids)
RVX_DEVICE_SET(regenSetDisplayListMode, uint8_t, displayListMode)

void engSetClipBoundaryQuality(int32_t value) {
  // Clamped to 1..50: 0 becomes 1 and 80 becomes 50.
  if (gDevice) gDevice->clipBoundaryQuality = value < 1 ? 1 : value > 50 ? 50 : value;
}
// Since the setter never stores less than 1, a 0 tells that no device is started.
int32_t engGetClipBoundaryQuality() { return gDevice ? gDevice->clipBoundaryQuality : 0; }

void engSetArcQuality(int32_t value) {
  // Clamped to 0..50; unlike the clip boundary quality, 0 is accepted here.
  if (gDevice) gDevice->arcQuality = value < 0 ? 0 : value > 50 ? 50 : value;
}
int32_t engGetArcQuality() { return gDevice ? gDevice->arcQuality : 0; }

// Reads proxySolids, the field that engSetEntityHookFlag writes.
int32_t engGetEntityHookFlag() { return gDevice ? gDevice->proxySolids : 0; }
