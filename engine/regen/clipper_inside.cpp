// A loop wholly inside a rectangle (or wholly outside it), clipped without the sweep.
//
// The rectangle's sides then never meet the loop: they only add two vertical edges at either end
// of every scanbeam, which contribute nothing, so the sweep's answer is the loop's own even-odd
// contour. For a loop made of two rising chains (one valley, one peak) that contour can be
// written directly: the sweep starts it at the valley, adds each later vertex of the left chain
// at the chain's left end and each of the right chain at its right end, closes it at the peak,
// and the result lists the chain from its right end back to its left. Everything that makes
// the sweep do more -- coincident edges that bundle, chains that cross, a loop near the
// rectangle's sides -- is found here by the same tests the sweep applies, and the loop is left
// to the sweep. An inside loop that is not of that kind can still be swept without the
// rectangle: its union with nothing runs every step of the sweep the same way (where the
// intersection joins the loop's parity to the rectangle's, which is on all across the loop,
// the union joins it to nothing) and gives the same contours. When its edges neither bundle nor
// cross and it comes out as one contour, that sweep is run by itself (polyLoopSweptAlone,
// without the general sweep's tables); otherwise the caller runs the general one.
#include <cmath>
#include <vector>

#include "engine/regen/clipper.h"

namespace {

// The sweep's tolerance for edges it takes as coincident.
constexpr double EPS = 2.220446049250313e-16;

struct Chain {
  const PolyPoint* const* v;  // bottom first, strictly rising
  size_t count;
  size_t k;       // current edge: v[k] to v[k + 1]
  double xb, dx;  // the sweep's x at the scanline and the edge's slope
};

double slope(const PolyPoint& b, const PolyPoint& t) { return (t.x - b.x) / (t.y - b.y); }

}  // namespace

namespace {

// The answer for the loops of one valley; -2 for any other loop inside the rectangle.
int32_t twoChainsInsideRect(const PolyPoint* p, int32_t n, const double rect[4], PolyPoint* out) {
  if (!p || n < 3) return -1;
  double minX = p[0].x, minY = p[0].y, maxX = p[0].x, maxY = p[0].y;
  for (int32_t i = 0; i < n; ++i) {
    double x = p[i].x, y = p[i].y;
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    minX = x < minX ? x : minX;
    maxX = x > maxX ? x : maxX;
    minY = y < minY ? y : minY;
    maxY = y > maxY ? y : maxY;
  }
  // A loop whose box misses the rectangle's is dropped by the sweep before it starts.
  if (maxX < rect[0] || minX > rect[2] || maxY < rect[1] || minY > rect[3]) return 0;
  // Room on the sides, so that no x the sweep works out for the loop's edges reaches the
  // rectangle's (its vertical edges would then bundle with or cross the loop's).
  double mag = 1;
  for (int k = 0; k < 4; ++k) mag = std::fabs(rect[k]) > mag ? std::fabs(rect[k]) : mag;
  double room = 1e-6 * mag;
  if (!(minX > rect[0] + room && maxX < rect[2] - room && minY > rect[1] && maxY < rect[3])) return -1;
  // Slopes beyond a double would let the sweep's x run off to infinity, past the rectangle.
  for (int32_t i = 0; i < n; ++i) {
    const PolyPoint& a = p[i];
    const PolyPoint& b = p[i + 1 == n ? 0 : i + 1];
    if (a.y != b.y && !std::isfinite(slope(a, b))) return -1;
  }
  // From here on the loop is inside, so the sides of the rectangle play no part in the sweep.
  const int32_t inside = -2;

  // The vertices the sweep keeps: all but the inner ones of horizontal runs.
  thread_local std::vector<const PolyPoint*> useful, rise[2];
  useful.clear();
  for (int32_t i = 0; i < n; ++i) {
    double y = p[i].y;
    if (p[i == 0 ? n - 1 : i - 1].y != y || p[i + 1 == n ? 0 : i + 1].y != y) useful.push_back(&p[i]);
  }
  const int32_t m = int32_t(useful.size());
  if (m < 3) return inside;
  auto V = [&](int32_t i) -> const PolyPoint& { return *useful[size_t(((i % m) + m) % m)]; };
  // Its minima: one where a bound rises forwards, one where a bound rises backwards.
  int32_t f = -1, r = -1, forwards = 0, backwards = 0;
  for (int32_t i = 0; i < m && forwards < 2 && backwards < 2; ++i) {
    if (V(i - 1).y >= V(i).y && V(i + 1).y > V(i).y) f = i, ++forwards;
    if (V(i - 1).y > V(i).y && V(i + 1).y >= V(i).y) r = i, ++backwards;
  }
  if (forwards != 1 || backwards != 1) return inside;
  std::vector<const PolyPoint*>& up = rise[0];
  std::vector<const PolyPoint*>& down = rise[1];
  up.clear();
  down.clear();
  up.push_back(&V(f));
  for (int32_t v = f; V(v + 1).y > V(v).y; ++v) up.push_back(&V(v + 1));
  down.push_back(&V(r));
  for (int32_t v = r; V(v - 1).y > V(v).y; --v) down.push_back(&V(v - 1));
  // The two bounds must share their valley and their peak and hold every kept vertex.
  bool sharpBottom = &V(f) == &V(r), sharpTop = up.back() == down.back();
  if (up[0]->y != down[0]->y || up.back()->y != down.back()->y) return inside;
  if (int32_t(up.size() + down.size()) - sharpBottom - sharpTop != m) return inside;

  // Which bound the sweep files left: bounds sort by bottom y, bottom x, then slope, the
  // forward one first among equals.
  Chain a{up.data(), up.size(), 0, up[0]->x, slope(*up[0], *up[1])};
  Chain b{down.data(), down.size(), 0, down[0]->x, slope(*down[0], *down[1])};
  if (!std::isfinite(a.dx) || !std::isfinite(b.dx)) return inside;
  bool swap = b.xb < a.xb || (b.xb == a.xb && b.dx < a.dx);
  Chain& L = swap ? b : a;
  Chain& R = swap ? a : b;
  const double ymax = L.v[L.count - 1]->y;

  // The vertices the sweep adds at the right end of the contour and at its left end.
  thread_local std::vector<PolyPoint> rightEnd, leftEnd;
  rightEnd.clear();
  leftEnd.clear();
  double yb = L.v[0]->y;
  const PolyPoint start{L.xb, yb};
  if (R.xb != L.xb) rightEnd.push_back({R.xb, yb});
  for (;;) {
    // Coincident edges would be bundled.
    if (std::fabs(L.xb - R.xb) <= EPS && std::fabs(L.dx - R.dx) <= EPS) return inside;
    const PolyPoint& tl = *L.v[L.k + 1];
    const PolyPoint& tr = *R.v[R.k + 1];
    double yt = tl.y < tr.y ? tl.y : tr.y;
    double xtL = tl.y == yt ? tl.x : L.v[L.k]->x + L.dx * (yt - L.v[L.k]->y);
    double xtR = tr.y == yt ? tr.x : R.v[R.k]->x + R.dx * (yt - R.v[R.k]->y);
    // Chains that change places within the scanbeam cross.
    if (xtR < xtL) return inside;
    for (Chain* c : {&L, &R}) {
      double xt = c == &L ? xtL : xtR;
      if (c->v[c->k + 1]->y == yt && c->k + 2 < c->count) {
        ++c->k;
        c->xb = c->v[c->k]->x;
        c->dx = slope(*c->v[c->k], *c->v[c->k + 1]);
        if (!std::isfinite(c->dx)) return inside;
      } else {
        c->xb = xt;
      }
    }
    yb = yt;
    if (yb == ymax) break;
    if (L.v[L.k]->y == yb) leftEnd.push_back({L.xb, yb});
    if (R.v[R.k]->y == yb) rightEnd.push_back({R.xb, yb});
  }
  // The peak closes the contour from the left.
  leftEnd.push_back({L.xb, yb});
  if (R.xb != L.xb) leftEnd.push_back({R.xb, yb});

  size_t count = rightEnd.size() + 1 + leftEnd.size();
  if (count < 3) return 0;  // the sweep keeps no contour under three vertices
  size_t o = 0;
  for (size_t i = rightEnd.size(); i-- > 0;) out[o++] = rightEnd[i];
  out[o++] = start;
  for (const PolyPoint& q : leftEnd) out[o++] = q;
  return int32_t(o);
}

}  // namespace

int32_t polyLoopInsideRect(const PolyPoint* p, int32_t n, const double rect[4], PolyPoint* out) {
  int32_t got = twoChainsInsideRect(p, n, rect, out);
  if (got != -2) return got;
  // Inside, but not two plain chains: swept by itself where it can be.
  got = polyLoopSweptAlone(p, n, out);
  return got >= 0 ? got : -2;
}

int16_t polySetIsRect(const ContourSet* set, double rect[4]) {
  if (!set || set->count != 1 || !set->contours) return 0;
  return polyPointsAreRect(set->contours[0].vertices, set->contours[0].count, rect);
}

int16_t polyPointsAreRect(const PolyPoint* v, int32_t count, double rect[4]) {
  if (!v || count != 4) return 0;
  double x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
  for (int i = 0; i < 4; ++i) {
    const PolyPoint& a = v[i];
    const PolyPoint& b = v[(i + 1) % 4];
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) return 0;
    const PolyPoint& c = v[(i + 2) % 4];
    // Each side keeps one coordinate and changes the other, turning at every corner.
    if ((a.x == b.x) == (a.y == b.y) || (a.x == b.x) == (b.x == c.x)) return 0;
    x0 = a.x < x0 ? a.x : x0;
    x1 = a.x > x1 ? a.x : x1;
    y0 = a.y < y0 ? a.y : y0;
    y1 = a.y > y1 ? a.y : y1;
  }
  for (int i = 0; i < 4; ++i)
    if ((v[i].x != x0 && v[i].x != x1) || (v[i].y != y0 && v[i].y != y1)) return 0;
  rect[0] = x0, rect[1] = y0, rect[2] = x1, rect[3] = y1;
  return 1;
}
