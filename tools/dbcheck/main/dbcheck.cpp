// dbcheck <drawing>: loads the drawing and prints every broken invariant of the loaded database
// (see engine/core/db_check.h). Exit 0 when none is broken, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "tools/dbdump/load_drawing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dbcheck <drawing.dxf|drawing.dwg>\n");
    return 2;
  }
  DrawingDb* db = toolLoadDrawing("dbcheck", argv[1]);
  if (!db) return 1;
  std::vector<std::string> problems;
  int32_t found = dbCheckDrawing(db, &problems);
  for (const auto& p : problems) std::printf("%s\n", p.c_str());
  if (!found) std::printf("%s: sound\n", argv[1]);
  dbClose(db);
  engStop();
  return found ? 1 : 0;
}
