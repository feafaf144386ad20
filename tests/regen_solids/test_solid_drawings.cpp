// Drawings with 3DSOLID, REGION and BODY entities: their edges reach the device, in process and
// in the images the program writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/solid_bridge.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"

namespace fs = std::filesystem;

namespace {

long gLines = 0, gSolidLines = 0;
bool gInSolid = false;
void countMove(int32_t, int32_t, void*) {}
void countLine(int32_t, int32_t, void*) {
  ++gLines;
  if (gInSolid) ++gSolidLines;
}
// The default renderer, with the lines it sends counted apart.
int countingSolidRenderer(SolidRequest* request, int32_t* result) {
  gInSolid = true;
  int r = regenDrawSatSolid(request, result);
  gInSolid = false;
  return r;
}

// Lines the model space of the drawing sends to the device: without the solid renderer all of
// them, with it those its solids send.
long modelSpaceLines(const std::string& path, bool solids) {
  TestEngine engine;
  gEngine->loadContinue = 1;
  gEngine->permissiveLoad = 1;
  engSetMoveToCallback(countMove);
  engSetLineToCallback(countLine);
  engSetSolidRenderer(solids ? countingSolidRenderer : nullptr);
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  if (!db) return -1;
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 640, 480};
  gLines = gSolidLines = 0;
  if (regenSelectLayout(db, &v, &rect, &rect, nullptr)) {
    viewGetRecord(db, &v);
    viewSetForDraw(db, &v, &rect, &rect);
    regenInvalidateDisplayList(db);
    regenDrawLayout(db);
  }
  long n = solids ? gSolidLines : gLines;
  regenDestroyState(db);
  dbClose(db);
  return n;
}

std::string corpus(const char* rel) {
  std::string root = RVX_CORPUS_DIR;
  return root.empty() ? std::string() : root + "/" + rel;
}

TEST(SolidDrawings, GeneratedSolidsDrawTheirEdges) {
  struct Case {
    const char* file;
    long minLines;
  } cases[] = {{"box_3dsolid.dxf", 4}, {"cylinder_body.dxf", 8}, {"disc_region.dxf", 8}};
  for (const Case& c : cases) {
    std::string path = std::string(RVX_SOLID_DXF) + "/" + c.file;
    EXPECT_EQ(modelSpaceLines(path, false), 0) << c.file;  // nothing else in these drawings
    EXPECT_GE(modelSpaceLines(path, true), c.minLines) << c.file;
  }
}

TEST(SolidDrawings, CorpusSolidsAndRegionsDrawTheirEdges) {
  // Two square regions (4 edges each) and a solid of 18 edges in model space.
  std::string path = corpus("dxf/ascii/example_r13.dxf");
  if (path.empty() || !fs::exists(path)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  ASSERT_GE(modelSpaceLines(path, false), 0) << "does not load";
  EXPECT_GE(modelSpaceLines(path, true), 20);
}

// ---- the program end to end ----

struct ConvertRun {
  fs::path dir;
  ConvertRun() {
    char tmpl[] = "/tmp/rvx-solids-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~ConvertRun() { fs::remove_all(dir); }
  int convert(const std::string& in, const fs::path& out) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("RVX_REGISTRY", (dir / "registry.ini").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
      setenv("TMPDIR", dir.c_str(), 1);
      std::string prog = std::string(RVX_BIN_DIR) + "/rvx";
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(prog.c_str(), prog.c_str(), "/InFile", in.c_str(), "/OutFile", out.c_str(), "/Hide", (char*)nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Pixels of an 8-bit BMP that are neither the white background nor palette entry 7.
size_t inkOf(const fs::path& bmp) {
  std::ifstream in(bmp, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 1078) return 0;
  size_t offset = b[10] | (b[11] << 8) | (b[12] << 16);
  size_t ink = 0;
  for (size_t i = offset; i < b.size(); i++)
    if (b[i] != 7 && b[i] != 255) ink++;
  return ink;
}

TEST(SolidDrawings, ProgramDrawsSolidEdgesIntoTheImage) {
  ConvertRun run;
  for (const char* f : {"box_3dsolid.dxf", "cylinder_body.dxf", "disc_region.dxf"}) {
    std::string stem = fs::path(f).stem().string();
    ASSERT_EQ(run.convert(std::string(RVX_SOLID_DXF) + "/" + f, run.dir / (stem + ".bmp")), 0) << f;
    // One image per layout drawn: the model space one has the solid.
    fs::path model = run.dir / (stem + "_Model.bmp");
    if (!fs::exists(model)) model = run.dir / (stem + ".bmp");
    EXPECT_GT(inkOf(model), 100u) << f;
  }
}

}  // namespace
