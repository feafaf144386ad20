// Texts of the plot-style fixtures and a dump of a parsed table.
#pragma once
#include <string>

struct PlotStyleTable;

// Colour-dependent: TRUE ACI flag, no ACI section, four styles with lineweight indexes 0, 1, 9
// and 27, and a custom lineweight section.
std::string plotFixtureColourTable();
// Named styles "Normal", "Thick" (localized "Dick") and "Thin", no ACI flag.
std::string plotFixtureNamedTable();
std::string plotDumpTable(const PlotStyleTable* table);
