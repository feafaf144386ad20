// Loads arbitrary bytes as a drawing file; every drawing that loads must pass the invariant
// checker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <string>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState* state = [] {
    auto* s = new EngineState{};
    s->firstHandle.b[7] = 1;
    rvx::dwg::gDwgCheckObjectCrc = false;
    return s;
  }();
  gEngine = state;
  DrawingDb* db = dbLoadDrawingMemory(data, size, "fuzz.dxf");
  if (db) {
    std::vector<std::string> problems;
    if (dbCheckDrawing(db, &problems) != 0) std::abort();
    dbClose(db);
  }
  return 0;
}
