// The reproducers of faults found by fuzzing and hostile testing, each ending quickly with its
// documented result.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/load.h"
#include "engine/core/db_check.h"
#include "engine/core/drawing.h"
#include "engine/core/reader.h"
#include "engine/core/tables.h"
#include "engine/core/work_budget.h"
#include "platform/dwg/readers.h"
#include "platform/dwgkit/kit_convert.h"
#include "tests/hostile/hostile_util.h"
#include "tests/support/read_file.h"

using namespace hostile;

namespace {

class Repro : public Tree {};

// Blocks that insert the next block ten times over seven levels ask for 10^7 lines: the drawing
// is refused as too complex, no image is written, and the run goes on to the next drawing. The
// run is given a lower bound on the work of a drawing than the default, which the fan-out
// passes all the same (the small drawing after it stays far below it), so that the run ends in
// a fraction of the time; the note names that bound.
TEST_F(Repro, BlockFanoutFailsAsTooComplexAndTheRunGoesOn) {
  setting("OutputLayout", 0);
  tree.file("in/a.dxf", readFile(fixture("block-fanout-1e7-inserts.dxf")));
  tree.file("in/b.dxf", readFile(convertFixture("model_only.dxf")));
  sandbox.env["RVX_DRAWING_WORK_LIMIT"] = "500000";
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png"});
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Converting a.dxf ... Failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Converting b.dxf ... Completed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: a.dxf: too complex to draw (more than 500000 drawing steps)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("rvx: b.dxf:"), std::string::npos) << r.err;
  expectOutputs({"b.png"});
}

// Shape fonts whose subshapes call each other twice per level: a 200-character TEXT through
// them is refused the same way, for the hand-made font and the one the fuzzer found (its first
// byte is the fuzzer's choice of font kind, 0 = shape font; the rest is the font file). The
// work is stopped where the bound is passed, not at the end of a blow-up that runs for minutes:
// the tests' build of the program says what each drawing spent.
TEST_F(Repro, SubshapeBlowupFontsFailAsTooComplex) {
  std::string found = readFile(fixture("fuzz_shx_font-timeout-6a6f5ce1.bin"));
  ASSERT_FALSE(found.empty());
  ASSERT_EQ(found[0], '\0');
  struct Case {
    const char* folder;
    std::string font;
  } cases[] = {{"made", readFile(fixture("shx-subshape-blowup.shx"))}, {"fuzzed", found.substr(1)}};
  setting("OutputLayout", 0);
  for (const Case& c : cases) {
    std::string dir = std::string("in/") + c.folder;
    tree.dir(dir);
    tree.file(dir + "/shx-subshape-blowup.shx", c.font);
    tree.file(dir + "/text.dxf", readFile(fixture("shx-subshape-blowup-text.dxf")));
    settingText("Shx", tree.at(dir).c_str());
    std::string out = tree.at(std::string("out/") + c.folder + ".png");
    std::string spentFile = tree.at(std::string(c.folder) + ".spent");
    sandbox.env["RVX_WORK_SPENT_FILE"] = spentFile;
    RunOptions options;
    options.timeLimit = 300;
    RunResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx_worker_faults",
                             {"/InFile", tree.at(dir + "/text.dxf"), "/OutFile", out, "/Hide"}, env(), options);
    ASSERT_NE(r.status, -2) << c.folder << ": the run did not end";
    EXPECT_EQ(r.status, 1) << c.folder << r.err;
    EXPECT_NE(r.err.find("rvx: " + tree.at(dir + "/text.dxf") + ": too complex to draw"), std::string::npos)
        << c.folder << r.err;
    EXPECT_FALSE(tree.exists(std::string("out/") + c.folder + ".png")) << c.folder;
    std::istringstream spent(readFile(spentFile));
    std::string name;
    unsigned long long units = 0, bound = 0, steps = 0;
    ASSERT_TRUE(spent >> name >> units >> bound >> steps) << c.folder << ": the drawing's cost was not recorded";
    EXPECT_EQ(name, "text.dxf");
    ASSERT_GT(bound, 0u);
    EXPECT_GT(units, bound) << c.folder;
    // Stopped at the bound: what is spent after it (the steps that see it passed) is a sliver.
    EXPECT_LE(units, bound + bound / 100) << c.folder << ": the work went on past its bound";
    // And the font's steps were all counted: measuring and drawing have an allowance each, of
    // which a unit is so many steps.
    EXPECT_GT(steps, 0u) << c.folder;
    EXPECT_LE(steps, 2 * (bound + bound / 100) * kShapeStepsPerUnit) << c.folder << ": the font ran on uncounted";
  }
  expectOutputs({});
}

// An R12 file whose LTYPE table names ByLayer first still loads into a drawing whose linetype
// table has Continuous first and ByBlock, ByLayer last, as every drawing must.
TEST_F(Repro, LinetypeTableKeepsItsOrderWhateverTheFileSays) {
  LoadDrawing(fixture("fuzz_dxf_load-ltype-bylayer-order.min.dxf").c_str());
  ASSERT_NE(g_drawing, nullptr);
  std::vector<std::string> problems;
  EXPECT_EQ(dbCheckDrawing(g_drawing, &problems), 0) << (problems.empty() ? "" : problems[0]);
  std::vector<std::string> names;
  LinetypeRecord* lt = new LinetypeRecord;
  tblRewindLinetypes(g_drawing);
  while (tblNextLinetype(g_drawing, lt)) names.push_back(lt->name);
  delete lt;
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "Continuous");
  EXPECT_EQ(names[names.size() - 2], "ByBlock");
  EXPECT_EQ(names.back(), "ByLayer");
  CloseDrawing();
}

// HATCH with extended data before its group 91: the kit's whole road (read, rewrite as release
// 2000) and the engine's load of the copy and of the file itself give sound drawings. The leak
// this reproduces is seen only in the sanitizer build, whose leak check fails the test when part
// of the hatch is lost; the plain build checks only that the drawings are sound.
TEST_F(Repro, HatchWithExtendedDataBeforeItsLoopCountLoadsSoundly) {
  LoadDrawing(convertFixture("model_only.dxf").c_str());  // starts the engine
  ASSERT_NE(g_drawing, nullptr);
  CloseDrawing();
  for (const char* name : {"fuzz_dwgkit-leak-hatch.min.dxf", "leak-hatch-xdata-then-91.dxf"}) {
    std::string data = readFile(fixture(name));
    ASSERT_FALSE(data.empty()) << name;
    std::string copy;
    auto d = rvx::dwgkit::readDrawingImage(reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr);
    ASSERT_TRUE(d) << name;
    rvx::dwg::DxfTextWriter w([&copy](const char* p, size_t n) {
      copy.append(p, n);
      return true;
    });
    rvx::dwgkit::rewriteAsR2000(*d, w, 1252);
    for (const std::string* image : {&copy, &data}) {
      DrawingDb* db = dbLoadDrawingMemory(image->data(), image->size(), "hatch.dxf");
      if (image == &data && !db) continue;  // the file itself may be refused; the copy may not
      ASSERT_NE(db, nullptr) << name;
      std::vector<std::string> problems;
      EXPECT_EQ(dbCheckDrawing(db, &problems), 0) << name << (problems.empty() ? "" : ": " + problems[0]);
      dbClose(db);
    }
  }
}

}  // namespace
