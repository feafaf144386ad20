// The timed loop of the hatch benchmarks: a drawing whose model holds one HATCH over a 1000 x 1000
// square, drawn whole through the regeneration into a device that counts the lines it gets.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/blob.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"

namespace hatch_bench {

inline long gLines = 0;
inline void onLine(int32_t, int32_t, void*) { ++gLines; }
inline void onMove(int32_t, int32_t, void*) {}

// Draws the hatch of `loops` boundary loops filled solid, or with one pattern line, once per
// iteration; the lines drawn go in the "lines" counter. `boundary()` and `pattern()` make their
// blobs once the engine is up (a null pattern: none).
template <class Boundary, class Pattern>
void drawHatch(benchmark::State& state, uint32_t loops, bool solid, Boundary boundary, Pattern pattern) {
  TestEngine engine;
  DrawingBuilder builder;
  DrawingDb* db = builder.db();
  db->classKinds[DB_CLASS_HATCH] = 502;
  builder.vars().FILLMODE = 1;
  const double centre[2] = {500, 500};
  builder.addVport("*ACTIVE", 0, centre, 1100, 1.0);
  static EntityHeader h;
  static EntityRecord r;
  h.kind = 502;
  dbInitEntityRecord(db, &h, &r);
  h.handle = builder.next();
  h.layer = builder.layerZero();
  r.hatch.solidFill = solid ? 1 : 0;
  r.hatch.boundary = boundary();
  r.hatch.loopCount = loops;
  if (MemBlob* lines = pattern()) {
    r.hatch.patternLines = lines;
    r.hatch.patternLineCount = 1;
  }
  dbAppendEntity(db, db->modelSpaceEntities, &h, &r);
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 4000, 4000};
  regenSelectLayout(db, &v, &rect, &rect, nullptr);
  engSetMoveToCallback(onMove);
  engSetLineToCallback(onLine);
  for (auto _ : state) {
    gLines = 0;
    viewSetForDraw(db, &v, &rect, &rect);
    regenInvalidateDisplayList(db);
    benchmark::DoNotOptimize(regenDrawLayout(db));
  }
  state.counters["lines"] = double(gLines);
}

}  // namespace hatch_bench
