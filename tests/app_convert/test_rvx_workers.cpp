// Folder runs converted in worker processes: the console lines come in the order of the input
// list whatever order the workers finish in, the images are those of a run in one process, and a
// drawing whose worker dies or stops answering fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"
#include "platform/win/registry.h"
#include "tests/support/temp_tree.h"
#include "tests/support/read_file.h"

namespace fs = std::filesystem;

namespace {

std::string fixture(const std::string& name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

// The files below a folder: name, and a digest of the bytes with their count.
using FileDigests = std::map<std::string, std::pair<size_t, size_t>>;
FileDigests filesUnder(const std::string& dir) {
  FileDigests out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    std::string bytes = readFile(e.path().string());
    out[fs::relative(e.path(), dir).string()] = {bytes.size(), std::hash<std::string>()(bytes)};
  }
  return out;
}

class RvxWorkers : public ::testing::Test {
 protected:
  // A folder of drawings whose conversions take different times, so that workers finish out of
  // order: two sample drawings and two fixtures, a drawing cut short (fails), a file that is
  // not a drawing (invalid), in names that sort in a known order.
  void SetUp() override {
    // The model of each drawing, under the drawing's own name.
    tree.file("registry.ini", "[software\\QuorvaneSoftware\\RastellePro\\Settings]\nOutputLayout=dword:00000000\n");
    tree.dir("in");
    std::string whole = readFile(fixture("two_layouts.dxf"));
    size_t entities = whole.find("ENTITIES");
    ASSERT_NE(entities, std::string::npos);
    fs::copy_file(std::string(RVX_SOURCE_DIR) + "/samples/plan_r12.dxf", tree.at("in/a_plan.dxf"));
    tree.file("in/b_cut.dxf", whole.substr(0, entities + 200));
    fs::copy_file(fixture("model_only.dxf"), tree.at("in/c_model.dxf"));
    tree.file("in/d_text.dxf", "not a drawing at all\n");
    fs::copy_file(std::string(RVX_SOURCE_DIR) + "/samples/curves_r2000.dxf", tree.at("in/e_curves.dxf"));
    fs::copy_file(fixture("two_layouts.dxf"), tree.at("in/f_layouts.dxf"));
    expected = {"Converting a_plan.dxf ... Completed",   "Converting b_cut.dxf ... Failed",
                "Converting c_model.dxf ... Completed",  "Converting d_text.dxf ... Invalid file",
                "Converting e_curves.dxf ... Completed", "Converting f_layouts.dxf ... Completed"};
  }

  // Runs the program, or the tests' build of it whose workers fail on demand (`faults`).
  ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {},
                    bool faults = false) {
    std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("registry.ini")},
                                              {"XDG_RUNTIME_DIR", tree.path()},
                                              {"TMPDIR", tree.path()},
                                              {"RVX_WORKER_FAULT", ""},
                                              {"RVX_DRAWING_TIME_LIMIT", ""}};
    for (auto& [k, v] : extra) env[k] = v;
    return RunProgram(std::string(RVX_BIN_DIR) + (faults ? "/rvx_worker_faults" : "/rvx"), args, env);
  }

  ProcessResult folderRun(const std::string& out, const std::string& jobs, const std::string& format = "png",
                          std::map<std::string, std::string> extra = {}, bool faults = false) {
    std::vector<std::string> args = {"/InFolder", tree.at("in"), "/OutFolder", tree.at(out), "/OutFormat", format};
    if (!jobs.empty()) args.insert(args.end(), {"/Jobs", jobs});
    return run(args, extra, faults);
  }

  void expectNoTemporaries() {
    for (auto& e : fs::directory_iterator(tree.path()))
      EXPECT_EQ(e.path().filename().string().rfind("rvx-", 0), std::string::npos) << e.path();
    for (auto& e : fs::recursive_directory_iterator(tree.path()))
      EXPECT_EQ(e.path().filename().string().rfind(".rvx-", 0), std::string::npos) << e.path();
  }

  TempTree tree;
  std::vector<std::string> expected;
};

}  // namespace

// The run in workers says and writes exactly what the run in one process does, for raster and
// metafile outputs, with the console lines in the order of the (sorted) input list.
TEST_F(RvxWorkers, ParallelRunMatchesTheSingleProcessRun) {
  for (const char* format : {"png", "jpg", "emf"}) {
    SCOPED_TRACE(format);
    ProcessResult one = folderRun(std::string("one_") + format, "1", format);
    ProcessResult four = folderRun(std::string("four_") + format, "4", format);
    ProcessResult dflt = folderRun(std::string("dflt_") + format, "", format);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(linesStarting(one.out, "Converting "), expected) << one.out;
    for (const ProcessResult* r : {&four, &dflt}) {
      EXPECT_EQ(r->status, one.status);
      EXPECT_EQ(r->out, one.out);
      EXPECT_EQ(r->err, one.err);
    }
    FileDigests images = filesUnder(tree.at(std::string("one_") + format));
    EXPECT_EQ(images.size(), 4u);  // the failing drawings write none
    EXPECT_EQ(filesUnder(tree.at(std::string("four_") + format)), images);
    EXPECT_EQ(filesUnder(tree.at(std::string("dflt_") + format)), images);
  }
  // The notes of the drawing cut short come with it; on a terminal without a display the run
  // ends without the final box.
  ProcessResult r = folderRun("again", "3");
  size_t note = r.err.find("rvx: b_cut.dxf: the file is cut short");
  EXPECT_NE(note, std::string::npos) << r.err;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
    EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
  }
  expectNoTemporaries();
}

TEST_F(RvxWorkers, HiddenRunWritesNothingOnTheConsole) {
  ProcessResult r =
      run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "bmp", "/Hide", "/Jobs", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rvx: d_text.dxf: not a DWG or DXF drawing"), std::string::npos) << r.err;
  EXPECT_EQ(filesUnder(tree.at("out")).size(), 4u);
}

// A worker that dies on its drawing, or stops answering, costs that drawing only: the others
// convert as they do without it, the lines keep their order, and the run fails. The faults come
// from the tests' build of the program; the shipped program cannot be made to fail so, and
// converts the chosen drawing as it would without the variable.
TEST_F(RvxWorkers, DeadOrStuckWorkerFailsOnlyItsDrawing) {
  ProcessResult clean = folderRun("clean", "2");
  FileDigests cleanImages = filesUnder(tree.at("clean"));
  ASSERT_EQ(cleanImages.size(), 4u);
  ProcessResult shipped = folderRun("shipped", "2", "png", {{"RVX_WORKER_FAULT", "crash:c_model.dxf"}});
  EXPECT_EQ(shipped.status, clean.status);
  EXPECT_EQ(linesStarting(shipped.out, "Converting "), expected) << shipped.out;
  EXPECT_EQ(shipped.err, clean.err);
  EXPECT_EQ(filesUnder(tree.at("shipped")), cleanImages);
  ProcessResult unfaulted = folderRun("unfaulted", "2", "png", {}, true);
  EXPECT_EQ(unfaulted.out, clean.out);
  EXPECT_EQ(filesUnder(tree.at("unfaulted")), cleanImages);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* note;
  } cases[] = {
      {"crash", {{"RVX_WORKER_FAULT", "crash:c_model.dxf"}}, "rvx: c_model.dxf: the conversion stopped on signal 11"},
      {"hang",
       {{"RVX_WORKER_FAULT", "hang:c_model.dxf"}, {"RVX_DRAWING_TIME_LIMIT", "12"}},
       "rvx: c_model.dxf: took longer than 12 seconds to convert; stopped, no image written"},
  };
  // The limit of the stuck case is far above what any of these small drawings takes, even in a
  // sanitizer build on a machine busy with other tests, so that only the stuck one reaches it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = folderRun(c.name, "2", "png", c.env, true);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = expected;
    lines[2] = "Converting c_model.dxf ... Failed";
    EXPECT_EQ(linesStarting(r.out, "Converting "), lines) << r.out;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    FileDigests images = cleanImages;
    images.erase("c_model.png");
    EXPECT_EQ(filesUnder(tree.at(c.name)), images);
  }
  expectNoTemporaries();
}
