/*
 * Builds surfaces with known geometry and checks their frames, normals, generated curves,
 * intersections, records, printed text and NURBS inversion against values worked out by hand or by
 * a second route. Curves made by a surface land in a Curves array, which keeps them alive for the
 * checks and deletes them when the test leaves its scope. The typed accessors of that array rely
 * on the count returned by the surface, so tests assert the count before they read a slot. Results
 * of intersections arrive in an IntersectionList together with a return code, and the two are
 * checked separately because the code is not the number of hits. Small tables of rows drive the
 * cases that differ just in their numbers, with a trace label to tell a failing row apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "solids/geom/cone_cylinder.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_surface.h"
#include "solids/geom/plane_sphere_torus.h"

namespace {

// Owns what a surface writes into a curve array.
struct Curves {
  // Starts out null, so a slot the surface leaves alone can be tested for null and is harmless to
  // delete.
  std::vector<c_Curve*> slots;
  explicit Curves(size_t n) : slots(n, nullptr) {}
  ~Curves() {
    for (c_Curve* c : slots) delete c;
  }
  c_Curve** data() { return slots.data(); }
  // The cast is unchecked and at() guards just the index, so the caller must know that the slot is
  // filled and holds a line.
  const c_Line& line(size_t i) const { return *static_cast<const c_Line*>(slots.at(i)); }
  const c_Circle& circle(size_t i) const { return *static_cast<const c_Circle*>(slots.at(i)); }
};

void expectVec(const aVector& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

void expectPoint(const aPoint& p, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// Left side of the implicit equation, zero for a point on the surface. The order of the terms is
// x², y², z², xy, yz, zx, x, y, z, constant; note that zx follows yz.
double evalCoefficients(const double c[10], const aPoint& p) {
  const double x = p.x, y = p.y, z = p.z;
  return c[0] * x * x + c[1] * y * y + c[2] * z * z + c[3] * x * y + c[4] * y * z + c[5] * z * x + c[6] * x + c[7] * y +
         c[8] * z + c[9];
}

// ---- frames and validation ----

TEST(Quadrics, FramesAndValidation) {
  // u parallel to w: the perpendicular of w; u oblique: its normalised perpendicular part.
  c_EllCylinder par(aPoint(), aVector(0, 0, 2), aVector(0, 0, 1), 2, 1);
  // The expected u is computed with the same perpendicular() call, so the test does not depend on
  // which of the many perpendiculars is picked.
  aVector perp;
  aVector(0, 0, 1).perpendicular(perp);
  perp.normalize();
  expectVec(par.uAxis(), perp.x, perp.y, perp.z);
  // v must be w × u, in that order, to keep the frame right-handed.
  aVector vw = cross(par.wAxis(), par.uAxis());
  expectVec(par.vAxis(), vw.x, vw.y, vw.z);
  // Taking the part along w out of (1,0,1) leaves (1,0,0), which is already a unit vector; w
  // itself shrinks from length 3 to 1.
  c_EllCylinder obl(aPoint(), aVector(1, 0, 1), aVector(0, 0, 3), 2, 1);
  expectVec(obl.uAxis(), 1, 0, 0);
  expectVec(obl.vAxis(), 0, 1, 0);
  expectVec(obl.wAxis(), 0, 0, 1);
  // An axis of zero length has no direction, so the frame falls back to the world axes.
  c_Cylinder zero(aPoint(1, 2, 3), aVector(0, 0, 0), 1);
  expectVec(zero.uAxis(), 1, 0, 0);
  expectVec(zero.vAxis(), 0, 1, 0);
  expectVec(zero.wAxis(), 0, 0, 1);

  // Zero, negative and NaN half-angles end up at the default of 45 degrees. NaN needs its own
  // thought: a comparison such as angle <= 0 is false for it and would let it through.
  EXPECT_DOUBLE_EQ(c_Cone(aPoint(), gZAxis, 0).halfAngle(), gPi / 4);
  EXPECT_DOUBLE_EQ(c_Cone(aPoint(), gZAxis, -0.3).halfAngle(), gPi / 4);
  EXPECT_DOUBLE_EQ(c_Cone(aPoint(), gZAxis, NAN).halfAngle(), gPi / 4);
  EXPECT_DOUBLE_EQ(c_EllCone(aPoint(), gXAxis, gZAxis, 0.3, 0).ratio(), 1);
  // Radii in the wrong order, 1 before 3, are replaced by the defaults 2 and 1; they are not
  // exchanged to 3 and 1.
  c_EllCylinder swapped(aPoint(), gXAxis, gZAxis, 1, 3);
  EXPECT_DOUBLE_EQ(swapped.majorRadius(), 2);
  EXPECT_DOUBLE_EQ(swapped.minorRadius(), 1);
  EXPECT_DOUBLE_EQ(c_Cylinder(aPoint(), gZAxis, 0).radius(), 1);
  EXPECT_DOUBLE_EQ(c_Sphere(aPoint(), -2).radius(), 1);
  // Neither a zero normal nor three collinear points fix a plane direction, and both cases give
  // +z.
  expectVec(c_Plane(aPoint(), aVector(0, 0, 0)).normal(), 0, 0, 1);
  expectVec(c_Plane(aPoint(0, 0, 0), aPoint(1, 1, 1), aPoint(2, 2, 2)).normal(), 0, 0, 1);
  // The order of the points sets the side: (1,0,0) × (0,1,0) is +z, and swapping the last two
  // points would flip it.
  expectVec(c_Plane(aPoint(0, 0, 0), aPoint(1, 0, 0), aPoint(0, 1, 0)).normal(), 0, 0, 1);
  // The distance is right only if the normal is scaled to unit length: -1 - 1 = -2, whereas the
  // raw normal of length 5 would give -10.
  EXPECT_DOUBLE_EQ(c_Plane(aPoint(0, 0, 1), aVector(0, 0, 5)).signedDistance(aPoint(3, 3, -1)), -2);
}

TEST(Quadrics, BaseDefaults) {
  c_Plane plane;
  IntersectionList list;
  list.count = 0;
  // For a plane the curve and line queries answer 0, and the list is left with no entries.
  EXPECT_EQ(plane.intersect(c_Line(), list), 0);
  EXPECT_EQ(list.count, 0);
  Curves out(4);
  EXPECT_EQ(plane.silhouetteCurves(gZAxis, out.data()), 0);
  EXPECT_EQ(plane.isolineCurves(3, out.data()), 0);
  EXPECT_EQ(plane.curvesThroughPoint(aPoint(), out.data(), 2), 0);
  c_Torus torus;
  OldStyleHolder holder;
  EXPECT_TRUE(torus.makeOldStyleEntity(holder).isNull());
  std::vector<float> pts(16, 1.0f);
  const float knots[] = {0, 0, 1, 1};
  // Sixteen floats make 2 x 2 points of four homogeneous coordinates, and four knots minus two
  // points give order 2, so the patch is linear in both directions.
  c_NURBSSurface patch(pts.data(), 2, 2, knots, 4, knots, 4);
  // Called through the base type, as code would that does not know it holds a plane.
  expectVec(static_cast<const c_Surface&>(plane).normalAt(aPoint()), 0, 0, 1);
  EXPECT_TRUE(patch.makeOldStyleEntity(holder).isNull());
  std::ostringstream os;
  c_EllCylinder(aPoint(1, 2, 3), gXAxis, gZAxis, 2, 1).print(os);
  // The whole string is compared, so spacing and the order origin, u, v, w, major radius, minor
  // radius are part of the format.
  EXPECT_EQ(os.str(), "c_EllCylinder( (1,2,3) , (1,0,0) , (0,1,0) , (0,0,1) , 2 , 1 )");
  os.str("");
  c_Sphere(aPoint(1, 2, 3), 4).print(os);
  EXPECT_EQ(os.str(), "c_Sphere( (1,2,3) , 4 )");
}

// ---- cones and cylinders ----

TEST(ConesAndCylinders, IsolinesStartAngles) {
  const double t = std::tan(0.4);
  struct Row {
    const char* name;
    std::unique_ptr<c_Surface> s;
    // The elliptic classes start at angle 0, while the circular ones start at a small offset, so
    // the first ruling of a circular surface does not lie along u.
    double theta0;
    bool cone;
  };
  Row rows[] = {
      {"c_EllCone", std::make_unique<c_EllCone>(aPoint(), gXAxis, gZAxis, 0.4, 1), 0, true},
      {"c_Cone", std::make_unique<c_Cone>(aPoint(), gZAxis, 0.4), 0.21678, true},
      {"c_EllCylinder", std::make_unique<c_EllCylinder>(aPoint(), gXAxis, gZAxis, 1, 1), 0, false},
      {"c_Cylinder", std::make_unique<c_Cylinder>(aPoint(), gZAxis, 1), 0.2162, false},
  };
  // The row owns its surface through a unique_ptr and cannot be copied, so the loop binds by
  // reference.
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.s->className(), r.name);
    Curves out(4);
    EXPECT_EQ(r.s->isolineCurves(0, out.data()), 0);
    ASSERT_EQ(r.s->isolineCurves(4, out.data()), 4);
    const c_Quadric& q = static_cast<const c_Quadric&>(*r.s);
    for (int i = 0; i < 4; ++i) {
      // Four isolines are a quarter turn apart: for the circular cone, the second sits at 0.21678
      // + 1.5708 = 1.78758.
      double th = r.theta0 + i * gHalfPi;
      aVector radial = q.uAxis();
      aVector dir;
      if (r.cone) {
        // At height 1 a ruling is tan(0.4) away from the axis. For angle 0 the normalised
        // direction is (sin 0.4, 0, cos 0.4), about (0.389, 0, 0.921).
        aVector d(t * std::cos(th), t * std::sin(th), 1);
        d.normalize();
        expectVec(out.line(i).direction(), d.x, d.y, d.z, 1e-12);
        expectPoint(out.line(i).point(), 0, 0, 0);
      } else {
        expectVec(out.line(i).direction(), 0, 0, 1);
        // Cylinder rulings are anchored on the unit circle in the base plane, whereas the cone's
        // lines are anchored at the apex.
        expectPoint(out.line(i).point(), std::cos(th), std::sin(th), 0, 1e-12);
      }
      (void)radial;
      (void)dir;
    }
  }
}

TEST(ConesAndCylinders, Silhouettes) {
  // Seen along the axis, the cylinders still give two lines.
  c_Cylinder cyl(aPoint(0, 0, 0), gZAxis, 2);
  Curves a(2);
  ASSERT_EQ(cyl.silhouetteCurves(gZAxis, a.data()), 2);
  // With the view along the axis no side is preferred, so the circular cylinder takes the general
  // perpendicular of the view and puts its lines at plus and minus one radius.
  aVector p;
  gZAxis.perpendicular(p);
  p.normalize();
  expectPoint(a.line(0).point(), 2 * p.x, 2 * p.y, 2 * p.z);
  expectPoint(a.line(1).point(), -2 * p.x, -2 * p.y, -2 * p.z);
  c_EllCylinder ell(aPoint(), gXAxis, gZAxis, 2, 1);
  Curves b(2);
  ASSERT_EQ(ell.silhouetteCurves(gZAxis, b.data()), 2);
  // In the same view the elliptic cylinder uses the ends of its major axis.
  expectPoint(b.line(0).point(), 2, 0, 0);
  expectPoint(b.line(1).point(), -2, 0, 0, 1e-12);
  // Seen from the side along x, the outline of the elliptic cylinder is at y = +-b.
  Curves c(2);
  ASSERT_EQ(ell.silhouetteCurves(gXAxis, c.data()), 2);
  // Which side comes first is left open, so the size is checked here and the opposite sign in the
  // next check.
  EXPECT_NEAR(std::fabs(c.line(0).point().y), 1, 1e-9);
  EXPECT_NEAR(c.line(0).point().y, -c.line(1).point().y, 1e-9);
  Curves side(2);
  ASSERT_EQ(cyl.silhouetteCurves(gXAxis, side.data()), 2);
  EXPECT_NEAR(std::fabs(side.line(0).point().y), 2, 1e-12);

  // A cone seen from the side: the two rulings at +-90 degrees; seen into its opening: none.
  c_Cone cone(aPoint(), gZAxis, gPi / 6);
  Curves d(2);
  ASSERT_EQ(cone.silhouetteCurves(gXAxis, d.data()), 2);
  for (int i = 0; i < 2; ++i) {
    const aVector& dir = d.line(i).direction();
    EXPECT_NEAR(dir.x, 0, 1e-9);
    // The rulings lie in the yz plane, tilted 30 degrees from the axis, so their y part is sin 30°
    // = 0.5.
    EXPECT_NEAR(std::fabs(dir.y), 0.5, 1e-9);
  }
  Curves e(2);
  EXPECT_EQ(cone.silhouetteCurves(gZAxis, e.data()), 0);
  EXPECT_EQ(e.slots[0], nullptr);
  c_EllCone ellCone(aPoint(), gXAxis, gZAxis, gPi / 6, 1);
  Curves f(2);
  // This view is about 0.6 degrees off the axis, well inside the half-angle of 30 degrees, so no
  // ruling is seen edge-on.
  EXPECT_EQ(ellCone.silhouetteCurves(aVector(0.01, 0, 1), f.data()), 0);
  ASSERT_EQ(ellCone.silhouetteCurves(gXAxis, f.data()), 2);
}

TEST(ConesAndCylinders, CurvesThroughPointAndNormals) {
  c_Cone cone(aPoint(0, 0, 0), gZAxis, gPi / 4);
  Curves apex(3);
  // Every ruling passes through the apex, so as many are given as were asked for, the first at
  // angle 0.1334. The tangent of 45 degrees is 1, hence the plain cosine and sine below.
  ASSERT_EQ(cone.curvesThroughPoint(aPoint(0, 0, 0), apex.data(), 3), 3);
  aVector d0(std::cos(0.1334), std::sin(0.1334), 1);
  d0.normalize();
  expectVec(apex.line(0).direction(), d0.x, d0.y, d0.z, 1e-12);
  Curves ray(1);
  // Away from the apex one ruling passes through the point, whatever the limit, so one slot is
  // enough.
  ASSERT_EQ(cone.curvesThroughPoint(aPoint(1, 0, 1), ray.data(), 3), 1);
  EXPECT_TRUE(ray.line(0).contains(aPoint(0, 0, 0)));
  Curves none(1);
  // A cylinder gives no curve here even though the point lies on it.
  EXPECT_EQ(c_Cylinder(aPoint(), gZAxis, 1).curvesThroughPoint(aPoint(1, 0, 0), none.data(), 1), 0);

  const double s = std::sqrt(0.5);
  expectVec(cone.normalAt(aPoint(1, 0, 1)), s, 0, -s);  // away from the axis
  expectVec(cone.normalAt(aPoint(0, 0, 0)), 1, 0, 0);   // the apex: u
  c_EllCone ellCone(aPoint(), gXAxis, gZAxis, gPi / 4, 1);
  // The two cone classes orient their normals in opposite ways, so one cannot take the place of
  // the other where the side matters.
  expectVec(ellCone.normalAt(aPoint(1, 0, 1)), -s, 0, s);  // towards the axis, along w
  expectVec(c_Cylinder(aPoint(), gZAxis, 2).normalAt(aPoint(0, 2, 5)), 0, 1, 0);
  c_EllCylinder ell(aPoint(), gXAxis, gZAxis, 2, 1);
  // Normals of the elliptic cylinder are gradients and are not scaled to unit length: (2x/a²,
  // 2y/b²) gives 2·1/1 = 2 at the end of the minor axis, 2·2/4 = 1 at the end of the major axis,
  // and zero on the axis itself.
  expectVec(ell.normalAt(aPoint(0, 0, 4)), 0, 0, 0);
  expectVec(ell.normalAt(aPoint(0, 1, 4)), 0, 2, 0);
  expectVec(ell.normalAt(aPoint(2, 0, 4)), 1, 0, 0);
}

TEST(ConesAndCylinders, RecordsAndCoefficients) {
  c_EllCylinder ell(aPoint(1, 0, 0), gXAxis, gZAxis, 3, 1);
  OldStyleHolder h;
  ell.makeOldStyleEntity(h);
  ASSERT_NE(h.handle, nullptr);
  ASSERT_NE(h.handle->cylinder(), nullptr);
  // The record has room for a single radius, and 2 is the mean of 3 and 1.
  EXPECT_DOUBLE_EQ(h.handle->cylinder()->radius, 2);
  c_EllCone ellCone(aPoint(0, 0, 1), gXAxis, gZAxis, 0.5, 3);
  // The same holder is filled again, so its handle must now answer as a cone.
  ellCone.makeOldStyleEntity(h);
  ASSERT_NE(h.handle->cone(), nullptr);
  EXPECT_DOUBLE_EQ(h.handle->cone()->halfAngle, 0.5);
  EXPECT_DOUBLE_EQ(h.handle->cone()->tanAlpha, std::tan(0.5));
  EXPECT_DOUBLE_EQ(h.handle->cone()->cosAlpha, std::cos(0.5));
  EXPECT_DOUBLE_EQ(h.handle->cone()->apex[2], 1);

  double c[10];
  // A tilted axis makes the mixed xy, yz and zx terms nonzero, which an axis along z would leave
  // untested.
  aVector w(1, 2, 2);
  w.normalize();
  c_Cone cone(aPoint(1, -1, 2), w, 0.6);
  cone.algebraicCoefficients(c);
  aVector u = cone.uAxis();
  // The negative value lies on the far side of the apex: the equation holds for both halves of the
  // cone.
  for (double t : {-2.0, 0.5, 3.0}) {
    aPoint p = cone.origin() + t * w + (t * std::tan(0.6)) * u;
    EXPECT_NEAR(evalCoefficients(c, p), 0, 1e-9);
  }
  // A point on the axis must miss clearly, otherwise coefficients that are zero throughout would
  // pass the loop above.
  EXPECT_GT(std::fabs(evalCoefficients(c, cone.origin() + w)), 0.1);
  c_Cylinder cyl(aPoint(1, -1, 2), w, 1.5);
  cyl.algebraicCoefficients(c);
  EXPECT_NEAR(evalCoefficients(c, cyl.origin() + 4.0 * w + 1.5 * cyl.vAxis()), 0, 1e-9);
  // On the axis the cylinder's equation gives -r² = -1.5² = -2.25, which fixes the sign and the
  // scale as well as the zero set.
  EXPECT_NEAR(evalCoefficients(c, cyl.origin()), -2.25, 1e-9);

  testing::internal::CaptureStderr();
  c_EllCylinder(aPoint(), gXAxis, gZAxis, 2, 1).algebraicCoefficients(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "*** Warning (c_EllCylinder::algebraicCoefficients): returning cylinder algebraic coefficients.\n");
  // The point (0,2,7) is off the ellipse, whose y reach is 1, but on the circular cylinder of the
  // major radius 2, and that is the equation returned.
  EXPECT_NEAR(evalCoefficients(c, aPoint(0, 2, 7)), 0, 1e-12);
  testing::internal::CaptureStderr();
  ellCone.algebraicCoefficients(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "*** Warning: c_EllCone::algebraicCoefficients not yet implemented.\n");
  // The array still held the cylinder's numbers before the call, so the zeros show that it was
  // overwritten.
  for (double v : c) EXPECT_EQ(v, 0);
}

TEST(EllipticCylinder, LineIntersections) {
  c_EllCylinder ell(aPoint(), gXAxis, gZAxis, 2, 1);
  IntersectionList l;
  // Code 2 means hits were stored and 1 means none were. The line y = 1 touches the ellipse at the
  // end of its minor axis, so there is one hit, with flag 1 for the tangency.
  EXPECT_EQ(ell.intersect(c_Line(aPoint(-5, 1, 0), gXAxis), l), 2);
  ASSERT_EQ(l.count, 1);
  EXPECT_EQ(l.items[0].flag, 1);
  EXPECT_NEAR(l.items[0].point[0], 0, 1e-9);
  EXPECT_EQ(ell.intersect(c_Line(aPoint(-5, 0, 3), gXAxis), l), 2);
  // The list is reused without clearing; counts of 1, 2 and then 0 show that a call starts it
  // afresh instead of appending.
  ASSERT_EQ(l.count, 2);
  EXPECT_EQ(l.items[0].flag, 0);
  EXPECT_NEAR(std::fabs(l.items[0].point[0]), 2, 1e-12);
  EXPECT_EQ(ell.intersect(c_Line(aPoint(-5, 3, 0), gXAxis), l), 1);
  EXPECT_EQ(l.count, 0);
  // A line parallel to the axis inside the surface never crosses it and gives the same code as a
  // miss.
  EXPECT_EQ(ell.intersect(c_Line(aPoint(0.5, 0, 0), gZAxis), l), 1);
}

TEST(EllipticCylinder, PlaneSlices) {
  c_EllCylinder ell(aPoint(0, 0, 0), gXAxis, gZAxis, 2, 1);
  struct Row {
    const char* name;
    c_Plane plane;
    int result;
    int kind;
  };
  // In the plane y + z = 1 height changes one for one with y, so the minor half-length grows from
  // 1 to sqrt(2) and the major stays 2. With normal (1,0,1) the major one grows instead, from 2 to
  // 2·sqrt(2).
  const Row rows[] = {
      {"perpendicular", c_Plane(aPoint(0, 0, 3), gZAxis), 2, kOldEllipse},
      {"tilted", c_Plane(aPoint(0, 0, 1), aVector(0, 1, 1)), 2, kOldEllipse},
      {"tilted the other way", c_Plane(aPoint(0, 0, 1), aVector(1, 0, 1)), 2, kOldEllipse},
      {"parallel to the axis", c_Plane(aPoint(0, 0, 0), gXAxis), 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IntersectionList l;
    EXPECT_EQ(ell.intersect(r.plane, l), r.result);
    if (r.result != 2) {
      EXPECT_EQ(l.count, 0);
      continue;
    }
    ASSERT_EQ(l.count, 1);
    const IntersectionItem& it = l.items[0];
    EXPECT_EQ(it.kind, r.kind);
    // The longer half-axis comes first whichever way the plane tilts.
    EXPECT_GE(it.value1, it.value2);
    // Both vertex pairs lie on the cylinder and in the plane.
    for (int k = 0; k < 2; ++k) {
      // Centre plus length times direction is an end of an axis of the ellipse.
      const double* dir = k == 0 ? it.v1 : it.v2;
      double len = k == 0 ? it.value1 : it.value2;
      aPoint p(it.point[0] + len * dir[0], it.point[1] + len * dir[1], it.point[2] + len * dir[2]);
      EXPECT_NEAR(p.x * p.x / 4 + p.y * p.y, 1, 1e-6);
      EXPECT_NEAR(r.plane.signedDistance(p), 0, 1e-9);
    }
  }
  // Perpendicular: first direction -u of length a, second v of length b, centre on the axis.
  IntersectionList l;
  ASSERT_EQ(ell.intersect(c_Plane(aPoint(0, 0, 3), gZAxis), l), 2);
  const IntersectionItem& it = l.items[0];
  EXPECT_NEAR(it.point[2], 3, 1e-12);
  EXPECT_NEAR(it.v1[0], -1, 1e-9);
  EXPECT_NEAR(it.value1, 2, 1e-9);
  EXPECT_NEAR(it.v2[1], 1, 1e-9);
  EXPECT_NEAR(it.value2, 1, 1e-9);
  // The tilted plane lengthens the minor direction: sqrt(2) against 2.
  ASSERT_EQ(ell.intersect(c_Plane(aPoint(0, 0, 1), aVector(0, 1, 1)), l), 2);
  EXPECT_NEAR(l.items[0].value1, 2, 1e-6);
  EXPECT_NEAR(l.items[0].value2, std::sqrt(2.0), 1e-6);
  // A circular section has no extremal angles.
  testing::internal::CaptureStderr();
  // The plane does cut this cylinder, yet the code is 1, as for no hit. With equal radii every
  // direction across the section is the same length, so the search for the longest one finds
  // nothing.
  EXPECT_EQ(c_EllCylinder(aPoint(), gXAxis, gZAxis, 1, 1).intersect(c_Plane(aPoint(), gZAxis), l), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "c_EllCylinder::intersect(plane): no maxima.\n");
}

// ---- torus, sphere ----

TEST(Torus, KindsLimitsAndNormals) {
  // Signs carry meaning in the inputs: a negative R selects the lemon and a negative r an infinite
  // volume, while the stored radii Rv and rv are magnitudes.
  struct Row {
    double R, r;
    int type;
    bool infinite;
    double Rv, rv, limit;
    const char* word;
  };
  const Row rows[] = {
      {2, 1, c_Torus::kDoughnut, false, 2, 1, gPi, "doughnut"},
      {1, 2, c_Torus::kApple, false, 1, 2, 2 * gPi / 3, "apple"},
      {-1, 2, c_Torus::kLemon, false, 1, 2, 2 * gPi / 3, "lemon"},
      {2, -1, c_Torus::kDoughnut, true, 2, 1, gPi, "doughnut"},
      {1, 1, c_Torus::kDoughnut, false, 1, 1, gPi, "doughnut"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    c_Torus t(aPoint(0, 0, 0), gXAxis, gZAxis, r.R, r.r);
    EXPECT_EQ(t.torusType(), r.type);
    EXPECT_EQ(t.infiniteVolume(), r.infinite);
    EXPECT_DOUBLE_EQ(t.majorRadius(), r.Rv);
    EXPECT_DOUBLE_EQ(t.minorRadius(), r.rv);
    // The limit is the tube angle at which the circle around the axis shrinks to nothing: 1 +
    // 2·cos(θ) = 0 gives 2π/3. At R = r this reaches π, so that torus still counts as a doughnut.
    EXPECT_NEAR(t.thetaLimit(), r.limit, 1e-12);
    std::ostringstream os;
    t.print(os);
    EXPECT_NE(os.str().find(std::string(" , ") + r.word + " , " + (r.infinite ? "infinite volume" : "compact") + " )"),
              std::string::npos);
    // The outer equator point: normal outwards, or inwards for an infinite volume.
    aVector n = t.normalAt(aPoint(r.Rv + r.rv, 0, 0));
    expectVec(n, r.infinite ? -1 : 1, 0, 0);
  }
}

TEST(Torus, GeneratedCircles) {
  c_Torus d(aPoint(), gXAxis, gZAxis, 2, 1);
  Curves out(8);
  EXPECT_EQ(d.generateCircles(0, out.data()), 0);
  // A request for n yields 2n circles in pairs: even slots run around the axis, odd slots go
  // around the tube.
  ASSERT_EQ(d.generateCircles(4, out.data()), 8);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    double h = 0.21784 + i * gHalfPi, g = 0.38714 + i * gHalfPi;
    const c_Circle& major = out.circle(2 * i);
    // For i = 0 the tube angle 0.21784 gives height 0.2161 and radius 2.9764.
    EXPECT_NEAR(major.centre().z, std::sin(h), 1e-12);
    EXPECT_NEAR(major.radius(), 2 + std::cos(h), 1e-12);
    const c_Circle& meridian = out.circle(2 * i + 1);
    expectPoint(meridian.centre(), 2 * std::cos(g), 2 * std::sin(g), 0, 1e-12);
    EXPECT_DOUBLE_EQ(meridian.radius(), 1);
  }
  c_Torus apple(aPoint(), gXAxis, gZAxis, 1, 2);
  const double b = 2 * gPi / 3;
  Curves a(8);
  ASSERT_EQ(apple.generateCircles(4, a.data()), 8);
  // An apple has a usable tube range of -b to b, and four circles start at -0.75b in steps of
  // 0.375b. With b = 120 degrees the first is at -90 degrees: height -2, radius 1.
  const double tubes[] = {-0.75 * b, -0.375 * b, 0, 0.375 * b};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a.circle(2 * i).centre().z, 2 * std::sin(tubes[i]), 1e-12);
    EXPECT_NEAR(a.circle(2 * i).radius(), 1 + 2 * std::cos(tubes[i]), 1e-12);
  }
  // At b itself the radius would be 1 + 2·cos(120°) = 0, so the angle is held 0.02 short of the
  // limit. The caller owns the returned circle.
  std::unique_ptr<c_Circle> clamped(apple.majorCircle(b));
  EXPECT_NEAR(clamped->centre().z, 2 * std::sin(b - 0.02), 1e-12);
  std::unique_ptr<c_Circle> low(apple.majorCircle(-b - 1));
  EXPECT_NEAR(low->centre().z, 2 * std::sin(0.02 - b), 1e-12);
}

TEST(Torus, CurvesThroughPointAndIntersections) {
  c_Torus t(aPoint(1, 1, 1), gXAxis, gZAxis, 3, 1);
  // A point on the torus at tube angle 0.7, in the plane through the axis along u.
  const aPoint x(1 + 3 + std::cos(0.7), 1, 1 + std::sin(0.7));
  Curves out(2);
  // Both circles come back although the limit passed is 0, so the array must have two slots
  // regardless.
  ASSERT_EQ(t.curvesThroughPoint(x, out.data(), 0), 2);
  EXPECT_TRUE(out.circle(0).contains(x));
  EXPECT_TRUE(out.circle(1).contains(x));
  expectVec(out.circle(0).w(), 0, 0, 1);
  EXPECT_NEAR(out.circle(1).radius(), 1, 1e-12);
  IntersectionList l;
  // A count of 4 is planted first, so that the reset to 0 can be seen.
  l.count = 4;
  EXPECT_EQ(t.intersect(c_Line(), l), 1);
  EXPECT_EQ(l.count, 0);
}

TEST(Sphere, AxisCirclesSilhouetteAndGreatCircles) {
  c_Sphere s(aPoint(0, 0, 0), 1);
  Curves out(15);
  EXPECT_EQ(s.axisCircles(0, out.data()), 0);
  ASSERT_EQ(s.axisCircles(5, out.data()), 15);
  // Levels are a third of the radius apart and rounded to three places, hence the tolerance of
  // 5e-4.
  const double levels[] = {-0.69, -0.357, -0.023, 0.31, 0.643};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out.circle(3 * i).centre().x, levels[i], 5e-4);
    EXPECT_NEAR(out.circle(3 * i + 1).centre().y, levels[i], 5e-4);
    EXPECT_NEAR(out.circle(3 * i + 2).centre().z, levels[i], 5e-4);
    expectVec(out.circle(3 * i).w(), 1, 0, 0);
    expectVec(out.circle(3 * i + 2).w(), 0, 0, 1);
    // The offset is read back from the circle instead of the rounded table, which lets the radius
    // be checked to 1e-12.
    double d = out.circle(3 * i).centre().x;
    EXPECT_NEAR(out.circle(3 * i).radius(), std::sqrt(1 - d * d), 1e-12);
  }
  Curves sil(1);
  ASSERT_EQ(s.silhouetteCurves(aVector(0, 2, 0), sil.data()), 1);
  expectVec(sil.circle(0).w(), 0, 1, 0);
  EXPECT_DOUBLE_EQ(sil.circle(0).radius(), 1);

  c_Sphere big(aPoint(1, 2, 3), 2);
  // Top of the sphere: centre height 3 plus radius 2.
  const aPoint x(1, 2, 5);
  Curves one(1);
  // A limit of 0 still yields one curve.
  EXPECT_EQ(big.curvesThroughPoint(x, one.data(), 0), 1);
  EXPECT_TRUE(one.circle(0).contains(x));
  Curves four(4);
  ASSERT_EQ(big.curvesThroughPoint(x, four.data(), 4), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(four.circle(i).contains(x));
    // Having the sphere's own radius makes these great circles.
    EXPECT_DOUBLE_EQ(four.circle(i).radius(), 2);
  }
  EXPECT_GT(std::fabs(dot(four.circle(1).w(), four.circle(2).w())), 0);
  // Together with the check above: the two planes are neither perpendicular nor nearly the same.
  EXPECT_LT(std::fabs(dot(four.circle(1).w(), four.circle(2).w())), 0.999);

  expectVec(big.normalAt(aPoint(1, 2, 9)), 0, 0, 1);
  // Squared distance to the centre minus squared radius: 9 - 4 = 5, positive outside.
  EXPECT_DOUBLE_EQ(big.powerOfPoint(aPoint(1, 2, 6)), 5);
  double c[10];
  big.algebraicCoefficients(c);
  EXPECT_NEAR(evalCoefficients(c, aPoint(1, 0, 3)), 0, 1e-12);
  // The constant term is the squared length of the centre, 1 + 4 + 9, minus the squared radius.
  EXPECT_DOUBLE_EQ(c[9], 14 - 4);
  OldStyleHolder h;
  big.makeOldStyleEntity(h);
  ASSERT_NE(h.handle, nullptr);
  ASSERT_NE(h.handle->sphere(), nullptr);
  EXPECT_DOUBLE_EQ(h.handle->sphere()->radius, 2);
}

// ---- NURBS surface ----

// A bicubic patch closed in u: the u rows run around a loop whose first and last control points
// coincide, with matching end tangents; v runs straight up in z.
c_NURBSSurface closedPatch() {
  // The first leg runs by (0,1) and the last by (0,0.5), so the curve leaves and reaches (1,0)
  // heading along +y.
  const double loop[7][2] = {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, -0.5}, {1, 0}};
  std::vector<float> pts;
  // The u index runs fastest in the point array, matching the counts 7 then 4 passed to the
  // constructor.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 7; ++i) {
      // Coordinates are stored already multiplied by the weight: point (-1,1) at height 1 with
      // weight 2 becomes (-2, 2, 2, 2). Weights do not vary with j, so height stays exactly 3v.
      const float w = (i == 2 || i == 3) ? 2.0f : 1.0f;  // a rational row
      float p[4] = {w * static_cast<float>(loop[i][0]), w * static_cast<float>(loop[i][1]), w * static_cast<float>(j),
                    w};
      pts.insert(pts.end(), p, p + 4);
    }
  // Each knot count is points plus order, 7 + 4 and 4 + 4. Fourfold end knots make the patch start
  // and end on its outer control points.
  const float uk[] = {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1};
  const float vk[] = {0, 0, 0, 0, 1, 1, 1, 1};
  return c_NURBSSurface(pts.data(), 7, 4, uk, 11, vk, 8);
}

TEST(NurbsSurface, EvaluationAndDerivatives) {
  c_NURBSSurface s = closedPatch();
  EXPECT_EQ(s.uOrder(), 4);
  EXPECT_EQ(s.vOrder(), 4);
  EXPECT_TRUE(s.isClosedU());
  EXPECT_FALSE(s.isClosedV());
  expectPoint(s.pointAt(0, 0), 1, 0, 0, 1e-6);
  expectPoint(s.pointAt(1, 1), 1, 0, 3, 1e-6);
  // The first index counts derivatives in u and the second in v, so d[0][0] is the point itself.
  aVector d[3][3];
  ASSERT_TRUE(s.derivatives(0.3, 0.6, 2, d));
  const double h = 1e-4;
  aPoint p = s.pointAt(0.3, 0.6);
  expectPoint(aPoint(d[0][0]), p.x, p.y, p.z, 1e-9);
  aVector fu = (s.pointAt(0.3 + h, 0.6) - s.pointAt(0.3 - h, 0.6)) / (2 * h);
  aVector fv = (s.pointAt(0.3, 0.6 + h) - s.pointAt(0.3, 0.6 - h)) / (2 * h);
  aVector fuv = ((s.pointAt(0.3 + h, 0.6 + h) - s.pointAt(0.3 + h, 0.6 - h)) -
                 (s.pointAt(0.3 - h, 0.6 + h) - s.pointAt(0.3 - h, 0.6 - h))) /
                (4 * h * h);
  // Central differences serve as the independent check. The mixed one divides by 4h² = 4e-8, which
  // magnifies rounding, so it gets a much looser tolerance.
  expectVec(d[1][0], fu.x, fu.y, fu.z, 1e-4);
  expectVec(d[0][1], fv.x, fv.y, fv.z, 1e-4);
  expectVec(d[1][1], fuv.x, fuv.y, fuv.z, 1e-2);
  // Third derivatives are refused.
  EXPECT_FALSE(s.derivatives(0.3, 0.6, 3, d));
  // Off the knot range and without knots there is nothing to evaluate.
  aHPoint off = s.homogeneousPointAt(2, 0.5);
  // The weight is 1 even here, so a division by it stays defined.
  EXPECT_EQ(off.w, 1);
  EXPECT_EQ(off.x, 0);
  EXPECT_FALSE(s.derivatives(2, 0.5, 1, d));
  std::ostringstream os;
  s.print(os);
  // Matches just the start of the text: the highest point indices 6 and 3, then the two orders.
  EXPECT_EQ(os.str().rfind("c_NURBSSurface 6 3 4 4\n\t", 0), 0u);
}

TEST(NurbsSurface, IsolinesAtQuarterStations) {
  c_NURBSSurface s = closedPatch();
  Curves out(6);
  EXPECT_EQ(s.isolineCurves(0, out.data()), 0);
  ASSERT_EQ(s.isolineCurves(3, out.data()), 6);
  const double stations[] = {0.25, 0.5, 0.75};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The constant-u curves fill the first half of the array and the constant-v curves the second.
    // A curve at constant u runs along v, so it has the 4 control points of that direction.
    const c_NURBSCurve& atU = *static_cast<const c_NURBSCurve*>(out.slots[i]);
    const c_NURBSCurve& atV = *static_cast<const c_NURBSCurve*>(out.slots[3 + i]);
    EXPECT_EQ(atU.numberCtlPts(), 4);
    EXPECT_EQ(atV.numberCtlPts(), 7);
    for (double t : {0.0, 0.3, 0.8, 1.0}) {
      aPoint a, b;
      // The curve's own parameter must equal the surface's free parameter, so both are evaluated
      // at the same t.
      atU.getPointAt(t, a);
      aPoint ea = s.pointAt(stations[i], t);
      expectPoint(a, ea.x, ea.y, ea.z, 1e-5);
      atV.getPointAt(t, b);
      aPoint eb = s.pointAt(t, stations[i]);
      expectPoint(b, eb.x, eb.y, eb.z, 1e-5);
    }
  }
}

TEST(NurbsSurface, InversionRoundTripWithClosedWrap) {
  c_NURBSSurface s = closedPatch();
  // Points across the patch come back to their own place.
  for (double u : {0.1, 0.37, 0.5, 0.81}) {
    for (double v : {0.2, 0.5, 0.9}) {
      SCOPED_TRACE(u * 10 + v);
      aPoint p = s.pointAt(u, v);
      double ru, rv;
      s.getParameterOf(p, ru, rv);
      EXPECT_NEAR(ru, u, 1e-5);
      EXPECT_NEAR(rv, v, 1e-5);
    }
  }
  // Just past the seam the grid's best guess is at the far end of u; Newton wraps across it.
  const double u = 0.003, v = 0.5;
  aPoint p = s.pointAt(u, v);
  double gu, gv;
  s.initialGuess(p, 100, gu, gv);
  // Shows that the guess really starts on the wrong side of the seam; otherwise the wrap would go
  // untested.
  EXPECT_DOUBLE_EQ(gu > 0.5 ? 1.0 : 0.0, 1.0);
  double ru, rv;
  int code = s.try_getParameterOf(p, 100, ru, rv);
  // Either stopping code is accepted, since the parameters and the point checked below decide
  // whether the answer is right.
  EXPECT_TRUE(code == 0 || code == -3) << code;
  EXPECT_NEAR(ru, u, 1e-5);
  EXPECT_NEAR(rv, v, 1e-5);
  expectPoint(s.pointAt(ru, rv), p.x, p.y, p.z, 1e-6);
  // A point off the surface along the normal ends at its foot point.
  aVector n = s.normalAt(s.pointAt(0.4, 0.5));
  EXPECT_NEAR(n.length(), 1, 1e-9);
  aPoint off = s.pointAt(0.4, 0.5) + 0.05 * n;
  int offCode = s.try_getParameterOf(off, 100, ru, rv);
  // Off the surface the distance cannot reach zero, so code 0 is not accepted here.
  EXPECT_TRUE(offCode == -2 || offCode == -3) << offCode;
  EXPECT_NEAR(ru, 0.4, 1e-5);
  EXPECT_NEAR(rv, 0.5, 1e-5);
  // The two iso-curves through a point pass through it.
  Curves out(2);
  // Here p is still the point next to the seam, so this covers inversion across the wrap as well.
  ASSERT_EQ(s.curvesThroughPoint(p, out.data(), 2), 2);
  EXPECT_TRUE(out.slots[0]->contains(p));
  EXPECT_TRUE(out.slots[1]->contains(p));
}

TEST(NurbsSurface, FailedInversionGivesNoRays) {
  std::vector<float> pts(4 * 4, 1.0f);
  const float knots[] = {0, 0, 1, 1};
  c_NURBSSurface broken(pts.data(), 2, 2, knots, 2, knots, 4);  // no u order: knots missing
  double u, v;
  // The grid search reports failure by its code, while getParameterOf below shows it through
  // values outside the knot range.
  EXPECT_EQ(broken.try_getParameterOf(aPoint(), 100, u, v), -1);
  broken.getParameterOf(aPoint(), u, v);
  // The value is ten times the unit, and the unit is the range maximum plus one, so it lies beyond
  // the range for either direction.
  EXPECT_DOUBLE_EQ(u, 10);  // u range max 0: unit 1
  EXPECT_DOUBLE_EQ(v, 20);  // v range max 1: unit 2
  Curves out(2);
  // A failed inversion must stop before curves are built, which leaves the slots null and the
  // normal below a zero vector.
  EXPECT_EQ(broken.curvesThroughPoint(aPoint(), out.data(), 2), 0);
  EXPECT_EQ(out.slots[0], nullptr);
  expectVec(broken.normalAt(aPoint()), 0, 0, 0);
}

}  // namespace
