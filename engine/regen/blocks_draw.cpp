// Entities that open, close or refer to blocks: INSERT (with MINSERT arrays and attributes),
// DIMENSION, BLOCK, ATTDEF, ATTRIB and VIEWPORT.
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/work_budget.h"
#include "engine/core/xdata.h"
#include "engine/regen/clip.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/dispatch.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/misc_kinds.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/regen/xref_draw.h"
#include "engine/core/error_codes.h"
#include "engine/text/text.h"

namespace {

// The blocks being walked, outermost first: a block already on the way down is not walked again,
// so A -> B -> A ends, and the depth stays bounded.
constexpr int kMaxBlockDepth = 64;
// The drawing is part of the key because handles are unique only within one drawing, and a walk
// can pass into referenced ones.
struct ActiveBlock {
  DrawingDb* db;
  DbHandle handle;
};
ActiveBlock gActive[kMaxBlockDepth];
// Number of live entries in gActive. regenDrawInsert raises it before drawing a block's cells and
// lowers it afterwards, with no return in between.
int gActiveCount = 0;

bool blockActive(DrawingDb* db, const DbHandle& handle) {
  for (int i = 0; i < gActiveCount; ++i)
    if (gActive[i].db == db && dbHandleCompare(gActive[i].handle, handle) == 0) return true;
  return false;
}

// INSERT and DIMENSION are both reduced to this form so that one grid loop can draw either; a
// dimension is a grid of one cell at scale 1.
struct CellRecord {
  int16_t row, column, columns, rows;
  DbHandle block;
  double rotation;
  double scale[3];
  double insert[3];
  double columnSpacing, rowSpacing;
};

}  // namespace

// Draws the block's entities once per array cell by calling regenDrawEntities with a matrix for
// that cell. Since the nested walk uses the same regen state, the masks, scales, insert layer and
// list cursor are saved first and put back at the end. Returns 0 only when the cell record cannot
// be allocated; an insert that is skipped still returns 1.
int16_t regenDrawInsert(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntityHeader* h = w->header;
  EntityRecord* r = w->record;
  const int16_t kind = h->kind;
  const int16_t insertColour = w->colour;
  const uint32_t insertTrueColour = w->trueColour;
  w->insertColour = insertColour;
  w->insertTrueColour = insertTrueColour;
  uint8_t savedMask[8], savedParallel[8];
  std::memcpy(savedMask, st->viewportMask, 8);
  std::memcpy(savedParallel, st->viewParallelMask, 8);
  bool startedPass = false;
  // Only the insert that started the paper pass ends it, so an insert nested inside leaves the
  // pass running.
  if (!st->paperPass && (h->flags & ENT_FLAG_PAPER)) {
    st->paperPass = 1;
    startedPass = true;
  }
  HeaderVars* hv = db->headerVars;
  int16_t savedPdmode = hv ? hv->PDMODE : 0;
  EntityHeader insertHeader = *h;

  auto* cell = static_cast<CellRecord*>(hostMalloc(sizeof(CellRecord)));
  if (!cell) {
    engReportNoMemory(ENG_ERR_CELL_RECORD_MEMORY);
    if (startedPass) st->paperPass = 0;
    return 0;
  }
  std::memset(cell, 0, sizeof *cell);
  Mat4 W;
  if (h->flags & ENT_FLAG_EXTRUSION)
    matMultiply(gEngine->extrusionMatrix, w->block, W);
  else
    std::memcpy(W, w->block, sizeof W);
  // Drawing the block can move list cursors, so the position is kept and restored below for the
  // outer walk to go on from here.
  DbListLink* after = dbListCurrent(w->list);

  bool skip = false;
  if (kind == ENT_DIMENSION) {
    cell->block = r->dimension.block;
    cell->rows = cell->columns = 1;
    cell->scale[0] = cell->scale[1] = cell->scale[2] = 1.0;
    std::memcpy(cell->insert, r->dimension.p12, sizeof cell->insert);
    cell->rotation = r->dimension.angle54;
    // Written as a negated comparison so that NaN, which fails every comparison, is skipped along
    // with absurdly large angles.
    if (!(cell->rotation <= 1e90)) skip = true;
  } else {
    cell->block = r->insert.block;
    cell->rows = r->insert.rows;
    cell->columns = r->insert.columns;
    cell->rowSpacing = r->insert.rowSpacing;
    cell->columnSpacing = r->insert.columnSpacing;
    cell->rotation = r->insert.rotation;
    std::memcpy(cell->scale, r->insert.scale, sizeof cell->scale);
    // A zero Z scale would flatten the block and make the matrix singular, so it counts as 1.
    if (cell->scale[2] == 0.0) cell->scale[2] = 1.0;
    std::memcpy(cell->insert, r->insert.p10, sizeof cell->insert);
  }
  BlockHeader block;
  if (!skip && !dbSeekBlock(db, &cell->block, &block)) skip = true;
  if (!skip && blockActive(db, cell->block)) skip = true;
  if (!skip && gActiveCount >= kMaxBlockDepth) skip = true;
  // Bit 4 marks an external reference and bit 8 an overlay, which is left out when this walk is
  // itself inside a reference. xrefInsert tells regenDrawBlockEntity to queue a file instead of
  // shifting by the base point.
  if (!skip && (block.flags & 4)) {
    st->xrefInsert = 1;
    regenNoteXrefInsert(db, &insertHeader.handle);
    if ((block.flags & 8) && w->refNumber > 0) skip = true;
  }
  // A broken array size is bounded rather than drawn millions of times.
  if (cell->rows < 1) cell->rows = 1;
  if (cell->columns < 1) cell->columns = 1;
  // The product is taken in 32 bits, where two int16_t values cannot overflow. 400 by 250 is still
  // drawn, 400 by 251 is skipped whole.
  if (int32_t(cell->rows) * cell->columns > 100000) skip = true;

  if (!skip && block.entities) {
    if (kind == ENT_DIMENSION) {
      gDevice->dispatcherFlag = 1;
      std::memcpy(gDevice->dimensionPoint, cell->insert, sizeof cell->insert);
      // Points inside a dimension block are drawn as plain dots whatever the drawing's own
      // setting, which comes back after the grid.
      if (hv) hv->PDMODE = 0;
    } else {
      gDevice->dispatcherFlag = 0;
    }
    double savedThree = st->threeUnits, savedCurve = st->curveScale;
    DbHandle savedInsertLayer = st->insertLayerHandle;
    // The nested walk gets its own copy of the linetype. If the allocation fails the row loop does
    // not start, but the restoring steps below still run.
    LinetypeRecord* lt = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
    if (lt) *lt = *w->linetype;
    const PlotStyle* style = w->style;
    int16_t lineweight = w->lineweight;
    bool clipEntered = false, ended = false;
    gActive[gActiveCount++] = {db, cell->block};
    double c = std::cos(cell->rotation), s = std::sin(cell->rotation);
    for (int16_t j = 0; j < cell->rows && !ended && lt && !engBudgetExceeded(); ++j) {
      for (int16_t i = 0; i < cell->columns && !ended && !engBudgetExceeded(); ++i) {
        double p[3] = {cell->insert[0], cell->insert[1], cell->insert[2]};
        // Array offsets follow the insert's rotation. At 90 degrees with column spacing 10 and row
        // spacing 5, the next column lies at (0, 10) and the next row at (-5, 0).
        if (kind == ENT_INSERT) {
          p[0] += i * cell->columnSpacing * c - j * cell->rowSpacing * s;
          p[1] += i * cell->columnSpacing * s + j * cell->rowSpacing * c;
        }
        Mat4 V;
        std::memcpy(V, W, sizeof V);
        // The order matters: place, turn, then scale, so that neither the rotation nor the scale
        // acts on the insertion point.
        matTranslate(p, V);
        if (cell->rotation != 0.0) matRotateZ(cell->rotation, V);
        matScale(cell->scale[0], cell->scale[1], cell->scale[2], V);
        // The clip is looked up for the first cell only and stays in force until the grid is
        // finished, so it is pushed and popped once.
        if (i == 0 && j == 0 && kind == ENT_INSERT) {
          DbHandle filter{};
          if (dbFindSpatialFilter(db, &insertHeader, &filter)) {
            auto* th = static_cast<EntityHeader*>(hostMalloc(sizeof(EntityHeader)));
            auto* tr = static_cast<EntityRecord*>(hostMalloc(sizeof(EntityRecord)));
            if (th && tr) {
              dbRewindEntities(block.entities);
              // V does not hold the base point yet, since regenDrawBlockEntity applies it during
              // the walk; the clip matrix needs the same shift and gets it here.
              double base[3] = {0, 0, 0};
              if (dbNextEntity(block.entities, th, tr) && th->kind == ENT_BLOCK)
                base[0] = -tr->block.base[0], base[1] = -tr->block.base[1], base[2] = -tr->block.base[2];
              // A reference's block holds no entities of its own: its drawing is queued by the BLOCK
              // and takes the clip over from the record pushed here.
              if (!(block.flags & 4) && (!dbNextEntity(block.entities, th, tr) || th->kind == ENT_ENDBLK)) {
                // Nothing lies between BLOCK and ENDBLK, so the whole grid is dropped.
                ended = true;
              } else {
                Mat4 clipMatrix;
                std::memcpy(clipMatrix, V, sizeof clipMatrix);
                matTranslate(base, clipMatrix);
                const DbHandle none{};
                clipEntered = regenPushXclip(db, st, db, &filter, (block.flags & 4) ? &insertHeader.handle : &none,
                                             clipMatrix) != 0;
              }
            }
            hostFree(th);
            hostFree(tr);
            if (ended) break;
          }
        }
        // A block whose list is the one being walked is not entered, as rewinding it would send
        // the outer walk back to the start. The rewind is also needed because the clip lookup
        // above has read from the list.
        if (block.entities != w->list) {
          dbRewindEntities(block.entities);
          if (!regenDrawEntities(db, block.entities, V, insertColour, lt, style, lineweight, int16_t(w->depth + 1),
                                 w->refNumber, st->viewportMask, w->chain, nullptr, 1, insertTrueColour))
            ended = true;
        }
      }
    }
    --gActiveCount;
    if (clipEntered) regenPopXclip(st);
    hostFree(lt);
    gDevice->dispatcherFlag = 0;
    st->insertLayerHandle = savedInsertLayer;
    st->threeUnits = savedThree;
    st->curveScale = savedCurve;
    if (kind == ENT_DIMENSION && hv) hv->PDMODE = savedPdmode;
  }
  std::memcpy(st->viewParallelMask, savedParallel, 8);
  std::memcpy(st->viewportMask, savedMask, 8);
  dbListSetCursor(w->list, after);
  // The walker's header no longer says INSERT or DIMENSION once the block has been drawn.
  h->kind = ENT_LINE;
  hostFree(cell);
  if (startedPass) st->paperPass = 0;
  st->xrefInsert = 0;
  return 1;
}

// The final extension, ignoring case: only ".dwg" and ".dxf" count as given.
static bool hasDrawingExtension(const char* path) {
  // Only the last path component is searched, so a dot in a folder name does not count:
  // "a.dwg/plan" has no extension, and "plan.v2" is not accepted either.
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  return dot && (strcasecmp(dot, ".dwg") == 0 || strcasecmp(dot, ".dxf") == 0);
}

// An ordinary block only moves the matrix by its negated base point, before regenWalkMatrices
// works from it. For a reference the stored path is completed, converted and resolved, and the
// file is queued with regenQueueXref.
void regenDrawBlockEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  EntBlock& b = w->record->block;
  if (!st->xrefInsert) {
    double t[3] = {-b.base[0], -b.base[1], -b.base[2]};
    matTranslate(t, w->block);
  }
  regenWalkMatrices(w);
  if (!st->xrefInsert) return;
  RegenState* top = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  char* path = b.xrefPath;
  path[sizeof b.xrefPath - 1] = 0;
  if (!hasDrawingExtension(path)) {
    size_t n = std::strlen(path);
    // The 5 covers the four characters of the extension and the terminator. The default extension
    // follows the kind of the owning drawing's file.
    if (n + 5 <= sizeof b.xrefPath) std::strcat(path, top->fileKind == DB_FILE_DWG ? ".dwg" : ".dxf");
  }
  // The name the drawing gives, in its code page: file names and messages are UTF-8.
  const std::string stored = textToUtf8(db, path);
  if (stored.size() < sizeof b.xrefPath) std::memcpy(path, stored.c_str(), stored.size() + 1);
  if (gDevice->xrefFileFinder) {
    // Emptied first, so a finder that writes nothing yields an empty path and not the name from an
    // earlier reference.
    st->xrefName[0] = 0;
    gDevice->xrefFileFinder(path, st->xrefName, db->userValue);
    st->xrefName[sizeof st->xrefName - 1] = 0;
    std::memcpy(path, st->xrefName, sizeof b.xrefPath);
    path[sizeof b.xrefPath - 1] = 0;
  }
  // The reference's own drawing is drawn from the queue after the host's walk; this block's walk
  // ends here.
  w->header->kind = ENT_ENDBLK;
  // A missing file is reported under the name the drawing gives, while the callback receives the
  // resolved path; neither stops the regen.
  if (hostAccess(path, 0) != 0) {
    gEngine->errorCode = ENG_ERR_XREF_FILE_MISSING;
    engNote(("external reference " + stored + " not found").c_str());
    if (gDevice->xrefMissing) gDevice->xrefMissing(path, db->userValue);
    return;
  }
  // A file already on the chain is not queued again, which ends references that lead back to
  // themselves.
  if (regenChainContains(w->chain, path)) return;
  regenQueueXref(w, path);
}

// Widens the owning drawing's extents by the viewport rectangle when its layer is off (negative
// colour), frozen (flag 1) or ruled out by the masks, and only while those extents are not yet
// known.
void regenViewportExtents(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  // At the top level the first viewport is passed over. regenDrawViewportRule sets
  // firstViewportSeen, so a call made after it for that same viewport would count it.
  if (!(w->depth > 0 || st->firstViewportSeen) || w->nested) return;
  RegenState* top = st->ownerDrawing && st->ownerDrawing->regenState ? st->ownerDrawing->regenState : st;
  if (top->extentsKnown) return;
  bool hiddenIn0 = (st->viewportMask[0] & 1) != 0;
  bool in0 = (st->targetSet[0] & 1) != 0;
  if (!(w->layer.colour < 0 || (w->layer.flags & 1) || hiddenIn0 || in0)) return;
  const EntViewport& vp = w->record->viewport;
  double a[3] = {vp.center[0] - vp.width / 2, vp.center[1] - vp.height / 2, vp.center[2]};
  double b[3] = {vp.center[0] + vp.width / 2, vp.center[1] + vp.height / 2, vp.center[2]};
  double pa[3], pb[3];
  matTransformPoint3(a, w->viewports[0], pa);
  matTransformPoint3(b, w->viewports[0], pb);
  const double* corners[2] = {pa, pb};
  // Both corners are tested against minimum and maximum because the transform may mirror an axis
  // and swap them.
  for (const double* p : corners) {
    if (p[0] < top->extents[0]) top->extents[0] = p[0];
    if (p[1] < top->extents[1]) top->extents[1] = p[1];
    if (p[0] > top->extents[2]) top->extents[2] = p[0];
    if (p[1] > top->extents[3]) top->extents[3] = p[1];
  }
}

// Draws the viewport's rectangle, for example (0, 0) to (10, 8) for centre (5, 4), width 10 and
// height 8, unless status bit 0x10000 is set.
void regenDrawViewportRule(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  const EntViewport& vp = w->record->viewport;
  if ((w->depth > 0 || st->firstViewportSeen) && !(vp.statusFlags & 0x10000)) {
    double a[3] = {vp.center[0] - vp.width / 2, vp.center[1] - vp.height / 2, vp.center[2]};
    double b[3] = {a[0] + vp.width, a[1] + vp.height, vp.center[2]};
    regenDrawViewportEntity(db, a, b, w->block, w->viewports);
  }
  // Set after the test above, so the first top-level viewport gets no rectangle and later ones do.
  if (w->depth == 0) st->firstViewportSeen = 1;
}
