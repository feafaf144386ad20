// Polygon meshes (POLYLINE flag 16) and polyface meshes (flag 64) as wireframes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/core/tables.h"
#include "engine/regen/device_protocol.h"
#include "engine/regen/line.h"
#include "engine/regen/pending_regen.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/walk.h"
#include "engine/core/error_codes.h"

namespace {

struct Point3 {
  double p[3];
};

struct MeshReader {
  RegenWalk* w;
  const Point3* saved;  // the first row again, for the closing row; null: read the list
  int32_t savedNext;
  int32_t savedCount;
  bool ended;  // SEQEND (or the list's end) was read
};

// Every mesh line: continuous, no thickness, its own serial.
void meshLine(RegenWalk* w, const double a[3], const double b[3]) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  Mat4 none;
  matSetIdentity(none);
  double p[3] = {a[0], a[1], a[2]}, q[3] = {b[0], b[1], b[2]};
  st->entitySerial += st->linetypeRestart;
  regenDrawLine(db, p, q, none, w->viewports, nullptr, nullptr, nullptr, st->entitySerial, 0.0);
}

// The next VERTEX of the list into the current record; false at SEQEND or the list's end.
bool nextVertex(RegenWalk* w, bool* ended) {
  EntityHeader* h = w->header;
  while (regenNextEntity(w->db, w->list, w->depth > 0 ? 1 : 0)) {
    if (h->kind == ENT_SEQEND) break;
    if (h->kind != ENT_VERTEX) continue;
    h->thickness = 0.0;
    return true;
  }
  *ended = true;
  return false;
}

bool nextPoint(MeshReader& r, double out[3]) {
  if (r.saved) {
    if (r.savedNext >= r.savedCount) return false;
    std::memcpy(out, r.saved[r.savedNext++].p, sizeof(double) * 3);
    return true;
  }
  if (r.ended || !nextVertex(r.w, &r.ended)) return false;
  std::memcpy(out, r.w->record->vertex.p10, sizeof(double) * 3);
  return true;
}

void outline(RegenWalk* w, const double a[3], const double b[3], const double c[3], const double d[3]) {
  meshLine(w, a, b);
  meshLine(w, b, c);
  meshLine(w, c, d);
  meshLine(w, d, a);
}

// One more row of the grid against the previous one (prev, n points): 1 when it is complete.
int16_t drawRow(MeshReader& r, Point3* prev, int32_t n, bool closedN) {
  Point3 prev0 = prev[0], first, cur, q;
  if (!nextPoint(r, first.p)) return 0;
  cur = first;
  for (int32_t j = 0; j + 1 < n; ++j) {
    if (!nextPoint(r, q.p)) return 0;
    meshLine(r.w, prev[j].p, cur.p);
    meshLine(r.w, cur.p, q.p);
    if (j + 2 == n) meshLine(r.w, q.p, prev[j + 1].p);
    prev[j] = cur;
    cur = q;
  }
  if (closedN) outline(r.w, prev[n - 1].p, prev0.p, first.p, cur.p);
  prev[n - 1] = cur;
  return 1;
}

void drawPolygonMesh(RegenWalk* w, const EntPolyline& pl) {
  DrawingDb* db = w->db;
  int32_t M = pl.mCount, N = pl.nCount;
  MeshReader r{w, nullptr, 0, 0, false};
  if (pl.curveType != 0 && pl.mDensity != 0 && pl.nDensity != 0) {
    M = pl.mDensity;
    N = pl.nDensity;
    double skip[3];
    nextPoint(r, skip);
  }
  if (M <= 0 || N <= 0) return;
  DbListLink* firstVertex = dbListCurrent(w->list);
  // The previous row is as long as the mesh is wide.
  auto* prev = static_cast<Point3*>(hostMalloc(sizeof(Point3) * size_t(N)));
  if (!prev) {
    engReportNoMemory(ENG_ERR_MESH_MEMORY);
    return;
  }
  int32_t taken = 0;
  for (; taken < N; ++taken) {
    if (!nextPoint(r, prev[taken].p)) break;
    if (taken > 0) meshLine(w, prev[taken - 1].p, prev[taken].p);
  }
  const bool closedM = (pl.flags & 1) != 0, closedN = (pl.flags & 32) != 0;
  if (taken == N) {
    Point3* saved = nullptr;
    if (closedM) {
      saved = static_cast<Point3*>(hostMalloc(sizeof(Point3) * size_t(N)));
      if (saved)
        std::memcpy(saved, prev, sizeof(Point3) * size_t(N));
      else
        engReportNoMemory(ENG_ERR_MESH_ROW_MEMORY);
    }
    bool complete = true;
    for (int32_t row = 1; row < M && complete; ++row) complete = drawRow(r, prev, N, closedN) != 0;
    if (complete && closedM) {
      bool ended = r.ended;
      if (saved) {
        r.saved = saved;
        r.savedNext = 0;
        r.savedCount = N;
        drawRow(r, prev, N, closedN);
        r.saved = nullptr;
      } else {
        // Without a copy the first row is read from the list again.
        DbListLink* here = dbListCurrent(w->list);
        dbListSetCursor(w->list, firstVertex);
        r.ended = false;
        drawRow(r, prev, N, closedN);
        dbListSetCursor(w->list, here);
      }
      r.ended = ended;
    }
    if (saved) hostFree(saved);
  }
  hostFree(prev);
  if (!r.ended) regenSkipToSeqEnd(db, w->list);
}

void drawPolyfaceMesh(RegenWalk* w) {
  DrawingDb* db = w->db;
  EntityHeader* h = w->header;
  const HeaderVars* hv = db->headerVars;
  DbListLink* start = dbListCurrent(w->list);
  // Position vertices by number; entry 0 stands for "no vertex".
  std::vector<Point3> table(1, Point3{{0, 0, 0}});
  bool ended = false;
  while (nextVertex(w, &ended)) {
    const EntVertex& v = w->record->vertex;
    if (v.flags & 64) table.push_back(Point3{{v.p10[0], v.p10[1], v.p10[2]}});
  }
  dbListSetCursor(w->list, start);
  ended = false;
  const int32_t positions = int32_t(table.size()) - 1;
  bool positionsSeen = false;
  auto valid = [&](int32_t k) { return k > 0 && k <= positions; };
  while (nextVertex(w, &ended)) {
    const EntVertex& v = w->record->vertex;
    if ((v.flags & 64) && (v.flags & 128)) positionsSeen = true;
    if (!(v.flags & 128) || (v.flags & 64) || !positionsSeen) continue;
    int16_t colour = h->colour;
    if (colour == 0) {
      colour = w->byBlockColour;
    } else if (colour == 256) {
      LayerRecord layer;
      colour = tblFindLayer(db, &h->layer, &layer) ? int16_t(std::abs(layer.colour)) : 7;
    }
    regenSetColor(db, engColorMap[colour & 0xFF]);
    const int n = std::min<int>(v.indexCount, 4);
    int16_t index[4];
    std::memcpy(index, v.index, sizeof index);
    int32_t prev = 0;
    for (int i = 0; i < n; ++i) {
      int32_t k = std::abs(int32_t(index[i]));
      // An edge that names a vertex the mesh does not have is left out.
      if (prev > 0 && valid(prev) && valid(k)) meshLine(w, table[size_t(prev)].p, table[size_t(k)].p);
      prev = (hv && hv->SPLFRAME) ? k : index[i];
    }
    int32_t k0 = n > 0 ? std::abs(int32_t(index[0])) : 0;
    if (prev > 0 && valid(prev) && valid(k0)) meshLine(w, table[size_t(prev)].p, table[size_t(k0)].p);
  }
}

}  // namespace

void regenDrawMeshEntity(RegenWalk* w) {
  DrawingDb* db = w->db;
  RegenState* st = db->regenState;
  const EntPolyline pl = w->record->polyline;
  // Mesh vertices are world points, never dashed.
  const int16_t saved3d = st->polyline3d;
  st->polyline3d = 1;
  if (pl.flags & 64)
    drawPolyfaceMesh(w);
  else
    drawPolygonMesh(w, pl);
  st->polyline3d = saved3d;
}
