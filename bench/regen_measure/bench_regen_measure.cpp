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

#include "bench/support/page_bench.h"
#include "engine/regen/measure_skip.h"

namespace {

using page_bench::PageBench;

PageBench& setup() {
  static PageBench s(
      "rvx_bench_measure_",
      {{"mixed", "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/dxf_load/make_large_dxf.py mixed 200000", 200000},
       {"hatches", "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/regen_measure/make_measure_dxf.py hatches 5000", 5000},
       {"ttsheet", "/usr/bin/python3 " RVX_SOURCE_DIR "/bench/regen_measure/make_measure_dxf.py ttsheet 3000", 3000}},
      false);
  return s;
}

const char* const kNames[] = {"mixed", "hatches", "ttsheet"};

bool useDrawing(benchmark::State& state, PageBench& s) { return s.useDrawing(state, kNames[state.range(0)]); }

void BM_Fit(benchmark::State& state) {
  PageBench& s = setup();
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
  PageBench& s = setup();
  if (!useDrawing(state, s)) return;
  regenSetMeasureSkipping(0);
  for (auto _ : state) {
    SelectLayoutByName("Model");
    FitSelectedLayout();
  }
  regenSetMeasureSkipping(1);
}

void BM_FitAndDraw(benchmark::State& state) {
  PageBench& s = setup();
  if (!useDrawing(state, s)) return;
  for (auto _ : state) {
    SelectLayoutByName("Model");
    RenderedImage out;
    benchmark::DoNotOptimize(s.page(&out));
  }
}

void BM_Draw(benchmark::State& state) {
  PageBench& s = setup();
  if (!useDrawing(state, s)) return;
  SelectLayoutByName("Model");
  s.fitOnce();  // not what is measured
  for (auto _ : state) {
    RenderedImage out;
    benchmark::DoNotOptimize(s.page(&out));
  }
}

BENCHMARK(BM_Fit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitGenerated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitAndDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
