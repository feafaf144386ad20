// Loads the corpus DWG files of releases R13 to 2000 (one benchmark each), and a generated
// release-2000 drawing of 200k LINEs, and reports the rate in bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/load_loop.h"
#include "tests/dwg_tags/dwg_writer.h"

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

// A drawing of many LINEs, written once to a temporary file that goes at exit.
struct GeneratedDrawing {
  std::string path;
  GeneratedDrawing() {
    std::string p = (fs::temp_directory_path() / ("rvx_bench_dwg_lines_" + std::to_string(getpid()) + ".dwg")).string();
    std::string bytes = lineDrawing(200000).build();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (ok) path = p;
  }
  ~GeneratedDrawing() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

void loadGeneratedLines(benchmark::State& state) {
  static const GeneratedDrawing drawing;
  if (drawing.path.empty()) {
    state.SkipWithError("cannot write the drawing");
    return;
  }
  benchLoadDrawing(state, drawing.path.c_str(), int64_t(fs::file_size(drawing.path)));
}

int registerAll() {
  for (const char* f : kFiles)
    benchmark::RegisterBenchmark(f, [f](benchmark::State& s) { loadDwg(s, f); })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("generated/lines_200k_R2000", loadGeneratedLines)->Unit(benchmark::kMillisecond);
  return 0;
}
const int kRegistered = registerAll();

}  // namespace
