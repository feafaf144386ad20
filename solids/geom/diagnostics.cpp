#include "solids/geom/diagnostics.h"

#include <iostream>

namespace {
// One solid is drawn at a time in the process, so one route serves.
std::ostream* gRoute = nullptr;
}  // namespace

std::ostream& acisDiagnostics() { return gRoute ? *gRoute : std::cerr; }

std::ostream* acisRouteDiagnostics(std::ostream* to) {
  std::ostream* before = gRoute;
  gRoute = to;
  return before;
}
