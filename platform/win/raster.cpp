#include "platform/win/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

inline uint8_t* rowOf(const RasterSurface& s, int y) {
  int row = s.bottomUp ? s.height - 1 - y : y;
  return s.bits + (ptrdiff_t)row * s.stride;
}

inline bool clipEmpty(const RasterSurface& s) {
  return s.clipLeft >= s.clipRight || s.clipTop >= s.clipBottom || !s.bits;
}

inline void plot(const RasterSurface& s, int x, int y, uint8_t index) {
  uint8_t* row = rowOf(s, y);
  if (s.bpp == 8) {
    row[x] = index;
  } else {
    uint8_t mask = (uint8_t)(0x80u >> (x & 7));
    if (index & 1)
      row[x >> 3] |= mask;
    else
      row[x >> 3] &= (uint8_t)~mask;
  }
}

// Span of an already clipped row: [x0, x1) inside the clip.
inline void spanUnchecked(const RasterSurface& s, int y, int x0, int x1, uint8_t index) {
  uint8_t* row = rowOf(s, y);
  if (s.bpp == 8) {
    int n = x1 - x0;
    if (n <= 16) {  // short spans dominate strokes; a call to memset costs more than the loop
      for (uint8_t* p = row + x0; n > 0; --n) *p++ = index;
    } else {
      memset(row + x0, index, (size_t)n);
    }
    return;
  }
  uint8_t fill = (index & 1) ? 0xFF : 0x00;
  int firstByte = x0 >> 3, lastByte = (x1 - 1) >> 3;
  uint8_t headMask = (uint8_t)(0xFFu >> (x0 & 7));
  uint8_t tailMask = (uint8_t)(0xFFu << (7 - ((x1 - 1) & 7)));
  if (firstByte == lastByte) {
    uint8_t m = headMask & tailMask;
    row[firstByte] = (uint8_t)((row[firstByte] & ~m) | (fill & m));
    return;
  }
  row[firstByte] = (uint8_t)((row[firstByte] & ~headMask) | (fill & headMask));
  if (lastByte - firstByte > 1) memset(row + firstByte + 1, fill, (size_t)(lastByte - firstByte - 1));
  row[lastByte] = (uint8_t)((row[lastByte] & ~tailMask) | (fill & tailMask));
}

// Sutherland-Hodgman against one axis-aligned half-plane. Points inside the window keep their
// winding numbers, which is all the fill needs.
template <int Axis, bool KeepGreater>
void clipAgainst(const std::vector<RasterPoint>& in, std::vector<RasterPoint>& out, double bound) {
  out.clear();
  size_t n = in.size();
  if (n == 0) return;
  auto coord = [](const RasterPoint& p) { return Axis == 0 ? p.x : p.y; };
  auto inside = [&](const RasterPoint& p) { return KeepGreater ? coord(p) >= bound : coord(p) <= bound; };
  RasterPoint prev = in[n - 1];
  bool prevIn = inside(prev);
  for (size_t i = 0; i < n; ++i) {
    const RasterPoint& cur = in[i];
    bool curIn = inside(cur);
    if (curIn != prevIn) {
      double t = (bound - coord(prev)) / (coord(cur) - coord(prev));
      RasterPoint q;
      if (Axis == 0) {
        q.x = bound;
        q.y = prev.y + t * (cur.y - prev.y);
      } else {
        q.x = prev.x + t * (cur.x - prev.x);
        q.y = bound;
      }
      out.push_back(q);
    }
    if (curIn) out.push_back(cur);
    prev = cur;
    prevIn = curIn;
  }
}

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;
  int rowFirst, rowEnd;
};

struct Crossing {
  double x;
  int dir;
};

struct FillScratch {
  std::vector<RasterPoint> clipped, tmpA, tmpB;
  std::vector<int> clippedCounts;
  std::vector<Edge> edges;
  std::vector<int> active;
  std::vector<Crossing> crossings;
};

FillScratch& scratch() {
  static thread_local FillScratch s;
  return s;
}

void addEdges(const RasterSurface& s, std::vector<Edge>& edges, const RasterPoint* p, int n) {
  for (int i = 0; i < n; ++i) {
    const RasterPoint& a = p[i];
    const RasterPoint& b = p[i + 1 == n ? 0 : i + 1];
    if (a.y == b.y) continue;
    Edge e;
    if (a.y < b.y) {
      e = {a.x, a.y, b.x, b.y, 1, 0, 0};
    } else {
      e = {b.x, b.y, a.x, a.y, -1, 0, 0};
    }
    double first = std::ceil(e.y0), end = std::ceil(e.y1);
    first = std::max(first, (double)s.clipTop);
    end = std::min(end, (double)s.clipBottom);
    if (first >= end) continue;
    e.rowFirst = (int)first;
    e.rowEnd = (int)end;
    edges.push_back(e);
  }
}

void fillEdges(const RasterSurface& s, FillScratch& sc, bool winding, uint8_t index) {
  std::vector<Edge>& edges = sc.edges;
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rowFirst < b.rowFirst; });
  std::vector<int>& active = sc.active;
  std::vector<Crossing>& xs = sc.crossings;
  active.clear();
  size_t next = 0;
  int y = edges[0].rowFirst;
  while (next < edges.size() || !active.empty()) {
    if (active.empty() && next < edges.size() && edges[next].rowFirst > y) y = edges[next].rowFirst;
    while (next < edges.size() && edges[next].rowFirst <= y) active.push_back((int)next++);
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); ++i)
      if (edges[active[i]].rowEnd > y) active[keep++] = active[i];
    active.resize(keep);
    if (active.empty()) {
      if (next >= edges.size()) break;
      continue;
    }
    xs.clear();
    for (int ei : active) {
      const Edge& e = edges[ei];
      // Product first, so that crossings of integer edges come out exact.
      double x = e.x0 + ((double)y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      xs.push_back({x, e.dir});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int count = 0;
    double spanStart = 0;
    for (const Crossing& c : xs) {
      bool wasIn = winding ? count != 0 : (count & 1) != 0;
      count += c.dir;
      bool isIn = winding ? count != 0 : (count & 1) != 0;
      if (!wasIn && isIn) {
        spanStart = c.x;
      } else if (wasIn && !isIn) {
        double a = std::max(std::ceil(spanStart), (double)s.clipLeft);
        double b = std::min(std::ceil(c.x), (double)s.clipRight);
        if (a < b) spanUnchecked(s, y, (int)a, (int)b, index);
      }
    }
    ++y;
  }
}

void fillRingsScratch(const RasterSurface& s, FillScratch& sc, const RasterPoint* points, const int* counts, int rings,
                      bool winding, uint8_t index) {
  if (clipEmpty(s) || rings <= 0) return;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  size_t total = 0;
  for (int r = 0; r < rings; ++r) total += (size_t)std::max(counts[r], 0);
  for (size_t i = 0; i < total; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  if (!(maxX >= s.clipLeft - 1.0 && minX <= s.clipRight + 0.0 && maxY >= s.clipTop - 1.0 && minY <= s.clipBottom + 0.0))
    return;
  // The window is one pixel larger than the clip so that no sample inside it sits on a cut.
  double wl = s.clipLeft - 1.0, wt = s.clipTop - 1.0, wr = s.clipRight + 1.0, wb = s.clipBottom + 1.0;
  bool needClip = minX < wl || maxX > wr || minY < wt || maxY > wb;
  sc.edges.clear();
  const RasterPoint* p = points;
  for (int r = 0; r < rings; ++r) {
    int n = counts[r];
    if (n < 2) {
      if (n > 0) p += n;
      continue;
    }
    if (!needClip) {
      addEdges(s, sc.edges, p, n);
    } else {
      sc.tmpA.assign(p, p + n);
      clipAgainst<0, true>(sc.tmpA, sc.tmpB, wl);
      clipAgainst<0, false>(sc.tmpB, sc.tmpA, wr);
      clipAgainst<1, true>(sc.tmpA, sc.tmpB, wt);
      clipAgainst<1, false>(sc.tmpB, sc.tmpA, wb);
      if (sc.tmpA.size() >= 2) addEdges(s, sc.edges, sc.tmpA.data(), (int)sc.tmpA.size());
    }
    p += n;
  }
  fillEdges(s, sc, winding, index);
}

// Liang-Barsky: keeps the part of the segment inside the window; false when none.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double l, double t, double r, double b) {
  double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double u = q[i] / p[i];
    if (p[i] < 0) {
      if (u > t1) return false;
      if (u > t0) t0 = u;
    } else {
      if (u < t0) return false;
      if (u < t1) t1 = u;
    }
  }
  double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
  double nx1 = x0 + t1 * dx, ny1 = y0 + t1 * dy;
  x0 = nx0;
  y0 = ny0;
  x1 = nx1;
  y1 = ny1;
  return true;
}

}  // namespace

void rasterFillSpan(const RasterSurface& s, int y, int x0, int x1, uint8_t index) {
  if (clipEmpty(s) || y < s.clipTop || y >= s.clipBottom) return;
  x0 = std::max(x0, s.clipLeft);
  x1 = std::min(x1, s.clipRight);
  if (x0 < x1) spanUnchecked(s, y, x0, x1, index);
}

void rasterFillRect(const RasterSurface& s, int64_t left, int64_t top, int64_t right, int64_t bottom, uint8_t index) {
  if (clipEmpty(s)) return;
  int64_t l = std::max<int64_t>(left, s.clipLeft), r = std::min<int64_t>(right, s.clipRight);
  int64_t t = std::max<int64_t>(top, s.clipTop), b = std::min<int64_t>(bottom, s.clipBottom);
  if (l >= r || t >= b) return;
  for (int64_t y = t; y < b; ++y) spanUnchecked(s, (int)y, (int)l, (int)r, index);
}

namespace {

// Steps kFirst .. kEnd-1 of a thin line, in an integer type W that holds 2|du||dv| + 2|du|.
template <class W>
void thinLineSteps(const RasterSurface& s, bool xMajor, int64_t u0, int64_t v0, int su, int sv, W adu, W adv,
                   int64_t kFirst, int64_t kEnd, uint8_t index) {
  int64_t vLo = xMajor ? s.clipTop : s.clipLeft, vHi = xMajor ? s.clipBottom : s.clipRight;
  // v offset at step k is floor((2k|dv| + |du|) / 2|du|): the nearest row, halves rounded away
  // from the start.
  W den = 2 * adu;
  // A line that starts inside the clip (most lines) needs no division to start.
  int64_t q = 0;
  W rem = adu;
  if (kFirst != 0) {
    W num = 2 * (W)kFirst * adv + adu;
    q = (int64_t)(num / den);
    rem = num % den;
  }
  int64_t u = u0 + su * kFirst;
  // Offsets stay far inside 64 bits for lines of a page (the minor coordinate within 2^32 of it).
  if (s.bpp == 8 && sizeof(W) == sizeof(int64_t) && v0 > -((int64_t)1 << 32) && v0 < ((int64_t)1 << 32)) {
    // The same steps on byte offsets from pixel (0, 0): one add per step along u, one more per
    // step along v, instead of a row lookup per pixel.
    ptrdiff_t down = s.bottomUp ? -s.stride : s.stride;  // from row y to row y + 1
    uint8_t* origin = s.bottomUp ? s.bits + (ptrdiff_t)(s.height - 1) * s.stride : s.bits;
    ptrdiff_t uStep = xMajor ? su : su * down, vStep = xMajor ? sv * down : sv;
    int64_t v = v0 + sv * q;
    ptrdiff_t at = xMajor ? (ptrdiff_t)v * down + (ptrdiff_t)u : (ptrdiff_t)u * down + (ptrdiff_t)v;
    for (int64_t k = kFirst; k < kEnd; ++k) {
      if (v >= vLo && v < vHi) {
        origin[at] = index;
      } else if ((sv > 0 && v >= vHi) || (sv < 0 && v < vLo)) {
        break;  // moving away from the clip for good
      }
      at += uStep;
      rem += 2 * adv;
      if (rem >= den) {
        rem -= den;
        v += sv;
        at += vStep;
      }
    }
    return;
  }
  for (int64_t k = kFirst; k < kEnd; ++k) {
    int64_t v = v0 + sv * q;
    if (v >= vLo && v < vHi) {
      if (xMajor)
        plot(s, (int)u, (int)v, index);
      else
        plot(s, (int)v, (int)u, index);
    } else if ((sv > 0 && v >= vHi) || (sv < 0 && v < vLo)) {
      break;  // moving away from the clip for good
    }
    u += su;
    rem += 2 * adv;
    if (rem >= den) {
      rem -= den;
      ++q;
    }
  }
}

}  // namespace

void rasterThinLine(const RasterSurface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t index) {
  if (clipEmpty(s)) return;
  int64_t dx = x1 - x0, dy = y1 - y0;
  bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  // Work along the major axis u with the minor axis v; both step directions are +-1.
  int64_t u0 = xMajor ? x0 : y0, v0 = xMajor ? y0 : x0;
  int64_t du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
  if (du == 0) return;  // a zero-length line has no pixel once its last one is excluded
  int su = du > 0 ? 1 : -1, sv = dv > 0 ? 1 : -1;
  __int128 adu = du > 0 ? du : -du, adv = dv > 0 ? dv : -dv;
  int64_t uLo = xMajor ? s.clipLeft : s.clipTop, uHi = xMajor ? s.clipRight : s.clipBottom;
  // Steps k = 0 .. |du|-1 land on u = u0 + su*k; keep those inside [uLo, uHi).
  int64_t kFirst, kEnd;
  if (su > 0) {
    kFirst = std::max<int64_t>(0, uLo - u0);
    kEnd = std::min<int64_t>((int64_t)adu, uHi - u0);
  } else {
    kFirst = std::max<int64_t>(0, u0 - (uHi - 1));
    kEnd = std::min<int64_t>((int64_t)adu, u0 - uLo + 1);
  }
  if (kFirst >= kEnd) return;
  // 64-bit steps whenever the products fit, which is every line on a page.
  if (adu < ((__int128)1 << 30) && adv < ((__int128)1 << 30))
    thinLineSteps<int64_t>(s, xMajor, u0, v0, su, sv, (int64_t)adu, (int64_t)adv, kFirst, kEnd, index);
  else
    thinLineSteps<__int128>(s, xMajor, u0, v0, su, sv, adu, adv, kFirst, kEnd, index);
}

void rasterWideLine(const RasterSurface& s, double x0, double y0, double x1, double y1, double width, uint8_t index) {
  if (clipEmpty(s) || !(width > 0)) return;
  double r = width / 2;
  double m = r + 2;
  if (!clipSegment(x0, y0, x1, y1, s.clipLeft - m, s.clipTop - m, s.clipRight + m, s.clipBottom + m)) return;
  // The stroke is every point within r of the segment: two discs and the band between them. It is
  // convex, so each row meets it in one interval, found directly rather than through a polygon.
  double dx = x1 - x0, dy = y1 - y0;
  double len = std::sqrt(dx * dx + dy * dy);
  double ux = 0, uy = 0;
  if (len > 0) ux = dx / len, uy = dy / len;
  double nx = -uy, ny = ux;
  double top = std::min(y0, y1) - r, bottom = std::max(y0, y1) + r;
  double first = std::max(std::ceil(top), (double)s.clipTop);
  double end = std::min(std::ceil(bottom), (double)s.clipBottom);
  double rr = r * r;
  for (int y = (int)first; y < (int)end; ++y) {
    double lo = INFINITY, hi = -INFINITY;
    double d0 = y - y0, d1 = y - y1;
    if (d0 * d0 <= rr) {
      double h = std::sqrt(rr - d0 * d0);
      lo = std::min(lo, x0 - h);
      hi = std::max(hi, x0 + h);
    }
    if (d1 * d1 <= rr) {
      double h = std::sqrt(rr - d1 * d1);
      lo = std::min(lo, x1 - h);
      hi = std::max(hi, x1 + h);
    }
    if (len > 0) {
      // |n.(P - A)| <= r and 0 <= u.(P - A) <= len, each an interval of x on this row.
      double a = -INFINITY, b = INFINITY;
      bool empty = false;
      auto limit = [&](double c, double k, double kLo, double kHi) {
        if (c == 0) {
          if (k < kLo || k > kHi) empty = true;
          return;
        }
        double t0 = (kLo - k) / c, t1 = (kHi - k) / c;
        if (c < 0) std::swap(t0, t1);
        a = std::max(a, x0 + t0);
        b = std::min(b, x0 + t1);
      };
      limit(nx, ny * d0, -r, r);
      limit(ux, uy * d0, 0, len);
      if (!empty && a <= b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    }
    if (!(lo <= hi)) continue;
    double xa = std::max(std::ceil(lo), (double)s.clipLeft);
    double xb = std::min(std::ceil(hi), (double)s.clipRight);
    if (xa < xb) spanUnchecked(s, y, (int)xa, (int)xb, index);
  }
}

void rasterFillRings(const RasterSurface& s, const RasterPoint* points, const int* counts, int rings, bool winding,
                     uint8_t index) {
  fillRingsScratch(s, scratch(), points, counts, rings, winding, index);
}
