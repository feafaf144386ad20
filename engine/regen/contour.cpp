#include "engine/regen/contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/host.h"
#include "engine/regen/clipper.h"

namespace {

PolyPoint* copyPoints(int32_t count, const PolyPoint* points) {
  if (count <= 0) return nullptr;
  auto* v = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(count)));
  if (v && points) std::memcpy(v, points, sizeof(PolyPoint) * size_t(count));
  return v;
}

}  // namespace

void polyFreeContourSet(ContourSet* set) {
  if (!set) return;
  for (int32_t i = 0; i < set->count; ++i) hostFree(set->contours[i].vertices);
  hostFree(set->contours);
  hostFree(set->holes);
  set->count = 0;
  set->contours = nullptr;
  set->holes = nullptr;
}

VertexList* polySetFromPoints(ContourSet* set, int32_t count, const PolyPoint* points) {
  set->count = 0;
  set->contours = nullptr;
  set->holes = nullptr;
  auto* list = static_cast<VertexList*>(hostMalloc(sizeof(VertexList)));
  auto* holes = static_cast<int32_t*>(hostMalloc(sizeof(int32_t)));
  PolyPoint* v = copyPoints(count, points);
  if (!list || !holes || (count > 0 && !v)) {
    hostFree(list);
    hostFree(holes);
    hostFree(v);
    return nullptr;
  }
  list->count = count > 0 ? count : 0;
  list->vertices = v;
  holes[0] = 0;
  set->count = 1;
  set->contours = list;
  set->holes = holes;
  return list;
}

void polySetAllocate(ContourSet* set, int32_t n, const int32_t* counts) {
  set->count = 0;
  set->contours = nullptr;
  set->holes = nullptr;
  if (n <= 0) return;
  auto* lists = static_cast<VertexList*>(hostMalloc(sizeof(VertexList) * size_t(n)));
  auto* holes = static_cast<int32_t*>(hostMalloc(sizeof(int32_t) * size_t(n)));
  if (!lists || !holes) {
    hostFree(lists);
    hostFree(holes);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    lists[i].count = counts[i] > 0 ? counts[i] : 0;
    lists[i].vertices = copyPoints(lists[i].count, nullptr);
    if (lists[i].count && !lists[i].vertices) lists[i].count = 0;
    holes[i] = 0;
  }
  set->count = n;
  set->contours = lists;
  set->holes = holes;
}

void polyAddContour(ContourSet* set, int32_t count, const PolyPoint* points, int32_t hole) {
  int32_t n = set->count;
  auto* lists = static_cast<VertexList*>(hostMalloc(sizeof(VertexList) * size_t(n + 1)));
  auto* holes = static_cast<int32_t*>(hostMalloc(sizeof(int32_t) * size_t(n + 1)));
  if (count < 0) count = 0;
  PolyPoint* v = copyPoints(count, nullptr);
  if (!lists || !holes || (count && !v)) {
    hostFree(lists);
    hostFree(holes);
    hostFree(v);
    return;
  }
  if (n) {
    std::memcpy(lists, set->contours, sizeof(VertexList) * size_t(n));
    std::memcpy(holes, set->holes, sizeof(int32_t) * size_t(n));
  }
  hostFree(set->contours);
  hostFree(set->holes);
  if (points && count) std::memcpy(v, points, sizeof(PolyPoint) * size_t(count));
  lists[n] = {count, v};
  holes[n] = hole;
  set->contours = lists;
  set->holes = holes;
  set->count = n + 1;
}

void polySetCopy(ContourSet* dst, const ContourSet* src) {
  dst->count = 0;
  dst->contours = nullptr;
  dst->holes = nullptr;
  for (int32_t i = 0; i < src->count; ++i)
    polyAddContour(dst, src->contours[i].count, src->contours[i].vertices, src->holes[i]);
}

void polySetFree(ContourSet* set) { polyFreeContourSet(set); }
int32_t polySetCount(const ContourSet* set) { return set->count; }
int32_t polySetVertexCount(const ContourSet* set, int32_t i) { return set->contours[i].count; }
PolyPoint* polySetVertices(const ContourSet* set, int32_t i) { return set->contours[i].vertices; }

int32_t polyIntersect(const ContourSet* a, const ContourSet* b, ContourSet* result) {
  // The clipper never writes an operand that is not also the result.
  polyClip(POLY_INTERSECTION, const_cast<ContourSet*>(a), const_cast<ContourSet*>(b), result);
  return result->count;
}

int16_t polyPointInContour(const PolyPoint* point, int32_t count, const PolyPoint* vertices, double tolerance) {
  int16_t inside = 0;
  double tol2 = tolerance * tolerance;
  double px = point->x, py = point->y;
  for (int32_t i = 0; i < count; ++i) {
    const PolyPoint& p = vertices[i == 0 ? count - 1 : i - 1];
    const PolyPoint& v = vertices[i];
    double dx = v.x - p.x, dy = v.y - p.y, fx = px - p.x, fy = py - p.y;
    double len2 = dx * dx + dy * dy;
    double near2;
    double t = len2 > 0 ? (dx * fx + dy * fy) / len2 : 0;
    if (len2 >= tol2 && t > 0 && t < 1) {
      double ex = fx - t * dx, ey = fy - t * dy;
      near2 = ex * ex + ey * ey;
    } else if (len2 >= tol2 && t >= 1) {
      near2 = (px - v.x) * (px - v.x) + (py - v.y) * (py - v.y);
    } else {
      near2 = fx * fx + fy * fy;
    }
    if (near2 <= tol2) return 1;
    if ((p.y <= py && v.y > py) || (v.y <= py && p.y > py)) {
      double x = v.x + (p.x - v.x) * (py - v.y) / (p.y - v.y);
      if (std::fabs(px - x) < tolerance) return 1;
      if (px < x) inside ^= 1;
    }
  }
  return inside;
}

int16_t polyPointInSet(const PolyPoint* point, const ContourSet* set, double tolerance) {
  int32_t sum = 0;
  for (int32_t i = 0; i < set->count; ++i)
    if (polyPointInContour(point, set->contours[i].count, set->contours[i].vertices, tolerance))
      sum += set->holes[i] ? -1 : 1;
  return sum > 0 ? 1 : 0;
}
