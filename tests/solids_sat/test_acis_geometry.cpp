// Geometry records, spline and intersection-curve data.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/solids_sat/sat_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Checks how geometry records turn into curves and surfaces across several SAT versions, and what
// is left when a record is damaged. Most tests join a header, a body and one record, and parseOne
// returns that record after comparing or handing out the text on stderr. Longer texts are parsed
// directly and their entities fetched by position, the body being 0. A few tests skip the records
// and call the spline and law readers on a bare buffer. Stderr capture is global, so each capture
// is closed right after its parse.
const std::string kHeader400 = "400 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n";
const std::string kHeader500 = "500 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n";
const std::string kBody = "body $-1 $-1 $-1 $-1 #\n";

// Parses body + one record; returns the record (index 1) and the text written to stderr.
template <class T>
T* parseOne(SatText& t, std::string* err = nullptr) {
  CaptureStderr();
  t.parse();
  std::string e = GetCapturedStderr();
  // A caller that passes no err expects silence, so an unexpected message fails the test. The
  // result of parse() is not looked at, which lets damaged records through to the caller's own
  // checks.
  if (err)
    *err = e;
  else
    EXPECT_EQ(e, "");
  return t.at<T>(1);
}

}  // namespace

// The kind follows from sine, cosine and ratio together. A sine of 0.005 still counts as a
// cylinder and a cosine of 0.005 as a plane, while a ratio of 0.9995 is still round and 0.5 is
// elliptic.
TEST(AcisGeometry, ConeRecordsBuildTheirSurfaceKinds) {
  struct Case {
    const char* name;
    double ratio, sine, cosine;
    const char* cls;
  } cases[] = {
      {"cylinder", 1, 0, 1, "c_Cylinder"},
      {"nearly circular cylinder", 0.9995, 0.005, 1, "c_Cylinder"},
      {"elliptic cylinder", 0.5, 0, 1, "c_EllCylinder"},
      {"cone", 1, 0.5, 0.8660254037844386, "c_Cone"},
      {"elliptic cone", 0.5, 0.5, 0.8660254037844386, "c_EllCone"},
      {"flat", 1, 0.9, 0.005, "c_Plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // std::to_string keeps six decimals, so 0.8660254037844386 is written as 0.866025. A case that
    // depends on a finer difference would need another way of printing.
    SatText t(kHeader400 + kBody + "cone-surface $-1 0 0 0 0 0 1 2 0 0 " + std::to_string(c.ratio) + " I I " +
              std::to_string(c.sine) + " " + std::to_string(c.cosine) + " 1 forward I I I I #\n");
    acis_Cone* cone = parseOne<acis_Cone>(t);
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(cone->getCryphSurface(), nullptr);
    EXPECT_STREQ(cone->getCryphSurface()->className(), c.cls);
    EXPECT_EQ(cone->mSense, 0);
  }
}

TEST(AcisGeometry, ConeApexAndCylinderRadius) {
  SatText cyl(kHeader400 + kBody + "cone-surface $-1 1 2 3 0 0 1 2 0 0 1 I I 0 1 1 forward I I I I #\n");
  acis_Cone* c = parseOne<acis_Cone>(cyl);
  ASSERT_NE(c, nullptr);
  auto* s = dynamic_cast<c_Cylinder*>(c->getCryphSurface());
  ASSERT_NE(s, nullptr);
  // The radius is not a field of the record; it is the length of the major vector (2, 0, 0).
  EXPECT_DOUBLE_EQ(s->radius(), 2);
  EXPECT_DOUBLE_EQ(s->origin().z, 3);
  EXPECT_DOUBLE_EQ(s->wAxis().z, 1);

  SatText cone(kHeader400 + kBody + "cone-surface $-1 0 0 0 0 0 1 1 0 0 1 I I 0.5 0.866 1 reversed I I I I #\n");
  acis_Cone* k = parseOne<acis_Cone>(cone);
  ASSERT_NE(k, nullptr);
  auto* cc = dynamic_cast<c_Cone*>(k->getCryphSurface());
  ASSERT_NE(cc, nullptr);
  // The cone's origin is its apex, not the point in the record. With radius 1 at z = 0 the apex
  // lies 1 * 0.866 / 0.5 = 1.732 below it.
  EXPECT_NEAR(cc->origin().z, -1.732, 1e-9);
  // The two numbers are rounded and not exactly a sine and cosine of one angle, so the expected
  // angle is taken from their quotient.
  EXPECT_NEAR(cc->halfAngle(), std::atan2(0.5, 0.866), 1e-12);
  EXPECT_EQ(k->mSense, 1);
}

// In this layout the surface sense is a number, 0 or 1, and no interval bounds follow, so reading
// bounds here would eat into the next record.
TEST(AcisGeometry, Version105LayoutsReadNoIntervals) {
  SatText t("105 0 1 0\n" + kBody +
            "ellipse-curve $-1 0 0 0 0 0 1 2 0 0 0.5 #\n"
            "plane-surface $-1 0 0 1 0 0 1 1 0 0 1 #\n"
            "torus-surface $-1 0 0 0 0 0 1 3 1 1 0 0 0 #\n"
            "sphere-surface $-1 0 0 0 2 1 0 0 0 0 1 0 #\n");
  CaptureStderr();
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(), "");
  acis_Ellipse* e = t.at<acis_Ellipse>(1);
  ASSERT_NE(e, nullptr);
  EXPECT_DOUBLE_EQ(e->mEllipse->a(), 2);
  // The minor radius is the major length times the ratio: 2 * 0.5 = 1.
  EXPECT_DOUBLE_EQ(e->mEllipse->b(), 1);
  // Without bounds in the record the ellipse covers the full turn from -pi to pi.
  EXPECT_DOUBLE_EQ(e->minParam(), -gPi);
  EXPECT_DOUBLE_EQ(e->maxParam(), gPi);
  EXPECT_TRUE(e->isClosed());
  acis_Plane* p = t.at<acis_Plane>(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mSense, 1);
  EXPECT_FALSE(p->mU.mLowFinite);
  acis_Torus* tor = t.at<acis_Torus>(3);
  ASSERT_NE(tor, nullptr);
  // The major radius 3 exceeds the minor radius 1, so the tube leaves a hole. The torus in the
  // next test has 1 and 2 and overlaps itself.
  EXPECT_EQ(tor->mTorus.torusType(), c_Torus::kDoughnut);
  EXPECT_EQ(tor->mSense, 0);
  ASSERT_NE(t.at<acis_Sphere>(4), nullptr);
  EXPECT_DOUBLE_EQ(t.at<acis_Sphere>(4)->mSphere.radius(), 2);
}

TEST(AcisGeometry, IntervalsCurvesAndTransform) {
  SatText t(kHeader400 + kBody +
            "straight-curve $-1 0 0 0 1 0 0 F 2.5 I #\n"
            "torus-surface $-1 0 0 0 0 0 1 1 2 1 0 0 forward_v I I I I #\n"
            "transform $-1 1 0 0 0 1 0 0 0 1 5 6 7 2 1 no_reflect 0 #\n"
            "transform $-1 0 1 0 -1 0 0 0 0 1 0 0 0 1 rotate reflect shear #\n");
  CaptureStderr();
  ASSERT_EQ(t.parse(), satParser::kSuccess);
  EXPECT_EQ(GetCapturedStderr(), "");
  acis_Straight* s = t.at<acis_Straight>(1);
  ASSERT_NE(s, nullptr);
  double v;
  EXPECT_TRUE(s->mRange.low(v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  EXPECT_FALSE(s->mRange.high(v));
  // The stored interval does not feed minParam and maxParam: a straight curve reports 0 and 1 even
  // with a low bound of 2.5.
  EXPECT_DOUBLE_EQ(s->minParam(), 0);
  EXPECT_DOUBLE_EQ(s->maxParam(), 1);
  EXPECT_TRUE(s->isStraight());
  c_Plane plane;
  // A line lies in many planes, so none is returned.
  EXPECT_FALSE(s->getPlane(plane));
  EXPECT_EQ(t.at<acis_Torus>(2)->mTorus.torusType(), c_Torus::kApple);
  acis_Transform* a = t.at<acis_Transform>(3);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->mRotate);
  EXPECT_FALSE(a->mReflect);
  EXPECT_FALSE(a->mShear);
  // The first index of at() is the row: the translation 5 6 7 fills row 3, and the scale 2 stands
  // at its end.
  EXPECT_DOUBLE_EQ(a->mMatrix.at(3, 0), 5);
  EXPECT_DOUBLE_EQ(a->mMatrix.at(3, 3), 2);
  EXPECT_DOUBLE_EQ(a->mMatrix.at(0, 3), 0);
  acis_Transform* b = t.at<acis_Transform>(4);
  EXPECT_TRUE(b->mRotate && b->mReflect && b->mShear);
  EXPECT_DOUBLE_EQ(b->mMatrix.at(1, 0), -1);
}

// The text breaks off where the major radius should stand. The entity still exists and keeps radii
// 2 and 1, so later code finds a usable torus. A message is allowed, hence the err argument, but
// its wording is not checked.
TEST(AcisGeometry, UnreadableTorusRadiiKeepTheirDefaults) {
  SatText t(kHeader400 + kBody + "torus-surface $-1 0 0 0 0 0 1 x");
  std::string err;
  acis_Torus* tor = parseOne<acis_Torus>(t, &err);
  ASSERT_NE(tor, nullptr);
  EXPECT_DOUBLE_EQ(tor->mTorus.majorRadius(), 2);
  EXPECT_DOUBLE_EQ(tor->mTorus.minorRadius(), 1);
}

TEST(AcisGeometry, KnotVectorsExpand) {
  std::vector<float> k;
  // SAT text gives the end knots one copy fewer than a clamped knot vector needs. Multiplicities 3
  // and 3 at degree 3 become four copies each, 8 knots in all, which leaves 8 - 3 - 1 = 4 control
  // points.
  ASSERT_TRUE(satExpandKnots({0, 1}, {3, 3}, 3, k));
  EXPECT_EQ(k, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  ASSERT_TRUE(satExpandKnots({0, 1, 2}, {1, 1, 1}, 1, k));
  EXPECT_EQ(k, (std::vector<float>{0, 0, 1, 2, 2}));
  struct Bad {
    const char* name;
    std::vector<double> knots;
    std::vector<int> mults;
    int degree;
  } bad[] = {
      {"degree 0", {0, 1}, {1, 1}, 0},
      {"multiplicity 0", {0, 1, 2}, {1, 0, 1}, 1},
      {"decreasing knots", {0, 2, 1}, {1, 1, 1}, 1},
      {"too few control points", {0, 1}, {1, 1}, 3},
      {"one knot", {0}, {3}, 1},
      {"huge degree", {0, 1}, {100, 100}, 99},
      {"not a number", {0, NAN}, {1, 1}, 1},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(satExpandKnots(b.knots, b.mults, b.degree, k));
  }
}

TEST(AcisGeometry, BSplineCurvesFromText) {
  // Dimension 3, non-rational: 3 control points with w = 1.
  std::stringbuf a("nubs 1 open 3 0 1 1 1 2 1  0 0 0  1 0 0  2 1 0 ");
  satParser pa(&a);
  std::unique_ptr<c_NURBSCurve> c(acis_int_cur::restore_bs_curve(pa, 3));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->numberCtlPts(), 3);
  EXPECT_EQ(c->knotCount(), 5);
  EXPECT_EQ(c->order(), 2);
  // Points are stored as four floats x y z w, so index 7 is the weight of the second point.
  EXPECT_FLOAT_EQ(c->controlPointData()[7], 1);
  // Rational: the point 2 4 6 of weight 0.5 is kept as 1 2 3 0.5.
  std::stringbuf b("nurbs 1 open 2 0 1 1 1  2 4 6 0.5  1 1 1 1 ");
  satParser pb(&b);
  std::unique_ptr<c_NURBSCurve> r(acis_int_cur::restore_bs_curve(pb, 3));
  ASSERT_NE(r, nullptr);
  const float* p = r->controlPointData();
  EXPECT_FLOAT_EQ(p[0], 1);
  EXPECT_FLOAT_EQ(p[1], 2);
  EXPECT_FLOAT_EQ(p[2], 3);
  EXPECT_FLOAT_EQ(p[3], 0.5);
  // Dimension 2 reads no z.
  std::stringbuf d("nubs 1 open 2 0 1 1 1  5 6  7 8 ");
  satParser pd(&d);
  std::unique_ptr<c_NURBSCurve> two(acis_int_cur::restore_bs_curve(pd, 2));
  ASSERT_NE(two, nullptr);
  // Index 4 is x of the second point and index 6 its z, which is filled with 0 although the text
  // has none.
  EXPECT_FLOAT_EQ(two->controlPointData()[4], 7);
  EXPECT_FLOAT_EQ(two->controlPointData()[6], 0);
  // Damaged data gives no curve.
  std::stringbuf e("nubs 0 open 2 0 1 1 1  5 6  7 8 ");
  satParser pe(&e);
  EXPECT_EQ(acis_int_cur::restore_bs_curve(pe, 2), nullptr);
  // nullbs is the regular way to say that there is no spline, and it gives the same null as
  // damaged data.
  std::stringbuf n("nullbs");
  satParser pn(&n);
  EXPECT_EQ(acis_int_cur::restore_bs_curve(pn, 3), nullptr);
}

TEST(AcisGeometry, IntcurveMessagesAndMissingData) {
  struct Case {
    const char* name;
    std::string record;
    const char* err;
  } cases[] = {
      {"bad direction",
       "intcurve-curve $-1 sideways { exactcur nullbs 0 null_surface null_surface nullbs nullbs I I } I I #\n",
       "*** ERROR: Bad direction flag in acis_Intcurve::readData (sideways)\n"},
      {"spline data", "intcurve-curve $-1 forward { exactsur nullbs } I I #\n",
       "*** ERROR: acis_Intcurve::readData: expected int_cur; found spl_sur\n"},
      {"no brace", "intcurve-curve $-1 forward exactcur #\n",
       "*** ERROR: Syntax error at sequence number 1: Expected '{'\n"},
      {"bad support surface", "intcurve-curve $-1 1 { surfintcur nullbs 0 blob 1 2 } I I #\n",
       "*** ERROR: Syntax error at sequence number 1: blob\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SatText t(kHeader400 + kBody + c.record + "point $-1 1 2 3 #\n");
    std::string err;
    acis_Intcurve* ic = parseOne<acis_Intcurve>(t, &err);
    EXPECT_EQ(err, c.err);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->getCryphCurve(), nullptr);
    EXPECT_DOUBLE_EQ(ic->getParameterOf(aPoint(1, 2, 3)), 0);
    EXPECT_FALSE(ic->contains(aPoint(1, 2, 3)));
    // The minimum lies above the maximum, so the range is empty and a loop from one to the other
    // does not run.
    EXPECT_DOUBLE_EQ(ic->minParam(), 999999);
    EXPECT_DOUBLE_EQ(ic->maxParam(), -999999);
    double t0, t1;
    // The result tells where the range came from: 3 means there was no curve to ask. Other tests
    // here get 0 when the vertices give it, 1 for the spline's own ends and 2 for summary data.
    EXPECT_EQ(ic->parameterRange(nullptr, nullptr, t0, t1), 3);
  }
}

TEST(AcisGeometry, IntcurveWithBSplineAndReversal) {
  SatText t(kHeader400 + kBody +
            "intcurve-curve $-1 reversed { exactcur nubs 1 open 2 0 1 2 1 0 0 0 2 0 0 0 "
            "null_surface null_surface nullbs nullbs I I } I I #\n");
  acis_Intcurve* ic = parseOne<acis_Intcurve>(t);
  ASSERT_NE(ic, nullptr);
  ASSERT_NE(ic->getCryphCurve(), nullptr);
  EXPECT_TRUE(ic->mReversed);
  EXPECT_DOUBLE_EQ(ic->minParam(), 0);
  EXPECT_DOUBLE_EQ(ic->maxParam(), 2);
  aPoint p;
  // Parameter 1 is the middle of 0 to 2 and gives x = 1 in either direction, so this does not show
  // the reversal; the tangent below does.
  ASSERT_TRUE(ic->getPointAt(1, p));
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_LT(ic->tangentAt(aPoint(1, 0, 0)).x, 0);  // reversed
  double t0, t1;
  EXPECT_EQ(ic->parameterRange(nullptr, nullptr, t0, t1), 1);
  EXPECT_DOUBLE_EQ(t1, 2);
}

// Intersection curves of models converted from binary form are named "int_int_cur" and give
// their fit as the value 0; the record below is cut down from a 2007 drawing's solid (two cones
// meeting, the curve a degree-1 spline here). It reads as its spline, without a word on stderr.
TEST(AcisGeometry, IntIntCurOfConvertedModelsReads) {
  const std::string header600 = "600 0 1 0\n7 fixture 3 4.0 4 none\n1 1e-06 1e-10\n";
  SatText t(header600 + kBody +
            "intcurve-curve $-1 forward { int_int_cur 0 nubs 1 0 2 0 1 4 1 935 30 1033 949 10 1018 "
            "0.00044583401788250742 "
            "cone 935 520 1018 0 -1 0 10.6 0 10.6 1 F F 0 1 15 F F F F F "
            "cone 897.5 30 1013 1 0 0 0 -14.1 14.1 1 F F 0 1 20 F F F F F "
            "nullbs nullbs T 1e-06 T 4 0 1 1e-06 0 0 } F 0 F 4 #\n");
  acis_Intcurve* ic = parseOne<acis_Intcurve>(t);
  ASSERT_NE(ic, nullptr);
  ASSERT_NE(ic->getCryphCurve(), nullptr);
  EXPECT_FALSE(ic->mReversed);
  EXPECT_DOUBLE_EQ(ic->minParam(), 0);
  EXPECT_DOUBLE_EQ(ic->maxParam(), 4);
  aPoint p;
  ASSERT_TRUE(ic->getPointAt(2, p));  // half way along the straight spline
  // Control points are held as floats, which near 1000 resolve to about 0.00006, hence the wider
  // tolerance.
  EXPECT_NEAR(p.x, (935 + 949) / 2.0, 1e-3);
  EXPECT_NEAR(p.y, (30 + 10) / 2.0, 1e-3);
  EXPECT_NEAR(p.z, (1033 + 1018) / 2.0, 1e-3);
}

// There is no spline in space here. A point is found by taking the parameter-space line from (0,
// 0) to (1, 1) and evaluating the patch there, so x = y = t.
TEST(AcisGeometry, SummaryDataIsWalkedOnTheSupportSurface) {
  // Version 500 summary form: parameters 0 and 1; a parameter-space line on a unit patch.
  SatText t(kHeader500 + kBody +
            "intcurve-curve $-1 forward { surfintcur summary 2 0 1 0.001 x "
            "spline forward { exactsur full nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 "
            "0 0 0 1 0 0 0 1 0 1 1 0 } I I I I "
            "null_surface nubs 1 open 2 0 1 1 1 0 0 1 1 nullbs I I } I I #\n");
  acis_Intcurve* ic = parseOne<acis_Intcurve>(t);
  ASSERT_NE(ic, nullptr);
  ASSERT_NE(ic->mIntCurve, nullptr);
  const double* params;
  EXPECT_EQ(ic->mIntCurve->summaryParameters(params), 2);
  double t0, t1;
  EXPECT_EQ(ic->parameterRange(nullptr, nullptr, t0, t1), 2);
  // Sampling keeps its position inside the curve, so it has to be started before nextSummarySample
  // is called.
  ASSERT_TRUE(ic->beginSummarySampling());
  // The cap of 50 ends the loop if sampling should not stop by itself. Twelve samples divide the
  // range into 11 equal steps, so the second lies at 1/11.
  std::vector<aPoint> pts;
  aPoint q;
  while (pts.size() < 50 && ic->nextSummarySample(q)) pts.push_back(q);
  ASSERT_EQ(pts.size(), 12u);
  EXPECT_NEAR(pts[1].x, 1.0 / 11, 1e-6);
  EXPECT_NEAR(pts[1].y, 1.0 / 11, 1e-6);
  EXPECT_NEAR(pts[10].x, 10.0 / 11, 1e-6);
  EXPECT_NEAR(pts[11].x, 1, 1e-6);
  ASSERT_TRUE(ic->getPointAt(0.5, q));  // through the parameter-space curve
  EXPECT_NEAR(q.y, 0.5, 1e-6);
}

TEST(AcisGeometry, RotationSurfaceAtVersion400) {
  // The profile is a circle of radius 0.5 about (2, 0, 0) in the xz plane; the axis is z.
  SatText t(kHeader400 + kBody +
            "spline-surface $-1 forward { rotsur ellipse 2 0 0 0 1 0 0.5 0 0 1 I I 0 0 0 0 0 2 I I I I "
            "1 0 0 0 1 0 0 0 } I I I I #\n");
  acis_Spline* s = parseOne<acis_Spline>(t);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mData, nullptr);
  EXPECT_TRUE(s->isRotationSurface());
  EXPECT_EQ(s->getNURBSSurface(), nullptr);
  // The axis is written with length 2 and comes out as a unit vector.
  EXPECT_NEAR(s->mData->mAxis.z, 1, 1e-12);
  std::unique_ptr<c_Circle> c(s->mData->circleThroughPoint(aPoint(0, 1.5, 0.5)));
  ASSERT_NE(c, nullptr);
  // The distance of (0, 1.5, 0.5) from the z axis is 1.5; its height plays no part.
  EXPECT_NEAR(c->radius(), 1.5, 1e-12);
  // rotSurIsolines fills the array with new curves that the caller has to delete.
  c_Curve* iso[2] = {};
  ASSERT_EQ(s->mData->rotSurIsolines(1, iso), 2);
  ASSERT_NE(iso[0], nullptr);
  ASSERT_NE(iso[1], nullptr);
  aPoint p;
  iso[0]->getPointAt(0, p);  // the profile start rotated by -2.141382
  EXPECT_NEAR(p.x, 2.5 * std::cos(-2.141382), 1e-9);
  EXPECT_NEAR(p.y, 2.5 * std::sin(-2.141382), 1e-9);
  // The circle through the profile point at t0 + (t1 - t0) / 11.
  EXPECT_NEAR(static_cast<c_Circle*>(iso[1])->radius(), 2 + 0.5 * std::cos(-gPi + gTwoPi / 11), 1e-9);
  delete iso[0];
  delete iso[1];
  // This is the outermost point of the ring, where the normal is radial. Absolute values leave its
  // sign open.
  aVector n = s->normalAt(aPoint(2.5, 0, 0));
  EXPECT_NEAR(std::fabs(n.z), 0, 1e-9);
  EXPECT_NEAR(std::fabs(n.x), 1, 1e-9);
}

// The profile lies on the axis itself, so no point of it gives a radial direction. The reader
// reports this and still supplies a unit vector perpendicular to the axis.
TEST(AcisGeometry, RotationProfileOnTheAxisReportsZeroU) {
  SatText t(kHeader400 + kBody +
            "spline-surface $-1 forward { rotsur straight 0 0 0 0 0 1 I I 0 0 0 0 0 1 I I I I "
            "0 0 } I I I I #\n");
  std::string err;
  acis_Spline* s = parseOne<acis_Spline>(t, &err);
  EXPECT_EQ(err, "*** ERROR: zero U vector in acis_spl_sur::restore_rot_sur.\n");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mData, nullptr);
  EXPECT_NEAR(dot(s->mData->mUDir, s->mData->mAxis), 0, 1e-12);
  EXPECT_NEAR(s->mData->mUDir.length(), 1, 1e-12);
}

TEST(AcisGeometry, LawDataAndPcurves) {
  // Each word comes after its character count, 8 for null_law. Reading 5 next proves that the law
  // stopped exactly at its end.
  std::stringbuf a("8 null_law 5 after");
  satParser pa(&a);
  acis_Law law;
  EXPECT_TRUE(law.read(pa));
  int v = 0;
  EXPECT_TRUE(pa.readInt(v));
  EXPECT_EQ(v, 5);

  // Two data entries follow the count 2: an edge with a curve and two numbers, and an UNKNOWN one
  // without data. A wrong length for either would leave something other than 9 as the next value.
  std::stringbuf b("3 law 2 4 EDGE straight 0 0 0 1 0 0 1 2 7 UNKNOWN 9");
  satParser pb(&b);
  EXPECT_TRUE(law.read(pb));
  EXPECT_TRUE(pb.readInt(v));
  EXPECT_EQ(v, 9);

  // A version-104 pcurve carries its parameter-space data inline.
  SatText t("104 0 1 0\n" + kBody + "pcurve $-1 0 x nubs 1 open 2 0 1 1 1 0 0 1 1 0 null_surface 0.5 0.25 #\n");
  acis_Pcurve* pc = parseOne<acis_Pcurve>(t);
  ASSERT_NE(pc, nullptr);
  ASSERT_NE(pc->mData, nullptr);
  EXPECT_NE(pc->mData->nC, nullptr);
  // The two numbers after the null surface are the parameters; the second is 0.25.
  EXPECT_DOUBLE_EQ(pc->mParams[1], 0.25);
}

TEST(AcisGeometry, IntcurveRangeFollowsVerticesOffItsEnds) {
  // A B-spline from x = 0 to 4; the edge's vertices sit at x = 1 and at the curve's end.
  SatText t(kHeader400 + kBody +
            "intcurve-curve $-1 forward { exactcur nubs 1 open 2 0 1 4 1 0 0 0 4 0 0 0 "
            "null_surface null_surface nullbs nullbs I I } I I #\n"
            "vertex $-1 $-1 $4 #\n"
            "vertex $-1 $-1 $5 #\n"
            "point $-1 1 0 0 #\n"
            "point $-1 4 0 0 #\n");
  acis_Intcurve* ic = parseOne<acis_Intcurve>(t);
  ASSERT_NE(ic, nullptr);
  acis_Vertex* a = t.at<acis_Vertex>(2);
  acis_Vertex* b = t.at<acis_Vertex>(3);
  ASSERT_TRUE(a && b);
  // The knots 0 and 4 match x = 0 and x = 4, so the parameter equals x. Starting from -1 shows
  // that both values are really written.
  double t0 = -1, t1 = -1;
  EXPECT_EQ(ic->parameterRange(a, b, t0, t1), 0);
  EXPECT_NEAR(t0, 1, 1e-6);
  EXPECT_DOUBLE_EQ(t1, 4);
  // The same vertex at both ends does not bound a part of this open curve, so the range falls back
  // to the whole spline.
  EXPECT_EQ(ic->parameterRange(b, b, t0, t1), 1);
  EXPECT_DOUBLE_EQ(t0, 0);
  c_Plane plane;
  EXPECT_TRUE(ic->getPlane(plane));  // three points are evaluated, even on a straight curve
}
