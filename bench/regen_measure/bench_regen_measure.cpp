// Fitting a layout to what it draws, on three drawings that make the measuring walk costly: a
// drawing of 200 000 mixed entities (bench/dxf_load/make_large_dxf.py), one of 5 000 pattern
// hatches and a sheet of TrueType texts (make_measure_dxf.py beside this file, with ezdxf).
// Per iteration, on the default page of a PNG run:
//   BM_Fit             selecting the model layout and fitting it (the measuring walk alone);
//   BM_FitGenerated    the same with every entity generated, as the measuring did before it
//                      passed over what boxes bound;
//   BM_FitAndDraw      the first page of a selected layout (the fit, then the page);
//   BM_Draw            a page of a layout already fitted (what the fit is set against).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/canvas.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"
#include "engine/regen/measure_skip.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
  fs::path root;
  ConvertRun run;
  std::map<std::string, fs::path> drawings;
  std::string loaded;
  bool ok = false;
  Setup() {
    root = fs::temp_directory_path() / ("rvx_bench_measure_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("RVX_REGISTRY", (root / "registry.ini").c_str(), 1);
    struct Job {
      const char* name;
      const char* script;
      const char* kind;
      int count;
    };
    for (Job j : {Job{"mixed", "bench/dxf_load/make_large_dxf.py", "mixed", 200000},
                  Job{"hatches", "bench/regen_measure/make_measure_dxf.py", "hatches", 5000},
                  Job{"ttsheet", "bench/regen_measure/make_measure_dxf.py", "ttsheet", 3000}}) {
      fs::path out = root / (std::string(j.name) + ".dxf");
      std::string cmd = std::string("/usr/bin/python3 " RVX_SOURCE_DIR "/") + j.script + " " + j.kind + " " +
                        std::to_string(j.count) + " '" + out.string() + "'";
      if (system(cmd.c_str()) != 0 || !fs::exists(out)) continue;
      drawings[j.name] = out;
    }
    ConvertSettings* s = GetSettings();
    if (!s) return;
    s->Load();
    PrepareConvertRun(OUTPUT_PNG, &run);
    ok = run.width > 0;
  }
  ~Setup() {
    CloseDrawing();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool use(const std::string& name) {
    if (!ok || !drawings.count(name)) return false;
    if (loaded != name) {
      LoadDrawing(drawings[name].c_str());
      loaded = g_drawing ? name : "";
    }
    return g_drawing != nullptr;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

const char* const kNames[] = {"mixed", "hatches", "ttsheet"};

int page(Setup& s, RenderedImage* out) {
  return RenderToImage(out, s.run.width, s.run.height, s.run.page.margin, s.run.page.colorMode,
                       (COLORREF)s.run.page.background);
}

bool useDrawing(benchmark::State& state, Setup& s) {
  std::string name = kNames[state.range(0)];
  if (!s.use(name)) {
    state.SkipWithError("the drawing could not be made or loaded");
    return false;
  }
  state.SetLabel(name);
  return true;
}

void BM_Fit(benchmark::State& state) {
  Setup& s = setup();
  if (!useDrawing(state, s)) return;
  regenResetMeasureCounts();
  for (auto _ : state) {
    SelectLayoutByName("Model");
    FitSelectedLayout();
  }
  // Per fit: entities passed over by their boxes, and put aside then generated after all.
  state.counters["skipped"] = double(regenMeasureSkippedCount()) / double(state.iterations());
  state.counters["finished"] = double(regenMeasureFinishedCount()) / double(state.iterations());
}

// The same fit with every entity generated (the measuring as it was before the boxes).
void BM_FitGenerated(benchmark::State& state) {
  Setup& s = setup();
  if (!useDrawing(state, s)) return;
  regenSetMeasureSkipping(0);
  for (auto _ : state) {
    SelectLayoutByName("Model");
    FitSelectedLayout();
  }
  regenSetMeasureSkipping(1);
}

void BM_FitAndDraw(benchmark::State& state) {
  Setup& s = setup();
  if (!useDrawing(state, s)) return;
  for (auto _ : state) {
    SelectLayoutByName("Model");
    RenderedImage out;
    benchmark::DoNotOptimize(page(s, &out));
  }
}

void BM_Draw(benchmark::State& state) {
  Setup& s = setup();
  if (!useDrawing(state, s)) return;
  SelectLayoutByName("Model");
  {
    RenderedImage first;  // fits the view: not what is measured
    page(s, &first);
  }
  for (auto _ : state) {
    RenderedImage out;
    benchmark::DoNotOptimize(page(s, &out));
  }
}

BENCHMARK(BM_Fit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitGenerated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAndDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
