// Fixed-capacity list of intersection results that the analytic solvers fill, and its appends.
#pragma once

#include "solids/geom/old_style.h"

enum { kIntersectionCapacity = 20 };

// One result: a point (kind 6) or a curve (100 line, 101 circle, 102 ellipse, 103 parabola,
// 104 hyperbola) laid out like the record of that kind, so solvers read items as records.
struct IntersectionItem {
  int kind = 0;
  int flag = 0;                 // 1: tangential contact
  double point[3] = {0, 0, 0};  // the point, line point, conic centre or parabola vertex
  double v1[3] = {0, 0, 0};     // line direction, conic u
  double v2[3] = {0, 0, 0};     // conic v
  double v3[3] = {0, 0, 0};     // conic normal w
  double value1 = 0;            // radius, first semi-axis, parabola value
  double value2 = 0;            // second semi-axis
};

struct IntersectionList {
  int count = 0;
  IntersectionItem items[kIntersectionCapacity];
};

void addPoint(double x, double y, double z, int flag, IntersectionList& list);
void addLine(const double point[3], const double direction[3], int flag, IntersectionList& list);
void addCircle(const double centre[3], const double u[3], const double v[3], const double w[3], double r, int flag,
               IntersectionList& list);
void addEllipse(const double centre[3], const double u[3], const double v[3], const double w[3], double a, double b,
                int flag, IntersectionList& list);
void addParabola(const double vertex[3], const double u[3], const double v[3], const double w[3], double value,
                 int flag, IntersectionList& list);
void addHyperbola(const double centre[3], const double u[3], const double v[3], const double w[3], double a, double b,
                  int flag, IntersectionList& list);
// Appends src's items to dst, keeping at most the capacity.
void appendIntersectionItems(const IntersectionList& src, IntersectionList& dst);
void copyIntersectionList(const IntersectionList& src, IntersectionList& dst);

// Record views of curve items.
LineRecord itemAsLine(const IntersectionItem& item);
CircleRecord itemAsCircle(const IntersectionItem& item);
EllipseRecord itemAsEllipse(const IntersectionItem& item);

// Curve/curve and curve/surface dispatch to the analytic solvers: 0 solved, 1 not handled.
int intersectCurveRecords(const OldStyleHandle* a, const OldStyleHandle* b, IntersectionList& list);
int intersectCurveSurfaceRecords(const OldStyleHandle* curve, const OldStyleHandle* surface, IntersectionList& list);
