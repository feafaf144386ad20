// A corpus drawing with proxy entities: drawn straight from their graphics, or exploded after the
// load as the application does, the proxies reach the device once, never twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/driver.h"
#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/entity_list.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/proxy_explode.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "tests/support/drawing_builder.h"

namespace {

long gSegments = 0;
void countLine(int32_t, int32_t, void*) { ++gSegments; }
void countMove(int32_t, int32_t, void*) {}

long drawModel(DrawingDb* db) {
  gSegments = 0;
  db->headerVars->TILEMODE = 1;
  ViewRecord v;
  const DevRect rect{0, 0, 640, 480};
  if (!regenSelectLayout(db, &v, &rect, &rect, nullptr)) return -1;
  viewGetRecord(db, &v);
  viewSetForDraw(db, &v, &rect, &rect);
  regenInvalidateDisplayList(db);
  if (!regenDrawLayout(db)) return -1;
  return gSegments;
}

bool isProxy(DrawingDb* db, int16_t kind) { return kind > 497 && !dbIsNativeClassEntity(db, kind); }

// Explodes (mode 1) or deletes (mode 0) the proxy entities of model space; returns how many.
int handleProxies(DrawingDb* db, int mode) {
  static EntityHeader h;
  static EntityRecord r;
  std::vector<DbHandle> found;
  DbList* list = db->modelSpaceEntities;
  dbRewindEntities(list);
  while (dbNextEntity(list, &h, &r))
    if (isProxy(db, h.kind) && (mode == 0 || proxyExplodeGraphics(db, &h, &r, list, 5, &h.handle) == 1))
      found.push_back(h.handle);
  for (const DbHandle& e : found) dbDeleteEntity(db, list, &e, 1);
  return int(found.size());
}

int countProxies(DrawingDb* db) {
  static EntityHeader h;
  static EntityRecord r;
  int n = 0;
  dbRewindEntities(db->modelSpaceEntities);
  while (dbNextEntity(db->modelSpaceEntities, &h, &r)) n += isProxy(db, h.kind) ? 1 : 0;
  return n;
}

TEST(ProxyCorpus, ProxiesDrawOnceDirectOrExploded) {
  const std::string source = std::string(RVX_CORPUS_DIR) + "/dxf/ascii/gh109_1_2013.dxf";
  if (!std::filesystem::exists(source)) FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  // The engine reads release 2000; the application rewrites newer drawings through the DWG kit.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rvx_proxycorpus_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "gh109.dxf").string();
  ASSERT_NE(ConvertDrawingVersion(source.c_str(), file.c_str(), "ACAD2000", "DXF"), 1);
  TestEngine engine;
  fileInstallDxfReaders();
  gEngine->loadContinue = 1;
  gEngine->permissiveLoad = 1;
  engSetMoveToCallback(countMove);
  engSetLineToCallback(countLine);
  long direct, without, exploded;
  {
    DrawingDb* db = dbLoadDrawing(file.c_str(), 1, 1);
    ASSERT_NE(db, nullptr) << gEngine->errorCode;
    ASSERT_GT(countProxies(db), 0);
    direct = drawModel(db);
    regenDestroyState(db);
    EXPECT_GT(handleProxies(db, 0), 0);
    without = drawModel(db);
    regenDestroyState(db);
    dbClose(db);
  }
  {
    DrawingDb* db = dbLoadDrawing(file.c_str(), 1, 1);
    ASSERT_NE(db, nullptr);
    EXPECT_GT(handleProxies(db, 1), 0);
    EXPECT_EQ(countProxies(db), 0);
    exploded = drawModel(db);
    regenDestroyState(db);
    dbClose(db);
  }
  std::filesystem::remove_all(dir);
  const long proxies = direct - without;
  RecordProperty("segments", std::to_string(direct) + " " + std::to_string(without) + " " + std::to_string(exploded));
  ASSERT_GT(proxies, 0);
  // Once: the exploded pieces add about what the graphics drew, not twice as much.
  EXPECT_GT(exploded - without, proxies * 3 / 4);
  EXPECT_LT(exploded - without, proxies * 5 / 4);
}

struct TableRef {
  std::string handle;
  double x = 0, y = 0;
};

// The ACAD_TABLE entities of a DXF file with their insertion points, and the drawing's extents,
// read straight from the group codes.
void readTables(const std::string& path, std::vector<TableRef>* tables, double extents[4]) {
  std::ifstream in(path);
  std::string code, value, header;
  bool inTable = false, inHeaderVar = false;
  int seen = 0;
  while (std::getline(in, code) && std::getline(in, value)) {
    auto trim = [](std::string t) {
      while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(0, 1);
      return t;
    };
    const int c = std::atoi(code.c_str());
    value = trim(value);
    if (c == 9) {
      header = value;
      inHeaderVar = header == "$EXTMIN" || header == "$EXTMAX";
      continue;
    }
    if (c == 0) {
      inTable = value == "ACAD_TABLE";
      inHeaderVar = false;
      if (inTable) tables->push_back(TableRef{}), seen = 0;
      continue;
    }
    if (inHeaderVar && (c == 10 || c == 20)) extents[(header == "$EXTMAX" ? 2 : 0) + (c == 20 ? 1 : 0)] = std::atof(value.c_str());
    if (!inTable) continue;
    if (c == 5) tables->back().handle = value;
    if (c == 10 && !(seen & 1)) tables->back().x = std::atof(value.c_str()), seen |= 1;
    if (c == 20 && !(seen & 2)) tables->back().y = std::atof(value.c_str()), seen |= 2;
  }
}

std::string handleText(const DbHandle& h) {
  char buf[32];
  std::string out;
  bool lead = true;
  for (int i = 0; i < 8; ++i) {
    if (lead && h.b[i] == 0) continue;
    std::snprintf(buf, sizeof buf, lead ? "%X" : "%02X", h.b[i]);
    lead = false;
    out += buf;
  }
  return out.empty() ? "0" : out;
}

// The tables of the ACadSharp sample: exploded as the application does, their pieces sit where
// the file puts the table (its insertion point is the top-left corner of the grid), inside the
// drawing's extents, not at the origin.
TEST(ProxyCorpus, SampleTablesSitAtTheirInsertionPoints) {
  const std::string source = std::string(RVX_CORPUS_DIR) + "/dxf/ascii/acadsharp_sample_AC1018_ascii.dxf";
  ASSERT_TRUE(std::filesystem::exists(source)) << "the corpus is missing: " << source;
  std::vector<TableRef> tables;
  double extents[4] = {0, 0, 0, 0};
  readTables(source, &tables, extents);
  ASSERT_EQ(tables.size(), 2u);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rvx_proxytables_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "sample.dxf").string();
  ASSERT_NE(ConvertDrawingVersion(source.c_str(), file.c_str(), "ACAD2000", "DXF"), 1);
  TestEngine engine;
  fileInstallDxfReaders();
  gEngine->loadContinue = 1;
  gEngine->permissiveLoad = 1;
  DrawingDb* db = dbLoadDrawing(file.c_str(), 1, 1);
  ASSERT_NE(db, nullptr) << gEngine->errorCode;
  static EntityHeader h;
  static EntityRecord r;
  DbList* list = db->modelSpaceEntities;
  for (const TableRef& t : tables) {
    SCOPED_TRACE(t.handle);
    // Explode the table alone; its pieces follow it in the list (no wrapper block).
    std::vector<std::string> before;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) before.push_back(handleText(h.handle));
    bool found = false;
    dbRewindEntities(list);
    while (!found && dbNextEntity(list, &h, &r)) {
      if (handleText(h.handle) == t.handle && isProxy(db, h.kind)) {
        found = true;
        ASSERT_EQ(proxyExplodeGraphics(db, &h, &r, list, 4, &h.handle), 1);
      }
    }
    ASSERT_TRUE(found);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    int lines = 0;
    bool after = false;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) {
      const std::string name = handleText(h.handle);
      if (name == t.handle) {
        after = true;
        continue;
      }
      if (!after) continue;
      if (std::find(before.begin(), before.end(), name) != before.end()) break;  // past the pieces
      if (h.kind != 1) continue;
      ++lines;
      for (const double* p : {r.line.p10, r.line.p11})
        for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    ASSERT_GT(lines, 3);
    const double tol = 1e-6 * (std::fabs(t.x) + std::fabs(t.y) + 1);
    EXPECT_NEAR(lo[0], t.x, tol);
    EXPECT_NEAR(hi[1], t.y, tol);
    EXPECT_GT(hi[0], t.x);
    EXPECT_LT(lo[1], t.y);
    EXPECT_GE(lo[0], extents[0] - tol);
    EXPECT_GE(lo[1], extents[1] - tol);
    EXPECT_LE(hi[0], extents[2] + tol);
    EXPECT_LE(hi[1], extents[3] + tol);
  }
  regenDestroyState(db);
  dbClose(db);
  std::filesystem::remove_all(dir);
}

}  // namespace
