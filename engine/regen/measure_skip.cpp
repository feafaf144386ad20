#include "engine/regen/measure_skip.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/regen/dispatch.h"
#include "engine/regen/cull.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"

namespace {

struct PutAside {
  const DbList* list;
  DbListLink* node;
  double box[4];
};

int gOn = 1;
int gMode = 0;  // 0 not measuring, 1 gathering, 2 finishing
std::vector<PutAside> gAside;
std::vector<PutAside> gLeftOver;                      // in the order the finishing draw takes them
std::unordered_map<const DbListLink*, size_t> gLeft;  // where in gLeftOver
uint64_t gSkipped = 0, gFinished = 0;

RegenState* ownerOf(DrawingDb* db) {
  RegenState* st = db->regenState;
  if (st && st->ownerDrawing && st->ownerDrawing->regenState) return st->ownerDrawing->regenState;
  return st;
}

// The box lies inside the extents with room to spare for rounding: the points the entity draws
// are worked out through other products than its box's corners.
bool inside(const double b[4], const double e[4]) {
  if (!(e[0] <= e[2]) || !(e[1] <= e[3])) return false;
  double scale = std::max({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2]), std::fabs(e[3]), std::fabs(b[0]),
                           std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
  double room = 1e-9 * scale + 1e-9;
  return b[0] - room >= e[0] && b[1] - room >= e[1] && b[2] + room <= e[2] && b[3] + room <= e[3];
}

}  // namespace

void regenMeasureSkipBegin(int gather) {
  gMode = gather ? 1 : 2;
  if (gather) {
    gAside.clear();
    gLeftOver.clear();
    gLeft.clear();
  }
}

void regenMeasureSkipEnd() {
  gMode = 0;
  gAside.clear();
  gLeftOver.clear();
  gLeft.clear();
}

int32_t regenMeasureLeftOver(DrawingDb* db) {
  gLeft.clear();
  gLeftOver.clear();
  RegenState* owner = db && db->regenState ? ownerOf(db) : nullptr;
  if (!owner) return 0;
  const double* e = owner->extents;
  for (const PutAside& a : gAside)
    if (!inside(a.box, e) && !gLeft.count(a.node)) {
      gLeft[a.node] = 0;
      gLeftOver.push_back(a);
    }
  gSkipped += gAside.size() - gLeftOver.size();
  gAside.clear();
  // The order they are generated in does not change their union; those reaching furthest out go
  // first, so that more of the others are found inside by then and passed over after all. With
  // nothing measured yet, the largest go first.
  bool none = !(e[0] <= e[2]) || !(e[1] <= e[3]);
  auto reach = [&](const PutAside& a) {
    if (none) return (a.box[2] - a.box[0]) + (a.box[3] - a.box[1]);
    return std::max({e[0] - a.box[0], e[1] - a.box[1], a.box[2] - e[2], a.box[3] - e[3]});
  };
  std::stable_sort(gLeftOver.begin(), gLeftOver.end(),
                   [&](const PutAside& a, const PutAside& b) { return reach(a) > reach(b); });
  for (size_t i = 0; i < gLeftOver.size(); ++i) gLeft[gLeftOver[i].node] = i;
  return int32_t(gLeft.size());
}

DrawOrderItem* regenMeasureFinishItems(DrawingDb* db, DbList* list, int16_t depth, int16_t nested, int32_t* count) {
  if (gMode != 2 || !gOn || depth != 0 || nested || !db || !db->regenState) return nullptr;
  RegenState* st = db->regenState;
  if (st->ownerDrawing && st->ownerDrawing != db) return nullptr;
  size_t n = 0;
  for (const PutAside& a : gLeftOver) n += a.list == list;
  auto* items = static_cast<DrawOrderItem*>(hostMalloc(sizeof(DrawOrderItem) * (n ? n : 1)));
  if (!items) return nullptr;
  int32_t k = 0;
  for (const PutAside& a : gLeftOver)
    if (a.list == list) items[k++] = DrawOrderItem{a.node, DbHandle{}, DRAW_ORDER_ENTITY};
  *count = k;
  return items;
}

bool regenMeasureSkips(RegenWalk* w) {
  if (!gMode || !gOn) return false;
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  RegenState* owner = st ? ownerOf(db) : nullptr;
  if (!owner || owner->extentsKnown) return false;
  int16_t kind = w->header->kind;
  // The entities of the layout's own blocks, each read from its node; the others are reached
  // only through an insert or a reference, where their place in the walk is not their own.
  bool top = w->depth == 0 && !w->nested && w->node && (!st->ownerDrawing || st->ownerDrawing == db);
  auto left = gMode == 2 && top ? gLeft.find(w->node) : gLeft.end();
  if (gMode == 2 && top && left == gLeft.end()) {
    // Everything else of the layout was measured by the gathering draw: met here only after an
    // insert that was left over (its attributes) or when no list of the left-over entities could
    // be made for the walk. What ends a list or a sequence, and the sheet's viewports, still pass.
    if (kind == ENT_BLOCK || kind == ENT_ENDBLK || kind == ENT_SEQEND || kind == ENT_VIEWPORT) return false;
    if (kind == ENT_POLYLINE) regenSkipToSeqEnd(db, w->list);
    return true;
  }
  // A left-over entity found inside what the finishing draw has measured so far needs no box of
  // its own worked out again.
  if (left != gLeft.end() && inside(gLeftOver[left->second].box, owner->extents)) {
    ++gSkipped;
    return true;
  }
  double box[4];
  if (!regenEntityDeviceBox(w, box)) return false;
  if (box[0] > box[2] || inside(box, owner->extents)) {
    ++gSkipped;
    return true;
  }
  if (gMode == 1 && top) {
    gAside.push_back(PutAside{w->list, w->node, {box[0], box[1], box[2], box[3]}});
    return true;
  }
  if (gMode == 2 && top) ++gFinished;
  return false;
}

void regenSetMeasureSkipping(int on) { gOn = on ? 1 : 0; }
uint64_t regenMeasureSkippedCount() { return gSkipped; }
uint64_t regenMeasureFinishedCount() { return gFinished; }
void regenResetMeasureCounts() { gSkipped = gFinished = 0; }
