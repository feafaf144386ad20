#include "engine/regen/contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/host.h"

namespace {

PolyPoint* copyPoints(int32_t count, const PolyPoint* points) {
  if (count <= 0) return nullptr;
  auto* v = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(count)));
  if (v && points) std::memcpy(v, points, sizeof(PolyPoint) * size_t(count));
  return v;
}

double cross(const PolyPoint& o, const PolyPoint& a, const PolyPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double signedArea(const VertexList& c) {
  double s = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    const PolyPoint& p = c.vertices[i];
    const PolyPoint& q = c.vertices[(i + 1) % c.count];
    s += p.x * q.y - q.x * p.y;
  }
  return s / 2;
}

// Convex and simple: every turn the same way and one full turn in all.
bool isConvex(const VertexList& c) {
  if (c.count < 3) return false;
  int sign = 0;
  double turning = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    const PolyPoint& a = c.vertices[i];
    const PolyPoint& b = c.vertices[(i + 1) % c.count];
    const PolyPoint& d = c.vertices[(i + 2) % c.count];
    double z = cross(a, b, d);
    if (z != 0) {
      int s = z > 0 ? 1 : -1;
      if (sign && s != sign) return false;
      sign = s;
    }
    double a1 = std::atan2(b.y - a.y, b.x - a.x), a2 = std::atan2(d.y - b.y, d.x - b.x);
    if ((a.x == b.x && a.y == b.y) || (b.x == d.x && b.y == d.y)) continue;
    double t = a2 - a1;
    while (t > M_PI) t -= 2 * M_PI;
    while (t < -M_PI) t += 2 * M_PI;
    turning += t;
  }
  return sign != 0 && std::fabs(std::fabs(turning) - 2 * M_PI) < 1e-6;
}

// Convex hull (monotone chain), counter-clockwise, into out (count points at most).
int32_t convexHull(const ContourSet* set, PolyPoint* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < set->count; ++i)
    for (int32_t k = 0; k < set->contours[i].count; ++k) out[n++] = set->contours[i].vertices[k];
  std::sort(out, out + n, [](const PolyPoint& a, const PolyPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (n < 3) return n;
  PolyPoint* tmp = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(2 * n)));
  if (!tmp) return 0;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(tmp[k - 2], tmp[k - 1], out[i]) <= 0) --k;
    tmp[k++] = out[i];
  }
  for (int32_t i = n - 2, lo = k + 1; i >= 0; --i) {
    while (k >= lo && cross(tmp[k - 2], tmp[k - 1], out[i]) <= 0) --k;
    tmp[k++] = out[i];
  }
  int32_t m = k - 1;
  std::memcpy(out, tmp, sizeof(PolyPoint) * size_t(m));
  hostFree(tmp);
  return m;
}

// Clips one contour by the convex polygon c (orientation sign s). Returns a new array of
// *n points (null when nothing is left or memory ran out).
PolyPoint* clipConvex(const VertexList& subject, const PolyPoint* c, int32_t cn, double s, int32_t* n) {
  int32_t count = subject.count;
  PolyPoint* in = copyPoints(count, subject.vertices);
  for (int32_t e = 0; e < cn && in && count > 0; ++e) {
    const PolyPoint& a = c[e];
    const PolyPoint& b = c[(e + 1) % cn];
    // Each input edge gives at most two output points.
    auto* out = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(2 * count)));
    if (!out) {
      hostFree(in);
      in = nullptr;
      break;
    }
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i) {
      const PolyPoint& p = in[(i + count - 1) % count];
      const PolyPoint& q = in[i];
      double dp = s * cross(a, b, p), dq = s * cross(a, b, q);
      bool crosses = (dp < 0 && dq > 0) || (dp > 0 && dq < 0);
      if (crosses) out[m++] = {p.x + (q.x - p.x) * dp / (dp - dq), p.y + (q.y - p.y) * dp / (dp - dq)};
      if (dq >= 0) out[m++] = q;
    }
    hostFree(in);
    in = out;
    count = m;
  }
  if (!in || count < 3) {
    hostFree(in);
    *n = 0;
    return nullptr;
  }
  *n = count;
  return in;
}

int32_t totalPoints(const ContourSet* set) {
  int32_t n = 0;
  for (int32_t i = 0; i < set->count; ++i) n += set->contours[i].count;
  return n;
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
  ContourSet out{0, nullptr, nullptr};
  const ContourSet* subject = a;
  const ContourSet* clip = b;
  if (!(b->count == 1 && isConvex(b->contours[0])) && a->count == 1 && isConvex(a->contours[0])) {
    subject = b;
    clip = a;
  }
  int32_t clipTotal = totalPoints(clip);
  PolyPoint* hull = static_cast<PolyPoint*>(hostMalloc(sizeof(PolyPoint) * size_t(clipTotal + 1)));
  if (hull && subject->count > 0) {
    int32_t cn;
    if (clip->count == 1 && isConvex(clip->contours[0])) {
      cn = clip->contours[0].count;
      std::memcpy(hull, clip->contours[0].vertices, sizeof(PolyPoint) * size_t(cn));
    } else {
      cn = convexHull(clip, hull);
    }
    VertexList hv{cn, hull};
    double area = cn >= 3 ? signedArea(hv) : 0;
    if (area != 0) {
      double s = area > 0 ? 1 : -1;
      for (int32_t i = 0; i < subject->count; ++i) {
        if (subject->contours[i].count < 3) continue;
        int32_t m = 0;
        PolyPoint* piece = clipConvex(subject->contours[i], hull, cn, s, &m);
        if (piece) polyAddContour(&out, m, piece, subject->holes[i]);
        hostFree(piece);
      }
    }
  }
  hostFree(hull);
  *result = out;
  return out.count;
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
