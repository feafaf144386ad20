// Loads arbitrary bytes as a drawing twice: from memory, and from a file (which a DXF streams
// from its descriptor, both passes). Every drawing that loads must pass the invariant checker,
// and the two loads must agree on whether the drawing loads and why it does not.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwg/readers.h"
#include "fuzz/scratch.h"

namespace {

std::string gFile;

void removeFile() {
  if (!gFile.empty()) unlink(gFile.c_str());
}

// Whether it loaded and the error code left; a drawing that loaded is checked and closed.
std::pair<bool, int32_t> loaded(DrawingDb* db) {
  int32_t code = gEngine->errorCode;
  if (!db) return {false, code};
  std::vector<std::string> problems;
  if (dbCheckDrawing(db, &problems) != 0) std::abort();
  dbClose(db);
  return {true, code};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState* state = [] {
    auto* s = new EngineState{};
    s->firstHandle.b[7] = 1;
    rvx::dwg::gDwgCheckObjectCrc = false;
    std::string scratch = fuzzScratchPattern("fuzz_dxf_load");
    char* pattern = scratch.data();
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    gFile = pattern;
    std::atexit(removeFile);
    return s;
  }();
  gEngine = state;
  auto fromMemory = loaded(dbLoadDrawingMemory(data, size, "fuzz.dxf"));
  std::FILE* f = std::fopen(gFile.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  auto fromFile = loaded(dbLoadDrawing(gFile.c_str(), 0, 0));
  if (fromMemory != fromFile) std::abort();
  return 0;
}
