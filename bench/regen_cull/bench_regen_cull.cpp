// A large drawing seen through a small window: 100 x 100 cells of symbols (nested blocks, wide
// polylines, dashed circles, hatches, texts), attributed tags, texts and hatches, written by
// tests/app_convert/fixtures/cull/make_cull_fixtures.py; the paper layout "Corner" shows about a
// hundredth of it through one viewport. Each iteration draws one page (the default page of a PNG
// run) with the passing-over of entities out of view off (argument 0) or on (1); "Model" draws the
// whole model, where nothing is out of view, to show what the test for it costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/canvas.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"
#include "engine/regen/cull.h"

namespace fs = std::filesystem;

namespace {

struct Drawing {
  fs::path root;
  fs::path file;
  ConvertRun run;
  bool ok = false;
  Drawing() {
    root = fs::temp_directory_path() / ("rvx_bench_cull_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("RVX_REGISTRY", (root / "registry.ini").c_str(), 1);
    file = root / "corner.dxf";
    std::string cmd = "/usr/bin/python3 " RVX_SOURCE_DIR "/tests/app_convert/fixtures/cull/make_cull_fixtures.py '" +
                      file.string() + "' 100 4";
    if (system(cmd.c_str()) != 0 || !fs::exists(file)) return;
    ConvertSettings* s = GetSettings();
    if (!s) return;
    s->Load();
    PrepareConvertRun(OUTPUT_PNG, &run);
    LoadDrawing(file.c_str());
    ok = g_drawing != nullptr && run.width > 0;
  }
  ~Drawing() {
    CloseDrawing();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Drawing& drawing() {
  static Drawing d;
  return d;
}

void drawLayout(benchmark::State& state, const char* layout) {
  Drawing& d = drawing();
  if (!d.ok) {
    state.SkipWithError("the drawing could not be made or loaded");
    return;
  }
  SelectLayoutByName(layout);
  regenSetCulling(1);
  {
    // The page is fitted by the first draw of a selection: that is not what is measured.
    RenderedImage first;
    RenderToImage(&first, d.run.width, d.run.height, d.run.page.margin, 0, 0xFFFFFF);
  }
  regenSetCulling((int)state.range(0));
  regenResetCulledCount();
  for (auto _ : state) {
    RenderedImage page;
    benchmark::DoNotOptimize(RenderToImage(&page, d.run.width, d.run.height, d.run.page.margin, 0, 0xFFFFFF));
  }
  state.counters["passed_over"] = benchmark::Counter((double)regenCulledCount(), benchmark::Counter::kAvgIterations);
  regenSetCulling(1);
}

void BM_CornerOfALargeDrawing(benchmark::State& state) { drawLayout(state, "Corner"); }
void BM_WholeModel(benchmark::State& state) { drawLayout(state, "Model"); }

BENCHMARK(BM_CornerOfALargeDrawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
