// The timed loop of the load benchmarks: loads one drawing per iteration on a fresh engine state
// (closing it outside the timing) and reports the file's bytes per second.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"

inline void benchLoadDrawing(benchmark::State& state, const char* path, int64_t bytes) {
  EngineState engine{};
  EngineState* saved = gEngine;
  gEngine = &engine;
  engine.firstHandle.b[7] = 1;
  for (auto _ : state) {
    DrawingDb* db = dbLoadDrawing(path, 1, 1);
    if (!db) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    dbClose(db);
    state.ResumeTiming();
  }
  gEngine = saved;
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
