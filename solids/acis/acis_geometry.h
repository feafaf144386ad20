// Geometry records of the SAT text: surfaces, curves, the parameter-space curve and the body
// transform, each building its object of the geometry library.
#pragma once

#include <memory>
#include <optional>

#include "solids/acis/acis_entity.h"
#include "solids/geom/cone_cylinder.h"
#include "solids/geom/line_conic.h"
#include "solids/geom/nurbs_curve.h"
#include "solids/geom/nurbs_surface.h"
#include "solids/geom/plane_sphere_torus.h"

class acis_spl_sur;
class acis_int_cur;
class acis_Vertex;

// Parameter interval whose two ends can be finite or unbounded independently. Both flags start
// false, so an interval that has not been read reports no finite end although its values are 0.
class acis_Interval {
 public:
  virtual ~acis_Interval() = default;
  bool read(satParser& p);
  // Writes v even when the end is unbounded, so a caller must test the result before using the
  // number. high() follows the same rule.
  bool low(double& v) const {
    v = mLow;
    return mLowFinite;
  }
  bool high(double& v) const {
    v = mHigh;
    return mHighFinite;
  }

  bool mLowFinite = false, mHighFinite = false;
  double mLow = 0, mHigh = 0;
};

// 0 forward, 1 reversed, 3 other.
int readSurfaceSense(satParser& p);

// Base of the surface records. Only normalAt has to be supplied; the other queries default to "not
// available", which callers test as null or false.
class acis_Surface : public acis_Entity {
 public:
  acis_Surface() = default;
  explicit acis_Surface(const satParser& p) : acis_Entity(p) {}
  virtual c_Surface* getCryphSurface() const { return nullptr; }
  virtual bool getPointAt(double u, double v, aPoint& out) const;
  // True selects the profile-and-axis treatment: the face code then takes its normal from the
  // rotation data and limits the recursion of its point classification.
  virtual bool isRotationSurface() const { return false; }
  // A non-null result marks a surface whose parameter-space curve can be used;
  // acis_int_cur::surfaceCurve skips support surfaces that return null.
  virtual c_NURBSSurface* getNURBSSurface() const { return nullptr; }
  virtual aVector normalAt(const aPoint& p) const = 0;
  const char* typeName() const override { return "-surface"; }

  void readParamRange(satParser& p);
  acis_Interval mU, mV;
  // 2 is outside the values readSurfaceSense yields (0, 1, 3), so it marks a sense that has not
  // been read.
  int mSense = 2;
};

// Base of the curve records. The edge code combines contains, getParameterOf and paramInInterval
// to decide whether a point lies on the bounded piece of the curve that an edge uses.
class acis_Curve : public acis_Entity {
 public:
  acis_Curve() = default;
  explicit acis_Curve(const satParser& p) : acis_Entity(p) {}
  // Falls back on getPlanarPlane, so a class that overrides getPlanarPlane answers both queries,
  // while one that overrides getPlane alone still returns false from getPlanarPlane.
  virtual bool getPlane(c_Plane& out) const { return getPlanarPlane(out); }
  virtual bool isClosed() const { return false; }
  virtual bool getPlanarPlane(c_Plane&) const { return false; }
  virtual bool contains(const aPoint& p) const = 0;
  virtual c_Curve* getCryphCurve() const = 0;
  virtual double getParameterOf(const aPoint& p) const = 0;
  virtual bool getPointAt(double t, aPoint& out) const = 0;
  virtual bool isStraight() const { return false; }
  virtual double maxParam() const = 0;
  virtual double minParam() const = 0;
  // a and b are the parameters of the start and end points, and forward tells in which direction
  // the curve is run between them. Edges pass forward as true only for sense 0.
  virtual bool paramInInterval(double t, double a, double b, bool forward) const = 0;
  const char* typeName() const override { return "-curve"; }
  virtual aVector tangentAt(const aPoint& p) const = 0;

  void readParamRange(satParser& p);
  acis_Interval mRange;
};

class acis_Plane : public acis_Surface {
 public:
  using acis_Surface::acis_Surface;
  void readData(satParser& p) override;
  // Lends the address of the member and drops its constness: the caller must not delete it, and it
  // is valid only while this record lives. The sphere, torus, straight and ellipse records do the
  // same.
  c_Surface* getCryphSurface() const override { return const_cast<c_Plane*>(&mPlane); }
  aVector normalAt(const aPoint& p) const override { return mPlane.normalAt(p); }
  const char* typeName() const override { return "plane"; }
  c_Plane mPlane;
  aVector mDirection;
};

class acis_Sphere : public acis_Surface {
 public:
  using acis_Surface::acis_Surface;
  void readData(satParser& p) override;
  c_Surface* getCryphSurface() const override { return const_cast<c_Sphere*>(&mSphere); }
  aVector normalAt(const aPoint& p) const override { return mSphere.normalAt(p); }
  const char* typeName() const override { return "sphere"; }
  c_Sphere mSphere;
  aVector mDir1{1, 0, 0}, mDir2{0, 0, 1};
};

class acis_Torus : public acis_Surface {
 public:
  using acis_Surface::acis_Surface;
  void readData(satParser& p) override;
  c_Surface* getCryphSurface() const override { return const_cast<c_Torus*>(&mTorus); }
  aVector normalAt(const aPoint& p) const override { return mTorus.normalAt(p); }
  const char* typeName() const override { return "torus"; }
  c_Torus mTorus;
  aVector mUDir{1, 0, 0};
};

class acis_Ellipse;

// The surface object is held by pointer here, unlike in the plane, sphere and torus records, so it
// does not exist until one has been built.
class acis_Cone : public acis_Surface {
 public:
  acis_Cone();
  explicit acis_Cone(const satParser& p);
  // Defined out of line because acis_Ellipse is only forward declared at this point, and
  // destroying a unique_ptr needs the complete type. The constructors are kept out of line for the
  // same reason.
  ~acis_Cone() override;
  void readData(satParser& p) override;
  c_Surface* getCryphSurface() const override;
  aVector normalAt(const aPoint& p) const override;
  const char* typeName() const override { return "cone"; }

  std::unique_ptr<acis_Ellipse> mBase;
  // The defaults describe an angle of zero: sine 0 and cosine 1.
  double mSine = 0, mCosine = 1, mUScale = 1;
  std::unique_ptr<c_Surface> mSurface;
  std::unique_ptr<c_Plane> mPlane;
};

class acis_Spline : public acis_Surface {
 public:
  using acis_Surface::acis_Surface;
  void readData(satParser& p) override;
  c_Surface* getCryphSurface() const override;
  c_NURBSSurface* getNURBSSurface() const override;
  bool isRotationSurface() const override;
  bool getPointAt(double u, double v, aPoint& out) const override;
  aVector normalAt(const aPoint& p) const override;
  const char* typeName() const override { return "spline"; }
  // Null until the data is attached, so users test it before following it, as
  // acis_Face::faceNormal does. Never delete it here.
  acis_spl_sur* mData = nullptr;  // owned by the parser's subtype table
};

class acis_Straight : public acis_Curve {
 public:
  using acis_Curve::acis_Curve;
  void readData(satParser& p) override;
  bool contains(const aPoint& p) const override { return mLine.contains(p); }
  c_Curve* getCryphCurve() const override { return const_cast<c_Line*>(&mLine); }
  double getParameterOf(const aPoint& p) const override { return mLine.getParameterOf(p); }
  bool getPointAt(double t, aPoint& out) const override;
  bool isStraight() const override { return true; }
  // Together with minParam this gives code that samples a curve a finite piece of the line: the
  // midpoint taken for a rotation profile is at (0 + 1) / 2 = 0.5.
  double maxParam() const override { return 1; }
  double minParam() const override { return 0; }
  bool paramInInterval(double t, double a, double b, bool fwd) const override {
    return mLine.paramInInterval(t, a, b, fwd);
  }
  const char* typeName() const override { return "straight"; }
  // A line has one direction, so the point is ignored.
  aVector tangentAt(const aPoint&) const override { return mLine.direction(); }
  c_Line mLine;
};

class acis_Ellipse : public acis_Curve {
 public:
  using acis_Curve::acis_Curve;
  void readData(satParser& p) override;
  bool isClosed() const override { return true; }
  bool getPlanarPlane(c_Plane& out) const override;
  bool contains(const aPoint& p) const override { return mEllipse->contains(p); }
  // Dereferences the optional without a test, as the other methods here do, so mEllipse must hold
  // a value at all times.
  c_Curve* getCryphCurve() const override { return const_cast<c_Ellipse*>(&*mEllipse); }
  double getParameterOf(const aPoint& p) const override { return mEllipse->getParameterOf(p); }
  bool getPointAt(double t, aPoint& out) const override;
  // With minParam this spans one full turn centred on 0, so the middle of the range is parameter
  // 0.
  double maxParam() const override { return gPi; }
  double minParam() const override { return -gPi; }
  bool paramInInterval(double t, double a, double b, bool fwd) const override {
    return mEllipse->paramInInterval(t, a, b, fwd);
  }
  const char* typeName() const override { return "ellipse"; }
  aVector tangentAt(const aPoint& p) const override { return mEllipse->tangentAt(p); }
  // Constructed in place so that the record holds an ellipse even before readData has run.
  std::optional<c_Ellipse> mEllipse{std::in_place};
};

class acis_Intcurve : public acis_Curve {
 public:
  using acis_Curve::acis_Curve;
  void readData(satParser& p) override;
  // Overrides getPlane but not getPlanarPlane, so acis_CoEdge::getPlanarPlane gets false for an
  // edge on such a curve.
  bool getPlane(c_Plane& out) const override;
  bool isClosed() const override;
  bool contains(const aPoint& p) const override;
  c_Curve* getCryphCurve() const override;
  double getParameterOf(const aPoint& p) const override;
  bool getPointAt(double t, aPoint& out) const override;
  double maxParam() const override;
  double minParam() const override;
  bool paramInInterval(double t, double a, double b, bool fwd) const override;
  const char* typeName() const override { return "intcurve"; }
  aVector tangentAt(const aPoint& p) const override;

  // 0 sample the range, 1 draw the B-spline whole, 2 walk the summary, 3 draw nothing.
  int parameterRange(const acis_Vertex* start, const acis_Vertex* end, double& t0, double& t1) const;
  bool beginSummarySampling() const;
  bool nextSummarySample(aPoint& out) const;

  c_NURBSCurve* nurbs() const;
  acis_int_cur* mIntCurve = nullptr;  // owned by the parser's subtype table
  bool mReversed = false;
};

class acis_Pcurve : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  // Out of line because acis_int_cur is incomplete here and mOwnedData has to delete one.
  ~acis_Pcurve() override;
  void readData(satParser& p) override;
  const char* typeName() const override { return "pcurve"; }
  // Plain pointer that does not own its target; only what mOwnedData holds is released with this
  // record.
  acis_int_cur* mData = nullptr;
  double mParams[2] = {0, 0};
  int mType = 0;
  std::unique_ptr<acis_int_cur> mOwnedData;  // inline data of old texts
};

// Besides being a record of its own, it is used as a throwaway local by acis_Law::readItem to step
// over a transform embedded in law data.
class acis_Transform : public acis_Entity {
 public:
  using acis_Entity::acis_Entity;
  void readData(satParser& p) override;
  const char* typeName() const override { return "transform"; }
  aMatrix4 mMatrix;
  bool mRotate = false, mReflect = false, mShear = false;
};
