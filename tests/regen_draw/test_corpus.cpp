// Every drawing of the corpus loads (but those damaged on purpose, which may be refused) and
// draws its model space, its paper space and each layout without a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/header_vars.h"
#include "engine/core/reader.h"
#include "engine/regen/layout_draw.h"
#include "engine/regen/regen_state.h"
#include "engine/regen/views.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/drawing_builder.h"

namespace {

long gPrimitives = 0;
void countMove(int32_t, int32_t, void*) { ++gPrimitives; }
void countPolygon(const DevIndexRange*, const DevPoint*, void*) { ++gPrimitives; }
void countPolyPolygon(const DevPoint*, const uint16_t*, int32_t, void*) { ++gPrimitives; }

int16_t drawSpace(DrawingDb* db, int16_t tileMode, const DbHandle* layout = nullptr) {
  if (!db->headerVars) return 0;
  db->headerVars->TILEMODE = tileMode;
  ViewRecord v;
  const DevRect rect{0, 0, 640, 480};
  if (!regenSelectLayout(db, &v, &rect, &rect, layout)) return 0;
  viewGetRecord(db, &v);
  viewSetForDraw(db, &v, &rect, &rect);
  regenInvalidateDisplayList(db);
  return regenDrawLayout(db);
}

TEST(Corpus, LoadedDrawingsDraw) {
  std::string root = RVX_CORPUS_DIR;
  if (root.empty() || !std::filesystem::exists(root + "/dxf"))
    FAIL() << "the corpus is missing (looked in '" RVX_CORPUS_DIR "')";
  TestEngine engine(TestEngine::Loads::PastDamage);
  engSetMoveToCallback(countMove);
  engSetLineToCallback(countMove);
  gDevice->hostPolygon = countPolygon;
  gDevice->hostPolyPolygon = countPolyPolygon;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/dxf"))
    if (e.is_regular_file() && e.path().extension() == ".dxf") files.push_back(e.path().string());
  ASSERT_FALSE(files.empty());
  int loaded = 0;
  long total = 0;
  std::vector<std::string> refused;
  for (const std::string& f : files) {
    DrawingDb* db = dbLoadDrawing(f.c_str(), 1, 1);
    // Releases the reader leaves to the DWG kit come through the kit's rewrite, as in a conversion.
    if (!db && (gEngine->errorCode == READ_ERR_R2004 || gEngine->errorCode == READ_ERR_VERSION))
      if (auto tags = ConvertDrawingToTags(f.c_str(), "DXF")) db = dbLoadDrawingTags(std::move(tags), f.c_str());
    // The files broken on purpose may be refused; every other drawing loads and draws.
    if (!db) {
      if (f.find("/dxf/damaged/") == std::string::npos) refused.push_back(f);
      continue;
    }
    ++loaded;
    gPrimitives = 0;
    EXPECT_EQ(drawSpace(db, 1), 1) << f;
    EXPECT_EQ(drawSpace(db, 0), 1) << f;
    // Every layout of the drawing by its block.
    std::vector<DbHandle> layouts;
    uint16_t layoutKind = dbClassTypeLayout(db);
    ObjectHeader oh{};
    static ObjectRecord orec;
    dbRewindObjects(db);
    while (layoutKind && dbNextObject(db, &oh, &orec))
      if (oh.kind == int16_t(layoutKind) && dbHandleCompare(orec.layout.blockRecord, db->modelSpaceBlock) != 0)
        layouts.push_back(orec.layout.blockRecord);
    for (const DbHandle& h : layouts) EXPECT_EQ(drawSpace(db, 0, &h), 1) << f;
    total += gPrimitives;
    regenDestroyState(db);
    dbClose(db);
  }
  ASSERT_GT(loaded, 0) << "the reader loads none of the corpus";
  EXPECT_EQ(refused, std::vector<std::string>{}) << "drawings of the corpus that the reader refuses";
  RecordProperty("drawings", loaded);
  RecordProperty("primitives", std::to_string(total));
  EXPECT_GT(total, 0);
}

}  // namespace
