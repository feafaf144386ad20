// The seeds of the plot-style fuzz target: file names and the table texts they hold, made from
// the plot-style test fixtures (the tests check that the committed seeds still read as these).
#pragma once
#include <string>
#include <vector>

#include "tests/support/plot_fixtures.h"

struct PlotStyleSeed {
  const char* file;
  std::string text;
};

inline std::vector<PlotStyleSeed> plotStyleSeeds() {
  // The named table also gets an ACI section, so that both section readers are seeded.
  std::string named = plotFixtureNamedTable();
  named.insert(0, "aci_table{\n 0=Normal\n 1=\"Thick\"\n}\n");
  return {{"colour.ctb", plotFixtureColourTable()}, {"named.stb", named}};
}
