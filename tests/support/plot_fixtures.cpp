/*
 * Builds two plot-style texts from one shared entry layout and turns a parsed table back into
 * text. Each fixture joins a header, its style entries and a custom lineweight section, so the
 * result is the plain text before any packing. The dump walks the parsed table's style list, ACI
 * slots and lineweights in a fixed order, which lets a test compare the table as one string.
 */
#include "tests/support/plot_fixtures.h"

#include <cstdio>

#include "engine/regen/plot_style.h"

namespace {

// Only the index, both names and the lineweight vary; the other values are the same in every
// entry, so a test can expect them as constants.
std::string style(int index, const std::string& name, const std::string& localized, int lineweight) {
  std::string s = " " + std::to_string(index) + "{\n";
  s += "  name=" + name + "\n";
  s += "  localized_name=" + localized + "\n";
  s += "  description=\n";
  s += "  color=16777215\n";
  s += "  color_policy=1\n";
  s += "  physical_pen_number=0\n";
  s += "  virtual_pen_number=0\n";
  s += "  screen=100\n";
  s += "  linepattern_size=0.5\n";
  s += "  linetype=31\n";
  s += "  adaptive_linetype=TRUE\n";
  s += "  lineweight=" + std::to_string(lineweight) + "\n";
  s += "  fill_style=73\n";
  s += "  end_style=4\n";
  s += "  join_style=5\n";
  s += " }\n";
  return s;
}

}  // namespace

std::string plotFixtureColourTable() {
  std::string t =
      "description=Fixture colours\n"
      "aci_table_available=TRUE\n"
      "scale_factor=1.5\n"
      "apply_factor=FALSE\n"
      "custom_lineweight_display_units=TRUE\n"
      "plot_style{\n"
      "\n";
  // Each nonzero weight less one is a key of the section below: 1 gives 0, 9 gives 8 and 27 gives
  // 26.
  const int weights[] = {0, 1, 9, 27};
  for (int k = 1; k <= 4; ++k) {
    std::string n = "Color_" + std::to_string(k);
    t += style(k - 1, n, n, weights[k - 1]);
  }
  // Keys are padded to two columns, so 26 starts its line while single digits follow a space.
  t += "}\n"
       "custom_lineweight_table{\n"
       " 0=0.0\n"
       " 1=0.05\n"
       " 2=0.09\n"
       " 3=0.10\n"
       " 8=0.25\n"
       "26=2.11\n"
       "}\n";
  return t;
}

std::string plotFixtureNamedTable() {
  std::string t =
      "description=Fixture names\n"
      "aci_table_available=FALSE\n"
      "scale_factor=1.0\n"
      "apply_factor=FALSE\n"
      "custom_lineweight_display_units=0\n"
      "plot_style{\n"
      "\n";
  t += style(0, "Normal", "Normal", 0);
  t += style(1, "Thick", "Dick", 17);
  t += style(2, "Thin", "Thin", 2);
  t += "}\n"
       "custom_lineweight_table{\n"
       " 1=0.05\n"
       "16=0.65\n"
       "}\n";
  return t;
}

std::string plotDumpTable(const PlotStyleTable* t) {
  std::string out;
  char line[2200];
  std::snprintf(line, sizeof line, "table desc=\"%s\" aci=%d apply=%d scale=%g units=%d styles=%d\n", t->description,
                t->aci_table_available, t->apply_factor, t->scale_factor, t->custom_lineweight_display_units,
                t->styleCount);
  out += line;
  for (const PlotStyle* s = t->firstStyle; s; s = s->nextStyle) {
    std::snprintf(line, sizeof line,
                  "style \"%s\" loc=\"%s\" desc=\"%s\" color=%d policy=%d pen=%d/%d screen=%d size=%g lt=%d "
                  "adaptive=%d lw=%d fill=%d end=%d join=%d\n",
                  s->name, s->localized_name, s->description, s->color, s->color_policy, s->physical_pen_number,
                  s->virtual_pen_number, s->screen, s->linepattern_size, s->linetype, s->adaptive_linetype,
                  s->lineweight, s->fill_style, s->end_style, s->join_style);
    out += line;
  }
  // Slots print one-based, so slot 0 appears as 1=name; null slots are skipped, and a table with
  // no slot array has no aci line.
  if (t->aciStyles) {
    out += "aci";
    for (int i = 0; i < PLOT_ACI_COUNT; ++i)
      if (t->aciStyles[i]) out += " " + std::to_string(i + 1) + "=" + t->aciStyles[i]->name;
    out += "\n";
  }
  // Gathered apart so that the heading appears only when some slot is nonzero.
  std::string weights;
  for (int i = 0; i < PLOT_CUSTOM_LINEWEIGHTS; ++i)
    if (t->customLineweights[i] != 0.0) {
      std::snprintf(line, sizeof line, " %d=%g", i, t->customLineweights[i]);
      weights += line;
    }
  if (!weights.empty()) out += "lineweights" + weights + "\n";
  return out;
}
