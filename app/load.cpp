#include "app/load.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/regen/proxy_explode.h"
#include "app/device.h"
#include "app/engine_start.h"
#include "app/page_geometry.h"
#include "app/settings.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing_notes.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "platform/dwg/tags.h"
#include "engine/core/work_budget.h"
#include "engine/regen/regen_state.h"
#include "engine/text/text.h"

DrawingDb* g_drawing = nullptr;
CFwArray<LayoutEntry*> g_layouts;
ViewRecord g_viewRecord;

namespace {

DevRect deviceRect() { return DevRect{g_deviceRect.left, g_deviceRect.top, g_deviceRect.right, g_deviceRect.bottom}; }

void freeLayouts() {
  for (int i = 0; i < g_layouts.GetCount(); i++) delete g_layouts[i];
  g_layouts.RemoveAll();
}

void addLayout(const DbHandle& block, const char* name) {
  LayoutEntry* e = new (std::nothrow) LayoutEntry();
  if (!e) return;
  e->block = block;
  snprintf(e->name, sizeof e->name, "%s", name);
  if (!g_layouts.Add(e)) delete e;
}

void setTileMode(int value) {
  if (HeaderVars* hv = dbGetHeaderVars(g_drawing)) hv->TILEMODE = (int16_t)value;
}

void upperAscii(char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

// The entities of a block that can draw, less the viewports (a sheet's own viewport is no content).
int32_t contentCount(const DbHandle& handle) {
  BlockHeader block;
  if (!dbSeekBlock(g_drawing, &handle, &block) || !block.entities || !dbRewindEntities(block.entities)) return 0;
  EntityHeader* h = new (std::nothrow) EntityHeader;
  EntityRecord* r = new (std::nothrow) EntityRecord;
  int32_t n = 0;
  if (h && r)
    while (dbNextEntity(block.entities, h, r))
      if (h->kind != ENT_VIEWPORT && h->kind != ENT_ENDBLK && h->kind != ENT_SEQEND) n++;
  delete h;
  delete r;
  return n;
}

// The selected layout waits for its fit to what it draws until it is first drawn: measuring
// draws the layout, and its references are sought beside the drawing's source, known by then.
bool g_fitPending = false;
bool g_selectedModel = true;

void selectLayout(const DbHandle& block, bool model) {
  DevRect rect = deviceRect();
  setTileMode(model ? 1 : 0);
  regenSelectLayout(g_drawing, &g_viewRecord, &rect, nullptr, &block);
  g_fitPending = true;
  g_selectedModel = model;
}

// The layouts' list and the model space's view are released with the process.
struct LayoutsRelease {
  ~LayoutsRelease() { freeLayouts(); }
} g_layoutsRelease;

}  // namespace

void CloseDrawing() {
  if (!g_drawing) return;
  regenDestroyState(g_drawing);
  dbClose(g_drawing);
  g_drawing = nullptr;
  freeLayouts();
}

void OnLoadProgress(int) {
  // No progress window is ever assigned: nothing to show.
}

int BlockHasViewport(const DbHandle* handle) {
  BlockHeader block;
  if (!dbSeekBlock(g_drawing, handle, &block) || !block.entities) return 0;
  if (!dbRewindEntities(block.entities)) return 0;
  EntityHeader h;
  EntityRecord r;
  while (dbNextEntity(block.entities, &h, &r))
    if (h.kind == ENT_VIEWPORT) return 1;
  return 0;
}

void BuildLayoutList() {
  freeLayouts();
  if (!g_drawing) return;
  addLayout(DbHandle{}, "Model");
  uint16_t layoutKind = dbClassTypeLayout(g_drawing);
  if (!dbRewindObjects(g_drawing)) return;
  ObjectHeader oh;
  ObjectRecord* rec = new (std::nothrow) ObjectRecord;
  if (!rec) return;
  while (dbNextObject(g_drawing, &oh, rec)) {
    if ((uint16_t)oh.kind != layoutKind || layoutKind == 0) continue;
    BlockHeader block;
    DbHandle blockHandle = rec->layout.blockRecord;
    if (!dbSeekBlock(g_drawing, &blockHandle, &block)) continue;
    char name[512];
    snprintf(name, sizeof name, "%s", rec->layout.name);
    if (strcmp(name, "Model") == 0) continue;
    if (!BlockHasViewport(&blockHandle)) continue;
    // Layout names go into file names and the window's list: UTF-8, not the drawing's code page.
    addLayout(blockHandle, textToUtf8(g_drawing, name).c_str());
  }
  delete rec;
}

int16_t ProcessBlocksWithProgress(DrawingDb* db, int flags, void (*progress)(int)) {
  auto report = [&](int percent) {
    if (progress) progress(percent);
  };
  report(0);
  int16_t status = dbRewindBlocks(db);
  if (!status) return status;
  std::vector<DbHandle> handles;
  BlockHeader block;
  if (flags & 1) {
    int32_t n = dbCountBlocks(db);
    int32_t i = 0;
    while (dbNextBlock(db, &block)) {
      if (!block.readerByte) handles.push_back(block.handle);
      if (n > 0) report((int)(10LL * i / n));
      i++;
    }
  }
  EntityHeader* h = new (std::nothrow) EntityHeader;
  EntityRecord* r = new (std::nothrow) EntityRecord;
  if (!h || !r) {
    delete h;
    delete r;
    return 0;
  }
  size_t n = (flags & 1) ? handles.size() : (size_t)dbCountBlocks(db);
  if (!(flags & 1)) dbRewindBlocks(db);
  for (size_t i = 0; i < n; i++) {
    if (flags & 1) {
      status = dbSeekBlock(db, &handles[i], &block);
    } else {
      status = dbNextBlock(db, &block);
      if (!status) break;
    }
    if (status && block.entities && dbRewindEntities(block.entities)) {
      // The exploded entities go after the walk, so that the list is not changed under it.
      std::vector<DbHandle> exploded;
      while (dbNextEntity(block.entities, h, r)) {
        if (h->kind == ENT_ENDBLK) break;
        if (h->kind > 497 && !dbIsNativeClassEntity(db, h->kind) &&
            proxyExplodeGraphics(db, h, r, block.entities, (int16_t)flags, &h->handle) == 1)
          exploded.push_back(h->handle);
      }
      for (const DbHandle& e : exploded) status = dbDeleteEntity(db, block.entities, &e, 1);
    }
    if (n > 0)
      report((flags & 1) ? (int)(10 + 90LL * (int64_t)i / (int64_t)n) : (int)(100LL * (int64_t)i / (int64_t)n));
  }
  delete h;
  delete r;
  report(100);
  return status;
}

namespace {
std::string g_drawingSource;
int g_loadedCutShort = 0;
}  // namespace

int LoadedDrawingCutShort() { return g_loadedCutShort; }

void SetDrawingSource(const char* path) { g_drawingSource = path ? path : ""; }
const char* GetDrawingSource() { return g_drawingSource.c_str(); }

namespace {

// The previous drawing goes first, also when the engine cannot be started; false when it cannot.
bool closeAndStart(const char* source) {
  SetDrawingSource(source);
  DevForgetFoundFonts();
  if (g_drawing) {
    regenDestroyState(g_drawing);
    dbClose(g_drawing);
    g_drawing = nullptr;
  }
  freeLayouts();
  g_loadedCutShort = 0;
  return StartDrawingEngine();
}

void afterLoad();

}  // namespace

void LoadDrawing(const char* path) {
  if (!closeAndStart(path)) return;
  if (!path || dbCheckFileVersion(path) > 0) return;
  g_drawing = dbLoadDrawing(path, 1, 1);
  afterLoad();
}

void LoadDrawingTags(std::unique_ptr<rvx::dwg::TagSource> tags, const char* source) {
  if (!closeAndStart(source)) return;
  if (!tags) return;
  g_drawing = dbLoadDrawingTags(std::move(tags), source);
  afterLoad();
}

namespace {

// What every load does with the drawing it loaded: settings, blocks, layouts, the first view.
void afterLoad() {
  if (!g_drawing) return;
  g_loadedCutShort = dbLastLoadCutShort() ? 1 : 0;

  ConvertSettings* s = GetSettings();
  int widthOpt = 0, scaleTo = 1, arc = 10, clip = 10;
  if (s) {
    s->GetLineWidthOpt(widthOpt);
    s->GetLineScaleTo(scaleTo);
    s->GetArcInt(arc);
    s->GetClipBound(clip);
  }
  int scale = widthOpt == 1 ? scaleTo : 1;
  curveAdaptFactor = 0.0;
  engSetLineweightScale((double)scale);
  engSetArcQuality(arc);
  engSetClipBoundaryQuality(clip);

  HeaderVars* hv = new (std::nothrow) HeaderVars;
  if (hv) {
    if (dbGetHeaderVarsCopy(g_drawing, hv)) {
      hv->LWDISPLAY = 1;
      dbSetHeaderVarsCopy(g_drawing, hv);
    }
    delete hv;
  }
  ProcessBlocksWithProgress(g_drawing, 5, OnLoadProgress);
  BuildLayoutList();
  selectLayout(g_layouts.GetCount() ? g_layouts[0]->block : DbHandle{}, true);
  viewGetRecord(g_drawing, &g_viewRecord);
}

}  // namespace

int GetLayoutCount() { return g_layouts.GetCount(); }

const char* GetLayoutName(int index) {
  if (index < 0 || index >= g_layouts.GetCount()) return "";
  return g_layouts[index]->name;
}

int SelectLayoutByIndex(int index) {
  if (!g_drawing || index < 0 || index >= g_layouts.GetCount()) return 0;
  regenDestroyState(g_drawing);
  selectLayout(g_layouts[index]->block, index == 0);
  return viewGetRecord(g_drawing, &g_viewRecord);
}

int SelectLayoutByName(const char* name) {
  char wanted[512];
  snprintf(wanted, sizeof wanted, "%s", name ? name : "");
  upperAscii(wanted);
  int chosen = 0;
  for (int i = 0; i < g_layouts.GetCount(); i++) {
    char upper[512], numbered[32], joined[32];
    snprintf(upper, sizeof upper, "%s", g_layouts[i]->name);
    upperAscii(upper);
    snprintf(numbered, sizeof numbered, "LAYOUT %d", i);
    snprintf(joined, sizeof joined, "LAYOUT%d", i);
    if (strcmp(wanted, upper) == 0 || strcmp(wanted, numbered) == 0 || strcmp(wanted, joined) == 0) {
      chosen = i;
      break;
    }
  }
  SelectLayoutByIndex(chosen);
  return chosen;
}

void FitSelectedLayout() {
  if (!g_drawing || !g_fitPending) return;
  g_fitPending = false;
  DevRect rect = deviceRect();
  bool drawn = regenFitToDrawing(g_drawing, &rect) != 0;
  // A sheet that draws nothing (a layout never set up, whose only viewport is the sheet itself)
  // shows the model instead, as CAD programs give a layout opened for the first time one
  // viewport onto the model; a model space that draws nothing while the paper space does
  // (drawings of the early releases kept on paper) shows the paper space.
  if (!drawn && !engBudgetExceeded()) {
    int32_t modelCount = contentCount(g_drawing->modelSpaceBlock);
    int32_t paperCount = contentCount(g_drawing->paperSpaceBlock);
    if (!g_selectedModel && modelCount > 0) {
      selectLayout(DbHandle{}, true);
      drawn = regenFitToDrawing(g_drawing, &rect) != 0;
    } else if (g_selectedModel && paperCount > 0) {
      selectLayout(g_drawing->paperSpaceBlock, false);
      drawn = regenFitToDrawing(g_drawing, &rect) != 0;
    }
    g_fitPending = false;
    // A drawing whose entities draw nothing anywhere says so, once.
    if (!drawn && !engBudgetExceeded() && modelCount + paperCount > 0)
      engNote(
          "its entities draw nothing (layers off or frozen, or shapes, fonts or references missing); "
          "the page is empty");
  }
  viewGetRecord(g_drawing, &g_viewRecord);
}
