// Closed-form sections of a plane with a plane, a sphere, a cylinder and a cone. Each clears
// the list before it appends.
#pragma once

#include "solids/geom/intersection_list.h"

constexpr int kParallelPlanes = -8;

// 0: a line, or coincident planes with an empty list; -8: parallel, distinct planes.
int intersectPlanes(const PlaneRecord& a, const PlaneRecord& b, IntersectionList& list);
// 0: a touching point (flag 1) or a circle; 1: no intersection.
int intersectPlaneSphere(const PlaneRecord& plane, const SphereRecord& sphere, IntersectionList& list);
// 0: one touching line, two lines, an ellipse or a circle; 1: no intersection.
int intersectPlaneCylinder(const PlaneRecord& plane, const CylinderRecord& cyl, IntersectionList& list);
// 0 always: the apex, one or two lines through it, a circle, ellipse, parabola or hyperbola.
int intersectPlaneCone(const PlaneRecord& plane, const ConeRecord& cone, IntersectionList& list);
