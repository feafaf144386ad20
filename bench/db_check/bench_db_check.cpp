// The invariant check of a drawing of many INSERTs of one block (a survey's symbols), from ten
// thousand to three hundred thousand: the time per INSERT stays flat (the fitted complexity is
// printed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"

namespace {

std::string insertsDrawing(long inserts) {
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
      "0\nBLOCK\n8\n0\n2\nMARK\n70\n0\n10\n0\n20\n0\n30\n0\n3\nMARK\n"
      "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0.5\n0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  char buf[160];
  for (long i = 0; i < inserts; ++i) {
    snprintf(buf, sizeof buf, "0\nINSERT\n8\n0\n2\nMARK\n10\n%ld\n20\n%ld\n30\n0\n", i % 1000, i / 1000);
    s += buf;
  }
  return s + "0\nENDSEC\n0\nEOF\n";
}

void BM_CheckInserts(benchmark::State& state) {
  EngineState engine{};
  EngineState* saved = gEngine;
  gEngine = &engine;
  engine.firstHandle.b[7] = 1;
  std::string text = insertsDrawing(state.range(0));
  DrawingDb* db = dbLoadDrawingMemory(text.data(), text.size(), "inserts.dxf");
  if (!db) {
    state.SkipWithError("load failed");
    gEngine = saved;
    return;
  }
  for (auto _ : state) {
    std::vector<std::string> problems;
    if (dbCheckDrawing(db, &problems) != 0) state.SkipWithError(problems.empty() ? "problems" : problems[0].c_str());
  }
  dbClose(db);
  gEngine = saved;
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CheckInserts)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();

}  // namespace
