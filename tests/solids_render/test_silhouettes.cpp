// Outlines of curved faces for the direction the solid is viewed along: projected onto the view
// plane at 100 pixels per unit, the lines drawn for a cylinder and a sphere trace the analytic
// outline (the projected sphere's circle, the hull of the cylinder's two end circles) within a
// pixel, and nothing lies outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/solids_render/recorder.h"

namespace {

constexpr double kPixel = 0.01;  // 100 pixels per unit

struct P2 {
  double x, y;
};

struct View {
  const char* name;
  aVector dir;
};

// The view plane's axes for a direction.
void planeAxes(const aVector& d, aVector& e1, aVector& e2) {
  aVector w = d / d.length();
  aVector t = std::fabs(w.z) < 0.9 ? aVector(0, 0, 1) : aVector(1, 0, 0);
  e1 = cross(t, w);
  e1 = e1 / e1.length();
  e2 = cross(w, e1);
}

P2 project(const aPoint& p, const aVector& e1, const aVector& e2) {
  aVector v(p.x, p.y, p.z);
  return {dot(v, e1), dot(v, e2)};
}

std::vector<std::pair<P2, P2>> segments(const SolidRecorder& r, const aVector& e1, const aVector& e2) {
  std::vector<std::pair<P2, P2>> out;
  for (const Group& g : r.groups) {
    size_t step = g.mode == 1 ? 2 : 1;
    for (size_t i = 0; i + 1 < g.points.size(); i += step)
      out.push_back({project(g.points[i], e1, e2), project(g.points[i + 1], e1, e2)});
  }
  return out;
}

double distanceToSegment(const P2& p, const P2& a, const P2& b) {
  double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
  double t = l > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Convex hull (counter-clockwise) of points.
std::vector<P2> hull(std::vector<P2> p) {
  std::sort(p.begin(), p.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto turn = [](const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<P2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

// Every point of the outline (its samples) lies within a pixel of a drawn line, and no drawn
// point lies more than a pixel outside the (convex) outline.
void expectOutline(const SolidRecorder& r, const std::vector<P2>& outline, const aVector& e1, const aVector& e2) {
  auto segs = segments(r, e1, e2);
  ASSERT_FALSE(segs.empty());
  size_t missed = 0;
  double worst = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const P2& a = outline[i];
    const P2& b = outline[(i + 1) % outline.size()];
    // The outline's vertices and points along its edges.
    int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y) / kPixel));
    for (int s = 0; s < steps; ++s) {
      P2 q{a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps};
      double best = 1e300;
      for (const auto& g : segs) best = std::min(best, distanceToSegment(q, g.first, g.second));
      worst = std::max(worst, best);
      missed += best > kPixel;
    }
  }
  EXPECT_EQ(missed, 0u) << "farthest outline point from any line: " << worst / kPixel << " px";
  // Inside: on the inner side of every outline edge, within a pixel.
  double out = 0;
  for (const auto& g : segs)
    for (const P2& p : {g.first, g.second})
      for (size_t i = 0; i < outline.size(); ++i) {
        const P2& a = outline[i];
        const P2& b = outline[(i + 1) % outline.size()];
        double l = std::hypot(b.x - a.x, b.y - a.y);
        if (l == 0) continue;
        out = std::max(out, ((p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x)) / l);
      }
  EXPECT_LE(out, kPixel) << out / kPixel << " px outside";
}

const View kViews[] = {
    {"plan", aVector(0, 0, 1)},  {"from below", aVector(0, 0, -1)}, {"side", aVector(0, -1, 0)},
    {"front", aVector(1, 0, 0)}, {"oblique", aVector(1, -2, 3)},    {"low oblique", aVector(-3, 1, 0.5)},
};

// Draws a fixture seen along each view and hands the recording, with the axes of the view's
// plane, to `check`.
template <class Check>
void fromEveryView(const char* fixture, int samples, int isolines, Check check) {
  for (const View& v : kViews) {
    SCOPED_TRACE(v.name);
    SolidRecorder r(readFixture(fixture), samples, isolines);
    r.ctx.viewDir[0] = v.dir.x, r.ctx.viewDir[1] = v.dir.y, r.ctx.viewDir[2] = v.dir.z;
    r.draw();
    aVector e1, e2;
    planeAxes(v.dir, e1, e2);
    check(v, r, e1, e2);
    if (::testing::Test::HasFatalFailure()) return;  // a failed assertion ends the test, as in its body
  }
}

TEST(Silhouettes, SphereOutlineIsItsProjectedCircle) {
  // Centre (1, 2, 3), radius 2, one face without loops.
  fromEveryView("sphere.sat", 16, 4, [](const View&, SolidRecorder& r, const aVector& e1, const aVector& e2) {
    P2 c = project(aPoint(1, 2, 3), e1, e2);
    std::vector<P2> circle;
    for (int k = 0; k < 720; ++k) {
      double a = k * M_PI / 360;
      circle.push_back({c.x + 2 * std::cos(a), c.y + 2 * std::sin(a)});
    }
    expectOutline(r, circle, e1, e2);
  });
}

TEST(Silhouettes, CylinderOutlineIsTheHullOfItsEnds) {
  // Axis along z from the origin, radius 1, height 5, closed by two discs.
  fromEveryView("cylinder.sat", 16, 4, [](const View&, SolidRecorder& r, const aVector& e1, const aVector& e2) {
    std::vector<P2> ends;
    for (double z : {0.0, 5.0})
      for (int k = 0; k < 2880; ++k) {
        double a = k * M_PI / 1440;
        ends.push_back(project(aPoint(std::cos(a), std::sin(a), z), e1, e2));
      }
    expectOutline(r, hull(ends), e1, e2);
  });
}

TEST(Silhouettes, TorusSilhouetteCurvesLieOnTheTorusWhereItTurnsAway) {
  // Centre at the origin, axis z, radii 3 and 1. Its outline in plan is the circles of radius 4
  // and 2; seen from elsewhere, its silhouette points have normals across the view.
  fromEveryView("torus.sat", 16, 0, [](const View& v, SolidRecorder& r, const aVector& e1, const aVector& e2) {
    ASSERT_FALSE(r.groups.empty());
    aVector d = v.dir / v.dir.length();
    size_t points = 0;
    for (const Group& g : r.groups)
      for (const aPoint& p : g.points) {
        double rho = std::hypot(p.x, p.y);
        ASSERT_GT(rho, 0);
        aPoint core(3 * p.x / rho, 3 * p.y / rho, 0);  // the nearest point of the core circle
        aVector n = p - core;
        EXPECT_NEAR(n.length(), 1, 5e-3);  // chords of the polyline cut in a little
        EXPECT_NEAR(dot(n, d), 0, 2e-2);
        ++points;
      }
    EXPECT_GT(points, 50u);
    if (v.dir.x == 0 && v.dir.y == 0) {
      std::vector<P2> outer;
      for (int k = 0; k < 720; ++k) outer.push_back({4 * std::cos(k * M_PI / 360), 4 * std::sin(k * M_PI / 360)});
      expectOutline(r, outer, e1, e2);
    }
  });
}

}  // namespace

namespace {

TEST(ArcChords, CirclesTakeTheCallersChordCount) {
  // The disc region's circle edge (radius 5): as many chords as the caller asks for an arc of
  // that radius and a full turn, every vertex on the circle; without the callback the curve
  // sample count decides as for every other curve.
  struct Ask {
    double radius = 0, sweep = 0;
  };
  static Ask ask;
  for (int chords : {7, 64, 500}) {
    SCOPED_TRACE(chords);
    SolidRecorder r(readFixture("disc_region.sat"), 8, 4);
    static int want;
    want = chords;
    r.ctx.arcSegments = [](double radius, double sweep, void*) {
      ask = {radius, sweep};
      return want;
    };
    r.draw();
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].points.size(), size_t(chords) + 1);
    EXPECT_NEAR(ask.radius, 5, 1e-9);
    EXPECT_NEAR(ask.sweep, 2 * M_PI, 1e-9);
    for (const aPoint& p : r.groups[0].points) EXPECT_NEAR(p.distance(aPoint(1, 2, 0)), 5, 1e-9);
  }
  SolidRecorder r(readFixture("disc_region.sat"), 8, 4);
  r.draw();
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].points.size(), 33u);  // four quadratic pieces, 8 x 8 / 2 steps
}

}  // namespace
