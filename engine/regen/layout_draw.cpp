/*
 * Draws one layout of a drawing through the device callbacks, or runs the same draw with empty
 * callbacks to learn its extents. A layout draw takes the plot settings, then sends the sheet's
 * block and model space, in the order those settings ask, through the block-tree routine, which
 * walks the entities and afterwards the external references queued on the way. The steps share
 * db->regenState, gDevice, gEngine and gText, so state has to be set before the walk that reads
 * it. Measuring swaps the output slots, fits a view, draws, and repeats with a better view when
 * the scale was poor; the slots must be put back before a real draw.
 */
#include "engine/regen/layout_draw.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/work_budget.h"
#include "engine/core/xdata.h"
#include "engine/regen/curves.h"
#include "engine/regen/cull.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/display_list.h"
#include "engine/regen/dispatch.h"
#include "engine/regen/line.h"
#include "engine/regen/measure_skip.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "engine/regen/xref_draw.h"
#include "engine/text/mtext.h"
#include "engine/text/text.h"
#include "engine/text/text_draw.h"
#include "engine/text/truetype.h"
#include "engine/core/error_codes.h"

void drawOrderTableInit(DrawOrderTable* t) {
  t->entries = nullptr;
  t->count = 0;
  t->capacity = 0;
}

// Going back to the initial state after the free makes a second call on the same table harmless.
void drawOrderTableFree(DrawOrderTable* t) {
  if (t->entries) hostFree(t->entries);
  drawOrderTableInit(t);
}

// Compares the eight raw bytes of the entity handles and ignores the sort handles. A search in the
// sorted table has to use this same byte order.
int regenCompareHandles(const void* a, const void* b) {
  return std::memcmp(static_cast<const DrawOrderEntry*>(a)->entity.b, static_cast<const DrawOrderEntry*>(b)->entity.b,
                     8);
}

// The three sums are the image of (1,1,1) without translation, so turning the drawing does not
// change the result. A uniform scale of 2 gives a = b = c = 2 and sqrt(12 / 3) = 2; a 45 degree
// turn about Z gives 0, 1.414 and 1, hence sqrt(3 / 3) = 1.
double matAverageScale(const Mat4 m) {
  double a = m[0][0] + m[1][0] + m[2][0];
  double b = m[0][1] + m[1][1] + m[2][1];
  double c = m[0][2] + m[1][2] + m[2][2];
  return std::sqrt((a * a + b * b + c * c) / 3.0);
}

// ---- the chain of drawings being drawn ----

// Whole resolved paths, upper-cased: a reference is a cycle only when it names the same file.
static std::string chainKey(const char* name) {
  std::string s = name ? name : "";
  // realpath fails for a file that does not exist; the name then stays as it was given. The buffer
  // it returns comes from malloc, so it goes back through std::free and not hostFree.
  if (char* full = realpath(s.c_str(), nullptr)) {
    s = full;
    std::free(full);
  }
  // The upper-casing works in place on a zero-terminated buffer, hence the writable copy with a
  // zero added.
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back(0);
  engUpperCaseMbcs(buf.data(), gEngine ? gEngine->drawingCodePage : 0);
  return std::string(buf.data());
}

void regenChainAppend(MemBlob* chain, const char* name) {
  if (!chain) return;
  std::string key = chainKey(name);
  BlobStream* s = blobOpenAppend(chain);
  if (!s) return;
  // The terminating zero is written too: it is what separates one key from the next when the chain
  // is searched.
  blobWrite(s, key.c_str(), int32_t(key.size() + 1));
  blobCloseAppend(s);
}

// Builds the same key as the append does, then compares it with each stored entry in turn. Null,
// empty or unreadable chains count as not containing the name.
int16_t regenChainContains(MemBlob* chain, const char* name) {
  if (!chain) return 0;
  std::string key = chainKey(name);
  int32_t n = blobLength(chain);
  if (n <= 0) return 0;
  std::string all(size_t(n), '\0');
  BlobStream* s = blobOpenRead(chain);
  if (!s) return 0;
  blobRead(s, all.data(), n);
  blobClose(s);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    // A last entry without its zero runs to the end of the data. For the bytes "A", 0, "BC", 0 the
    // entries start at 0 and 2, and since an entry is compared at its full length, "B" does not
    // match "BC".
    if (end == std::string::npos) end = all.size();
    if (all.compare(pos, end - pos, key) == 0) return 1;
    pos = end + 1;
  }
  return 0;
}

void regenChainCopy(MemBlob* dst, MemBlob* src) {
  if (!dst || !src) return;
  int32_t n = blobLength(src);
  BlobStream* in = blobOpenRead(src);
  BlobStream* out = blobOpenWrite(dst);
  if (in && out) {
    char piece[250];
    while (n > 0) {
      // Copies through a small stack buffer: 600 bytes go as 250, 250 and 100. A failed read ends
      // the copy with what was written so far.
      int32_t k = n > 250 ? 250 : n;
      if (!blobRead(in, piece, k)) break;
      blobWrite(out, piece, k);
      n -= k;
    }
  }
  if (in) blobClose(in);
  if (out) blobCloseWrite(out);
}

// ---- primitives published to the text code ----

static void textLine(DrawingDb* db, const double start[3], const double end[3], Mat4* matrices) {
  RegenState* st = db->regenState;
  if (!st || !matrices) return;
  int first, last;
  regenViewportRange(db, &first, &last);
  for (int v = first; v < last; ++v) {
    if (!regenViewportDrawable(st, v)) continue;
    // Points are row vectors, so the translation sits in row 3. Only x and y are worked out, as
    // the segment output takes device points in two dimensions.
    const Mat4& m = matrices[v];
    double a[2] = {start[0] * m[0][0] + start[1] * m[1][0] + start[2] * m[2][0] + m[3][0],
                   start[0] * m[0][1] + start[1] * m[1][1] + start[2] * m[2][1] + m[3][1]};
    double b[2] = {end[0] * m[0][0] + end[1] * m[1][0] + end[2] * m[2][0] + m[3][0],
                   end[0] * m[0][1] + end[1] * m[1][1] + end[2] * m[2][1] + m[3][1]};
    regenOutputSegment(db, a, b, v);
  }
}

static void textArc(DrawingDb* db, const double centre[3], double start, double end, double radius, Mat4* matrices,
                    int16_t penDown, int16_t tracking, double* box, const Mat4* boxMatrix, double) {
  RegenState* st = db->regenState;
  if (!st || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(radius)) return;
  double sweep = end - start;
  // More than a full turn would only retrace the circle, so the sweep is cut to one turn with its
  // direction kept: -3 pi becomes -2 pi.
  if (std::fabs(sweep) > CURVE_TWO_PI) sweep = std::copysign(CURVE_TWO_PI, sweep);
  double saved = st->curveScale;
  // The segment count has to suit the scale of the text view, so its curve scale stands in for the
  // state's during this one call and is put back straight after.
  st->curveScale = gText.view.curveScale;
  int32_t n = curveArcSegments(st, sweep, radius, curveQuality(gEngine->currentHeader));
  st->curveScale = saved;
  // Sine and cosine are taken once for the step; each next point is the current one turned about
  // the centre by that angle. A quarter turn in 4 segments moves 22.5 degrees at a time.
  double step = sweep / n, c = std::cos(step), s = std::sin(step);
  double cur[3] = {centre[0] + radius * std::cos(start), centre[1] + radius * std::sin(start), centre[2]};
  for (int32_t i = 0; i < n; ++i) {
    double next[3] = {centre[0] + (cur[0] - centre[0]) * c - (cur[1] - centre[1]) * s,
                      centre[1] + (cur[1] - centre[1]) * c + (cur[0] - centre[0]) * s, cur[2]};
    // The extents grow even with the pen up, so text can be measured without drawing it.
    if (box && boxMatrix && tracking) textGrowExtents(cur, next, box, boxMatrix);
    if (penDown) textLine(db, cur, next, matrices);
    cur[0] = next[0], cur[1] = next[1], cur[2] = next[2];
  }
}

// ---- block tree and layout ----

int16_t regenDrawBlockTree(DrawingDb* db, DbList* blockList, const DrawOrderTable* drawOrder) {
  RegenState* st = db->regenState;
  if (!st || !blockList) return 0;
  // The routines are stored under a generic function type; a caller must cast them back to exactly
  // these signatures, so a change of parameters here has to be made there too.
  gEngine->publishedLine = reinterpret_cast<EngRoutine>(&textLine);
  gEngine->publishedArc = reinterpret_cast<EngRoutine>(&textArc);
  gEngine->glyphRoutine = reinterpret_cast<EngRoutine>(&textDrawTrueTypeGlyph);
  // MTEXT colour codes change the drawing colour through the device, as entities do.
  textSetColorHook = &regenSetColor;
  // The queue is emptied before the walk and drawn after it, so references left from an earlier
  // block are not drawn again here.
  regenClearXrefQueue();
  regenSetColor(db, -1);
  gDevice->currentDrawing = db;
  HeaderVars* hv = db->headerVars;
  st->ltscaleCopy = hv ? hv->LTSCALE : 1.0;
  regenContinue = 1;
  Mat4 top;
  matSetIdentity(top);
  dbRewindEntities(blockList);
  st->firstViewportSeen = st->paperSpace && st->sheetMade ? 1 : 0;
  st->primitiveCount = 0;
  st->entitySerial = 1;
  st->lineSerial = 0;
  // At least one viewport is prepared even when none is in use, and no more than the array holds.
  int nv = st->viewportsInUse > 0 ? std::min<int>(st->viewportsInUse, REGEN_MAX_VIEWPORTS) : 1;
  for (int v = 0; v < nv; ++v) {
    // One mean scale of the viewport matrix serves both dash lengths and line widths. The leader
    // code also reads linetypeScale to compare the sheet's scale with a viewport's.
    double s = matAverageScale(st->viewports[v].matrix);
    st->viewports[v].linetypeScale = s;
    st->viewports[v].lineweightFactor = s;
  }
  st->dashAdjust = 1;
  gDevice->xrefPass = 0;
  st->fileKind = uint8_t(dbGetFileKind(db));
  LayerRecord layer;
  tblRewindLayers(db);
  // The handle is taken from the first record of the layer table; its name is not looked at.
  if (tblNextLayer(db, &layer)) st->layerZeroHandle = layer.handle;
  auto* firstLinetype = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
  if (!firstLinetype) {
    engReportNoMemory(ENG_ERR_LINETYPE_WORK_MEMORY);
    return 0;
  }
  // Zeroed first, so that a drawing without linetypes passes on an empty record rather than stray
  // memory.
  std::memset(static_cast<void*>(firstLinetype), 0, sizeof(LinetypeRecord));
  tblRewindLinetypes(db);
  if (tblNextLinetype(db, firstLinetype))
    st->firstLinetypeHandle = firstLinetype->handle;
  else
    st->firstLinetypeHandle = DbHandle{};
  MemBlob* chain = blobCreate(4096);
  // The chain begins with the drawing itself, so a reference that leads back to it can be
  // recognised as a cycle.
  regenChainAppend(chain, db->fileName);

  // What the text code needs of this layout.
  gText.view.viewportCount = uint16_t(nv);
  gText.view.modelSpace = st->paperSpace ? 0 : 1;
  gText.view.singleViewport = nv <= 1 ? 1 : 0;

  const uint8_t noMask[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int16_t status =
      regenDrawEntities(db, blockList, top, 7, firstLinetype, nullptr, 0, 0, 0, noMask, chain, drawOrder, 0);
  st->ownerDrawing = db;
  // Queued references come after the block's own entities. Their outcome does not enter the
  // returned status, which is that of the entity walk alone.
  regenDrawXrefQueue(db);
  if (chain) blobDestroy(chain);
  hostFree(firstLinetype);
  return status;
}

// Sets the progress total to this block alone and draws without a draw order. The result is 1
// whenever there is a state, whatever the walk returned.
int16_t regenDrawBlock(DrawingDb* db, const DbHandle* blockHandle) {
  RegenState* st = db->regenState;
  if (!st) return 0;
  st->entityTotal = dbBlockEntityCount(db, blockHandle);
  st->entitiesDone = 0;
  regenDrawBlockTree(db, dbFindBlockEntry(db, blockHandle), nullptr);
  return 1;
}

// Follows the block header to its extension dictionary, from there to the ACAD_SORTENTS entry, and
// then to the table object. A block without one gives 0 and an empty table, which is the ordinary
// case and not an error. The caller owns the entries and releases them with drawOrderTableFree.
int16_t regenLoadDrawOrder(DrawingDb* db, DbList* blockList, const DbHandle* blockHandle, DrawOrderTable* out) {
  drawOrderTableInit(out);
  BlockHeader header;
  gEngine->errorCode = ENG_ERR_BLOCK_NOT_FOUND;
  if (!dbSeekBlock(db, blockHandle, &header)) {
    gEngine->errorCode = ENG_ERR_BLOCK_NOT_FOUND;
    return 0;
  }
  gEngine->errorCode = ENG_OK;
  if (dbHandleIsNull(header.xdict)) return 0;
  ObjectHeader oh{};
  ObjectRecord dict{};
  if (!dbSeekObject(db, &header.xdict, &oh, &dict)) return 0;
  DbHandle sortHandle{};
  bool found = false;
  if (oh.kind == OBJ_DICTIONARY && dict.dictionary.count > 0 && dict.dictionary.entries) {
    if (BlobStream* s = blobOpenRead(dict.dictionary.entries)) {
      DictEntry e;
      for (int32_t i = 0; i < dict.dictionary.count && xdReadDictEntry(s, &e); ++i) {
        // The name comes from the file and may fill its whole array, so it is terminated before
        // the comparison.
        e.name[sizeof e.name - 1] = 0;
        if (engCompareNoCase(e.name, "ACAD_SORTENTS") == 0) {
          sortHandle = e.handle;
          found = true;
          break;
        }
      }
      blobClose(s);
    }
  }
  if (!found) return 0;
  ObjectHeader sh{};
  ObjectRecord sort{};
  if (!dbSeekObject(db, &sortHandle, &sh, &sort)) return 0;
  int16_t status = 0;
  // The type number of this class is asked of the drawing; 0 is refused, so an object of kind 0
  // cannot pass for the table.
  uint16_t kind = dbClassTypeSortEntsTable(db);
  int32_t n = sort.sortents.count;
  if (kind != 0 && sh.kind == int16_t(kind) && n > 0 && sort.sortents.entities && sort.sortents.sortHandles) {
    out->entries = static_cast<DrawOrderEntry*>(hostMalloc(sizeof(DrawOrderEntry) * size_t(n)));
    if (out->entries) {
      out->capacity = n;
      BlobStream* a = blobOpenRead(sort.sortents.entities);
      BlobStream* b = blobOpenRead(sort.sortents.sortHandles);
      int32_t kept = 0;
      // Reading entities by handle uses this list and the engine's current entity buffers. The
      // cursor is put back afterwards, but the buffers are not, so this has to run before a walk
      // and not in the middle of one.
      DbListLink* saved = dbListCurrent(blockList);
      for (int32_t i = 0; a && b && i < n; ++i) {
        DrawOrderEntry e{};
        if (!blobReadHandle(a, &e.entity) || !blobReadHandle(b, &e.sort)) break;
        // Pairs whose entity cannot be read are dropped: with 5 stored and 2 unreadable, count is
        // 3 and capacity stays 5.
        if (dbReadEntityByHandle(db, blockList, &e.entity, gEngine->currentHeader, gEngine->currentRecord))
          out->entries[kept++] = e;
      }
      dbListSetCursor(blockList, saved);
      if (a) blobClose(a);
      if (b) blobClose(b);
      out->count = kept;
      std::qsort(out->entries, size_t(kept), sizeof(DrawOrderEntry), regenCompareHandles);
      status = 1;
    }
  }
  return status;
}

// Draws one block with its own draw order. A failed load leaves the table empty and the block is
// still drawn; a block that is not found is passed over. paperPass holds only for this walk and is
// back to 0 on return.
static void drawOneBlock(DrawingDb* db, const DbHandle& handle, uint8_t paperPass) {
  RegenState* st = db->regenState;
  DbList* list = dbFindBlockEntry(db, &handle);
  if (!list) return;
  DrawOrderTable order;
  drawOrderTableInit(&order);
  regenLoadDrawOrder(db, list, &handle, &order);
  st->paperPass = paperPass;
  dbRewindEntities(list);
  regenDrawBlockTree(db, list, &order);
  st->paperPass = 0;
  drawOrderTableFree(&order);
}

int16_t regenDrawLayout(DrawingDb* db) {
  RegenState* st = db ? db->regenState : nullptr;
  if (!st || !gDevice || !gEngine) return 0;
  regenResetDeviceMemory(db);
  // A leader's frame request never outlives the draw that made it.
  gText.frameRequest = DbHandle{};
  gDevice->penX = REGEN_PEN_UNSET;
  gDevice->penY = REGEN_PEN_UNSET;
  // A valid recording serves the draw.
  if (st->displayListMode && st->displayListValid) {
    regenReplayDisplayList(db);
    return 1;
  }
  st->entityTotal = dbBlockEntityCount(db, &db->paperSpaceBlock) + dbBlockEntityCount(db, &db->modelSpaceBlock);
  st->entitiesDone = 0;
  st->lastPercent = 0;
  if (gDevice->progress) gDevice->progress(0, db->userValue);
  if (st->displayListMode) {
    // Output has to go to the display list before the old recording is cleared and the new walk
    // starts.
    regenUseDisplayList(db);
    dlClearBuckets(db);
    regenDlReset(db);
  }
  // Cleared first, so that a layout without readable settings does not inherit flags or styles
  // from the previous draw.
  std::memset(&st->plotSettings, 0, sizeof st->plotSettings);
  st->plotStyles = nullptr;
  bool viewportsFirst = false;
  if (regenReadLayoutPlotSettings(db)) {
    plotLoadStyleTable(db);
    viewportsFirst = (st->plotSettings.flags & PLOT_VIEWPORTS_FIRST) != 0;
  }
  DbHandle layoutBlock = st->layoutBlock;
  if (dbHandleIsNull(layoutBlock)) layoutBlock = db->paperSpaceBlock;
  // What is drawn later lies over what came before, so this choice decides whether the sheet
  // covers the model or the model covers the sheet.
  if (viewportsFirst) {
    drawOneBlock(db, db->modelSpaceBlock, 0);
    drawOneBlock(db, layoutBlock, 1);
  } else {
    drawOneBlock(db, layoutBlock, 1);
    drawOneBlock(db, db->modelSpaceBlock, 0);
  }
  // An untouched box still has its inside-out starting values of 1e300 and -1e300. One changed
  // side is enough to show that something was drawn.
  if (regenContinue &&
      (st->extents[0] != 1e300 || st->extents[1] != 1e300 || st->extents[2] != -1e300 || st->extents[3] != -1e300))
    st->extentsKnown = 1;
  viewFitExtents(db, &st->layoutView);
  if (st->displayListMode) {
    regenFreeDisplayList(db);
    // An interrupted recording is incomplete, so it is not marked valid and the next draw walks
    // the entities again.
    if (regenContinue) st->displayListValid = 1;
    regenUseHostDevice(db);
  }
  if (gDevice->progress) gDevice->progress(100, db->userValue);
  if (st->plotStyles) {
    plotFreeStyleTable(st->plotStyles);
    // Cleared along with the free, since the state outlives this draw.
    st->plotStyles = nullptr;
  }
  return 1;
}

// ---- measuring what a layout draws ----

namespace {

void measureMoveTo(int32_t, int32_t, void*) {}
void measurePolygon(const DevIndexRange*, const DevPoint*, void*) {}
void measurePolyPolygon(const DevPoint*, const uint16_t*, int32_t, void*) {}
void measureFill(const DevPoint*, int32_t, void*) {}
void measureRaster(const uint8_t*, int32_t, void*) {}
void measurePicture(PictureAreaRecord*, void*) {}
void measureImage(RasterImageCache*, void*) {}
void measureLineweight(int32_t, void*) {}

// The device's output slots, taken out for a draw that only measures and put back after it.
struct OutputSlots {
  DevMoveToFn moveTo, lineTo, hostMoveTo, hostLineTo;
  DevPolygonFn hostPolygon;
  DevPolyPolygonFn hostPolyPolygon;
  DevFillFn fillTriangles;
  DevRasterStreamFn rasterStream, hostRasterStream;
  DevPictureAreaFn pictureArea, hostPictureArea;
  DevImageDrawFn imageDraw, hostImageDraw;
  DevSetLineweightFn setLineweight, hostSetLineweight;
  DevProgressFn progress;
  DevFileNoticeFn xrefMissing;

  // Must be paired with putBack on the same device. A second takeOut on the same object would save
  // the empty routines and lose the real ones. Progress and the missing-reference notice become
  // null instead.
  void takeOut(DeviceCallbacks* d) {
    moveTo = d->moveTo, lineTo = d->lineTo, hostMoveTo = d->hostMoveTo, hostLineTo = d->hostLineTo;
    hostPolygon = d->hostPolygon, hostPolyPolygon = d->hostPolyPolygon, fillTriangles = d->fillTriangles;
    rasterStream = d->rasterStream, hostRasterStream = d->hostRasterStream;
    pictureArea = d->pictureArea, hostPictureArea = d->hostPictureArea;
    imageDraw = d->imageDraw, hostImageDraw = d->hostImageDraw;
    setLineweight = d->setLineweight, hostSetLineweight = d->hostSetLineweight;
    progress = d->progress;
    xrefMissing = d->xrefMissing;  // said by the draw that follows
    d->xrefMissing = nullptr;
    d->moveTo = d->lineTo = d->hostMoveTo = d->hostLineTo = measureMoveTo;
    d->hostPolygon = measurePolygon;
    d->hostPolyPolygon = measurePolyPolygon;
    d->fillTriangles = measureFill;
    d->rasterStream = d->hostRasterStream = measureRaster;
    d->pictureArea = d->hostPictureArea = measurePicture;
    d->imageDraw = d->hostImageDraw = measureImage;
    d->setLineweight = d->hostSetLineweight = measureLineweight;
    d->progress = nullptr;
  }
  void putBack(DeviceCallbacks* d) const {
    d->moveTo = moveTo, d->lineTo = lineTo, d->hostMoveTo = hostMoveTo, d->hostLineTo = hostLineTo;
    d->hostPolygon = hostPolygon, d->hostPolyPolygon = hostPolyPolygon, d->fillTriangles = fillTriangles;
    d->rasterStream = rasterStream, d->hostRasterStream = hostRasterStream;
    d->pictureArea = pictureArea, d->hostPictureArea = hostPictureArea;
    d->imageDraw = imageDraw, d->hostImageDraw = hostImageDraw;
    d->setLineweight = setLineweight, d->hostSetLineweight = hostSetLineweight;
    d->progress = progress;
    d->xrefMissing = xrefMissing;
  }
};

// The measured box fills a fair part of the device: its coordinates then carry the drawing's
// detail, whatever view it was measured in.
bool measuredAtUsefulScale(const RegenState* st, const DevRect* rect) {
  double rw = double(rect->x1) - rect->x0, rh = double(rect->y1) - rect->y0;
  double w = st->extents[2] - st->extents[0], h = st->extents[3] - st->extents[1];
  if (!(rw > 0) || !(rh > 0)) return true;
  // Both sides must be small, but one large side is enough. On a 1000 by 800 device a 200 by 100
  // box is too small, a 300 by 10 box passes because of its width, and a box 5000 wide is too
  // large. A device without area passes, as no other view would help.
  bool tooSmall = w < rw / 4 && h < rh / 4;
  bool tooLarge = w > rw * 4 || h > rh * 4;
  return !tooSmall && !tooLarge;
}

}  // namespace

int16_t regenMeasureLayout(DrawingDb* db, const DevRect* rect) {
  RegenState* st = db ? db->regenState : nullptr;
  if (!st || !gDevice || !gEngine || !rect) return 0;
  OutputSlots saved;
  saved.takeOut(gDevice);
  uint8_t listMode = st->displayListMode;
  // With list mode off, the draw cannot be served by a replay and does not overwrite the
  // recording.
  st->displayListMode = 0;
  // Measuring has its own allowance of work, as large as the drawing's: the draw that follows
  // keeps the whole of its own.
  uint64_t spentBefore = gWorkBudget.spent;
  gWorkBudget.spent = 0;

  // First in the view the stored extents give; when what is drawn comes out far smaller or
  // larger than the device there, once more in a view fitted to it, so that its coordinates
  // are measured at a scale that keeps their detail.
  ViewRecord view = st->layoutView;
  viewFitExtents(db, &view);
  // At most three views are tried; the loop ends earlier when nothing was drawn, the work
  // allowance ran out or the scale was useful.
  for (int pass = 0; pass < 3; ++pass) {
    st->extentsKnown = 0;
    // The box starts inside out, so the first point measured replaces all four sides.
    st->extents[0] = st->extents[1] = 1e300;
    st->extents[2] = st->extents[3] = -1e300;
    viewSetup(db, &view, rect);
    // The next fit keeps the device's shape whatever the size of the view measured in (a view
    // fitted to stored extents that are a point has none).
    st->lastView = view;
    if (rect->x1 > rect->x0 && rect->y1 > rect->y0) {
      st->lastView.width = double(rect->x1) - rect->x0;
      st->lastView.height = double(rect->y1) - rect->y0;
    }
    regenCullingMeasureBegin();
    regenOutputMeasureBegin();
    // Gathering: what is bounded cheaply and reaches beyond the extents so far is put aside;
    // finishing: of that, what still reaches beyond the whole of the rest is generated.
    regenMeasureSkipBegin(1);
    regenDrawLayout(db);
    // The second run starts from the box of the first, as the extents are not reset here; what was
    // put aside can only widen it. It is left out after a stop or with the allowance spent.
    if (regenContinue && !engBudgetExceeded() && regenMeasureLeftOver(db) > 0) {
      st->extentsKnown = 0;
      regenMeasureSkipBegin(0);
      regenDrawLayout(db);
    }
    regenMeasureSkipEnd();
    regenOutputMeasureEnd();
    regenCullingMeasureEnd();
    if (!st->extentsKnown || engBudgetExceeded() || measuredAtUsefulScale(st, rect)) break;
    viewFitExtents(db, &view);
  }

  // Read before the counter is restored, because the answer belongs to the measuring work. The
  // counter runs on over all passes.
  bool exceeded = engBudgetExceeded();
  if (gWorkBudget.spent > gWorkBudget.measured) gWorkBudget.measured = gWorkBudget.spent;
  gWorkBudget.spent = spentBefore;
  if (exceeded) gWorkBudget.exceeded = 1;
  st->displayListMode = listMode;
  // Measuring has changed the view, so an older recording no longer fits and the next draw has to
  // make its own.
  st->displayListValid = 0;
  saved.putBack(gDevice);
  return st->extentsKnown;
}
