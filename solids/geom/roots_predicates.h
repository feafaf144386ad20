// Real roots of polynomials up to degree 20, half-angle equation solvers, and the point
// predicates the analytic solvers use on old-style records.
#pragma once

#include "solids/geom/old_style.h"

struct RootRecord {
  double value;
  int multiplicity;
};

enum { kMaxPolynomialDegree = 20 };

struct AngleRoot {
  double angle;
  int multiplicity;
};

// Angles found by the half-angle solvers (each of two passes adds at most the degree's count).
struct AngleList {
  enum { kCapacity = 8 };
  int count = 0;
  AngleRoot items[kCapacity];
};

// Tolerance of pointInPlane (a cosine); the rational Bezier end game widens it for a moment.
extern double gPointInPlaneTol;

void evalPolynomial(const double* c, int n, double x, double& value, double& derivative);
// Roots of sum c[i] x^i (i = 0..n), ascending, into roots (room for n entries).
// -1: no roots (negligible coefficients or a non-zero constant); -3: degree above 20.
int solvePolynomial(const double* c, int n, RootRecord* roots);
// Roots of the monic polynomial a (a[n] = 1) with the current working thresholds.
int solveMonic(const double* a, int n, RootRecord* roots);
double newtonRoot(const double* a, int n, double x0);
double bracketRoot(const double* a, int n, double lo, double hi);
// 1 or 2 ascending roots; -1 degenerate, -2 no real root. doubleRoot is set for a double root.
int solveQuadratic(double a, double b, double c, double roots[2], bool& doubleRoot);

// Angles theta with A t^2 + B t + C = 0, t = tan(theta / 2): the count, or the sum of the
// degenerate codes (-1/-2 every angle, -4/-8 no solution) of the two passes.
int solveHalfAngleQuadratic(double A, double B, double C, AngleList& angles);
int solveHalfAngleQuartic(const double c[5], AngleList& angles);
int solveHalfAngleEvenQuartic(const double c[5], AngleList& angles);
void addAngleRoot(double t, int multiplicity, double offset, AngleList& angles);

double planeDistance(const double p[3], const PlaneRecord& plane);
double planeCosine(const double p[3], const PlaneRecord& plane);
bool pointInPlane(const double p[3], const PlaneRecord& plane);
bool planesCoincide(const PlaneRecord& a, const PlaneRecord& b);
double pointLineDistanceSquared(const double p[3], const LineRecord& line);
double pointLineDistance(const double p[3], const LineRecord& line);
void ellipseFoci(const EllipseRecord& e, double f1[3], double f2[3]);
void hyperbolaFoci(const HyperbolaRecord& h, double f1[3], double f2[3]);
bool pointOnCircle(const double p[3], const CircleRecord& c);
bool pointOnEllipse(const double p[3], const EllipseRecord& e);
bool pointOnHyperbola(const double p[3], const HyperbolaRecord& h);
bool pointOnParabola(const double p[3], const ParabolaRecord& pr);
void coneCoordinates(const ConeRecord& cone, const double p[3], double& height, double& angle);
// -1 at the apex height (u axis returned), 2 above the apex, 1 below.
int coneNormal(const ConeRecord& cone, const double p[3], double out[3]);
void coneCircleAt(const ConeRecord& cone, double height, CircleRecord& out);
