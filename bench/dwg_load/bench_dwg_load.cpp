// Loads the corpus DWG files of releases R13 to 2000 (one benchmark each), and a generated
// release-2000 drawing of 200k LINEs, and reports the rate in bytes per second; and the peak
// memory of a load of the generated drawing.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/load_loop.h"
#include "bench/support/peak_memory.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "tests/support/dwg_writer.h"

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

// The peak resident memory of one load of the generated drawing, against the memory it is
// allowed: 64 MB above what the process held before, plus twice the file.
void peakOfGeneratedLines(benchmark::State& state) {
  static const GeneratedDrawing drawing;
  if (drawing.path.empty()) {
    state.SkipWithError("cannot write the drawing");
    return;
  }
  const int64_t fileBytes = int64_t(fs::file_size(drawing.path));
  EngineState engine{};
  EngineState* saved = gEngine;
  gEngine = &engine;
  engine.firstHandle.b[7] = 1;
  int64_t before = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Memory freed by the last load goes back to the system first, so that this load's own
    // growth shows.
    malloc_trim(0);
    if (!resetPeak()) {
      state.SkipWithError("the peak cannot be reset");
      break;
    }
    before = peakResident();
    state.ResumeTiming();
    DrawingDb* db = dbLoadDrawing(drawing.path.c_str(), 1, 1);
    state.PauseTiming();
    peak = peakResident();
    dbClose(db);
    state.ResumeTiming();
    if (!db) {
      state.SkipWithError("load failed");
      break;
    }
  }
  gEngine = saved;
  const double mb = 1024.0 * 1024.0;
  state.counters["file_MB"] = double(fileBytes) / mb;
  state.counters["load_peak_MB"] = double(peak - before) / mb;
  state.counters["allowed_MB"] = 64.0 + 2.0 * double(fileBytes) / mb;
}

int registerAll() {
  for (const char* f : kFiles)
    benchmark::RegisterBenchmark(f, [f](benchmark::State& s) { loadDwg(s, f); })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("generated/lines_200k_R2000", loadGeneratedLines)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("peak/lines_200k_R2000", peakOfGeneratedLines)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return 0;
}
const int kRegistered = registerAll();

}  // namespace
