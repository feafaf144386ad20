/*
 * Computes the matrices that take world points to device coordinates, for model space or for a
 * sheet and its viewports, and fits views to a drawing's extents. viewSetupLayout fills the
 * viewport table in RegenState from the drawing's records; viewSetup later rebuilds those entries
 * for a given view and device rectangle, so it relies on the table being filled. viewBuildMatrix
 * leaves its result in the shared viewMatrix, which the next step reads at once. Entry 0 is the
 * sheet or the model view, and its matrix must be ready before any other viewport can be placed.
 * viewFitExtents chooses between the extents stored in the header and those measured by a draw.
 */
#include "engine/regen/views.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/handle_index.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/handles_defaults.h"
#include "engine/regen/clip.h"
#include "engine/regen/display_list.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/regen_work.h"
#include "engine/core/error_codes.h"

namespace {

// Direction components below this are rounding residue. Set to exactly zero, they let allZero3
// recognise a direction that has no length.
constexpr double TINY_COMPONENT = 1e-13;
constexpr int32_t VIEWPORT_OFF = 0x20000;

void zeroSmall(double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (std::fabs(v[k]) < TINY_COMPONENT) v[k] = 0.0;
}

bool allZero3(const double* v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

// A size the fit can divide by: a non-positive or non-finite one counts as 1.
double usableSize(double v) { return v > 0.0 && std::isfinite(v) ? v : 1.0; }

// Bit i sits in byte i / 8: i = 10 sets the bit of value 4 in mask[1].
void setBit(uint8_t* mask, int i) { mask[i / 8] |= uint8_t(1u << (i % 8)); }

// A viewport entity taken for one pass: its layer and its record.
struct TakenViewport {
  DbHandle layer;
  EntViewport vp;
};

// The paper-space viewports of the drawing's viewport-entity records (old drawings): the
// sheet (ID 1, else the first record) and then every other record that is on, at most 49.
int32_t viewportsFromRecords(DrawingDb* db, TakenViewport* out, EntityHeader* h, EntityRecord* r) {
  int32_t n = 0;
  DbListLink* sheet = nullptr;
  DbListLink* first = nullptr;
  for (DbListLink* node = dbListFirst(db->vpEntHeaders); node;) {
    VpEntRecord rec;
    // The record lies behind the link in the same node. Copying both out works whatever the node's
    // alignment.
    hostMemCopy(&rec, reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE, sizeof rec);
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    if (rec.node && dbUnpackEntity(rec.node, h, r, nullptr, nullptr) && h->kind == ENT_VIEWPORT) {
      if (!first) first = rec.node;
      if (r->viewport.id == 1) {
        sheet = rec.node;
        break;
      }
    }
    node = link.next;
  }
  if (!sheet) sheet = first;
  if (!sheet) return 0;
  // The search went on reading into h and r after it noted the first viewport, so the sheet has to
  // be unpacked again.
  dbUnpackEntity(sheet, h, r, nullptr, nullptr);
  out[n++] = {h->layer, r->viewport};
  for (DbListLink* node = dbListFirst(db->vpEntHeaders); node && n < REGEN_MAX_VIEWPORTS - 1;) {
    VpEntRecord rec;
    hostMemCopy(&rec, reinterpret_cast<uint8_t*>(node) + DB_LIST_LINK_SIZE, sizeof rec);
    DbListLink link;
    hostMemCopy(&link, node, sizeof link);
    if (rec.node && rec.node != sheet && dbUnpackEntity(rec.node, h, r, nullptr, nullptr) && h->kind == ENT_VIEWPORT &&
        r->viewport.id != 1 && r->viewport.status != 0)
      out[n++] = {h->layer, r->viewport};
    node = link.next;
  }
  return n;
}

// The VIEWPORT entities of a layout block that are on, in list order, at most 49.
int32_t viewportsFromBlock(DrawingDb* db, const DbHandle* block, TakenViewport* out, EntityHeader* h, EntityRecord* r) {
  DbList* list = dbFindBlockEntry(db, block);
  if (!list) return 0;
  // In old drawings a status of 0 in the paper-space block also means off. Newer ones, and other
  // blocks, are judged by the flag bit alone.
  bool oldPaper = db->versionCode < 7 && dbHandleCompare(*block, db->paperSpaceBlock) == 0;
  int32_t n = 0;
  bool sheet = false;
  dbRewindEntities(list);
  while (n < REGEN_MAX_VIEWPORTS && dbNextEntity(list, h, r)) {
    if (h->kind != ENT_VIEWPORT) continue;
    if (r->viewport.statusFlags & VIEWPORT_OFF) continue;
    if (oldPaper && r->viewport.status == 0) continue;
    if (r->viewport.id <= 1) sheet = true;  // 1, or 0 in a layout never opened: a sheet
    out[n++] = {h->layer, r->viewport};
  }
  if (n == 0 || sheet) return n;
  // A layout written without its sheet viewport (every ID 2 or more, the numbers of views onto
  // the model): the sheet is made plan and large enough for all of them and the layout's
  // extents; the walk then draws the frame of the first one too.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (int32_t i = 0; i < n; ++i) {
    const EntViewport& v = out[i].vp;
    if (!(std::isfinite(v.width) && std::isfinite(v.height) && std::isfinite(v.center[0]) &&
          std::isfinite(v.center[1])))
      continue;
    // fabs keeps a viewport with a negative width or height from turning its box inside out.
    lo[0] = std::min(lo[0], v.center[0] - std::fabs(v.width) / 2);
    lo[1] = std::min(lo[1], v.center[1] - std::fabs(v.height) / 2);
    hi[0] = std::max(hi[0], v.center[0] + std::fabs(v.width) / 2);
    hi[1] = std::max(hi[1], v.center[1] + std::fabs(v.height) / 2);
  }
  if (const HeaderVars* hv = db->headerVars) {
    // The comparisons reject the unset 1e20/-1e20 pair, and the size limit rejects extents far too
    // large to be a sheet.
    if (hv->PEXTMIN.x < hv->PEXTMAX.x && hv->PEXTMIN.y < hv->PEXTMAX.y && hv->PEXTMAX.x - hv->PEXTMIN.x < 1e12 &&
        hv->PEXTMAX.y - hv->PEXTMIN.y < 1e12) {
      lo[0] = std::min(lo[0], hv->PEXTMIN.x), lo[1] = std::min(lo[1], hv->PEXTMIN.y);
      hi[0] = std::max(hi[0], hv->PEXTMAX.x), hi[1] = std::max(hi[1], hv->PEXTMAX.y);
    }
  }
  // With no finite viewport and no usable extents, lo is still 1e300 and hi -1e300, so the list is
  // returned without a made sheet.
  if (!(lo[0] < hi[0] && lo[1] < hi[1])) return n;
  // A full table gives up its last viewport, because the sheet needs a slot at the front.
  if (n == REGEN_MAX_VIEWPORTS) --n;
  // Moves from the end downwards; going upwards would copy the first entry over all the others.
  for (int32_t i = n; i > 0; --i) out[i] = out[i - 1];
  ++n;
  dbInitEntityRecord(db, h, r);
  EntViewport& vp = r->viewport;
  vp.center[0] = (lo[0] + hi[0]) / 2;
  vp.center[1] = (lo[1] + hi[1]) / 2;
  vp.center[2] = 0;
  vp.width = hi[0] - lo[0];
  vp.height = hi[1] - lo[1];
  // View centre equal to paper centre and view height equal to paper height make the sheet show
  // its own coordinates at scale 1.
  vp.viewCenter[0] = vp.center[0];
  vp.viewCenter[1] = vp.center[1];
  vp.viewHeight = vp.height;
  vp.direction[0] = vp.direction[1] = 0;
  vp.direction[2] = 1;
  vp.id = 1;
  vp.status = 1;
  out[0] = {h->layer, vp};
  // viewSetupLayout clears this flag before it collects viewports, so it is set only when the
  // sheet of the current set-up was made here.
  db->regenState->sheetMade = 1;
  return n;
}

// A viewport the size of the model extents (or 11 x 8.5) when the layout has none.
void defaultSheet(DrawingDb* db, TakenViewport* t, EntityHeader* h, EntityRecord* r) {
  dbInitEntityRecord(db, h, r);
  EntViewport& vp = r->viewport;
  const HeaderVars* hv = db->headerVars;
  double w = 0, ht = 0;
  if (hv) {
    w = hv->EXTMAX.x - hv->EXTMIN.x;
    ht = hv->EXTMAX.y - hv->EXTMIN.y;
  }
  // Unset extents of 1e20 and -1e20 give a width of -2e20, which fails the first test. A NaN fails
  // as well, and the fixed sheet is used.
  if (w > 0 && w < 1e12 && ht > 0 && ht < 1e12) {
    vp.center[0] = (hv->EXTMAX.x + hv->EXTMIN.x) / 2;
    vp.center[1] = (hv->EXTMAX.y + hv->EXTMIN.y) / 2;
  } else {
    w = 11.0;
    ht = 8.5;
    vp.center[0] = 5.5;
    vp.center[1] = 4.25;
  }
  vp.center[2] = 0;
  vp.width = w;
  vp.height = ht;
  vp.viewCenter[0] = vp.center[0];
  vp.viewCenter[1] = vp.center[1];
  vp.viewHeight = ht;
  vp.direction[0] = vp.direction[1] = 0;
  vp.direction[2] = 1;
  t->layer = h->layer;
  t->vp = vp;
}

bool layerFrozenInSheet(DrawingDb* db, const DbHandle& layer) {
  LayerRecord rec;
  if (!tblFindLayer(db, &layer, &rec)) return true;  // no such layer: no boundary
  // Bit 0 belongs to viewport 0. freezeLayers has set it by the time this is asked, because the
  // sheet is set up before the viewports that have boundaries.
  return (rec.freezeMask[0] & 1) != 0;
}

void freezeLayers(DrawingDb* db, const EntViewport& vp, int i) {
  if (!vp.layers || vp.layerCount <= 0) return;
  BlobStream* s = blobOpenRead(vp.layers);
  if (!s) return;
  LayerRecord rec;
  for (int32_t k = 0; k < vp.layerCount; ++k) {
    DbHandle h;
    // A stream shorter than layerCount ends the loop, keeping the layers frozen so far. A handle
    // without a layer is only skipped.
    if (!blobReadHandle(s, &h)) break;
    if (!tblFindLayer(db, &h, &rec)) continue;
    setBit(rec.freezeMask, i);
    // The record is a copy, so the changed mask has to be written back to the table.
    tblReplaceLayer(db, &rec);
  }
  blobClose(s);
}

}  // namespace

// Moves the target to the origin, turns the view direction onto the z axis, takes out the roll and
// finally shifts by the offset. The result goes to the state's viewMatrix, with the translation in
// row 3. viewDir must have unit length, because its components serve directly as sines and
// cosines: a plan view (0, 0, 1) gives r = 1 and turns nothing.
void viewBuildMatrix(DrawingDb* db, const double viewDir[4], const double target[4], const double up[4], double offsetX,
                     double offsetY, int16_t, double, double) {
  RegenState* st = db->regenState;
  double(*m)[4] = st->viewMatrix;
  matSetIdentity(m);
  m[3][0] = -target[0];
  m[3][1] = -target[1];
  m[3][2] = -target[2];
  double r = std::sqrt(viewDir[1] * viewDir[1] + viewDir[2] * viewDir[2]);
  // Looking straight along x, both components are zero: there is no angle to turn by and the
  // division would fail.
  if (r > 1e-30) matRotateAxis(viewDir[1] / r, viewDir[2] / r, m, 0);
  matRotateAxis(-viewDir[0], r, m, 1);
  // Only the rotation part is applied, since up is a direction and must not be moved by the
  // target.
  double ux = up[0] * m[0][0] + up[1] * m[1][0] + up[2] * m[2][0];
  double uy = up[0] * m[0][1] + up[1] * m[1][1] + up[2] * m[2][1];
  double q = std::sqrt(ux * ux + uy * uy);
  // An up vector along the view direction gives no roll to take out.
  if (q > 0.0) matRotateAxis(ux / q, uy / q, m, 2);
  // Subtracted after the rotations, so the offset is measured in the view plane and that point of
  // it becomes the view's origin.
  m[3][0] -= offsetX;
  m[3][1] -= offsetY;
}

// Normalises viewDir in place, which viewBuildMatrix needs, and derives from it the direction that
// points up on the screen. Within 1/64 of the z axis, world y is up; elsewhere it is world z made
// perpendicular to the view, so a viewDir of (1, 0, 0) gives up = (0, 0, 1).
void viewUpVector(double viewDir[4], double twist, double up[4]) {
  engNormalise(viewDir);
  if (std::fabs(viewDir[0]) < 1.0 / 64 && std::fabs(viewDir[1]) < 1.0 / 64) {
    up[0] = 0;
    up[1] = 1;
    up[2] = 0;
    up[3] = 1;
  } else {
    const double z[4] = {0, 0, 1, 1};
    double t[4];
    engCrossNormalised(z, viewDir, t);
    engCrossNormalised(viewDir, t, up);
  }
  if (twist != 0.0) {
    double p[3] = {viewDir[0] + up[0], viewDir[1] + up[1], viewDir[2] + up[2]};
    const double origin[3] = {0, 0, 0};
    // The turned point is the tip of viewDir + up. viewDir lies on the axis and stays where it is,
    // so subtracting it afterwards leaves the turned up vector.
    matRotateAboutAxis(p, origin, viewDir, -twist);
    up[0] = p[0] - viewDir[0];
    up[1] = p[1] - viewDir[1];
    up[2] = p[2] - viewDir[2];
    engNormalise(up);
  }
  zeroSmall(up, 3);
}

void viewFitMatrix(const double rect[4], double width, double height, Mat4 out) {
  // For rect {0, 0, 100, 50}, width 10 and height 5, both scales are 10 and the centre is (50.5,
  // 25.5).
  double sx = (rect[2] - rect[0]) / usableSize(width);
  double sy = (rect[3] - rect[1]) / usableSize(height);
  matSetIdentity(out);
  const double c[3] = {(rect[0] + rect[2]) / 2 + 0.5, (rect[1] + rect[3]) / 2 + 0.5, 0};
  matTranslate(c, out);
  matScale(sx, sy, sx, out);
}

// Returns coordinate a of the line through v and w at the point where coordinate b is zero. With
// v[a] = 5, v[b] = 3, w[a] = 3 and w[b] = 1 the result is 5 - 2 * 3 / 2 = 2. v[b] and w[b] must
// differ, which viewTargetToGround checks before each use.
double viewLineCrossing(const double v[4], const double w[4], int a, int b) {
  return v[a] - (v[a] - w[a]) * v[b] / (v[b] - w[b]);
}

// Replaces the target by the point where the line of sight through the view centre meets a
// coordinate plane. It reads viewMatrix, so it must follow viewBuildMatrix directly. As that
// matrix includes the centre offset, the new target includes it too, and later calls can pass
// offsets of 0. If the matrix has no inverse, the target is the origin.
void viewTargetToGround(DrawingDb* db, double target[4]) {
  Mat4 inv;
  std::memcpy(inv, db->regenState->viewMatrix, sizeof inv);
  target[0] = target[1] = target[2] = 0;
  target[3] = 1.0;
  if (!regenInvertMatrix(inv)) return;
  // Two points on the z axis of view space; taken back to the world they give the line of sight.
  const double a[4] = {0, 0, 0, 1}, b[4] = {0, 0, 1, 1};
  double p0[4], p1[4];
  matTransformPoint(a, inv, p0);
  matTransformPoint(b, inv, p1);
  // The plane z = 0 is preferred. A line parallel to it is crossed with y = 0 instead, and one
  // parallel to both with x = 0; the coordinate that is not assigned keeps its 0.
  if (std::fabs(p1[2] - p0[2]) > 1e-6) {
    target[0] = viewLineCrossing(p1, p0, 0, 2);
    target[1] = viewLineCrossing(p1, p0, 1, 2);
  } else if (std::fabs(p1[1] - p0[1]) > 1e-6) {
    target[0] = viewLineCrossing(p1, p0, 0, 1);
    target[2] = viewLineCrossing(p1, p0, 2, 1);
  } else if (std::fabs(p1[0] - p0[0]) > 1e-6) {
    target[1] = viewLineCrossing(p1, p0, 1, 0);
    target[2] = viewLineCrossing(p1, p0, 2, 0);
  }
}

void viewSetSheetRect(DrawingDb* db, const DevRect* rect) {
  ViewportEntry& e = db->regenState->viewports[0];
  e.fitRect[0] = rect->x0;
  e.fitRect[1] = rect->y0;
  e.fitRect[2] = rect->x1;
  e.fitRect[3] = rect->y1;
  e.clipRect[0] = rect->x0;
  e.clipRect[1] = rect->y0;
  e.clipRect[2] = rect->x1 + 0.5;
  e.clipRect[3] = rect->y1 + 0.5;
}

void viewportDeviceRect(DrawingDb* db, const DevRect* rect, int i) {
  RegenState* st = db->regenState;
  ViewportEntry& e = st->viewports[i];
  const double a[3] = {e.paperCentre[0] - e.paperWidth / 2, e.paperCentre[1] - e.paperHeight / 2, e.paperCentre[2]};
  const double b[3] = {e.paperCentre[0] + e.paperWidth / 2, e.paperCentre[1] + e.paperHeight / 2, e.paperCentre[2]};
  double da[3], dbp[3];
  // Paper corners pass through the sheet's matrix, so viewport 0 has to be complete first.
  matTransformPoint3(a, st->viewports[0].matrix, da);
  matTransformPoint3(b, st->viewports[0].matrix, dbp);
  // fitRect stays uncut because the scale is taken from it: a viewport reaching past the device
  // must keep its scale. Only clipRect is limited to the device.
  e.fitRect[0] = da[0];
  e.fitRect[1] = da[1];
  e.fitRect[2] = dbp[0];
  e.fitRect[3] = dbp[1];
  e.clipRect[0] = std::max(da[0], double(rect->x0));
  e.clipRect[1] = std::max(da[1], double(rect->y0));
  e.clipRect[2] = std::min(dbp[0], double(rect->x1));
  e.clipRect[3] = std::min(dbp[1], double(rect->y1));
}

void viewFixViewportSizes(EntViewport* vp) {
  // Written as a negated comparison so that a NaN is replaced too.
  if (!(vp->viewHeight > 0)) vp->viewHeight = 1.0;
  if (!(vp->width > 0)) vp->width = 1.0;
}

// Arranges for the viewport with ID 1 to be the block's first entity, then loads the layout's own
// extents into the header. Both must happen before viewportsFromBlock runs: it takes viewports in
// list order, and it may size a made sheet from PEXTMIN and PEXTMAX.
void viewSheetViewportFirst(DrawingDb* db, const DbHandle* layoutBlock) {
  DbList* list = dbFindBlockEntry(db, layoutBlock);
  if (list) {
    EntityHeader h;
    EntityRecord r;
    bool first = true, found = false, atFront = false;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) {
      if (h.kind == ENT_VIEWPORT && !(r.viewport.statusFlags & VIEWPORT_OFF) && r.viewport.id == 1) {
        found = true;
        atFront = first;
        break;
      }
      first = false;
    }
    // The entity is inserted again only if the deletion succeeded, so a failure cannot leave it in
    // the list twice. h and r still hold it because the loop stopped on it.
    if (found && !atFront && dbDeleteEntity(db, list, &h.handle, 0)) dbInsertEntity(db, list, &h, &r, nullptr);
  }
  if (db->versionCode >= 7 && db->headerVars) {
    BlockHeader blk;
    ObjectHeader oh;
    ObjectRecord obj;
    if (dbSeekBlock(db, layoutBlock, &blk) && dbSeekObject(db, &blk.layout, &oh, &obj) &&
        dbObjectClass(db, oh.kind) == OBJC_LAYOUT) {
      db->headerVars->PEXTMIN = {obj.layout.extMin[0], obj.layout.extMin[1], obj.layout.extMin[2]};
      db->headerVars->PEXTMAX = {obj.layout.extMax[0], obj.layout.extMax[1], obj.layout.extMax[2]};
    }
  }
}

// Collects the viewports to show, then gives each its view matrix, device rectangle and full
// matrix in the state's table. Viewport 0 also determines the width, height, target and directions
// returned in view. A null layoutIn is allowed and stands for a null handle.
void viewSetupLayout(DrawingDb* db, const DevRect* rect, ViewRecord* view, const DbHandle* layoutIn) {
  RegenState* st = db->regenState;
  st->sheetMade = 0;
  DbHandle layout = layoutIn ? *layoutIn : DbHandle{};
  st->layoutHandle = layout;
  st->layoutBlock = db->paperSpaceBlock;
  if (gEngine->currentHeader) std::memset(gEngine->currentHeader->handle.b, 0, 8);
  {
    LayerRecord& rec = st->work->layoutLayer;
    tblRewindLayers(db);
    while (tblNextLayer(db, &rec)) {
      // freezeLayers only ever sets bits, so what an earlier layout left in the masks has to go
      // first.
      std::memset(rec.freezeMask, 0, sizeof rec.freezeMask);
      tblReplaceLayer(db, &rec);
    }
  }

  EntityHeader& h = st->work->layoutHeader;
  EntityRecord& r = st->work->layoutRecord;
  auto* taken = static_cast<TakenViewport*>(hostMalloc(sizeof(TakenViewport) * REGEN_MAX_VIEWPORTS));
  int32_t takenCount = 0;
  if (!taken) engReportNoMemory(ENG_ERR_VIEW_MEMORY);  // the sheet alone is set up, from defaults
  if (st->paperSpace && taken) {
    if (dbHandleIsNull(layout)) dbGetHeaderHandle(db, &layout, 0);
    BlockHeader& blk = st->work->layoutBlock;
    if (dbSeekBlock(db, &layout, &blk)) {
      // Must precede the collection, which makes the first viewport found entry 0.
      viewSheetViewportFirst(db, &layout);
      takenCount = viewportsFromBlock(db, &layout, taken, &h, &r);
      // layoutBlock keeps the paper-space block unless the viewports really came from this layout.
      if (takenCount > 0) st->layoutBlock = layout;
    }
    // Each source is tried only when the one before gave nothing: the layout block, the
    // viewport-entity records, then a default sheet.
    if (takenCount == 0) takenCount = viewportsFromRecords(db, taken, &h, &r);
    if (takenCount == 0) {
      defaultSheet(db, taken, &h, &r);
      takenCount = 1;
    }
  }

  // Stays -1 unless the model's active viewport supplies an aspect.
  double aspect = -1.0;
  int i = 0;
  const int passes = st->paperSpace ? (taken ? takenCount : 0) : 1;
  // At least one pass is made. Without the array in paper space, that pass leaves every field at
  // the defaults set below and a view height of 1.
  for (; i < std::max(passes, 1); ++i) {
    ViewportEntry& e = st->viewports[i];
    e.viewMode = 0;
    e.lensLength = 50.0;
    e.viewHeight = 0;
    std::memset(e.target, 0, sizeof e.target);
    e.viewDir[0] = e.viewDir[1] = 0;
    e.viewDir[2] = 1;
    double centre[2] = {0, 0};
    double twist = 0, height = 0;
    const TakenViewport* t = nullptr;

    if (!st->paperSpace) {
      VportRecord& vr = st->work->layoutVport;
      int32_t total = tblCountVports(db);
      int32_t k = 0;
      bool have = false;
      tblRewindVports(db);
      while (tblNextVport(db, &vr)) {
        ++k;
        have = true;
        if (k < total && vr.flags == 0 && std::strcmp(vr.name, "*ACTIVE") == 0) break;
      }
      // The loop can also end without meeting its own stop condition, so the name is checked
      // again, here ignoring case. If it does not match, a plan view of the origin remains.
      if (have && engCompareNoCase(vr.name, "*ACTIVE") == 0) {
        double dir[3] = {vr.direction[0], vr.direction[1], vr.direction[2]};
        zeroSmall(dir, 3);
        if (allZero3(dir)) dir[2] = 1.0;
        std::memcpy(e.viewDir, dir, sizeof dir);
        std::memcpy(e.target, vr.target, sizeof vr.target);
        centre[0] = vr.viewCenter[0];
        centre[1] = vr.viewCenter[1];
        // A zero or negative view height would make the fit divide by zero.
        height = usableSize(vr.height);
        e.viewHeight = height;
        e.viewMode = vr.viewMode;
        twist = vr.twist;
        aspect = vr.aspect;
      }
    } else if (taken) {
      t = &taken[i];
      // A copy, because the size repair below changes it while the collected entry keeps its
      // stored values.
      EntViewport vp = t->vp;
      std::memcpy(e.target, vp.target, sizeof vp.target);
      double dir[3] = {vp.direction[0], vp.direction[1], vp.direction[2]};
      zeroSmall(dir, 3);
      std::memcpy(e.viewDir, dir, sizeof dir);
      twist = vp.twist;
      viewFixViewportSizes(&vp);
      height = vp.viewHeight;
      e.viewHeight = height;
      centre[0] = vp.viewCenter[0];
      centre[1] = vp.viewCenter[1];
      e.lensLength = vp.lens;
      e.viewMode = int16_t(vp.statusFlags & 31);
      freezeLayers(db, vp, i);
      std::memcpy(e.paperCentre, vp.center, sizeof vp.center);
      e.paperHeight = vp.height;
      e.paperWidth = vp.width;
    }
    if (!(height > 0)) height = 1.0;

    e.target[3] = 1.0;
    e.viewDir[3] = 1.0;
    if (allZero3(e.viewDir)) e.viewDir[2] = 1.0;
    // The order of these three calls matters: the first gives viewDir unit length, the second
    // needs that, and the third reads the matrix the second has built.
    viewUpVector(e.viewDir, twist, e.up);
    viewBuildMatrix(db, e.viewDir, e.target, e.up, centre[0], centre[1], e.viewMode, e.lensLength, height);
    viewTargetToGround(db, e.target);

    if (i == 0) {
      viewSetSheetRect(db, rect);
    } else {
      if (db->regenState->ownerDrawing == db && t && !dbHandleIsNull(t->vp.clipBoundary) &&
          !layerFrozenInSheet(db, t->layer))
        e.clipBoundary = regenClipBoundaryFromEntity(db, &t->vp.clipBoundary);
      // Uses entry 0's matrix, which the first pass has already completed.
      viewportDeviceRect(db, rect, i);
    }

    double fitW = e.fitRect[2] - e.fitRect[0], fitH = e.fitRect[3] - e.fitRect[1];
    if (i == 0) {
      double devH = double(rect->y1) - rect->y0;
      double ratio = devH > 0 ? (double(rect->x1) - rect->x0) / devH : 1.0;
      // A stored view wider than the device is made taller so that its full width still fits. With
      // height 10, aspect 2 and a 100 x 80 device, ratio is 1.25: the height becomes 10 * 2 / 1.25
      // = 16 and the width 20 before the zoom factor.
      if (aspect != -1.0 && aspect > ratio) {
        view->width = height * aspect * viewZoomFactor;
        view->height = height * aspect / ratio;
      } else {
        view->height = height;
        view->width = height * ratio * viewZoomFactor;
      }
      height = view->height;
    }
    // The view width that gives equal scales in both directions: a 200 x 100 rectangle and height
    // 10 give 20.
    double fitWidth = fitW > 0 && fitH > 0 ? fitW * height / fitH : height;
    Mat4 f;
    viewFitMatrix(e.fitRect, fitWidth * viewZoomFactor, height, f);
    matMultiply(st->viewMatrix, f, e.matrix);
    // Kept separately for viewport 0: viewFitExtents inverts it to get from the device back to the
    // view plane rather than to the world.
    if (i == 0) std::memcpy(st->fitMatrix, f, sizeof f);
    engNormalise(e.viewDir);
    engNormalise(e.up);
  }
  hostFree(taken);

  const ViewportEntry& e0 = st->viewports[0];
  std::memcpy(view->viewDir, e0.viewDir, sizeof view->viewDir);
  std::memcpy(view->target, e0.target, sizeof view->target);
  std::memcpy(view->up, e0.up, sizeof view->up);
  // i has counted the completed passes and is at least 1.
  st->viewportsInUse = int16_t(i);
  if (st->paperSpace) st->viewportTotal = int16_t(i);
  regenPushClip(st, nullptr, nullptr);
}

// Rebuilds the matrices and rectangles for a view and device rectangle without reading the
// drawing's viewports again: directions, targets and paper sizes come from the table. Returns 0
// only when there is no regeneration state.
int16_t viewSetup(DrawingDb* db, const ViewRecord* view, const DevRect* rect) {
  RegenState* st = db->regenState;
  if (!st) return 0;
  // Any differing byte counts as a new view and discards the measured extents, which are in device
  // coordinates of the old one. The inverted limits let the first point measured replace them.
  if (std::memcmp(view, &st->lastView, sizeof *view) != 0) {
    st->extentsKnown = 0;
    st->extents[0] = st->extents[1] = 1e300;
    st->extents[2] = st->extents[3] = -1e300;
    st->lastView = *view;
  }
  double sx = (double(rect->x1) - rect->x0) / usableSize(view->width);
  double sy = (double(rect->y1) - rect->y0) / usableSize(view->height);

  ViewportEntry& e0 = st->viewports[0];
  std::memcpy(e0.viewDir, view->viewDir, sizeof e0.viewDir);
  std::memcpy(e0.target, view->target, sizeof e0.target);
  std::memcpy(e0.up, view->up, sizeof e0.up);
  // The offsets are 0 because the target already contains the view centre; see viewTargetToGround.
  viewBuildMatrix(db, e0.viewDir, e0.target, e0.up, 0, 0, e0.viewMode, e0.lensLength, view->height);
  const double r[4] = {double(rect->x0), double(rect->y0), double(rect->x1), double(rect->y1)};
  Mat4 f;
  viewFitMatrix(r, view->width, view->height, f);
  // Has to be done before the loop below, where viewportDeviceRect maps paper corners through this
  // matrix.
  matMultiply(st->viewMatrix, f, e0.matrix);
  std::memcpy(st->fitMatrix, f, sizeof f);
  e0.viewHeight = view->height;

  viewSetSheetRect(db, rect);
  viewBuildClipContours(st, 0);
  if (st->paperSpace) {
    for (int i = 1; i < st->viewportsInUse; ++i) {
      ViewportEntry& e = st->viewports[i];
      viewBuildMatrix(db, e.viewDir, e.target, e.up, 0, 0, e.viewMode, e.lensLength, e.viewHeight);
      viewportDeviceRect(db, rect, i);
      viewBuildClipContours(st, i);
      double fitW = e.fitRect[2] - e.fitRect[0], fitH = e.fitRect[3] - e.fitRect[1];
      double h = usableSize(e.viewHeight);
      double w = fitW > 0 && fitH > 0 ? fitW * h / fitH : h;
      // Passes on a sheet scaled differently in x and y. With sx = 20, sy = 10, a 200 x 50
      // rectangle and h = 5, w goes from 20 to 10, so the viewport also gets scales of 20 and 10.
      if (sx != 0) w *= sy / sx;
      viewFitMatrix(e.fitRect, w, h, f);
      matMultiply(st->viewMatrix, f, e.matrix);
    }
  }
  return 1;
}

// Returns 1 when a new recording is to be made and 0 otherwise, which includes every call outside
// display list mode.
int16_t viewSetForDraw(DrawingDb* db, ViewRecord* view, const DevRect* rect, const DevRect*) {
  // The fourth components are fixed because viewSetup compares whole records: a stray value there
  // would pass for a changed view.
  view->viewDir[3] = 0.0;
  view->up[3] = 0.0;
  view->target[3] = 1.0;
  RegenState* st = db->regenState;
  if (!st || !st->displayListMode) {
    viewSetup(db, view, rect);
    return 0;
  }
  // Display list: a view the recording cannot serve asks for a new recording, made on the
  // virtual device; the visible window is set for the replay either way.
  int16_t r = 0;
  if (st->displayListValid && viewFitsDisplayList(db, view) == 1) {
    st->displayListValid = 0;
    r = 1;
  }
  if (!st->displayListValid) {
    DevRect virtualRect{};
    dlSetVirtualDevice(db, rect, &virtualRect);
    // The matrices are built for the virtual device's rectangle instead of the real one, as the
    // recording is made there.
    viewSetup(db, view, &virtualRect);
    dlSaveRecordingView(db, view);
    r = 1;
  }
  dlSetVisibleWindow(db, view);
  return r;
}

void regenInvalidateDisplayList(DrawingDb* db) {
  // The next viewSetForDraw in display list mode then sets up a new recording.
  if (db->regenState) db->regenState->displayListValid = 0;
}

int16_t viewGetRecord(DrawingDb* db, ViewRecord* view) {
  if (!db->regenState) return 0;
  *view = db->regenState->layoutView;
  return 1;
}

// Takes two device points, at depth 0, back through the inverse of m. On failure it returns 0 and
// leaves both outputs untouched. Under a rotated view outA need not be the smaller corner.
int16_t viewUnmapCorners(const Mat4 m, const double a[2], const double b[2], double outA[3], double outB[3]) {
  Mat4 inv;
  std::memcpy(inv, m, sizeof inv);
  if (!regenInvertMatrix(inv)) return 0;
  const double pa[3] = {a[0], a[1], 0}, pb[3] = {b[0], b[1], 0};
  matTransformPoint3(pa, inv, outA);
  matTransformPoint3(pb, inv, outB);
  return 1;
}

void viewBoxBounds(const double mn[3], const double mx[3], const Mat4 m, double outMin[3], double outMax[3]) {
  double c[3] = {mn[0], mn[1], mn[2]};
  // x, y, x back, z, y back, x, y: the eight corners.
  const int flips[7] = {0, 1, 0, 2, 1, 0, 1};
  for (int k = 0; k < 3; ++k) {
    outMin[k] = 1e300;
    outMax[k] = -1e300;
  }
  // Each step flips one axis between its two values. All eight corners are needed, because after a
  // rotation any of them can be the extreme one.
  for (int step = 0; step < 8; ++step) {
    if (step > 0) {
      int axis = flips[step - 1];
      c[axis] = c[axis] == mn[axis] ? mx[axis] : mn[axis];
    }
    double p[3];
    matTransformPoint3(c, m, p);
    for (int k = 0; k < 3; ++k) {
      outMin[k] = std::min(outMin[k], p[k]);
      outMax[k] = std::max(outMax[k], p[k]);
    }
  }
}

namespace {

// The box the header stores for the drawing being fitted, in world coordinates: model space's
// EXTMIN/EXTMAX, a sheet's PEXTMIN/PEXTMAX. usable is false when the header leaves it unset
// (the 1e20/-1e20 defaults, or coordinates no drawing has), and the 11 x 8.5 sheet stands in.
// A layout whose stored extents are unset (1e20 and -1e20, as writers leave a layout never
// regenerated) or not a box has no stored frame: its sheet, viewport 0 of the set-up, stands in
// for the view the drawing is first measured in, as the default sheet does for the model.
bool sheetBox(const RegenState* st, double wmin[3], double wmax[3]) {
  const ViewportEntry& e = st->viewports[0];
  const double w = e.paperWidth, h = e.paperHeight;
  // The negated test also refuses NaN sizes. On refusal the outputs are not touched, so the
  // caller's own box remains valid.
  if (!(w > 0 && h > 0 && w < 1e18 && h < 1e18) || !std::isfinite(e.paperCentre[0]) ||
      !std::isfinite(e.paperCentre[1]) || std::fabs(e.paperCentre[0]) > 1e18 || std::fabs(e.paperCentre[1]) > 1e18)
    return false;
  wmin[0] = e.paperCentre[0] - w / 2, wmax[0] = e.paperCentre[0] + w / 2;
  wmin[1] = e.paperCentre[1] - h / 2, wmax[1] = e.paperCentre[1] + h / 2;
  wmin[2] = wmax[2] = 0;
  return true;
}

void storedBox(const HeaderVars* hv, const RegenState* st, double wmin[3], double wmax[3], bool* usable) {
  wmin[0] = wmin[1] = wmin[2] = 0;
  wmax[0] = 11.0, wmax[1] = 8.5, wmax[2] = 0;
  *usable = false;
  if (!hv) return;
  if (hv->TILEMODE != 0) {
    const HvPoint3& n = hv->EXTMIN;
    const HvPoint3& x = hv->EXTMAX;
    // Exact comparison is intended: only the untouched default values count as unset.
    bool minXYUnset = n.x == 1e20 && n.y == 1e20, maxXYUnset = x.x == -1e20 && x.y == -1e20;
    bool minUnset = minXYUnset && n.z == 1e20, maxUnset = maxXYUnset && x.z == -1e20;
    if (minXYUnset && maxXYUnset) {
      return;  // the default sheet stands in
    } else if (minUnset) {
      wmax[0] = x.x, wmax[1] = x.y, wmax[2] = x.z;
      // The missing corner is made from the other one: a maximum of 30 gives a minimum of 0, and
      // -30 gives -60. usable stays false, so a measured box will replace this one.
      for (int k = 0; k < 3; ++k) wmin[k] = wmax[k] - std::fabs(wmax[k]);
      return;  // half a box is no measure of the drawing
    } else if (maxUnset) {
      wmin[0] = n.x, wmin[1] = n.y, wmin[2] = n.z;
      for (int k = 0; k < 3; ++k) wmax[k] = wmin[k] + std::fabs(wmin[k]);
      return;
    }
    wmin[0] = n.x, wmin[1] = n.y, wmin[2] = n.z;
    wmax[0] = x.x, wmax[1] = x.y, wmax[2] = x.z;
  } else {
    const HvPoint3& n = hv->PEXTMIN;
    const HvPoint3& x = hv->PEXTMAX;
    bool box = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(x.x) && std::isfinite(x.y) && n.x <= x.x &&
               n.y <= x.y && std::fabs(n.x) < 1e18 && std::fabs(n.y) < 1e18 && std::fabs(x.x) < 1e18 &&
               std::fabs(x.y) < 1e18;
    if (!box) {
      if (!sheetBox(st, wmin, wmax)) wmin[0] = wmin[1] = wmin[2] = 0, wmax[0] = 11.0, wmax[1] = 8.5, wmax[2] = 0;
      return;
    }
    wmin[0] = n.x, wmin[1] = n.y, wmin[2] = n.z;
    wmax[0] = x.x, wmax[1] = x.y, wmax[2] = x.z;
  }
  // Catches what the tests above let through, such as a z range still unset while x and y are
  // filled in.
  bool ok = true;
  for (int k = 0; k < 3; ++k)
    ok = ok && std::isfinite(wmin[k]) && std::isfinite(wmax[k]) && std::fabs(wmin[k]) < 1e18 &&
         std::fabs(wmax[k]) < 1e18 && wmin[k] <= wmax[k];
  *usable = ok;
}

// Whether the stored box frames what the draw measured (device box {x0, y0, x1, y1}): it holds
// all of it, and fitted to the page it leaves the drawing at least nine tenths of the size the
// measured box would give. Stored boxes written by CAD programs pass and keep their framing; unset,
// point-like, stale or far too large ones do not.
bool storedBoxFrames(const double sd[4], const double md[4], double aspect) {
  double mw = md[2] - md[0], mh = md[3] - md[1];
  double sw = sd[2] - sd[0], sh = sd[3] - sd[1];
  // Allows for rounding with 0.2 percent of the larger measured side: a drawing 1000 wide may
  // stick out by 2.
  double tol = 0.002 * std::max(mw, mh);
  if (sd[0] > md[0] + tol || sd[1] > md[1] + tol || sd[2] < md[2] - tol || sd[3] < md[3] - tol) return false;
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1.0;
  // The view height each box needs at this aspect. With aspect 2, a measured 100 x 30 needs 50 and
  // a stored 120 x 60 needs 60; 50 is below 0.9 * 60 = 54, so the stored box is refused.
  double measured = std::max(mh, mw / aspect), stored = std::max(sh, sw / aspect);
  if (!(stored > 0) || !std::isfinite(stored)) return measured <= 0;
  return measured >= 0.9 * stored;
}

}  // namespace

// Works with two boxes: the world box (wmin, wmax) gives the target and the view-plane box (vmin,
// vmax) gives the size. Before a draw has measured anything, the stored box is all there is. The
// return value is extentsKnown, so 0 tells the caller that the fit rests on stored values alone.
int16_t viewFitExtents(DrawingDb* db, ViewRecord* view) {
  RegenState* st = db->regenState;
  if (!st) return 0;
  double wmin[3], wmax[3];
  double vmin[3] = {0, 0, 0}, vmax[3] = {0, 0, 0};
  const HeaderVars* hv = db->headerVars;
  bool usable = false;
  storedBox(hv, st, wmin, wmax, &usable);
  double d = st->lastView.height != 0 ? st->lastView.width / st->lastView.height : 0;
  if (!(d > 0) || !std::isfinite(d)) d = 1.0;  // a view without size keeps a square

  // What the last draw measured stands in for the stored box whenever the stored one does not
  // frame it: the image shows what is drawn, whatever the header says.
  bool fromDevice = false;
  if (st->extentsKnown) {
    const double md[4] = {st->extents[0], st->extents[1], st->extents[2], st->extents[3]};
    bool keepStored = false;
    // An unusable stored box is never kept once a measurement exists.
    if (usable) {
      double smin[3], smax[3];
      viewBoxBounds(wmin, wmax, st->viewports[0].matrix, smin, smax);
      const double sd[4] = {smin[0], smin[1], smax[0], smax[1]};
      keepStored = storedBoxFrames(sd, md, d);
    }
    if (!keepStored) {
      const double a[2] = {md[0], md[1]}, b[2] = {md[2], md[3]};
      double mwmin[3], mwmax[3], mvmin[3], mvmax[3];
      // The full matrix leads back to the world, the fit matrix only to the view plane. Both must
      // be invertible, and the results are copied only then, so a failure leaves the stored box
      // whole.
      fromDevice = viewUnmapCorners(st->viewports[0].matrix, a, b, mwmin, mwmax) &&
                   viewUnmapCorners(st->fitMatrix, a, b, mvmin, mvmax);
      if (fromDevice) {
        std::memcpy(wmin, mwmin, sizeof wmin);
        std::memcpy(wmax, mwmax, sizeof wmax);
        std::memcpy(vmin, mvmin, sizeof vmin);
        std::memcpy(vmax, mvmax, sizeof vmax);
        // A drawing that is one point (a lone POINT, a dot of text) gets a unit box round it.
        double span = std::max(std::fabs(vmax[0] - vmin[0]), std::fabs(vmax[1] - vmin[1]));
        // The limit grows with the coordinates: near 1e6 a span up to 0.001 counts as a point, as
        // rounding alone can produce a small span there.
        double scale = std::max({1.0, std::fabs(vmin[0]), std::fabs(vmin[1])});
        if (!(span > 1e-9 * scale)) {
          for (int k = 0; k < 2; ++k) {
            vmin[k] -= 0.5, vmax[k] += 0.5;
            wmin[k] -= 0.5, wmax[k] += 0.5;
          }
        }
      }
    }
  }
  if (!fromDevice) {
    if (!hv || hv->TILEMODE != 0) {
      // Model extents are a world box and must be turned into the view first. A sheet's box
      // already lies in the plane it is viewed in.
      viewBoxBounds(wmin, wmax, st->viewMatrix, vmin, vmax);
    } else {
      std::memcpy(vmin, wmin, sizeof vmin);
      std::memcpy(vmax, wmax, sizeof vmax);
    }
  }
  for (int k = 0; k < 3; ++k) view->target[k] = (wmin[k] + wmax[k]) / 2;
  view->target[3] = 1.0;
  double width = std::fabs(vmax[0] - vmin[0]), height = std::fabs(vmax[1] - vmin[1]);
  st->extentsWidth = width;
  st->extentsHeight = height;

  // The slight enlargement keeps points exactly on the border from falling just outside the view.
  double w = width * 1.0000001, h = height * 1.0000001;
  // The test for a zero height comes first to avoid the division. With d = 2, a 30 x 10 box is
  // limited by its width and becomes 30 x 15, while a 10 x 10 box becomes 20 x 10.
  if (h == 0 || w / h > d) {
    view->height = w / d;
    view->width = w;
  } else {
    view->width = h * d;
    view->height = h;
  }
  for (int k = 0; k < 3; ++k) {
    view->viewDir[k] = st->lastView.viewDir[k];
    view->up[k] = st->lastView.up[k];
  }
  return st->extentsKnown;
}

// Sets view from a named view's record but keeps the proportions view had on entry, so its width
// and height must be filled in beforehand: 200 x 100 and a stored height of 30 give 60 x 30. The
// state's viewMatrix is overwritten on the way, so the drawing needs a regeneration state.
void viewFromStoredView(DrawingDb* db, ViewRecord* view, const ViewTableRecord* rec) {
  double dir[4] = {rec->direction[0], rec->direction[1], rec->direction[2], 1.0};
  double target[4] = {rec->target[0], rec->target[1], rec->target[2], 1.0};
  if (allZero3(dir)) dir[2] = 1.0;
  double up[4];
  viewUpVector(dir, rec->twist, up);
  viewBuildMatrix(db, dir, target, up, rec->center[0], rec->center[1], rec->viewMode, rec->lens, rec->height);
  // Moves the stored centre into the target, as view itself has no field set here for an offset.
  viewTargetToGround(db, target);
  std::memcpy(view->viewDir, dir, sizeof dir);
  std::memcpy(view->target, target, sizeof target);
  std::memcpy(view->up, up, sizeof up);
  double ratio = view->height != 0 ? view->width / view->height : 1.0;
  // A ratio that overflowed or came from invalid sizes falls back to a square view.
  if (!std::isfinite(ratio)) ratio = 1.0;
  view->height = rec->height;
  view->width = rec->height * ratio;
}
