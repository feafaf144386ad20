// Drawings with 3DSOLID, REGION and BODY entities: their edges reach the device, in process and
// in the images the program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "platform/dwg/tags.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/page_ink.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/started_engine.h"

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
  TestEngine engine(TestEngine::Loads::PastDamage);
  engSetMoveToCallback(countMove);
  engSetLineToCallback(countLine);
  engSetSolidRenderer(solids ? countingSolidRenderer : nullptr);
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  if (!db) return -1;
  gLines = gSolidLines = 0;
  drawModelFitted(db, {0, 0, 640, 480});
  long n = solids ? gSolidLines : gLines;
  regenDestroyState(db);
  dbClose(db);
  return n;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// ---- outlines for the view the drawing is seen in ----

std::vector<std::pair<int32_t, int32_t>> gPoints;
void recordPoint(int32_t x, int32_t y, void*) { gPoints.push_back({x, y}); }

// Device points the model space of `path` sends when seen along `dir`.
std::vector<std::pair<int32_t, int32_t>> pointsSeenAlong(const std::string& path, const double dir[3]) {
  TestEngine engine(TestEngine::Loads::PastDamage);
  engSetMoveToCallback(recordPoint);
  engSetLineToCallback(recordPoint);
  engSetSolidRenderer(regenDrawSatSolid);
  gPoints.clear();
  DrawingDb* db = dbLoadDrawing(path.c_str(), 1, 1);
  if (!db) return {};
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 800, 800};
  if (regenSelectLayout(db, &v, &rect, &rect, nullptr)) {
    viewGetRecord(db, &v);
    for (int k = 0; k < 3; ++k) v.viewDir[k] = dir[k];
    viewUpVector(v.viewDir, 0, v.up);
    v.target[0] = 1, v.target[1] = 2, v.target[2] = 3;
    v.width = v.height = 20;
    viewSetForDraw(db, &v, &rect, &rect);
    regenInvalidateDisplayList(db);
    regenDrawLayout(db);
  }
  regenDestroyState(db);
  dbClose(db);
  return gPoints;
}

// A drawing of one 3DSOLID holding the SAT fixture; its path.
std::string solidDrawing(const char* fixture) {
  std::string sat = readText(std::string(RVX_SOLID_FIXTURES) + "/" + fixture);
  std::string dxf = "0\nSECTION\n2\nENTITIES\n0\n3DSOLID\n8\n0\n100\nAcDbModelerGeometry\n70\n1\n";
  size_t at = 0;
  while (at < sat.size()) {
    size_t e = sat.find('\n', at);
    if (e == std::string::npos) e = sat.size();
    std::string line = sat.substr(at, e - at);
    rvx::dwg::satDecode(line.data(), line.size());
    dxf += "1\n" + line + "\n";
    at = e + 1;
  }
  dxf += "0\nENDSEC\n0\nEOF\n";
  std::string path = (fs::temp_directory_path() / (std::string("rvx-view-") + fixture + ".dxf")).string();
  std::ofstream(path, std::ios::binary) << dxf;
  return path;
}

TEST(SolidDrawings, NurbsFaceDrawsItsIsolines) {
  // A bilinear patch without edges: all it shows are its isolines.
  std::string path = solidDrawing("nurbs.sat");
  const double plan[3] = {0, 0, 1};
  EXPECT_GT(pointsSeenAlong(path, plan).size(), 8u);
  fs::remove(path);
}

TEST(SolidDrawings, SphereOutlineFollowsTheViewDirection) {
  // A sphere (centre 1, 2, 3, radius 2) seen in plan and along oblique directions: the points
  // farthest from its centre on the device ring it all round, as its projected outline does
  // (with an outline for another direction they would bunch at a few places).
  std::string path = solidDrawing("sphere.sat");
  const double dirs[][3] = {{0, 0, 1}, {1, -2, 3}, {-3, 1, 0.5}, {2, 2, -1}};
  for (const auto& d : dirs) {
    SCOPED_TRACE(testing::Message() << d[0] << " " << d[1] << " " << d[2]);
    auto pts = pointsSeenAlong(path, d);
    ASSERT_GT(pts.size(), 100u);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto [x, y] : pts) {
      x0 = std::min<double>(x0, x), x1 = std::max<double>(x1, x);
      y0 = std::min<double>(y0, y), y1 = std::max<double>(y1, y);
    }
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, r = (x1 - x0) / 2;
    EXPECT_NEAR(y1 - y0, x1 - x0, 2.0);  // a circle, not an ellipse
    ASSERT_GT(r, 50);
    int bins[36] = {};
    for (auto [x, y] : pts) {
      double dist = std::hypot(x - cx, y - cy);
      EXPECT_LE(dist, r + 1.5);
      if (dist >= r - 1.5) bins[int((std::atan2(y - cy, x - cx) + M_PI) / (2 * M_PI) * 36) % 36]++;
    }
    for (int b = 0; b < 36; ++b) EXPECT_GT(bins[b], 0) << "no outline point near " << b * 10 - 180 << " degrees";
  }
  fs::remove(path);
}

// ---- the program end to end ----

// Pixels of an 8-bit BMP that are neither the white background nor palette entry 7.
size_t inkOf(const fs::path& bmp) {
  PageImage page;
  if (!ReadBmp(bmp.string(), &page)) return 0;
  return size_t(std::count_if(page.index.begin(), page.index.end(), [](uint8_t i) { return i != 7 && i != 255; }));
}

TEST(SolidDrawings, ProgramDrawsSolidEdgesIntoTheImage) {
  ProgramSandbox run;
  for (const char* f : {"box_3dsolid.dxf", "cylinder_body.dxf", "disc_region.dxf"}) {
    std::string stem = fs::path(f).stem().string();
    ProcessResult r =
        run.run({"/InFile", std::string(RVX_SOLID_DXF) + "/" + f, "/OutFile", run.tree.at(stem + ".bmp"), "/Hide"});
    ASSERT_EQ(r.status, 0) << f << "\n" << r.err;
    // One image per layout drawn: the model space one has the solid.
    fs::path model = run.tree.at(stem + "_Model.bmp");
    if (!fs::exists(model)) model = run.tree.at(stem + ".bmp");
    EXPECT_GT(inkOf(model), 100u) << f;
  }
}

}  // namespace
