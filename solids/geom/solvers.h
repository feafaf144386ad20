// Analytic intersections of lines and circles with conics, planes and quadrics on old-style
// records. Results: 0 solved (an empty list: the curve lies on the other object), 1 none, and
// the negative codes below. Intersection items may be passed wherever a record of their kind is.
#pragma once

#include "solids/geom/intersection_list.h"
#include "solids/geom/vec_solvers.h"

// Returned when circle a lies strictly within b. Radii 1 and 5 with centres 2 apart qualify, since
// 2 is less than 5 - 1. intersectCircles passes it on for circles in one plane.
constexpr int kFirstCircleInside = -1;
// The mirror case, with b strictly within a.
constexpr int kSecondCircleInside = -2;
// Tells a circle held off the plane apart from one lying in it, which is solved with an empty
// list.
constexpr int kCircleParallelToPlane = -3;
// The circle lies inside the sphere without touching it; a circle that surrounds the section gives
// plain no intersection.
constexpr int kCircleInsideSphereSection = -4;
// Given only for a line parallel to the axis and nearer to it than the radius.
constexpr int kLineInsideCylinder = -5;

// Call only on an item whose kind is a parabola; the fields are copied without a check.
ParabolaRecord itemAsParabola(const IntersectionItem& item);
HyperbolaRecord itemAsHyperbola(const IntersectionItem& item);

// Curve with curve.
int intersectLineCircle(const LineRecord& line, const CircleRecord& circle, IntersectionList& out);
int intersectLineEllipse(const LineRecord& line, const EllipseRecord& ellipse, IntersectionList& out);
int intersectLineParabola(const LineRecord& line, const ParabolaRecord& parabola, IntersectionList& out);
int intersectLineHyperbola(const LineRecord& line, const HyperbolaRecord& hyperbola, IntersectionList& out);
// Besides points, coplanar circles can yield the two inside codes, so callers should not test for
// 1 alone.
int intersectCircles(const CircleRecord& a, const CircleRecord& b, IntersectionList& out);
int intersectCircleEllipse(const CircleRecord& circle, const EllipseRecord& ellipse, IntersectionList& out);
int intersectCircleParabola(const CircleRecord& circle, const ParabolaRecord& parabola, IntersectionList& out);
int intersectCircleHyperbola(const CircleRecord& circle, const HyperbolaRecord& hyperbola, IntersectionList& out);

// Curves known to share a plane.
int intersectCoplanarLineCircle(const LineRecord& line, const CircleRecord& circle, IntersectionList& out);
// None of the solvers in this group checks the shared plane. For curves in different planes they
// still compute an answer, but it has no geometric meaning.
int intersectCoplanarLineEllipse(const LineRecord& line, const EllipseRecord& ellipse, IntersectionList& out);
int intersectCoplanarLineParabola(const LineRecord& line, const ParabolaRecord& parabola, IntersectionList& out);
int intersectCoplanarLineHyperbola(const LineRecord& line, const HyperbolaRecord& hyperbola, IntersectionList& out);
int intersectCoplanarCircles(const CircleRecord& a, const CircleRecord& b, IntersectionList& out);
int intersectCoplanarCircleEllipse(const CircleRecord& circle, const EllipseRecord& ellipse, IntersectionList& out);
int intersectCoplanarCircleParabola(const CircleRecord& circle, const ParabolaRecord& parabola, IntersectionList& out);
int intersectCoplanarCircleHyperbola(const CircleRecord& circle, const HyperbolaRecord& hyperbola,
                                     IntersectionList& out);

// Curve with surface.
int intersectLineSphere(const LineRecord& line, const SphereRecord& sphere, IntersectionList& out);
int intersectLineCylinder(const LineRecord& line, const CylinderRecord& cyl, IntersectionList& out);
// The cone is treated as double, so hits beyond the apex are reported too.
int intersectLineCone(const LineRecord& line, const ConeRecord& cone, IntersectionList& out);
// Leaves two points for a crossing, or one flagged 1 for a tangency.
int intersectCirclePlane(const CircleRecord& circle, const PlaneRecord& plane, IntersectionList& out);
int intersectCircleSphere(const CircleRecord& circle, const SphereRecord& sphere, IntersectionList& out);
// Misses and circles wholly inside the cylinder both return no intersection, unlike the sphere
// case.
int intersectCircleCylinder(const CircleRecord& circle, const CylinderRecord& cyl, IntersectionList& out);
int intersectCircleCone(const CircleRecord& circle, const ConeRecord& cone, IntersectionList& out);
