// Arbitrary bytes through the kit's whole path (read as DWG or DXF of any release, downgrade,
// audit with repair, release-2000 DXF out). A copy the kit writes must load in the engine and
// pass its invariant checker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/readers.h"
#include "platform/dwgkit/kit_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState* state = [] {
    auto* s = new EngineState{};
    s->firstHandle.b[7] = 1;
    rvx::dwg::gDwgCheckObjectCrc = false;
    return s;
  }();
  gEngine = state;
  std::string out;
  try {
    auto d = rvx::dwgkit::readDrawingImage(data, size, nullptr);
    rvx::dwg::DxfTextWriter w([&out](const char* p, size_t n) {
      out.append(p, n);
      return true;
    });
    rvx::dwgkit::rewriteAsR2000(*d, w, 1252);
  } catch (const rvx::dwgkit::KitError&) {
    return 0;  // refused: nothing was written
  }
  DrawingDb* db = dbLoadDrawingMemory(out.data(), out.size(), "copy.dxf");
  if (!db) std::abort();
  std::vector<std::string> problems;
  if (dbCheckDrawing(db, &problems) != 0) std::abort();
  dbClose(db);
  return 0;
}
