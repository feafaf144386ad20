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

#include <filesystem>
#include <string>

#include "bench/support/page_bench.h"
#include "platform/imagekit/cximage.h"

namespace fs = std::filesystem;

namespace {

using page_bench::PageBench;

PageBench& setup() {
  static PageBench s(
      "rvx_bench_walk_",
      {{"lines", "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/dxf_load/make_large_dxf.py lines 200000", 200000},
       {"mixed", "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/dxf_load/make_large_dxf.py mixed 50000", 50000},
       {"circles",
        "/usr/bin/python3 -c \"import ezdxf,random,sys; r=random.Random(1); d=ezdxf.new('R2000'); "
        "m=d.modelspace()\n"
        "for i in range(50000): m.add_circle((r.uniform(0,1000),r.uniform(0,700)),r.uniform(0.5,30))\n"
        "d.saveas(sys.argv[1])\"",
        50000}},
      true);
  return s;
}

const char* const kNames[] = {"lines", "mixed", "circles"};

// The drawing the bench's argument names made current; false when it could not be.
bool useDrawing(benchmark::State& state, PageBench& s, std::string* name) {
  *name = kNames[state.range(0)];
  return s.useDrawing(state, *name);
}

// Entities walked per second.
void countEntities(benchmark::State& state, PageBench& s, const std::string& name) {
  state.counters["entities"] =
      benchmark::Counter(double(s.drawings[name].entities) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MeasureAndDraw(benchmark::State& state) {
  PageBench& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  for (auto _ : state) {
    SelectLayoutByName("Model");
    RenderedImage out;
    benchmark::DoNotOptimize(s.page(&out));
  }
  countEntities(state, s, name);
}

void BM_Draw(benchmark::State& state) {
  PageBench& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  SelectLayoutByName("Model");
  s.fitOnce();  // not what is measured
  for (auto _ : state) {
    RenderedImage out;
    benchmark::DoNotOptimize(s.page(&out));
  }
  countEntities(state, s, name);
}

void BM_EncodePng(benchmark::State& state) {
  PageBench& s = setup();
  std::string name;
  if (!useDrawing(state, s, &name)) return;
  SelectLayoutByName("Model");
  RenderedImage drawn;
  if (!s.page(&drawn)) {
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
