// What a conversion could not do for a drawing is told on standard error, one line per thing,
// naming the drawing and the thing: fonts drawn with a stand-in, external references that are
// missing or unreadable, solid models that could not be read, damaged objects passed over. The
// image is still written, and a thing met many times is told once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"
#include "tests/support/temp_tree.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

std::string notesFixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/notes/" + name; }

size_t countMatching(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex re(pattern);
  size_t n = 0;
  for (const std::string& l : lines) n += std::regex_search(l, re);
  return n;
}

class RvxNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("out");
    sandbox.setting("OutputLayout", 0);
    // External references are sought beside the fixtures.
    sandbox.settingText("Xref", (std::string(RVX_CONVERT_FIXTURES) + "/notes").c_str());
    // A font set with no faces at all: a TrueType face that is not there stays missing,
    // whatever stand-ins the machine's fonts could offer.
    std::ofstream(tree.at("fonts.conf")) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  }
  // Converts the drawing with /Hide; the lines it says about the drawing on standard error.
  std::vector<std::string> convert(const std::string& drawing) {
    std::string name = fs::path(drawing).filename().string();
    std::string out = tree.at("out/" + fs::path(drawing).stem().string() + ".png");
    ProcessResult r =
        sandbox.run({"/InFile", drawing, "/OutFile", out, "/Hide"}, {{"FONTCONFIG_FILE", tree.at("fonts.conf")}});
    // What could not be done is told; the drawing itself still converts.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_regular_file(out)) << name;
    // Every line on standard error is about this drawing, named by its path as given.
    std::vector<std::string> lines = linesStarting(r.err, "rvx: " + drawing + ": ");
    EXPECT_EQ(lines.size(), linesStarting(r.err, "").size()) << r.err;
    // The patterns below name the drawing by its file name alone.
    for (std::string& l : lines) l = "rvx: " + name + ": " + l.substr(drawing.size() + 7);
    return lines;
  }
  ProgramSandbox sandbox;
  const TempTree& tree = sandbox.tree;
};

TEST_F(RvxNotes, EachWarningComesFromItsFixtureOnce) {
  struct Case {
    const char* drawing;
    std::vector<std::string> patterns;  // each must match exactly one line
  } cases[] = {
      // The shape font may be named as substituted rather than missing: either way, once.
      {"missing_fonts.dxf",
       {"nosuchfont\\.shx", "^rvx: missing_fonts\\.dxf: TrueType font nosuchface\\.ttf not found"}},
      {"xref_missing.dxf", {"^rvx: xref_missing\\.dxf: external reference parts\\.dxf not found$"}},
      {"xref_broken.dxf", {"^rvx: xref_broken\\.dxf: external reference .*broken_part\\.dxf could not be read"}},
      {"solid_unreadable.dxf", {"^rvx: solid_unreadable\\.dxf: the model of a 3DSOLID could not be read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing);
    std::vector<std::string> lines = convert(notesFixture(c.drawing));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    for (const std::string& p : c.patterns) EXPECT_EQ(countMatching(lines, p), 1u) << p << "\n" << all;
  }
}

// The position of every object of a release-2000 DWG, from its handle map: sections of a
// big-endian size, pairs of handle and offset steps as modular characters, and a CRC.
std::map<uint64_t, size_t> objectOffsets(const std::vector<uint8_t>& b) {
  std::map<uint64_t, size_t> out;
  auto le32 = [&](size_t at) {
    return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
  };
  if (b.size() < 0x19 || std::string(b.begin(), b.begin() + 6) != "AC1015") return out;
  int32_t count = le32(0x15);
  size_t mapAt = 0, mapEnd = 0;
  for (int32_t i = 0; i < count && 0x19 + 9 * (size_t)i + 9 <= b.size(); ++i) {
    size_t rec = 0x19 + 9 * (size_t)i;
    if (b[rec] == 2) mapAt = (size_t)le32(rec + 1), mapEnd = mapAt + (size_t)le32(rec + 5);
  }
  auto modular = [&](size_t& p, bool isSigned) {
    int64_t v = 0;
    int shift = 0;
    while (p < b.size()) {
      uint8_t c = b[p++];
      if (c & 0x80) {
        v |= (int64_t)(c & 0x7F) << shift;
        shift += 7;
        continue;
      }
      if (isSigned && (c & 0x40)) return -(v | (int64_t)(c & 0x3F) << shift);
      return v | (int64_t)(c & 0x7F) << shift;
    }
    return v;
  };
  uint64_t handle = 0;
  int64_t offset = 0;
  for (size_t at = mapAt; at + 2 <= mapEnd && at + 2 <= b.size();) {
    size_t size = (size_t)b[at] << 8 | b[at + 1];
    if (size <= 2) break;
    for (size_t p = at + 2; p < at + size && p < b.size();) {
      handle += (uint64_t)modular(p, false);
      offset += modular(p, true);
      out[handle] = (size_t)offset;
    }
    at += size + 2;
  }
  return out;
}

// A release-2000 DWG (read by the engine itself) with one object's bytes spoilt: the object is
// passed over and the user hears of it.
TEST_F(RvxNotes, DamagedObjectOfADrawingIsTold) {
  ASSERT_FALSE(std::string(RVX_CORPUS_DIR).empty()) << "the corpus of drawings is needed";
  std::string source = std::string(RVX_CORPUS_DIR) + "/dwg/R2000_AC1015/entities-3d.dwg";
  std::vector<uint8_t> b = readBytes(source);
  ASSERT_FALSE(b.empty()) << source;
  std::map<uint64_t, size_t> objects = objectOffsets(b);
  ASSERT_GT(objects.size(), 10u);
  // The last object made (the highest handle): one of the drawing's own entities.
  size_t at = objects.rbegin()->second;
  ASSERT_LT(at + 8, b.size());
  size_t p = at;
  uint32_t size = 0;
  for (int shift = 0; p < b.size(); shift += 15) {  // modular short: 15 bits a step
    uint32_t word = b[p] | b[p + 1] << 8;
    p += 2;
    size |= (word & 0x7FFF) << shift;
    if (!(word & 0x8000)) break;
  }
  ASSERT_GT(size, 4u);
  ASSERT_LT(p + size, b.size());
  b[p + size / 2] ^= 0xFF;
  std::string damaged = tree.at("damaged.dwg");
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
  std::vector<std::string> lines = convert(damaged);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(countMatching(lines,
                          "^rvx: damaged\\.dwg: 1 damaged object \\(entities or table records\\) skipped as "
                          "unreadable$"),
            1u)
      << all;
  // The same drawing undamaged says nothing of the kind.
  std::string whole = tree.at("whole.dwg");
  fs::copy_file(source, whole);
  EXPECT_EQ(countMatching(convert(whole), "skipped as unreadable"), 0u);
}

}  // namespace
