/*
 * Implements the small value types the geometry code computes with: points, vectors, homogeneous
 * points, matrices and boxes, together with the tolerances they share. Those tolerances are plain
 * globals read at the moment of each call, so a change affects all later comparisons. Normalizing
 * leaves very short vectors alone and reports their length, and the frame and rotation builders
 * use that length to fall back on the world axes or the identity. Matrices are stored row by row
 * and multiply column vectors.
 */
#include "solids/geom/geom_values.h"

#include <new>

const double gPi = std::atan2(0.0, -1.0);
// Relies on gPi being initialized first, which the order of definitions within one file
// guarantees.
const double gHalfPi = gPi / 2.0;
const double gThreeHalfPi = 3.0 * gPi / 2.0;
const double gTwoPi = 2.0 * gPi;

double BasicAngleTol = 0.001;
double BasicDistanceTol = 1e-6;
// Set independently and not the square of BasicDistanceTol, so changing one does not move the
// other.
double BasicDistanceSquaredTol = 0.0002;
double BasicUnitTol = 1e-6;

double coincTol = 1e-6;

double getCoincTol() { return coincTol; }

void setCoincTol(double t) {
  // Negative values and NaN fail this test and leave the tolerance as it was. Zero is accepted,
  // but then no two points are coincident, because coincident() compares with a strict less-than.
  if (t >= 0) coincTol = t;
}

// ---- aPoint ----

aPoint::aPoint(const aVector& v) : x(v.x), y(v.y), z(v.z) {}

aPoint::aPoint(const float* hp) : x(hp[0]), y(hp[1]), z(hp[2]) {
  double w = hp[3];
  // A weight near zero marks a point at infinity; its coordinates are kept undivided. Otherwise
  // (2, 4, 6) with weight 2 becomes (1, 2, 3).
  if (std::fabs(w) > BasicDistanceTol) {
    x /= w;
    y /= w;
    z /= w;
  }
}

double aPoint::component(int i) const {
  switch (i) {
    case 0:
      return x;
    case 1:
      return y;
    case 2:
      return z;
    // Index -1 addresses the homogeneous weight, which is 1 for an ordinary point; aHPoint answers
    // the same index with its w.
    case -1:
      return 1.0;
    default:
      return 0.0;
  }
}

double aPoint::squaredDistance(const aPoint& q) const {
  double dx = x - q.x, dy = y - q.y, dz = z - q.z;
  return dx * dx + dy * dy + dz * dz;
}

double aPoint::distance(const aPoint& q) const { return std::sqrt(squaredDistance(q)); }

void aPoint::toHomogeneousFloat(float w, float out[4]) const {
  out[0] = static_cast<float>(w * x);
  out[1] = static_cast<float>(w * y);
  out[2] = static_cast<float>(w * z);
  out[3] = w;
}

std::ostream& aPoint::print(std::ostream& os) const { return os << "(" << x << "," << y << "," << z << ")"; }

bool coincident(const aPoint& p, const aPoint& q) { return p.distance(q) < coincTol; }

// The first of several coincident points is kept. A full array drops new points silently, so
// callers detect that by comparing count with capacity.
void addUniquePoint(const aPoint& p, aPoint* points, int& count, int capacity) {
  if (count >= capacity) return;
  for (int i = 0; i < count; ++i)
    if (coincident(p, points[i])) return;
  points[count++] = p;
}

// ---- aVector ----

double aVector::component(int i) const {
  switch (i) {
    case 0:
      return x;
    case 1:
      return y;
    case 2:
      return z;
    default:
      return 0.0;
  }
}

aVector& aVector::operator+=(const aVector& o) {
  x += o.x;
  y += o.y;
  z += o.z;
  return *this;
}

// Returns the length from before the division. A vector too short to normalize is left unchanged,
// and callers recognize it by the returned length.
double aVector::normalize() {
  double l = length();
  if (l > BasicDistanceTol) {
    x /= l;
    y /= l;
    z /= l;
  }
  return l;
}

double aVector::normalizedCopy(aVector& out) const {
  out = *this;
  return out.normalize();
}

// This vector must have unit length, since the projection is not divided by its square. With (0,
// 0, 1), the vector (3, 4, 5) splits into (0, 0, 5) and (3, 4, 0).
void aVector::split(const aVector& v, aVector& parallel, aVector& perp) const {
  parallel = dot(v, *this) * *this;
  perp = v - parallel;
}

void aVector::perpendicular(aVector& out) const {
  double a = std::fabs(x), b = std::fabs(y), c = std::fabs(z);
  int k;
  // Picks the axis with the smallest component. Zeroing that one and swapping the other two with
  // one sign changed gives a zero dot product and keeps the result long: (1, 2, 3) gives (0, -3,
  // 2). The result is not normalized.
  if ((a >= b && b > c) || (a < b && a > c))
    k = 2;
  else if (a >= b && b <= c)
    k = 1;
  else
    k = 0;
  switch (k) {
    case 0:
      out = (b > c) ? aVector(0, z, -y) : aVector(0, -z, y);
      break;
    case 1:
      out = (a > c || a < BasicDistanceTol) ? aVector(z, 0, -x) : aVector(-z, 0, x);
      break;
    default:
      out = (a > b) ? aVector(y, -x, 0) : aVector(-y, x, 0);
      break;
  }
}

// Snaps components close to 0, 1 or -1 to the exact value, which suits unit vectors lying almost
// along an axis.
void aVector::cleanUp(double tol) {
  double* c[3] = {&x, &y, &z};
  for (double* v : c) {
    if (std::fabs(*v) < tol)
      *v = 0;
    else if (std::fabs(1.0 - std::fabs(*v)) < tol)
      *v = (*v > 0) ? 1.0 : -1.0;
  }
}

bool aVector::isParallel(const aVector& other) const {
  aVector u, w;
  normalizedCopy(u);
  other.normalizedCopy(w);
  // Opposite directions count as parallel because of the inner absolute value. A tolerance of 1e-6
  // on the cosine allows about 0.0014 radians, and a zero vector is parallel to nothing.
  return std::fabs(1.0 - std::fabs(dot(u, w))) < BasicUnitTol;
}

std::ostream& aVector::print(std::ostream& os) const { return os << "(" << x << "," << y << "," << z << ")"; }

aVector operator+(const aVector& a, const aVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
aVector operator-(const aVector& a, const aVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
aVector operator-(const aVector& a) { return {-a.x, -a.y, -a.z}; }
aVector operator*(double s, const aVector& a) { return {s * a.x, s * a.y, s * a.z}; }
aVector operator/(const aVector& a, double s) { return {a.x / s, a.y / s, a.z / s}; }
double dot(const aVector& a, const aVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
aVector cross(const aVector& a, const aVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

aVector operator-(const aPoint& p, const aPoint& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
aPoint operator+(const aPoint& p, const aVector& v) { return {p.x + v.x, p.y + v.y, p.z + v.z}; }
aPoint operator-(const aPoint& p, const aVector& v) { return {p.x - v.x, p.y - v.y, p.z - v.z}; }

// Rewrites all three arguments: z keeps its direction, x is a hint from which the part along z is
// removed, and y is replaced to complete a right-handed frame. z = (0, 0, 2) and x = (1, 0, 1)
// become (0, 0, 1) and (1, 0, 0), with y = (0, 1, 0).
void orthonormalFrame(aVector& x, aVector& y, aVector& z) {
  double l = z.normalize();
  if (l >= BasicDistanceTol) {
    aVector par, perp;
    // split() needs a unit vector, so z has to be normalized before this call.
    z.split(x, par, perp);
    // A hint that is zero or parallel to z leaves nothing to work with, so some perpendicular
    // direction is chosen instead.
    if (perp.length() < BasicDistanceTol) z.perpendicular(perp);
    perp.normalize();
    x = perp;
    y = cross(z, x);
    y.normalize();
  } else {
    x = gXAxis;
    y = gYAxis;
    z = gZAxis;
  }
}

// ---- aHPoint ----

double aHPoint::component(int i) const {
  switch (i) {
    case 0:
      return x;
    case 1:
      return y;
    case 2:
      return z;
    case -1:
      return w;
    default:
      return 0.0;
  }
}

// Needs a nonzero w, as the division is not guarded.
aPoint aHPoint::toPoint() const { return {x / w, y / w, z / w}; }

void aHPoint::toHomogeneousFloat(float out[4]) const {
  out[0] = static_cast<float>(x);
  out[1] = static_cast<float>(y);
  out[2] = static_cast<float>(z);
  out[3] = static_cast<float>(w);
}

std::ostream& aHPoint::print(std::ostream& os) const {
  return os << "(" << x << "," << y << "," << z << "," << w << ")";
}

aHPoint operator+(const aHPoint& a, const aHPoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
aHPoint operator*(double s, const aHPoint& a) { return {s * a.x, s * a.y, s * a.z, s * a.w}; }

// ---- aMatrix3 ----

const aMatrix3 identity3 = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
const aMatrix3 zero3 = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};

aMatrix3 matrix3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
                 double a22) {
  return {{a00, a01, a02, a10, a11, a12, a20, a21, a22}};
}

// Matrix form of the cross product: multiplying it by a gives cross(v, a).
aMatrix3 skew(const aVector& v) { return matrix3(0, -v.z, v.y, v.z, 0, -v.x, -v.y, v.x, 0); }

aMatrix3 outer(const aVector& u, const aVector& v) {
  aMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = u.component(i) * v.component(j);
  return r;
}

aMatrix3 rotation(const aVector& axis, double angle) {
  aVector a;
  if (axis.normalizedCopy(a) < BasicDistanceTol) return identity3;
  double c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' formula for a unit axis and an angle in radians. A quarter turn about z takes (1,
  // 0, 0) to (0, 1, 0).
  return add(add(scale(c, identity3), scale(1.0 - c, outer(a, a))), scale(s, skew(a)));
}

aVector multiply(const aMatrix3& m, const aVector& v) {
  return {m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
          m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

aMatrix3 add(const aMatrix3& a, const aMatrix3& b) {
  aMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = a.m[i] + b.m[i];
  return r;
}

aMatrix3 scale(double s, const aMatrix3& m) {
  aMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = s * m.m[i];
  return r;
}

// ---- aMatrix4 ----

aMatrix4::aMatrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

aMatrix4::aMatrix4(const double values[16]) {
  for (int i = 0; i < 16; ++i) m[i] = values[i];
}

aMatrix4 aMatrix4::rotationAbout(const aMatrix3& r, const aPoint& c) {
  aVector cv(c);
  // Chosen so that c stays fixed, since r*c + t gives c again. For a quarter turn about z with c =
  // (1, 0, 0), t is (1, -1, 0), and the point (2, 0, 0) goes to (1, 1, 0).
  aVector t = cv - multiply(r, cv);
  aMatrix4 out;
  out.setRotationTranslation(r, t);
  return out;
}

void aMatrix4::setRotationTranslation(const aMatrix3& r, const aVector& t) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = r.m[i * 3 + j];
    // The translation occupies the fourth column, entries 3, 7 and 11.
    m[i * 4 + 3] = t.component(i);
  }
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

aPoint aMatrix4::transformPoint(const aPoint& p) const {
  double v[4];
  for (int r = 0; r < 4; ++r) v[r] = m[r * 4] * p.x + m[r * 4 + 1] * p.y + m[r * 4 + 2] * p.z + m[r * 4 + 3];
  if (std::fabs(v[3]) > BasicDistanceTol) return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
  return {v[0], v[1], v[2]};
}

// Leaves out the fourth column, because a direction must not shift with a translation.
aVector aMatrix4::transformVector(const aVector& v) const {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

const aMatrix4 identity4;
static const double kZero16[16] = {};
const aMatrix4 zero4(kZero16);

// ---- boxes ----

aBox aBox::fromPoint(const aPoint& p) {
  aBox b;
  b.xmin = b.xmax = p.x;
  b.ymin = b.ymax = p.y;
  b.zmin = b.zmax = p.z;
  return b;
}

// Grows this box in place, but the return value is a copy, so a chained second call would grow
// only that copy.
aBox aBox::extend(const aPoint& p) {
  xmin = std::fmin(xmin, p.x);
  xmax = std::fmax(xmax, p.x);
  ymin = std::fmin(ymin, p.y);
  ymax = std::fmax(ymax, p.y);
  zmin = std::fmin(zmin, p.z);
  zmax = std::fmax(zmax, p.z);
  return *this;
}

bool aBox::contains(const aPoint& p) const {
  return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax && zmin <= p.z && p.z <= zmax;
}

double aBox::squaredDiagonal() const {
  double dx = xmax - xmin, dy = ymax - ymin, dz = zmax - zmin;
  return dx * dx + dy * dy + dz * dz;
}

// Boxes that merely touch overlap, as [0, 1] and [1, 2] do; flat boxes of planar curves depend on
// this.
bool aBox::overlaps(const aBox& o) const {
  return xmin <= o.xmax && o.xmin <= xmax && ymin <= o.ymax && o.ymin <= ymax && zmin <= o.zmax && o.zmin <= zmax;
}

aFlaggedBox aFlaggedBox::extend(const aPoint& p) {
  if (!valid) {
    box = aBox::fromPoint(p);
    valid = true;
  } else {
    box.extend(p);
  }
  return *this;
}

// ---- ragged float array ----

float** allocFloatArray2D(int rows, int cols) {
  if (rows < 0 || cols < 0) return nullptr;
  // The extra entry stays null and marks the end, which is how freeFloatArray2D() finds the number
  // of rows.
  float** a = new (std::nothrow) float*[rows + 1];
  if (!a) return nullptr;
  // Cleared before any row is allocated, so that after a failure halfway the release stops at the
  // first missing row.
  for (int r = 0; r <= rows; ++r) a[r] = nullptr;
  for (int r = 0; r < rows; ++r) {
    a[r] = new (std::nothrow) float[cols > 0 ? cols : 1]();
    if (!a[r]) {
      freeFloatArray2D(a);
      return nullptr;
    }
  }
  return a;
}

// Sets the caller's pointer to null, which makes a repeated call harmless. A row set to null by
// hand would end the loop early.
void freeFloatArray2D(float**& array) {
  if (!array) return;
  for (int r = 0; array[r]; ++r) delete[] array[r];
  delete[] array;
  array = nullptr;
}

const aPoint gOrigin(0, 0, 0), gUnitPointX(1, 0, 0), gUnitPointY(0, 1, 0), gUnitPointZ(0, 0, 1);
const aVector gXAxis(1, 0, 0), gYAxis(0, 1, 0), gZAxis(0, 0, 1), gZeroVector(0, 0, 0);
