// A command-line run loads none of the window's libraries and reads the settings store once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

// One LINE: the smallest drawing that makes an image.
const char kLineDxf[] =
    "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n5\n31\n0\n0\nENDSEC\n0\nEOF\n";

class LightStart : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> e = {
        {"RVX_REGISTRY", tree.at("cfg/registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.path()}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  // Every file the loader's log of the run names (one log per process, workers included).
  std::string loaderLog(const std::string& dir) const {
    std::string all;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  TempTree tree;
};

}  // namespace

// The usage text, a one-drawing conversion, a folder run with its worker processes and the
// window refused for want of a display: none loads Qt (nor the window face's module). A display
// is named, so that only the run's kind keeps the window's libraries away.
TEST_F(LightStart, CommandLineRunsLoadNoWindowLibraries) {
  tree.file("in/a.dxf", kLineDxf);
  tree.file("in/b.dxf", kLineDxf);
  tree.file("in/sub/c.dxf", kLineDxf);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> extra;
    int status;
    const char* made;  // a file the run must have written, or null
  };
  const std::vector<Case> cases = {
      {"usage", {"/?"}, {{"DISPLAY", ":9999"}}, 0, nullptr},
      {"one",
       {"/InFile", tree.at("in/a.dxf"), "/OutFile", tree.at("one/a.png")},
       {{"DISPLAY", ":9999"}},
       0,
       "one/a_Model.png"},
      {"folder",
       {"/InFolder", tree.at("in"), "/OutFolder", tree.at("all"), "/OutFormat", "PNG", "/IncSubFolder", "/Jobs", "2"},
       {{"DISPLAY", ":9999"}},
       0,
       "all/sub/c_Model.png"},
      {"no-display", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logs = tree.at(std::string("ld-") + c.name);
    std::filesystem::create_directories(logs);
    std::map<std::string, std::string> extra = c.extra;
    extra["LD_DEBUG"] = "files";
    extra["LD_DEBUG_OUTPUT"] = logs + "/ld";
    ProcessResult r = RunProgram(std::string(RVX_BIN_DIR) + "/rvx", c.args, env(extra));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.made) EXPECT_TRUE(tree.exists(c.made)) << r.out << r.err;
    const std::string log = loaderLog(logs);
    // The log is there and names what was loaded: the C library at least.
    ASSERT_NE(log.find("file=libc.so"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("libQt6"), std::string::npos) << "Qt was loaded";
    EXPECT_EQ(log.find("rvx_ui.so"), std::string::npos) << "the window face was loaded";
  }
}

// One conversion opens the settings store's file once, whatever number of values it reads.
// strace tells the openings from outside the program.
TEST_F(LightStart, OneConversionOpensTheSettingsStoreOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer cannot run under a tracer (strace)";
#endif
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  tree.file("in/a.dxf", kLineDxf);
  const std::string store = tree.at("cfg/registry.ini");
  for (int run = 0; run < 2; run++) {  // the first run creates the store, the second finds it
    SCOPED_TRACE(run);
    const std::string trace = tree.at("trace" + std::to_string(run));
    ProcessResult r =
        RunProgram("/usr/bin/strace",
                   {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, std::string(RVX_BIN_DIR) + "/rvx", "/InFile",
                    tree.at("in/a.dxf"), "/OutFile", tree.at("out/a" + std::to_string(run) + ".png"), "/Hide"},
                   env());
    ASSERT_TRUE(tree.exists("out/a" + std::to_string(run) + "_Model.png")) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(trace);
    ASSERT_TRUE(in) << "no trace (is tracing allowed here?): " << r.err;
    int storeOpens = 0, lockOpens = 0, lines = 0;
    for (std::string line; std::getline(in, line);) {
      lines++;
      if (line.find("\"" + store + "\"") != std::string::npos) storeOpens++;
      if (line.find("\"" + store + ".lock\"") != std::string::npos) lockOpens++;
    }
    ASSERT_GT(lines, 10) << "the trace records nothing";
    EXPECT_EQ(storeOpens, 1);
    // The lock is taken for that read and for each write the run makes (the first run creates
    // the store's keys), not for each value read.
    EXPECT_LE(lockOpens, run == 0 ? 4 : 2);
  }
}
