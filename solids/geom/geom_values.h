// Value types of the geometry library: points, vectors, homogeneous points, matrices, boxes,
// the library constants and the tolerance globals every curve and surface reads.
#pragma once

#include <cmath>
#include <ostream>

// Library constants. pi is computed, not typed, so every module agrees to the last bit.
extern const double gPi;
extern const double gHalfPi;
extern const double gThreeHalfPi;
extern const double gTwoPi;

// Tolerances of the body being drawn; the renderer resets them per body.
extern double BasicAngleTol;            // 0.001 at start-up
extern double BasicDistanceTol;         // 1e-6
extern double BasicDistanceSquaredTol;  // 0.0002
extern double BasicUnitTol;             // 1e-6

// Point coincidence tolerance (strict: points exactly coincTol apart do not coincide).
extern double coincTol;
double getCoincTol();
void setCoincTol(double t);  // negative values are ignored

class aVector;

class aPoint {
 public:
  double x = 0, y = 0, z = 0;

  aPoint() = default;
  aPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
  aPoint(const aPoint&) = default;
  explicit aPoint(const aVector& v);
  // From a homogeneous float point (w*x, w*y, w*z, w): divided by w only when |w| is usable.
  explicit aPoint(const float* hp);
  virtual ~aPoint() = default;
  aPoint& operator=(const aPoint&) = default;

  double component(int i) const;
  double squaredDistance(const aPoint& q) const;
  double distance(const aPoint& q) const;
  void toHomogeneousFloat(float w, float out[4]) const;
  std::ostream& print(std::ostream& os) const;
};

bool coincident(const aPoint& p, const aPoint& q);
// Appends p to points[0..count) unless the list is full or already holds a coincident point.
void addUniquePoint(const aPoint& p, aPoint* points, int& count, int capacity);

class aVector {
 public:
  double x = 0, y = 0, z = 0;

  aVector() = default;
  aVector(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
  aVector(const aVector&) = default;
  explicit aVector(const aPoint& p) : x(p.x), y(p.y), z(p.z) {}
  virtual ~aVector() = default;
  aVector& operator=(const aVector&) = default;

  double component(int i) const;
  aVector& operator+=(const aVector& o);
  double squaredLength() const { return x * x + y * y + z * z; }
  double length() const { return std::sqrt(squaredLength()); }
  double normalize();
  double normalizedCopy(aVector& out) const;
  void split(const aVector& v, aVector& parallel, aVector& perp) const;
  void perpendicular(aVector& out) const;
  void cleanUp(double tol);
  bool isParallel(const aVector& other) const;
  std::ostream& print(std::ostream& os) const;
};

aVector operator+(const aVector& a, const aVector& b);
aVector operator-(const aVector& a, const aVector& b);
aVector operator-(const aVector& a);
aVector operator*(double s, const aVector& a);
aVector operator/(const aVector& a, double s);
double dot(const aVector& a, const aVector& b);
aVector cross(const aVector& a, const aVector& b);

aVector operator-(const aPoint& p, const aPoint& q);
aPoint operator+(const aPoint& p, const aVector& v);
aPoint operator-(const aPoint& p, const aVector& v);

// Completes x, y, z into a right-handed orthonormal frame around z.
void orthonormalFrame(aVector& x, aVector& y, aVector& z);

class aHPoint {
 public:
  double x = 0, y = 0, z = 0, w = 1;

  aHPoint() = default;
  aHPoint(const aHPoint&) = default;
  aHPoint(double hx, double hy, double hz, double hw) : x(hx), y(hy), z(hz), w(hw) {}
  explicit aHPoint(const float* hp) : x(hp[0]), y(hp[1]), z(hp[2]), w(hp[3]) {}
  virtual ~aHPoint() = default;
  aHPoint& operator=(const aHPoint&) = default;

  double component(int i) const;
  aPoint toPoint() const;  // no guard: w = 0 yields infinities
  void toHomogeneousFloat(float out[4]) const;
  std::ostream& print(std::ostream& os) const;
};

aHPoint operator+(const aHPoint& a, const aHPoint& b);
aHPoint operator*(double s, const aHPoint& a);

struct aMatrix3 {
  double m[9];
};

extern const aMatrix3 identity3;
extern const aMatrix3 zero3;
aMatrix3 matrix3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
                 double a22);
aMatrix3 skew(const aVector& v);
aMatrix3 outer(const aVector& u, const aVector& v);
aMatrix3 rotation(const aVector& axis, double angle);
aVector multiply(const aMatrix3& m, const aVector& v);
aMatrix3 add(const aMatrix3& a, const aMatrix3& b);
aMatrix3 scale(double s, const aMatrix3& m);

class aMatrix4 {
 public:
  double m[16];

  aMatrix4();  // identity
  aMatrix4(const double values[16]);
  aMatrix4(const aMatrix4&) = default;
  virtual ~aMatrix4() = default;
  aMatrix4& operator=(const aMatrix4&) = default;

  static aMatrix4 rotationAbout(const aMatrix3& r, const aPoint& c);
  void setRotationTranslation(const aMatrix3& r, const aVector& t);
  aPoint transformPoint(const aPoint& p) const;
  aVector transformVector(const aVector& v) const;
  double at(int r, int c) const { return m[r * 4 + c]; }
};

extern const aMatrix4 identity4;
extern const aMatrix4 zero4;

// Axis-aligned box; starts as [-1, 1] on every axis.
class aBox {
 public:
  double xmin = -1, xmax = 1, ymin = -1, ymax = 1, zmin = -1, zmax = 1;

  static aBox fromPoint(const aPoint& p);
  aBox extend(const aPoint& p);
  bool contains(const aPoint& p) const;
  double squaredDiagonal() const;
  bool overlaps(const aBox& o) const;  // closed intervals on all three axes
};

// A box that starts empty: the first extend sets it to the point.
class aFlaggedBox {
 public:
  bool valid = false;
  aBox box;

  aFlaggedBox extend(const aPoint& p);
  bool contains(const aPoint& p) const { return box.contains(p); }
};

// Ragged 2D float array: rows pointers plus a terminating null.
float** allocFloatArray2D(int rows, int cols);
void freeFloatArray2D(float**& array);

extern const aPoint gOrigin, gUnitPointX, gUnitPointY, gUnitPointZ;
extern const aVector gXAxis, gYAxis, gZAxis, gZeroVector;
