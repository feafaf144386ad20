// Data of braced subtype blocks: spline surfaces, intersection curves, and law data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "solids/acis/acis_geometry.h"
#include "solids/sat/sat_parser.h"

// Bounds of B-spline data read from text: larger data is treated as damaged and dropped.
enum { kSatMaxDegree = 30, kSatMaxKnotEntries = 4096, kSatMaxControlPoints = 1 << 18 };

// Knot vector of one direction: knots repeated by their multiplicities with both ends raised by
// one. False (and no vector) for data that cannot make a B-spline of the degree.
bool satExpandKnots(const std::vector<double>& knots, const std::vector<int>& mults, int degree,
                    std::vector<float>& out);

class acis_spl_sur : public satSubtype {
 public:
  explicit acis_spl_sur(const char* name);
  ~acis_spl_sur() override;
  const char* typeName() const override { return "spl_sur"; }
  std::ostream& print(std::ostream& os) const override;
  void readData(satParser& p);

  aVector normalAt(const aPoint& p) const;
  aVector rotSurNormalAt(const aPoint& p) const;
  c_Curve* profileAt(double angle) const;
  c_Circle* circleThroughPoint(const aPoint& p) const;
  int rotSurIsolines(int n, c_Curve** out) const;
  bool isRotationSurface() const { return mProfile != nullptr; }

  std::string mName;
  std::unique_ptr<c_NURBSSurface> mSurface;
  acis_Curve* mProfile = nullptr;  // owned by the parser
  aPoint mRoot;
  aVector mAxis{0, 0, 1}, mUDir{1, 0, 0}, mVDir{0, 1, 0};
  c_Line mAxisLine;

 private:
  void restore_common_data(satParser& p);
  void restore_bs3_surface(satParser& p);
  void restore_net_sur(satParser& p);
  void restore_rbbln_sur(satParser& p);
  void restore_blend_support(satParser& p);
  void restore_rot_sur(satParser& p);
  void restore_skin_sur(satParser& p);
  void restore_sweep_sur(satParser& p);
};

class acis_int_cur : public satSubtype {
 public:
  explicit acis_int_cur(const char* name);
  ~acis_int_cur() override;
  const char* typeName() const override { return "int_cur"; }
  std::ostream& print(std::ostream& os) const override;
  void readData(satParser& p);

  // A B-spline curve of dimension 2 or 3, or null ("nullbs" or damaged data).
  static c_NURBSCurve* restore_bs_curve(satParser& p, int dimension);
  aVector tangentAt(const aPoint& p) const;
  bool surfaceCurve(c_NURBSCurve*& curve, acis_Surface*& surface) const;
  int summaryParameters(const double*& params) const;

  std::string mName;
  std::unique_ptr<c_NURBSCurve> nC;
  std::unique_ptr<acis_Surface> mSurface1, mSurface2;
  std::unique_ptr<c_NURBSCurve> mPCurve1, mPCurve2;
  std::vector<double> mSummary;
  bool mHasSummary = false;

 private:
  bool restore_support_surface(satParser& p, std::unique_ptr<acis_Surface>& out);
};

class acis_Law {
 public:
  virtual ~acis_Law() = default;
  bool read(satParser& p);

 private:
  bool readItem(satParser& p);
};

// Reads one embedded curve or surface with its default constructor (null for other words).
acis_Surface* satNewSurfaceByWord(const char* word);
