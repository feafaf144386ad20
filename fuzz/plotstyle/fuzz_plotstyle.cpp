// Reads arbitrary bytes as a plot-style file and walks what was read. The reader goes through
// a path, so the input is written to a private file first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/regen/plot_style.h"
#include "fuzz/scratch.h"

namespace {

const std::string& scratchPath() {
  static std::string path = [] {
    std::string scratch = fuzzScratchPattern("fuzz_plotstyle");
    char* pattern = scratch.data();
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    std::string p = pattern;
    std::atexit([] { unlink(scratchPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState state{};
  gEngine = &state;
  const std::string& path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  PlotStyleTable* table = nullptr;
  if (!plotReadStyleTable(path.c_str(), &table)) return 0;
  volatile int sink = 0;
  for (PlotStyle* s = table->firstStyle; s; s = s->nextStyle) {
    PlotStyle* found = nullptr;
    if (plotFindStyleByName(s->name, table, &found)) sink = sink + found->lineweight;
    plotFindStyleByLocalizedName(s->localized_name, table, &found);
  }
  if (table->aciStyles)
    for (int i = 0; i < PLOT_ACI_COUNT; ++i)
      if (table->aciStyles[i]) sink = sink + table->aciStyles[i]->name[0];
  plotFreeStyleTable(table);
  return 0;
}
