// Arbitrary bytes through the kit's whole path (read as DWG or DXF of any release, downgrade,
// audit with repair, release-2000 DXF out). A copy the kit writes must load in the engine and
// pass its invariant checker; the copy held as tags in memory must give the very tags the text
// copy reads back as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/dxf_tag_copy.h"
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

  // The same rewrite into memory, read again from the bytes (the rewrite changes the drawing).
  rvx::dwg::DxfTagRecorder recorder;
  try {
    auto d = rvx::dwgkit::readDrawingImage(data, size, nullptr);
    rvx::dwgkit::rewriteAsR2000(*d, recorder, 1252);
  } catch (const rvx::dwgkit::KitError&) {
    std::abort();  // the first rewrite of the same bytes went through
  }
  std::unique_ptr<rvx::dwg::TagSource> held = recorder.takeSource();
  rvx::dwg::TagError err{};
  auto text = rvx::dwg::openTagSourceMemory(out.data(), out.size(), &err);
  if (!text) std::abort();
  rvx::dwg::Tag a, b;
  for (;;) {
    bool more = text->next(a);
    if (more != held->next(b)) std::abort();
    if (!more) break;
    if (a.code != b.code || a.type != b.type || a.text() != b.text() || a.i != b.i || a.h != b.h ||
        std::memcmp(&a.d, &b.d, sizeof a.d) != 0)
      std::abort();
  }
  if (text->error() != held->error() || text->sawEof() != held->sawEof()) std::abort();
  return 0;
}
