// Vector helpers on plain triples of doubles and the analytic line solvers of the old layer.
#pragma once

#include "solids/geom/intersection_list.h"

void vecSubtract(const double a[3], const double b[3], double out[3]);  // out = b - a
double vecDot(const double a[3], const double b[3]);
void vecCross(const double a[3], const double b[3], double out[3]);
void vecCombine(double s, const double a[3], double t, const double b[3], double out[3]);
void vecPointAlong(const double p[3], double s, const double v[3], double out[3]);
void vecNegate(double v[3]);
// Divides v by its length and returns the length; a length not above 1e-7 returns 0, v unchanged.
double vecNormalize(double v[3]);
// Unit vector of (x, y, z) into out and the length; a length not above 1e-7 leaves out unchanged.
double vecUnit(double x, double y, double z, double out[3]);
double vecDistanceSquared(const double a[3], const double b[3]);
double vecDistance(const double a[3], const double b[3]);
bool vecPointsCoincide(const double a[3], const double b[3]);
void vecPerpendicular(const double v[3], double out[3]);
// w normalised, u a unit perpendicular, v = unit(w x u); false when |w| < 1e-7.
bool vecFrame(double w[3], double u[3], double v[3]);
double cosineRule(double a, double b, double c);
double maxOf(double a, double b);
void vecCopy(const double src[3], double dst[3]);

// Result codes of the solvers.
enum {
  kSolved = 0,
  kNoIntersection = 1,
  kParallelLines = -6,
  kLineParallelToPlane = -7,
};

int intersectLinePlane(const LineRecord& line, const PlaneRecord& plane, IntersectionList& out);
int intersectLines(const LineRecord& a, const LineRecord& b, IntersectionList& out);
int intersectCoplanarLines(const LineRecord& a, const LineRecord& b, IntersectionList& out);
