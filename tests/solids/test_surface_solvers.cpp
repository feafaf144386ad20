/*
 * Runs the analytic intersection solvers for lines, conics, planes and curved surfaces, then the
 * c_IntersectionResult class, which takes two geometry objects and presents what was found. The
 * low-level solvers read plain records, return a result code and fill an IntersectionList. Helpers
 * place the records on simple axes so that expected points can be worked out by hand. The later
 * tests read their results through status(), count() and IntersectionCursor, where a coincident
 * pair appears as one whole hit rather than as points. NURBS curves have no record form here and
 * are checked against points computed from a zigzag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "solids/geom/curve_intersection.h"
#include "solids/geom/plane_sections.h"
#include "solids/geom/plane_sphere_torus.h"
#include "solids/geom/cone_cylinder.h"
#include "solids/geom/solvers.h"

namespace {

void set3(double out[3], double x, double y, double z) { out[0] = x, out[1] = y, out[2] = z; }

// The direction may be given with any length, such as (1, 0, 1) for a 45 degree line, because
// vecUnit stores it as a unit vector.
LineRecord lineRec(double px, double py, double pz, double dx, double dy, double dz) {
  LineRecord r{};
  set3(r.point, px, py, pz);
  vecUnit(dx, dy, dz, r.direction);
  return r;
}

PlaneRecord planeRec(double px, double py, double pz, double nx, double ny, double nz) {
  PlaneRecord r{};
  set3(r.point, px, py, pz);
  vecUnit(nx, ny, nz, r.normal);
  return r;
}

CircleRecord circleRec(double cx, double cy, double cz, double nx, double ny, double nz, double r) {
  CircleRecord c{};
  set3(c.centre, cx, cy, cz);
  set3(c.w, nx, ny, nz);
  vecFrame(c.w, c.u, c.v);
  c.radius = r;
  return c;
}

SphereRecord sphereRec(double cx, double cy, double cz, double r) {
  SphereRecord s{};
  set3(s.centre, cx, cy, cz);
  s.radius = r;
  return s;
}

// Axis along z through the origin.
CylinderRecord cylinderRec(double r) {
  CylinderRecord c{};
  set3(c.u, 1, 0, 0);
  set3(c.v, 0, 1, 0);
  set3(c.axis, 0, 0, 1);
  c.radius = r;
  return c;
}

// Apex at the origin, axis z.
ConeRecord coneRec(double alpha) {
  // The tangent and cosine are stored beside the angle, so a test must not change one of the three
  // alone.
  ConeRecord c{};
  set3(c.u, 1, 0, 0);
  set3(c.v, 0, 1, 0);
  set3(c.axis, 0, 0, 1);
  c.halfAngle = alpha;
  c.tanAlpha = std::tan(alpha);
  c.cosAlpha = std::cos(alpha);
  return c;
}

EllipseRecord ellipseRec(double a, double b) {
  EllipseRecord e{};
  set3(e.u, 1, 0, 0);
  set3(e.v, 0, 1, 0);
  set3(e.w, 0, 0, 1);
  e.a = a, e.b = b;
  return e;
}

// An expected point. The flag is 1 where the two objects touch and 0 where they cross.
struct Pt {
  double x, y, z;
  int flag;
};

// One row of the table. The solver call is wrapped in a function so that solvers with different
// argument types fit one loop. An empty points list means that just the code and the count are
// checked, and a null message means that standard error has to stay empty.
struct SolverCase {
  const char* name;
  std::function<int(IntersectionList&)> run;
  int code;
  int count;
  std::vector<Pt> points;  // checked in order when given
  const char* message;     // standard error text, when one is expected
};

const double kR3 = std::sqrt(3.0) / 2;

// A zigzag of n straight spans crossing the x axis once each.
c_NURBSCurve zigzag(int n) {
  // Point i is (i, -1) for even i and (i, 1) for odd i, so span i crosses the x axis at x = i +
  // 0.5. Tests count on these positions.
  std::vector<float> pts, knots;
  for (int i = 0; i <= n; ++i) {
    float p[4] = {static_cast<float>(i), (i % 2) ? 1.0f : -1.0f, 0, 1};
    pts.insert(pts.end(), p, p + 4);
  }
  // Order 2 needs both end knots doubled: 0, 0, 1, ..., n, n makes n + 3 knots for n + 1 points.
  // With this spacing the parameter equals x.
  knots.push_back(0);
  for (int i = 0; i <= n; ++i) knots.push_back(static_cast<float>(i));
  knots.push_back(static_cast<float>(n));
  return c_NURBSCurve(pts.data(), n + 1, knots.data(), static_cast<int>(knots.size()));
}

TEST(SurfaceSolvers, ResultCodeTable) {
  // With a half-angle of 45 degrees the cone's radius equals its height, so the unit circle at
  // height 1 about the axis lies on it.
  const double q = gPi / 4;
  // Code 0 means contact: points in the list or, when the list is empty, one object lying wholly
  // on the other. Code 1 means no contact. The negative and the named codes give a particular
  // reason, such as parallel planes or one circle inside the other. A caller therefore needs both
  // the code and the count.
  const std::vector<SolverCase> cases = {
      {"sphere: line through the centre",
       [](IntersectionList& l) { return intersectLineSphere(lineRec(0, 0, 0, 1, 0, 0), sphereRec(0, 0, 0, 1), l); },
       0,
       2,
       {{1, 0, 0, 0}, {-1, 0, 0, 0}},
       nullptr},
      {"sphere: tangent line",
       [](IntersectionList& l) { return intersectLineSphere(lineRec(0, 1, 0, 1, 0, 0), sphereRec(0, 0, 0, 1), l); },
       0,
       1,
       {{0, 1, 0, 1}},
       nullptr},
      {"sphere: line missing",
       [](IntersectionList& l) { return intersectLineSphere(lineRec(0, 2, 0, 1, 0, 0), sphereRec(0, 0, 0, 1), l); },
       1,
       0,
       {},
       nullptr},
      {"cylinder: crossing line",
       [](IntersectionList& l) { return intersectLineCylinder(lineRec(-5, 0, 0, 1, 0, 0), cylinderRec(1), l); },
       0,
       2,
       {{1, 0, 0, 0}, {-1, 0, 0, 0}},
       nullptr},
      {"cylinder: tangent line",
       [](IntersectionList& l) { return intersectLineCylinder(lineRec(-5, 1, 3, 1, 0, 0), cylinderRec(1), l); },
       0,
       1,
       {{0, 1, 3, 1}},
       nullptr},
      {"cylinder: parallel inside",
       [](IntersectionList& l) { return intersectLineCylinder(lineRec(0.5, 0, 0, 0, 0, 1), cylinderRec(1), l); },
       kLineInsideCylinder,
       0,
       {},
       nullptr},
      {"cylinder: parallel outside",
       [](IntersectionList& l) { return intersectLineCylinder(lineRec(2, 0, 0, 0, 0, 1), cylinderRec(1), l); },
       1,
       0,
       {},
       nullptr},
      {"cylinder: line on the surface",
       [](IntersectionList& l) { return intersectLineCylinder(lineRec(1, 0, 0, 0, 0, -1), cylinderRec(1), l); },
       0,
       0,
       {},
       nullptr},
      {"cone: line across both sides, smaller parameter first",
       [q](IntersectionList& l) { return intersectLineCone(lineRec(-5, 0, 1, 1, 0, 0), coneRec(q), l); },
       0,
       2,
       {{-1, 0, 1, 0}, {1, 0, 1, 0}},
       nullptr},
      {"cone: a generator lies on the cone",
       [q](IntersectionList& l) { return intersectLineCone(lineRec(0, 0, 0, 1, 0, 1), coneRec(q), l); },
       0,
       0,
       {},
       nullptr},
      {"plane: line parallel off the plane",
       [](IntersectionList& l) { return intersectLinePlane(lineRec(0, 0, 1, 1, 0, 0), planeRec(0, 0, 0, 0, 0, 1), l); },
       -7,
       0,
       {},
       nullptr},
      {"lines: parallel and distinct",
       [](IntersectionList& l) { return intersectLines(lineRec(0, 0, 0, 1, 0, 0), lineRec(0, 1, 0, -1, 0, 0), l); },
       -6,
       0,
       {},
       nullptr},
      {"circle/plane: parallel planes",
       [](IntersectionList& l) {
         // The planes z = 1 and z = 0 are parallel and apart, which has its own code instead of
         // the plain 1 for a miss.
         return intersectCirclePlane(circleRec(0, 0, 1, 0, 0, 1, 1), planeRec(0, 0, 0, 0, 0, 1), l);
       },
       kCircleParallelToPlane,
       0,
       {},
       nullptr},
      {"circle/plane: two points",
       [](IntersectionList& l) {
         return intersectCirclePlane(circleRec(0, 0, 0, 0, 0, 1, 1), planeRec(0.5, 0, 0, 1, 0, 0), l);
       },
       0,
       2,
       {},
       nullptr},
      {"coplanar circles: tangent",
       [](IntersectionList& l) {
         // The centres are 2 apart, exactly the sum of the radii, so the two crossings merge into
         // one point with flag 1.
         return intersectCoplanarCircles(circleRec(0, 0, 0, 0, 0, 1, 1), circleRec(2, 0, 0, 0, 0, 1, 1), l);
       },
       0,
       1,
       {{1, 0, 0, 1}},
       nullptr},
      {"coplanar circles: two points",
       [](IntersectionList& l) {
         // The common chord stands halfway between the centres, at x = 0.5, and reaches y =
         // +-sqrt(1 - 0.25), the kR3 above.
         return intersectCoplanarCircles(circleRec(0, 0, 0, 0, 0, 1, 1), circleRec(1, 0, 0, 0, 0, 1, 1), l);
       },
       0,
       2,
       {{0.5, kR3, 0, 0}, {0.5, -kR3, 0, 0}},
       nullptr},
      {"coplanar circles: equal",
       [](IntersectionList& l) {
         return intersectCoplanarCircles(circleRec(0, 0, 0, 0, 0, 1, 1), circleRec(0, 0, 0, 0, 0, 1, 1), l);
       },
       0,
       0,
       {},
       nullptr},
      {"coplanar circles: first inside",
       [](IntersectionList& l) {
         return intersectCoplanarCircles(circleRec(0, 0, 0, 0, 0, 1, 0.5), circleRec(0.1, 0, 0, 0, 0, 1, 2), l);
       },
       kFirstCircleInside,
       0,
       {},
       nullptr},
      {"coplanar circles: second inside",
       [](IntersectionList& l) {
         // The same two circles in swapped order: the code has to follow the order of the
         // arguments.
         return intersectCoplanarCircles(circleRec(0.1, 0, 0, 0, 0, 1, 2), circleRec(0, 0, 0, 0, 0, 1, 0.5), l);
       },
       kSecondCircleInside,
       0,
       {},
       nullptr},
      {"circles in crossing planes",
       [](IntersectionList& l) {
         // The planes z = 0 and y = 0 share the x axis. The first circle meets it at -1 and 1, the
         // second at 1 and 3, so x = 1 is the single common point. It is a crossing, hence flag 0.
         return intersectCircles(circleRec(0, 0, 0, 0, 0, 1, 1), circleRec(2, 0, 0, 0, 1, 0, 1), l);
       },
       0,
       1,
       {{1, 0, 0, 0}},
       nullptr},
      {"circle/sphere: inside the section",
       [](IntersectionList& l) {
         // The plane cuts the sphere in a circle of radius 1, and the given circle of radius 0.5
         // runs inside it without contact.
         return intersectCircleSphere(circleRec(0, 0, 0, 0, 0, 1, 0.5), sphereRec(0, 0, 0, 1), l);
       },
       kCircleInsideSphereSection,
       0,
       {},
       nullptr},
      {"circle/sphere: a great circle lies on it",
       [](IntersectionList& l) {
         return intersectCircleSphere(circleRec(0, 0, 0, 0, 1, 0, 1), sphereRec(0, 0, 0, 1), l);
       },
       0,
       0,
       {},
       nullptr},
      {"circle/sphere: the plane touches the sphere off the circle",
       [](IntersectionList& l) {
         // The plane z = 1 touches the sphere at (0, 0, 1), which is the circle's centre and not
         // one of its points.
         return intersectCircleSphere(circleRec(0, 0, 1, 0, 0, 1, 1), sphereRec(0, 0, 0, 1), l);
       },
       1,
       0,
       {},
       nullptr},
      {"circle/cone: the circle lies on the cone",
       [q](IntersectionList& l) { return intersectCircleCone(circleRec(0, 0, 1, 0, 0, 1, 1), coneRec(q), l); },
       0,
       0,
       {},
       nullptr},
      {"circle/cone: crossing",
       [q](IntersectionList& l) { return intersectCircleCone(circleRec(1, 0, 1, 0, 0, 1, 1), coneRec(q), l); },
       0,
       2,
       {},
       nullptr},
      {"circle/cylinder: crossing",
       [](IntersectionList& l) { return intersectCircleCylinder(circleRec(1, 0, 4, 0, 0, 1, 1), cylinderRec(1), l); },
       0,
       2,
       {},
       nullptr},
      {"circle/cylinder: upright circle across a section line",
       [](IntersectionList& l) { return intersectCircleCylinder(circleRec(1, 0, 0, 0, 1, 0, 0.5), cylinderRec(1), l); },
       0,
       2,
       {},
       nullptr},
      {"circle/cylinder: tilted circle across the section ellipse",
       [](IntersectionList& l) { return intersectCircleCylinder(circleRec(0, 0, 0, 1, 0, 1, 1.2), cylinderRec(1), l); },
       0,
       4,
       {},
       nullptr},
      {"circle/cylinder: missing",
       [](IntersectionList& l) { return intersectCircleCylinder(circleRec(5, 0, 4, 0, 0, 1, 1), cylinderRec(1), l); },
       1,
       0,
       {},
       nullptr},
      {"planes: parallel",
       [](IntersectionList& l) { return intersectPlanes(planeRec(0, 0, 0, 0, 0, 1), planeRec(0, 0, 1, 0, 0, -1), l); },
       kParallelPlanes,
       0,
       {},
       nullptr},
      {"planes: coincident",
       [](IntersectionList& l) { return intersectPlanes(planeRec(0, 0, 0, 0, 0, 1), planeRec(3, 2, 0, 0, 0, -1), l); },
       0,
       0,
       {},
       nullptr},
      {"coplanar line/ellipse along the major axis",
       [](IntersectionList& l) { return intersectLineEllipse(lineRec(-5, 0, 0, 1, 0, 0), ellipseRec(2, 1), l); },
       0,
       2,
       {},
       nullptr},
      {"coplanar circle/ellipse: four points",
       [](IntersectionList& l) {
         // The radius 1.5 lies between the half-axes 1 and 2, so the circle cuts the ellipse once
         // in each quadrant: x^2 = 5/3, y^2 = 7/12.
         return intersectCoplanarCircleEllipse(circleRec(0, 0, 0, 0, 0, 1, 1.5), ellipseRec(2, 1), l);
       },
       0,
       4,
       {},
       nullptr},
      {"coplanar circle/parabola y = x^2",
       [](IntersectionList& l) {
         ParabolaRecord p{};
         set3(p.u, 1, 0, 0);
         set3(p.v, 0, 1, 0);
         set3(p.w, 0, 0, 1);
         // The focal distance f gives y = x^2 / (4 f), so 0.25 makes y = x^2. The circle of radius
         // sqrt(2) meets it at (-1, 1) and (1, 1).
         p.value = 0.25;
         return intersectCoplanarCircleParabola(circleRec(0, 0, 0, 0, 0, 1, std::sqrt(2.0)), p, l);
       },
       0,
       2,
       {},
       nullptr},
      {"coplanar circle/hyperbola x^2 - y^2 = 1",
       [](IntersectionList& l) {
         HyperbolaRecord h{};
         set3(h.u, 1, 0, 0);
         set3(h.v, 0, 1, 0);
         set3(h.w, 0, 0, 1);
         h.a = h.b = 1;
         // Adding and subtracting x^2 + y^2 = 3 and x^2 - y^2 = 1 gives x^2 = 2 and y^2 = 1, hence
         // four points.
         return intersectCoplanarCircleHyperbola(circleRec(0, 0, 0, 0, 0, 1, std::sqrt(3.0)), h, l);
       },
       0,
       4,
       {},
       nullptr},
      {"list: the 21st point is dropped with a message",
       [](IntersectionList& l) {
         // This row calls no solver, so it has to clear the count of 3 that the loop below puts
         // in. The <= then adds one point more than the list can hold.
         l.count = 0;
         for (int i = 0; i <= kIntersectionCapacity; ++i) addPoint(i, 0, 0, 0, l);
         return 0;
       },
       0,
       kIntersectionCapacity,
       {},
       "*\n*\n*\n***** TOO MANY INTERSECTION POINTS\n*\n*\n*\n\n"},
  };
  for (const SolverCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntersectionList list;
    list.count = 3;  // every solver starts from an empty list
    testing::internal::CaptureStderr();
    int code = c.run(list);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(err, c.message ? c.message : "");
    // The second bound keeps the loop within the reported points when a solver returns too few;
    // the count check above has already recorded that failure.
    for (size_t i = 0; i < c.points.size() && static_cast<int>(i) < list.count; ++i) {
      EXPECT_EQ(list.items[i].kind, kOldPoint);
      EXPECT_NEAR(list.items[i].point[0], c.points[i].x, 1e-6);
      EXPECT_NEAR(list.items[i].point[1], c.points[i].y, 1e-6);
      EXPECT_NEAR(list.items[i].point[2], c.points[i].z, 1e-6);
      EXPECT_EQ(list.items[i].flag, c.points[i].flag);
    }
  }
}

// Every point a solver reports lies on both objects.
TEST(SurfaceSolvers, ReportedPointsLieOnBothCurves) {
  IntersectionList l;
  ASSERT_EQ(intersectCoplanarCircleEllipse(circleRec(0, 0, 0, 0, 0, 1, 1.5), ellipseRec(2, 1), l), 0);
  for (int i = 0; i < l.count; ++i) {
    const double* p = l.items[i].point;
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 2.25, 1e-6);
    EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1], 1, 1e-6);
  }
  ASSERT_EQ(intersectCircleCone(circleRec(1, 0, 1, 0, 0, 1, 1), coneRec(gPi / 4), l), 0);
  for (int i = 0; i < l.count; ++i) {
    // At height 1 the cone is the unit circle about the axis. The given circle is shifted by 1
    // along x, so they meet at x = 0.5, y = +-sqrt(3)/2.
    const double* p = l.items[i].point;
    EXPECT_NEAR(p[0], 0.5, 1e-6);
    EXPECT_NEAR(std::fabs(p[1]), kR3, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-9);
  }
}

// The dispatch orders the records by kind and reaches the solver of each pair.
TEST(SurfaceSolvers, CurveRecordDispatch) {
  ParabolaRecord par{};  // y = x^2 in the xy plane
  set3(par.u, 1, 0, 0);
  set3(par.v, 0, 1, 0);
  set3(par.w, 0, 0, 1);
  par.value = 0.25;
  HyperbolaRecord hyp{};  // x^2 - y^2 = 1
  set3(hyp.u, 1, 0, 0);
  set3(hyp.v, 0, 1, 0);
  set3(hyp.w, 0, 0, 1);
  hyp.a = hyp.b = 1;
  // The holders keep the records while the calls below borrow bare pointers from them, so they
  // have to stay in scope to the end.
  OldStyleHolder hp, hh, hl, hc, hv;
  makeParabolaRecord(par, hp);
  makeHyperbolaRecord(hyp, hh);
  makeLineRecord(lineRec(-5, 4, 0, 1, 0, 0), hl);  // y = 4 in the plane
  makeCircleRecord(circleRec(0, 0, 0, 0, 0, 1, std::sqrt(3.0)), hc);
  makeLineRecord(lineRec(2, 4, -1, 0, 0, 1), hv);  // pierces the plane at (2, 4) on the parabola
  // The one list serves all the calls that follow; the expected counts 2, 1, 4 and 2 hold just
  // because a call discards the points of the one before.
  IntersectionList l;
  EXPECT_EQ(intersectCurveRecords(hp.handle.get(), hl.handle.get(), l), 0);  // parabola first: swapped
  EXPECT_EQ(l.count, 2);
  for (int i = 0; i < l.count; ++i) EXPECT_NEAR(std::fabs(l.items[i].point[0]), 2, 1e-9);
  // The upright line leaves the parabola's plane, so the solver can find at most the piercing
  // point (2, 4, 0), where 4 = 2^2.
  EXPECT_EQ(intersectCurveRecords(hv.handle.get(), hp.handle.get(), l), 0);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(intersectCurveRecords(hh.handle.get(), hc.handle.get(), l), 0);
  EXPECT_EQ(l.count, 4);
  EXPECT_EQ(intersectCurveRecords(hl.handle.get(), hh.handle.get(), l), 0);
  EXPECT_EQ(l.count, 2);
  // A pair without a solver answers 1, the same as a miss, and so do a null record and a conic
  // passed where a surface belongs. The code alone does not tell these cases apart.
  EXPECT_EQ(intersectCurveRecords(hp.handle.get(), hh.handle.get(), l), 1);  // no solver for this pair
  EXPECT_EQ(intersectCurveRecords(nullptr, hh.handle.get(), l), 1);
  EXPECT_EQ(intersectCurveSurfaceRecords(hp.handle.get(), hc.handle.get(), l), 1);

  // Analytic curve classes go through their records.
  c_Ellipse ellipse(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 2, 1);
  c_IntersectionResult inPlane(c_Line(aPoint(-5, 0, 0), aVector(1, 0, 0)), ellipse);
  EXPECT_EQ(inPlane.count(), 2);
  c_IntersectionResult piercing(c_Line(aPoint(0, 1, -1), aVector(0, 0, 1)), ellipse);
  ASSERT_EQ(piercing.count(), 1);
  // The circle stands in the plane y = 0 and meets the ellipse's plane at x = 2 and x = 4. Just
  // the first lies on the ellipse, whose long half-axis ends there, and the circle passes through
  // it, so the flag is 0.
  c_IntersectionResult standing(c_Circle(aPoint(3, 0, 0), aVector(0, 1, 0), 1), ellipse);
  ASSERT_EQ(standing.count(), 1);
  aPoint p;
  ASSERT_TRUE(IntersectionCursor(standing, 0).point(p));
  EXPECT_NEAR(p.x, 2, 1e-9);
  EXPECT_EQ(standing.list().items[0].flag, 0);
  c_IntersectionResult rings(c_Circle(aPoint(0, 0, 0), aVector(0, 0, 1), 1),
                             c_Circle(aPoint(1, 0, 0), aVector(0, 0, 1), 1));
  EXPECT_EQ(rings.count(), 2);
}

// Non-finite and extreme inputs end in a result code; nothing hangs or reads out of bounds.
TEST(SurfaceSolvers, NonFiniteInputsEndInACode) {
  // 1e300 overflows to infinity when squared and -1e-300 vanishes to zero, so finite inputs turn
  // extreme inside a calculation as well. Zero makes radii and half-axes degenerate.
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e-300, 0};
  for (double x : bad) {
    SCOPED_TRACE(x);
    IntersectionList l;
    const LineRecord line = lineRec(x, 0, 0, 1, x, 0);
    CircleRecord circle = circleRec(0, x, 0, 0, 0, 1, x);
    // The codes are not compared, since they depend on x. The test asks that the calls return and
    // that the checked counts stay within the list's capacity.
    intersectLineSphere(line, sphereRec(0, 0, x, x), l);
    intersectLineCylinder(line, cylinderRec(x), l);
    intersectLineCone(line, coneRec(x), l);
    intersectCircleCone(circle, coneRec(x), l);
    intersectCircleCylinder(circle, cylinderRec(x), l);
    intersectCircleSphere(circle, sphereRec(x, 0, 0, 1), l);
    intersectCoplanarCircleEllipse(circle, ellipseRec(x, 1), l);
    intersectCircles(circle, circleRec(x, 0, 0, 0, 1, 0, 1), l);
    intersectPlaneCone(planeRec(0, 0, x, x, 0, 1), coneRec(0.5), l);
    EXPECT_LE(l.count, kIntersectionCapacity);
    c_EllCylinder ell(aPoint(x, 0, 0), aVector(1, 0, 0), aVector(x, 0, 1), x, 1);
    ell.intersect(c_Plane(aPoint(0, 0, x), aVector(0, x, 1)), l);
    ell.intersect(c_Circle(aPoint(0, 0, x), aVector(0, 0, 1), x), l);
    c_NURBSCurve wave = zigzag(3);
    c_IntersectionResult r1(wave, c_Sphere(aPoint(x, 0, 0), x));
    c_IntersectionResult r2(wave, c_Circle(aPoint(x, 0, 0), aVector(0, 1, 0), x));
    EXPECT_LE(r1.list().count, kIntersectionCapacity);
    EXPECT_LE(r2.list().count, kIntersectionCapacity);
  }
}

// ---- plane sections ----

TEST(PlaneSections, SphereAndCylinder) {
  IntersectionList l;
  // The plane passes 5e-8 above the pole. That is within tolerance, so it counts as touching and
  // gives a flagged point, not a miss.
  ASSERT_EQ(intersectPlaneSphere(planeRec(0, 0, 1 + 5e-8, 0, 0, 1), sphereRec(0, 0, 0, 1), l), 0);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].kind, kOldPoint);
  EXPECT_EQ(l.items[0].flag, 1);
  // The section radius is sqrt(1 - 0.6^2) = 0.8. The normal points down here, which must not move
  // the circle to z = -0.6.
  ASSERT_EQ(intersectPlaneSphere(planeRec(0, 0, 0.6, 0, 0, -1), sphereRec(0, 0, 0, 1), l), 0);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].kind, kOldCircle);
  EXPECT_NEAR(l.items[0].value1, 0.8, 1e-12);
  EXPECT_NEAR(l.items[0].point[2], 0.6, 1e-12);
  EXPECT_EQ(intersectPlaneSphere(planeRec(0, 0, 2, 0, 0, 1), sphereRec(0, 0, 0, 1), l), 1);

  // Parallel to the axis: touching, two lines, missing.
  ASSERT_EQ(intersectPlaneCylinder(planeRec(1, 0, 0, 1, 0, 0), cylinderRec(1), l), 0);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].kind, kOldLine);
  EXPECT_EQ(l.items[0].flag, 1);
  // At x = 0.6 the plane cuts the unit cylinder in two lines at y = +-0.8. Their order is left
  // open, so the test compares sizes and opposite signs.
  ASSERT_EQ(intersectPlaneCylinder(planeRec(0.6, 0, 0, 1, 0, 0), cylinderRec(1), l), 0);
  ASSERT_EQ(l.count, 2);
  EXPECT_NEAR(std::fabs(l.items[0].point[1]), 0.8, 1e-12);
  EXPECT_NEAR(l.items[0].point[1], -l.items[1].point[1], 1e-12);
  EXPECT_EQ(intersectPlaneCylinder(planeRec(2, 0, 0, 1, 0, 0), cylinderRec(1), l), 1);
  // Oblique: an ellipse with semi-axes R/|f| and R.
  ASSERT_EQ(intersectPlaneCylinder(planeRec(0, 0, 3, 1, 0, 1), cylinderRec(2), l), 0);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].kind, kOldEllipse);
  // f is the cosine between the plane's normal and the axis, here 1/sqrt(2), so the long half-axis
  // is 2 sqrt(2). The centre is where the axis meets x + z = 3.
  EXPECT_NEAR(l.items[0].value1, 2 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(l.items[0].value2, 2, 1e-12);
  EXPECT_NEAR(l.items[0].point[2], 3, 1e-12);
  // Perpendicular: a circle on the cylinder's own axes.
  CylinderRecord turned = cylinderRec(1.5);
  // The axes are turned by 90 degrees so that the test can tell whether the circle takes over the
  // cylinder's u and v or gets a new frame from the plane's normal.
  set3(turned.u, 0, 1, 0);
  set3(turned.v, -1, 0, 0);
  ASSERT_EQ(intersectPlaneCylinder(planeRec(0, 0, 7, 0, 0, -1), turned, l), 0);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].kind, kOldCircle);
  EXPECT_DOUBLE_EQ(l.items[0].v1[1], 1);
  EXPECT_DOUBLE_EQ(l.items[0].v2[0], -1);
  EXPECT_DOUBLE_EQ(l.items[0].value1, 1.5);
  EXPECT_NEAR(l.items[0].point[2], 7, 1e-12);
}

TEST(PlaneSections, ConeKinds) {
  const double a = gPi / 6;  // 30 degrees
  struct Row {
    const char* name;
    PlaneRecord plane;
    int kind0;
    int count;
    int flag;
  };
  // (s, 0, c) is the direction of a generator. The normal (c, 0, -s) is perpendicular to it, so
  // planes with that normal run parallel to the generator.
  const double s = std::sin(a), c = std::cos(a);
  // The plane's tilt against the axis decides the kind of section, and passing through the apex
  // reduces it: the circle becomes a point, the parabola a single touching line, the hyperbola two
  // lines. The rows use the same three normals with and without the apex to show these pairs.
  const Row rows[] = {
      {"through the apex, steeper", planeRec(0, 0, 0, 0, 0, 1), kOldPoint, 1, 0},
      {"through the apex, along a generator", planeRec(0, 0, 0, c, 0, -s), kOldLine, 1, 1},
      {"through the apex, containing the axis", planeRec(0, 0, 0, 1, 0, 0), kOldLine, 2, 0},
      {"perpendicular to the axis", planeRec(0, 0, 2, 0, 0, 1), kOldCircle, 1, 0},
      {"tilted a little", planeRec(0, 0, 2, 0.2, 0, 1), kOldEllipse, 1, 0},
      {"parallel to a generator", planeRec(0, 0, 2, c, 0, -s), kOldParabola, 1, 0},
      {"parallel to the axis", planeRec(1, 0, 0, 1, 0, 0), kOldHyperbola, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IntersectionList l;
    EXPECT_EQ(intersectPlaneCone(r.plane, coneRec(a), l), 0);
    ASSERT_EQ(l.count, r.count);
    EXPECT_EQ(l.items[0].kind, r.kind0);
    EXPECT_EQ(l.items[0].flag, r.flag);
  }
  // The circle at height 2 has radius 2 tan(30 degrees); the section lines lie on the cone.
  IntersectionList l;
  intersectPlaneCone(planeRec(0, 0, 2, 0, 0, 1), coneRec(a), l);
  EXPECT_NEAR(l.items[0].value1, 2 * std::tan(a), 1e-12);
  EXPECT_NEAR(l.items[0].point[2], 2, 1e-12);
  intersectPlaneCone(planeRec(0, 0, 0, 1, 0, 0), coneRec(a), l);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(std::fabs(l.items[i].v1[2]), c, 1e-12);
  // The ellipse's vertices lie on the cone.
  intersectPlaneCone(planeRec(0, 0, 2, 0.2, 0, 1), coneRec(a), l);
  ASSERT_EQ(l.items[0].kind, kOldEllipse);
  for (double sign : {1.0, -1.0}) {
    double p[3];
    // Going value1 along v1 in both directions from the centre reaches the ends of the long axis.
    // A point is on the cone when its distance from the axis is |z| tan(a).
    vecPointAlong(l.items[0].point, sign * l.items[0].value1, l.items[0].v1, p);
    EXPECT_NEAR(std::hypot(p[0], p[1]), std::fabs(p[2]) * std::tan(a), 1e-9);
  }
  // The parabola's vertex lies on the cone and in the plane.
  intersectPlaneCone(planeRec(0, 0, 2, c, 0, -s), coneRec(a), l);
  const double* v = l.items[0].point;
  EXPECT_NEAR(std::hypot(v[0], v[1]), std::fabs(v[2]) * std::tan(a), 1e-9);
  EXPECT_NEAR(c * v[0] - s * (v[2] - 2), 0, 1e-9);
  // Points of the parabola as the solvers read it (vertex, u, axis, value) lie on the cone.
  const ParabolaRecord par = itemAsParabola(l.items[0]);
  for (double t : {-2.0, -0.5, 1.0, 3.0}) {
    double p[3];
    // With f as the value, the point is 2 f t along u and f t^2 along the axis, which satisfies y
    // = x^2 / (4 f) for any t. Wrong axes or a wrong focal distance would leave the cone.
    vecCombine(2 * par.value * t, par.u, par.value * t * t, par.v, p);
    for (int k = 0; k < 3; ++k) p[k] += par.vertex[k];
    EXPECT_NEAR(std::hypot(p[0], p[1]), std::fabs(p[2]) * std::tan(a), 1e-9);
  }
  // The hyperbola's vertices lie on the cone, and so do its points H + (a/cos t) u + b tan t v.
  intersectPlaneCone(planeRec(1, 0, 0, 1, 0, 0), coneRec(a), l);
  const HyperbolaRecord hyp = itemAsHyperbola(l.items[0]);
  // The cosine of 2.5 is negative, so that parameter lands on the second branch; the others lie on
  // the first, with 0 at its vertex.
  for (double t : {0.0, 0.4, -1.0, 2.5}) {
    double p[3];
    vecCombine(hyp.a / std::cos(t), hyp.u, hyp.b * std::tan(t), hyp.v, p);
    for (int k = 0; k < 3; ++k) p[k] += hyp.centre[k];
    EXPECT_NEAR(p[0], 1, 1e-9);
    EXPECT_NEAR(std::hypot(p[0], p[1]), std::fabs(p[2]) * std::tan(a), 1e-9);
  }
}

// ---- c_IntersectionResult over curves and surfaces ----

TEST(CurveIntersections, NurbsPairsWith14And15Crossings) {
  c_NURBSCurve axis(aPoint(-1, 0, 0), aPoint(30, 0, 0));
  c_NURBSCurve fourteen = zigzag(14), fifteen = zigzag(15);
  c_IntersectionResult r14(fourteen, axis);
  EXPECT_EQ(r14.status(), c_IntersectionResult::kFound);
  ASSERT_EQ(r14.count(), 14);
  // The crossings lie at x = i + 0.5, so the fraction is checked without relying on the order in
  // which they are reported.
  for (int i = 0; i < 14; ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(r14, i).point(p));
    EXPECT_NEAR(p.y, 0, 1e-5);
    EXPECT_NEAR(p.x - std::floor(p.x), 0.5, 1e-5);
  }
  c_IntersectionResult r15(fifteen, axis);
  // One crossing beyond 14 turns the whole result into nothing; a caller does not get the first
  // 14. Anyone changing the limit has to change both halves of this test.
  EXPECT_EQ(r15.status(), c_IntersectionResult::kNothing);
  EXPECT_EQ(r15.count(), 0);
}

TEST(CurveIntersections, CurvesWithSurfaces) {
  // Analytic pairs through records.
  c_Line line(aPoint(-3, 0, 0), aVector(1, 0, 0));
  c_IntersectionResult sphere(line, c_Sphere(aPoint(0, 0, 0), 2));
  EXPECT_EQ(sphere.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(sphere.count(), 2);
  c_IntersectionResult cone(line, c_Cone(aPoint(0, 0, -1), aVector(0, 0, 1), gPi / 4));
  EXPECT_EQ(cone.count(), 2);
  c_Circle ring(aPoint(0, 0, 0), aVector(0, 0, 1), 1);
  c_IntersectionResult onCyl(ring, c_Cylinder(aPoint(0, 0, 5), aVector(0, 0, 1), 1));
  EXPECT_EQ(onCyl.status(), c_IntersectionResult::kFound);
  // The ring lies on the cylinder, so there are no separate points to list. The cursor reports the
  // coincidence as kWhole.
  EXPECT_EQ(IntersectionCursor(onCyl, 0).kind(), IntersectionCursor::kWhole);
  // The elliptic cylinder and the torus answer themselves.
  c_EllCylinder ell(aPoint(0, 0, 0), aVector(1, 0, 0), aVector(0, 0, 1), 2, 1);
  c_IntersectionResult ellLine(line, ell);
  EXPECT_EQ(ellLine.count(), 2);
  // Putting y^2 = 1 - x^2 / 4 into the circle leaves x = 4/3 and x = 4; the second is off the
  // ellipse, so two points remain.
  c_IntersectionResult ellCircle(c_Circle(aPoint(2, 0, 0), aVector(0, 0, 1), 1), ell);
  EXPECT_EQ(ellCircle.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(ellCircle.count(), 2);
  c_IntersectionResult torus(line, c_Torus());
  EXPECT_EQ(torus.status(), c_IntersectionResult::kNothing);

  // NURBS curves are sampled against planes and spheres, refused otherwise.
  c_NURBSCurve wave = zigzag(4);
  c_IntersectionResult plane(wave, c_Plane(aPoint(0, 0, 0), aVector(0, 1, 0)));
  EXPECT_EQ(plane.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(plane.count(), 4);
  // The zigzag starts at the sphere's centre and its first span is sqrt(5) long, so it has to
  // leave the sphere of radius 1.5 on the way. The test checks the positions and leaves the count
  // open.
  c_IntersectionResult ball(wave, c_Sphere(aPoint(0, -1, 0), 1.5));
  EXPECT_EQ(ball.status(), c_IntersectionResult::kFound);
  for (int i = 0; i < ball.count(); ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(ball, i).point(p));
    EXPECT_NEAR(p.distance(aPoint(0, -1, 0)), 1.5, 1e-6);
  }
  testing::internal::CaptureStderr();
  c_IntersectionResult refused(wave, c_Cone(aPoint(0, 0, 0), aVector(0, 0, 1), 0.3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot intersect a NURBS curve with a c_Cone\n");
  EXPECT_EQ(refused.status(), c_IntersectionResult::kNothing);
  // All control points on one side: nothing; a control point on the plane counts as a hit.
  c_IntersectionResult above(wave, c_Plane(aPoint(0, 5, 0), aVector(0, 1, 0)));
  EXPECT_EQ(above.status(), c_IntersectionResult::kNothing);
  c_IntersectionResult touching(wave, c_Plane(aPoint(0, 1, 0), aVector(0, 1, 0)));
  EXPECT_EQ(touching.status(), c_IntersectionResult::kFound);
  // The plane y = 1 touches the zigzag at its two peaks, x = 1 and x = 3, which are control points
  // with no change of side.
  EXPECT_EQ(touching.count(), 2);
}

TEST(CurveIntersections, NurbsWithCircles) {
  c_NURBSCurve wave = zigzag(4);  // in the plane z = 0
  // Coplanar: through the circle's own NURBS form.
  c_Circle flat(aPoint(2, -1, 0), aVector(0, 0, 1), 0.5);
  // The circle is centred on the corner at (2, -1), so the two spans that meet there each leave it
  // once.
  c_IntersectionResult coplanar(wave, flat);
  EXPECT_EQ(coplanar.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(coplanar.count(), 2);
  for (int i = 0; i < coplanar.count(); ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(coplanar, i).point(p));
    EXPECT_NEAR(p.distance(aPoint(2, -1, 0)), 0.5, 1e-4);
  }
  // Parallel plane, off: nothing.
  c_IntersectionResult off(wave, c_Circle(aPoint(2, -1, 1), aVector(0, 0, 1), 0.5));
  EXPECT_EQ(off.status(), c_IntersectionResult::kNothing);
  // Crossing planes: an upright circle meets the zigzag where it crosses the x axis.
  c_Circle upright(aPoint(2, 0, 0), aVector(0, 1, 0), 0.5);
  c_IntersectionResult crossing(wave, upright);
  EXPECT_EQ(crossing.status(), c_IntersectionResult::kFound);
  // The circle meets z = 0 at x = 1.5 and x = 2.5, which is exactly where the zigzag crosses the x
  // axis.
  ASSERT_EQ(crossing.count(), 2);
  for (int i = 0; i < 2; ++i) {
    aPoint p;
    ASSERT_TRUE(IntersectionCursor(crossing, i).point(p));
    EXPECT_NEAR(std::fabs(p.x - 2), 0.5, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
  }
  // Not planar: the circle's plane cuts the lifted zigzag, and only points on the circle count.
  std::vector<float> pts = {0, -1, 0, 1, 1, 1, 1, 1, 2, -1, 0, 1, 3, 1, 2, 1};
  const float knots[] = {0, 0, 1, 2, 3, 3};
  // The spans cross y = 0 at (0.5, 0, 0.5), (1.5, 0, 0.5) and (2.5, 0, 1). The circle about (0.5,
  // 0, 0.4) with radius 0.1 passes through the first alone, so the other two must be dropped.
  c_NURBSCurve bent(pts.data(), 4, knots, 6);
  c_IntersectionResult lifted(bent, c_Circle(aPoint(0.5, 0, 0.4), aVector(0, 1, 0), 0.1));
  EXPECT_EQ(lifted.status(), c_IntersectionResult::kFound);
  EXPECT_EQ(lifted.count(), 1);
  c_IntersectionResult missed(bent, c_Circle(aPoint(9, 0, 0), aVector(0, 1, 0), 0.1));
  EXPECT_EQ(missed.status(), c_IntersectionResult::kNothing);
  // The tolerance is a global, so a value left changed by the intersections above would alter
  // later planarity decisions, in other tests as well.
  EXPECT_DOUBLE_EQ(gPlanarityTol, 1e-6);  // restored afterwards
}

TEST(CurveIntersections, SurfacePairs) {
  c_IntersectionResult same(c_Plane(aPoint(0, 0, 0), aVector(0, 0, 1)), c_Plane(aPoint(4, 1, 0), aVector(0, 0, -1)));
  EXPECT_EQ(same.status(), c_IntersectionResult::kFound);
  // A coincident pair counts as one hit although the list underneath is empty, so code that walks
  // the list directly would miss it.
  EXPECT_EQ(same.count(), 1);
  EXPECT_EQ(same.list().count, 0);
  EXPECT_EQ(IntersectionCursor(same, 0).kind(), IntersectionCursor::kWhole);
  c_IntersectionResult parallel(c_Plane(aPoint(0, 0, 0), aVector(0, 0, 1)), c_Plane(aPoint(0, 0, 1), aVector(0, 0, 1)));
  EXPECT_EQ(parallel.status(), c_IntersectionResult::kNothing);
  c_IntersectionResult crossing(c_Plane(aPoint(0, 0, 0), aVector(0, 0, 1)), c_Plane(aPoint(1, 0, 0), aVector(1, 0, 0)));
  c_Line line;
  ASSERT_TRUE(IntersectionCursor(crossing, 0).line(line));
  // The planes z = 0 and x = 1 meet in a line along y. Its direction may point either way, so the
  // absolute value is compared.
  EXPECT_NEAR(line.point().x, 1, 1e-12);
  EXPECT_NEAR(std::fabs(line.direction().y), 1, 1e-12);
  // Only planes are handled.
  c_IntersectionResult spheres(c_Sphere(), c_Sphere(aPoint(1, 0, 0), 1));
  EXPECT_EQ(spheres.status(), c_IntersectionResult::kNothing);
}

}  // namespace
