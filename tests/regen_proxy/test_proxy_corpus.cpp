// A corpus drawing with proxy entities: drawn straight from their graphics, or exploded after the
// load as the application does, the proxies reach the device once, never twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <sstream>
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
#include "engine/core/tables.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/support/drawing_builder.h"
#include "tests/support/started_engine.h"

namespace {

long gSegments = 0;
void countLine(int32_t, int32_t, void*) { ++gSegments; }
void countMove(int32_t, int32_t, void*) {}

long drawModel(DrawingDb* db) {
  gSegments = 0;
  if (!fitModel(db, {0, 0, 640, 480}) || !regenDrawLayout(db)) return -1;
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
  TestEngine engine(TestEngine::Loads::PastDamage);
  fileInstallDxfReaders();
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
    if (inHeaderVar && (c == 10 || c == 20))
      extents[(header == "$EXTMAX" ? 2 : 0) + (c == 20 ? 1 : 0)] = std::atof(value.c_str());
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
  TestEngine engine(TestEngine::Loads::PastDamage);
  fileInstallDxfReaders();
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

// What the anonymous block of a table holds, read by ezdxf (make_table_blocks.py): its border
// lines and cell fills in world coordinates and the texts, each with its resolved colour.
struct TableBlock {
  std::string file, handle;
  struct Line {
    int colour;
    double a[2], b[2];
  };
  struct Fill {
    int colour;
    double p[4][2];
  };
  std::vector<Line> lines;
  std::vector<Fill> fills;
  std::vector<std::pair<int, std::string>> texts;
};

std::vector<TableBlock> readTableBlocks() {
  std::ifstream in(std::string(REGEN_PROXY_FIXTURES) + "/table_blocks.txt");
  std::vector<TableBlock> out;
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream r(row);
    std::string kind;
    r >> kind;
    if (kind == "table") {
      out.emplace_back();
      r >> out.back().file >> out.back().handle;
    } else if (kind == "line") {
      TableBlock::Line l;
      r >> l.colour >> l.a[0] >> l.a[1] >> l.b[0] >> l.b[1];
      out.back().lines.push_back(l);
    } else if (kind == "fill") {
      TableBlock::Fill f;
      r >> f.colour;
      for (auto& p : f.p) r >> p[0] >> p[1];
      out.back().fills.push_back(f);
    } else if (kind == "text") {
      int colour = 0;
      r >> colour;
      std::string text;
      std::getline(r, text);
      out.back().texts.emplace_back(colour, text);
    }
  }
  return out;
}

// The distance of p from the segment a-b.
double offSegment(const double p[2], const double a[2], const double b[2]) {
  double dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1]);
}

// Whether points along the segment a-b (its ends, its middle and between) all lie on segments
// of `on` in the same colour: the two sides may split a border differently.
bool covered(int colour, const double a[2], const double b[2], const std::vector<TableBlock::Line>& on, double tol) {
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    double p[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
    bool hit = false;
    for (const TableBlock::Line& l : on) hit = hit || (l.colour == colour && offSegment(p, l.a, l.b) <= tol);
    if (!hit) return false;
  }
  return true;
}

// CAD writes a table's anonymous block and its proxy graphics from the same cells: what the
// program draws of the table (its graphics, exploded as a conversion does) has the block's
// border lines in the block's colours, its cell fills with their colours, and its texts in the
// colours the block gives them. Colours are compared resolved (ByBlock takes the table's,
// ByLayer the layer's).
TEST(ProxyCorpus, TablesAgreeWithTheirAnonymousBlocks) {
  std::vector<TableBlock> blocks = readTableBlocks();
  ASSERT_GE(blocks.size(), 4u) << "fixtures/table_blocks.txt is missing or short";
  TestEngine engine;
  fileInstallDxfReaders();
  gEngine->loadContinue = 1;
  gEngine->permissiveLoad = 1;
  int checkedFills = 0;
  for (const TableBlock& tb : blocks) {
    SCOPED_TRACE(tb.file + " " + tb.handle);
    const std::string file = std::string(RVX_CORPUS_DIR) + "/dxf/ascii/" + tb.file;
    DrawingDb* db = dbLoadDrawing(file.c_str(), 1, 1);
    // Releases the reader leaves to the DWG kit come through the kit's rewrite, as in a conversion.
    if (!db && (gEngine->errorCode == READ_ERR_R2004 || gEngine->errorCode == READ_ERR_VERSION))
      if (auto tags = ConvertDrawingToTags(file.c_str(), "DXF")) db = dbLoadDrawingTags(std::move(tags), file.c_str());
    ASSERT_NE(db, nullptr) << gEngine->errorCode;
    static EntityHeader h;
    static EntityRecord r;
    DbList* list = db->modelSpaceEntities;
    std::vector<std::string> before;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) before.push_back(handleText(h.handle));
    bool found = false;
    int tableColour = 7;
    DbHandle tableLayer{};
    auto layerColour = [&](const DbHandle& layer) {
      LayerRecord lr{};
      return tblFindLayer(db, &layer, &lr) ? std::abs(int(lr.colour)) : 7;
    };
    dbRewindEntities(list);
    while (!found && dbNextEntity(list, &h, &r)) {
      if (handleText(h.handle) != tb.handle || !isProxy(db, h.kind)) continue;
      found = true;
      tableLayer = h.layer;
      tableColour = h.colour == 256 ? layerColour(h.layer) : h.colour;
      ASSERT_EQ(proxyExplodeGraphics(db, &h, &r, list, PROXY_EXPLODE_LINES, &h.handle), 1);
    }
    ASSERT_TRUE(found);
    // The pieces follow the table in the list.
    std::vector<TableBlock::Line> lines;
    std::vector<TableBlock::Fill> fills;
    std::vector<std::pair<int, std::string>> texts;
    bool after = false;
    dbRewindEntities(list);
    while (dbNextEntity(list, &h, &r)) {
      const std::string name = handleText(h.handle);
      if (name == tb.handle) {
        after = true;
        continue;
      }
      if (!after) continue;
      if (std::find(before.begin(), before.end(), name) != before.end()) break;
      int colour = h.colour == 0 ? tableColour : h.colour;
      if (colour == 256) colour = layerColour(dbHandleIsNull(h.layer) ? tableLayer : h.layer);
      if (h.kind == ENT_LINE) {
        lines.push_back({colour, {r.line.p10[0], r.line.p10[1]}, {r.line.p11[0], r.line.p11[1]}});
      } else if (h.kind == ENT_SOLID) {
        TableBlock::Fill f{colour, {}};
        for (int k = 0; k < 4; ++k) f.p[k][0] = r.quad.corner[k][0], f.p[k][1] = r.quad.corner[k][1];
        fills.push_back(f);
      } else if (h.kind == ENT_TEXT) {
        texts.emplace_back(colour, r.text.text);
      }
    }
    ASSERT_FALSE(lines.empty());
    double size = 0;
    for (const TableBlock::Line& l : tb.lines) size = std::max({size, std::fabs(l.a[0]), std::fabs(l.a[1])});
    const double tol = 1e-6 * (size + 1);
    // Every border of the block is drawn in its colour, and nothing else is drawn as a border.
    for (const TableBlock::Line& l : tb.lines)
      EXPECT_TRUE(covered(l.colour, l.a, l.b, lines, tol))
          << "block line in colour " << l.colour << " from " << l.a[0] << "," << l.a[1] << " to " << l.b[0] << ","
          << l.b[1] << " is not drawn so";
    for (const TableBlock::Line& l : lines)
      EXPECT_TRUE(covered(l.colour, l.a, l.b, tb.lines, tol))
          << "drawn line in colour " << l.colour << " from " << l.a[0] << "," << l.a[1] << " to " << l.b[0] << ","
          << l.b[1] << " is not in the block";
    // Each cell fill of the block is a fill of the same corners in its colour.
    for (const TableBlock::Fill& want : tb.fills) {
      bool match = false;
      for (const TableBlock::Fill& got : fills) {
        bool all = got.colour == want.colour;
        for (const auto& p : want.p) {
          bool corner = false;
          for (const auto& q : got.p) corner = corner || std::hypot(p[0] - q[0], p[1] - q[1]) <= tol;
          all = all && corner;
        }
        match = match || all;
      }
      EXPECT_TRUE(match) << "the fill in colour " << want.colour << " at " << want.p[0][0] << "," << want.p[0][1]
                         << " is not drawn so";
      ++checkedFills;
    }
    EXPECT_EQ(fills.size(), tb.fills.size());
    // Each word of a text of the block is in a drawn text of the same colour.
    for (const auto& [colour, text] : tb.texts) {
      std::istringstream words(text);
      std::string word;
      while (words >> word) {
        bool match = false;
        for (const auto& [c, t] : texts) match = match || (c == colour && t.find(word) != std::string::npos);
        EXPECT_TRUE(match) << "\"" << word << "\" of \"" << text << "\" is not drawn in colour " << colour;
      }
    }
    regenDestroyState(db);
    dbClose(db);
  }
  EXPECT_GT(checkedFills, 0) << "no table of the fixtures has a cell fill";
}

}  // namespace
