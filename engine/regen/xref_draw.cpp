/*
 * Draws referenced drawings after the host's own walk, because each needs the host's viewports and
 * settings while its own tables are temporarily rewritten. An INSERT is noted first, the next
 * queued reference consumes that note, and the frame copies what it needs from the walk, whose
 * state has moved on by the time the frame is drawn. The queue is then emptied from the front: the
 * drawing is found or loaded, given a fresh regeneration state, renamed layers and the host's
 * variables, walked through its model space, and put back as it was. Control is on one shared
 * queue, so references queued while another is drawn are taken in the same pass.
 */
#include "engine/regen/xref_draw.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/regen/clip.h"
#include "engine/regen/dispatch.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

// A copy of the walk's state, complete enough to draw from later. The frame owns its chain blob
// but has no destructor for it, so whoever takes a frame off the queue must free the chain.
struct XrefFrame {
  std::string path;
  Mat4 transform;
  int16_t byBlockColour;
  uint32_t byBlockTrueColour;
  LinetypeRecord byBlockLinetype;
  int16_t byBlockLineweight;
  uint8_t paperPass;
  std::string insertLayerName;
  int16_t insertLayerColour;
  uint32_t insertLayerTrueColour;
  int16_t insertLayerLineweight;
  DbHandle insertLayerPlotStyle;
  DbHandle insertLayerLinetype;
  std::string blockName;
  uint8_t mask[8];
  int16_t refNumber;
  MemBlob* chain;
  // Owner and handle together identify the INSERT. A handle alone is not enough, since handles are
  // only distinct within one drawing.
  DrawingDb* owner;
  DbHandle insertHandle;
  std::vector<XclipRecord> clips;  // the insert clips in force when queued, innermost first
};

std::deque<std::unique_ptr<XrefFrame>> gQueue;
// Null means that no INSERT is noted; gInsertHandle is read only while this is set.
DrawingDb* gInsertOwner = nullptr;
DbHandle gInsertHandle{};

// Records are kept in table order, and entry 0 of each list is later used as the layer "0" and the
// first linetype of the reference.
struct TableSnapshot {
  std::vector<LayerRecord> layers;
  std::vector<LinetypeRecord> linetypes;
};

void snapshotTables(DrawingDb* db, TableSnapshot* s) {
  LayerRecord l;
  tblRewindLayers(db);
  while (tblNextLayer(db, &l)) s->layers.push_back(l);
  auto lt = std::make_unique<LinetypeRecord>();
  tblRewindLinetypes(db);
  while (tblNextLinetype(db, lt.get())) s->linetypes.push_back(*lt);
}

void restoreTables(DrawingDb* db, const TableSnapshot& s) {
  for (const LayerRecord& l : s.layers) tblReplaceLayer(db, &l);
  for (const LinetypeRecord& t : s.linetypes) tblReplaceLinetype(db, &t);
}

// With VISRETAIN on, the host keeps its own state of the reference's layers (a layer named
// "BLOCK|LAYER"): colour, on/off, frozen, per-viewport freezing, lineweight, plot style and,
// unless it is itself a reference's, linetype.
void retainHostLayer(DrawingDb* host, LayerRecord* l) {
  // The layer must already carry its prefixed name, since that is the name looked up in the host.
  // If either look-up fails, the record is left as the reference has it.
  DbHandle found{};
  if (!tblFindLayerByName(host, l->name, &found)) return;
  LayerRecord h;
  if (!tblFindLayer(host, &found, &h)) return;
  l->colour = h.colour;
  // Bit 0 comes from the host and the other bits stay the reference's: flags 0x05 with a host
  // value of 0x00 become 0x04.
  l->flags = uint8_t((l->flags & ~1u) | (h.flags & 1u));
  std::memcpy(l->freezeMask, h.freezeMask, sizeof l->freezeMask);
  l->lineweight = h.lineweight;
  l->plotStyle = h.plotStyle;
  l->secondDb = host;
  auto lt = std::make_unique<LinetypeRecord>();
  // A '|' in the linetype's name marks it as a reference's own. In that case the layer keeps its
  // linetype and linetypeDb, which have to change together because a handle is looked up in one
  // particular drawing.
  if (tblFindLinetype(host, &h.linetype, lt.get()) && !std::strchr(lt->name, '|')) {
    l->linetype = h.linetype;
    l->linetypeDb = host;
  }
}

// The reference's layer "0" becomes the INSERT's layer; its other layers and its linetypes take
// the block name as prefix, and linetypes the host also has are the host's.
void mapXrefLayers(DrawingDb* host, DrawingDb* xdb, const XrefFrame& f, const TableSnapshot& snap) {
  // Works from the snapshot rather than the live table, so no name gets its prefix twice. With
  // block name "PLAN", layer "WALLS" becomes "PLAN|WALLS".
  const std::string prefix = f.blockName + "|";
  for (size_t i = 0; i < snap.layers.size(); ++i) {
    LayerRecord l = snap.layers[i];
    if (i == 0) {
      std::memset(l.name, 0, sizeof l.name);
      std::strncpy(l.name, f.insertLayerName.c_str(), sizeof l.name - 1);
      l.colour = f.insertLayerColour;
      l.trueColour = f.insertLayerTrueColour;
      l.linetype = f.insertLayerLinetype;
      l.linetypeDb = host;
      l.lineweight = f.insertLayerLineweight;
      l.plotStyle = f.insertLayerPlotStyle;
      l.secondDb = host;
      l.xdict = DbHandle{};
    } else {
      std::string name = prefix + l.name;
      std::memset(l.name, 0, sizeof l.name);
      // The buffer is zeroed first and one byte is held back, so a name too long for the field is
      // cut but still terminated.
      std::strncpy(l.name, name.c_str(), sizeof l.name - 1);
      if (host->headerVars && host->headerVars->VISRETAIN) retainHostLayer(host, &l);
    }
    tblReplaceLayer(xdb, &l);
  }
  auto hostLt = std::make_unique<LinetypeRecord>();
  for (const LinetypeRecord& t0 : snap.linetypes) {
    LinetypeRecord t = t0;
    std::string name = prefix + t.name;
    DbHandle hh{};
    if (tblFindLinetypeByName(host, name.c_str(), &hh) && tblFindLinetype(host, &hh, hostLt.get())) {
      // The host's definition replaces the whole record except for the handle, which stays the
      // reference's own so that its entities still find the linetype.
      DbHandle own = t.handle;
      t = *hostLt;
      t.handle = own;
    } else {
      std::memset(t.name, 0, sizeof t.name);
      std::strncpy(t.name, name.c_str(), sizeof t.name - 1);
    }
    tblReplaceLinetype(xdb, &t);
  }
}

// Draws one frame into the host's viewports. The order matters: snapshot and saved variables come
// before any change, and both are put back before the state is destroyed. The host's viewport
// count and paper flag are passed in so that all frames of a pass start from the same values.
void drawFrame(DrawingDb* db, XrefFrame& f, int16_t hostViewports, uint8_t hostPaper) {
  RegenState* st = db->regenState;
  f.refNumber = int16_t(f.refNumber + 1);
  std::memset(gDevice->xrefName, 0, sizeof gDevice->xrefName);
  std::strncpy(gDevice->xrefName, f.blockName.c_str(), sizeof gDevice->xrefName - 1);
  if (gDevice->xrefBegin) {
    XrefBeginInfo info{f.owner, f.insertHandle};
    gDevice->xrefBegin(f.path.c_str(), &info, db->userValue);
  }
  DrawingDb* xdb = regenFindOrLoadXref(db, f.path.c_str());
  // A reference that resolves to the host itself is not drawn either; it is reported through the
  // hook but without a note.
  if (!xdb || xdb == db || !xdb->headerVars) {
    if (!xdb || !xdb->headerVars)
      engNote(("external reference " + f.path + " could not be read; it is not drawn").c_str());
    if (gDevice->xrefMissing) gDevice->xrefMissing(f.path.c_str(), db->userValue);
    return;
  }
  if (gDevice->xrefLoaded) gDevice->xrefLoaded(xdb, db->userValue);
  // The view and the rectangle only serve to create the state; the host's viewports replace them
  // further down.
  ViewRecord scratch{};
  const DevRect rect{0, 0, 100, 100};
  if (xdb->regenState) regenDestroyState(xdb);
  DbHandle none{};
  if (!regenCreateState(xdb, &scratch, &rect, nullptr, db, &none)) {
    if (gDevice->xrefMissing) gDevice->xrefMissing(f.path.c_str(), db->userValue);
    if (gDevice->xrefDone) gDevice->xrefDone(xdb, db->userValue);
    return;
  }
  RegenState* xst = xdb->regenState;
  TableSnapshot snap;
  snapshotTables(xdb, &snap);
  auto savedVars = std::make_unique<HeaderVars>(*xdb->headerVars);
  std::memcpy(xst->viewportMask, f.mask, 8);
  mapXrefLayers(db, xdb, f, snap);
  xst->paperPass = f.paperPass;
  xst->dashAdjust = 1;
  HeaderVars& xv = *xdb->headerVars;
  const HeaderVars& hv = *db->headerVars;
  xv.ATTMODE = hv.ATTMODE;
  xv.QTEXTMODE = hv.QTEXTMODE;
  xv.FILLMODE = hv.FILLMODE;
  xv.PDMODE = hv.PDMODE;
  xv.PDSIZE = hv.PDSIZE;
  xv.PSLTSCALE = hv.PSLTSCALE;
  xv.SPLFRAME = hv.SPLFRAME;
  // The scale comes from the host state's copy, not from the host's LTSCALE variable.
  xv.LTSCALE = st->ltscaleCopy;
  void* savedUser = xdb->userValue;
  xdb->userValue = db->userValue;
  xst->ltscaleCopy = st->ltscaleCopy;
  xst->lastPercent = 0;
  if (gDevice->progress) gDevice->progress(0, xdb->userValue);
  // With no host viewport in use, viewport 0 is still copied, so the count is at least 1.
  int n = hostViewports > 0 ? std::min<int>(hostViewports, REGEN_MAX_VIEWPORTS) : 1;
  // This is a plain structure copy, so clipBoundary still points at the host's memory until it is
  // cleared at the end.
  for (int i = 0; i < n; ++i) xst->viewports[i] = st->viewports[i];
  xst->viewportTotal = int16_t(n);
  xst->paperSpace = hostPaper;
  xst->viewportsInUse = int16_t(n);
  while (xst->clipStack) regenPopClip(xst);
  regenPushClip(xst, nullptr, nullptr);
  xst->xclipFrame = st->xclipFrame;
  xst->rasterFrame = st->rasterFrame;
  xst->wipeoutFrame = st->wipeoutFrame;
  // The host's plot-style table serves its references too (the host's state owns it).
  xst->plotStyles = st->plotStyles;
  xv.PSTYLEMODE = hv.PSTYLEMODE;  // the table is looked up as the host's kind of table
  // An insertion base of (10, 5, 0) gives a translation of (-10, -5, 0), which brings the
  // reference's base point to the INSERT's position.
  double base[3] = {-xv.INSBASE.x, -xv.INSBASE.y, -xv.INSBASE.z};
  // The clip of this reference's own INSERT now applies inside the reference, whose points are
  // taken relative to its insertion base; the others are carried on as they were.
  for (XclipRecord& c : f.clips) {
    DbHandle ref = c.reference;
    if (c.filterDb == f.owner && dbHandleCompare(ref, f.insertHandle) == 0) {
      matTranslate(base, c.insertMatrix);
      // The blank handle drops the tie to the INSERT, which is an entity of the owner and not of
      // the reference.
      ref = DbHandle{};
    }
    regenPushXclip(xdb, xst, c.filterDb, &c.filter, &ref, c.insertMatrix);
  }
  f.clips.clear();
  matTranslate(base, f.transform);
  st->primitiveCount = 0;
  if (!snap.layers.empty()) xst->layerZeroHandle = snap.layers[0].handle;
  if (!snap.linetypes.empty()) xst->firstLinetypeHandle = snap.linetypes[0].handle;
  dbRewindEntities(xdb->modelSpaceEntities);
  gDevice->currentDrawing = xdb;
  if (xdb->modelSpaceEntities)
    regenDrawEntities(xdb, xdb->modelSpaceEntities, f.transform, f.byBlockColour, &f.byBlockLinetype, nullptr,
                      f.byBlockLineweight, 0, f.refNumber, xst->viewportMask, f.chain, nullptr, 1, f.byBlockTrueColour);
  gDevice->currentDrawing = db;
  restoreTables(xdb, snap);
  *xdb->headerVars = *savedVars;
  xdb->userValue = savedUser;
  // The viewport boundaries and the plot styles are the host's: its state frees them.
  for (int i = 0; i < n; ++i) xst->viewports[i].clipBoundary = nullptr;
  xst->plotStyles = nullptr;
  // The borrowed pointers must be null by now, otherwise destroying this state would free memory
  // the host still uses.
  regenDestroyState(xdb);
  if (gDevice->xrefDone) gDevice->xrefDone(xdb, db->userValue);
}

}  // namespace

// Must run while the BLOCK is being walked, since it reads the walk's layer, matrix, chain and
// clip stack. Nothing is loaded or drawn here.
void regenQueueXref(RegenWalk* w, const char* path) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  auto f = std::make_unique<XrefFrame>();
  f->path = path;
  std::memcpy(f->transform, w->block, sizeof(Mat4));
  f->byBlockColour = w->byBlockColour;
  f->byBlockTrueColour = w->byBlockTrueColour;
  if (w->byBlockLinetype)
    f->byBlockLinetype = *w->byBlockLinetype;
  else
    std::memset(static_cast<void*>(&f->byBlockLinetype), 0, sizeof f->byBlockLinetype);
  f->byBlockLineweight = w->byBlockLineweight;
  f->paperPass = st->paperPass;
  f->insertLayerName = w->layer.name;
  LayerRecord insertLayer;
  // The INSERT's layer supplies the properties that layer "0" will take; if it cannot be found,
  // the layer of the walk stands in.
  if (tblFindLayer(db, &st->insertLayerHandle, &insertLayer)) {
    f->insertLayerColour = insertLayer.colour;
    f->insertLayerTrueColour = insertLayer.trueColour;
    f->insertLayerLineweight = insertLayer.lineweight;
    f->insertLayerPlotStyle = insertLayer.plotStyle;
    f->insertLayerLinetype = insertLayer.linetype;
  } else {
    f->insertLayerColour = w->layer.colour;
    f->insertLayerTrueColour = w->layer.trueColour;
    f->insertLayerLineweight = w->layer.lineweight;
    f->insertLayerPlotStyle = w->layer.plotStyle;
    f->insertLayerLinetype = w->layer.linetype;
  }
  f->blockName = w->record->block.name;
  std::memcpy(f->mask, st->viewportMask, 8);
  f->refNumber = w->refNumber;
  f->chain = blobCreate(4096);
  regenChainCopy(f->chain, w->chain);
  regenChainAppend(f->chain, path);
  f->owner = gInsertOwner ? gInsertOwner : db;
  f->insertHandle = gInsertOwner ? gInsertHandle : w->header->handle;
  // The note serves one reference only, so a later BLOCK without a noted INSERT falls back to its
  // own drawing and entity handle.
  gInsertOwner = nullptr;
  for (const XclipRecord* c = st->xclipStack; c; c = c->next) {
    f->clips.push_back(*c);
    // The copies live in the vector, so the link into the walk's stack is cut; that stack may be
    // gone when the frame is drawn.
    f->clips.back().next = nullptr;
  }
  gQueue.push_back(std::move(f));
}

void regenNoteXrefInsert(DrawingDb* owner, const DbHandle* insert) {
  gInsertOwner = owner;
  gInsertHandle = insert ? *insert : DbHandle{};
}

// The chains are freed by hand because clearing the queue deletes only the frames.
void regenClearXrefQueue() {
  for (auto& f : gQueue)
    if (f->chain) blobDestroy(f->chain);
  gQueue.clear();
}

void regenDrawXrefQueue(DrawingDb* db) {
  RegenState* st = db->regenState;
  if (!st || gQueue.empty()) return;
  // Read once before the first frame; the paper setting is also what the host is returned to after
  // the last.
  int16_t hostViewports = st->viewportsInUse;
  uint8_t hostPaper = st->paperSpace;
  gDevice->xrefPass = 1;
  while (!gQueue.empty()) {
    std::unique_ptr<XrefFrame> f = std::move(gQueue.front());
    // The frame leaves the queue before it is drawn, so references queued meanwhile line up behind
    // the rest and the loop runs until none remain.
    gQueue.pop_front();
    drawFrame(db, *f, hostViewports, hostPaper);
    if (f->chain) blobDestroy(f->chain);
  }
  gDevice->xrefPass = 0;
  st->paperPass = 0;
  regenSetPaperSpace(db, hostPaper);
  gDevice->currentDrawing = db;
}
