// Shared by dbdump and dbcheck: starts the engine on vexinit.dat beside the program and loads
// the drawing named on the command line through the drawing reader, when that is linked in.
#pragma once

#include <cstdio>
#include <string>

#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/reader.h"
#include "tools/beside_program.h"

// Returns the loaded drawing, or null after printing why to standard error.
inline DrawingDb* toolLoadDrawing(const char* tool, const char* path) {
  int16_t code = 0;
  std::string data = toolBesideProgram("vexinit.dat");
  if (!engStart(data.c_str(), &code)) {
    std::fprintf(stderr, "%s: the engine did not start on %s (code %d)\n", tool, data.c_str(), code);
    return nullptr;
  }
  DrawingDb* db = dbLoadDrawing(path, 1, 1);
  if (!db) std::fprintf(stderr, "%s: %s did not load (error %d)\n", tool, path, int(gEngine->errorCode));
  return db;
}
