// The decoder on drawings made by the test writer: exact values, and damage placed on purpose.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/dwg_writer.h"
#include "tests/support/tag_util.h"

using namespace rvx::dwg;

namespace {

// The tags of the first entity of `kind` in the ENTITIES section (without its 0 tag).
std::vector<OwnedTag> entityTags(const Collected& c, const std::string& kind, bool* found) {
  bool inEntities = false;
  std::vector<OwnedTag> out;
  *found = false;
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 2 && k && c.tags[k - 1].str == "SECTION") inEntities = t.str == "ENTITIES";
    if (!inEntities || t.code != 0 || t.str != kind) continue;
    *found = true;
    for (size_t j = k + 1; j < c.tags.size() && c.tags[j].code != 0; ++j) out.push_back(c.tags[j]);
    break;
  }
  return out;
}

double value(const std::vector<OwnedTag>& tags, int code) {
  for (const OwnedTag& t : tags)
    if (t.code == code && t.type == TagType::Double) return t.d;
  return -999;
}

TEST(DwgFixture, MinimalDrawingDecodesExactly) {
  DwgTestFile f = minimalDrawing();
  Collected c = collectMemory(f.build());
  ASSERT_EQ(c.error, TagError::None);
  EXPECT_EQ(c.warnings, 0u);
  EXPECT_TRUE(c.sawEof);
  // Header: release, and the value written for $LTSCALE.
  ASSERT_GT(c.tags.size(), 10u);
  EXPECT_EQ(c.tags[3].str, "AC1015");
  bool ltscale = false;
  for (size_t k = 0; k + 1 < c.tags.size(); ++k)
    if (c.tags[k].code == 9 && c.tags[k].str == "$LTSCALE") ltscale = c.tags[k + 1].d == 2.5;
  EXPECT_TRUE(ltscale);

  bool found;
  auto line = entityTags(c, "LINE", &found);
  ASSERT_TRUE(found);
  const std::pair<int, double> want[] = {{10, 1.5}, {20, -2.0}, {30, 0.0}, {11, 11.25}, {21, 7.0}, {31, 0.0}};
  for (auto [code, v] : want) EXPECT_EQ(value(line, code), v) << code;
  bool layer = false, owner = false;
  for (const OwnedTag& t : line) {
    if (t.code == 8) layer = t.str == "0";
    if (t.code == 330) owner = t.h == 0x18;
  }
  EXPECT_TRUE(layer);
  EXPECT_TRUE(owner);
  auto circle = entityTags(c, "CIRCLE", &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(value(circle, 10), 4.0);
  EXPECT_EQ(value(circle, 20), 5.0);
  EXPECT_EQ(value(circle, 40), 2.75);

  // Tables: layer "0" with its colour, the two space blocks.
  int layers = 0, blocks = 0;
  for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
    if (c.tags[k].code == 0 && c.tags[k].str == "LAYER") ++layers;
    if (c.tags[k].code == 0 && c.tags[k].str == "BLOCK") ++blocks;
  }
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(blocks, 2);
}

TEST(DwgFixture, ObjectMapOfManyChunksReachesEveryEntityInChainOrder) {
  // 3000 objects need a dozen map chunks of at most 2032 bytes, each counting from zero.
  const size_t lines = 3000;
  Collected c = collectMemory(lineDrawing(lines).build());
  ASSERT_EQ(c.error, TagError::None);
  EXPECT_EQ(c.warnings, 0u);
  EXPECT_TRUE(c.sawEof);
  std::vector<uint64_t> handles;
  bool inEntities = false;
  for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 2 && k && c.tags[k - 1].str == "SECTION") inEntities = t.str == "ENTITIES";
    if (inEntities && t.code == 0 && t.str == "LINE" && c.tags[k + 1].code == 5) handles.push_back(c.tags[k + 1].h);
  }
  ASSERT_EQ(handles.size(), lines);
  for (size_t k = 0; k < lines; ++k) ASSERT_EQ(handles[k], 0x20 + k) << k;
}

// A LINE of the minimal drawing's (1.5, -2) to (11.25, 7), its z values and thickness zero.
void farLineData(DwgBitWriter& w, const void*) {
  w.B(1);
  w.RD(1.5);
  w.BB(3);
  w.RD(11.25);
  w.RD(-2.0);
  w.BB(3);
  w.RD(7.0);
  w.B(1);
  w.B(1);
}

TEST(DwgFixture, EntitiesOfHandlesNearAndFarAreFoundInTheirOrder) {
  // A third model-space LINE, not on the chain of the other two (its neighbouring handles are
  // not entities), follows them; the handles of a drawing may lie close together or far apart.
  const uint64_t far[] = {0x30, 0x1234, 0x100000, 0xFFFFFFFFull, 0x7FFFFFFFFFFFull};
  for (uint64_t h : far) {
    SCOPED_TRACE(h);
    DwgTestFile f = minimalDrawing();
    f.objects.push_back(makeObject(19, h, true, 2, 0, farLineData, nullptr, nullptr));
    Collected c = collectMemory(f.build());
    ASSERT_EQ(c.error, TagError::None);
    EXPECT_EQ(c.warnings, 0u);
    // Each entity's kind, handle and layer: the layer is the record 0x10, named by handle.
    std::vector<std::tuple<std::string, uint64_t, std::string>> got;
    bool inEntities = false;
    for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
      const OwnedTag& t = c.tags[k];
      if (t.code == 2 && k && c.tags[k - 1].str == "SECTION") inEntities = t.str == "ENTITIES";
      if (inEntities && t.code == 0 && c.tags[k + 1].code == 5) got.emplace_back(t.str, c.tags[k + 1].h, "?");
      if (inEntities && t.code == 8 && !got.empty()) std::get<2>(got.back()) = t.str;
    }
    const std::vector<std::tuple<std::string, uint64_t, std::string>> want = {
        {"LINE", 0x20, "0"}, {"CIRCLE", 0x21, "0"}, {"LINE", h, "0"}};
    EXPECT_EQ(got, want);
    // The records the tables and blocks reach by handle: layer "0" and the two space blocks.
    int layers = 0, blocks = 0;
    for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
      if (c.tags[k].code == 0 && c.tags[k].str == "LAYER") ++layers;
      if (c.tags[k].code == 0 && c.tags[k].str == "BLOCK_RECORD") ++blocks;
    }
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(blocks, 2);
  }
}

TEST(DwgFixture, EveryEntityAfterDamagedOnesKeepsItsOwnNameAndSubclasses) {
  // LINEs and CIRCLEs, some of them damaged so that they are read part way and then dropped
  // (the first CIRCLE among them); every entity that stays names its kind and the subclasses
  // of its kind.
  const size_t n = 40;
  DwgTestFile f = lineDrawing(n);
  std::vector<std::pair<uint64_t, std::string>> kept;
  size_t damaged = 0;
  for (size_t k = 0; k < n; ++k) {
    uint64_t h = 0x20 + k;
    ASSERT_EQ(f.objects[20 + k].handle, h);
    if (k % 3 == 1) {
      if (k % 2)
        f.objects[20 + k] = makeObject(18, h, true, 2, 0, circleData, nullptr, nullptr, 20);
      else
        f.objects[20 + k] = makeObject(19, h, true, 2, 0, farLineData, nullptr, nullptr, 20);
      ++damaged;
    } else if (k % 4 == 2) {
      f.objects[20 + k] = makeObject(18, h, true, 2, 0, circleData, nullptr, nullptr);
      kept.emplace_back(h, "CIRCLE");
    } else {
      kept.emplace_back(h, "LINE");
    }
  }
  Collected c = collectMemory(f.build());
  ASSERT_EQ(c.error, TagError::None);
  EXPECT_EQ(c.warnings, damaged);
  struct Seen {
    std::string kind;
    uint64_t handle = 0;
    std::vector<std::string> subclasses;
  };
  std::vector<Seen> seen;
  bool inEntities = false;
  for (size_t k = 0; k + 1 < c.tags.size(); ++k) {
    const OwnedTag& t = c.tags[k];
    if (t.code == 2 && k && c.tags[k - 1].str == "SECTION") inEntities = t.str == "ENTITIES";
    if (!inEntities) continue;
    if (t.code == 0 && c.tags[k + 1].code == 5) seen.push_back({t.str, c.tags[k + 1].h, {}});
    if (t.code == 100 && !seen.empty()) seen.back().subclasses.push_back(t.str);
  }
  ASSERT_EQ(seen.size(), kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].handle, kept[k].first);
    EXPECT_EQ(seen[k].kind, kept[k].second);
    std::vector<std::string> want = {"AcDbEntity", kept[k].second == "LINE" ? "AcDbLine" : "AcDbCircle"};
    EXPECT_EQ(seen[k].subclasses, want);
  }
}

// The minimal drawing's LINE (handle 20) is left out with one warning of `code`, and the
// CIRCLE after it still read.
void expectOnlyTheLineSkipped(const std::string& bytes, TagError code) {
  TagError err;
  auto src = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  ASSERT_TRUE(src);
  Collected c = collect(src.get());
  ASSERT_EQ(c.error, TagError::None);
  ASSERT_EQ(src->warningCount(), 1u);
  EXPECT_EQ(src->warnings()[0].code, code);
  EXPECT_EQ(src->warnings()[0].handle, 0x20u);
  bool found;
  entityTags(c, "LINE", &found);
  EXPECT_FALSE(found);
  entityTags(c, "CIRCLE", &found);
  EXPECT_TRUE(found);
}

TEST(DwgFixture, ObjectWithBadCrcIsSkippedAndReported) {
  DwgTestFile f = minimalDrawing();
  std::string bytes = f.build();
  // Flip a byte in the middle of the LINE object.
  size_t lineAt = 0;
  {
    DwgTestFile probe = minimalDrawing();
    std::string all = probe.build();
    const TestObject& line = probe.objects[20];
    ASSERT_EQ(line.handle, 0x20u);
    lineAt = all.find(std::string(line.bytes.begin(), line.bytes.end()));
    ASSERT_NE(lineAt, std::string::npos);
    lineAt += line.bytes.size() / 2;
  }
  bytes[lineAt] = char(bytes[lineAt] ^ 0x10);
  expectOnlyTheLineSkipped(bytes, TagError::CrcMismatch);
}

TEST(DwgFixture, ObjectNotEndingWhereItsSizeSaysIsSkipped) {
  DwgTestFile f = minimalDrawing();
  // The LINE's data runs 20 bits past the handle-stream start it records.
  f.objects[20] = makeObject(
      19, 0x20, true, 2, 0,
      [](DwgBitWriter& w, const void*) {
        w.B(0);
        for (int k = 0; k < 3; ++k) {
          w.RD(1.0);
          w.BB(3);
          w.RD(2.0);
        }
        w.B(1);
        w.B(1);
      },
      nullptr, nullptr, 20);
  std::string bytes = f.build();
  expectOnlyTheLineSkipped(bytes, TagError::BadObject);
}

TEST(DwgFixture, EveryTruncationFailsCleanly) {
  std::string bytes = minimalDrawing().build();
  for (size_t n = 6; n < bytes.size(); n += 7) {
    Collected c = collectMemory(bytes.substr(0, n));
    // The object map sits at the end, so any cut loses it or the sections before it.
    EXPECT_NE(c.error, TagError::None) << n;
    EXPECT_TRUE(c.tags.empty()) << n;
  }
}

TEST(DwgFixture, DamagedSectionCrcIsOnlyAWarning) {
  std::string bytes = minimalDrawing().build();
  // The last byte of the header variables' trailing unknowns: data no variable uses.
  uint32_t addr = uint32_t(uint8_t(bytes[0x1A])) | uint32_t(uint8_t(bytes[0x1B])) << 8;
  uint32_t size = uint32_t(uint8_t(bytes[addr + 16])) | uint32_t(uint8_t(bytes[addr + 17])) << 8;
  bytes[addr + 20 + size - 1] = char(bytes[addr + 20 + size - 1] ^ 0x01);
  TagError err;
  auto src = openTagSourceMemory(bytes.data(), bytes.size(), &err);
  ASSERT_TRUE(src);
  Collected c = collect(src.get());
  EXPECT_EQ(c.error, TagError::None);
  ASSERT_EQ(src->warningCount(), 1u);
  EXPECT_EQ(src->warnings()[0].code, TagError::CrcMismatch);
  bool found;
  entityTags(c, "LINE", &found);
  EXPECT_TRUE(found);
}

}  // namespace
