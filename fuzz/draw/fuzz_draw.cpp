// Converts arbitrary bytes as a drawing along the converter's own road: the input checks, the
// engine's reader with the DWG kit's rewrite when that fails, the layouts, and drawing each one
// onto a bitmap written as BMP. Loading alone misses the faults that live in drawing: blocks
// that multiply, shapes that call each other, geometry that only breaks once it is drawn.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sanitizer/lsan_interface.h>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/load.h"
#include "app/settings.h"
#include "fuzz/scratch.h"
#include "platform/dwg/readers.h"
#include "services/fonts.h"

namespace {

std::string gFolder;

void removeFolder() {
  if (gFolder.empty()) return;
  for (const char* name : {"in.dxf", "out.bmp", "out_2.bmp", "registry.ini", "registry.ini.lock"})
    unlink((gFolder + "/" + name).c_str());
  rmdir(gFolder.c_str());
}

ConvertRun* prepare() {
  static ConvertRun* run = [] {
    std::string scratch = fuzzScratchPattern("fuzz_draw");
    char* pattern = scratch.data();
    if (!mkdtemp(pattern)) std::abort();
    gFolder = pattern;
    std::atexit(removeFolder);
    // Default settings from an empty store of our own; a small page keeps each run short.
    setenv("RVX_REGISTRY", (gFolder + "/registry.ini").c_str(), 1);
    ConvertSettings* s = GetSettings();
    if (!s || !s->GetProfile()) std::abort();
    s->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
    s->Load();
    s->SetPaperSizeBy(1);
    s->SetPaperSizeUnits(2);
    s->SetPaperSizeWidth(320);
    s->SetPaperSizeHeight(240);
    s->SetOutputLayout(1);
    rvx::dwg::gDwgCheckObjectCrc = false;
    // fontconfig reads its configuration once and keeps parts of it where the leak checker cannot
    // follow them; read it here, before the first drawing, with those blocks left out of the count.
    {
      __lsan::ScopedDisabler off;
      std::vector<FontFaceInfo> faces;
      fontsListFaces(faces);
    }
    auto* r = new ConvertRun;
    PrepareConvertRun(OUTPUT_BMP, r);
    // Smaller than the converter's bound, so that an input that runs into it ends well inside
    // the fuzzer's time limit instead of looking like a hang.
    r->workLimit = kDrawingWorkLimit / 10;
    return r;
  }();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConvertRun* run = prepare();
  std::string in = gFolder + "/in.dxf";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string out = gFolder + "/out.bmp";
  ConvertOneDrawing(*run, in.c_str(), [&out](const char*) { return CFwString(out.c_str()); });
  CloseDrawing();
  return 0;
}
