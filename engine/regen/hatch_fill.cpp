// Solid hatch fill: the loops that take part are chosen by the hatch style, then an x-ordered
// sweep cuts the area into vertical trapezoids, each filled as a four-corner area.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/host.h"
#include "engine/regen/fill.h"
#include "engine/regen/hatch.h"

namespace {

// One end of one boundary segment; also an entry of the active list.
struct HatchFillEvent {
  double x, y;
  double slope, intercept;
  int32_t id;  // k at the left end of segment k, -k at its right end
  uint32_t loop;
};

// A growable array of events from the host heap.
struct EventArray {
  HatchFillEvent* v = nullptr;
  size_t n = 0, cap = 0;
  ~EventArray() {
    if (v) hostFree(v);
  }
  bool reserve(size_t want) {
    if (want <= cap) return true;
    size_t c = cap ? cap : 64;
    while (c < want) c *= 2;
    auto* p = static_cast<HatchFillEvent*>(hostMalloc(c * sizeof(HatchFillEvent)));
    if (!p) return false;
    if (n) std::memcpy(p, v, n * sizeof(HatchFillEvent));
    if (v) hostFree(v);
    v = p;
    cap = c;
    return true;
  }
  bool push(const HatchFillEvent& e) {
    if (!reserve(n + 1)) return false;
    v[n++] = e;
    return true;
  }
};

struct LoopBox {
  double minX, minY, maxX, maxY;
};

LoopBox loopBox(const HatchLoop& l) {
  LoopBox b{1e300, 1e300, -1e300, -1e300};
  for (uint32_t k = 0; k < l.count; ++k)
    for (int e = 0; e < 2; ++e) {
      const double* p = l.seg + size_t(k) * 4 + 2 * e;
      b.minX = std::min(b.minX, p[0]), b.maxX = std::max(b.maxX, p[0]);
      b.minY = std::min(b.minY, p[1]), b.maxY = std::max(b.maxY, p[1]);
    }
  return b;
}

bool hatchBoxesOverlap(const LoopBox& a, const LoopBox& b) {
  return !(a.minX > b.maxX || a.maxX < b.minX || a.minY > b.maxY || a.maxY < b.minY);
}

// x ascending; equal x: y descending; equal y: slope descending.
bool hatchCompareEvents(const HatchFillEvent& a, const HatchFillEvent& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y > b.y;
  return a.slope > b.slope;
}

// Each segment's start within 0.01 of the previous end, and the first start of the last end.
bool loopClosed(const HatchLoop& l) {
  if (l.count == 0) return false;
  for (uint32_t k = 0; k < l.count; ++k) {
    const double* s = l.seg + size_t(k) * 4;
    const double* prevEnd = l.seg + size_t(k == 0 ? l.count - 1 : k - 1) * 4 + 2;
    if (std::fabs(s[0] - prevEnd[0]) > 0.01 || std::fabs(s[1] - prevEnd[1]) > 0.01) return false;
  }
  return true;
}

// The loop boxes bucketed on a grid over the box of all loops, so that the loops whose boxes
// meet one box are found without looking at every loop: two boxes that meet share a cell, as a
// point of both lies in one cell of each box's range. Empty when the buckets would take too
// much memory.
struct LoopGrid {
  int32_t cells = 0;  // per side
  double x0 = 0, y0 = 0, cw = 1, ch = 1;
  uint32_t* start = nullptr;  // cells * cells + 1 offsets
  uint32_t* list = nullptr;
  ~LoopGrid() {
    if (start) hostFree(start);
    if (list) hostFree(list);
  }
  int32_t cellX(double x) const { return clampCell(std::floor((x - x0) / cw)); }
  int32_t cellY(double y) const { return clampCell(std::floor((y - y0) / ch)); }
  int32_t clampCell(double c) const { return !(c >= 0) ? 0 : c >= cells - 1 ? cells - 1 : int32_t(c); }
};

constexpr size_t HATCH_MAX_GRID_ENTRIES = size_t(1) << 24;

bool buildLoopGrid(LoopGrid& g, uint32_t n, const HatchLoop* loops, const LoopBox* boxes, const LoopBox& all) {
  int32_t cells = int32_t(std::ceil(std::sqrt(double(n))));
  if (cells > 1024) cells = 1024;
  if (cells < 1 || !(all.maxX >= all.minX) || !(all.maxY >= all.minY)) return false;
  g.cells = cells;
  g.x0 = all.minX, g.y0 = all.minY;
  g.cw = (all.maxX - all.minX) / cells, g.ch = (all.maxY - all.minY) / cells;
  if (!(g.cw > 0) || !std::isfinite(g.cw)) g.cw = 1;
  if (!(g.ch > 0) || !std::isfinite(g.ch)) g.ch = 1;
  size_t count = size_t(cells) * size_t(cells);
  size_t entries = 0;
  for (uint32_t f = 0; f < n; ++f) {
    if (loops[f].count == 0) continue;
    entries += size_t(g.cellX(boxes[f].maxX) - g.cellX(boxes[f].minX) + 1) *
               size_t(g.cellY(boxes[f].maxY) - g.cellY(boxes[f].minY) + 1);
    if (entries > HATCH_MAX_GRID_ENTRIES) return false;
  }
  g.start = static_cast<uint32_t*>(hostMalloc((count + 1) * sizeof(uint32_t)));
  g.list = static_cast<uint32_t*>(hostMalloc((entries ? entries : 1) * sizeof(uint32_t)));
  uint32_t* fill = static_cast<uint32_t*>(hostMalloc(count * sizeof(uint32_t)));
  if (!g.start || !g.list || !fill) {
    if (fill) hostFree(fill);
    return false;
  }
  std::memset(g.start, 0, (count + 1) * sizeof(uint32_t));
  auto each = [&](uint32_t f, auto&& visit) {
    for (int32_t cy = g.cellY(boxes[f].minY); cy <= g.cellY(boxes[f].maxY); ++cy)
      for (int32_t cx = g.cellX(boxes[f].minX); cx <= g.cellX(boxes[f].maxX); ++cx)
        visit(size_t(cy) * size_t(cells) + size_t(cx));
  };
  for (uint32_t f = 0; f < n; ++f)
    if (loops[f].count) each(f, [&](size_t c) { ++g.start[c + 1]; });
  for (size_t c = 0; c < count; ++c) g.start[c + 1] += g.start[c];
  std::memcpy(fill, g.start, count * sizeof(uint32_t));
  for (uint32_t f = 0; f < n; ++f)
    if (loops[f].count) each(f, [&](size_t c) { g.list[fill[c]++] = f; });
  hostFree(fill);
  return true;
}

}  // namespace

int16_t hatchPointInLoop(const HatchLoop* loop, double x, double y, int16_t* onVertex, double tol) {
  int16_t inside = 0;
  for (uint32_t k = 0; k < loop->count; ++k) {
    const double* s = loop->seg + size_t(k) * 4;
    const double* e = s + 2;
    if ((std::fabs(s[0] - x) < tol && std::fabs(s[1] - y) < tol) ||
        (std::fabs(e[0] - x) < tol && std::fabs(e[1] - y) < tol)) {
      *onVertex = 1;
      return 1;
    }
    if ((y >= s[1] && y < e[1]) || (y >= e[1] && y < s[1])) {
      double cross = e[0] + (s[0] - e[0]) * (y - e[1]) / (s[1] - e[1]);
      if (std::fabs(x - cross) < tol) return 1;
      if (x < cross) inside ^= 1;
    }
  }
  return inside;
}

void hatchSelectLoops(uint32_t n, HatchLoop* loops, int16_t style) {
  LoopBox* boxes = static_cast<LoopBox*>(hostMalloc(size_t(n) * sizeof(LoopBox)));
  int32_t* depth = static_cast<int32_t*>(hostMalloc(size_t(n) * sizeof(int32_t)));
  if (!boxes || !depth) {
    // Without room to choose, every loop takes part.
    if (boxes) hostFree(boxes);
    if (depth) hostFree(depth);
    return;
  }
  LoopBox all{1e300, 1e300, -1e300, -1e300};
  for (uint32_t i = 0; i < n; ++i) {
    boxes[i] = loopBox(loops[i]);
    depth[i] = 0;
    if (loops[i].count == 0) continue;
    all.minX = std::min(all.minX, boxes[i].minX), all.minY = std::min(all.minY, boxes[i].minY);
    all.maxX = std::max(all.maxX, boxes[i].maxX), all.maxY = std::max(all.maxY, boxes[i].maxY);
  }
  double tol = std::max(all.maxX - all.minX, all.maxY - all.minY) / 1e5;
  // With many loops, each loop is set against those whose boxes meet its own, found on a grid;
  // whether a loop is dropped does not depend on the order in which they are met.
  LoopGrid grid;
  bool gridded = n > 32 && buildLoopGrid(grid, n, loops, boxes, all);
  uint32_t* seen = gridded ? static_cast<uint32_t*>(hostMalloc(size_t(n) * sizeof(uint32_t))) : nullptr;
  uint32_t* near = gridded ? static_cast<uint32_t*>(hostMalloc(size_t(n) * sizeof(uint32_t))) : nullptr;
  if (!seen || !near) gridded = false;
  if (seen) std::memset(seen, 0xff, size_t(n) * sizeof(uint32_t));
  auto textBox = [&](uint32_t i) { return (loops[i].flags & HATCH_LOOP_TEXTBOX) != 0; };
  for (uint32_t r = 0; r < n; ++r) {
    HatchLoop& lr = loops[r];
    // A text box is a hole whatever the style, and lies over the fill, not nested in it.
    if (lr.count == 0 || textBox(r)) continue;
    bool dropped = false;
    uint32_t nearCount = n;
    if (gridded) {
      nearCount = 0;
      for (int32_t cy = grid.cellY(boxes[r].minY); cy <= grid.cellY(boxes[r].maxY); ++cy)
        for (int32_t cx = grid.cellX(boxes[r].minX); cx <= grid.cellX(boxes[r].maxX); ++cx) {
          size_t c = size_t(cy) * size_t(grid.cells) + size_t(cx);
          for (uint32_t e = grid.start[c]; e < grid.start[c + 1]; ++e) {
            uint32_t f = grid.list[e];
            if (seen[f] == r) continue;
            seen[f] = r;
            near[nearCount++] = f;
          }
        }
      std::sort(near, near + nearCount);
    }
    for (uint32_t q = 0; q < nearCount && !dropped; ++q) {
      uint32_t f = gridded ? near[q] : q;
      if (f == r || loops[f].count == 0 || textBox(f) || !hatchBoxesOverlap(boxes[r], boxes[f])) continue;
      int16_t onVertex = 0;
      bool inside = true;
      for (uint32_t k = 0; k < lr.count && inside; ++k)
        inside = hatchPointInLoop(&loops[f], lr.seg[size_t(k) * 4], lr.seg[size_t(k) * 4 + 1], &onVertex, tol) != 0;
      if (!inside) continue;
      ++depth[r];
      if (onVertex) {
        lr.count = 0;
        dropped = true;
      }
      if (style != 0 && depth[r] > 1) break;
    }
    if (dropped) continue;
    // The writer's flags say which loops bound the area; a loop without them is placed by how
    // deep it lies.
    bool external = (lr.flags & HATCH_LOOP_EXTERNAL) != 0, outermost = (lr.flags & HATCH_LOOP_OUTERMOST) != 0;
    bool keep = true;
    if (style == 1)
      keep = external || outermost || depth[r] <= 1;
    else if (style == 2)
      keep = external || (!outermost && depth[r] == 0);
    if (!keep) lr.count = 0;
  }
  if (seen) hostFree(seen);
  if (near) hostFree(near);
  hostFree(boxes);
  hostFree(depth);
}

int16_t hatchFill(DrawingDb* db, Mat4* viewports, uint32_t loopCount, HatchLoop* loops, int16_t style,
                  double elevation) {
  if (style < 0 || style > 2) style = 0;
  if (loopCount > 1) hatchSelectLoops(loopCount, loops, style);
  EventArray events, active;
  auto outOfMemory = [] {
    gEngine->errorCode = HATCH_ERR_MEMORY;
    if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
    return int16_t(0);
  };
  int32_t id = 0;
  for (uint32_t i = 0; i < loopCount; ++i) {
    const HatchLoop& l = loops[i];
    if (l.count == 0 || !loopClosed(l)) continue;
    if (!events.reserve(events.n + size_t(l.count) * 2)) return outOfMemory();
    for (uint32_t k = 0; k < l.count; ++k) {
      const double* s = l.seg + size_t(k) * 4;
      const double *a = s, *b = s + 2;
      if (!(std::fabs(b[0] - a[0]) > 1e-12)) continue;
      if (b[0] < a[0]) std::swap(a, b);
      double slope = (b[1] - a[1]) / (b[0] - a[0]);
      double intercept = a[1] - a[0] * slope;
      // A slope too steep to hold acts like a vertical segment.
      if (!std::isfinite(slope) || !std::isfinite(intercept)) continue;
      if (id == INT32_MAX) return outOfMemory();
      ++id;
      events.v[events.n++] = {a[0], a[1], slope, intercept, id, i};
      events.v[events.n++] = {b[0], b[1], slope, intercept, -id, i};
    }
  }
  if (events.n == 0) return 1;
  // Inside flags of the text-box loops while a slab is walked from top to bottom.
  uint8_t* inText = static_cast<uint8_t*>(hostMalloc(loopCount));
  if (!inText) return outOfMemory();
  std::memset(inText, 0, loopCount);
  struct Release {
    uint8_t* p;
    ~Release() { hostFree(p); }
  } release{inText};
  EventArray before;
  std::sort(events.v, events.v + events.n, hatchCompareEvents);
  double extent = events.v[events.n - 1].x - events.v[0].x;
  double tol = extent / 1e5;
  double X = events.v[0].x;
  for (size_t k = 0; k < events.n;) {
    const HatchFillEvent& e = events.v[k];
    if (std::fabs(e.x - X) >= tol) {
      X = e.x;
      // Down the slab: the boundary loops alternate inside and outside; while the walk is
      // inside a text box nothing is filled, wherever the box lies.
      if (!before.reserve(active.n)) return outOfMemory();
      std::memcpy(before.v, active.v, active.n * sizeof(HatchFillEvent));
      for (size_t i = 0; i < active.n; ++i) {
        active.v[i].x = X;
        active.v[i].y = active.v[i].slope * X + active.v[i].intercept;
      }
      bool odd = false;
      int32_t textDepth = 0;
      for (size_t i = 0; i + 1 < active.n; ++i) {
        uint32_t li = active.v[i].loop;
        if (loops[li].flags & HATCH_LOOP_TEXTBOX) {
          textDepth += inText[li] ? -1 : 1;
          inText[li] ^= 1;
        } else {
          odd = !odd;
        }
        if (!odd || textDepth != 0) continue;
        const HatchFillEvent &a0 = before.v[i], &b0 = before.v[i + 1];
        const HatchFillEvent &a = active.v[i], &b = active.v[i + 1];
        double aOld[3] = {a0.x, a0.y, elevation}, bOld[3] = {b0.x, b0.y, elevation};
        double aNew[3] = {a.x, a.y, elevation}, bNew[3] = {b.x, b.y, elevation};
        if (aOld[0] == bOld[0] && aOld[1] == bOld[1])
          regenFillQuad(db, aNew, bNew, bOld, aOld, viewports);
        else
          regenFillQuad(db, bOld, aOld, bNew, aNew, viewports);
      }
      for (size_t i = 0; i < active.n; ++i) inText[active.v[i].loop] = 0;
      continue;
    }
    if (e.id < 0) {
      for (size_t i = 0; i < active.n; ++i)
        if (active.v[i].id == -e.id) {
          std::memmove(active.v + i, active.v + i + 1, (active.n - i - 1) * sizeof(HatchFillEvent));
          --active.n;
          break;
        }
    } else {
      size_t at = 0;
      while (at < active.n && (active.v[at].y > e.y || (active.v[at].y == e.y && active.v[at].slope > e.slope))) ++at;
      if (!active.reserve(active.n + 1)) return outOfMemory();
      std::memmove(active.v + at + 1, active.v + at, (active.n - at) * sizeof(HatchFillEvent));
      active.v[at] = e;
      ++active.n;
    }
    ++k;
  }
  return 1;
}

void hatchFillContours(DrawingDb* db, Mat4* viewports, uint16_t n, const uint16_t* counts, MemBlob** streams) {
  if (!db || !counts || !streams || n == 0) return;
  size_t total = 0;
  for (uint16_t i = 0; i < n; ++i) total += counts[i];
  if (total == 0) return;
  size_t room = total + 2 * size_t(n);
  auto* pts = static_cast<double(*)[3]>(hostMalloc(room * sizeof(double[3])));
  auto* got = static_cast<uint16_t*>(hostMalloc(size_t(n) * sizeof(uint16_t)));
  auto* first = static_cast<size_t*>(hostMalloc(size_t(n) * sizeof(size_t)));
  if (!pts || !got || !first) {
    if (pts) hostFree(pts);
    if (got) hostFree(got);
    if (first) hostFree(first);
    return;
  }
  std::memset(pts, 0, room * sizeof(double[3]));
  // The start point of each segment; a stream shorter than its count gives what it holds.
  size_t at = 0;
  for (uint16_t i = 0; i < n; ++i) {
    got[i] = 0;
    BlobStream* s = streams[i] ? blobOpenRead(streams[i]) : nullptr;
    if (!s) continue;
    // The segments that lie whole in the loaded chunk are read as a run; one that crosses into
    // the next chunk by itself.
    for (uint16_t k = 0; k < counts[i];) {
      constexpr int32_t kRun = 128;
      double seg[4 * kRun];
      int32_t run = s->available / 32;
      run = run > kRun ? kRun : run;
      run = run > counts[i] - k ? counts[i] - k : run;
      if (run < 1) run = 1;
      if (!blobReadDoubles(s, seg, 4 * run)) break;
      for (int32_t j = 0; j < run; ++j) {
        pts[at][0] = seg[4 * j], pts[at][1] = seg[4 * j + 1];
        ++at, ++got[i];
      }
      k = uint16_t(k + run);
    }
    blobClose(s);
  }
  if (gDevice->hostPolyPolygon) {
    regenFillPolyPolygon(db, pts, got, n, viewports);
  } else {
    // One polygon: after the last contour, back across each contour's start to the previous
    // contour's end, so a single fill covers them all.
    size_t end = at;
    size_t f = 0;
    for (uint16_t i = 0; i < n; ++i) first[i] = f, f += got[i];
    for (int q = n - 1; q >= 1; --q) {
      if (got[q] == 0 || got[q - 1] == 0) continue;
      const double* a = pts[first[q]];
      const double* z = pts[first[q] + got[q] - 1];
      if (z[0] != a[0] || z[1] != a[1]) std::memcpy(pts[end++], a, sizeof(double[3]));
      std::memcpy(pts[end++], pts[first[q - 1] + got[q - 1] - 1], sizeof(double[3]));
    }
    // A joined outline beyond one polygon's count is sent contour by contour.
    if (end <= 65535) {
      uint16_t one = uint16_t(end);
      regenFillPolyPolygon(db, pts, &one, 1, viewports);
    } else {
      for (uint16_t i = 0; i < n; ++i)
        if (got[i]) regenFillPolyPolygon(db, pts + first[i], &got[i], 1, viewports);
    }
  }
  hostFree(pts);
  hostFree(got);
  hostFree(first);
}
