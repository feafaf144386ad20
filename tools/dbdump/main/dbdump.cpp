// dbdump <drawing>: prints the loaded drawing as stable text (see engine/core/db_dump.h).
#include <cstdio>

#include "engine/core/db_dump.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "tools/dbdump/load_drawing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dbdump <drawing.dxf|drawing.dwg>\n");
    return 2;
  }
  DrawingDb* db = toolLoadDrawing("dbdump", argv[1]);
  if (!db) return 1;
  int ok = dbDumpToFile(db, stdout);
  dbClose(db);
  engStop();
  return ok ? 0 : 1;
}
