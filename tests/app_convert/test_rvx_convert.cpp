// The program end to end: command-line runs that convert drawings into files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/load.h"
#include "tests/support/temp_tree.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const char* name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

// Whether the fixture loads in process (the program links the same libraries).
bool fixtureLoads() {
  LoadDrawing(fixture("two_layouts.dxf").c_str());
  // Success shows only in the global `g_drawing`, so it is read before `CloseDrawing` is called.
  bool ok = g_drawing != nullptr;
  CloseDrawing();
  return ok;
}

// Bare names of the direct entries, subfolders included and not descended into. A folder that
// cannot be opened gives an empty set through `ec` instead of throwing, so an empty result does
// not prove that the folder exists. The set makes comparisons independent of directory order.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

class RvxConvert : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so settings carry over only between the
  // runs inside one test.
  void SetUp() override { tree.dir("out"); }

  // With `program` empty the sandbox chooses the program; otherwise the given path is run under
  // the same environment. The map is a copy, so `sandbox.env` itself stays unchanged.
  ProcessResult run(const std::vector<std::string>& args, const std::string& program = "") {
    std::map<std::string, std::string> env = sandbox.env;
    env["RASTELLE_DATA"] = tree.at("nodata");  // no data folder: the program's own settings only
    return program.empty() ? sandbox.run(args, env) : RunProgram(program, args, env);
  }
  // No temporary folder of a run is left behind.
  void expectNoTemporaries() {
    // Looks only at the top level of the tree, so a name containing "rvx" inside a subfolder such
    // as `out` is not noticed.
    for (const std::string& name : filesIn(tree.path())) EXPECT_EQ(name.find("rvx"), std::string::npos) << name;
  }

  ProgramSandbox sandbox;
  // Must stay declared after `sandbox`: members are initialised in declaration order, and this
  // refers into that object.
  const TempTree& tree = sandbox.tree;
};

TEST_F(RvxConvert, EveryFormatIsWrittenUnderItsName) {
  ASSERT_TRUE(fixtureLoads()) << "the fixture drawing does not load";
  sandbox.setting("OutputLayout", 0);
  // `magic` holds the leading bytes expected in the file. It is empty for tga, which has no
  // signature at its start; its header bytes are checked after the loop.
  struct Case {
    const char* ext;
    std::vector<uint8_t> magic;
  } cases[] = {
      {"bmp", {'B', 'M'}},           {"png", {0x89, 'P', 'N', 'G'}},    {"jpg", {0xFF, 0xD8}},
      {"gif", {'G', 'I', 'F', '8'}}, {"tif", {'I', 'I', 42, 0}},        {"pcx", {0x0A, 5}},
      {"emf", {1, 0, 0, 0}},         {"wmf", {0xD7, 0xCD, 0xC6, 0x9A}}, {"tga", {}}};  // wmf: the placeable key
  for (const Case& c : cases) {
    std::string out = tree.at(std::string("out/x.") + c.ext);
    ProcessResult r = run({"/InFile", fixture("two_layouts.dxf"), "/OutFile", out});
    EXPECT_EQ(r.status, 0) << c.ext << r.err;
    EXPECT_EQ(r.out, "Converting two_layouts.dxf ... Completed\n") << c.ext;
    std::vector<uint8_t> b = readBytes(out);
    // Ends the test on a short file, so the byte reads below, and those of the tga header later,
    // stay inside the vector.
    ASSERT_GE(b.size(), 18u) << c.ext;
    for (size_t i = 0; i < c.magic.size(); i++) EXPECT_EQ(b[i], c.magic[i]) << c.ext << " byte " << i;
  }
  // TGA: colour-mapped, type 1.
  std::vector<uint8_t> tga = readBytes(tree.at("out/x.tga"));
  EXPECT_EQ(tga[1], 1);
  EXPECT_EQ(tga[2], 1);
  // One file for each of the nine cases, so no run left an extra file beside its output.
  EXPECT_EQ(filesIn(tree.at("out")).size(), 9u);
  expectNoTemporaries();
}

TEST_F(RvxConvert, BitmapHasInkOnThePage) {
  sandbox.setting("OutputLayout", 0);
  std::string out = tree.at("out/plan.bmp");
  ProcessResult r = run({"/InFile", fixture("two_layouts.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> b = readBytes(out);
  // The pixels of an 8-bit BMP start after a 14-byte file header, a 40-byte info header and 256
  // palette entries of 4 bytes: 14 + 40 + 1024 = 1078.
  ASSERT_GT(b.size(), 1078u);
  // The pixel offset is stored low byte first: 54 + (4 << 8) = 1078.
  EXPECT_EQ(b[10] | (b[11] << 8), 1078);
  size_t ink = 0;
  for (size_t i = 1078; i < b.size(); i++)
    if (b[i] != 7 && b[i] != 255) ink++;
  EXPECT_GT(ink, 100u);
}

TEST_F(RvxConvert, BlackAndWhiteBitmapIsOneBit) {
  ASSERT_TRUE(fixtureLoads()) << "the fixture drawing does not load";
  sandbox.setting("OutputLayout", 0);
  sandbox.setting("OutputColor", 2);
  std::string out = tree.at("out/bw.bmp");
  ProcessResult r = run({"/InFile", fixture("model_only.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> b = readBytes(out);
  ASSERT_GT(b.size(), 62u);
  // With two palette entries the pixels start at 14 + 40 + 2 * 4 = 62, which fits in the low byte
  // of the offset.
  EXPECT_EQ(b[10], 62);
  EXPECT_EQ(b[28], 1);
  // `/Hide` suppresses the "Converting ..." line that runs without it print.
  EXPECT_EQ(r.out, "");
}

TEST_F(RvxConvert, LayoutModesGiveTheirFileSets) {
  ASSERT_TRUE(fixtureLoads()) << "the fixture drawing does not load";
  struct Case {
    int mode;
    const char* name;
    std::set<std::string> files;
  } cases[] = {{0, "", {"plan.png"}},
               {1, "", {"plan_Model.png", "plan_Layout1.png", "plan_Layout2.png"}},
               {2, "Layout2", {"plan.png"}},
               {3, "", {"plan_Layout1.png", "plan_Layout2.png"}}};
  for (const Case& c : cases) {
    // Each mode writes to its own folder, so the listing compared below cannot contain another
    // mode's files.
    std::string dir = "out/m" + std::to_string(c.mode);
    tree.dir(dir);
    sandbox.setting("OutputLayout", (uint32_t)c.mode);
    // Written on every pass, even when empty, so that "Layout2" from mode 2 is not still set for
    // mode 3.
    sandbox.settingText("OutputLayoutName", c.name);
    ProcessResult r = run({"/InFile", fixture("two_layouts.dxf"), "/OutFile", tree.at(dir + "/plan.png")});
    EXPECT_EQ(r.status, 0) << c.mode << r.err;
    EXPECT_EQ(filesIn(tree.at(dir)), c.files) << "mode " << c.mode;
  }
}

TEST_F(RvxConvert, FolderRunTranscript) {
  ASSERT_TRUE(fixtureLoads()) << "the fixture drawing does not load";
  tree.dir("in");
  fs::copy_file(fixture("two_layouts.dxf"), tree.at("in/a.dxf"));
  tree.file("in/b.dxf", "not a drawing at all\n");
  fs::copy_file(fixture("model_only.dxf"), tree.at("in/c.dxf"));
  sandbox.setting("OutputLayout", 3);  // c.dxf has no paper space: nothing is written for it
  // `out/img` is not created here, so the run has to make it.
  ProcessResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out/img"), "/OutFormat", "png"});
  EXPECT_EQ(r.out,
            "Verifying input and output... 3 files\n"
            "Converting a.dxf ... Completed\n"
            "Converting b.dxf ... Invalid file\n"
            "Converting c.dxf ... Failed\n");
  // One failed file is enough for status 1, although a.dxf was converted and the run went on after
  // b.dxf.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(filesIn(tree.at("out/img")), (std::set<std::string>{"a_Layout1.png", "a_Layout2.png"}));
  expectNoTemporaries();
}

TEST_F(RvxConvert, OutputNamingTheInputNeverOverwritesIt) {
  tree.dir("d");
  fs::copy_file(fixture("model_only.dxf"), tree.at("d/plan.dxf"));
  std::vector<uint8_t> before = readBytes(tree.at("d/plan.dxf"));
  sandbox.setting("OutputLayout", 0);
  // An output named .dxf names no image format: refused before anything is read.
  ProcessResult r = run({"/InFile", tree.at("d/plan.dxf"), "/OutFile", tree.at("d/plan.dxf")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(readBytes(tree.at("d/plan.dxf")), before);
  EXPECT_EQ(filesIn(tree.at("d")), (std::set<std::string>{"plan.dxf"}));
  // A drawing under an image's name, converted onto itself: the conversion refuses to write.
  fs::rename(tree.at("d/plan.dxf"), tree.at("d/plan.png"));
  // The .png name passes the format check that gave status 2 above, so this run gets as far as the
  // conversion and ends with 1. Renaming keeps the bytes, so `before` still applies.
  r = run({"/InFile", tree.at("d/plan.png"), "/OutFile", tree.at("d/plan.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readBytes(tree.at("d/plan.png")), before);
  EXPECT_EQ(filesIn(tree.at("d")), (std::set<std::string>{"plan.png"}));
}

TEST_F(RvxConvert, MissingDataFileIsReportedOnceAndEndsTheRun) {
  // A copy of the program in a folder without vexinit.dat, with no data folder either.
  tree.dir("prog");
  std::string prog = tree.at("prog/rvx");
  fs::copy_file(std::string(RVX_BIN_DIR) + "/rvx", prog);
  fs::permissions(prog, fs::perms::owner_all);
  tree.dir("in");
  fs::copy_file(fixture("model_only.dxf"), tree.at("in/a.dxf"));
  fs::copy_file(fixture("model_only.dxf"), tree.at("in/b.dxf"));
  ProcessResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "bmp"}, prog);
  EXPECT_EQ(r.status, 3);
  size_t first = r.err.find("Rastelle\nLost vexinit.dat\nPlease contact ");
  EXPECT_NE(first, std::string::npos) << r.err;
  // "Lost vexinit.dat" begins 9 characters after `first`, behind "Rastelle" and its newline.
  // Starting at 20 is already inside that occurrence, so only a second report could match.
  EXPECT_EQ(r.err.find("Lost vexinit.dat", first + 20), std::string::npos);
  // Two files are counted but b.dxf is never announced: the run stops at the first one.
  EXPECT_EQ(r.out, "Verifying input and output... 2 files\nConverting a.dxf ... Failed\n");
  EXPECT_TRUE(filesIn(tree.at("out")).empty());
}

// A host drawing with a reference drawing attached beside its own ink: both drawings' lines
// reach the bitmap, each where the host places it (host x -30..-10, reference x 0..20).
TEST_F(RvxConvert, ReferenceDrawingInkJoinsTheHostsInTheImage) {
  sandbox.setting("OutputLayout", 0);
  sandbox.settingText("Xref", RVX_CONVERT_FIXTURES);
  std::string out = tree.at("out/pair.bmp");
  ProcessResult r = run({"/InFile", fixture("xref_host.dxf"), "/OutFile", out, "/Hide"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> b = readBytes(out);
  ASSERT_GT(b.size(), 1078u);
  ASSERT_EQ(b[28], 8);
  const int w = b[18] | b[19] << 8, h = b[22] | b[23] << 8;
  // BMP rows are padded to a multiple of 4 bytes: a width of 101 gives 104, and 100 stays 100.
  const size_t stride = (size_t(w) + 3) & ~size_t(3);
  ASSERT_GE(b.size(), 1078 + stride * size_t(h));
  struct Box {
    // Inverted start values, so the first pixel counted sets all four sides.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long ink = 0;
  } host, part;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t c = b[1078 + stride * size_t(y) + size_t(x)];
      // The palette index tells the drawings apart: 1 is the host's ink, 3 the reference's, and
      // other pixels are skipped.
      Box* k = c == 1 ? &host : c == 3 ? &part : nullptr;
      if (!k) continue;
      ++k->ink;
      k->x0 = std::min(k->x0, x), k->x1 = std::max(k->x1, x), k->y0 = std::min(k->y0, y), k->y1 = std::max(k->y1, y);
    }
  ASSERT_GT(host.ink, 1000);
  ASSERT_GT(part.ink, 1000);
  // The same eleven lines side by side: equal boxes on the same rows, the reference to the right
  // with a gap of half a box between.
  EXPECT_EQ(host.ink, part.ink);
  EXPECT_EQ(host.y0, part.y0);
  EXPECT_EQ(host.y1, part.y1);
  const int width = host.x1 - host.x0;
  EXPECT_NEAR(part.x1 - part.x0, width, 2);
  // The host spans 20 units and the gap from -10 to 0 is 10, so a box 400 pixels wide calls for a
  // gap of 200, give or take 3.
  EXPECT_NEAR(part.x0 - host.x1, width / 2.0, 3);
}

}  // namespace
