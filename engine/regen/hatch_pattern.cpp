// Pattern hatches: each pattern line is a family of parallel members; every member that crosses
// the boundary box is cut by the loops, and the spans inside are drawn with the family's dashes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/host.h"
#include "engine/core/tables.h"
#include "engine/regen/hatch.h"
#include "engine/regen/line.h"
#include "engine/regen/regen_state.h"
#include "engine/text/text.h"

namespace {

// Members of one family are never denser than this across the boundary box; a family that
// would need more is not drawn (its lines would lie far below any device resolution).
constexpr double HATCH_MAX_MEMBERS = 4e6;
// A span whose dashes would need more pieces than this is drawn continuous.
constexpr double HATCH_MAX_DASH_PIECES = 4e6;

void outOfMemory() {
  gEngine->errorCode = HATCH_ERR_MEMORY;
  if (gEngine->outOfMemoryHook) gEngine->outOfMemoryHook(2);
}

// One crossing of a member with a loop.
struct Crossing {
  double x, y;
  int32_t loop;
};

template <class T>
struct HeapArray {
  T* v = nullptr;
  size_t n = 0, cap = 0;
  ~HeapArray() {
    if (v) hostFree(v);
  }
  bool reserve(size_t want) {
    if (want <= cap) return true;
    size_t c = cap ? cap : 32;
    while (c < want) c *= 2;
    T* p = static_cast<T*>(hostMalloc(c * sizeof(T)));
    if (!p) return false;
    if (n) std::memcpy(p, v, n * sizeof(T));
    if (v) hostFree(v);
    v = p;
    cap = c;
    return true;
  }
  bool push(const T& x) {
    if (!reserve(n + 1)) return false;
    v[n++] = x;
    return true;
  }
};

// Everything one family's members need.
struct MemberContext {
  DrawingDb* db;
  Mat4* viewports;
  const double (*block)[4];
  const LinetypeRecord* linetype;
  DrawingDb* linetypeDb;
  double elevation;
  uint32_t loopCount;
  const HatchLoop* loops;
  double eps;  // a distance from a member below this puts a point on it
  // Family.
  bool vertical;
  double k, c, s;
  double nx, ny;  // unit normal of the members
  double ux, uy;  // unit direction of the members
  const double* dashes;
  int16_t dashCount;
  double patternLength;
  // Work.
  HeapArray<Crossing>* hits;
  uint8_t* inside;  // per loop
  bool failed;
  // The loops that may cross the member being drawn, given by the numbers over all loops in
  // order of their segments that may (null: every loop).
  const uint32_t* candidates;
  size_t candidateCount;
  const uint32_t* loopOfSegment;  // the loop of each segment number
};

bool hatchLineMeetsBox(const double P[2], bool vertical, double k, const double mn[2], const double mx[2]) {
  if (vertical) return mn[0] <= P[0] && P[0] <= mx[0];
  if (std::fabs(k) >= 1e-6) {
    double e = P[1] - k * P[0];
    double y0 = k * mn[0] + e, y1 = k * mx[0] + e;
    double x0 = (mn[1] - e) / k, x1 = (mx[1] - e) / k;
    return (y0 >= mn[1] && y0 <= mx[1]) || (y1 >= mn[1] && y1 <= mx[1]) || (x0 >= mn[0] && x0 <= mx[0]) ||
           (x1 >= mn[0] && x1 <= mx[0]);
  }
  return mn[1] <= P[1] && P[1] <= mx[1];
}

// The crossings of one member with one loop. A point within eps of the member counts as lying on
// it, and as lying on its positive side for the crossing test, so a vertex the loop passes through
// gives one crossing (on the segment that arrives there or the one that leaves) wherever it falls
// between segments. Where the loop only touches the member from the negative side, at a vertex or
// along a run of segments on it, the crossing where it came onto the member is taken back when it
// leaves the same way: a touch gives none. The loop is walked from a vertex off the member so that
// such a run is seen whole.
bool hatchIntersectLoop(MemberContext& m, uint32_t li, const double P[2]) {
  const HatchLoop& loop = m.loops[li];
  const uint32_t n = loop.count;
  auto side = [&](const double* p) {
    double d = m.nx * (p[0] - P[0]) + m.ny * (p[1] - P[1]);
    return std::fabs(d) <= m.eps ? 0.0 : d;
  };
  uint32_t first = 0;
  while (first < n && side(loop.seg + size_t(first) * 4) == 0.0) ++first;
  if (first == n) return true;  // the whole loop lies on the member
  bool pending = false;         // the last crossing came onto the member from below
  const double* prevEnd = nullptr;
  for (uint32_t j = 0; j < n; ++j) {
    const double* S = loop.seg + size_t((first + j) % n) * 4;
    const double* E = S + 2;
    if (pending && prevEnd && (std::fabs(S[0] - prevEnd[0]) > m.eps || std::fabs(S[1] - prevEnd[1]) > m.eps))
      pending = false;  // the loop does not go on from there: the crossing stands
    prevEnd = E;
    double dS = side(S), dE = side(E);
    bool upS = dS >= 0.0, upE = dE >= 0.0;
    if (upS == upE) {
      if (dS != 0.0 || dE != 0.0) pending = false;
      continue;
    }
    if (pending && dS == 0.0 && !upE) {
      --m.hits->n;  // back off the member the way it came: a touch
      pending = false;
      continue;
    }
    double pt[2];
    if (dE == 0.0) {
      pt[0] = E[0], pt[1] = E[1];
    } else if (dS == 0.0) {
      pt[0] = S[0], pt[1] = S[1];
    } else {
      double t = dS / (dS - dE);
      pt[0] = S[0] + t * (E[0] - S[0]), pt[1] = S[1] + t * (E[1] - S[1]);
    }
    if (!m.hits->push({pt[0], pt[1], int32_t(li)})) return false;
    pending = dE == 0.0;
  }
  return true;
}

void drawPiece(MemberContext& m, const double a[2], const double b[2]) {
  RegenState* st = m.db->regenState;
  double p[3] = {a[0], a[1], m.elevation}, q[3] = {b[0], b[1], m.elevation};
  if (m.linetype && m.linetype->dashCount != 0) {
    ++st->entitySerial;
    regenDrawLine(m.db, p, q, m.block, m.viewports, m.linetype, m.linetypeDb, nullptr, st->entitySerial, 0.0);
  } else {
    int first, last;
    regenViewportRange(m.db, &first, &last);
    for (int v = first; v < last; ++v)
      if (regenViewportDrawable(st, v)) regenDrawSegment3D(m.db, p, q, m.viewports, v);
  }
}

// The dashes of one span, phased from the member's point P.
void drawDashedSpan(MemberContext& m, const double P[2], const double* a, const double* b) {
  RegenState* st = m.db->regenState;
  double Lp = m.patternLength;
  double dx = P[0] - a[0], dy = P[1] - a[1];
  double K = std::sqrt(dx * dx + dy * dy);
  double span = std::hypot(b[0] - a[0], b[1] - a[1]);
  if (!(span > 0.0)) return;
  if ((span / Lp + 1.0) * m.dashCount > HATCH_MAX_DASH_PIECES) {
    drawPiece(m, a, b);
    ++st->entitySerial;
    return;
  }
  double M = std::fmod(K, Lp);
  bool withC = dx == 0 || (dx > 0 && m.c >= 0) || (dx < 0 && m.c < 0);
  bool withS = dy == 0 || (dy > 0 && m.s >= 0) || (dy < 0 && m.s < 0);
  double phase = withC && withS ? Lp - M : M;
  int r = 0;
  while (r < m.dashCount - 1 && std::fabs(m.dashes[r]) < phase) phase -= std::fabs(m.dashes[r++]);
  double firstLen = std::max(0.0, std::fabs(m.dashes[r]) - phase);
  bool firstPiece = true;
  // Pieces run along the span itself, so they stay on it whatever the rounding of the angle.
  double ux = (b[0] - a[0]) / span, uy = (b[1] - a[1]) / span;
  double Q[2] = {a[0], a[1]}, remaining = span;
  while (remaining > 0) {
    double len = std::min(firstPiece ? firstLen : std::fabs(m.dashes[r]), remaining);
    bool down = m.dashes[r] >= 0;
    firstPiece = false;
    double Q2[2] = {Q[0] + len * ux, Q[1] + len * uy};
    if (remaining - len <= 0) Q2[0] = b[0], Q2[1] = b[1];
    if (down) {
      drawPiece(m, Q, Q2);
      ++st->entitySerial;
    }
    Q[0] = Q2[0], Q[1] = Q2[1];
    remaining -= len;
    r = r + 1 < m.dashCount ? r + 1 : 0;
  }
}

// Spans between the sorted crossings. The hatch style has already chosen the loops (as for the
// solid fill), so the boundary loops alternate inside and outside along the member; a span inside
// a text box is left out, wherever the box lies.
void hatchDrawLineSpans(MemberContext& m, const double P[2], const Crossing* pts, size_t N) {
  RegenState* st = m.db->regenState;
  for (size_t i = 0; i < N; ++i) m.inside[pts[i].loop] = 0;
  int32_t textDepth = 0;
  bool odd = false;
  for (size_t i = 0; i + 1 < N; ++i) {
    const Crossing& x = pts[i];
    if (m.loops[x.loop].flags & HATCH_LOOP_TEXTBOX) {
      textDepth += m.inside[x.loop] ? -1 : 1;
      m.inside[x.loop] ^= 1;
    } else {
      odd = !odd;
    }
    if (!odd || textDepth != 0) continue;
    double a[2] = {pts[i].x, pts[i].y}, b[2] = {pts[i + 1].x, pts[i + 1].y};
    if (m.dashCount > 0) {
      drawDashedSpan(m, P, a, b);
    } else {
      drawPiece(m, a, b);
      ++st->entitySerial;
    }
  }
}

// The member against the loops that may cross it: each such loop is walked whole, in the order of
// the walk over every loop, so the crossings and their order are those that walk finds; a loop
// left out lies wholly on one side of the member.
bool hatchIntersectCandidates(MemberContext& m, const double P[2]) {
  uint32_t last = UINT32_MAX;
  for (size_t c = 0; c < m.candidateCount; ++c) {
    uint32_t li = m.loopOfSegment[m.candidates[c]];
    if (li == last) continue;
    last = li;
    if (!hatchIntersectLoop(m, li, P)) return false;
  }
  return true;
}

bool drawMember(MemberContext& m, const double P[2]) {
  m.hits->n = 0;
  if (m.candidates) {
    if (!hatchIntersectCandidates(m, P)) return false;
  } else {
    for (uint32_t li = 0; li < m.loopCount; ++li)
      if (!hatchIntersectLoop(m, li, P)) return false;
  }
  size_t N = m.hits->n;
  if (N < 2) return true;
  if (N & 1) --N;
  Crossing* pts = m.hits->v;
  // Along the member's direction. Stable: crossings at one place keep the order in which the
  // loops were met.
  std::stable_sort(pts, pts + N, [&](const Crossing& a, const Crossing& b) {
    return a.x * m.ux + a.y * m.uy < b.x * m.ux + b.y * m.uy;
  });
  hatchDrawLineSpans(m, P, pts, N);
  return true;
}

// The segments each member of a family may cross, bucketed by the member's number (members
// lie at base + index * offset, index from -span to span): a segment goes to every member whose
// line passes within half a spacing of the band it covers across the lines. Each bucket lists its
// segments in their order over the loops. Empty when the buckets would take too much memory;
// the members then walk every segment.
struct MemberBuckets {
  uint32_t* start = nullptr;  // 2 * span + 2 offsets
  uint32_t* list = nullptr;
  int64_t span = 0;
  ~MemberBuckets() { clear(); }
  void clear() {
    if (start) hostFree(start);
    if (list) hostFree(list);
    start = list = nullptr;
  }
  const uint32_t* bucket(int64_t index, size_t* count) const {
    if (!start || index < -span || index > span) return nullptr;
    size_t b = size_t(index + span);
    *count = start[b + 1] - start[b];
    return list + start[b];
  }
};

constexpr size_t HATCH_MAX_BUCKET_ENTRIES = size_t(1) << 26;

bool hatchBucketSegments(MemberBuckets& out, uint32_t loopCount, const HatchLoop* loops, size_t total, double nx,
                         double ny, double d0, double spacing, int64_t span) {
  out.clear();
  if (total >= UINT32_MAX || span <= 0 || span > int64_t(1) << 30) return false;
  size_t buckets = size_t(2 * span + 1);
  // A segment's range of member numbers, widened by one member each side against rounding.
  auto range = [&](const double* S, int64_t* lo, int64_t* hi) {
    double a = (S[0] * nx + S[1] * ny - d0) / spacing, b = (S[2] * nx + S[3] * ny - d0) / spacing;
    if (a > b) std::swap(a, b);
    if (!std::isfinite(a) || !std::isfinite(b)) {
      *lo = -span, *hi = span;
      return;
    }
    // Clamped before any conversion: a segment far outside the members' range has an empty one.
    double l = std::floor(a) - 1.0, h = std::ceil(b) + 1.0;
    *lo = l < double(-span) ? -span : (l > double(span) ? span + 1 : int64_t(l));
    *hi = h > double(span) ? span : (h < double(-span) ? -span - 1 : int64_t(h));
  };
  auto* start = static_cast<uint32_t*>(hostMalloc((buckets + 1) * sizeof(uint32_t)));
  if (!start) return false;
  std::memset(start, 0, (buckets + 1) * sizeof(uint32_t));
  // Counted first, as differences at each range's two ends.
  size_t entries = 0;
  for (uint32_t i = 0; i < loopCount; ++i)
    for (uint32_t j = 0; j < loops[i].count; ++j) {
      int64_t lo, hi;
      range(loops[i].seg + size_t(j) * 4, &lo, &hi);
      if (lo > hi) continue;
      entries += size_t(hi - lo + 1);
      if (entries > HATCH_MAX_BUCKET_ENTRIES) {
        hostFree(start);
        return false;
      }
    }
  auto* list = static_cast<uint32_t*>(hostMalloc((entries ? entries : 1) * sizeof(uint32_t)));
  if (!list) {
    hostFree(start);
    return false;
  }
  for (uint32_t i = 0; i < loopCount; ++i)
    for (uint32_t j = 0; j < loops[i].count; ++j) {
      int64_t lo, hi;
      range(loops[i].seg + size_t(j) * 4, &lo, &hi);
      for (int64_t k = lo; k <= hi; ++k) ++start[size_t(k + span) + 1];
    }
  for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  auto* fill = static_cast<uint32_t*>(hostMalloc(buckets * sizeof(uint32_t)));
  if (!fill) {
    hostFree(start);
    hostFree(list);
    return false;
  }
  std::memcpy(fill, start, buckets * sizeof(uint32_t));
  uint32_t g = 0;
  for (uint32_t i = 0; i < loopCount; ++i)
    for (uint32_t j = 0; j < loops[i].count; ++j, ++g) {
      int64_t lo, hi;
      range(loops[i].seg + size_t(j) * 4, &lo, &hi);
      for (int64_t k = lo; k <= hi; ++k) list[fill[size_t(k + span)]++] = g;
    }
  hostFree(fill);
  out.start = start;
  out.list = list;
  out.span = span;
  return true;
}

}  // namespace

void hatchSortPoints(double* points, int32_t count, int32_t* tags, int16_t key, uint8_t ascending) {
  // Insertion sort: stable, and the lists are short (crossings of one segment or member).
  for (int32_t i = 1; i < count; ++i) {
    double x = points[2 * i], y = points[2 * i + 1];
    int32_t tag = tags ? tags[i] : 0;
    double kv = key ? y : x;
    int32_t j = i - 1;
    while (j >= 0) {
      double kj = key ? points[2 * j + 1] : points[2 * j];
      if (ascending ? !(kv < kj) : !(kv > kj)) break;
      points[2 * j + 2] = points[2 * j], points[2 * j + 3] = points[2 * j + 1];
      if (tags) tags[j + 1] = tags[j];
      --j;
    }
    points[2 * j + 2] = x, points[2 * j + 3] = y;
    if (tags) tags[j + 1] = tag;
  }
}

int16_t hatchReadPatternLines(const EntHatch* hatch, HatchPatternSet* set) {
  set->lines = nullptr;
  set->count = 0;
  set->style = hatch->style;
  uint16_t want = hatch->patternLineCount;
  if (want == 0 || !hatch->patternLines) return 1;
  auto* lines = static_cast<HatchPatternLine*>(hostMalloc(size_t(want) * sizeof(HatchPatternLine)));
  if (!lines) {
    outOfMemory();
    return 0;
  }
  BlobStream* s = blobOpenRead(hatch->patternLines);
  if (!s) {
    hostFree(lines);
    outOfMemory();
    return 0;
  }
  set->lines = lines;
  int32_t left = blobLength(hatch->patternLines);
  for (uint16_t i = 0; i < want; ++i) {
    // Angle, base point, offset, then the dashes; the count is checked against what is left.
    double v[5];
    int16_t dashes = 0;
    if (left < 42 || !blobReadDoubles(s, v, 5) || !blobReadShort(s, &dashes)) break;
    left -= 42;
    if (dashes < 0 || int32_t(dashes) * 8 > left) break;
    HatchPatternLine& L = lines[set->count];
    L.angle = v[0];
    L.base[0] = v[1], L.base[1] = v[2];
    L.offset[0] = v[3], L.offset[1] = v[4];
    L.dashCount = dashes;
    L.dashes = nullptr;
    bool finite =
        std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]) && std::isfinite(v[4]);
    if (dashes > 0) {
      L.dashes = static_cast<double*>(hostMalloc(size_t(dashes) * sizeof(double)));
      if (!L.dashes) {
        blobClose(s);
        hatchFreePatternLines(set);
        outOfMemory();
        return 0;
      }
      if (!blobReadDoubles(s, L.dashes, dashes)) {
        hostFree(L.dashes);
        break;
      }
      left -= int32_t(dashes) * 8;
      for (int16_t k = 0; k < dashes; ++k) finite = finite && std::isfinite(L.dashes[k]);
    }
    if (!finite) {
      // A family with a broken value is left out.
      if (L.dashes) hostFree(L.dashes);
      continue;
    }
    ++set->count;
  }
  blobClose(s);
  return 1;
}

void hatchFreePatternLines(HatchPatternSet* set) {
  if (set->lines) {
    for (uint16_t i = 0; i < set->count; ++i)
      if (set->lines[i].dashes) hostFree(set->lines[i].dashes);
    hostFree(set->lines);
  }
  set->lines = nullptr;
  set->count = 0;
}

void hatchDrawPatternLines(DrawingDb* db, Mat4* viewports, uint32_t loopCount, const HatchLoop* loops,
                           const HatchPatternSet* set, double elevation, const Mat4 block,
                           const LinetypeRecord* linetype, DrawingDb* linetypeDb) {
  if (!db->regenState || set->count == 0 || loopCount == 0) return;
  // The box over all loops.
  size_t total = 0;
  for (uint32_t i = 0; i < loopCount; ++i) total += loops[i].count;
  if (total == 0) return;
  auto* inside = static_cast<uint8_t*>(hostMalloc(loopCount));
  auto* loopOf = static_cast<uint32_t*>(hostMalloc(total * sizeof(uint32_t)));
  HeapArray<Crossing> hits;
  if (!inside || !loopOf || !hits.reserve(64)) {
    if (inside) hostFree(inside);
    if (loopOf) hostFree(loopOf);
    outOfMemory();
    return;
  }
  double mn[2] = {1e300, 1e300}, mx[2] = {-1e300, -1e300};
  size_t at = 0;
  for (uint32_t i = 0; i < loopCount; ++i)
    for (uint32_t j = 0; j < loops[i].count; ++j, ++at) {
      loopOf[at] = i;
      const double* S = loops[i].seg + size_t(j) * 4;
      for (const double* p : {S, S + 2}) {
        if (p[0] < mn[0]) mn[0] = p[0];
        if (p[0] > mx[0]) mx[0] = p[0];
        if (p[1] < mn[1]) mn[1] = p[1];
        if (p[1] > mx[1]) mx[1] = p[1];
      }
    }
  std::memset(inside, 0, loopCount);
  double C[2] = {(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2};
  double diag = std::hypot(mx[0] - mn[0], mx[1] - mn[1]);
  MemberContext m{};
  m.db = db;
  m.viewports = viewports;
  m.block = block;
  m.linetype = linetype;
  m.linetypeDb = linetypeDb;
  m.elevation = elevation;
  m.loopCount = loopCount;
  m.loops = loops;
  // Far below any drawn detail, far above the rounding of the coordinates.
  m.eps = 1e-9 * std::max({diag, std::fabs(mn[0]), std::fabs(mn[1]), std::fabs(mx[0]), std::fabs(mx[1])});
  m.hits = &hits;
  m.inside = inside;
  m.loopOfSegment = loopOf;
  MemberBuckets buckets;
  for (uint16_t li = 0; li < set->count && !m.failed; ++li) {
    const HatchPatternLine& L = set->lines[li];
    double a = L.angle;
    m.vertical = textAngleIsVertical(a) != 0;
    m.k = m.vertical ? 0.0 : std::tan(a);
    m.c = std::cos(a);
    if (std::fabs(m.c) < 1e-5 && std::fabs(a - 1.5707963267948966) < 0.1) m.c = 0.0;
    m.s = std::sin(a);
    m.ux = std::cos(a), m.uy = std::sin(a);
    m.nx = -m.uy, m.ny = m.ux;
    if (m.vertical) m.ux = 0.0, m.uy = m.s >= 0 ? 1.0 : -1.0, m.nx = -m.uy, m.ny = 0.0;
    m.dashes = L.dashes;
    m.dashCount = L.dashCount;
    m.patternLength = 0.0;
    for (int16_t d = 0; d < L.dashCount; ++d) m.patternLength += std::fabs(L.dashes[d]);
    // A dashed family whose pattern has no length draws nothing.
    if (m.dashCount > 0 && !(m.patternLength >= 1e-200)) continue;
    // Spacing and the member nearest the box centre, measured across the lines (the normal of
    // the family's direction); the offset's part along the lines does not move a member.
    double nx = -std::sin(a), ny = std::cos(a);
    if (m.vertical) nx = -1.0, ny = 0.0;
    double spacing = L.offset[0] * nx + L.offset[1] * ny;
    double h = std::fabs(spacing);
    // Members that do not move apart (spacing 0) or that lie far closer than anything can show.
    if (!(h > 0.0) || diag / h > HATCH_MAX_MEMBERS) continue;
    double q = ((C[0] - L.base[0]) * nx + (C[1] - L.base[1]) * ny) / spacing;
    double n = std::floor(std::fabs(q)) + 1.0;
    if (!(q > 0)) n = -n;
    double B[2] = {L.base[0] + n * L.offset[0], L.base[1] + n * L.offset[1]};
    if (!std::isfinite(B[0]) || !std::isfinite(B[1])) continue;
    double limit = diag / h + 4.0;
    // Member number i lies at B + i * offset (pass 0 numbers 0, 1, ...; pass 1 -1, -2, ...).
    // With more than a few members each one meets only the loops of its bucket.
    bool bucketed = total > 64 && hatchBucketSegments(buckets, loopCount, loops, total, nx, ny, B[0] * nx + B[1] * ny,
                                                      spacing, int64_t(limit) + 2);
    m.candidates = nullptr;
    for (int pass = 0; pass < 2 && !m.failed; ++pass) {
      double sign = pass == 0 ? 1.0 : -1.0;
      double P[2] = {B[0] - (pass ? L.offset[0] : 0.0), B[1] - (pass ? L.offset[1] : 0.0)};
      for (double j = 0; j <= limit; ++j) {
        bool meets = hatchLineMeetsBox(P, m.vertical, m.k, mn, mx);
        if (!meets && j >= 2) break;
        if (meets && bucketed) {
          static const uint32_t kNone = 0;
          m.candidates = buckets.bucket(pass == 0 ? int64_t(j) : -int64_t(j) - 1, &m.candidateCount);
          if (!m.candidates) m.candidates = &kNone, m.candidateCount = 0;
        }
        if (meets && !drawMember(m, P)) {
          m.failed = true;
          outOfMemory();
          break;
        }
        P[0] += sign * L.offset[0], P[1] += sign * L.offset[1];
      }
    }
  }
  hostFree(inside);
  hostFree(loopOf);
}
