// A corpus drawing with proxy entities: drawn straight from their graphics, or exploded after the
// load as the application does, the proxies reach the device once, never twice.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
