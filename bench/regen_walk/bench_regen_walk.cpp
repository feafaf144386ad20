// The drawing side of a convert, per entity: a drawing of 200 000 LINEs, one of 50 000 mixed
// entities (lines, circles, arcs, texts, light polylines, inserts, solid hatches) and one of
// 50 000 circles of varied sizes (the first two written by bench/dxf_load/make_large_dxf.py, the
// circles by ezdxf here), each loaded once. Per iteration, on the default page of a PNG run:
//   BM_MeasureAndDraw  the first draw of a selected layout (the walk that fits the view to what
//                      is drawn, then the page);
//   BM_Draw            a page of a layout already fitted;
//   BM_EncodePng       the drawn page encoded to a PNG file.
// Counters give the entities per second of the drawing.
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
#include "platform/imagekit/cximage.h"

namespace fs = std::filesystem;

namespace {

struct Drawing {
  fs::path file;
  int entities = 0;
};

struct Setup {
  fs::path root;
  ConvertRun run;
  std::map<std::string, Drawing> drawings;
  std::string loaded;
  bool ok = false;
  Setup() {
    root = fs::temp_directory_path() / ("rvx_bench_walk_" + std::to_string(getpid()));
    fs::create_directories(root);
    setenv("RVX_REGISTRY", (root / "registry.ini").c_str(), 1);
    struct Job {
      const char* name;
      const char* kind;
      int count;
    };
    for (Job j : {Job{"lines", "lines", 200000}, Job{"mixed", "mixed", 50000}, Job{"circles", "circles", 50000}}) {
      fs::path out = root / (std::string(j.name) + ".dxf");
      std::string cmd;
      if (std::string(j.kind) == "circles")
        cmd =
            "/usr/bin/python3 -c \"import ezdxf,random,sys; r=random.Random(1); d=ezdxf.new('R2000'); "
            "m=d.modelspace()\n"
            "for i in range(" +
            std::to_string(j.count) +
            "): m.add_circle((r.uniform(0,1000),r.uniform(0,700)),r.uniform(0.5,30))\n"
            "d.saveas(sys.argv[1])\" '" +
            out.string() + "'";
      else
        cmd = "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/dxf_load/make_large_dxf.py " + std::string(j.kind) + " " +
              std::to_string(j.count) + " '" + out.string() + "'";
      if (system(cmd.c_str()) != 0 || !fs::exists(out)) return;
      drawings[j.name] = Drawing{out, j.count};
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
  // Loads the drawing unless it is the one loaded; false when it cannot be.
  bool use(const std::string& name) {
    if (!ok || !drawings.count(name)) return false;
    if (loaded != name) {
      LoadDrawing(drawings[name].file.c_str());
      loaded = g_drawing ? name : "";
    }
    return g_drawing != nullptr;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

const char* const kNames[] = {"lines", "mixed", "circles"};

int page(Setup& s, RenderedImage* out) {
  return RenderToImage(out, s.run.width, s.run.height, s.run.page.margin, s.run.page.colorMode,
                       (COLORREF)s.run.page.background);
}

// The drawing the bench's argument names made current and named in the report; false, with the
// bench skipped, when it could not be made or loaded.
bool useDrawing(benchmark::State& state, Setup& s, std::string* name) {
  *name = kNames[state.range(0)];
  if (!s.use(*name)) {
    state.SkipWithError("the drawing could not be made or loaded");
    return false;
  }
  state.SetLabel(*name);
  return true;
}

// Entities walked per second.
void countEntities(benchmark::State& state, Setup& s, const std::string& name) {
  state.counters["entities"] =
      benchmark::Counter(double(s.drawings[name].entities) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MeasureAndDraw(benchmark::State& state) {
  Setup& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  for (auto _ : state) {
    SelectLayoutByName("Model");
    RenderedImage out;
    benchmark::DoNotOptimize(page(s, &out));
  }
  countEntities(state, s, name);
}

void BM_Draw(benchmark::State& state) {
  Setup& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  SelectLayoutByName("Model");
  {
    RenderedImage first;  // fits the view: not what is measured
    page(s, &first);
  }
  for (auto _ : state) {
    RenderedImage out;
    benchmark::DoNotOptimize(page(s, &out));
  }
  countEntities(state, s, name);
}

void BM_EncodePng(benchmark::State& state) {
  Setup& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  SelectLayoutByName("Model");
  RenderedImage drawn;
  if (!page(s, &drawn)) {
    state.SkipWithError("the page could not be drawn");
    return;
  }
  std::string out = (s.root / "page.png").string();
  for (auto _ : state) benchmark::DoNotOptimize(drawn.image.Save(out.c_str(), ImageKitType::Png));
  state.counters["bytes"] = double(fs::file_size(out));
}

BENCHMARK(BM_MeasureAndDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
