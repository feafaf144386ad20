// mk_plotstyle_seeds <folder>: writes "colour.ctb" and "named.stb", the seeds of the plot-style
// fuzz target, into the folder. Exit 0 when both are written.
#include <cstdio>
#include <string>

#include "tests/support/plot_file_writer.h"
#include "tools/mk_plotstyle_seeds/plotstyle_seeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mk_plotstyle_seeds <folder>\n");
    return 2;
  }
  for (const PlotStyleSeed& s : plotStyleSeeds()) {
    std::string path = std::string(argv[1]) + "/" + s.file;
    if (!plotWriteFile(path, s.text)) {
      std::fprintf(stderr, "mk_plotstyle_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
