// kit_dump <drawing> <copy.dxf>: what the kit makes of a drawing, for comparing two builds of it
// on a corpus (a change meant to keep the kit's output must leave both unchanged). Writes the
// kit's release-2000 text copy to copy.dxf and prints the engine's dump of the drawing as loaded
// from the kit's copy in memory, then the notes of that rewrite.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "platform/dwgkit/kit_convert.h"
#include "tools/beside_program.h"

namespace {

void printNotes(const char* what) {
  const KitConvertNotes& n = ConvertDrawingVersionNotes();
  std::printf("%s: error '%s' damage '%s' cutShort %d missingEof %d skipped %zu fixed %zu dropped %zu\n", what,
              n.error.c_str(), n.damage.c_str(), int(n.cutShort), int(n.missingEof), n.damagedSkipped, n.errorsFixed,
              n.entitiesDropped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kit_dump <drawing> <copy.dxf>\n");
    return 2;
  }
  int copied = ConvertDrawingVersion(argv[1], argv[2], "ACAD2000", "DWG");
  std::printf("text copy: %d\n", copied);
  printNotes("text copy");
  int16_t code = 0;
  std::string data = toolBesideProgram("vexinit.dat");
  if (!engStart(data.c_str(), &code)) {
    std::fprintf(stderr, "kit_dump: the engine did not start on %s (code %d)\n", data.c_str(), code);
    return 1;
  }
  std::unique_ptr<rvx::dwg::TagSource> tags = ConvertDrawingToTags(argv[1], "DWG");
  printNotes("in memory");
  if (!tags) {
    std::printf("in memory: no copy\n");
    return 0;
  }
  DrawingDb* db = dbLoadDrawingTags(std::move(tags), argv[1]);
  if (!db) {
    std::printf("in memory: did not load (error %d)\n", int(gEngine->errorCode));
    return 0;
  }
  std::fflush(stdout);
  dbDumpToFile(db, stdout);
  dbClose(db);
  return 0;
}
