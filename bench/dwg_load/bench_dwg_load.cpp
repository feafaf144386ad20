// Loads the corpus DWG files of releases R13 to 2000 (one benchmark each) and reports the rate
// in bytes per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/load_loop.h"

namespace {

namespace fs = std::filesystem;

void loadDwg(benchmark::State& state, const std::string& rel) {
  fs::path path = fs::path(RVX_CORPUS_DIR) / rel;
  std::error_code ec;
  auto bytes = fs::file_size(path, ec);
  if (ec) {
    state.SkipWithError("file missing");
    return;
  }
  benchLoadDrawing(state, path.c_str(), int64_t(bytes));
}

const char* const kFiles[] = {
    "dwg/R13_AC1012/example_r13.dwg",
    "dwg/R14_AC1014/acadsharp_sample_AC1014.dwg",
    "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg",
    "dwg/R2000_AC1015/TS1.dwg",
};

int registerAll() {
  for (const char* f : kFiles)
    benchmark::RegisterBenchmark(f, [f](benchmark::State& s) { loadDwg(s, f); })->Unit(benchmark::kMillisecond);
  return 0;
}
const int kRegistered = registerAll();

}  // namespace
