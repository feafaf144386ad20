/*
 * Builds and tears down the RegenState attached to a drawing, and offers the walk and outside
 * callers small services on it. Selecting a layout drops the old state and creates a new one,
 * which resets counters and extents, then reads frame settings and sets up the layout's view;
 * fitting the view to what is drawn needs that state in place. Entity reading goes through the
 * engine's current header and record, so each read overwrites the last. The coordinate queries at
 * the end use viewport 0's matrix alone.
 */
#include "engine/regen/regen_state.h"

#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/reader.h"
#include "engine/core/record_sizes.h"
#include "engine/core/tables.h"
#include "engine/core/xdata.h"
#include "engine/regen/clip.h"
#include "engine/regen/cull.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_work.h"
#include "engine/core/error_codes.h"

namespace {

// One pass over the objects, ended early once both settings are found; the first object of each
// kind counts. A class type of 0 matches nothing, so that frame keeps its default of 1.
void readFrameSettings(DrawingDb* db, RegenState* st) {
  st->rasterFrame = 1;
  st->wipeoutFrame = 1;
  uint16_t rasterKind = dbClassTypeRasterVariables(db);
  uint16_t wipeoutKind = dbClassTypeWipeoutVariables(db);
  bool raster = false, wipeout = false;
  ObjectHeader h;
  ObjectRecord r;
  dbRewindObjects(db);
  while (!(raster && wipeout) && dbNextObject(db, &h, &r)) {
    if (!raster && rasterKind && uint16_t(h.kind) == rasterKind) {
      st->rasterFrame = uint8_t(r.rasterVariables.frame);
      raster = true;
    } else if (!wipeout && wipeoutKind && uint16_t(h.kind) == wipeoutKind) {
      st->wipeoutFrame = uint8_t(r.small.frame);
      wipeout = true;
    }
  }
}

// Leaves the null handle when no such application is registered.
void findAcadAppId(DrawingDb* db, RegenState* st) {
  st->acadAppId = DbHandle{};
  AppIdRecord rec;
  tblRewindAppIds(db);
  int32_t n = tblCountAppIds(db);
  for (int32_t i = 0; i < n && tblNextAppId(db, &rec); ++i) {
    // Compared with its terminator: "ACAD" exactly, not a longer name.
    if (std::memcmp(rec.name, "ACAD", 5) == 0) {
      st->acadAppId = rec.handle;
      return;
    }
  }
}

}  // namespace

// Takes viewportTotal as it stands at the call: with 5 viewports, paper space uses 5 and model
// space 1. A later change of the total does not carry over by itself.
void regenSetPaperSpace(DrawingDb* db, uint8_t flag) {
  RegenState* st = db->regenState;
  st->paperSpace = flag;
  st->viewportsInUse = flag ? st->viewportTotal : 1;
}

// With owner equal to db this is the selected drawing and gets a full layout set-up; with another
// owner it is an external reference, which just copies the view. On 0, db->regenState is
// unchanged.
int16_t regenCreateState(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect* dlRect, DrawingDb* owner,
                         const DbHandle* layout) {
  auto* st = static_cast<RegenState*>(hostMalloc(sizeof(RegenState)));
  if (!st) {
    engReportNoMemory(ENG_ERR_VIEW_MEMORY);
    return 0;
  }
  // Zeroing also gives null clip boundaries and empty clip stacks, which regenDestroyState relies
  // on.
  std::memset(static_cast<void*>(st), 0, sizeof(RegenState));
  st->work = static_cast<RegenWork*>(hostMalloc(sizeof(RegenWork)));
  if (!st->work) {
    hostFree(st);
    engReportNoMemory(ENG_ERR_VIEW_MEMORY);
    return 0;
  }
  std::memset(static_cast<void*>(st->work), 0, sizeof(RegenWork));
  // Attached before the calls below that receive just db and find the state through it.
  db->regenState = st;
  st->ownerDrawing = owner;
  st->displayListMode = gDevice ? gDevice->displayListMode : 0;
  st->drawScale = 1.0;
  st->displayListZoom = 1.0;
  if (owner != db && gDevice) {
    std::memcpy(st->xrefName, gDevice->xrefName, sizeof st->xrefName);
    st->xrefName[sizeof st->xrefName - 1] = 0;
  }

  st->entitySerial = 1;
  st->lineSerial = 0;
  st->linetypeWidth = 0.0;
  st->linetypeWidthZero = 1;
  st->linetypeRestart = 1;
  st->paperPass = 0;
  if (regenDashState) std::memset(static_cast<void*>(regenDashState), 0, regenDashStateSize * ENG_DASH_STATES);
  // One bit per viewport, all 64 set: drawing goes to every viewport until a step narrows the set,
  // as for viewport 10 with bit 2 of byte 1.
  std::memset(st->targetSet, 0xFF, sizeof st->targetSet);
  st->extentsKnown = 0;
  if (gDevice) gDevice->clipActive = 0;
  // An inside-out box: merging a first point (3, 5) by minimum and maximum gives exactly that
  // point.
  st->extents[0] = st->extents[1] = 1e300;
  st->extents[2] = st->extents[3] = -1e300;
  st->displayListValid = 0;
  st->viewportTotal = 0;
  dlInitBuckets(db);
  // A recording is drawn on the virtual device from the first view on.
  DevRect virtualRect;
  if (st->displayListMode && owner == db) {
    dlSetVirtualDevice(db, dlRect ? dlRect : rect, &virtualRect);
    // rect points at virtualRect from here on, so that variable has to outlive this block.
    rect = &virtualRect;
  }

  // The null test must precede the TILEMODE read; a drawing without header variables counts as
  // model space.
  bool model = dbIsLegacyVersion(db, 0) || !db->headerVars || db->headerVars->TILEMODE != 0;
  regenSetPaperSpace(db, model ? 0 : 1);

  if (owner == db) {
    readFrameSettings(db, st);
    st->xclipFrame = uint8_t(dbDictionaryVarInt(db, "XCLIPFRAME", 0));
    viewSetupLayout(db, rect, view, layout);
    st->lastView = *view;
    st->layoutView = *view;
    // Fitting changes layoutView and leaves lastView as the layout set-up gave it.
    viewFitExtents(db, &st->layoutView);
  } else {
    st->lastView = *view;
  }
  st->xrefQueue = nullptr;
  findAcadAppId(db, st);

  st->lastColor = -1;
  st->lastColorAux = -1;
  st->lastLineweight = -1;
  return 1;
}

// Refuses a state made for an external reference, whose owner is another drawing. The view is
// fitted even when the measuring draw reports 0, and that result is what the caller gets.
int16_t regenFitToDrawing(DrawingDb* db, const DevRect* rect) {
  RegenState* st = db ? db->regenState : nullptr;
  if (!st || st->ownerDrawing != db || !rect) return 0;
  DevRect virtualRect;
  if (st->displayListMode) {
    dlSetVirtualDevice(db, rect, &virtualRect);
    rect = &virtualRect;
  }
  int16_t drawn = regenMeasureLayout(db, rect);
  viewFitExtents(db, &st->layoutView);
  return drawn;
}

int16_t regenSelectLayout(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect* dlRect,
                          const DbHandle* layout) {
  // A state left from an earlier selection would be lost: it goes first.
  if (db->regenState) regenDestroyState(db);
  // Repeated here because regenDestroyState returns early, before forgetting them, when there was
  // no state.
  regenForgetBlockBoxes();
  // A null handle keeps the drawing's earlier choice.
  if (layout && !dbHandleIsNull(*layout)) db->chosenLayout = *layout;
  return regenCreateState(db, view, rect, dlRect, db, layout);
}

DrawingDb* regenDestroyState(DrawingDb* db) {
  RegenState* st = db->regenState;
  if (!st) return db;
  // The drawing may go with its state: what was known of its blocks goes first.
  regenForgetBlockBoxes();
  // Slot 0 is looked at even when the total is still 0.
  int n = st->viewportTotal > 0 ? st->viewportTotal : 1;
  for (int i = 0; i < n && i < REGEN_MAX_VIEWPORTS; ++i) {
    if (st->viewports[i].clipBoundary) blobDestroy(st->viewports[i].clipBoundary);
    st->viewports[i].clipBoundary = nullptr;
  }
  while (st->xclipStack) regenPopXclip(st);
  while (st->clipStack) regenPopClip(st);
  // The buckets belong to the state's display list, so they go while db still points at it.
  dlFreeBuckets(db);
  hostFree(st->work);
  hostFree(st);
  db->regenState = nullptr;
  return db;
}

// Returns 0 at the end of the list or when the engine has no current records. With inherit set, an
// entity on layer zero takes the layer of the insert being drawn, except an ATTRIB, which keeps
// its own.
int16_t regenNextEntity(DrawingDb* db, DbList* list, int16_t inherit) {
  EntityHeader* h = gEngine->currentHeader;
  EntityRecord* r = gEngine->currentRecord;
  if (!h || !r || !dbNextEntity(list, h, r)) return 0;
  RegenState* st = db->regenState;
  if (inherit && st && h->kind != ENT_ATTRIB && dbHandleCompare(h->layer, st->layerZeroHandle) == 0)
    h->layer = st->insertLayerHandle;
  // Runs after the layer change, so the filter sees the inherited layer.
  if (gDevice && gDevice->entityFilter) gDevice->entityFilter(h, r, db->userValue);
  return 1;
}

// Entities passed over do not reach the filter; just the last one read does, normally the SEQEND.
// If the list was already at its end, the filter is not called, as the record would be an old one.
void regenSkipToSeqEnd(DrawingDb* db, DbList* list) {
  EntityHeader* h = gEngine->currentHeader;
  EntityRecord* r = gEngine->currentRecord;
  if (!h || !r) return;
  bool fetched = false;
  while (dbNextEntity(list, h, r)) {
    fetched = true;
    if (h->kind == ENT_SEQEND) break;
  }
  if (fetched && gDevice && gDevice->entityFilter) gDevice->entityFilter(h, r, db->userValue);
}

// Loaded drawings are kept in the host's table, so a second insert of the same file name, compared
// exactly, reuses the first load. A failed load is not remembered and is tried again next time.
DrawingDb* regenFindOrLoadXref(DrawingDb* host, const char* name) {
  for (int i = 0; i < host->xrefCount && i < DB_MAX_XREFS; ++i)
    if (host->xrefs[i] && std::strcmp(host->xrefs[i]->fileName, name) == 0) return host->xrefs[i];
  // A full cache could not keep the drawing: the reference counts as missing.
  if (host->xrefCount >= DB_MAX_XREFS) {
    gEngine->errorCode = ENG_ERR_XREF_FILE_MISSING;
    return nullptr;
  }
  DrawingDb* xref = dbLoadDrawing(name, 1, 1);
  if (!xref) return nullptr;
  host->xrefs[host->xrefCount++] = xref;
  return xref;
}

int16_t engRegenExtentsKnown(DrawingDb* db) { return db->regenState ? db->regenState->extentsKnown : 0; }

// Without a state, both outputs keep their old values.
void engGetExtentsSize(DrawingDb* db, double* a, double* b) {
  if (!db->regenState) return;
  *a = db->regenState->extentsWidth;
  *b = db->regenState->extentsHeight;
}

// Hands out the matrix inside the state, not a copy: the pointer dies with regenDestroyState.
double (*engGetViewMatrix(DrawingDb* db))[4] { return db->regenState ? db->regenState->viewports[0].matrix : nullptr; }

// The transformed z is dropped; without a state, out is untouched.
void engWorldToDevice(DrawingDb* db, const double p[3], double out[2]) {
  if (!db->regenState) return;
  double q[3];
  matTransformPoint3(p, db->regenState->viewports[0].matrix, q);
  out[0] = q[0];
  out[1] = q[1];
}

int16_t engDeviceToWorld(DrawingDb* db, const double q[2], double out[3]) {
  if (!db->regenState) return 0;
  Mat4 inv;
  // The inversion works in place, so it gets a copy and the viewport keeps its matrix.
  std::memcpy(inv, db->regenState->viewports[0].matrix, sizeof inv);
  if (!regenInvertMatrix(inv)) return 0;
  // A device point has no depth, so the result is the world point at device z 0.
  const double p[3] = {q[0], q[1], 0};
  matTransformPoint3(p, inv, out);
  return 1;
}
