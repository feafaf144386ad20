// Loops wholly inside or outside a rectangle, answered without the sweep: wherever the direct
// path answers, its vertices must be those of the general clipper for the same intersection, bit
// for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/regen/clipper.h"

namespace {

using Ring = std::vector<PolyPoint>;

const double kRect[4] = {-100, -80, 300, 250};

// The general clipper's answer for the loop intersected with kRect.
ContourSet byClipper(const Ring& loop, const double rect[4]) {
  ContourSet a{0, nullptr, nullptr}, b{0, nullptr, nullptr}, r{0, nullptr, nullptr};
  polyAddContour(&a, int32_t(loop.size()), loop.data(), 0);
  const PolyPoint c[4] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}};
  polyAddContour(&b, 4, c, 0);
  polyIntersect(&a, &b, &r);
  polyFreeContourSet(&a);
  polyFreeContourSet(&b);
  return r;
}

std::string describe(const Ring& loop) {
  std::string s;
  for (const PolyPoint& p : loop) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
  return s;
}

void expectSameSets(const ContourSet& a, const ContourSet& b, const Ring& loop) {
  ASSERT_EQ(a.count, b.count) << describe(loop);
  for (int32_t c = 0; c < a.count; ++c) {
    EXPECT_EQ(a.holes[c], b.holes[c]) << describe(loop);
    ASSERT_EQ(a.contours[c].count, b.contours[c].count) << describe(loop);
    for (int32_t i = 0; i < a.contours[c].count; ++i) {
      EXPECT_EQ(a.contours[c].vertices[i].x, b.contours[c].vertices[i].x) << describe(loop);
      EXPECT_EQ(a.contours[c].vertices[i].y, b.contours[c].vertices[i].y) << describe(loop);
    }
  }
}

// Runs both paths; returns the direct path's answer. Any answer must equal the clipper's; a loop
// said to be inside (-2) must get the clipper's intersection from its union with nothing.
int32_t answer(const Ring& loop, const double rect[4] = kRect) {
  Ring out(loop.size() + 1);
  int32_t got = polyLoopInsideRect(loop.data(), int32_t(loop.size()), rect, out.data());
  if (got == -2) {
    ContourSet ref = byClipper(loop, rect);
    ContourSet a{0, nullptr, nullptr}, none{0, nullptr, nullptr}, r{0, nullptr, nullptr};
    polyAddContour(&a, int32_t(loop.size()), loop.data(), 0);
    polyClip(POLY_UNION, &a, &none, &r);
    expectSameSets(ref, r, loop);
    polyFreeContourSet(&a);
    polyFreeContourSet(&r);
    polyFreeContourSet(&ref);
  }
  if (got < 0) return got;
  ContourSet ref = byClipper(loop, rect);
  if (got == 0) {
    EXPECT_EQ(ref.count, 0) << describe(loop);
  } else {
    EXPECT_EQ(ref.count, 1) << describe(loop);
    if (ref.count == 1) {
      EXPECT_EQ(ref.holes[0], 0);
      const VertexList& vl = ref.contours[0];
      EXPECT_EQ(vl.count, got) << describe(loop);
      for (int32_t i = 0; i < std::min(vl.count, got); ++i) {
        EXPECT_EQ(vl.vertices[i].x, out[size_t(i)].x) << "vertex " << i << " of " << describe(loop);
        EXPECT_EQ(vl.vertices[i].y, out[size_t(i)].y) << "vertex " << i << " of " << describe(loop);
        // The same bits: a zero keeps its sign.
        EXPECT_EQ(std::signbit(vl.vertices[i].x), std::signbit(out[size_t(i)].x))
            << "vertex " << i << " of " << describe(loop);
        EXPECT_EQ(std::signbit(vl.vertices[i].y), std::signbit(out[size_t(i)].y))
            << "vertex " << i << " of " << describe(loop);
      }
    }
  }
  polyFreeContourSet(&ref);
  return got;
}

bool agrees(const Ring& loop, const double rect[4] = kRect) { return answer(loop, rect) >= 0; }

// The loop's valleys: vertices lower than the vertex before and after them, once runs at one
// height count as one vertex. A loop of one valley is two rising chains; an answer for a loop of
// several comes from the sweep of the loop alone.
int valleys(const Ring& loop) {
  std::vector<double> ys;
  for (const PolyPoint& p : loop)
    if (ys.empty() || ys.back() != p.y) ys.push_back(p.y);
  while (ys.size() > 1 && ys.front() == ys.back()) ys.pop_back();
  int count = 0;
  size_t m = ys.size();
  for (size_t i = 0; m >= 3 && i < m; ++i)
    if (ys[(i + m - 1) % m] > ys[i] && ys[(i + 1) % m] > ys[i]) ++count;
  return count;
}

// Loop makers. Coordinates on a coarse grid (quarter units) when snapped, so that equal x and y
// values -- horizontal runs, vertices of both chains on one scanline, touching chains -- are
// common.
struct Maker {
  std::mt19937 rng;
  bool snap;
  double u(double a, double b) {
    double v = std::uniform_real_distribution<double>(a, b)(rng);
    return snap ? std::round(v * 4) / 4 : v;
  }
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }

  // The loop in either direction, from any vertex.
  Ring arrange(Ring r) {
    if (pick(0, 1)) std::reverse(r.begin(), r.end());
    std::rotate(r.begin(), r.begin() + pick(0, int(r.size()) - 1), r.end());
    return r;
  }

  Ring convex() {
    double cx = u(0, 200), cy = u(0, 150), rx = u(2, 60), ry = u(2, 60), turn = u(0, 6.3);
    int n = pick(3, 40);
    std::vector<double> a(static_cast<size_t>(n));
    for (double& t : a) t = std::uniform_real_distribution<double>(0, 2 * M_PI)(rng);
    std::sort(a.begin(), a.end());
    Ring r;
    for (double t : a) r.push_back({cx + rx * std::cos(t + turn), cy + ry * std::sin(t + turn)});
    return arrange(r);
  }

  // Two rising chains from a valley to a peak; apart keeps the left chain left of the right one.
  Ring chains(bool apart) {
    double cx = u(20, 180), y0 = u(-50, 100), y1 = y0 + u(0.25, 100);
    auto side = [&](int sign) {
      int k = pick(0, 8);
      std::vector<double> ys;
      for (int i = 0; i < k; ++i) ys.push_back(u(y0, y1));
      std::sort(ys.begin(), ys.end());
      Ring c;
      for (double y : ys) c.push_back({apart ? cx + sign * u(0.25, 60) : cx + u(-60, 60), y});
      return c;
    };
    Ring right = side(1), left = side(-1);
    Ring r;
    double bx = cx, tx = cx + u(-10, 10);
    r.push_back({bx, y0});
    if (pick(0, 2) == 0) r.push_back({bx + u(0.25, 8), y0});  // flat bottom
    if (pick(0, 4) == 0) r.push_back(r.back());               // a repeated vertex
    r.insert(r.end(), right.begin(), right.end());
    if (pick(0, 2) == 0) r.push_back({tx + u(0.25, 8), y1});  // flat top
    r.push_back({tx, y1});
    if (pick(0, 3) == 0) r.push_back({tx - u(0.25, 8), y1});  // flat top running on
    r.insert(r.end(), left.rbegin(), left.rend());
    return arrange(r);
  }

  // Extra vertices on the way: midpoints (collinear runs), repeats and spikes out and back.
  Ring decorate(Ring r) {
    Ring o;
    for (size_t i = 0; i < r.size(); ++i) {
      const PolyPoint& a = r[i];
      const PolyPoint& b = r[(i + 1) % r.size()];
      o.push_back(a);
      switch (pick(0, 9)) {
        case 0:
          o.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
          break;
        case 1:
          o.push_back({(3 * a.x + b.x) / 4, (3 * a.y + b.y) / 4}), o.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
          break;
        case 2:
          o.push_back(a);
          break;
        case 3:
          o.push_back({a.x + u(-5, 5), a.y + u(-5, 5)}), o.push_back(a);
          break;
        default:
          break;
      }
    }
    return o;
  }

  // Any of the loops above, moved so that it may lie inside, across or outside kRect.
  Ring scatter() {
    Ring r;
    switch (pick(0, 3)) {
      case 0:
        r = convex();
        break;
      case 1:
        r = chains(true);
        break;
      case 2:
        r = decorate(chains(pick(0, 1) == 0));
        break;
      default:
        r = star();
        break;
    }
    double dx = u(-500, 400), dy = u(-400, 350);
    for (PolyPoint& p : r) p.x += dx, p.y += dy;
    return r;
  }

  // Vertices in no order at all: a loop that crosses itself again and again.
  Ring scribble() {
    double cx = u(30, 170), cy = u(30, 120), size = u(1, 50);
    Ring r;
    for (int i = pick(3, 25); i > 0; --i) r.push_back({cx + u(-size, size), cy + u(-size, size)});
    return r;
  }

  // A comb: a bar along the bottom and teeth up from it, on the grid, so that tooth tips, gaps
  // and the bar's top share their scanlines (several valleys, horizontal runs).
  Ring comb() {
    double x = u(-90, 100), y0 = u(-70, 100), bar = u(0.25, 10);
    int teeth = pick(2, 12);
    Ring top;
    for (int t = 0; t < teeth; ++t) {
      double w = u(0.25, 8), gap = u(0.25, 8), h = bar + u(0.25, 40);
      if (pick(0, 3) == 0) h = bar + 10;  // teeth of one height
      top.push_back({x, y0 + h});
      top.push_back({x + w, y0 + h});
      x += w;
      if (t + 1 < teeth) {
        top.push_back({x, y0 + bar});
        top.push_back({x + gap, y0 + bar});
        x += gap;
      }
    }
    Ring r{{top.front().x, y0}, {top.back().x, y0}};
    r.insert(r.end(), top.rbegin(), top.rend());
    return arrange(r);
  }

  // The outline of a thick zigzag stroke: peaks and valleys on both sides, as letters such as
  // W and M have.
  Ring zigzag() {
    double x = u(-90, 0), y = u(-60, 120), thick = u(0.5, 6);
    int turns = pick(2, 16);
    Ring lower, upper;
    for (int t = 0; t <= turns; ++t) {
      double h = (t % 2 ? 1 : -1) * u(1, 30);
      lower.push_back({x, y + h});
      upper.push_back({x, y + h + thick});
      x += u(0.5, 20);
    }
    Ring r(lower.begin(), lower.end());
    r.insert(r.end(), upper.rbegin(), upper.rend());
    return arrange(r);
  }

  // Two or three simple loops joined in one vertex list through a shared corner or along an
  // edge run out and back: loops that touch themselves, which the sweep may split.
  Ring touching() {
    double cx = u(0, 150), cy = u(-40, 120);
    Ring r;
    int parts = pick(2, 3);
    for (int k = 0; k < parts; ++k) {
      double w = u(1, 20), h = u(1, 20);
      int sign = k % 2 ? -1 : 1;
      r.push_back({cx, cy});
      r.push_back({cx + sign * w, cy + u(-h, 0)});
      r.push_back({cx + sign * u(0.25, w), cy + h});
    }
    return arrange(r);
  }

  Ring star() {
    double cx = u(30, 170), cy = u(30, 120);
    int n = pick(3, 30);
    Ring r;
    for (int i = 0; i < n; ++i) {
      double t = 2 * M_PI * i / n, rad = u(1, 40);
      r.push_back({cx + rad * std::cos(t), cy + rad * std::sin(t)});
    }
    return arrange(r);
  }
};

TEST(LoopInsideRect, AgreesWithTheClipperOnRandomLoops) {
  struct Family {
    const char* name;
    bool snap;
    std::function<Ring(Maker&)> make;
    int mustAnswer;          // how many of the 2000 loops the direct path must take at least
    int mustBeInside;        // and how many it must find inside, to be swept without the rectangle
    int mustSweepAlone = 0;  // how many loops of several valleys must be answered
  };
  const Family families[] = {
      {"convex", false, [](Maker& m) { return m.convex(); }, 2000, 0},
      {"convex on a grid", true, [](Maker& m) { return m.convex(); }, 0, 0},
      {"two chains apart", false, [](Maker& m) { return m.chains(true); }, 1000, 0},
      {"two chains apart on a grid", true, [](Maker& m) { return m.chains(true); }, 600, 20},
      {"two chains that may cross", true, [](Maker& m) { return m.chains(false); }, 100, 500},
      {"chains with collinear runs, repeats, spikes", true, [](Maker& m) { return m.decorate(m.chains(true)); }, 100,
       500},
      {"convex with collinear runs, repeats, spikes", false, [](Maker& m) { return m.decorate(m.convex()); }, 100, 500},
      {"stars", false, [](Maker& m) { return m.star(); }, 1900, 0, 1400},
      {"stars on a grid", true, [](Maker& m) { return m.star(); }, 1900, 0, 1400},
      {"scribbles", false, [](Maker& m) { return m.scribble(); }, 0, 1000},
      {"stars with collinear runs, repeats, spikes", true, [](Maker& m) { return m.decorate(m.star()); }, 200, 1000,
       200},
      {"combs", true, [](Maker& m) { return m.comb(); }, 1900, 0, 1900},
      {"combs with collinear runs, repeats, spikes", true, [](Maker& m) { return m.decorate(m.comb()); }, 100, 100,
       100},
      {"zigzag strokes", false, [](Maker& m) { return m.zigzag(); }, 1000, 0, 1000},
      {"zigzag strokes on a grid", true, [](Maker& m) { return m.zigzag(); }, 500, 0, 500},
      {"loops touching themselves", true, [](Maker& m) { return m.touching(); }, 10, 100, 10},
      {"anything anywhere", true, [](Maker& m) { return m.scatter(); }, 400, 0},
  };
  unsigned seed = 1;
  for (const Family& fam : families) {
    SCOPED_TRACE(fam.name);
    Maker m{std::mt19937(seed++), fam.snap};
    int answered = 0, inside = 0, alone = 0;
    for (int i = 0; i < 2000; ++i) {
      Ring loop = fam.make(m);
      int32_t got = answer(loop);
      answered += got >= 0 ? 1 : 0;
      inside += got == -2 ? 1 : 0;
      alone += got >= 0 && valleys(loop) > 1 ? 1 : 0;
    }
    EXPECT_GE(answered, fam.mustAnswer) << fam.name;
    EXPECT_GE(inside, fam.mustBeInside) << fam.name;
    EXPECT_GE(alone, fam.mustSweepAlone) << fam.name;
    std::printf("%s: %d answered (%d of several valleys), %d swept\n", fam.name, answered, alone, inside);
  }
}

TEST(LoopInsideRect, ShapesOfEveryKind) {
  struct Case {
    const char* name;
    Ring loop;
    bool answered;
  };
  const Case cases[] = {
      {"triangle", {{0, 0}, {10, 0}, {5, 8}}, true},
      {"square, flat bottom and top", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"square the other way round", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, true},
      {"flat bottom of three", {{0, 0}, {5, 0}, {10, 0}, {5, 7}}, true},
      {"diamond", {{5, 0}, {10, 5}, {5, 10}, {0, 5}}, true},
      {"both chains' vertices on one scanline", {{5, 0}, {9, 4}, {8, 9}, {5, 10}, {1, 9}, {0, 4}}, true},
      {"collinear run on a side", {{0, 0}, {10, 0}, {10, 3}, {10, 6}, {10, 10}, {0, 10}}, true},
      {"chains touching in a point", {{5, 0}, {8, 3}, {5, 6}, {8, 9}, {5, 12}, {2, 9}, {5, 6}, {2, 3}}, true},
      {"hourglass touching at the waist", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, true},
      {"bow tie (two valleys)", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
      {"chains that cross", {{5, 0}, {10, 5}, {0, 10}, {5, 15}, {10, 10}, {0, 5}}, false},
      {"step on a side", {{0, 0}, {10, 0}, {10, 5}, {12, 5}, {12, 10}, {0, 10}}, true},
      {"U shape (two peaks)", {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}}, true},
      {"W (two valleys, three peaks)",
       {{0, 10}, {2, 0}, {5, 6}, {8, 0}, {10, 10}, {8, 10}, {8, 4}, {5, 9}, {2, 4}, {2, 10}},
       true},
      {"W with valleys at zero of either sign",
       {{0, 10}, {2, -0.0}, {5, 6}, {8, 0}, {10, 10}, {8, 10}, {8, 4}, {5, 9}, {2, 4}, {2, 10}},
       true},
      {"W with valleys at zero the other way",
       {{0, 10}, {2, 0}, {5, 6}, {8, -0.0}, {10, 10}, {8, 10}, {8, 4}, {5, 9}, {2, 4}, {2, 10}},
       true},
      {"figure of eight touching in a vertex", {{0, 0}, {4, 0}, {2, 3}, {4, 6}, {0, 6}, {2, 3}}, true},
      {"two triangles sharing a corner beside each other",
       {{0, 0}, {4, 4}, {0, 8}, {-4, 4}, {0, 0}, {4, -4}, {0, -8}},
       false},
      {"spike up from the peak", {{0, 0}, {10, 0}, {5, 5}, {5, 9}, {5, 5}}, false},
      {"all on one line", {{0, 0}, {1, 1}, {2, 2}}, false},
      {"flat", {{0, 3}, {5, 3}, {9, 3}}, true},
      {"touches the rectangle's side", {{-100, 0}, {10, 0}, {5, 8}}, false},
      {"across the rectangle's side", {{0, 0}, {500, 0}, {5, 8}}, false},
      {"wholly right of the rectangle", {{400, 0}, {500, 0}, {450, 8}}, true},
      {"a U wholly below the rectangle",
       {{0, -200}, {10, -200}, {10, -190}, {7, -190}, {7, -197}, {3, -197}, {3, -190}, {0, -190}},
       true},
      {"touching the rectangle from outside", {{-110, 0}, {-100, 0}, {-105, 8}}, false},
      {"not a number", {{0, 0}, {10, 0}, {std::nan(""), 8}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agrees(c.loop), c.answered) << c.name;
    // Shifted by a fraction and scaled, so that rounding has its say.
    Ring moved;
    for (const PolyPoint& p : c.loop) moved.push_back({p.x * 1.37 + 0.1, p.y * 2.21 + 0.3});
    agrees(moved);
  }
}

// A loop longer than the scratch the direct path keeps between calls: a comb of 1200 teeth of
// varied heights (4800 vertices), and the small loop after it.
TEST(LoopInsideRect, ALongLoopOfManyValleysAndTheLoopAfterIt) {
  Ring comb{{-90, -50}, {-90 + 1200 * 0.2, -50}};
  Ring top;
  for (int t = 0; t < 1200; ++t) {
    double x = -90 + t * 0.2, h = 1 + (t * 7919 % 97) * 0.5;
    top.push_back({x, -50 + h});
    top.push_back({x + 0.1, -50 + h});
    top.push_back({x + 0.1, -49.5});
    top.push_back({x + 0.2, -49.5});
  }
  top.pop_back();
  top.pop_back();
  comb.insert(comb.end(), top.rbegin(), top.rend());
  ASSERT_EQ(valleys(comb), 1200);  // the 1199 gaps between teeth and the bottom
  EXPECT_EQ(answer(comb), int32_t(comb.size()));
  EXPECT_EQ(answer({{0, 0}, {4, 6}, {8, 0}, {8, 9}, {0, 9}}), 5);
}

TEST(LoopInsideRect, RectangleSets) {
  struct Case {
    Ring ring;
    bool rect;
  };
  const Case cases[] = {
      {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}, true},
      {{{4, 3}, {4, 0}, {0, 0}, {0, 3}}, true},
      {{{0, 3}, {0, 0}, {4, 0}, {4, 3}}, true},
      {{{0, 0}, {4, 0}, {4, 3}, {4, 0}}, false},          // back along a side
      {{{0, 0}, {4, 0}, {4, 3}, {1, 3}}, false},          // a trapezium
      {{{0, 0}, {4, 1}, {4, 3}, {0, 3}}, false},          // a slanted side
      {{{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}, false},  // five points
      {{{0, 0}, {4, 0}, {4, 0}, {0, 0}}, false},
  };
  for (const Case& c : cases) {
    ContourSet s{0, nullptr, nullptr};
    polyAddContour(&s, int32_t(c.ring.size()), c.ring.data(), 0);
    double box[4] = {0, 0, 0, 0};
    EXPECT_EQ(polySetIsRect(&s, box) != 0, c.rect) << describe(c.ring);
    if (c.rect) {
      EXPECT_EQ(box[0], 0);
      EXPECT_EQ(box[1], 0);
      EXPECT_EQ(box[2], 4);
      EXPECT_EQ(box[3], 3);
    }
    polyFreeContourSet(&s);
  }
  ContourSet two{0, nullptr, nullptr};
  const PolyPoint sq[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  polyAddContour(&two, 4, sq, 0);
  polyAddContour(&two, 4, sq, 0);
  double box[4];
  EXPECT_EQ(polySetIsRect(&two, box), 0);
  polyFreeContourSet(&two);
}

}  // namespace
