// External references: queued by their BLOCK, drawn after the host with the INSERT's layer for
// their layer "0"; a missing file is reported, and a reference back into the host is not drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/device.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/tables.h"
#include "engine/regen/regen_state.h"
#include "tests/support/road_fixture.h"

namespace {

std::vector<std::string> gMissing;
void noteMissing(const char* name, void*) { gMissing.push_back(name); }

// An INSERT of block at (x, y) on layer.
void addInsert(DrawingBuilder& b, const DbHandle& block, const DbHandle& layer, double x, double y) {
  b.addInsert(block, x, y, [&](EntityHeader& h, EntityRecord&) { h.layer = layer; });
}

class XrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("rvx_xref_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "host.dxf") << "0\nEOF\n";
    std::ofstream(dir_ / "part.dxf") << "0\nEOF\n";
    gMissing.clear();
    engSetXrefMissingCallback(noteMissing);
  }
  void TearDown() override {
    engSetXrefMissingCallback(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  TestEngine engine_;
  std::filesystem::path dir_;
};

TEST_F(XrefTest, ReferenceDrawnWithItsInsertLayerMissingOneReportedCycleSkipped) {
  DrawingBuilder host, part;
  DrawingDb* db = host.db();
  db->fileKind = 1;  // DXF: a name without extension gets ".dxf"
  std::strcpy(db->fileName, path("host.dxf").c_str());
  host.addActiveView(50, 50, 100, 1.0);
  DbHandle walls = host.addLayer("WALLS");
  LayerRecord wl;
  ASSERT_EQ(tblFindLayer(db, &walls, &wl), 1);
  wl.colour = 3;
  tblReplaceLayer(db, &wl);
  DbHandle partBlock = host.addXrefBlock("PART", path("part"));
  DbHandle goneBlock = host.addXrefBlock("GONE", path("gone.DXF"));
  addInsert(host, partBlock, walls, 10, 10);
  addInsert(host, goneBlock, walls, 30, 30);

  // The referenced drawing: one line on its layer "0", and a reference back to the host.
  DrawingDb* xdb = part.db();
  std::strcpy(xdb->fileName, path("part.dxf").c_str());
  part.addEntity(ENT_LINE, [](EntityHeader&, EntityRecord& r) { r.line.p11[0] = 10; });
  DbHandle back = part.addXrefBlock("BACK", path("host.dxf"));
  addInsert(part, back, part.layerZero(), 0, 0);
  db->xrefs[0] = xdb;
  db->xrefCount = 1;

  std::string s = drawLayout(db, nullptr, 1);
  db->xrefs[0] = nullptr;  // the builder closes it
  db->xrefCount = 0;

  // Scale 8 about (50, 50) -> (500.5, 400.5): the part's line (0,0)-(10,0) at (10, 10).
  EXPECT_NE(s.find("colour 3\nmove 180 80\nline 260 80"), std::string::npos) << s;
  ASSERT_EQ(gMissing.size(), 1u);
  EXPECT_EQ(gMissing[0], path("gone.DXF"));
  // The reference's tables are its own again.
  LayerRecord zero;
  DbHandle z = part.layerZero();
  ASSERT_EQ(tblFindLayer(xdb, &z, &zero), 1);
  EXPECT_STREQ(zero.name, "0");
  EXPECT_EQ(xdb->regenState, nullptr);
}

}  // namespace
