// Helpers of the hostile-input tests: a run of the program with a deadline (a hang shows as a
// failure instead of stopping the suite), the settings of its store, and the files it left.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/program_sandbox.h"

namespace hostile {

inline std::string fixture(const char* name) { return std::string(RVX_HOSTILE_FIXTURES) + "/" + name; }
inline std::string convertFixture(const char* name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

using RunResult = ProcessResult;  // status -2: it did not end before its time limit

// Runs the program; one that has not ended after `deadline` seconds is killed and reported as
// not ending (-2). The deadline only catches hangs: it is far above any normal run.
inline RunResult runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                            int deadline = 300) {
  RunOptions options;
  options.timeLimit = deadline;
  return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", args, env, options);
}

inline std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// A tree with an input and an output folder, a settings store and a private temporary folder.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("in");
    tree.dir("out");
    tree.dir("tmp");
    sandbox.env["TMPDIR"] = tree.at("tmp");
  }
  void setting(const char* name, uint32_t value) { sandbox.setting(name, value); }
  void settingText(const char* name, const char* text) { sandbox.settingText(name, text); }
  std::map<std::string, std::string> env() const { return sandbox.env; }
  RunResult run(const std::vector<std::string>& args, int deadline = 300) { return runProgram(args, env(), deadline); }
  // The output folder holds exactly these names.
  void expectOutputs(const std::set<std::string>& names) { EXPECT_EQ(filesIn(tree.at("out")), names); }

  ProgramSandbox sandbox;
  TempTree& tree = sandbox.tree;
};

}  // namespace hostile
