// A temporary tree for runs of the built program: a settings store of its own, the runtime and
// temporary folders inside the tree, and runs of the program with them in its environment.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

class ProgramSandbox {
 public:
  ProgramSandbox();

  // The store's settings (values of the program's settings key).
  void setting(const char* name, uint32_t value) const;
  void settingText(const char* name, const char* text) const;

  // Runs the program with `env` and then `extra` (which wins) added to the inherited environment.
  ProcessResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {},
                    const RunOptions& options = {}) const;
  // The same for another program of the build's bin folder.
  ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extra = {}, const RunOptions& options = {}) const;

  TempTree tree;
  // What every run gets: RVX_REGISTRY (the store, registry.ini in the tree), XDG_RUNTIME_DIR and
  // TMPDIR (the tree). Tests may change or add variables.
  std::map<std::string, std::string> env;
};
