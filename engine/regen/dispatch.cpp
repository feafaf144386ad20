/*
 * Walks one list of entities and draws them through regenDrawKind under a block matrix.
 * regenDrawEntities fills a RegenWalk, sets the viewport scales and LTSCALE for the block, then
 * reads entities in list order or through a sorted item array. For each one it settles layer,
 * linetype, colour, lineweight and plot style, sends colour and lineweight to the device, and
 * leaves out what is frozen, off, invisible or out of view. The engine's current header and record
 * are shared buffers that reading overwrites. The scales are put back at the end, so a nested walk
 * leaves its caller's values intact.
 */
#include "engine/regen/dispatch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/core/work_budget.h"
#include "engine/regen/cull.h"
#include "engine/regen/measure_skip.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/lineweight.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/plot_style.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/core/error_codes.h"

static int compareBytes8(const DbHandle& a, const DbHandle& b) { return std::memcmp(a.b, b.b, 8); }

static DbHandle nodeHandle(DbListLink* node) {
  int16_t kind;
  DbHandle h{};
  dbEntityNodeKind(node, &kind, &h);
  return h;
}

int regenCompareDrawOrderNodes(const void* a, const void* b) {
  auto* x = static_cast<const DrawOrderItem*>(a);
  auto* y = static_cast<const DrawOrderItem*>(b);
  return compareBytes8(nodeHandle(x->node), nodeHandle(y->node));
}

int regenCompareDrawOrderKeys(const void* a, const void* b) {
  auto* x = static_cast<const DrawOrderItem*>(a);
  auto* y = static_cast<const DrawOrderItem*>(b);
  // Place outranks the key, so an ENDBLK with a low sort key does not land among the entities,
  // where the walk would stop at it.
  if (x->place != y->place) return x->place < y->place ? -1 : 1;
  return compareBytes8(x->key, y->key);
}

void regenWalkMatrices(RegenWalk* w) {
  RegenState* st = w->db->regenState;
  for (int v = 0; v < w->nviewports; ++v) matMultiply(w->block, st->viewports[v].matrix, w->viewports[v]);
}

// Top-level entities from the cursor in list order, each entry the node where it starts.
static DrawOrderItem* buildDrawOrder(RegenWalk* w, const DrawOrderTable* table, int32_t* count) {
  // Sorts twice. The first sort, by handle, lets a single pass match the items against the table,
  // whose entries must also ascend by entity handle. Matched items take the table's sort key, the
  // others keep their own handle, and the second sort gives the drawing order. Items 10, 11 and 12
  // with a table entry from 12 to 0F get the keys 10, 11 and 0F, so 12 is drawn first. Without
  // memory the result is null and the walk keeps list order; otherwise the caller frees the array.
  DbList* list = w->list;
  DbListLink* saved = dbListCurrent(list);
  int32_t n = dbListCount(list);
  auto* items = static_cast<DrawOrderItem*>(hostMalloc(sizeof(DrawOrderItem) * size_t(n > 0 ? n : 1)));
  if (!items) return nullptr;
  // The filter is held off so that the listing sees the entities unfiltered, and is put back below
  // before drawing starts.
  DevEntityFilterFn filter = gDevice->entityFilter;
  gDevice->entityFilter = nullptr;
  EntityHeader* h = gEngine->currentHeader;
  EntityRecord* r = gEngine->currentRecord;
  int32_t k = 0;
  while (k < n) {
    DbListLink* node = dbListCurrent(list);
    if (!node || !dbNextEntity(list, h, r)) break;
    items[k].node = node;
    items[k].key = h->handle;
    items[k].place = h->kind == ENT_BLOCK    ? DRAW_ORDER_OPENING
                     : h->kind == ENT_ENDBLK ? DRAW_ORDER_CLOSING
                                             : DRAW_ORDER_ENTITY;
    ++k;
    if (h->kind == ENT_ENDBLK) break;
    // Vertices and attributes stay with their owner: the sequence is read up to SEQEND and makes
    // one item, so sorting cannot tear it apart.
    if (h->kind == ENT_POLYLINE || (h->kind == ENT_INSERT && r->insert.attribsFollow)) {
      while (dbNextEntity(list, h, r) && h->kind != ENT_SEQEND) {
      }
    }
  }
  gDevice->entityFilter = filter;
  dbListSetCursor(list, saved);
  std::qsort(items, size_t(k), sizeof(DrawOrderItem), regenCompareDrawOrderNodes);
  int32_t t = 0;
  for (int32_t i = 0; i < k; ++i) {
    while (t < table->count && compareBytes8(table->entries[t].entity, items[i].key) < 0) ++t;
    if (t < table->count && compareBytes8(table->entries[t].entity, items[i].key) == 0) {
      items[i].key = table->entries[t].sort;
      ++t;
    }
  }
  std::qsort(items, size_t(k), sizeof(DrawOrderItem), regenCompareDrawOrderKeys);
  *count = k;
  return items;
}

static void reportProgress(RegenState* st, void* user) {
  if (gDevice->progress) {
    // Reports in steps of 5 percent: 37 of 200 done is 18, so with 10 reported before, 15 goes out
    // now. The 64-bit product keeps large counts from overflowing.
    int16_t p = st->lastPercent;
    int32_t percent = st->entityTotal > 0 ? int32_t(int64_t(st->entitiesDone) * 100 / st->entityTotal) : 0;
    int16_t q = p;
    while (q + 5 <= percent) q = int16_t(q + 5);
    if (q > 100) q = 100;
    if (q != p) {
      st->lastPercent = q;
      gDevice->progress(q, user);
    }
  }
  ++st->entitiesDone;
}

static void findLayer(RegenWalk* w, const DbHandle& handle) {
  DrawingDb* db = w->db;
  if (tblFindLayer(db, &handle, &w->layer)) return;
  // A handle the table does not hold: the entity goes to layer "0".
  RegenState* st = db->regenState;
  if (tblFindLayer(db, &st->layerZeroHandle, &w->layer)) return;
  tblInitLayer(db, &w->layer);
}

// A zeroed record has no elements and so draws solid. Callers pass the first linetype's handle,
// which exempts the record from the 1e30 replacement in regenDrawEntities.
static void continuous(LinetypeRecord* lt, const DbHandle& handle) {
  std::memset(lt, 0, sizeof *lt);
  lt->handle = handle;
}

static void findLinetype(RegenWalk* w, const EntityHeader* h) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  // The null test matters: a null linetype means BYLAYER further down, and without the test it
  // would match an unset byBlockLinetype here.
  if (dbHandleCompare(h->linetype, db->byBlockLinetype) == 0 && !dbHandleIsNull(db->byBlockLinetype)) {
    if (w->byBlockLinetype)
      *w->linetype = *w->byBlockLinetype;
    else
      continuous(w->linetype, st->firstLinetypeHandle);
    w->linetypeDb = db;
    w->linetypeHeld = false;
    return;
  }
  DrawingDb* ldb = db;
  DbHandle handle = h->linetype;
  if (dbHandleCompare(h->linetype, db->byLayerLinetype) == 0 || dbHandleIsNull(h->linetype)) {
    // A layer that comes from another drawing names its linetype in that drawing's table, so the
    // search moves there with the handle.
    handle = w->layer.linetype;
    if (w->layer.linetypeDb) ldb = w->layer.linetypeDb;
  }
  w->linetypeDb = ldb;
  // The record already in hand: the adjustments made to it after the lookup give the same
  // result again, so it is as good as a fresh copy.
  if (w->linetypeHeld && w->heldLinetypeDb == ldb && w->heldLinetypeChanges == tblChangeCount() &&
      dbHandleCompare(w->heldLinetype, handle) == 0)
    return;
  w->linetypeHeld = false;
  if (dbHandleIsNull(handle) || !tblFindLinetype(ldb, &handle, w->linetype)) {
    continuous(w->linetype, st->firstLinetypeHandle);  // unknown handle: continuous
    return;
  }
  w->linetypeHeld = true;
  w->heldLinetype = handle;
  w->heldLinetypeDb = ldb;
  w->heldLinetypeChanges = tblChangeCount();
}

// The style of the entity in the loaded table: by its colour for colour-dependent tables, else by
// its own, its layer's or its block's named style.
static const PlotStyle* findPlotStyle(RegenWalk* w, int16_t colour) {
  DrawingDb* db = w->db;
  const PlotStyleTable* table = db->regenState->plotStyles;
  const EntityHeader* h = w->header;
  if (!table) return nullptr;
  PlotStyle* style = nullptr;
  if (db->headerVars && db->headerVars->PSTYLEMODE) {
    // Colours outside 1..255 have no entry.
    if (!table->aciStyles || colour < 1 || colour > PLOT_ACI_COUNT) return nullptr;
    return table->aciStyles[colour - 1];
  }
  if (h->flags & ENT_FLAG_PLOT_BYLAYER) {
    // A layer of another drawing is matched against that drawing's own style table, if one is
    // loaded, because its handles belong there.
    DrawingDb* ldb = w->layer.secondDb ? w->layer.secondDb : db;
    const PlotStyleTable* lt = ldb->regenState && ldb->regenState->plotStyles ? ldb->regenState->plotStyles : table;
    return plotFindStyleByHandle(&w->layer.plotStyle, lt, &style) ? style : nullptr;
  }
  if (h->flags & ENT_FLAG_PLOT_BYBLOCK) return w->byBlockStyle && w->byBlockStyle->name[0] ? w->byBlockStyle : nullptr;
  return plotFindStyleByHandle(&h->plotStyle, table, &style) ? style : nullptr;
}

void regenSendWalkColour(RegenWalk* w) {
  // A negative colour means the layer is off, and nothing is sent. Otherwise the number goes
  // first, because a number sent after the true colour would take its place.
  if (w->colour < 0) return;
  regenSetColor(w->db, engColorMap[w->colour & 0xFF]);
  if (w->trueColour & REGEN_TRUE_COLOUR_SET) regenSendTrueColor(w->db, w->trueColour & 0xFFFFFF);
}

static bool kindPasses(int16_t kind) { return kind <= 31 || kind == ENT_BODY || kind >= ENT_FIRST_CLASS_KIND; }

int16_t regenDrawEntities(DrawingDb* db, DbList* list, const Mat4 block, int16_t byBlockColour,
                          const LinetypeRecord* byBlockLinetype, const PlotStyle* byBlockStyle,
                          int16_t byBlockLineweight, int16_t depth, int16_t refNumber, const uint8_t* viewportMask,
                          MemBlob* nameChain, const DrawOrderTable* drawOrder, int16_t nested,
                          uint32_t byBlockTrueColour) {
  RegenState* st = db->regenState;
  // A result of 0 means missing buffers, no memory or a kind that failed to draw. A spent budget
  // or a cleared regenContinue also ends the walk early, but returns 1.
  if (!st || !list || !gEngine->currentHeader || !gEngine->currentRecord) return 0;
  RegenWalk w{};
  w.db = db;
  w.list = list;
  std::memcpy(w.block, block, sizeof(Mat4));
  w.byBlockColour = byBlockColour;
  w.byBlockTrueColour = byBlockTrueColour & REGEN_TRUE_COLOUR_SET ? byBlockTrueColour : 0;
  w.byBlockLinetype = byBlockLinetype;
  w.byBlockStyle = byBlockStyle;
  w.byBlockLineweight = byBlockLineweight;
  w.depth = depth;
  w.refNumber = refNumber;
  // Without a mask the zeroed one from w{} stays, and it shuts out no viewport.
  if (viewportMask) std::memcpy(w.mask, viewportMask, 8);
  w.chain = nameChain;
  w.nested = nested;
  w.header = gEngine->currentHeader;
  w.record = gEngine->currentRecord;

  w.linetype = static_cast<LinetypeRecord*>(hostMalloc(sizeof(LinetypeRecord)));
  if (!w.linetype) {
    engReportNoMemory(ENG_ERR_LINETYPE_WORK_MEMORY);
    return 0;
  }
  std::memset(static_cast<void*>(w.linetype), 0, sizeof(LinetypeRecord));
  st->polylineHeader = nullptr;
  std::memset(st->viewParallelMask, 0, 8);
  w.nviewports = st->viewportsInUse > 0 ? std::min<int>(st->viewportsInUse, REGEN_MAX_VIEWPORTS) : 1;
  {
    double z[4] = {block[2][0], block[2][1], block[2][2], 0.0};
    engNormalise(z);
    for (int v = 0; v < w.nviewports; ++v) {
      const double* d = st->viewports[v].viewDir;
      double c[3] = {z[1] * d[2] - z[2] * d[1], z[2] * d[0] - z[0] * d[2], z[0] * d[1] - z[1] * d[0]};
      // The cross product of the block's z axis and the view direction vanishes where the two are
      // parallel; those viewports get their bit.
      if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 2e-12) st->viewParallelMask[v >> 3] |= uint8_t(1 << (v & 7));
    }
  }
  w.viewports = static_cast<Mat4*>(hostMalloc(sizeof(Mat4) * size_t(w.nviewports)));
  double savedScales[REGEN_MAX_VIEWPORTS];
  if (!w.viewports) {
    hostFree(w.linetype);
    engReportNoMemory(ENG_ERR_VIEWPORT_MATRICES_MEMORY);
    return 0;
  }
  double largest = 1e-300;
  regenWalkMatrices(&w);
  for (int v = 0; v < w.nviewports; ++v) {
    savedScales[v] = st->viewports[v].linetypeScale;
    double s = matAverageScale(w.viewports[v]);
    st->viewports[v].linetypeScale = s;
    if (s > largest) largest = s;
  }
  st->threeUnits = 3.0 / largest;
  HeaderVars* hv = db->headerVars;
  double savedLtscale = hv ? hv->LTSCALE : 1.0;
  if (hv) {
    double a = matAverageScale(block);
    // The viewport scales just stored already contain the block's own scale, so it is divided out
    // here. For a block enlarged 4 times in a viewport of scale 10, linetypeScale is 40 and
    // LTSCALE a quarter of ltscaleCopy, so dashes keep the size they have at scale 10.
    hv->LTSCALE = a != 0.0 ? st->ltscaleCopy / a : st->ltscaleCopy;
  }
  st->curveScale = largest * curveAdaptFactor * st->drawScale * 0.2;

  DrawOrderItem* items = nullptr;
  int32_t itemCount = 0, itemNext = 0;
  if (drawOrder && drawOrder->count > 0) items = buildDrawOrder(&w, drawOrder, &itemCount);
  // A finishing draw of a measure reads only what was left over (in any order: it only measures).
  if (DrawOrderItem* finish = regenMeasureFinishItems(db, list, depth, nested, &itemCount)) {
    if (items) hostFree(items);
    items = finish;
  }
  bool ordered = items != nullptr;

  EntityHeader* h = w.header;
  EntityRecord* r = w.record;
  int16_t status = 1;
  // The layer record held in the walk: copied again only for an entity on another layer, or
  // once a table record has changed (a viewport's freezing, a reference's layers).
  bool layerHeld = false;
  DbHandle heldLayer{};
  uint64_t heldChanges = 0;
  for (;;) {
    if (!engBudgetSpend()) break;
    std::memcpy(st->viewportMask, w.attribsPending ? w.insertMask : w.mask, 8);
    st->polyline3d = 0;
    if (depth == 0) reportProgress(st, db->userValue);
    int16_t got;
    // Pending attributes follow their INSERT in the list itself and are not among the sorted
    // items, so the cursor is not moved for them.
    if (ordered && !w.attribsPending) {
      if (itemNext >= itemCount) break;
      dbListSetCursor(list, items[itemNext++].node);
    }
    w.node = dbListCurrent(list);
    got = regenNextEntity(db, list, depth > 0 ? 1 : 0);
    if (!got) break;
    int16_t kind = h->kind;
    // Rays and construction lines have no end, so they set the lowest bit to ask for clipping; the
    // other bits are kept.
    gDevice->clipActive =
        (kind == ENT_RAY || kind == ENT_XLINE) ? uint8_t(gDevice->clipActive | 1) : uint8_t(gDevice->clipActive & ~1);
    if (kind == ENT_SEQEND) w.attribsPending = 0;
    if (kind == ENT_INSERT && r->insert.attribsFollow) {
      w.attribsPending = 1;
      std::memcpy(w.insertMask, w.mask, 8);
    }

    bool paperEntity = (h->flags & ENT_FLAG_PAPER) != 0;
    // Outside paper space, paper entities are passed over, and with paperPass set so is the rest.
    // A polyline or an INSERT with attributes must be skipped up to its SEQEND, or its parts would
    // be read next as entities of their own.
    if ((!st->paperSpace && (paperEntity || st->paperPass)) || (paperEntity && gDevice->xrefPass)) {
      if (kind == ENT_POLYLINE) regenSkipToSeqEnd(db, list);
      if (kind == ENT_INSERT && r->insert.attribsFollow) {
        regenSkipToSeqEnd(db, list);
        w.attribsPending = 0;
      }
      if (h->kind == ENT_ENDBLK) break;
      continue;
    }
    DbHandle savedInsertLayer = st->insertLayerHandle;
    bool insertLike = kind == ENT_INSERT || kind == ENT_DIMENSION;
    if (insertLike) st->insertLayerHandle = h->layer;
    // Changed in the shared header before the lookup below, so that the attribute takes its layer
    // properties and freezing from the insert layer.
    if (kind == ENT_ATTRIB && dbHandleCompare(h->layer, st->layerZeroHandle) == 0) h->layer = st->insertLayerHandle;
    if (!layerHeld || heldChanges != tblChangeCount() || dbHandleCompare(heldLayer, h->layer) != 0) {
      findLayer(&w, h->layer);
      layerHeld = true;
      heldLayer = h->layer;
      heldChanges = tblChangeCount();
    }
    bool frozen = (w.layer.flags & 1) != 0;
    // A frozen layer hides an INSERT or DIMENSION whole, including content on other layers, and
    // the attributes go with it.
    if (insertLike && frozen) {
      if (kind == ENT_INSERT && r->insert.attribsFollow) {
        regenSkipToSeqEnd(db, list);
        w.attribsPending = 0;
      }
      st->insertLayerHandle = savedInsertLayer;
      continue;
    }
    findLinetype(&w, h);
    // A frozen BLOCK, ENDBLK or VIEWPORT goes on: the ENDBLK must reach the test that ends the
    // walk, and a viewport still has its extents worked out before it is left out further down.
    bool skip = !kindPasses(kind) || (h->flags & ENT_FLAG_INVISIBLE) ||
                (frozen && kind != ENT_BLOCK && kind != ENT_ENDBLK && kind != ENT_VIEWPORT);
    if (skip) {
      if (kind == ENT_POLYLINE) regenSkipToSeqEnd(db, list);
      st->insertLayerHandle = savedInsertLayer;
      if (h->kind == ENT_ENDBLK) break;
      continue;
    }
    regenOrMask8(st->viewportMask, w.layer.freezeMask);
    // Colour 0 is BYBLOCK and 256 is BYLAYER. With 256 on a layer of colour -3 the result is -3;
    // the sign marks the layer as off, so no colour is sent.
    int16_t colour = h->colour;
    if (colour == 0)
      colour = w.byBlockColour;
    else if (colour == 256)
      colour = w.layer.colour;
    // A colour number beyond the palette (a damaged file) draws in colour 7, keeping the layer's
    // off sign.
    if (colour > 255)
      colour = 7;
    else if (colour < -255)
      colour = -7;
    w.colour = colour;
    // The true colour goes the same way as the number: the entity's own beside a number of its
    // own, or alone (a writer may give only group 420, leaving the number BYLAYER), its layer's
    // for BYLAYER (the INSERT's layer for one on layer "0" in a block), the block's for BYBLOCK.
    // None where the number came out negative (layer off) or was mended.
    w.trueColour = 0;
    if (colour > 0 && colour < 256) {
      if ((h->colour == colour || h->colour == 256) && entHasTrueColor(h->extraWord))
        w.trueColour = REGEN_TRUE_COLOUR_SET | (uint32_t(h->extraWord) & 0xFFFFFF);
      else if (h->colour == 256 && colour == w.layer.colour && (w.layer.trueColour & LAYER_TRUE_COLOUR_SET))
        w.trueColour = REGEN_TRUE_COLOUR_SET | (w.layer.trueColour & 0xFFFFFF);
      else if (h->colour == 0 && colour == w.byBlockColour)
        w.trueColour = w.byBlockTrueColour;
    }
    int16_t lw = h->lineweight;
    if (kind == ENT_VIEWPORT) {
      lw = int16_t(gDevice->defaultLineweight);
      regenViewportExtents(&w);
    } else if (lw == -2) {
      lw = w.byBlockLineweight;
    } else if (lw == -1) {
      lw = w.layer.lineweight;
    }
    // Tested last, since the value taken from the block or the layer may itself be -3, which asks
    // for the device's default.
    if (lw == -3) lw = int16_t(gDevice->defaultLineweight);
    w.style = nullptr;
    if (w.layer.colour >= 0 && st->plotStyles) {
      w.style = findPlotStyle(&w, colour);
      if (w.style && w.style->lineweight != 0) lw = plotLineweightFromIndex(w.style->lineweight);
    }
    w.lineweight = lw;
    if (gDevice->entityResolved) gDevice->entityResolved(h, r, colour, w.linetype, w.style, db->userValue);
    if (kind == ENT_VIEWPORT && frozen) continue;
    regenSetLineweight(db, lw);
    regenSendWalkColour(&w);
    // A linetype without a usable pattern length, NaN included, becomes one dash of 1e30, so that
    // no whole repetition fits and the line is drawn solid. Meeting the same held record again
    // changes nothing, as its length now passes the test.
    if (!(w.linetype->patternLength > 1e-12) && dbHandleCompare(w.linetype->handle, st->firstLinetypeHandle) != 0) {
      w.linetype->patternLength = 1e30;
      w.linetype->dashCount = 1;
      std::memset(&w.linetype->elements[0], 0, sizeof(LinetypeElement));
      w.linetype->elements[0].length = 1e30;
    }
    // An INSERT on a layer that is off may hold entities on layers that are on, and a POLYLINE
    // still has vertices to be read, so both go on.
    if (w.layer.colour < 0 && kind != ENT_BLOCK && kind != ENT_ENDBLK && kind != ENT_INSERT && kind != ENT_POLYLINE) {
      if (kind == ENT_VIEWPORT && depth == 0) st->firstViewportSeen = 1;
      st->insertLayerHandle = savedInsertLayer;
      continue;
    }
    // The points of a LINE are in world coordinates, so its extrusion must not turn them.
    if ((h->flags & ENT_FLAG_EXTRUSION) && kind != ENT_LINE && kind != ENT_3DLINE)
      matFromExtrusion(h->extrusion, gEngine->extrusionMatrix);
    // An entity that cannot reach the device costs no glyphs, patterns or block content.
    if (regenEntityOutOfView(&w) || regenMeasureSkips(&w)) {
      if (insertLike) st->insertLayerHandle = savedInsertLayer;
      continue;
    }
    if (!regenDrawKind(&w)) {
      status = 0;
      break;
    }
    if (insertLike) st->insertLayerHandle = savedInsertLayer;
    if (h->kind == ENT_ENDBLK || !regenContinue) break;
  }

  hostFree(items);
  for (int v = 0; v < w.nviewports; ++v) st->viewports[v].linetypeScale = savedScales[v];
  if (hv) hv->LTSCALE = savedLtscale;
  hostFree(w.viewports);
  hostFree(w.linetype);
  return status;
}
