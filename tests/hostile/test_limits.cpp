// What one drawing may cost, the same on every road of the command line: the time limit, the
// memory limit, the work bound (which real drawings of millions of primitives and hundreds of
// thousands of texts stay under, while the hostile fan-out does not), a file changed while it is
// read, and workers that end with their run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hostile/hostile_util.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_tree.h"

using namespace hostile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// An R12 DXF of the given entity groups (each "0\nTYPE\n..." text), with a BLOCKS section.
std::string r12(const std::string& blocks, const std::string& entities) {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string line(double x0, double y0, double x1, double y1) {
  std::ostringstream s;
  s << "0\nLINE\n8\n0\n10\n" << x0 << "\n20\n" << y0 << "\n30\n0\n11\n" << x1 << "\n21\n" << y1 << "\n31\n0\n";
  return s.str();
}

std::string insert(const std::string& block, double x, double y, double scale = 1) {
  std::ostringstream s;
  s << "0\nINSERT\n8\n0\n2\n"
    << block << "\n10\n"
    << x << "\n20\n"
    << y << "\n30\n0\n41\n"
    << scale << "\n42\n"
    << scale << "\n";
  return s.str();
}

std::string block(const std::string& name, const std::string& body) {
  return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + name + "\n" + body + "0\nENDBLK\n8\n0\n";
}

// Blocks nested `levels` deep, each inserting the one below `fan` times side by side; the
// lowest holds `lines` lines. The drawing inserts the top block once: lines * fan^levels lines.
std::string nestedBlocks(int lines, int fan, int levels) {
  std::string blocks;
  std::string body;
  for (int i = 0; i < lines; ++i) body += line(0, i * 0.2, 1, i * 0.2 + 0.1);
  blocks += block("B0", body);
  for (int level = 1; level <= levels; ++level) {
    std::string b;
    for (int k = 0; k < fan; ++k) b += insert("B" + std::to_string(level - 1), k * 1.2, 0, 1.0 / fan);
    blocks += block("B" + std::to_string(level), b);
  }
  return r12(blocks, insert("B" + std::to_string(levels), 0, 0, 100));
}

// A release-2000 DXF holding one HATCH of `loops` square loops of four line edges.
std::string hatchOfLoops(int loops) {
  std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nHATCH\n5\n100\n8\n0\n"
      "10\n0\n20\n0\n30\n0\n210\n0\n220\n0\n230\n1\n2\nSOLID\n70\n1\n71\n0\n91\n" +
      std::to_string(loops) + "\n";
  s.reserve(size_t(loops) * 120 + 200);
  for (int i = 0; i < loops; ++i) {
    double x = (i % 1000) * 2.0, y = (i / 1000) * 2.0;
    double p[5][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}};
    s += "92\n1\n93\n4\n";
    for (int e = 0; e < 4; ++e) {
      std::ostringstream o;
      o << "72\n1\n10\n"
        << p[e][0] << "\n20\n"
        << p[e][1] << "\n11\n"
        << p[e + 1][0] << "\n21\n"
        << p[e + 1][1] << "\n";
      s += o.str();
    }
    s += "97\n0\n";
  }
  s += "75\n0\n76\n1\n98\n0\n0\nENDSEC\n0\nEOF\n";
  return s;
}

class Limits : public Tree {
 protected:
  void SetUp() override {
    Tree::SetUp();
    setting("OutputLayout", 0);
    sandbox.env["RVX_WORKER_FAULT"] = "";
    sandbox.env["RVX_READER_FAULT"] = "";
    sandbox.env["RVX_DRAWING_TIME_LIMIT"] = "";
    sandbox.env["RVX_DRAWING_MEMORY_LIMIT"] = "";
    sandbox.env["RVX_DRAWING_WORK_LIMIT"] = "";
  }
  // The tests' build of the program, whose workers fail on demand.
  RunResult runFaulty(const std::vector<std::string>& args, const RunOptions& more = {}) {
    RunOptions options = more;
    options.timeLimit = 300;
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx_worker_faults", args, env(), options);
  }
  // The roads of the command line, each over in/a.dxf (and in/b.dxf, a small sound drawing, where
  // a folder is converted): /InFile, a folder of that one drawing, and a folder run of one job.
  struct Road {
    const char* name;
    std::vector<std::string> args;
    bool second;  // b.dxf is converted too
  };
  std::vector<Road> roads() {
    tree.dir("one");
    return {
        {"/InFile", {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png")}, false},
        {"folder of one", {"/InFolder", tree.at("one"), "/OutFolder", tree.at("out"), "/OutFormat", "png"}, false},
        {"/Jobs 1",
         {"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/Jobs", "1"},
         true},
    };
  }
  void placeDrawings(const std::string& a) {
    tree.file("in/a.dxf", a);
    tree.file("one/a.dxf", a);
    tree.file("in/b.dxf", readFile(convertFixture("model_only.dxf")));
  }
  void clearOutputs() {
    for (const std::string& name : filesIn(tree.at("out"))) unlink(tree.at("out/" + name).c_str());
  }
  // a.dxf failed with `note` and no image; the run went on to b.dxf where the road has it.
  void expectFailedAlone(const RunResult& r, const Road& road, const std::string& note) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Converting a.dxf ... Failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    if (road.second) {
      EXPECT_NE(r.out.find("Converting b.dxf ... Completed"), std::string::npos) << r.out;
      expectOutputs({"b.png"});
    } else {
      expectOutputs({});
    }
  }
};

// A drawing that takes longer than its time limit is stopped on every road, with its reason; the
// drawing after it (in a run of one job, where the stopped worker must be replaced) converts.
TEST_F(Limits, EveryRoadStopsADrawingPastItsTimeLimit) {
  tree.dir("one");
  placeDrawings(readFile(convertFixture("model_only.dxf")));
  sandbox.env["RVX_WORKER_FAULT"] = "hang:a.dxf";
  // Long enough for the small drawing after it on a busy machine.
  sandbox.env["RVX_DRAWING_TIME_LIMIT"] = "5";
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    clearOutputs();
    RunResult r = runFaulty(road.args);
    ASSERT_NE(r.status, -2) << "the run did not end";
    expectFailedAlone(r, road, "rvx: a.dxf: took longer than 5 seconds to convert; stopped, no image written");
  }
}

// A worker that dies on its drawing in a run of one job is replaced: the next drawing converts.
TEST_F(Limits, DeadWorkerOfARunOfOneJobIsReplaced) {
  placeDrawings(readFile(convertFixture("model_only.dxf")));
  sandbox.env["RVX_WORKER_FAULT"] = "crash:a.dxf";
  RunResult r =
      runFaulty({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/Jobs", "1"});
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("rvx: a.dxf: the conversion stopped on signal 11"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Converting b.dxf ... Completed"), std::string::npos) << r.out;
  expectOutputs({"b.png"});
}

// A hatch of a hundred thousand loops asks for far more memory than its file's size; under a
// memory limit of 64 MB it fails on every road with the limit named, no image written, and the
// run goes on. The same drawing converts without the lower limit.
TEST_F(Limits, DrawingPastItsMemoryLimitFailsAloneWithItsReason) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' builds do not bound the address space";
  tree.dir("one");
  placeDrawings(hatchOfLoops(100000));
  sandbox.env["RVX_DRAWING_MEMORY_LIMIT"] = "64";
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    clearOutputs();
    RunResult r = run(road.args);
    ASSERT_NE(r.status, -2) << "the run did not end";
    expectFailedAlone(r, road, "rvx: a.dxf: needs more memory than its limit of 64 MB; stopped, no image written");
  }
  sandbox.env["RVX_DRAWING_MEMORY_LIMIT"] = "";
  clearOutputs();
  RunResult whole = run({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png")});
  EXPECT_EQ(whole.status, 0) << whole.err;
  expectOutputs({"a.png"});
}

// A DXF cut short or grown between the reader's two passes is refused with its reason and no
// image; read whole and unchanged it converts.
TEST_F(Limits, FileChangedBetweenTheReadersPassesIsRefused) {
  std::string entities;
  for (int i = 0; i < 2000; ++i) entities += line(i, 0, i, 100);
  std::string drawing = r12("", entities);
  for (const char* fault : {"cut:a.dxf", "grow:a.dxf", ""}) {
    SCOPED_TRACE(fault);
    clearOutputs();
    tree.file("in/a.dxf", drawing);
    sandbox.env["RVX_READER_FAULT"] = fault;
    RunResult r = runFaulty({"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("out/a.png")});
    ASSERT_NE(r.status, -2) << "the run did not end";
    if (*fault) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.out.find("Converting a.dxf ... Failed"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("rvx: " + tree.at("in/a.dxf") +
                           ": the file changed while it was read (cut short, grown or rewritten); "
                           "no image written"),
                std::string::npos)
          << r.err;
      expectOutputs({});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      expectOutputs({"a.png"});
    }
  }
}

// Drawings dense with real work stay under the default work bound: a hundred thousand texts of
// eighteen characters, and nested blocks that make 786,432 lines from a file of a few kilobytes.
// Blocks that make ten million still fail as too complex.
TEST_F(Limits, DenseDrawingsDrawAndTheFanOutStillStops) {
  std::string texts;
  texts.reserve(100000 * 60);
  for (int i = 0; i < 100000; ++i) {
    std::ostringstream s;
    s << "0\nTEXT\n8\n0\n10\n"
      << (i % 250) * 40 << "\n20\n"
      << (i / 250) * 3 << "\n30\n0\n40\n2\n1\nLABEL " << 100000 + i << " ROOM A\n";
    texts += s.str();
  }
  tree.file("in/a_texts.dxf", r12("", texts));
  std::string nested = nestedBlocks(3, 4, 9);
  ASSERT_LT(nested.size(), 30000u);
  tree.file("in/b_nested.dxf", nested);
  tree.file("in/c_fanout.dxf", readFile(fixture("block-fanout-1e7-inserts.dxf")));
  RunResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/Jobs", "3"});
  ASSERT_NE(r.status, -2) << "the run did not end";
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Converting a_texts.dxf ... Completed"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Converting b_nested.dxf ... Completed"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Converting c_fanout.dxf ... Failed"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rvx: c_fanout.dxf: too complex to draw"), std::string::npos) << r.err;
  expectOutputs({"a_texts.png", "b_nested.png"});
}

// A run killed by a signal it cannot handle takes its workers with it: the worker stuck on its
// drawing ends too, instead of drawing on after the run.
TEST_F(Limits, WorkersEndWithTheirRun) {
  placeDrawings(readFile(convertFixture("model_only.dxf")));
  std::string pidFile = tree.at("worker.pid");
  sandbox.env["RVX_WORKER_FAULT"] = "hang:a.dxf";
  sandbox.env["RVX_WORKER_PIDFILE"] = pidFile;
  RunOptions options;
  options.signalOn = "Converting a.dxf";
  options.signal = SIGKILL;
  options.signalDelayMs = 1500;
  RunResult r =
      runFaulty({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "png", "/Jobs", "2"}, options);
  EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
  std::string text = readFile(pidFile);
  ASSERT_FALSE(text.empty()) << "the stuck worker never started";
  pid_t worker = (pid_t)std::stol(text);
  ASSERT_GT(worker, 1);
  // The worker is told as its run dies; this only waits for it to be gone (or a zombie of init).
  const bool gone = WaitProcessGone(worker, 60);
  if (!gone) kill(worker, SIGKILL);
  EXPECT_TRUE(gone) << "the worker " << worker << " outlived its run";
}

}  // namespace
